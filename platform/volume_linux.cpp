/*
 * Answers questions about the volume a path lies on, as the Linux IVolumeService. A path is first
 * reduced to its nearest existing real folder. That folder is matched against /proc/self/mountinfo
 * to find the longest mount point above it, with its file system type, source and device numbers.
 * These feed the drive type, the removable check under /sys and the label lookup under
 * /dev/disk/by-label. A label set by SetLabel lives in a marker file at the volume root and is
 * read before the device's own label. VolumeService hands out an installed service when one is
 * set, otherwise the built-in one.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/keeper/runfolder.h"
#include "base/keeper/staged.h"
#include "platform/volume.h"

namespace vsk {

namespace {

struct TMount {
  std::string Root;
  std::string FsType;
  std::string Source;
  unsigned Major = 0, Minor = 0;
};

// Mount-info fields escape blanks and the like as octal \NNN.
std::string Unescape(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
        r += static_cast<char>(std::stoi(oct, nullptr, 8));
        i += 3;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

// Each failed realpath drops the last path part. For example, "/x/new/f" tries "/x/new" and then
// "/x". A bare name that does not exist falls back to the current folder, or to "/".
std::string RealFolder(const std::string& Path) {
  // The path itself may not exist yet (a file to be written): use the
  // nearest existing folder above it.
  std::string p = Path.empty() ? "." : Path;
  for (;;) {
    char buf[PATH_MAX];
    if (realpath(p.c_str(), buf)) return buf;
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos) return realpath(".", buf) ? buf : "/";
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

// The longest matching mount point wins. With >=, a later line for the same mount point takes over
// from an earlier one.
bool FindMount(const std::string& Path, TMount& Out) {
  std::ifstream in("/proc/self/mountinfo");
  const std::string real = RealFolder(Path);
  std::string line;
  std::size_t best = 0;
  bool found = false;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string id, parent, devno, root, mountPoint;
    ls >> id >> parent >> devno >> root >> mountPoint;
    std::string field;
    // Optional fields of varying number come before the "-" separator; the file system type and
    // source follow it.
    while (ls >> field && field != "-") {
    }
    std::string fstype, source;
    ls >> fstype >> source;
    mountPoint = Unescape(mountPoint);
    // A match needs whole path parts: "/home" covers "/home/u" but not "/homex". "/" covers every
    // path.
    const bool under = real == mountPoint || mountPoint == "/" ||
                       (real.compare(0, mountPoint.size(), mountPoint) == 0 && real.size() > mountPoint.size() &&
                        real[mountPoint.size()] == '/');
    if (under && mountPoint.size() >= best) {
      best = mountPoint.size();
      Out.Root = mountPoint;
      Out.FsType = fstype;
      Out.Source = Unescape(source);
      unsigned ma = 0, mi = 0;
      if (std::sscanf(devno.c_str(), "%u:%u", &ma, &mi) == 2) {
        Out.Major = ma;
        Out.Minor = mi;
      }
      found = true;
    }
  }
  return found;
}

std::string ReadSmallFile(const std::string& name) {
  std::ifstream in(name);
  std::string s;
  std::getline(in, s);
  return s;
}

// The device's own entry is checked first. For a partition the flag is found on the parent disk,
// one level up.
bool IsRemovableDevice(unsigned major, unsigned minor) {
  // /sys/dev/block/M:m is the partition or disk; "removable" sits on the disk.
  const std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  if (ReadSmallFile(base + "/removable") == "1") return true;
  return ReadSmallFile(base + "/../removable") == "1";
}

// Only an absolute source that resolves is compared. Each by-label link is resolved and compared
// with the resolved device path.
std::string LabelFromDevice(const std::string& source) {
  char dev[PATH_MAX];
  if (source.empty() || source[0] != '/' || !realpath(source.c_str(), dev)) return {};
  const char* dir = "/dev/disk/by-label";
  if (auto* d = opendir(dir)) {
    std::string label;
    while (auto* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char target[PATH_MAX];
      const std::string link = std::string(dir) + "/" + e->d_name;
      if (realpath(link.c_str(), target) && std::strcmp(target, dev) == 0) {
        label = Unescape(e->d_name);
        // by-label names escape characters as \xNN.
        std::string out;
        for (std::size_t i = 0; i < label.size(); ++i) {
          // "\x20" has four characters; i moves past the three after the backslash, and the loop
          // step takes the fourth.
          if (label[i] == '\\' && i + 3 < label.size() && label[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(label.substr(i + 2, 2), nullptr, 16));
            i += 3;
          } else {
            out += label[i];
          }
        }
        label = out;
        break;
      }
    }
    closedir(d);
    return label;
  }
  return {};
}

class TLinuxVolumeService : public IVolumeService {
 public:
  std::string VolumeRoot(const std::string& Path) override {
    TMount m;
    return FindMount(Path, m) ? m.Root : "/";
  }

  bool IsReady(const std::string& Path) override {
    struct statvfs sv;
    return statvfs(RealFolder(Path).c_str(), &sv) == 0;
  }

  bool IsWriteProtected(const std::string& Path) override {
    struct stat st;
    std::string folder = Path;
    // A path that is not an existing folder is checked through its nearest existing folder.
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) folder = RealFolder(Path);
    // A scratch file that never has a name (or loses it at once) tells
    // whether the medium takes writes, and leaves nothing behind.
    const int fd = keeper::OpenScratch(folder);
    // Only read-only, access and permission errors mean write-protected; any other failure to open
    // counts as writable.
    if (fd < 0) return errno == EROFS || errno == EACCES || errno == EPERM;
    ::close(fd);
    return false;
  }

  bool GetVolumeInfo(const std::string& Path, TVolumeInfo& Info) override {
    TMount m;
    struct statvfs sv;
    if (!FindMount(Path, m) || statvfs(m.Root.c_str(), &sv) != 0) return false;
    Info.FileSystem = m.FsType;
    // The 64-bit fsid is folded into 32 bits by XOR of its halves. For example, 0x0000000100000002
    // gives 0x3.
    Info.Serial = static_cast<UInt32>(sv.f_fsid ^ (static_cast<UInt64>(sv.f_fsid) >> 32));
    std::string marker = ReadSmallFile(m.Root + (m.Root == "/" ? "" : "/") + kVolumeLabelMarker);
    Info.Label = !marker.empty() ? marker : LabelFromDevice(m.Source);
    return true;
  }

  TDriveType DriveType(const std::string& Path) override {
    struct stat st;
    // A path with no existing folder anywhere above it counts as having no root; with no mount
    // found the type is unknown.
    if (stat(RealFolder(Path).c_str(), &st) != 0) return DRIVE_NO_ROOT_DIR;
    TMount m;
    if (!FindMount(Path, m)) return DRIVE_UNKNOWN;
    const std::string& t = m.FsType;
    if (t == "tmpfs" || t == "ramfs") return DRIVE_RAMDISK;
    if (t == "nfs" || t == "nfs4" || t == "cifs" || t == "smb3" || t == "smbfs" || t == "fuse.sshfs" ||
        t == "9p" || t == "afs")
      return DRIVE_REMOTE;
    if (t == "iso9660" || t == "udf") return DRIVE_CDROM;
    // A major number of 0 skips the /sys lookup, and the volume counts as fixed.
    if (m.Major != 0 && IsRemovableDevice(m.Major, m.Minor)) return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
  }

  bool GetSpace(const std::string& Path, Int64& FreeBytes, Int64& TotalBytes) override {
    struct statvfs sv;
    if (statvfs(RealFolder(Path).c_str(), &sv) != 0) return false;
    FreeBytes = static_cast<Int64>(sv.f_bavail) * static_cast<Int64>(sv.f_frsize);
    TotalBytes = static_cast<Int64>(sv.f_blocks) * static_cast<Int64>(sv.f_frsize);
    return true;
  }

  bool SetLabel(const std::string& Path, const std::string& Label) override {
    // Setting a file system's own label needs privileged tools; the marker
    // file is what our reader looks at first. A new label is the next
    // version of that file of ours; anything else at its name (a link, a
    // folder) is never written through.
    const std::string root = VolumeRoot(Path);
    const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    // The identity of whatever stands at the marker name is read through the root folder. It is
    // handed to WriteWholeFile so the write is tied to that entry. A regular file there is
    // dropped; anything else is passed with rpTrash.
    const keeper::TFileId old = keeper::IdentityAt(dir, kVolumeLabelMarker);
    ::close(dir);
    const std::string name = root + (root == "/" ? "" : "/") + kVolumeLabelMarker;
    return keeper::WriteWholeFile(name, Label + "\n", old, old.IsFile() ? keeper::rpDrop : keeper::rpTrash) ==
           keeper::krDone;
  }
};

// A function-local static gives one shared slot, set by SetVolumeService.
IVolumeService*& Installed() {
  static IVolumeService* service = nullptr;
  return service;
}

}  // namespace

IVolumeService& VolumeService() {
  static TLinuxVolumeService system;
  IVolumeService* s = Installed();
  // Passing null to SetVolumeService brings back the built-in service.
  return s ? *s : system;
}

void SetVolumeService(IVolumeService* Service) { Installed() = Service; }

}  // namespace vsk
