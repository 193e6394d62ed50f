// Handing a writer its run options in one step: what is set is taken, what
// is not stays the writer's own, and Settings gives them all back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/core/compbase.h"
#include "archive/formats/tar/tarwriter.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

using vsktest::TempDir;

// Every field of S holds a value.
void ExpectEveryFieldSet(const TWriterSettings& S) {
// Each field name is turned into a string, so a failing check names the field that is unset. A
// field left off this list is never checked here.
#define VSK_SET(Field) EXPECT_TRUE(S.Field.has_value()) << #Field " unset"
  VSK_SET(Switch);
  VSK_SET(FileSpec);
  VSK_SET(ExcludeSpec);
  VSK_SET(RecurseDirs);
  VSK_SET(IncludeHiddenDirs);
  VSK_SET(Attributes);
  VSK_SET(AttributesEx);
  VSK_SET(StoredDirNames);
  VSK_SET(StoreEmptySubDirs);
  VSK_SET(StoreFilesOfType);
  VSK_SET(DateAttribute);
  VSK_SET(TranslateOemChar);
  VSK_SET(AsciiTranslation);
  VSK_SET(Password);
  VSK_SET(DeflateType);
  VSK_SET(CompressionMethod);
  VSK_SET(VerifyBeforeDelete);
  VSK_SET(DeleteOptions);
  VSK_SET(ConfirmOverwrites);
  VSK_SET(OverwriteMode);
  VSK_SET(ThreadCount);
  VSK_SET(DeflateEngine);
  VSK_SET(TempDir);
  VSK_SET(VersionMajor);
  VSK_SET(VersionMinor);
#undef VSK_SET
}

// A fresh TTar that has not been configured. Settings must still fill every optional, so the
// values checked below are the writer's own defaults and a caller can read any field without
// testing has_value first.
TEST(WriterSettings, SettingsGiveBackTheDefaultsOfANewWriter) {
  TTar writer;
  const TWriterSettings s = writer.Settings();
  ExpectEveryFieldSet(s);
  EXPECT_EQ(*s.Switch, swAdd);
  EXPECT_TRUE(s.FileSpec->empty());
  EXPECT_TRUE(s.ExcludeSpec->empty());
  // A writer walks sub-folders unless told not to.
  EXPECT_TRUE(*s.RecurseDirs);
  EXPECT_FALSE(*s.IncludeHiddenDirs);
  // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
  EXPECT_TRUE((*s.Attributes == TvskFileAttrs{fsZeroAttr, fsReadOnly, fsArchive}));
  EXPECT_TRUE((*s.AttributesEx == TvskFileAttrs{}));
  EXPECT_EQ(*s.StoredDirNames, sdRelative);
  EXPECT_FALSE(*s.StoreEmptySubDirs);
  EXPECT_TRUE(s.StoreFilesOfType->empty());
  EXPECT_EQ(*s.DateAttribute, daFileDate);
  EXPECT_TRUE(*s.TranslateOemChar);
  EXPECT_FALSE(*s.AsciiTranslation);
  EXPECT_EQ(*s.Password, "");
  EXPECT_EQ(*s.DeflateType, dtDeflateN);
  EXPECT_EQ(*s.CompressionMethod, cmTempFile);
  EXPECT_FALSE(*s.VerifyBeforeDelete);
  // A writer's inputs go for good.
  EXPECT_EQ(*s.DeleteOptions, doFinal);
  EXPECT_FALSE(*s.ConfirmOverwrites);
  EXPECT_EQ(*s.OverwriteMode, omOverwrite);
  EXPECT_EQ(*s.ThreadCount, 0);
  EXPECT_EQ(*s.DeflateEngine, deLibdeflate);
  EXPECT_EQ(*s.TempDir, "");
  EXPECT_EQ(*s.VersionMajor, 4);
  EXPECT_EQ(*s.VersionMinor, 8);
}

