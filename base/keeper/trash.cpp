#include "base/keeper/trash.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "base/keeper/internal.h"
#include "base/keeper/runfolder.h"
#include "base/paths.h"
#include "base/userfolders.h"

namespace vsk {
namespace {

// Creates every missing level with mode 0700; true when Dir is a folder then.
bool MakeDirs(const std::string& Dir) {
  struct stat st;
  if (stat(Dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = Dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirs(Dir.substr(0, slash))) return false;
  if (mkdir(Dir.c_str(), 0700) == 0) return true;
  return errno == EEXIST && stat(Dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "name.ext" -> ("name", ".ext"); a leading dot does not start an extension.
std::pair<std::string, std::string> SplitExt(const std::string& name) {
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

bool WriteAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The device of Path, or of the nearest folder above it that exists (a
// trash not made yet will be made there).
bool DeviceOf(std::string Path, dev_t& Device) {
  struct stat st;
  while (!Path.empty()) {
    if (stat(Path.c_str(), &st) == 0) {
      Device = st.st_dev;
      return true;
    }
    if (Path == "/") return false;
    Path = ParentFolder(Path);
  }
  return false;
}

// The top folder of the file system Folder (a resolved path) is on: the
// highest folder above it on the same device.
std::string TopFolderOf(const std::string& Folder, dev_t Device) {
  std::string top = Folder;
  while (top != "/") {
    const std::string up = ParentFolder(top);
    struct stat st;
    if (stat(up.c_str(), &st) != 0 || st.st_dev != Device) break;
    top = up;
  }
  return top;
}

// Makes Dir (mode 0700) when missing; true when it is a folder of ours and
// no link.
bool OwnFolder(const std::string& Dir) {
  if (mkdir(Dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(Dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

bool TrashFolders(const std::string& Trash) {
  return OwnFolder(Trash) && OwnFolder(Trash + "/files") && OwnFolder(Trash + "/info");
}

// The trash of the volume whose top folder is Top: Top/.Trash/<uid> when
// the administrator made Top/.Trash (a sticky folder, no link), else
// Top/.Trash-<uid>; empty when neither can be used.
std::string VolumeTrashDir(const std::string& Top) {
  const std::string uid = std::to_string(getuid());
  const std::string base = Top == "/" ? std::string() : Top;
  struct stat st;
  const std::string shared = base + "/.Trash";
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
      TrashFolders(shared + "/" + uid))
    return shared + "/" + uid;
  const std::string own = base + "/.Trash-" + uid;
  if (TrashFolders(own)) return own;
  return {};
}

// Where an item goes: the trash folder and the Path= line of its info.
struct TTrashPlace {
  std::string Dir;
  std::string InfoPath;
  bool Copy = false;  // another file system: copied, then removed
};

// The home trash when the item is on its file system; else the trash of
// the item's own volume, with the path relative to the volume's top
// folder; the home trash by copy only where no volume trash can be made.
// Folder: the real path of the folder the item is in; Original: the path
// the item is known by.
bool ChooseTrash(const std::string& Folder, const std::string& Original, dev_t Device, TTrashPlace& Place) {
  const std::string home = HomeTrashDir();
  dev_t homeDevice = 0;
  const bool haveHome = !home.empty() && DeviceOf(home, homeDevice);
  if (haveHome && homeDevice == Device) {
    if (!MakeDirs(home + "/files") || !MakeDirs(home + "/info")) return false;
    Place = {home, Original, false};
    return true;
  }
  if (!Folder.empty()) {
    const std::string top = TopFolderOf(Folder, Device);
    const std::string trash = VolumeTrashDir(top);
    if (!trash.empty()) {
      std::string relative = Folder == top ? std::string() : Folder.substr(top == "/" ? 1 : top.size() + 1);
      if (!relative.empty()) relative += '/';
      Place = {trash, relative + PathFilePart(Original), false};
      return true;
    }
  }
  if (home.empty() || !MakeDirs(home + "/files") || !MakeDirs(home + "/info")) return false;
  Place = {home, Original, true};
  return true;
}

// Moves Name in Dir into Target by copy, removing of the original what was
// copied. The copy stays in the trash even when the original cannot be
// removed completely: whatever was removed must stay restorable.
bool CopyIntoTrash(int Dir, const std::string& Name, const std::string& Target) {
  if (!keeper::CopyTree(Dir, Name, AT_FDCWD, Target)) return false;
  keeper::RemoveCopied(Dir, Name, AT_FDCWD, Target);
  struct stat st;
  return fstatat(Dir, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
}

// Moves Name in Dir to the free name Target (an absolute path) on the same
// file system, never over anything standing there.
bool MoveExclusive(int Dir, const std::string& Name, const std::string& Target, bool Folder) {
  if (keeper::Rename2(Dir, Name.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (Folder) {
    // A folder renamed over a name replaces at most an empty folder: the
    // name is checked free first.
    if (lstat(Target.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    return renameat(Dir, Name.c_str(), AT_FDCWD, Target.c_str()) == 0;
  }
  // A second link is exclusive; the first goes only while it is that file.
  if (linkat(Dir, Name.c_str(), AT_FDCWD, Target.c_str(), 0) != 0) return false;
  struct stat linked;
  if (lstat(Target.c_str(), &linked) == 0 && fstatat(Dir, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_dev == linked.st_dev && st.st_ino == linked.st_ino && unlinkat(Dir, Name.c_str(), 0) == 0)
    return true;
  const int error = errno;
  unlink(Target.c_str());
  errno = error;
  return false;
}

// The info file of an item in a trash's files/ folder.
std::string InfoFileOf(const std::string& TrashedAs) {
  const std::string files = ParentFolder(TrashedAs);
  return ParentFolder(files) + "/info/" + PathFilePart(TrashedAs) + ".trashinfo";
}

}  // namespace

std::string HomeTrashDir() {
  const std::string data = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
  return data.empty() ? data : data + "/Trash";
}

std::string TrashEscapePath(const std::string& Path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  r.reserve(Path.size());
  for (char ch : Path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      r += ch;
    } else {
      r += '%';
      r += kHex[c >> 4];
      r += kHex[c & 15];
    }
  }
  return r;
}

bool MoveToTrash(const std::string& Path, std::string* TrashedAs) {
  // The folder is opened by the path as given, so the kernel resolves it
  // as it resolves the path: "link/../victim" names the victim beside the
  // folder the link leads to, and that is the file trashed. Only the last
  // name is not followed, so a trashed link is the link itself.
  std::string folder = Path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string leaf = PathFilePart(folder);
  if (leaf.empty() || leaf == "." || leaf == ".." || folder == "/") {
    errno = EINVAL;
    return false;
  }
  folder.resize(folder.size() - leaf.size());
  if (folder.empty()) folder = ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const std::string where = keeper::FolderPathOf(dir);
  const bool moved =
      !where.empty() &&
      keeper::TrashAt(dir, leaf, keeper::JoinFolderPath(where, leaf), nullptr, TrashedAs) == keeper::krDone;
  const int error = errno;
  ::close(dir);
  errno = error;
  return moved;
}

bool RestoreFromTrash(const std::string& TrashedAs, const std::string& Path) {
  struct stat st;
  if (TrashedAs.empty() || Path.empty()) {
    errno = EINVAL;
    return false;
  }
  if (lstat(TrashedAs.c_str(), &st) != 0) return false;
  const std::string info = InfoFileOf(TrashedAs);
  const std::string leaf = PathFilePart(Path);
  const int dir = ::open(ParentFolder(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || leaf.empty()) {
    if (dir >= 0) ::close(dir);
    return false;
  }
  bool back = MoveExclusive(AT_FDCWD, TrashedAs, keeper::JoinFolderPath(keeper::FolderPathOf(dir), leaf),
                            S_ISDIR(st.st_mode));
  if (!back && errno == EXDEV) {
    // Another file system: copied into a run folder beside Path, then moved
    // to the name only while it is free, so Path never holds a partial copy.
    keeper::TRunFolder staging;
    if (staging.MakeAt(dir, keeper::kStagingTag)) {
      const std::string name = staging.NewEntryName();
      if (keeper::CopyTree(AT_FDCWD, TrashedAs, staging.Fd(), name)) {
        back = keeper::PlaceNew(staging.Fd(), name, dir, leaf) == keeper::krDone;
        if (!back && errno == ENOENT) errno = EEXIST;
        // Back in place; the trash's copy goes (what cannot go stays there).
        if (back) keeper::RemoveTree(AT_FDCWD, TrashedAs);
      }
      const int error = errno;
      staging.Remove();
      errno = error;
    }
  }
  const int error = errno;
  ::close(dir);
  if (!back) {
    errno = error;
    return false;
  }
  unlink(info.c_str());
  return true;
}

namespace keeper {

TKeepResult TrashAt(int Dir, const std::string& Name, const std::string& OriginalPath, const TFileId* Expect,
                    std::string* TrashedAs) {
  struct stat st;
  if (Name.empty() || fstatat(Dir, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return krFailed;
  if (Expect && !(TFileId::Of(st) == *Expect)) return krNotAgreed;
  const std::string original =
      OriginalPath.empty() || OriginalPath[0] != '/' ? JoinFolderPath(FolderPathOf(Dir), Name) : OriginalPath;
  TTrashPlace place;
  if (!ChooseTrash(FolderPathOf(Dir), original, st.st_dev, place)) return krFailed;
  const std::string& trash = place.Dir;
  const std::string base = PathFilePart(original).empty() ? Name : PathFilePart(original);
  const auto [stem, ext] = SplitExt(base);
  const std::string info = "[Trash Info]\nPath=" + TrashEscapePath(place.InfoPath) +
                           "\nDeletionDate=" + LocalTimeStamp() + "\n";

  // The info file is created exclusively first: it reserves the name against
  // another process trashing an item of the same name at the same moment.
  for (unsigned n = 1; n < 100000; ++n) {
    const std::string name = n == 1 ? base : stem + "." + std::to_string(n) + ext;
    const std::string infoPath = trash + "/info/" + name + ".trashinfo";
    const std::string target = trash + "/files/" + name;
    struct stat tst;
    if (lstat(target.c_str(), &tst) == 0) continue;
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return krFailed;
    }
    const bool written = WriteAll(fd, info);
    if (close(fd) != 0 || !written) {
      unlink(infoPath.c_str());
      return krFailed;
    }
    if (lstat(target.c_str(), &tst) == 0) {
      unlink(infoPath.c_str());
      continue;
    }
    bool moved = false;
    bool copied = place.Copy;
    if (place.Copy) {
      moved = CopyIntoTrash(Dir, Name, target);
      // A partial copy is gone again; a complete one stays, info and all.
      if (!moved && lstat(target.c_str(), &tst) == 0) return krFailed;
    } else {
      moved = MoveExclusive(Dir, Name, target, S_ISDIR(st.st_mode));
      if (!moved && errno == EEXIST) {
        unlink(infoPath.c_str());
        continue;
      }
      // Another mount of the same file system (a bind mount) cannot be
      // renamed across either.
      if (!moved && errno == EXDEV) {
        copied = true;
        moved = CopyIntoTrash(Dir, Name, target);
        if (!moved && lstat(target.c_str(), &tst) == 0) return krFailed;
      }
    }
    if (!moved) {
      const int error = errno;
      unlink(infoPath.c_str());
      errno = error;
      return krFailed;
    }
    if (TrashedAs) *TrashedAs = target;
    // What went is checked where it is now: another file that took the
    // name at the last moment goes back, never over anything. (A copy was
    // checked before it was made.)
    if (Expect && !copied && (lstat(target.c_str(), &tst) != 0 || !(TFileId::Of(tst) == *Expect))) {
      if (MoveExclusive(AT_FDCWD, target, JoinFolderPath(FolderPathOf(Dir), Name), S_ISDIR(tst.st_mode))) {
        unlink(infoPath.c_str());
        if (TrashedAs) TrashedAs->clear();
      }
      return krNotAgreed;
    }
    return krDone;
  }
  errno = EEXIST;
  return krFailed;
}

}  // namespace keeper
}  // namespace vsk
