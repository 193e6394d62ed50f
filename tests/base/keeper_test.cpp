#include "base/keeper/keeper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "base/keeper/runfolder.h"
#include "base/keeper/staged.h"
#include "base/keeper/trash.h"
#include "tests/support/canary.h"
#include "tests/support/testutil.h"

namespace vsk::keeper {
namespace {

namespace fs = std::filesystem;
using vsktest::FolderTree;
using vsktest::ReadFile;
using vsktest::TempDir;
using vsktest::WriteFile;

// The file system's capabilities as a case asks, for the case's length.
struct TCaps {
  explicit TCaps(const TFsCaps& Caps) { SetCapsForTest(Caps); }
  ~TCaps() { SetCapsForTest({}); }
};

// An open folder, closed with the object.
struct TDir {
  explicit TDir(const fs::path& P) : Fd(::open(P.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~TDir() { ::close(Fd); }
  const int Fd;
};

// The file systems a case runs on: one with every capability, one without
// the exchange and the exclusive rename (as some FUSE and network ones).
const TFsCaps kFull{};
const TFsCaps kOld{false, false, true, false};

std::string Named(const TFsCaps& C) { return C.Exchange ? "full" : "without exchange"; }

// Runs Case on each kind of file system, each time in a fresh folder (Dir,
// open as D) and a fresh environment (its Trash below Env's root).
template <class TCase>
void OnEachFileSystem(TCase Case) {
  for (const TFsCaps& caps : {kFull, kOld}) {
    SCOPED_TRACE(Named(caps));
    const TCaps use(caps);
    vsktest::IsolatedEnvironment env;
    TempDir dir;
    const TDir d(dir.path());
    Case(env, dir, d);
  }
}

TEST(Keeper, ANewFileTakesOnlyAFreeName) {
  OnEachFileSystem([](vsktest::IsolatedEnvironment&, TempDir& dir, const TDir& d) {
    WriteFile(dir / "made", "new");
    ASSERT_EQ(PlaceNew(d.Fd, "made", d.Fd, "free.txt"), krDone);
    EXPECT_EQ(ReadFile(dir / "free.txt"), "new");
    EXPECT_FALSE(fs::exists(dir / "made"));

    WriteFile(dir / "made", "newer");
    WriteFile(dir / "taken.txt", "the user's");
    EXPECT_EQ(PlaceNew(d.Fd, "made", d.Fd, "taken.txt"), krTaken);
    EXPECT_EQ(ReadFile(dir / "taken.txt"), "the user's");
    EXPECT_EQ(ReadFile(dir / "made"), "newer");

    // An unnamed file, linked at a free name only.
    const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "unnamed", 7), 7);
    EXPECT_EQ(LinkNew(fd, d.Fd, "taken.txt"), krTaken);
    EXPECT_EQ(LinkNew(fd, d.Fd, "linked.txt"), krDone);
    ::close(fd);
    EXPECT_EQ(ReadFile(dir / "taken.txt"), "the user's");
    EXPECT_EQ(ReadFile(dir / "linked.txt"), "unnamed");
  });
}

// Only the very file agreed to is replaced, and it goes to the Trash; with
// the exchange and without it alike.
TEST(Keeper, OnlyTheAgreedFileIsReplacedAndItGoesToTheTrash) {
  OnEachFileSystem([](vsktest::IsolatedEnvironment& env, TempDir& dir, const TDir& d) {
    WriteFile(dir / "a.txt", "agreed");
    const TFileId agreed = IdentityAt(d.Fd, "a.txt");
    WriteFile(dir / "new", "new");
    std::string trashed;
    ASSERT_EQ(ReplaceAgreed(d.Fd, "new", d.Fd, "a.txt", agreed, (dir / "a.txt").string(), &trashed), krDone);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
    EXPECT_EQ(ReadFile(trashed), "agreed");
    EXPECT_EQ(fs::path(trashed).parent_path(), env.root() / "home/.local/share/Trash/files");
    EXPECT_FALSE(fs::exists(dir / "new"));

    // Changed after the answer: another file now, which stays; the new one
    // is still where it was.
    WriteFile(dir / "b.txt", "agreed");
    const TFileId before = IdentityAt(d.Fd, "b.txt");
    WriteFile(dir / "b.txt", "saved since by another program");
    WriteFile(dir / "new", "new");
    EXPECT_EQ(ReplaceAgreed(d.Fd, "new", d.Fd, "b.txt", before, {}), krNotAgreed);
    EXPECT_EQ(ReadFile(dir / "b.txt"), "saved since by another program");
    EXPECT_EQ(ReadFile(dir / "new"), "new");

    // Gone since, and another file at the name: refused; gone and the name
    // free: the new one takes it.
    fs::remove(dir / "b.txt");
    WriteFile(dir / "b.txt", "a third file");
    EXPECT_EQ(ReplaceAgreed(d.Fd, "new", d.Fd, "b.txt", before, {}), krNotAgreed);
    EXPECT_EQ(ReadFile(dir / "b.txt"), "a third file");
    fs::remove(dir / "b.txt");
    EXPECT_EQ(ReplaceAgreed(d.Fd, "new", d.Fd, "b.txt", before, {}), krDone);
    EXPECT_EQ(ReadFile(dir / "b.txt"), "new");

    // A folder is never replaced by a file.
    fs::create_directory(dir / "folder");
    WriteFile(dir / "new", "new");
    errno = 0;
    EXPECT_EQ(ReplaceAgreed(d.Fd, "new", d.Fd, "folder", IdentityAt(d.Fd, "folder"), {}), krFailed);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
  });
}

// A damaged file of the program's is kept beside the new one that takes
// its place (a link at the name's folder and all): at the first free name
// of the one asked, never over anything; only the agreed file; and the
// name never stands empty where the exchange exists.
TEST(Keeper, TheReplacedFileCanBeKeptBeside) {
  OnEachFileSystem([](vsktest::IsolatedEnvironment&, TempDir& dir, const TDir& d) {
    WriteFile(dir / "s.reg", std::string(64, '\0'));
    WriteFile(dir / "s.reg.bad", "the user's own file of that name");
    const TFileId damaged = IdentityAt(d.Fd, "s.reg");
    TStagedFile staged(d.Fd, "s.reg");
    ASSERT_TRUE(staged.Open());
    ASSERT_EQ(::write(staged.Handle(), "whole", 5), 5);
    ASSERT_EQ(staged.ReplaceKeepingAside(damaged, "s.reg.bad"), krDone);
    EXPECT_EQ(ReadFile(dir / "s.reg"), "whole");
    EXPECT_EQ(staged.KeptAs(), (dir / "s.reg.bad-2").string());
    EXPECT_EQ(ReadFile(dir / "s.reg.bad-2"), std::string(64, '\0'));
    EXPECT_EQ(ReadFile(dir / "s.reg.bad"), "the user's own file of that name");

    // Changed since it was read: it stays, nothing is set aside.
    const TFileId seen = IdentityAt(d.Fd, "s.reg");
    WriteFile(dir / "s.reg", "written meanwhile by another process");
    TStagedFile late(d.Fd, "s.reg");
    ASSERT_TRUE(late.Open());
    ASSERT_EQ(::write(late.Handle(), "late", 4), 4);
    EXPECT_EQ(late.ReplaceKeepingAside(seen, "s.reg.bad"), krNotAgreed);
    EXPECT_EQ(ReadFile(dir / "s.reg"), "written meanwhile by another process");
    EXPECT_FALSE(fs::exists(dir / "s.reg.bad-3"));
    late.Discard();
    EXPECT_EQ(FolderTree(dir.path()),
              (std::map<std::string, std::string>{{"s.reg", "written meanwhile by another process"},
                                                  {"s.reg.bad", "the user's own file of that name"},
                                                  {"s.reg.bad-2", std::string(64, '\0')}}));
  });
}

// Only an empty folder is removed: whatever it holds keeps it.
TEST(Keeper, OnlyAnEmptyFolderIsRemoved) {
  TempDir dir;
  const TDir d(dir.path());
  fs::create_directories(dir / "full");
  WriteFile(dir / "full/mine.txt", "the user's");
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "other");
  fs::create_directory_symlink("other", dir / "link");
  errno = 0;
  EXPECT_FALSE(RemoveEmptyFolder(d.Fd, "full"));
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_FALSE(RemoveEmptyFolder(d.Fd, "link"));
  EXPECT_EQ(errno, ENOTDIR);
  const TFileId other = IdentityAt(d.Fd, "other");
  EXPECT_FALSE(RemoveEmptyFolder(d.Fd, "empty", &other));
  EXPECT_EQ(errno, ESTALE);
  EXPECT_TRUE(RemoveEmptyFolder(d.Fd, "empty"));
  EXPECT_EQ(ReadFile(dir / "full/mine.txt"), "the user's");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_directory(dir / "other"));
  EXPECT_FALSE(fs::exists(dir / "empty"));
}