// Every field gets a value that differs from the default checked in the test above. A field that
// Configure drops would read back as its default and fail here. For example, ThreadCount reads 2
// here and 0 on a new writer.
TEST(WriterSettings, EveryFieldSetIsTakenAndGivenBack) {
  TempDir dir;
  TTar writer;
  // Designated initializers must follow the order in which TWriterSettings declares its members,
  // so this list cannot be reordered freely.
  writer.Configure({.Switch = swMove,
                    .FileSpec = std::vector<std::string>{"a/*", "b.txt"},
                    .ExcludeSpec = std::vector<std::string>{"*.bak"},
                    .RecurseDirs = false,
                    .IncludeHiddenDirs = true,
                    .Attributes = TvskFileAttrs{fsHidden, fsSysFile},
                    .AttributesEx = TvskFileAttrs{fsReadOnly},
                    .StoredDirNames = sdNone,
                    .StoreEmptySubDirs = true,
                    .StoreFilesOfType = std::vector<std::string>{".png", "jpg"},
                    .DateAttribute = daMaxFileDate,
                    .TranslateOemChar = false,
                    .AsciiTranslation = true,
                    .Password = "secret",
                    .DeflateType = dtDeflateX,
                    .CompressionMethod = cmInMemory,
                    .VerifyBeforeDelete = true,
                    .DeleteOptions = doAllowUndo,
                    .ConfirmOverwrites = true,
                    .OverwriteMode = omSkip,
                    .ThreadCount = 2,
                    .DeflateEngine = deZlib,
                    .TempDir = dir.path().string(),
                    .VersionMajor = 5,
                    .VersionMinor = 1});
  const TWriterSettings s = writer.Settings();
  ExpectEveryFieldSet(s);
  EXPECT_EQ(*s.Switch, swMove);
  EXPECT_EQ(*s.FileSpec, (std::vector<std::string>{"a/*", "b.txt"}));
  EXPECT_EQ(*s.ExcludeSpec, std::vector<std::string>{"*.bak"});
  EXPECT_FALSE(*s.RecurseDirs);
  EXPECT_TRUE(*s.IncludeHiddenDirs);
  EXPECT_TRUE((*s.Attributes == TvskFileAttrs{fsHidden, fsSysFile}));
  EXPECT_TRUE((*s.AttributesEx == TvskFileAttrs{fsReadOnly}));
  EXPECT_EQ(*s.StoredDirNames, sdNone);
  EXPECT_TRUE(*s.StoreEmptySubDirs);
  // Taken as given: the missing dot is added only when a run starts.
  EXPECT_EQ(*s.StoreFilesOfType, (std::vector<std::string>{".png", "jpg"}));
  EXPECT_EQ(*s.DateAttribute, daMaxFileDate);
  EXPECT_FALSE(*s.TranslateOemChar);
  EXPECT_TRUE(*s.AsciiTranslation);
  EXPECT_EQ(*s.Password, "secret");
  EXPECT_EQ(*s.DeflateType, dtDeflateX);
  EXPECT_EQ(*s.CompressionMethod, cmInMemory);
  EXPECT_TRUE(*s.VerifyBeforeDelete);
  EXPECT_EQ(*s.DeleteOptions, doAllowUndo);
  EXPECT_TRUE(*s.ConfirmOverwrites);
  EXPECT_EQ(*s.OverwriteMode, omSkip);
  EXPECT_EQ(*s.ThreadCount, 2);
  EXPECT_EQ(*s.DeflateEngine, deZlib);
  EXPECT_EQ(*s.TempDir, dir.path().string());
  // The folder is read a second time through the writer's own TempDir accessor. This shows that
  // the configured folder is the one the writer reports, not only a value Settings echoes back.
  EXPECT_EQ(writer.TempDir(), dir.path().string());
  EXPECT_EQ(*s.VersionMajor, 5);
  EXPECT_EQ(*s.VersionMinor, 1);
}

// State that lives outside the settings (archive file, compress method, UnixUID) is set first,
// together with four settings. Later Configure calls must then change only the fields they set.
TEST(WriterSettings, OnlyWhatIsSetIsTakenAndTheWritersOwnChoicesStay) {
  TempDir dir;
  TTar writer;
  writer.SetArchiveFile((dir / "x.tar").string());
  // The name is captured as the writer reports it right after SetArchiveFile, not as the literal
  // path. The later check then compares like with like.
  const std::string archive = writer.ArchiveFile();
  // The checks below compare against cmTarGzip, so the test stops here if the method is refused.
  ASSERT_TRUE(writer.SetCompressMethod(cmTarGzip));
  writer.UnixUID = 7;
  writer.Configure({.FileSpec = std::vector<std::string>{"kept"},
                    .RecurseDirs = false,
                    .Password = "kept",
                    .TempDir = dir.path().string()});

  TWriterSettings some;
  // An empty string is a set value, not an unset one. The check below still expects the earlier
  // folder, so for TempDir an empty value means the writer keeps what it has.
  some.TempDir = std::string();  // empty: the writer keeps its folder
  some.Switch = swRefresh;
  some.DateAttribute = daSysDate;
  writer.Configure(some);
  // s is kept as the baseline for the empty Configure below.
  TWriterSettings s = writer.Settings();
  EXPECT_EQ(*s.TempDir, dir.path().string());
  EXPECT_EQ(*s.Switch, swRefresh);
  EXPECT_EQ(*s.DateAttribute, daSysDate);
  EXPECT_EQ(*s.FileSpec, std::vector<std::string>{"kept"});
  EXPECT_FALSE(*s.RecurseDirs);
  EXPECT_EQ(*s.Password, "kept");

  // Settings with nothing set change nothing.
  writer.Configure({});
  // Configure({}) leaves every optional empty. Each field read back must equal the baseline.
  const TWriterSettings same = writer.Settings();
  EXPECT_EQ(*same.Switch, *s.Switch);
  EXPECT_EQ(*same.FileSpec, *s.FileSpec);
  EXPECT_EQ(*same.RecurseDirs, *s.RecurseDirs);
  EXPECT_EQ(*same.Password, *s.Password);
  EXPECT_EQ(*same.TempDir, *s.TempDir);

  // The settings set no method, extension, archive or format option.
  EXPECT_EQ(writer.CompressMethod(), cmTarGzip);
  // Configure leaves the archive name, the compress method and the tar-only UnixUID as they were.
  EXPECT_EQ(writer.ArchiveFile(), archive);
  EXPECT_EQ(writer.UnixUID, 7);

  // A list is replaced as a whole: changing one is reading, changing, setting.
  auto files = *writer.Settings().FileSpec;
  files.push_back("more");
  writer.Configure({.FileSpec = files});
  // If the new list were appended rather than substituted, the result would be {"kept", "kept",
  // "more"}. The expected two items show the old list was replaced.
  EXPECT_EQ(*writer.Settings().FileSpec, (std::vector<std::string>{"kept", "more"}));
}

}  // namespace
}  // namespace vsk
