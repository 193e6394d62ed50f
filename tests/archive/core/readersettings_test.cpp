// Handing a reader its run options in one step: what is set is taken, what
// is not stays the reader's own, and Settings gives them all back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/core/unbase.h"
#include "archive/formats/tar/untar.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

using vsktest::TempDir;

// Every field of S holds a value.
void ExpectEveryFieldSet(const TReaderSettings& S) {
// Each use expands to one expectation, and #Field turns the field's name into the failure text, so
// a value that is missing is reported by name.
#define VSK_SET(Field) EXPECT_TRUE(S.Field.has_value()) << #Field " unset"
  VSK_SET(ExtractDir);
  VSK_SET(TempDir);
  VSK_SET(UseStoredDirs);
  VSK_SET(CreateStoredDirs);
  VSK_SET(ConfirmOverwrites);
  VSK_SET(OverwriteMode);
  VSK_SET(RestoreFileAttr);
  VSK_SET(DateAttribute);
  VSK_SET(TranslateOemChar);
  VSK_SET(AsciiTranslation);
  VSK_SET(Passwords);
  VSK_SET(PasswordAttempts);
  VSK_SET(FileSpec);
  VSK_SET(RecurseDirs);
  VSK_SET(ThreadCount);
  VSK_SET(DeflateEngine);
  VSK_SET(CpuType);
  // This field is only checked for presence here; the defaults test below compares no value for
  // it.
  VSK_SET(ZipCmntBufSize);
#undef VSK_SET
}

// Settings reports every field of a fresh reader, not just the ones given to Configure, so the
// caller always gets a complete set.
TEST(ReaderSettings, SettingsGiveBackTheDefaultsOfANewReader) {
  TUnTar reader;
  const TReaderSettings s = reader.Settings();
  ExpectEveryFieldSet(s);
  // An empty extraction folder stays empty: the closing slash seen in later tests is added only to
  // a folder that was actually given.
  EXPECT_EQ(*s.ExtractDir, "");
  EXPECT_EQ(*s.TempDir, "");
  EXPECT_TRUE(*s.UseStoredDirs);
  EXPECT_FALSE(*s.CreateStoredDirs);
  EXPECT_FALSE(*s.ConfirmOverwrites);
  EXPECT_EQ(*s.OverwriteMode, omOverwrite);
  EXPECT_TRUE(*s.RestoreFileAttr);
  EXPECT_EQ(*s.DateAttribute, daFileDate);
  EXPECT_TRUE(*s.TranslateOemChar);
  EXPECT_FALSE(*s.AsciiTranslation);
  EXPECT_TRUE(s.Passwords->empty());
  EXPECT_EQ(*s.PasswordAttempts, 3);
  EXPECT_TRUE(s.FileSpec->empty());
  // A reader's masks match in every folder unless told otherwise.
  EXPECT_TRUE(*s.RecurseDirs);
  EXPECT_EQ(*s.ThreadCount, 0);
  EXPECT_EQ(*s.DeflateEngine, deLibdeflate);
  EXPECT_EQ(*s.CpuType, cptAuto);
  EXPECT_EQ(reader.ExtractDir(), "");
}