// Where the user chose final deletion (or the run writes the next version
// of its own file), the agreed file is dropped, not trashed; still only
// that very file, and never before the new one took its name.
TEST(Keeper, ADroppedFileIsOnlyTheAgreedOne) {
  OnEachFileSystem([](vsktest::IsolatedEnvironment& env, TempDir& dir, const TDir& d) {
    WriteFile(dir / "a.zip", "old archive");
    const TFileId agreed = IdentityAt(d.Fd, "a.zip");
    WriteFile(dir / "new", "new archive");
    ASSERT_EQ(ReplaceAgreed(d.Fd, "new", d.Fd, "a.zip", agreed, {}, nullptr, rpDrop), krDone);
    EXPECT_EQ(FolderTree(dir.path()), (std::map<std::string, std::string>{{"a.zip", "new archive"}}));
    EXPECT_FALSE(fs::exists(env.root() / "home/.local/share/Trash/files/a.zip"));

    const TFileId before = IdentityAt(d.Fd, "a.zip");
    WriteFile(dir / "a.zip", "saved since");
    WriteFile(dir / "new", "newer archive");
    EXPECT_EQ(ReplaceAgreed(d.Fd, "new", d.Fd, "a.zip", before, {}, nullptr, rpDrop), krNotAgreed);
    EXPECT_EQ(FolderTree(dir.path()),
              (std::map<std::string, std::string>{{"a.zip", "saved since"}, {"new", "newer archive"}}));
  });
}

