// A run leaves every option of its component as the caller set it: the
// answers it was given, the passwords it found and what it made of the text
// translation are its own, so a second run of the same reader asks again.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/core/unbase.h"
#include "archive/formats/ace/unace.h"
#include "archive/formats/gzip/gzipwriter.h"
#include "archive/formats/zip/unzip.h"
#include "archive/formats/zip/zipwriter.h"
#include "tests/libs/ace/aceencoder.h"
#include "tests/support/readerrun.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::ReadFile;
using vsktest::TempDir;
using vsktest::WriteFile;

// Every option of a component, as it stands: a reader's and a writer's
// settings, and the folders and comment buffer every component shows.
struct TOptions {
  Int32 ZipCmntBufSize = 0;
  std::string ExtractDir, TempDir;
  std::optional<TReaderSettings> Reader;
  std::optional<TWriterSettings> Writer;
};

TOptions Snapshot(TZipCommon& C) {
  TOptions o;
  o.ZipCmntBufSize = C.ZipCmntBufSize();
  o.ExtractDir = C.ExtractDir();
  // Asked first: an unset temporary folder is settled here, before the
  // settings read it.
  o.TempDir = C.TempDir();
  if (auto* r = dynamic_cast<TUnBase*>(&C)) o.Reader = r->Settings();
  if (auto* w = dynamic_cast<TCompBase*>(&C)) o.Writer = w->Settings();
  return o;
}

// Compares the options one by one, naming each that changed.
void ExpectSameOptions(const TOptions& Before, const TOptions& After) {
#define VSK_SAME(Field) EXPECT_TRUE(Before.Field == After.Field) << #Field " changed"
  VSK_SAME(ZipCmntBufSize);
  VSK_SAME(ExtractDir);
  VSK_SAME(TempDir);
#undef VSK_SAME
  ASSERT_EQ(Before.Reader.has_value(), After.Reader.has_value());
  if (Before.Reader) {
    const TReaderSettings& b = *Before.Reader;
    const TReaderSettings& a = *After.Reader;
#define VSK_SAME(Field) EXPECT_TRUE(b.Field && a.Field && *b.Field == *a.Field) << "reader's " #Field " changed"
    VSK_SAME(ExtractDir);
    VSK_SAME(TempDir);
    VSK_SAME(UseStoredDirs);
    VSK_SAME(CreateStoredDirs);
    VSK_SAME(ConfirmOverwrites);
    VSK_SAME(OverwriteMode);
    VSK_SAME(RestoreFileAttr);
    VSK_SAME(DateAttribute);
    VSK_SAME(TranslateOemChar);
    VSK_SAME(AsciiTranslation);
    VSK_SAME(Passwords);
    VSK_SAME(PasswordAttempts);
    VSK_SAME(FileSpec);
    VSK_SAME(RecurseDirs);
    VSK_SAME(ThreadCount);
    VSK_SAME(DeflateEngine);
    VSK_SAME(CpuType);
    VSK_SAME(ZipCmntBufSize);
#undef VSK_SAME
  }
  ASSERT_EQ(Before.Writer.has_value(), After.Writer.has_value());
  if (Before.Writer) {
    const TWriterSettings& b = *Before.Writer;
    const TWriterSettings& a = *After.Writer;
#define VSK_SAME(Field) EXPECT_TRUE(b.Field && a.Field && *b.Field == *a.Field) << "writer's " #Field " changed"
    VSK_SAME(Switch);
    VSK_SAME(FileSpec);
    VSK_SAME(ExcludeSpec);
    VSK_SAME(RecurseDirs);
    VSK_SAME(IncludeHiddenDirs);
    VSK_SAME(Attributes);
    VSK_SAME(AttributesEx);
    VSK_SAME(StoredDirNames);
    VSK_SAME(StoreEmptySubDirs);
    VSK_SAME(StoreFilesOfType);
    VSK_SAME(DateAttribute);
    VSK_SAME(TranslateOemChar);
    VSK_SAME(AsciiTranslation);
    VSK_SAME(Password);
    VSK_SAME(DeflateType);
    VSK_SAME(CompressionMethod);
    VSK_SAME(VerifyBeforeDelete);
    VSK_SAME(DeleteOptions);
    VSK_SAME(ConfirmOverwrites);
    VSK_SAME(OverwriteMode);
    VSK_SAME(ThreadCount);
    VSK_SAME(DeflateEngine);
    VSK_SAME(TempDir);
    VSK_SAME(VersionMajor);
    VSK_SAME(VersionMinor);
#undef VSK_SAME
  }
}

