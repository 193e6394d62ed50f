/*
 * Checks the folder helpers inside an isolated environment whose root holds its own home and tmp
 * folders. Temporary folders are made unique and private, and a later run sweeps those of a killed
 * one. DeleteFolderTree removes only folders the run made, never follows links and moves the
 * current folder out of the way first. NoteTempSource links each temporary folder to the archive
 * it was unpacked from, so TempSourceOf and LastingFolderOf can walk nested views back to a
 * lasting folder. Mail spool folders let go of with KeepFolder outlive the run until
 * SweepMailSpool finds them a day old.
 */
#include "app/main/folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/support/canary.h"
#include "tests/support/testutil.h"

namespace {

using namespace brevane;
using vsktest::IsolatedEnvironment;
using vsktest::ReadFile;
using vsktest::WriteFile;
namespace fs = std::filesystem;

// lstat makes sure each name is a real folder and not a link; masking with 07777 also catches
// setuid, setgid and sticky bits, so the mode must be exactly 0700.
TEST(Folders, TempFolderIsCreatedAtomically) {
  IsolatedEnvironment env;
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string name = GetTempFolderName();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(seen.insert(name).second);
    const fs::path p(name);
    EXPECT_EQ(p.parent_path(), env.root() / "tmp");
    EXPECT_EQ(p.filename().string().rfind("qv_", 0), 0u);
    struct stat st;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_empty(p));
  }
  // A temporary folder setting that names no folder falls back to /tmp.
  vsktest::ScopedEnv missing("TMPDIR", (env.root() / "no-such-folder").string());
  const std::string fallback = GetTempFolderName();
  EXPECT_EQ(fs::path(fallback).parent_path(), "/tmp");
  EXPECT_TRUE(fs::is_directory(fallback));
  fs::remove(fallback);
}

// Every path is built from the isolated home, and an unknown id gives an empty string.
TEST(Folders, SpecialFolders) {
  IsolatedEnvironment env;
  const fs::path home = env.root() / "home";
  EXPECT_EQ(GetSpecialFolderPath(sfStartMenu), (home / ".local/share/applications").string());
  EXPECT_EQ(GetSpecialFolderPath(sfPrograms), (home / ".local/share/applications").string());
  EXPECT_EQ(GetSpecialFolderPath(sfStartup), (home / ".config/autostart").string());
  EXPECT_EQ(GetSpecialFolderPath(sfDesktopDirectory), (home / "Desktop").string());
  EXPECT_EQ(GetSpecialFolderPath(sfPersonal), home.string());
  EXPECT_EQ(GetSpecialFolderPath(sfProfile), home.string());
  EXPECT_EQ(GetSpecialFolderPath(12345), "");
  // Once user-dirs.dirs exists, its entries override the defaults: "$HOME" is expanded and an
  // absolute path is taken as written.
  WriteFile(home / ".config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
            "XDG_DOCUMENTS_DIR=\"/data/docs\"\n");
  EXPECT_EQ(GetSpecialFolderPath(sfDesktop), (home / "Schreibtisch").string());
  EXPECT_EQ(GetSpecialFolderPath(sfPersonal), "/data/docs");
  // A relative HOME or XDG folder would name folders below wherever the
  // program was started: only absolute ones are taken.
  setenv("HOME", "rel-home", 1);
  setenv("XDG_DATA_HOME", "rel-data", 1);
  for (const int id : {sfStartMenu, sfDesktopDirectory, sfPersonal})
    EXPECT_EQ(GetSpecialFolderPath(id).rfind('/', 0), 0u) << GetSpecialFolderPath(id);
}