// A link at the agreed name is replaced as a link: it goes to the Trash,
// and what it leads to is never followed, trashed or written.
TEST(Keeper, ALinkAtTheAgreedNameIsReplacedAsALink) {
  for (const TFsCaps& caps : {kFull, kOld}) {
    SCOPED_TRACE(Named(caps));
    const TCaps use(caps);
    vsktest::IsolatedEnvironment env;
    TempDir dir, outside;
    WriteFile(outside / "precious.txt", "precious");
    fs::create_symlink(outside / "precious.txt", dir / "x.tar");
    const TDir d(dir.path());
    const TFileId agreed = IdentityAt(d.Fd, "x.tar");
    ASSERT_TRUE(agreed.IsLink());
    TStagedFile staged(d.Fd, "x.tar");
    ASSERT_TRUE(staged.Open());
    ASSERT_EQ(::write(staged.Handle(), "tar", 3), 3);
    ASSERT_EQ(staged.Replace(agreed), krDone);
    EXPECT_FALSE(fs::is_symlink(dir / "x.tar"));
    EXPECT_EQ(ReadFile(dir / "x.tar"), "tar");
    EXPECT_TRUE(fs::is_symlink(staged.TrashedAs()));
    EXPECT_EQ(fs::read_symlink(staged.TrashedAs()), outside / "precious.txt");
    EXPECT_EQ(FolderTree(outside.path()), (std::map<std::string, std::string>{{"precious.txt", "precious"}}));
  }
}

