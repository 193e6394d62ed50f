#include "base/keeper/runfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "base/keeper/internal.h"
#include "base/keeper/keeper.h"

namespace vsk::keeper {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNameTries = 64;

// This host, as a short token: pids mean something only on the host that
// made the folder (a shared folder may be seen from several).
const std::string& HostToken() {
  static const std::string token = [] {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    char t[16];
    // FNV-1a of the host name.
    UInt32 hash = 2166136261u;
    for (const char* c = host; *c; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    std::snprintf(t, sizeof t, "%08x", hash);
    return std::string(t);
  }();
  return token;
}

std::string OwnPrefix(const std::string& Tag, long Pid) {
  return Tag + "." + HostToken() + "." + std::to_string(Pid) + ".";
}

std::string RandomToken(std::size_t Length) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[32] = {};
  if (Length > sizeof bytes) Length = sizeof bytes;
  if (getrandom(bytes, Length, GRND_NONBLOCK) != static_cast<ssize_t>(Length)) {
    // No entropy yet: the time and a counter still make names unlikely to
    // meet, and a name met is tried again.
    static std::atomic<unsigned> counter{0};
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    UInt64 v = static_cast<UInt64>(now.tv_nsec) ^ (static_cast<UInt64>(counter++) << 32) ^ static_cast<UInt64>(getpid());
    for (std::size_t i = 0; i < Length; ++i, v = v * 6364136223846793005ull + 1442695040888963407ull)
      bytes[i] = static_cast<unsigned char>(v >> 56);
  }
  std::string token;
  for (std::size_t i = 0; i < Length; ++i) token += kChars[bytes[i] % (sizeof kChars - 1)];
  return token;
}

// The owner pid of a run folder of Tag on this host, or 0 when Name is none.
long OwnerOf(const std::string& Name, const std::string& Tag) {
  const std::string host = Tag + "." + HostToken() + ".";
  if (Name.compare(0, host.size(), host) != 0) return 0;
  const char* digits = Name.c_str() + host.size();
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(digits, &end, 10);
  if (errno != 0 || end == digits || *end != '.' || pid <= 0) return 0;
  return pid;
}

bool ProcessGone(long Pid) { return kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH; }

std::vector<std::string> Names(int Dir) {
  std::vector<std::string> names;
  const int fd = fcntl(Dir, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return names;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return names;
  }
  // The copy shares its position with Dir: read from the start.
  rewinddir(dir);
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// A folder by device and inode, and (for a sweep) its birth time.
struct TFolderKey {
  dev_t Dev = 0;
  ino_t Ino = 0;
  Int64 BornSec = 0;
  UInt32 BornNsec = 0;
  bool operator==(const TFolderKey&) const = default;
};

// The staging folders of the process, by the folder they stand in.
struct TStagingFolders {
  std::mutex Lock;
  std::vector<std::pair<TFolderKey, std::weak_ptr<TRunFolder>>> Live;
  // The folders already swept by this process: each is swept once.
  std::vector<TFolderKey> Swept;
};

TStagingFolders& Staging() {
  static TStagingFolders folders;
  return folders;
}

constexpr std::size_t kMaxSwept = 4096;

}  // namespace

TRunFolder::~TRunFolder() { Remove(); }

bool TRunFolder::Make(const std::string& Parent, const std::string& Tag) {
  std::string parent = Parent.empty() ? std::string(".") : Parent;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool made = MakeAt(dir, Tag);
  const int error = errno;
  ::close(dir);
  if (made) FPath = JoinFolderPath(parent == "/" ? std::string("/") : parent, FName);
  errno = error;
  return made;
}

bool TRunFolder::MakeAt(int ParentDir, const std::string& Tag, bool Sweep) {
  Remove();
  if (Sweep) SweepRunFoldersAt(ParentDir, Tag);
  FParent = fcntl(ParentDir, F_DUPFD_CLOEXEC, 0);
  if (FParent < 0) return false;
  const std::string prefix = OwnPrefix(Tag, getpid());
  for (int i = 0; i < kNameTries; ++i) {
    const std::string name = prefix + RandomToken(6);
    if (mkdirat(FParent, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    FName = name;
    FTag = Tag;
    FFd = openat(FParent, name.c_str(), kFolderFlags);
    if (FFd < 0 || flock(FFd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (FFd >= 0) ::close(FFd);
      FFd = -1;
      unlinkat(FParent, name.c_str(), AT_REMOVEDIR);
      FName.clear();
      errno = error;
      break;
    }
    Own(IdentityOf(FFd));
    FParentPath = FolderPathOf(FParent);
    FPath = JoinFolderPath(FParentPath, FName);
    return true;
  }
  const int error = errno;
  ::close(FParent);
  FParent = -1;
  errno = error;
  return false;
}

void TRunFolder::Detach() {
  if (FFd >= 0) ::close(FFd);
  if (FParent >= 0) ::close(FParent);
  FFd = FParent = -1;
}

bool TRunFolder::Reattach(int ParentDir) {
  if (FFd >= 0) return true;
  if (FName.empty()) {
    errno = ENOENT;
    return false;
  }
  FParent = fcntl(ParentDir, F_DUPFD_CLOEXEC, 0);
  FFd = FParent < 0 ? -1 : openat(FParent, FName.c_str(), kFolderFlags);
  struct stat st;
  if (FFd < 0 || fstat(FFd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
      flock(FFd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    Detach();
    errno = error == 0 ? EPERM : error;
    return false;
  }
  Own(IdentityOf(FFd));
  return true;
}

void TRunFolder::LetGo() {
  if (FFd >= 0) Disown(IdentityOf(FFd));
  Detach();
  FPath.clear();
  FName.clear();
  FParentPath.clear();
}

void TRunFolder::Remove() {
  if (FFd < 0 && !FName.empty() && !FParentPath.empty()) {
    // Detached: taken up again where it was, when it is there.
    const int parent = ::open(FParentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
      Reattach(parent);
      ::close(parent);
    }
  }
  if (FFd >= 0) {
    ClearRunFolder(FFd, FParent, FParentPath, FTag == kStagingTag);
    Disown(IdentityOf(FFd));
    // Only while the name still leads to this very folder.
    if (StandsIn(FParent)) unlinkat(FParent, FName.c_str(), AT_REMOVEDIR);
    ::close(FFd);
    FFd = -1;
  }
  if (FParent >= 0) ::close(FParent);
  FParent = -1;
  FPath.clear();
  FName.clear();
  FParentPath.clear();
}

bool TRunFolder::RemoveInside(const std::string& Relative) {
  if (FFd < 0) {
    errno = EBADF;
    return false;
  }
  int dir = fcntl(FFd, F_DUPFD_CLOEXEC, 0);
  std::size_t at = 0;
  bool done = false;
  while (dir >= 0) {
    const auto slash = Relative.find('/', at);
    const std::string part = Relative.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part.empty() || part == "." || part == "..") {
      errno = EINVAL;
      break;
    }
    if (slash == std::string::npos) {
      struct stat st;
      if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
      if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        break;
      }
      done = unlinkat(dir, part.c_str(), 0) == 0;
      if (done) Disown(TFileId::Of(st));
      break;
    }
    const int next = openat(dir, part.c_str(), kFolderFlags);
    ::close(dir);
    dir = next;
    at = slash + 1;
  }
  const int error = errno;
  if (dir >= 0) ::close(dir);
  errno = error;
  return done;
}

std::string TRunFolder::NewEntryName(const std::string& Prefix) {
  static std::atomic<unsigned> serial{0};
  return Prefix + std::to_string(serial++) + "." + RandomToken(4);
}

int SweepRunFolders(const std::string& Parent, const std::string& Tag) {
  const int dir = ::open(Parent.empty() ? "." : Parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  const int swept = SweepRunFoldersAt(dir, Tag);
  ::close(dir);
  return swept;
}

namespace {

// Sweeps the run folders of Tag in ParentDir: those whose owner is gone
// (MinAge < 0), or those unchanged for MinAge seconds whoever made them.
int Sweep(int ParentDir, const std::string& Tag, time_t MinAge) {
  int swept = 0;
  std::string parentPath;
  const time_t now = time(nullptr);
  for (const std::string& name : Names(ParentDir)) {
    const long pid = OwnerOf(name, Tag);
    if (pid == 0 || (MinAge < 0 && pid == getpid())) continue;
    struct stat st;
    // Only a real folder of this user, private as made.
    if (fstatat(ParentDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid() || (st.st_mode & 077) != 0)
      continue;
    if (MinAge < 0 ? !ProcessGone(pid) : now - st.st_mtime < MinAge) continue;
    // A process of that id elsewhere (another pid namespace) may still be
    // at work in it: its lock says so.
    const int fd = openat(ParentDir, name.c_str(), kFolderFlags);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (parentPath.empty()) parentPath = FolderPathOf(ParentDir);
      ClearRunFolder(fd, ParentDir, parentPath, Tag == kStagingTag);
      if (unlinkat(ParentDir, name.c_str(), AT_REMOVEDIR) == 0) ++swept;
    }
    ::close(fd);
  }
  return swept;
}

}  // namespace

int SweepRunFoldersAt(int ParentDir, const std::string& Tag) { return Sweep(ParentDir, Tag, -1); }

int SweepLeftRunFolders(const std::string& Parent, const std::string& Tag, time_t MinAge) {
  const int dir = ::open(Parent.empty() ? "." : Parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  const int swept = Sweep(dir, Tag, MinAge < 0 ? 0 : MinAge);
  ::close(dir);
  return swept;
}

std::shared_ptr<TRunFolder> StagingFolder(int Dir) {
  struct statx sx;
  if (statx(Dir, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) return nullptr;
  const TFolderKey key{makedev(sx.stx_dev_major, sx.stx_dev_minor), static_cast<ino_t>(sx.stx_ino), 0, 0};
  TStagingFolders& s = Staging();
  const std::lock_guard<std::mutex> lock(s.Lock);
  std::shared_ptr<TRunFolder> folder;
  for (auto it = s.Live.begin(); it != s.Live.end();) {
    auto live = it->second.lock();
    if (!live || !live->Made()) {
      it = s.Live.erase(it);
      continue;
    }
    // Only while it stands in this very folder (a folder removed and made
    // anew may have the same inode).
    if (it->first == key && live->StandsIn(Dir)) return live;
    ++it;
  }
  folder = std::make_shared<TRunFolder>();
  // A folder is swept once by a process: a sweep per staged file would
  // read a big folder once per file. It is known by its birth time too;
  // where the file system keeps none, it is swept each time.
  const bool born = (sx.stx_mask & STATX_BTIME) != 0;
  const TFolderKey swept{key.Dev, key.Ino, sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
  const bool sweep = !born || std::find(s.Swept.begin(), s.Swept.end(), swept) == s.Swept.end();
  if (!folder->MakeAt(Dir, kStagingTag, sweep)) return nullptr;
  if (born && sweep) {
    if (s.Swept.size() >= kMaxSwept) s.Swept.clear();
    s.Swept.push_back(swept);
  }
  s.Live.emplace_back(key, folder);
  return folder;
}

bool TRunFolder::StandsIn(int Dir) const {
  struct stat here, named;
  return FFd >= 0 && fstat(FFd, &here) == 0 && fstatat(Dir, FName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         here.st_dev == named.st_dev && here.st_ino == named.st_ino;
}

namespace {

std::string ScratchFolderPath(const std::string& Folder) {
  if (!Folder.empty()) return Folder;
  if (const char* t = std::getenv("TMPDIR"); t && *t) return t;
  return "/tmp";
}

// The run folders that live as long as the process, by the folder they
// stand in; removed when it ends (by the process that made them only: a
// forked child that ends leaves them to its parent).
struct TLongRunFolders {
  TLongRunFolders() : Owner(getpid()) {
    // The ledger the folders note themselves in outlives them.
    Disown(TFileId{});
  }
  ~TLongRunFolders() {
    if (getpid() != Owner)
      for (auto& [key, held] : Folders) held.Folder->Detach();
  }
  struct THeld {
    std::unique_ptr<TRunFolder> Folder;
    int Files = 0;  // the scratch files made there and not removed yet
  };
  std::mutex Lock;
  pid_t Owner;
  std::vector<std::pair<TFolderKey, THeld>> Folders;
};

TLongRunFolders& LongRunFolders() {
  static TLongRunFolders folders;
  return folders;
}

}  // namespace

std::string MakeScratchFile(const std::string& Folder) {
  const std::string folder = ScratchFolderPath(Folder);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (dir < 0 || fstat(dir, &st) != 0) {
    const int error = errno;
    if (dir >= 0) ::close(dir);
    errno = error;
    return {};
  }
  TLongRunFolders& l = LongRunFolders();
  const std::lock_guard<std::mutex> lock(l.Lock);
  const TFolderKey key{st.st_dev, st.st_ino, 0, 0};
  auto it = std::find_if(l.Folders.begin(), l.Folders.end(), [&](const auto& F) { return F.first == key; });
  if (it == l.Folders.end()) it = l.Folders.emplace(l.Folders.end(), key, TLongRunFolders::THeld{});
  TLongRunFolders::THeld& held = it->second;
  if (!held.Folder || !held.Folder->Made() || !held.Folder->StandsIn(dir)) {
    held.Folder = std::make_unique<TRunFolder>();
    held.Files = 0;
    if (!held.Folder->MakeAt(dir, kStagingTag)) {
      const int error = errno;
      l.Folders.erase(it);
      ::close(dir);
      errno = error;
      return {};
    }
  }
  ::close(dir);
  for (int i = 0; i < kNameTries; ++i) {
    const std::string name = held.Folder->NewEntryName("vsk") + ".tmp";
    const int fd = openat(held.Folder->Fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Own(IdentityOf(fd));
      ::close(fd);
      ++held.Files;
      return JoinFolderPath(held.Folder->Path(), name);
    }
    if (errno != EEXIST) break;
  }
  return {};
}

bool RemoveScratchFile(const std::string& Path) {
  const auto slash = Path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string folder = Path.substr(0, slash), name = Path.substr(slash + 1);
  TLongRunFolders& l = LongRunFolders();
  const std::lock_guard<std::mutex> lock(l.Lock);
  for (auto it = l.Folders.begin(); it != l.Folders.end(); ++it) {
    TRunFolder& f = *it->second.Folder;
    if (!f.Made() || f.Path() != folder) continue;
    const TFileId id = IdentityAt(f.Fd(), name);
    if (!Owned(id) || unlinkat(f.Fd(), name.c_str(), 0) != 0) return false;
    Disown(id);
    // The folder goes with the last of its files.
    if (--it->second.Files <= 0) l.Folders.erase(it);
    return true;
  }
  return false;
}

int OpenScratch(const std::string& Folder) {
  const std::string folder = ScratchFolderPath(Folder);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  int fd = OpenUnnamed(dir, O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (const auto staging = StagingFolder(dir)) {
      const std::string name = staging->NewEntryName();
      fd = openat(staging->Fd(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) unlinkat(staging->Fd(), name.c_str(), 0);
    }
  }
  const int error = errno;
  ::close(dir);
  errno = error;
  return fd;
}

}  // namespace vsk::keeper