// Options a run used to change, set away from what a run would leave.
void SetOddOptions(TUnBase& Reader, const fs::path& Temp) {
  Reader.Configure({.TempDir = Temp.string(),
                    .ConfirmOverwrites = true,
                    .OverwriteMode = omSkip,
                    .AsciiTranslation = true,
                    .Passwords = std::vector<std::string>{"wrong"}});
}

void SetOddOptions(TCompBase& Writer, const fs::path& Temp) {
  Writer.Configure({.ExcludeSpec = std::vector<std::string>{"*.none"},
                    .AsciiTranslation = true,
                    .Password = "the caller's",
                    .ConfirmOverwrites = true,
                    .OverwriteMode = omSkip,
                    .TempDir = Temp.string()});
}

// Dir/x.zip: a.txt in the clear, s.txt enciphered with "secret".
void PackArchive(const fs::path& Dir) {
  WriteFile(Dir / "src/a.txt", "plain\n");
  WriteFile(Dir / "src/s.txt", "hidden\n");
  auto r = vsktest::RunTool("zip -q -X ../x.zip a.txt", Dir / "src");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = vsktest::RunTool("zip -q -X -P secret ../x.zip s.txt", Dir / "src");
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

TEST(RunSettings, AReaderRunLeavesItsOptionsAndAsksAgainNextTime) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  TempDir dir;
  PackArchive(dir.path());
  fs::create_directories(dir / "tmp");
  TUnZip reader;
  vsktest::RunLog log;
  vsktest::Record(reader, log);
  vsktest::Aim(reader, dir / "x.zip", dir / "out");
  SetOddOptions(reader, dir / "tmp");
  reader.Configure({.CpuType = cpt80486});
  const TOptions before = Snapshot(reader);

  // Both outputs stand: the first is kept (skip), the second replaced.
  std::vector<std::string> existsAsked, passwordAsked;
  reader.OnFileExists = [&](TZipCommon&, const std::string& File) {
    existsAsked.push_back(fs::path(File).filename().string());
    return TExistsAnswer{File.ends_with("a.txt") ? omSkip : omOverwrite, std::string()};
  };
  reader.OnGetPassword = [&](TZipCommon&, const std::string& File, const std::string&) -> std::optional<std::string> {
    passwordAsked.push_back(fs::path(File).filename().string());
    return "secret";
  };
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    existsAsked.clear();
    passwordAsked.clear();
    WriteFile(dir / "out/a.txt", "the user's a");
    WriteFile(dir / "out/s.txt", "the user's s");
    vsktest::RunInto(reader, log, false);
    EXPECT_EQ(log.result, 1) << log.Describe();
    EXPECT_EQ(existsAsked, (std::vector<std::string>{"a.txt", "s.txt"}));
    // The password found in the first run was that run's: asked again.
    EXPECT_EQ(passwordAsked, std::vector<std::string>{"s.txt"});
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "the user's a");
    // Written as stored: the ZIP reader does not translate text.
    EXPECT_EQ(ReadFile(dir / "out/s.txt"), "hidden\n");
    EXPECT_EQ(reader.PasswordsFound(), (std::vector<std::string>{"secret", "wrong"}));
    ExpectSameOptions(before, Snapshot(reader));
  }

  // A run cancelled at its first entry leaves them too.
  reader.OnBegin = [](TZipCommon& Sender, const TReportedEntry&, const std::string&, int) {
    Sender.SetCancel(true);
    return true;
  };
  vsktest::RunInto(reader, log, false);
  EXPECT_EQ(log.result, 0);
  ExpectSameOptions(before, Snapshot(reader));
}