// A staged file is closed, and its close checked, before it replaces
// anything: a write error the file system reports only then leaves the old
// file, and nothing of the new one.
TEST(Keeper, AFailedCloseReplacesNothing) {
  vsktest::IsolatedEnvironment env;
  TempDir dir;
  WriteFile(dir / "old.txt", "old");
  const TDir d(dir.path());
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const TCaps use({true, true, true, true});
    {
      TStagedFile staged(d.Fd, "old.txt");
      ASSERT_TRUE(staged.Open(named));
      ASSERT_EQ(::write(staged.Handle(), "new", 3), 3);
      EXPECT_EQ(staged.Replace(IdentityAt(d.Fd, "old.txt")), krFailed);
      EXPECT_TRUE(staged.CloseFailed());
      EXPECT_FALSE(staged.Placed());
    }
    {
      TStagedFile staged(d.Fd, "new.txt");
      ASSERT_TRUE(staged.Open(named));
      ASSERT_EQ(::write(staged.Handle(), "new", 3), 3);
      EXPECT_EQ(staged.PlaceNew(), krFailed);
      EXPECT_TRUE(staged.CloseFailed());
    }
    EXPECT_EQ(FolderTree(dir.path()), (std::map<std::string, std::string>{{"old.txt", "old"}}));
  }
}

