#include "base/tempstream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/errors.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::IsolatedEnvironment;
using vsktest::ReadFile;
using vsktest::TempDir;
using vsktest::WriteFile;

int EntriesIn(const fs::path& dir) {
  int n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(TempFileStream, TargetUntouchedUntilCommit) {
  TempDir dir;
  const auto target = dir / "a.zip";
  WriteFile(target, "old");
  chmod(target.c_str(), 0640);
  {
    TTempFileStream s(fmCreate, target.string());
    ASSERT_TRUE(s.IsTemp());
    ASSERT_GE(s.Handle(), 0);
    s.WriteBuffer("new content", 11);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(EntriesIn(dir.path()), 1);  // unnamed: nothing a kill could leave behind
    s.Commit();
    EXPECT_TRUE(s.Committed());
  }
  EXPECT_EQ(ReadFile(target), "new content");
  EXPECT_EQ(EntriesIn(dir.path()), 1);  // no scratch file left
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file's permissions

  // A privileged run keeps the replaced file's owner and group.
  if (geteuid() == 0 && chown(target.c_str(), 12345, 23456) == 0) {
    TTempFileStream s(fmCreate, target.string());
    s.WriteBuffer("x", 1);
    s.Commit();
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
  }
}

TEST(TempFileStream, NamedScratchAndAFileThatTookTheName) {
  TempDir dir;
  const auto target = dir / "a.zip";
  {
    TTempFileStream s(fmCreate, target.string(), {}, true);
    // Named only inside the run's hidden staging folder beside the target,
    // which the next run sweeps should this one be killed.
    EXPECT_EQ(fs::path(s.OpenedName()).parent_path().parent_path(), dir.path());
    EXPECT_EQ(fs::path(s.OpenedName()).parent_path().filename().string().substr(0, 9), ".vsk-run.");
    EXPECT_EQ(s.ReopenName(), s.OpenedName());
    s.WriteBuffer("n", 1);
    WriteFile(target, "the user's");  // made at the name while the run went on
    EXPECT_THROW(s.Commit(), EWriteError);
    EXPECT_TRUE(s.TargetChanged());
  }
  EXPECT_EQ(ReadFile(target), "the user's");
  EXPECT_EQ(EntriesIn(dir.path()), 1);
  // Replaced by another file: refused too. Gone meanwhile: the name is free.
  for (const bool named : {false, true}) {
    TTempFileStream s(fmCreate, target.string(), {}, named);
    s.WriteBuffer("new", 3);
    fs::remove(target);
    WriteFile(target, "other");
    EXPECT_THROW(s.Commit(), EWriteError);
    EXPECT_EQ(ReadFile(target), "other");
    TTempFileStream t(fmCreate, target.string(), {}, named);
    t.WriteBuffer("new", 3);
    fs::remove(target);
    t.Commit();
    EXPECT_EQ(ReadFile(target), "new");
  }
  EXPECT_EQ(EntriesIn(dir.path()), 1);
}

TEST(TempFileStream, NoCommitKeepsOldTargetAndRemovesScratch) {
  TempDir dir;
  const auto target = dir / "a.zip";
  WriteFile(target, "old");
  {
    TTempFileStream s(fmCreate, target.string());
    s.WriteBuffer("partial", 7);
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(EntriesIn(dir.path()), 1);

  // A new target that was never committed does not appear.
  {
    TTempFileStream s(fmCreate, (dir / "new.zip").string());
    s.WriteBuffer("x", 1);
  }
  EXPECT_FALSE(fs::exists(dir / "new.zip"));
}

TEST(TempFileStream, FailedCommitKeepsOldTarget) {
  TempDir dir;
  // The target is a folder: a file never replaces it.
  const auto target = dir / "busy";
  WriteFile(target / "inside", "keep");
  {
    TTempFileStream s(fmCreate, target.string());
    s.WriteBuffer("data", 4);
    try {
      s.Commit();
      FAIL() << "commit succeeded";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Code, 25136);
    }
    EXPECT_FALSE(s.Committed());
  }
  EXPECT_EQ(ReadFile(target / "inside"), "keep");
  EXPECT_EQ(EntriesIn(dir.path()), 1);
}

// A link at the target's name is the target: it is replaced as a link
// (the link goes to the Trash), and the file it names is never written.
TEST(TempFileStream, CommitReplacesALinkAsALink) {
  IsolatedEnvironment env;
  TempDir dir;
  WriteFile(dir / "real.zip", "old");
  fs::create_symlink(dir / "real.zip", dir / "link.zip");
  {
    TTempFileStream s(fmCreate, (dir / "link.zip").string());
    s.WriteBuffer("new", 3);
    s.Commit();
  }
  EXPECT_FALSE(fs::is_symlink(dir / "link.zip"));
  EXPECT_EQ(ReadFile(dir / "link.zip"), "new");
  EXPECT_EQ(ReadFile(dir / "real.zip"), "old");
  const fs::path trashed = env.root() / "home/.local/share/Trash/files/link.zip";
  EXPECT_TRUE(fs::is_symlink(trashed));
  EXPECT_EQ(fs::read_symlink(trashed), dir / "real.zip");
}

// Agree names the file the commit replaces: another file that took the
// name since is left where it is, and a name agreed to be free must be.
TEST(TempFileStream, CommitReplacesOnlyTheFileAgreedTo) {
  IsolatedEnvironment env;
  TempDir dir;
  WriteFile(dir / "a.zip", "asked about");
  const vsk::keeper::TFileId asked = vsk::keeper::IdentityAt(AT_FDCWD, (dir / "a.zip").string());
  fs::remove(dir / "a.zip");
  WriteFile(dir / "a.zip", "saved after the answer");
  for (const bool free : {false, true}) {
    TTempFileStream s(fmCreate, (dir / "a.zip").string());
    s.Agree(free ? vsk::keeper::TFileId{} : asked);
    s.WriteBuffer("new", 3);
    EXPECT_THROW(s.Commit(), EWriteError);
    EXPECT_TRUE(s.TargetChanged());
    EXPECT_EQ(ReadFile(dir / "a.zip"), "saved after the answer");
  }
  EXPECT_EQ(EntriesIn(dir.path()), 1);
}

TEST(TempFileStream, OpenModeReadsTheFileAndReportsProgress) {
  TempDir dir;
  WriteFile(dir / "f", "0123456789");
  TTempFileStream s(fmOpenRead, (dir / "f").string());
  EXPECT_FALSE(s.IsTemp());
  Int64 asked = 0;
  s.OnReadProgress = [&](TTempFileStream&, Int32 n) { asked += n; };
  char b[16];
  EXPECT_EQ(s.Read(b, 16), 10);
  EXPECT_EQ(asked, 16);
  s.Commit();  // nothing to commit
  EXPECT_EQ(ReadFile(dir / "f"), "0123456789");

  TTempFileStream missing(fmOpenRead, (dir / "missing").string());
  EXPECT_EQ(missing.Handle(), -1);
  EXPECT_EQ(missing.Read(b, 4), 0);
}

}  // namespace
}  // namespace vsk