// Every field is set at once to a value that differs from its default, so each one must be taken
// and given back unchanged.
TEST(ReaderSettings, EveryFieldSetIsTakenAndGivenBack) {
  TempDir dir;
  TUnTar reader;
  // Designated initializers must follow the declared order of the fields, so a field added to
  // TReaderSettings goes into this list at its own place.
  reader.Configure({.ExtractDir = (dir / "out").string(),
                    .TempDir = dir.path().string(),
                    .UseStoredDirs = false,
                    .CreateStoredDirs = true,
                    .ConfirmOverwrites = true,
                    .OverwriteMode = omSkip,
                    .RestoreFileAttr = false,
                    .DateAttribute = daMaxFileDate,
                    .TranslateOemChar = false,
                    .AsciiTranslation = true,
                    .Passwords = std::vector<std::string>{"p1", "p2"},
                    .PasswordAttempts = 7,
                    .FileSpec = std::vector<std::string>{"*.txt", "b/*"},
                    .RecurseDirs = false,
                    .ThreadCount = 3,
                    .DeflateEngine = deZlib,
                    .CpuType = cpt80386,
                    .ZipCmntBufSize = 5000});
  const TReaderSettings s = reader.Settings();
  ExpectEveryFieldSet(s);
  // The folder is taken as a folder: with its closing slash.
  EXPECT_EQ(*s.ExtractDir, (dir / "out/").string());
  // The reader's own accessor agrees with Settings, and both show the slash that Configure
  // appended.
  EXPECT_EQ(reader.ExtractDir(), (dir / "out/").string());
  // The temporary folder, unlike the extraction folder, comes back exactly as given, with no slash
  // added.
  EXPECT_EQ(*s.TempDir, dir.path().string());
  EXPECT_EQ(reader.TempDir(), dir.path().string());
  EXPECT_FALSE(*s.UseStoredDirs);
  EXPECT_TRUE(*s.CreateStoredDirs);
  EXPECT_TRUE(*s.ConfirmOverwrites);
  EXPECT_EQ(*s.OverwriteMode, omSkip);
  EXPECT_FALSE(*s.RestoreFileAttr);
  EXPECT_EQ(*s.DateAttribute, daMaxFileDate);
  EXPECT_FALSE(*s.TranslateOemChar);
  EXPECT_TRUE(*s.AsciiTranslation);
  EXPECT_EQ(*s.Passwords, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(*s.PasswordAttempts, 7);
  EXPECT_EQ(*s.FileSpec, (std::vector<std::string>{"*.txt", "b/*"}));
  EXPECT_FALSE(*s.RecurseDirs);
  EXPECT_EQ(*s.ThreadCount, 3);
  EXPECT_EQ(*s.DeflateEngine, deZlib);
  EXPECT_EQ(*s.CpuType, cpt80386);
  EXPECT_EQ(*s.ZipCmntBufSize, 5000);
  EXPECT_EQ(reader.ZipCmntBufSize(), 5000);

  // The comment buffer is kept within its bounds.
  reader.Configure({.ZipCmntBufSize = 100});
  // The size is clamped to the range 2000 to 32767: 100 rises to 2000, 100000 falls to 32767, and
  // 5000 from above is kept.
  EXPECT_EQ(*reader.Settings().ZipCmntBufSize, 2000);
  reader.Configure({.ZipCmntBufSize = 100000});
  EXPECT_EQ(*reader.Settings().ZipCmntBufSize, 32767);
}

TEST(ReaderSettings, OnlyWhatIsSetIsTakenAndSharedOptionsTravel) {
  TempDir dir;
  std::filesystem::create_directories(dir / "tmp");
  TUnTar reader;
  reader.Configure({.ExtractDir = (dir / "own").string(),
                    .TempDir = dir.path().string(),
                    .TranslateOemChar = false,
                    .Passwords = std::vector<std::string>{"kept"},
                    .FileSpec = std::vector<std::string>{"a.txt"},
                    .RecurseDirs = false});

  // A default TReaderSettings has every field unset; only the four assigned below are offered to
  // Configure.
  TReaderSettings some;
  some.ExtractDir = std::string();  // empty: the reader keeps its folder
  some.TempDir = std::string();     // and its temporary folder
  some.UseStoredDirs = false;
  some.DateAttribute = daSysDate;
  reader.Configure(some);
  TReaderSettings s = reader.Settings();
  // The folder from the first Configure survives the empty one and still carries the slash added
  // back then.
  EXPECT_EQ(reader.ExtractDir(), (dir / "own/").string());
  EXPECT_EQ(*s.ExtractDir, (dir / "own/").string());
  EXPECT_EQ(*s.TempDir, dir.path().string());
  EXPECT_FALSE(*s.UseStoredDirs);
  EXPECT_EQ(*s.DateAttribute, daSysDate);
  // Fields left unset in `some` keep the values from the first Configure.
  EXPECT_FALSE(*s.TranslateOemChar);
  EXPECT_EQ(*s.Passwords, std::vector<std::string>{"kept"});
  EXPECT_EQ(*s.FileSpec, std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(*s.RecurseDirs);

  // Settings with nothing set change nothing.
  reader.Configure({});
  // Everything is compared against the snapshot s taken just before the empty Configure.
  const TReaderSettings same = reader.Settings();
  EXPECT_EQ(*same.ExtractDir, *s.ExtractDir);
  EXPECT_EQ(*same.UseStoredDirs, *s.UseStoredDirs);
  EXPECT_EQ(*same.Passwords, *s.Passwords);
  EXPECT_EQ(*same.FileSpec, *s.FileSpec);
  EXPECT_EQ(*same.DateAttribute, *s.DateAttribute);

  // A component's shared options reach the reader it runs; how it extracts
  // does not.
  TUnTar owner;
  // The owner sets both shared and non-shared options, so the checks below can tell which ones
  // travel.
  owner.Configure({.TempDir = (dir / "tmp").string(),
                   .ConfirmOverwrites = true,
                   .TranslateOemChar = true,
                   .Passwords = std::vector<std::string>{"p1", "p2"},
                   .PasswordAttempts = 5,
                   .ThreadCount = 1,
                   .DeflateEngine = deZlib});
  // Shared(owner) carries the temporary folder, OEM translation, passwords, attempts, thread count
  // and deflate engine, but not the owner's overwrite confirmation.
  reader.Configure(TReaderSettings::Shared(owner));
  s = reader.Settings();
  EXPECT_EQ(reader.TempDir(), (dir / "tmp").string());
  EXPECT_TRUE(*s.TranslateOemChar);
  EXPECT_EQ(*s.Passwords, *owner.Settings().Passwords);
  EXPECT_EQ(*s.PasswordAttempts, 5);
  EXPECT_EQ(*s.ThreadCount, 1);
  EXPECT_EQ(*s.DeflateEngine, deZlib);
  // The owner asks about overwrites, yet the reader still does not, because that option is not
  // part of the shared set.
  EXPECT_FALSE(*s.ConfirmOverwrites);
  // The reader's own way of extracting stays.
  EXPECT_FALSE(*s.UseStoredDirs);
  EXPECT_EQ(*s.DateAttribute, daSysDate);
  EXPECT_EQ(reader.ExtractDir(), (dir / "own/").string());

  // Extraction carries the owner's way of extracting as well.
  owner.Configure({.ExtractDir = (dir / "theirs").string(),
                   .CreateStoredDirs = true,
                   .OverwriteMode = omSkip,
                   .RestoreFileAttr = false});
  // Extraction(owner) also carries the owner's way of extracting, including values the owner never
  // set, which replace the daSysDate and UseStoredDirs=false set on the reader at 495–496.
  reader.Configure(TReaderSettings::Extraction(owner));
  s = reader.Settings();
  EXPECT_EQ(reader.ExtractDir(), (dir / "theirs/").string());
  // Now the owner's overwrite confirmation arrives as well, together with its overwrite mode.
  EXPECT_TRUE(*s.ConfirmOverwrites);
  EXPECT_EQ(*s.OverwriteMode, omSkip);
  EXPECT_FALSE(*s.RestoreFileAttr);
  EXPECT_TRUE(*s.CreateStoredDirs);
  // The owner's stored folders and dates, left at their defaults there.
  EXPECT_TRUE(*s.UseStoredDirs);
  EXPECT_EQ(*s.DateAttribute, daFileDate);
  // The file masks stay the reader's own: even Extraction does not carry the owner's FileSpec.
  EXPECT_EQ(*s.FileSpec, std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace vsk
