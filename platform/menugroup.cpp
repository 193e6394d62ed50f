#include "platform/menugroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "base/keeper/staged.h"
#include "base/keeper/trash.h"
#include "base/paths.h"
#include "platform/desktopassoc.h"

namespace vsk {

namespace {

constexpr const char* kDirectoryFile = "group.directory";
// The folder of the applications folder that holds the groups' folders:
// a group never stands in the place of another program's folder or file.
constexpr const char* kGroupsFolder = "brevane-groups";
// Every file a group makes carries its mark; only such a file is removed.
constexpr const char* kLauncherMark = "X-Brevane-Group=";
constexpr const char* kMenuMark = "<!-- Brevane menu group -->";
// No file of a group comes near this.
constexpr off_t kMaxGroupFile = off_t{1} << 20;

std::string XmlText(const std::string& Text) {
  std::string v;
  for (char c : Text) {
    if (c == '&')
      v += "&amp;";
    else if (c == '<')
      v += "&lt;";
    else if (c == '>')
      v += "&gt;";
    else if (c == '"')
      v += "&quot;";
    else
      v += c;
  }
  return v;
}

// A file name made of Name: "/" and control characters become "_".
std::string FileNamePart(const std::string& Name) {
  std::string f;
  for (char c : Name) f += (c == '/' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  return f;
}

std::string MarkLine(const std::string& Group) { return kLauncherMark + DesktopEntryValue(Group) + "\n"; }

// A folder opened without following a link; -1 when it is none.
int OpenFolder(int Dir, const std::string& Name) {
  return openat(Dir, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Places Text as a new file at the free name Leaf in Dir, noted in the
// ledger so that this run may take it away again.
keeper::TKeepResult PlaceNewFile(int Dir, const std::string& Leaf, const std::string& Text) {
  keeper::TStagedFile staged(Dir, Leaf);
  if (!staged.Open()) return keeper::krFailed;
  for (std::size_t done = 0; done < Text.size();) {
    const ssize_t n = write(staged.Handle(), Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return keeper::krFailed;
    done += static_cast<std::size_t>(n);
  }
  if (fchmod(staged.Handle(), 0644) != 0) return keeper::krFailed;
  staged.KeepInLedger();
  return staged.PlaceNew();
}

// The identity and text of the regular file Leaf in Dir (never through a
// link); false for anything else or a file too large to be ours.
bool ReadSmall(int Dir, const std::string& Leaf, keeper::TFileId& Id, std::string& Text) {
  const int fd = openat(Dir, Leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  Id = keeper::IdentityOf(fd);
  bool ok = Id.IsFile() && Id.Size <= kMaxGroupFile;
  Text.clear();
  char buf[8192];
  while (ok) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    Text.append(buf, static_cast<std::size_t>(n));
    ok = Text.size() <= static_cast<std::size_t>(kMaxGroupFile);
  }
  close(fd);
  return ok;
}

// Takes away the file Leaf of Dir, which the group made and which is still
// the file Id: unlinked when this run made it, else to the Trash.
bool RemoveMade(int Dir, const std::string& Leaf, const keeper::TFileId& Id) {
  if (keeper::Owned(Id)) return keeper::RemoveOwn(Dir, Leaf);
  return keeper::TrashAt(Dir, Leaf, JoinPath(keeper::FolderPathOf(Dir), Leaf), &Id) ==
         keeper::krDone;
}

// Whether Leaf in Dir is a file of the group Group (made by Create), and
// takes it away when Take.
bool MadeByGroup(int Dir, const std::string& Leaf, const std::string& Mark, bool Take, bool& Removed) {
  keeper::TFileId id;
  std::string text;
  Removed = false;
  if (!ReadSmall(Dir, Leaf, id, text) || text.find(Mark) == std::string::npos) return false;
  if (Take) Removed = RemoveMade(Dir, Leaf, id);
  return true;
}

IMenuGroupService*& Installed() {
  static IMenuGroupService* service = nullptr;
  return service;
}

}  // namespace

bool ValidMenuGroupName(const std::string& Group) {
  return !Group.empty() && Group != "." && Group != ".." && Group.find('/') == std::string::npos &&
         Group.find('\0') == std::string::npos;
}

IMenuGroupService& MenuGroups() {
  static TDesktopMenuGroups desktop;
  return Installed() ? *Installed() : desktop;
}

void SetMenuGroupService(IMenuGroupService* Service) { Installed() = Service; }

std::string TDesktopMenuGroups::GroupFolder(const std::string& Group) {
  const std::string apps = DesktopApplicationsDir();
  if (!ValidMenuGroupName(Group) || apps.empty()) return {};
  return apps + "/" + kGroupsFolder + "/" + Group;
}

std::string TDesktopMenuGroups::MenuFile(const std::string& Group) {
  const std::string config = DesktopConfigDir();
  if (!ValidMenuGroupName(Group) || config.empty()) return {};
  return config + "/menus/applications-merged/brevane-" + FileNamePart(Group) + ".menu";
}

bool TDesktopMenuGroups::Create(const std::string& Group, const std::vector<TMenuLauncher>& Launchers) {
  const std::string folder = GroupFolder(Group), menu = MenuFile(Group);
  if (folder.empty() || menu.empty()) return false;
  // What an earlier group of the name made goes first; anything else
  // there stays and is worked around.
  Remove(Group);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::create_directories(ParentFolder(menu), ec);
  const int parent = ::open(ParentFolder(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int dir = parent < 0 ? -1 : OpenFolder(parent, Group);
  if (parent >= 0) close(parent);
  if (dir < 0) return false;
  const std::string mark = MarkLine(Group);
  bool ok = PlaceNewFile(dir, kDirectoryFile,
                         "[Desktop Entry]\nType=Directory\nName=" + DesktopEntryValue(Group) + "\nIcon=folder\n" +
                             mark) == keeper::krDone;
  // The launchers are taken into the submenu by their ids below the
  // group's folder, each at a free file name.
  std::string includes;
  std::set<std::string> used;
  for (const auto& l : Launchers) {
    const std::string folderOfTarget = std::filesystem::path(l.Target).parent_path().string();
    const std::string exec =
        l.Program ? DesktopExecArgument(l.Target) : "xdg-open " + DesktopExecArgument(l.Target);
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + DesktopEntryValue(l.Name) +
                             "\nExec=" + exec + "\nPath=" + DesktopEntryValue(folderOfTarget) +
                             "\nTerminal=false\nNoDisplay=false\n" + mark;
    const std::string base = FileNamePart(l.Name);
    keeper::TKeepResult placed = keeper::krTaken;
    std::string file;
    for (int n = 1; n < 1000 && placed == keeper::krTaken; ++n) {
      file = (n == 1 ? base : base + " (" + std::to_string(n) + ")") + ".desktop";
      if (!used.insert(file).second) continue;
      placed = PlaceNewFile(dir, file, text);
    }
    if (placed != keeper::krDone) {
      ok = false;
      continue;
    }
    includes += "      <Filename>" + XmlText(file) + "</Filename>\n";
  }
  close(dir);
  const std::string text =
      "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n" + std::string(kMenuMark) + "\n"
      "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" + XmlText(Group) + "</Name>\n"
      "    <DirectoryDir>" + XmlText(folder) + "</DirectoryDir>\n"
      "    <Directory>" + kDirectoryFile + "</Directory>\n"
      "    <AppDir>" + XmlText(folder) + "</AppDir>\n"
      "    <Include>\n" + includes + "    </Include>\n  </Menu>\n</Menu>\n";
  const int menuDir = ::open(ParentFolder(menu).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (menuDir < 0) return false;
  const bool menuOk = PlaceNewFile(menuDir, PathFilePart(menu), text) == keeper::krDone;
  close(menuDir);
  return menuOk && ok;
}

bool TDesktopMenuGroups::Remove(const std::string& Group) {
  const std::string folder = GroupFolder(Group), menu = MenuFile(Group);
  if (folder.empty() || menu.empty()) return false;
  bool gone = true;
  bool removed = false;
  // The menu file, when it is one of ours.
  if (const int menuDir = ::open(ParentFolder(menu).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); menuDir >= 0) {
    if (MadeByGroup(menuDir, PathFilePart(menu), kMenuMark, true, removed) && !removed) gone = false;
    close(menuDir);
  }
  // In the group's folder (never through a link) only the files the group
  // made go; the folder goes only when nothing else is left in it.
  const int parent = ::open(ParentFolder(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return gone;
  const int dir = OpenFolder(parent, Group);
  if (dir >= 0) {
    const keeper::TFileId folderId = keeper::IdentityOf(dir);
    std::vector<std::string> names;
    if (DIR* list = fdopendir(fcntl(dir, F_DUPFD_CLOEXEC, 0))) {
      rewinddir(list);
      while (const dirent* e = readdir(list)) {
        const std::string name = e->d_name;
        if (name == kDirectoryFile || (name.size() > 8 && name.ends_with(".desktop"))) names.push_back(name);
      }
      closedir(list);
    }
    const std::string mark = MarkLine(Group);
    for (const std::string& name : names)
      if (MadeByGroup(dir, name, mark, true, removed) && !removed) gone = false;
    close(dir);
    keeper::RemoveEmptyFolder(parent, Group, &folderId);
  }
  close(parent);
  return gone;
}

}  // namespace vsk
