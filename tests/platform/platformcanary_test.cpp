// What other programs and the user own stays as it was: another program's
// lines of mimeapps.list, a list or hive kept behind a link in a dotfiles
// folder, a list that cannot be read or is pinned read-only, a hand-edited
// hive a reader looks at, a damaged hive behind a link, other programs'
// folders and files in the applications folder beside a menu group, and
// whatever a relative XDG folder would name below the current folder.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/desktopassoc.h"
#include "platform/dynlib.h"
#include "platform/menugroup.h"
#include "platform/registry.h"
#include "tests/support/canary.h"
#include "tests/support/testutil.h"

namespace {

using namespace vsk;
using vsktest::Canaries;
using vsktest::CanaryRow;
using vsktest::Ending;
namespace fs = std::filesystem;

// The desktop's and the registry's folders inside the row's own folder.
void PointAt(const fs::path& Dir) {
  setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
  setenv("BREVANE_REGISTRY_DIR", (Dir / "registry").c_str(), 1);
}

const std::vector<std::string> kTypes{"application/zip", "application/x-tar"};

// Other programs' lines as they write them: blanks, CRLF, an unterminated
// last line.
const std::string kOthersList =
    "[Default Applications]\r\n"
    "application/zip = ark.desktop ; file-roller.desktop\r\n"
    "text/plain=editor.desktop;\r\n"
    "\r\n"
    "[Added Associations]\r\n"
    "application/x-tar=ark.desktop";

// Registers and unregisters; a Failure run meets an applications folder
// that cannot be made, so nothing can be registered.
void RegisterAndTakeBack(const fs::path& Dir, Ending E, const fs::path& List) {
  PointAt(Dir);
  if (E == Ending::Failure) {
    vsktest::WriteFile(Dir / "data/applications", "a file where the folder goes");
    EXPECT_THROW(RegisterDesktopHandler(ProgramFile(), "Brevane", "Brevane Archive", kTypes), EDesktopAssocError);
    return;
  }
  RegisterDesktopHandler(ProgramFile(), "Brevane", "Brevane Archive", kTypes);
  const std::string registered = vsktest::ReadFile(List);
  EXPECT_NE(registered.find("\r\napplication/zip = brevane.desktop;ark.desktop ; file-roller.desktop\r\n"),
            std::string::npos)
      << registered;
  EXPECT_TRUE(IsDesktopHandler(ProgramFile(), kTypes));
  UnregisterDesktopHandler(kTypes);
}

CanaryRow OthersLinesRow() {
  return {"another program's mimeapps.list lines",
          [](const fs::path& Dir, Canaries& C) {
            vsktest::WriteFile(Dir / "config/mimeapps.list", kOthersList);
            C.Watch(Dir / "config/mimeapps.list");
          },
          [](const fs::path& Dir, Ending E, Canaries&) {
            RegisterAndTakeBack(Dir, E, Dir / "config/mimeapps.list");
          },
          {Ending::Success, Ending::Failure}};
}

CanaryRow LinkedListRow() {
  return {"a symlinked mimeapps.list",
          [](const fs::path& Dir, Canaries& C) {
            vsktest::WriteFile(Dir / "dotfiles/mimeapps.list", kOthersList);
            fs::permissions(Dir / "dotfiles/mimeapps.list", fs::perms(0640));
            fs::create_directories(Dir / "config");
            fs::create_symlink("../dotfiles/mimeapps.list", Dir / "config/mimeapps.list");
            C.Watch(Dir / "dotfiles/mimeapps.list");
          },
          [](const fs::path& Dir, Ending E, Canaries&) {
            RegisterAndTakeBack(Dir, E, Dir / "dotfiles/mimeapps.list");
            EXPECT_EQ(fs::read_symlink(Dir / "config/mimeapps.list"), "../dotfiles/mimeapps.list");
            EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "dotfiles"), fs::directory_iterator()), 1);
          },
          {Ending::Success, Ending::Failure}};
}

// Takes away the rights that let the superuser read any file, so that the
// file's mode binds this process as it binds a user.
bool DropReadOverride() {
  if (geteuid() != 0) return true;
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &head, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
  return syscall(SYS_capset, &head, data) == 0;
}

