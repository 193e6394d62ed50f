/*
 * Checks the archive-type table from outside: the padded display names, where a few members sit in
 * the enum, how many types each predicate set holds and which ones, and the extension lists the
 * table produces. Each list is joined into one string and compared whole, so both the members and
 * their order are fixed.
 */
#include "archive/core/arctype.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vsk {
namespace {

TEST(ArcType, DisplayNamesAreFixedWidthAndUntrimmed) {
  EXPECT_EQ(ArcTypeName(atNA), "Not avail. ");
  EXPECT_EQ(ArcTypeName(atMsGZ), "MsGZ     \t");
  EXPECT_EQ(ArcTypeName(atBhExe), "BH  SFX   ");
  EXPECT_EQ(ArcTypeName(atZoo), "ZOO       ");
  // Every name after atNA is padded to exactly ten characters, with the tab in the MsGZ name
  // counted. atNA is left out because its name is eleven long, as the first expectation shows.
  for (int t = 1; t < kArcTypeCount; ++t) EXPECT_EQ(ArcTypeName(static_cast<TArcType>(t)).size(), 10u) << t;
  EXPECT_EQ(static_cast<int>(atZoo), 32);
  EXPECT_EQ(static_cast<int>(atLha), 17);
}

TEST(ArcType, PredicateSets) {
  EXPECT_EQ(ExtractorArcTypes.Count(), 23u);
  EXPECT_EQ(TestableArcTypes.Count(), 24u);
  EXPECT_TRUE(ArcTypeHasExtractor(atCab));
  EXPECT_TRUE(ArcTypeCanTest(atCab));
  EXPECT_TRUE(ArcTypeCanTest(atJarExe));
  EXPECT_FALSE(ArcTypeHasExtractor(atJarExe));
  EXPECT_FALSE(ArcTypeHasExtractor(atHA));
  // None of these four members counts as a valid type, while atMsGZ, the last type listed by
  // number, does.
  for (TArcType t : {atNA, atUnsupported, atFileOpenErr, atUnknown}) EXPECT_FALSE(IsValidArcType(t));
  EXPECT_TRUE(IsValidArcType(atMsGZ));
  EXPECT_TRUE(ArcTypeHasWriter(atLzh));
  EXPECT_FALSE(ArcTypeHasWriter(atZipExe));
  EXPECT_EQ(ArchiveExtensions.front(), ".ACE");
  EXPECT_EQ(ArchiveExtensions.back(), ".ZOO");
}

// Puts a space after each entry, so an empty list gives "" and two entries give "A B ".
std::string Joined(const auto& List) {
  std::string all;
  for (std::string_view e : List) all += std::string(e) + " ";
  return all;
}

// The extension lists made from the Exts column: every one the library
// knows, those the program offers, those it associates, in their orders.
TEST(ArcType, ExtensionListsFollowTheMarks) {
  EXPECT_EQ(Joined(ArchiveExtensions),
            ".ACE .ARC .ARJ .BH .CAB .ENC .GZ .HA .JAR .LHA .LZH .PAK .PK3 .PK_ .RAR .TAR .TGZ .UU .UUE .XXE .Z "
            ".ZIP .ZOO ");
  // Holds the same members as ArchiveExtensions in another order: here .UUE comes before .UU.
  EXPECT_EQ(Joined(RegisteredExtensions),
            ".ACE .ARC .ARJ .BH .CAB .ENC .GZ .HA .JAR .LHA .LZH .PAK .PK3 .PK_ .RAR .TAR .TGZ .UUE .UU .XXE .Z "
            ".ZIP .ZOO ");
  EXPECT_EQ(Joined(OfferedExtensions),
            ".ACE .ARC .ARJ .BH .CAB .GZ .JAR .LHA .LZH .RAR .TAR .TGZ .UU .UUE .XXE .Z .ZIP .ZOO ");
  // Holds the same members as OfferedExtensions except that .UUE is placed before .UU.
  EXPECT_EQ(Joined(OfferedExtensionsByLead),
            ".ACE .ARC .ARJ .BH .CAB .GZ .JAR .LHA .LZH .RAR .TAR .TGZ .UUE .UU .XXE .Z .ZIP .ZOO ");
  EXPECT_EQ(Joined(AssociatedExtensions),
            ".ACE .ARC .ARJ .BH .CAB .GZ .HA .JAR .LHA .LZH .RAR .TAR .TGZ .UU .UUE .XXE .Z .ZIP .ZOO ");
  // ExtMark reads the lead character as the mark, and ExtOf drops that character. An extension
  // with no lead is returned unchanged.
  EXPECT_EQ(arcflag::ExtMark("~.PK3"), arcflag::kExtKnown);
  EXPECT_EQ(arcflag::ExtOf("!.HA"), ".HA");
  EXPECT_EQ(arcflag::ExtOf(".ZIP"), ".ZIP");
}

}  // namespace
}  // namespace vsk