// Restoring from the Trash never replaces what stands at the name: the item
// stays in the Trash, and the caller learns it.
TEST(Keeper, ARestoreNeverReplacesATakenName) {
  for (const TFsCaps& caps : {kFull, kOld}) {
    SCOPED_TRACE(Named(caps));
    const TCaps use(caps);
    vsktest::IsolatedEnvironment env;
    TempDir dir;
    WriteFile(dir / "a.zip", "the old archive");
    std::string as;
    ASSERT_TRUE(MoveToTrash((dir / "a.zip").string(), &as));
    WriteFile(dir / "a.zip", "saved since");
    errno = 0;
    EXPECT_FALSE(RestoreFromTrash(as, (dir / "a.zip").string()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(dir / "a.zip"), "saved since");
    EXPECT_EQ(ReadFile(as), "the old archive");
    fs::remove(dir / "a.zip");
    ASSERT_TRUE(RestoreFromTrash(as, (dir / "a.zip").string()));
    EXPECT_EQ(ReadFile(dir / "a.zip"), "the old archive");
    EXPECT_FALSE(fs::exists(as));
  }
}

// Only a file the run made may be unlinked; the sources of a move only
// while they are the very file verified; only the run's own file is cut or
// emptied.
TEST(Keeper, TheLedgerRefusesAFileTheRunDidNotMake) {
  TempDir dir;
  const TDir d(dir.path());
  WriteFile(dir / "user.txt", "the user's");
  errno = 0;
  EXPECT_FALSE(RemoveOwn(d.Fd, "user.txt"));
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(ReadFile(dir / "user.txt"), "the user's");

  // Emptied or cut only when the run's own.
  errno = 0;
  EXPECT_LT(OpenOwnForWrite((dir / "user.txt").string()), 0);
  EXPECT_EQ(errno, EEXIST);
  const int user = ::open((dir / "user.txt").c_str(), O_RDWR);
  ASSERT_GE(user, 0);
  EXPECT_FALSE(TruncateOwn(user, 0));
  ::close(user);
  EXPECT_EQ(ReadFile(dir / "user.txt"), "the user's");

  const int made = OpenOwnForWrite((dir / "made.txt").string());
  ASSERT_GE(made, 0);
  ASSERT_EQ(::write(made, "mine", 4), 4);
  EXPECT_TRUE(TruncateOwn(made, 2));
  ::close(made);
  EXPECT_EQ(ReadFile(dir / "made.txt"), "mi");
  const int again = OpenOwnForWrite((dir / "made.txt").string());
  ASSERT_GE(again, 0);
  ::close(again);
  EXPECT_EQ(ReadFile(dir / "made.txt"), "");

  // Another file put at the name of the run's own is not removed.
  WriteFile(dir / "swap", "swapped in");
  fs::rename(dir / "made.txt", dir / "made.away");
  fs::rename(dir / "swap", dir / "made.txt");
  EXPECT_FALSE(RemoveOwn(d.Fd, "made.txt"));
  EXPECT_EQ(ReadFile(dir / "made.txt"), "swapped in");
  EXPECT_TRUE(RemoveOwn(d.Fd, "made.away"));
  EXPECT_FALSE(fs::exists(dir / "made.away"));

  // A verified source, and one changed since it was verified.
  WriteFile(dir / "source.txt", "read");
  const TFileId verified = IdentityAt(d.Fd, "source.txt");
  EXPECT_TRUE(DeleteVerifiedSource(d.Fd, "source.txt", verified));
  EXPECT_FALSE(fs::exists(dir / "source.txt"));
  WriteFile(dir / "source.txt", "read");
  const TFileId read = IdentityAt(d.Fd, "source.txt");
  WriteFile(dir / "source.txt", "changed after it was read");
  errno = 0;
  EXPECT_FALSE(DeleteVerifiedSource(d.Fd, "source.txt", read));
  EXPECT_EQ(errno, ESTALE);
  EXPECT_EQ(ReadFile(dir / "source.txt"), "changed after it was read");
  // Nothing of the keeper's own is left in the folder.
  EXPECT_EQ(FolderTree(dir.path()),
            (std::map<std::string, std::string>{
                {"made.txt", "swapped in"}, {"source.txt", "changed after it was read"}, {"user.txt", "the user's"}}));
}

// A run killed with its staging folder in place leaves it; the next run
// that stages in that folder sweeps it: its scratch goes, and a file that
// was on its way to the Trash goes there.
TEST(Keeper, TheNextRunSweepsTheRunFolderOfADeadOne) {
  vsktest::IsolatedEnvironment env;
  TempDir dir;
  WriteFile(dir / "report.txt", "the user's");
  EXPECT_TRUE(vsktest::RunKilled([&] {
    const TCaps use({true, true, false, false});
    const TDir d(dir.path());
    // Without unnamed files a staged file has a name in the staging folder.
    TStagedFile staged(d.Fd, "big.bin");
    if (!staged.Open()) _exit(2);
    if (::write(staged.Handle(), "partial", 7) != 7) _exit(2);
    // As if killed between an exchange and the Trash.
    const auto folder = StagingFolder(d.Fd);
    if (!folder || renameat(d.Fd, "report.txt", folder->Fd(), "t.report.txt") != 0) _exit(2);
    vsktest::KillHere();
  }));
  std::string left;
  for (const auto& e : fs::directory_iterator(dir.path())) left = e.path().filename().string();
  ASSERT_EQ(left.rfind(".vsk-run.", 0), 0u) << left;
  ASSERT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A living run's folder is not swept; this process's own is not either.
  {
    const TDir d(dir.path());
    TStagedFile staged(d.Fd, "x");
    ASSERT_TRUE(staged.Open(true));
    EXPECT_FALSE(fs::exists(dir / left));
    const fs::path trash = env.root() / "home/.local/share/Trash";
    EXPECT_EQ(ReadFile(trash / "files/report.txt"), "the user's");
    EXPECT_NE(ReadFile(trash / "info/report.txt.trashinfo").find("Path=" + TrashEscapePath((dir / "report.txt").string())),
              std::string::npos);
    EXPECT_EQ(SweepRunFoldersAt(d.Fd, kStagingTag), 0);
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Scratch files never stand at a name of their own beside the user's:
// unnamed, or in a run folder that goes with them.
TEST(Keeper, ScratchFilesLeaveNoName) {
  TempDir dir;
  for (const bool unnamed : {true, false}) {
    const TCaps use({true, true, unnamed, false});
    const int fd = OpenScratch(dir.str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "spill", 5), 5);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    ::close(fd);
  }
  const std::string name = MakeScratchFile(dir.str());
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(fs::path(name).parent_path().parent_path(), dir.path());
  const int fd = OpenOwnForWrite(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_FALSE(RemoveScratchFile((dir / "elsewhere").string()));
  EXPECT_TRUE(RemoveScratchFile(name));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace vsk::keeper

namespace vsk::keeper {
namespace {

// The parts of a text: two replace agreed files, the third takes a free name.
struct TParts {
  explicit TParts(const fs::path& Dir) : dir(Dir), d(Dir) {
    WriteFile(Dir / "out.uue", "old 1");
    WriteFile(Dir / "out.uu2", "old 2");
    agreed = {IdentityAt(d.Fd, "out.uue"), IdentityAt(d.Fd, "out.uu2"), IdentityAt(d.Fd, "out.uu3")};
  }
  // A set of the three new parts, written.
  std::unique_ptr<TStagedSet> Staged() {
    auto set = std::make_unique<TStagedSet>(d.Fd);
    for (const char* leaf : {"out.uue", "out.uu2", "out.uu3"}) {
      TStagedFile* m = set->Add(leaf);
      EXPECT_TRUE(m);
      const std::string text = std::string("new ") + leaf;
      EXPECT_EQ(::write(m->Handle(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    return set;
  }
  std::map<std::string, std::string> Old() const { return {{"out.uu2", "old 2"}, {"out.uue", "old 1"}}; }
  std::map<std::string, std::string> New() const {
    return {{"out.uu2", "new out.uu2"}, {"out.uu3", "new out.uu3"}, {"out.uue", "new out.uue"}};
  }
  fs::path dir;
  TDir d;
  std::vector<TFileId> agreed;
};

std::size_t GKillAt = 0;  // members placed (0: once the placing is written down as ended)
void KillAtPlaced(std::size_t Placed, bool Done) {
  if ((GKillAt == 0 && Done) || (GKillAt != 0 && !Done && Placed == GKillAt)) vsktest::KillHere();
}

// A set of parts is placed whole or not at all: a name not as agreed
// places nothing; a run killed while it places them leaves, once the next
// run swept its staging folder, the old set or the new one.
TEST(Keeper, ASetOfPartsIsPlacedWholeOrNotAtAll) {
  for (const TFsCaps& caps : {kFull, kOld}) {
    SCOPED_TRACE(Named(caps));
    const TCaps use(caps);
    vsktest::IsolatedEnvironment env;
    const fs::path trash = env.root() / "home/.local/share/Trash/files";
    {
      TempDir dir;
      TParts parts(dir.path());
      auto set = parts.Staged();
      ASSERT_EQ(set->Commit(parts.agreed), krDone);
      EXPECT_EQ(FolderTree(dir.path()), parts.New());
      EXPECT_EQ(ReadFile(trash / "out.uue"), "old 1");
      EXPECT_EQ(ReadFile(trash / "out.uu2"), "old 2");
    }
    {
      TempDir dir;
      TParts parts(dir.path());
      auto set = parts.Staged();
      WriteFile(dir / "out.uu2", "saved since");
      EXPECT_EQ(set->Commit(parts.agreed), krNotAgreed);
      WriteFile(dir / "out.uu2", "old 2");
      WriteFile(dir / "out.uu3", "saved since");
      parts.agreed[1] = IdentityAt(parts.d.Fd, "out.uu2");
      EXPECT_EQ(set->Commit(parts.agreed), krTaken);
      set.reset();
      auto old = parts.Old();
      old["out.uu3"] = "saved since";
      EXPECT_EQ(FolderTree(dir.path()), old);
    }
    fs::remove_all(trash.parent_path());
    for (const std::size_t killAt : {1u, 2u, 3u, 0u}) {
      SCOPED_TRACE(killAt);
      TempDir dir;
      TParts parts(dir.path());
      GKillAt = killAt;
      EXPECT_TRUE(vsktest::RunKilled([&] {
        TStagedSet::SetPlacedHookForTest(KillAtPlaced);
        auto set = parts.Staged();
        set->Commit(parts.agreed);
        _exit(2);
      }));
      {
        // The next run that stages in the folder sweeps what the killed one left.
        TStagedFile next(parts.d.Fd, "later");
        ASSERT_TRUE(next.Open(true));
      }
      EXPECT_EQ(FolderTree(dir.path()), killAt == 0 ? parts.New() : parts.Old());
      EXPECT_EQ(fs::exists(trash / "out.uue"), killAt == 0);
      fs::remove_all(trash.parent_path());
    }
  }
}

}  // namespace
}  // namespace vsk::keeper

namespace vsk::keeper {
namespace {

// A file written whole (a settings file, a desktop entry) takes a free name
// or replaces the agreed version; a folder tree is removed only when the
// run made its folder, and never through a link.
TEST(Keeper, WholeFilesAndTheRunsOwnFolders) {
  vsktest::IsolatedEnvironment env;
  TempDir dir;
  const TDir d(dir.path());
  const std::string path = (dir / "settings.reg").string();
  EXPECT_EQ(WriteWholeFile(path, "first", {}, rpDrop, 0600), krDone);
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const TFileId first = IdentityAt(d.Fd, "settings.reg");
  EXPECT_EQ(WriteWholeFile(path, "again", {}, rpDrop), krTaken);
  EXPECT_EQ(WriteWholeFile(path, "second", first, rpDrop), krDone);
  EXPECT_EQ(ReadFile(path), "second");
  EXPECT_EQ(WriteWholeFile(path, "third", first, rpDrop), krNotAgreed);
  EXPECT_EQ(FolderTree(dir.path()), (std::map<std::string, std::string>{{"settings.reg", "second"}}));

  TempDir outside;
  WriteFile(outside / "kept.txt", "outside");
  ASSERT_TRUE(MakeOwnFolder(d.Fd, "work"));
  WriteFile(dir / "work/a/b.txt", "made");
  fs::create_directory_symlink(outside.path(), dir / "work/a/link");
  fs::create_directories(dir / "user");
  errno = 0;
  EXPECT_FALSE(RemoveOwnTree(d.Fd, "user"));
  EXPECT_EQ(errno, EPERM);
  EXPECT_TRUE(RemoveOwnTree(d.Fd, "work"));
  EXPECT_FALSE(fs::exists(dir / "work"));
  EXPECT_TRUE(fs::exists(dir / "user"));
  EXPECT_EQ(ReadFile(outside / "kept.txt"), "outside");
}

// Emptying a folder: one the process made loses what it holds; any other
// folder's entries go to the Trash; links are never followed, and a
// folder of another file system stays. Inside a run folder, one file is
// removed by a path walked from the folder's handle, never through a link.
TEST(Keeper, FoldersAreEmptiedAndRunFolderEntriesRemovedByHandle) {
  vsktest::IsolatedEnvironment env;
  TempDir dir;
  const TDir d(dir.path());
  TempDir outside;
  WriteFile(outside / "kept.txt", "outside");
  const fs::path trash = env.root() / "home/.local/share/Trash/files";
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own);
    const std::string name = own ? "mine" : "users";
    if (own)
      ASSERT_TRUE(MakeOwnFolder(d.Fd, name));
    else
      fs::create_directories(dir / name);
    WriteFile(dir / name / "a/b.txt", "b of " + name);
    WriteFile(dir / name / "c.txt", "c of " + name);
    fs::create_symlink(outside / "kept.txt", dir / name / ("link-" + name));
    const TDir f(dir / name);
    EXPECT_TRUE(ClearFolder(f.Fd));
    EXPECT_TRUE(fs::is_empty(dir / name));
    EXPECT_EQ(ReadFile(outside / "kept.txt"), "outside");
    EXPECT_EQ(fs::exists(trash / "c.txt"), !own);
    EXPECT_EQ(fs::is_symlink(trash / ("link-" + name)), !own);
  }
  EXPECT_EQ(ReadFile(trash / "a/b.txt"), "b of users");

  TRunFolder run;
  ASSERT_TRUE(run.Make(dir.str(), "vsktest"));
  WriteFile(fs::path(run.Path()) / "x/sub/f.txt", "f");
  fs::create_directory_symlink(outside.path(), fs::path(run.Path()) / "x/out");
  errno = 0;
  EXPECT_FALSE(run.RemoveInside("x/out/kept.txt"));
  EXPECT_EQ(ReadFile(outside / "kept.txt"), "outside");
  EXPECT_FALSE(run.RemoveInside("x/../x/sub/f.txt"));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(run.RemoveInside("x/sub"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(run.RemoveInside("x/sub/f.txt"));
  EXPECT_TRUE(fs::is_empty(fs::path(run.Path()) / "x/sub"));
  EXPECT_TRUE(run.RemoveInside("x/out"));
  EXPECT_EQ(ReadFile(outside / "kept.txt"), "outside");
  // Left: the folder stays as it is, for a sweep once the process is gone.
  const std::string left = run.Path();
  run.LetGo();
  EXPECT_FALSE(run.Made());
  EXPECT_TRUE(fs::exists(fs::path(left) / "x/sub"));
  EXPECT_EQ(SweepRunFolders(dir.str(), "vsktest"), 0) << "its process is alive";
}

// A parked staged file is closed as for placing: a write error the file
// system reports only when the file is flushed fails its placing, and the
// name stays as it was.
TEST(Keeper, AParkedFileThatFailedItsCloseIsNotPlaced) {
  vsktest::IsolatedEnvironment env;
  TempDir dir;
  const TDir d(dir.path());
  WriteFile(dir / "part.txt", "old");
  TStagedFile f(d.Fd, "part.txt");
  ASSERT_TRUE(f.Open(true));
  ASSERT_EQ(::write(f.Handle(), "new", 3), 3);
  {
    const TCaps flushFails({.FlushFails = true});
    ASSERT_TRUE(f.Park());
  }
  ASSERT_TRUE(f.Resume());
  EXPECT_EQ(f.Replace(IdentityAt(d.Fd, "part.txt")), krFailed);
  EXPECT_TRUE(f.CloseFailed());
  EXPECT_EQ(ReadFile(dir / "part.txt"), "old");
}

// A run folder let go of to outlive its run (an attachment a mail program
// reads later) is swept once it has not changed for the age given, and not
// before; one still held, one of another tag and a user's folder stay.
TEST(Keeper, FoldersLetGoOfAreSweptOnceOld) {
  TempDir dir;
  const TDir d(dir.path());
  const auto aged = [&](TRunFolder& F, int Days) {
    const struct timespec old[2] = {{time(nullptr) - Days * 86400, 0}, {time(nullptr) - Days * 86400, 0}};
    EXPECT_EQ(utimensat(d.Fd, F.Name().c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  };
  TRunFolder oldLetGo, newLetGo, held, otherTag;
  for (TRunFolder* f : {&oldLetGo, &newLetGo, &held}) ASSERT_TRUE(f->MakeAt(d.Fd, "m_", false));
  ASSERT_TRUE(otherTag.MakeAt(d.Fd, "qv_", false));
  WriteFile(fs::path(oldLetGo.Path()) / "letter.zip", "sent long ago");
  WriteFile(fs::path(newLetGo.Path()) / "letter.zip", "sent now");
  const std::string oldName = oldLetGo.Name(), newName = newLetGo.Name();
  fs::create_directories(dir / "m_.user");
  aged(oldLetGo, 2);
  aged(held, 2);
  aged(otherTag, 2);
  oldLetGo.LetGo();
  newLetGo.LetGo();
  EXPECT_EQ(SweepLeftRunFolders(dir.str(), "m_", 86400), 1);
  EXPECT_FALSE(fs::exists(dir / oldName));
  EXPECT_EQ(ReadFile(dir / newName / "letter.zip"), "sent now");
  EXPECT_TRUE(fs::exists(held.Path()));
  EXPECT_TRUE(fs::exists(otherTag.Path()));
  EXPECT_TRUE(fs::exists(dir / "m_.user"));
  // The sweep that looks for dead owners passes them by: their owner is
  // this process.
  EXPECT_EQ(SweepRunFoldersAt(d.Fd, "m_"), 0);
  EXPECT_TRUE(fs::exists(dir / newName));
  // Let go of, the folder is no longer the object's to remove.
  newLetGo.Remove();
  EXPECT_EQ(ReadFile(dir / newName / "letter.zip"), "sent now");
}

}  // namespace
}  // namespace vsk::keeper