CanaryRow UnreadableListRow() {
  return {"an unreadable mimeapps.list",
          [](const fs::path& Dir, Canaries& C) {
            C.Plant(Dir / "config/mimeapps.list", 0200);
            fs::create_directories(Dir / "data");
          },
          [](const fs::path& Dir, Ending, Canaries&) {
            // In a child, which alone gives its rights up.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
              PointAt(Dir);
              if (!DropReadOverride()) _exit(2);
              try {
                RegisterDesktopHandler(ProgramFile(), "Brevane", "Brevane Archive", kTypes);
              } catch (const EDesktopAssocError& e) {
                _exit(std::string(e.what()).find("mimeapps.list") != std::string::npos ? 0 : 3);
              }
              _exit(4);
            }
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
          },
          {Ending::Failure}};
}

const std::string kEditedHive =
    "; Brevane registry hive HKEY_CURRENT_USER\n"
    "\n"
    "[Software\\Brevane\\Options]\n"
    "  \"c\"=\"3\"\n"
    "\"d\"=\"a\\qb\"\n"
    "\"e\"=dword:00000005\n";

CanaryRow EditedHiveReaderRow() {
  return {"a hive with a hand-edited line read by a reader",
          [](const fs::path& Dir, Canaries& C) {
            vsktest::WriteFile(Dir / "registry/HKCU.reg", kEditedHive);
            C.Watch(Dir / "registry/HKCU.reg");
          },
          [](const fs::path& Dir, Ending E, Canaries&) {
            PointAt(Dir);
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Brevane\\Options"));
            EXPECT_EQ(reg.ReadString("c"), "3");
            EXPECT_EQ(reg.ReadInteger("e"), 5);
            if (E == Ending::Kill) vsktest::KillHere();
            EXPECT_TRUE(TakeDamagedHives().empty());
            EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "registry"), fs::directory_iterator()), 1);
          },
          {Ending::Success, Ending::Kill}};
}

// A hive of Text kept in a dotfiles folder beside the user's files, the
// registry's hive a link to it.
void PlantLinkedHive(const fs::path& Dir, Canaries& C, const std::string& Text) {
  vsktest::WriteFile(Dir / "dotfiles/HKCU.reg", Text);
  fs::permissions(Dir / "dotfiles/HKCU.reg", fs::perms(0644));
  fs::create_directories(Dir / "registry");
  fs::create_symlink("../dotfiles/HKCU.reg", Dir / "registry/HKCU.reg");
  C.Plant(Dir / "dotfiles/HKCU.reg.bak");
  C.Plant(Dir / "dotfiles/vimrc");
}

CanaryRow LinkedHiveRow() {
  return {"a symlinked hive",
          [](const fs::path& Dir, Canaries& C) { PlantLinkedHive(Dir, C, kEditedHive); },
          [](const fs::path& Dir, Ending E, Canaries&) {
            PointAt(Dir);
            {
              TRegistry reg;
              ASSERT_TRUE(reg.OpenKey("\\Software\\Brevane\\Options", true));
              reg.WriteInteger("Written", 1);
            }
            if (E == Ending::Kill) vsktest::KillHere();
            EXPECT_TRUE(fs::is_symlink(Dir / "registry/HKCU.reg"));
            const std::string text = vsktest::ReadFile(Dir / "dotfiles/HKCU.reg");
            EXPECT_NE(text.find("\"Written\"=dword:00000001\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\"c\"=\"3\"\n\"e\"=dword:00000005\n\"Written\""), std::string::npos) << text;
            EXPECT_EQ(fs::status(Dir / "dotfiles/HKCU.reg").permissions(), fs::perms(0644));
            // Nothing of ours, not even the lock, is left in the dotfiles.
            EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "dotfiles"), fs::directory_iterator()), 3);
          },
          {Ending::Success, Ending::Kill}};
}