// A reader whose format writes beside the archive when no folder is given
// does so for its run only: the folder stays unset.
TEST(RunSettings, AFolderChosenForTheRunStaysTheRuns) {
  TempDir dir;
  vsktest::WriteAce((dir / "x.ace").string(), {{.name = "a.txt", .data = "from the archive", .lz77 = false}});
  TUnACE reader;
  vsktest::RunLog log;
  vsktest::Record(reader, log);
  reader.SetArchiveFile((dir / "x.ace").string());
  reader.Configure({.FileSpec = std::vector<std::string>{"*.*"}});
  ASSERT_TRUE(reader.ExtractDir().empty());
  const TOptions before = Snapshot(reader);
  vsktest::RunInto(reader, log, false);
  EXPECT_EQ(log.result, 1) << log.Describe();
  EXPECT_EQ(ReadFile(dir / "a.txt"), "from the archive");
  EXPECT_TRUE(reader.ExtractDir().empty());
  ExpectSameOptions(before, Snapshot(reader));
}

TEST(RunSettings, AWriterRunLeavesItsOptions) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  WriteFile(dir / "src/a.txt", "a");
  WriteFile(dir / "src/b.txt", "b");

  // The gzip writer (a.txt becomes a.gz): its existing outputs answered
  // skip, then overwrite.
  TGZip gz;
  gz.SetArchiveFile((dir / "src/x.gz").string());
  gz.Configure({.FileSpec = std::vector<std::string>{(dir / "src/*.txt").string()}});
  SetOddOptions(gz, dir / "tmp");
  std::vector<int> errors;
  gz.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int Code) {
    errors.push_back(Code);
  };
  const TOptions gzBefore = Snapshot(gz);
  WriteFile(dir / "src/a.gz", "the user's a");
  WriteFile(dir / "src/b.gz", "the user's b");
  std::vector<std::string> asked;
  gz.OnFileExists = [&](TZipCommon&, const std::string& File, TDateTime) {
    asked.push_back(fs::path(File).filename().string());
    return asked.size() == 1 ? omSkip : omOverwrite;
  };
  EXPECT_EQ(gz.Compress(), 1);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(asked, (std::vector<std::string>{"a.gz", "b.gz"}));
  EXPECT_EQ(ReadFile(dir / "src/a.gz"), "the user's a");
  EXPECT_NE(ReadFile(dir / "src/b.gz"), "the user's b");
  ExpectSameOptions(gzBefore, Snapshot(gz));
  // Unasked, every output is replaced, and the mode stays as it was set.
  gz.Configure({.ConfirmOverwrites = false});
  const TOptions unasked = Snapshot(gz);
  EXPECT_EQ(gz.Compress(), 2);
  EXPECT_NE(ReadFile(dir / "src/a.gz"), "the user's a");
  ExpectSameOptions(unasked, Snapshot(gz));

  // The ZIP writer, cancelled at its first entry.
  TZip zip;
  zip.SetArchiveFile((dir / "z.zip").string());
  zip.Configure({.FileSpec = std::vector<std::string>{(dir / "src/*.txt").string()}});
  SetOddOptions(zip, dir / "tmp");
  zip.Configure({.OverwriteMode = omOverwrite});
  const TOptions zipBefore = Snapshot(zip);
  zip.OnBegin = [](TZipCommon& Sender, const TReportedEntry&, const std::string&, int) {
    Sender.SetCancel(true);
    return true;
  };
  EXPECT_EQ(zip.Compress(), 0);
  ExpectSameOptions(zipBefore, Snapshot(zip));
}

}  // namespace
}  // namespace vsk
