// What the answers about an existing output lead to: a new name is taken
// exactly as given and inside the destination, a file that comes to the
// name while the entry is decoded is asked about first, and an output whose
// close fails replaces nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "archive/formats/zip/unzip.h"
#include "base/keeper/keeper.h"
#include "base/messages.h"
#include "tests/support/readerrun.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::FolderTree;
using vsktest::ReadFile;
using vsktest::RunLog;
using vsktest::TempDir;
using vsktest::WriteFile;

using TTree = std::map<std::string, std::string>;

// Dir/x.zip holding a.bin (Data), made by zip.
void PackOne(const fs::path& Dir, const std::string& Data) {
  WriteFile(Dir / "src/a.bin", Data);
  const auto r = vsktest::RunTool("zip -q -X -0 ../x.zip a.bin", Dir / "src");
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

// A ZIP reader for Dir/x.zip into Dir/out, asking about existing outputs.
struct TRun {
  explicit TRun(const fs::path& Dir) {
    vsktest::Record(Reader, Log);
    vsktest::Aim(Reader, Dir / "x.zip", Dir / "out");
    Reader.Configure({.ConfirmOverwrites = true});
  }
  void Go() { vsktest::RunInto(Reader, Log, false); }
  TUnZip Reader;
  RunLog Log;
};

// A rename answer that differs from the name only in letter case names
// another file: it is made anew, and the file asked about stays.
TEST(OutputAnswers, ARenameDifferingOnlyInCaseMakesANewFile) {
  vsktest::IsolatedEnvironment env;
  TempDir dir;
  PackOne(dir.path(), "from the archive");
  WriteFile(dir / "out/a.bin", "the user's");
  TRun run(dir.path());
  std::vector<std::string> asked;
  run.Reader.OnFileExists = [&](TZipCommon&, const std::string& File) {
    asked.push_back(File);
    return TExistsAnswer{omOverwrite, (dir / "out/A.BIN").string()};
  };
  run.Go();
  EXPECT_EQ(run.Log.result, 1) << run.Log.Describe();
  EXPECT_EQ(asked, std::vector<std::string>{(dir / "out/a.bin").string()});
  EXPECT_EQ(FolderTree(dir / "out"), (TTree{{"A.BIN", "from the archive"}, {"a.bin", "the user's"}}));
}

// A relative new name is taken in the folder of the output it renames, not
// in the process's current folder; one that climbs out with ".." is refused.
TEST(OutputAnswers, ARelativeRenameStaysInTheDestination) {
  TempDir dir;
  PackOne(dir.path(), "from the archive");
  const fs::path cwd = fs::current_path();
  fs::create_directories(dir / "cwd");
  fs::current_path(dir / "cwd");
  struct TBack {
    fs::path P;
    ~TBack() { fs::current_path(P); }
  } back{cwd};
  for (const std::string answer : {"keep/a2.bin", "../a3.bin", "keep/../../a4.bin"}) {
    SCOPED_TRACE(answer);
    fs::remove_all(dir / "out");
    WriteFile(dir / "out/a.bin", "the user's");
    TRun run(dir.path());
    run.Reader.OnFileExists = [&](TZipCommon&, const std::string&) { return TExistsAnswer{omOverwrite, answer}; };
    run.Go();
    if (answer == "keep/a2.bin") {
      EXPECT_EQ(run.Log.result, 1) << run.Log.Describe();
      EXPECT_EQ(FolderTree(dir / "out"), (TTree{{"a.bin", "the user's"}, {"keep/", ""}, {"keep/a2.bin", "from the archive"}}));
    } else {
      EXPECT_EQ(run.Log.result, 0) << run.Log.Describe();
      EXPECT_EQ(run.Log.Count(msg::InvalidFileName), 1) << run.Log.Describe();
      EXPECT_EQ(FolderTree(dir / "out"), (TTree{{"a.bin", "the user's"}}));
    }
    EXPECT_TRUE(fs::is_empty(dir / "cwd"));
    EXPECT_FALSE(fs::exists(dir / "a3.bin"));
    EXPECT_FALSE(fs::exists(dir / "a4.bin"));
  }
}

// A file saved at the output's name while the entry is decoded (another
// program saving there) is never replaced unasked: the question comes for
// that very file, and only a yes replaces it, sending it to the Trash.
TEST(OutputAnswers, AFileSavedAtTheNameMeanwhileIsAskedAbout) {
  const std::string data = vsktest::RandomBytes(6 << 20, 4);
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "answered yes" : "answered no");
    vsktest::IsolatedEnvironment env;
    TempDir dir;
    PackOne(dir.path(), data);
    fs::create_directories(dir / "out");
    TRun run(dir.path());
    std::vector<std::string> asked;
    run.Reader.OnFileExists = [&](TZipCommon&, const std::string& File) {
      asked.push_back(File);
      return TExistsAnswer{yes ? omOverwrite : omSkip, std::string()};
    };
    bool saved = false;
    run.Reader.OnProgress = [&](TZipCommon&, Byte ByFile, Byte) {
      if (saved || ByFile < 30) return;
      saved = true;
      WriteFile(dir / "out/a.bin", "saved meanwhile");
    };
    run.Go();
    ASSERT_TRUE(saved);
    EXPECT_EQ(asked, std::vector<std::string>{(dir / "out/a.bin").string()});
    EXPECT_EQ(run.Log.result, yes ? 1 : 0) << run.Log.Describe();
    EXPECT_EQ(ReadFile(dir / "out/a.bin"), yes ? data : "saved meanwhile");
    EXPECT_EQ(FolderTree(dir / "out").size(), 1u);
    const fs::path trashed = env.root() / "home/.local/share/Trash/files/a.bin";
    EXPECT_EQ(fs::exists(trashed), yes);
    if (yes) {
      EXPECT_EQ(ReadFile(trashed), "saved meanwhile");
    }
  }
}

// The file the user agreed to is replaced only by an output whose close
// succeeded: a write error the file system reports only then (as NFS or
// FUSE may) leaves the old file, and the entry is reported.
TEST(OutputAnswers, AnOutputWhoseCloseFailsReplacesNothing) {
  vsktest::IsolatedEnvironment env;
  TempDir dir;
  PackOne(dir.path(), "from the archive");
  WriteFile(dir / "out/a.bin", "the user's");
  TRun run(dir.path());
  run.Reader.OnFileExists = [](TZipCommon&, const std::string&) { return TExistsAnswer{omOverwrite, std::string()}; };
  keeper::TFsCaps caps;
  caps.FlushFails = true;
  keeper::SetCapsForTest(caps);
  run.Go();
  keeper::SetCapsForTest({});
  EXPECT_EQ(run.Log.result, 0) << run.Log.Describe();
  EXPECT_EQ(run.Log.Count(msg::ErrorClosingFile), 1) << run.Log.Describe();
  EXPECT_EQ(run.Reader.Reported().Outcome, eoCannotWrite);
  EXPECT_EQ(FolderTree(dir / "out"), (TTree{{"a.bin", "the user's"}}));
  EXPECT_FALSE(fs::exists(env.root() / "home/.local/share/Trash/files/a.bin"));
}

}  // namespace
}  // namespace vsk