// A check-out's menu group named like another program's folder ("wine")
// or file ("firefox.desktop") in the applications folder: the group is
// made beside them and removed again, and only what it made goes; a
// launcher the user put into the group's folder stays, with the folder.
CanaryRow MenuGroupsRow() {
  return {"menu groups named like others' folders and files",
          [](const fs::path& Dir, Canaries& C) {
            C.Plant(Dir / "data/applications/wine/Programs/notepad.desktop");
            C.Plant(Dir / "data/applications/firefox.desktop");
            C.Plant(Dir / "data/applications/brevane-groups/wine/mine.desktop");
            C.Plant(Dir / "config/menus/applications-merged/other.menu");
          },
          [](const fs::path& Dir, Ending E, Canaries&) {
            PointAt(Dir);
            // A failure: a file stands where a group's folder goes.
            if (E == Ending::Failure)
              vsktest::WriteFile(Dir / "data/applications/brevane-groups/firefox.desktop", "no folder");
            TDesktopMenuGroups groups;
            const std::vector<TMenuLauncher> launchers{{"notepad", "/usr/bin/notepad", true}};
            EXPECT_TRUE(groups.Create("wine", launchers));
            EXPECT_EQ(groups.Create("firefox.desktop", launchers), E != Ending::Failure);
            if (E == Ending::Kill) vsktest::KillHere();
            const fs::path wine = groups.GroupFolder("wine");
            EXPECT_EQ(wine, Dir / "data/applications/brevane-groups/wine");
            EXPECT_TRUE(fs::exists(wine / "notepad.desktop"));
            EXPECT_TRUE(fs::exists(groups.MenuFile("wine")));
            EXPECT_EQ(fs::exists(fs::path(groups.GroupFolder("firefox.desktop")) / "group.directory"),
                      E != Ending::Failure);
            EXPECT_TRUE(groups.Remove("wine"));
            EXPECT_TRUE(groups.Remove("firefox.desktop"));
            EXPECT_FALSE(fs::exists(groups.MenuFile("wine")));
            EXPECT_FALSE(fs::exists(groups.MenuFile("firefox.desktop")));
            EXPECT_FALSE(fs::exists(wine / "notepad.desktop"));
            EXPECT_FALSE(fs::is_directory(groups.GroupFolder("firefox.desktop")));
            // Made and taken back in this run: not left in the Trash either.
            EXPECT_FALSE(fs::exists(Dir / "data/Trash/files/notepad.desktop"));
          },
          {Ending::Success, Ending::Failure, Ending::Kill}};
}

// A list or desktop entry pinned read-only (a common way to fix default
// applications) is refused, said so, and left as it is.
CanaryRow ReadOnlyRow(const char* Name, const char* File) {
  return {std::string("a read-only ") + Name,
          [File](const fs::path& Dir, Canaries& C) {
            C.Plant(Dir / File, 0444);
            fs::create_directories(Dir / "data/applications");
          },
          [Name](const fs::path& Dir, Ending, Canaries&) {
            PointAt(Dir);
            try {
              RegisterDesktopHandler(ProgramFile(), "Brevane", "Brevane Archive", kTypes);
              ADD_FAILURE() << "registered over a read-only " << Name;
            } catch (const EDesktopAssocError& e) {
              const std::string what = e.what();
              EXPECT_NE(what.find(Name), std::string::npos) << what;
              EXPECT_NE(what.find("read-only"), std::string::npos) << what;
            }
          },
          {Ending::Failure}};
}