TEST(Folders, DeleteFolderTreeRemovesEverythingInside) {
  IsolatedEnvironment env;
  const fs::path top = GetTempFolderName();
  WriteFile(top / "a.txt", "a");
  WriteFile(top / ".hidden", "h");
  WriteFile(top / "sub" / ".dotdir" / "deep.bin", "d");
  WriteFile(top / "ro" / "locked.txt", "l");
  fs::permissions(top / "ro" / "locked.txt", fs::perms::owner_read);
  // Leaving the folder only readable and searchable checks that its locked contents still go.
  fs::permissions(top / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  fs::create_directories(top / "empty");
  DeleteFolderTree((top / "").string());  // a trailing separator is fine
  EXPECT_FALSE(fs::exists(top));

  // A folder or file this run did not make is not its to delete.
  const fs::path users = env.root() / "tmp" / "tree";
  WriteFile(users / "mine.txt", "mine");
  DeleteFolderTree(users.string());
  EXPECT_EQ(ReadFile(users / "mine.txt"), "mine");
  DeleteFolderTree((users / "mine.txt").string());
  EXPECT_EQ(ReadFile(users / "mine.txt"), "mine");
}

TEST(Folders, DeleteFolderTreeNeverFollowsLinksOut) {
  IsolatedEnvironment env;
  const fs::path outside = env.root() / "outside";
  WriteFile(outside / "precious.txt", "keep");
  WriteFile(outside / "nested" / "also.txt", "keep");
  const fs::path top = GetTempFolderName();
  WriteFile(top / "file.txt", "x");
  fs::create_directories(top / "sub");
  fs::create_directory_symlink(outside, top / "sub" / "link-to-dir");
  fs::create_symlink(outside / "precious.txt", top / "link-to-file");
  fs::create_symlink(env.root() / "nowhere", top / "dangling");
  DeleteFolderTree(top.string());
  // symlink_status is used so that a dangling link left behind would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
  EXPECT_EQ(ReadFile(outside / "precious.txt"), "keep");
  EXPECT_EQ(ReadFile(outside / "nested" / "also.txt"), "keep");

  // A link given in place of a folder of the run's stays, and so does
  // what it leads to.
  fs::create_directory_symlink(outside, env.root() / "tmp" / "link");
  DeleteFolderTree((env.root() / "tmp" / "link").string());
  EXPECT_TRUE(fs::exists(fs::symlink_status(env.root() / "tmp" / "link")));
  EXPECT_EQ(ReadFile(outside / "precious.txt"), "keep");
}

TEST(Folders, DeleteFolderTreeLeavesTheCurrentFolder) {
  IsolatedEnvironment env;
  const fs::path before = fs::current_path();
  const fs::path top = GetTempFolderName();
  fs::create_directories(top / "inner");
  fs::current_path(top / "inner");
  DeleteFolderTree(top.string());
  const fs::path now = fs::current_path();
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(top));
  // Before deleting, the current folder is moved to the tmp folder; canonical compares the
  // resolved path.
  EXPECT_EQ(now, fs::canonical(env.root() / "tmp"));
}

// A temporary folder left by a killed run goes when a later run makes one;
// one of a run still at work stays.
TEST(Folders, TheNextRunSweepsTheTempFoldersOfAKilledOne) {
  IsolatedEnvironment env;
  const fs::path held = GetTempFolderName();
  // The child makes a folder, notes a source for it, and is killed; it exits with code 2 if no
  // folder could be made.
  EXPECT_TRUE(vsktest::RunKilled([] {
    const std::string made = GetTempFolderName();
    if (made.empty()) _exit(2);
    NoteTempSource(made, "/somewhere/outer.zip");
    vsktest::KillHere();
  }));
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(env.root() / "tmp")) left.push_back(e.path());
  // Two folders are left: the one this live run holds and the one from the killed child.
  ASSERT_EQ(left.size(), 2u);
  const fs::path next = GetTempFolderName();
  // Making the next folder sweeps the killed run's folder but keeps the live run's.
  for (const fs::path& p : left) EXPECT_EQ(fs::exists(p), p == held) << p;
  EXPECT_TRUE(fs::is_directory(next));
  DeleteFolderTree(held.string());
  DeleteFolderTree(next.string());
  EXPECT_TRUE(fs::is_empty(env.root() / "tmp"));
}

// An archive viewed out of another is traced back to it, through nested
// views; any other archive has no source.
TEST(Folders, ATempArchiveIsTracedToItsSource) {
  IsolatedEnvironment env;
  WriteFile(env.root() / "work" / "outer.zip", "outer");
  const fs::path first = GetTempFolderName();
  NoteTempSource(first.string(), (env.root() / "work" / "outer.zip").string());
  WriteFile(first / "inner.zip", "inner");
  const fs::path second = GetTempFolderName();
  NoteTempSource(second.string(), (first / "inner.zip").string());
  WriteFile(second / "deep.zip", "deep");
  EXPECT_EQ(TempSourceOf((second / "deep.zip").string()), (first / "inner.zip").string());
  EXPECT_EQ(TempSourceOf((first / "inner.zip").string()), (env.root() / "work" / "outer.zip").string());
  EXPECT_EQ(TempSourceOf((env.root() / "work" / "outer.zip").string()), "");
  // LastingFolderOf follows the chain past both temporary folders to the folder of the first
  // archive.
  EXPECT_EQ(LastingFolderOf((second / "deep.zip").string(), "/fallback"), (env.root() / "work").string());
  DeleteFolderTree(first.string());
  // With the first folder gone the chain breaks, so the fallback is returned.
  EXPECT_EQ(LastingFolderOf((second / "deep.zip").string(), "/fallback"), "/fallback");
  DeleteFolderTree(second.string());
}