// Relative XDG folders are not taken below the current folder: the
// desktop's files, the menu groups and the registry go below the home
// folder.
CanaryRow RelativeFoldersRow() {
  return {"relative XDG folders",
          [](const fs::path& Dir, Canaries& C) {
            C.Plant(Dir / "work/cfg/mimeapps.list");
            C.Plant(Dir / "work/cfg/brevane/registry/HKCU.reg");
            C.Plant(Dir / "work/data/applications/brevane.desktop");
            C.Plant(Dir / "work/data/applications/brevane-groups/g/group.directory");
            fs::create_directories(Dir / "home");
          },
          [](const fs::path& Dir, Ending, Canaries&) {
            const fs::path before = fs::current_path();
            fs::current_path(Dir / "work");
            {
              vsktest::ScopedEnv config("XDG_CONFIG_HOME", "cfg");
              vsktest::ScopedEnv data("XDG_DATA_HOME", "data");
              vsktest::ScopedEnv home("HOME", (Dir / "home").string());
              vsktest::ScopedEnv registry("BREVANE_REGISTRY_DIR", "");
              RegisterDesktopHandler(ProgramFile(), "Brevane", "Brevane Archive", kTypes);
              TDesktopMenuGroups groups;
              EXPECT_TRUE(groups.Create("g", {}));
              TRegistry reg;
              ASSERT_TRUE(reg.OpenKey("\\Software\\Brevane", true));
              reg.WriteString("Written", "below the home folder");
              reg.CloseKey();
              EXPECT_TRUE(groups.Remove("g"));
            }
            fs::current_path(before);
            EXPECT_NE(vsktest::ReadFile(Dir / "home/.config/mimeapps.list").find("brevane.desktop"),
                      std::string::npos);
            EXPECT_TRUE(fs::exists(Dir / "home/.local/share/applications/brevane.desktop"));
            EXPECT_NE(vsktest::ReadFile(Dir / "home/.config/brevane/registry/HKCU.reg").find("Written"),
                      std::string::npos);
          },
          {Ending::Success}};
}

// A damaged hive behind a link (4 KiB of zeros after a crash): it is kept
// beside its target and the target is a whole hive at once, so the link
// keeps leading to a store that reads and writes.
CanaryRow DamagedLinkedHiveRow() {
  return {"a damaged hive behind a link",
          [](const fs::path& Dir, Canaries& C) { PlantLinkedHive(Dir, C, std::string(4096, '\0')); },
          [](const fs::path& Dir, Ending E, Canaries&) {
            PointAt(Dir);
            {
              TRegistry reg;
              ASSERT_TRUE(reg.OpenKey("\\Software\\Brevane", true));
              reg.WriteInteger("Written", 1);
            }
            if (E == Ending::Kill) vsktest::KillHere();
            EXPECT_EQ(fs::read_symlink(Dir / "registry/HKCU.reg"), "../dotfiles/HKCU.reg");
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Brevane"));
            EXPECT_EQ(reg.ReadInteger("Written"), 1);
            const std::vector<std::string> kept = TakeDamagedHives(HKEY_CURRENT_USER);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(fs::path(kept[0]).parent_path(), Dir / "dotfiles");
            EXPECT_EQ(vsktest::ReadFile(kept[0]), std::string(4096, '\0'));
            EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "dotfiles"), fs::directory_iterator()), 4);
          },
          {Ending::Success, Ending::Kill}};
}

TEST(PlatformCanaries, WhatOtherProgramsAndTheUserOwnStaysAsItWas) {
  vsktest::IsolatedEnvironment env;
  vsktest::CheckCanaryRows({OthersLinesRow(), LinkedListRow(), UnreadableListRow(), EditedHiveReaderRow(),
                            LinkedHiveRow(), MenuGroupsRow(), ReadOnlyRow("mimeapps.list", "config/mimeapps.list"),
                            ReadOnlyRow("brevane.desktop", "data/applications/brevane.desktop"),
                            RelativeFoldersRow(), DamagedLinkedHiveRow()});
}

TEST(PlatformCanaries, ADanglingLinkIsNoFileToReplace) {
  vsktest::IsolatedEnvironment env;
  const fs::path list = MimeAppsListFile();
  const fs::path hive = HiveFileName(HKEY_CURRENT_USER);
  for (const fs::path& link : {list, hive}) {
    fs::create_directories(link.parent_path());
    fs::create_symlink("../dotfiles/gone", link);
  }
  EXPECT_THROW(RegisterDesktopHandler(ProgramFile(), "Brevane", "Brevane Archive", kTypes), EDesktopAssocError);
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("\\Software\\Brevane", true));
  for (const fs::path& link : {list, hive}) EXPECT_EQ(fs::read_symlink(link), "../dotfiles/gone");
  EXPECT_FALSE(fs::exists(env.root() / "home/dotfiles"));
  EXPECT_FALSE(fs::exists(env.root() / "dotfiles"));
}

}  // namespace