// The mail spool's folders outlive their runs once let go of, and a later
// start sweeps those a day old; one not let go of goes with the run.
TEST(Folders, MailSpoolFoldersOutliveTheirRunForADay) {
  IsolatedEnvironment env;
  // Three spool folders: sent and fresh are let go of with KeepFolder, failed is not.
  const fs::path sent = NewMailSpoolFolder(), fresh = NewMailSpoolFolder(), failed = NewMailSpoolFolder();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.parent_path(), fs::path(MailSpoolFolder()));
  WriteFile(sent / "letter.zip", "sent");
  WriteFile(fresh / "letter.zip", "fresh");
  KeepFolder(sent.string());
  KeepFolder(fresh.string());
  DeleteFolderTree(sent.string());
  // A kept folder survives DeleteFolderTree; one not let go of is removed.
  DeleteFolderTree(failed.string());
  EXPECT_EQ(ReadFile(sent / "letter.zip"), "sent");
  EXPECT_FALSE(fs::exists(failed));
  const fs::path users = fs::path(MailSpoolFolder()) / "m_notes";
  fs::create_directories(users);
  for (const fs::path& p : {sent, users}) {
    // Both access and modification times are set two days back, and the link itself is changed,
    // not its target.
    const struct timespec old[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Only the old, kept spool folder goes: the fresh one is under a day old, and m_notes was never
  // made by the spool.
  SweepMailSpool();
  EXPECT_FALSE(fs::exists(sent));
  EXPECT_EQ(ReadFile(fresh / "letter.zip"), "fresh");
  EXPECT_TRUE(fs::exists(users));
}

TEST(Folders, FindFilesInTree) {
  IsolatedEnvironment env;
  const fs::path top = env.root() / "tmp" / "scan";
  WriteFile(top / "b.qvb", "");
  WriteFile(top / "A.QVB", "");
  WriteFile(top / "notes.txt", "");
  WriteFile(top / ".hidden.qvb", "");
  WriteFile(top / "sets.qvb" / "inner.qvb", "");        // a folder whose name matches
  WriteFile(top / "plain" / "skipped.qvb", "");         // one whose name does not
  fs::create_directory_symlink(top, top / "loop.qvb");  // never searched
  std::vector<std::string> list;
  // Matching ignores case and skips hidden names; it searches only subfolders whose own name
  // matches the pattern, and never the link.
  EXPECT_EQ(FindFilesInTree(top.string(), "*.qvb", list), 2);
  const std::string t = top.string() + "/";
  EXPECT_EQ(list, (std::vector<std::string>{t + "A.QVB", t + "b.qvb", t + "sets.qvb/inner.qvb"}));

  list = {"kept"};
  // Files are appended after whatever the list already holds; this search goes into every folder
  // but still skips hidden names and the link.
  EXPECT_EQ(CountFilesInTree(t, list), 3);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", t + "A.QVB", t + "b.qvb", t + "notes.txt", t + "plain/skipped.qvb",
                                            t + "sets.qvb/inner.qvb"}));
  list.clear();
  // A missing folder gives zero and leaves the list untouched.
  EXPECT_EQ(FindFilesInTree((top / "missing").string(), "*.*", list), 0);
  EXPECT_TRUE(list.empty());
}

TEST(Folders, QuotedFileList) {
  IsolatedEnvironment env;
  const fs::path top = env.root() / "tmp" / "q";
  WriteFile(top / "first file.txt", "");
  WriteFile(top / "sub" / "second.txt", "");
  // Each file gets a leading space and double quotes, and subfolders are searched too.
  EXPECT_EQ(QuotedFileList(top.string()),
            " \"" + top.string() + "/first file.txt\" \"" + top.string() + "/sub/second.txt\"");
  EXPECT_EQ(QuotedFileList((top / "sub").string()), " \"" + top.string() + "/sub/second.txt\"");
}

}  // namespace
