#include "base/keeper/keeper.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>
#include <utility>

#include "base/keeper/internal.h"
#include "base/keeper/runfolder.h"
#include "base/keeper/trash.h"

namespace vsk::keeper {

namespace {

std::atomic<bool> GNoExchange{false};
std::atomic<bool> GNoNoReplace{false};
std::atomic<bool> GNoUnnamed{false};
std::atomic<bool> GFlushFails{false};
// Whether an unnamed file can be linked by its handle alone (it takes a
// privilege); else it is linked through its name under /proc.
std::atomic<bool> GLinkByHandle{true};

// The ledger: the device and inode of each file the process made, sorted.
std::mutex GLedgerLock;
using TLedgerKey = std::pair<dev_t, ino_t>;
std::vector<TLedgerKey>& Ledger() {
  static std::vector<TLedgerKey> ledger;
  return ledger;
}

bool Missing(int Error) { return Error == EINVAL || Error == ENOSYS; }

// A hard link cannot be made on this file system (as on some FUSE ones).
bool NoLinks(int Error) { return Error == EPERM || Error == ENOTSUP || Error == EOPNOTSUPP || Error == EMLINK; }

TKeepResult Failed() { return errno == EEXIST || errno == ENOTEMPTY ? krTaken : krFailed; }

// Moves what stands at Name into the run folder Into (this process's own,
// so a name free there stays free) and says as what: a name that sends it
// to the Trash should the run end before it is dealt with.
bool Withdraw(int Dir, const std::string& Name, TRunFolder& Into, std::string& As) {
  As = kTrashPrefix + Name;
  if (As.size() > 250 || IdentityAt(Into.Fd(), As).Present) As = Into.NewEntryName(kTrashPrefix);
  if (Rename2(Dir, Name.c_str(), Into.Fd(), As.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (!Missing(errno)) return false;
  return renameat(Dir, Name.c_str(), Into.Fd(), As.c_str()) == 0;
}

// Removes Name in Dir when Allowed says so of what stands there, checked
// after it was taken out of reach; what is not allowed is put back.
bool RemoveChecked(int Dir, const std::string& Name, bool (*Allowed)(const TFileId&, const TFileId*),
                   const TFileId* Expect, int Refusal) {
  const TFileId before = IdentityAt(Dir, Name);
  if (!before.Present) return false;
  if (before.IsFolder() || !Allowed(before, Expect)) {
    errno = Refusal;
    return false;
  }
  const std::shared_ptr<TRunFolder> staging = StagingFolder(Dir);
  if (!staging) return false;
  std::string as;
  if (!Withdraw(Dir, Name, *staging, as)) return false;
  const TFileId now = IdentityAt(staging->Fd(), as);
  if (now.Present && !now.IsFolder() && Allowed(now, Expect)) {
    if (unlinkat(staging->Fd(), as.c_str(), 0) != 0) return false;
    Disown(now);
    return true;
  }
  // Swapped in at the last moment: it goes back, or to the Trash when its
  // name was taken again meanwhile.
  if (PlaceNew(staging->Fd(), as, Dir, Name) != krDone)
    TrashAt(staging->Fd(), as, JoinFolderPath(FolderPathOf(Dir), Name), nullptr);
  errno = Refusal;
  return false;
}

// Without the exchange, an agreed file that is to be dropped is first
// taken into the run folder of FromDir (the staging folder of Dir) and
// checked there; the new file then takes the free name, and the old one
// goes only once it has: it comes back when the name could not be taken.
TKeepResult ReplaceByWithdrawing(int FromDir, const std::string& FromName, int Dir, const std::string& Name,
                                 const TFileId& Agreed) {
  const std::shared_ptr<TRunFolder> staging = StagingFolder(Dir);
  if (!staging) return krFailed;
  std::string as;
  if (!Withdraw(Dir, Name, *staging, as)) return errno == ENOENT ? PlaceNew(FromDir, FromName, Dir, Name) : krFailed;
  if (!(IdentityAt(staging->Fd(), as) == Agreed)) {
    if (PlaceNew(staging->Fd(), as, Dir, Name) != krDone)
      TrashAt(staging->Fd(), as, JoinFolderPath(FolderPathOf(Dir), Name), nullptr);
    return krNotAgreed;
  }
  const TKeepResult placed = PlaceNew(FromDir, FromName, Dir, Name);
  if (placed == krDone) {
    unlinkat(staging->Fd(), as.c_str(), 0);
    return krDone;
  }
  // Taken meanwhile: the agreed file goes back only to a free name, else
  // to the Trash.
  const int error = errno;
  if (PlaceNew(staging->Fd(), as, Dir, Name) != krDone)
    TrashAt(staging->Fd(), as, JoinFolderPath(FolderPathOf(Dir), Name), nullptr);
  errno = error;
  return placed;
}

bool OwnedAllowed(const TFileId& Id, const TFileId*) { return Owned(Id); }
bool VerifiedAllowed(const TFileId& Id, const TFileId* Expect) { return Expect && Id == *Expect; }

}  // namespace

// ---- Identity

TFileId TFileId::Of(const struct stat& St) {
  TFileId id;
  id.Present = true;
  id.Dev = St.st_dev;
  id.Ino = St.st_ino;
  id.Type = St.st_mode & S_IFMT;
  id.Size = St.st_size;
  id.MTime = St.st_mtim;
  return id;
}

bool TFileId::operator==(const TFileId& Other) const {
  if (Present != Other.Present) return false;
  if (!Present) return true;
  return Dev == Other.Dev && Ino == Other.Ino && Type == Other.Type && Size == Other.Size &&
         MTime.tv_sec == Other.MTime.tv_sec && MTime.tv_nsec == Other.MTime.tv_nsec;
}

TFileId IdentityAt(int Dir, const std::string& Name) {
  struct stat st;
  if (fstatat(Dir, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return TFileId::Of(st);
}

TFileId IdentityOf(int Fd) {
  struct stat st;
  if (fstat(Fd, &st) != 0) return {};
  return TFileId::Of(st);
}

// ---- Capabilities

void SetCapsForTest(const TFsCaps& Caps) {
  GNoExchange = !Caps.Exchange;
  GNoNoReplace = !Caps.NoReplace;
  GNoUnnamed = !Caps.Unnamed;
  GFlushFails = Caps.FlushFails;
}

TFsCaps CurrentCaps() { return {!GNoExchange, !GNoNoReplace, !GNoUnnamed, GFlushFails}; }

int Rename2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags) {
  if (((Flags & RENAME_EXCHANGE) && GNoExchange) || ((Flags & RENAME_NOREPLACE) && GNoNoReplace)) {
    errno = EINVAL;
    return -1;
  }
  return renameat2(FromDir, From, ToDir, To, Flags);
}

int OpenUnnamed(int Dir, int Flags, mode_t Mode) {
  if (GNoUnnamed) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return openat(Dir, ".", O_TMPFILE | Flags, Mode);
}

bool LinkUnnamed(int Fd, int Dir, const std::string& Name) {
  if (GLinkByHandle.load(std::memory_order_relaxed)) {
    if (linkat(Fd, "", Dir, Name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(Fd);
  if (linkat(AT_FDCWD, self.c_str(), Dir, Name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  GLinkByHandle = false;
  return true;
}

std::string FolderPathOf(int Dir) {
  if (Dir == AT_FDCWD) {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
  }
  const std::string self = "/proc/self/fd/" + std::to_string(Dir);
  char buf[PATH_MAX];
  const ssize_t n = readlink(self.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string JoinFolderPath(const std::string& Folder, const std::string& Name) {
  if (Folder.empty()) return Name;
  return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

// ---- Placing

TKeepResult PlaceNew(int FromDir, const std::string& FromName, int Dir, const std::string& Name) {
  if (Rename2(FromDir, FromName.c_str(), Dir, Name.c_str(), RENAME_NOREPLACE) == 0) return krDone;
  if (!Missing(errno)) return Failed();
  // A second link is exclusive too.
  if (linkat(FromDir, FromName.c_str(), Dir, Name.c_str(), 0) == 0) {
    unlinkat(FromDir, FromName.c_str(), 0);
    return krDone;
  }
  if (!NoLinks(errno)) return Failed();
  // Neither: the name is taken by an empty file made exclusively, and only
  // that very file is then renamed over.
  const int fd = openat(Dir, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Failed();
  const TFileId hold = IdentityOf(fd);
  ::close(fd);
  if (IdentityAt(Dir, Name) == hold && renameat(FromDir, FromName.c_str(), Dir, Name.c_str()) == 0) return krDone;
  const int error = errno;
  if (IdentityAt(Dir, Name) == hold) unlinkat(Dir, Name.c_str(), 0);
  errno = error == 0 ? EEXIST : error;
  return krTaken;
}

TKeepResult LinkNew(int Fd, int Dir, const std::string& Name) {
  if (LinkUnnamed(Fd, Dir, Name)) return krDone;
  return Failed();
}

TKeepResult ReplaceAgreed(int FromDir, const std::string& FromName, int Dir, const std::string& Name,
                          const TFileId& Agreed, const std::string& OriginalPath, std::string* TrashedAs,
                          TReplaced Fate) {
  if (!Agreed.Present) return PlaceNew(FromDir, FromName, Dir, Name);
  // A folder is never replaced by a file.
  if (Agreed.IsFolder()) {
    errno = EISDIR;
    return krFailed;
  }
  const std::string original =
      OriginalPath.empty() || OriginalPath[0] != '/' ? JoinFolderPath(FolderPathOf(Dir), Name) : OriginalPath;
  if (Rename2(FromDir, FromName.c_str(), Dir, Name.c_str(), RENAME_EXCHANGE) == 0) {
    // FromName now holds what stood at the name: the agreed file, or back.
    const TFileId displaced = IdentityAt(FromDir, FromName);
    if (!(displaced == Agreed)) {
      // Swapped back. (Should that fail, it stays in the run folder under a
      // name that sends it to the Trash when the folder goes.)
      Rename2(FromDir, FromName.c_str(), Dir, Name.c_str(), RENAME_EXCHANGE);
      return krNotAgreed;
    }
    if (Fate == rpDrop && unlinkat(FromDir, FromName.c_str(), 0) == 0) return krDone;
    const TKeepResult trashed = TrashAt(FromDir, FromName, original, &Agreed, TrashedAs);
    if (trashed == krDone) return krDone;
    // It cannot go to the Trash: the replacement is undone. (Should even
    // that fail, it stays in the run folder under a name that sends it to
    // the Trash when the folder goes.)
    const int error = errno;
    Rename2(FromDir, FromName.c_str(), Dir, Name.c_str(), RENAME_EXCHANGE);
    errno = error;
    return krFailed;
  }
  if (errno == ENOENT && !IdentityAt(Dir, Name).Present) {
    // The agreed file went meanwhile: the name is free, and only a free
    // name is taken.
    return PlaceNew(FromDir, FromName, Dir, Name);
  }
  if (!Missing(errno)) return krFailed;
  if (Fate == rpDrop) return ReplaceByWithdrawing(FromDir, FromName, Dir, Name, Agreed);
  // No exchange here: the agreed file goes to the Trash (checked there),
  // then the new one takes the free name.
  const TKeepResult trashed = TrashAt(Dir, Name, original, &Agreed, TrashedAs);
  if (trashed == krFailed && errno == ENOENT) return PlaceNew(FromDir, FromName, Dir, Name);
  if (trashed != krDone) return trashed;
  return PlaceNew(FromDir, FromName, Dir, Name);
}

namespace {

// Moves FromName of FromDir to the first free name of Aside, Aside-2, ...
// in Dir; its path in KeptAs.
bool PlaceAtFreeName(int FromDir, const std::string& FromName, int Dir, const std::string& Aside,
                     std::string& KeptAs) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string name = n == 1 ? Aside : Aside + "-" + std::to_string(n);
    const TKeepResult r = PlaceNew(FromDir, FromName, Dir, name);
    if (r == krDone) {
      KeptAs = JoinFolderPath(FolderPathOf(Dir), name);
      return true;
    }
    if (r != krTaken) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

TKeepResult ReplaceKeepingAside(int FromDir, const std::string& FromName, int Dir, const std::string& Name,
                                const TFileId& Agreed, const std::string& Aside, std::string* KeptAs) {
  if (!Agreed.Present) return PlaceNew(FromDir, FromName, Dir, Name);
  if (Agreed.IsFolder() || Aside.empty() || Aside.find('/') != std::string::npos) {
    errno = Agreed.IsFolder() ? EISDIR : EINVAL;
    return krFailed;
  }
  std::string kept;
  const std::string original = JoinFolderPath(FolderPathOf(Dir), Name);
  if (Rename2(FromDir, FromName.c_str(), Dir, Name.c_str(), RENAME_EXCHANGE) == 0) {
    if (!(IdentityAt(FromDir, FromName) == Agreed)) {
      Rename2(FromDir, FromName.c_str(), Dir, Name.c_str(), RENAME_EXCHANGE);
      return krNotAgreed;
    }
    // The new file stands at the name; the displaced one takes the name
    // beside it, or the Trash.
    if (!PlaceAtFreeName(FromDir, FromName, Dir, Aside, kept) &&
        TrashAt(FromDir, FromName, original, &Agreed, &kept) != krDone) {
      const int error = errno;
      Rename2(FromDir, FromName.c_str(), Dir, Name.c_str(), RENAME_EXCHANGE);
      errno = error;
      return krFailed;
    }
    if (KeptAs) *KeptAs = kept;
    return krDone;
  }
  if (errno == ENOENT && !IdentityAt(Dir, Name).Present) return PlaceNew(FromDir, FromName, Dir, Name);
  if (!Missing(errno)) return krFailed;
  // No exchange here: the agreed file first takes the name beside (checked
  // there), then the new one the free name.
  if (!PlaceAtFreeName(Dir, Name, Dir, Aside, kept))
    return errno == ENOENT ? PlaceNew(FromDir, FromName, Dir, Name) : krFailed;
  const std::string keptLeaf = kept.substr(kept.find_last_of('/') + 1);
  if (!(IdentityAt(Dir, keptLeaf) == Agreed)) {
    // Another file came at the last moment: it goes back while its name is
    // free; else it stays where it is, beside.
    PlaceNew(Dir, keptLeaf, Dir, Name);
    return krNotAgreed;
  }
  const TKeepResult placed = PlaceNew(FromDir, FromName, Dir, Name);
  if (placed != krDone) {
    const int error = errno;
    PlaceNew(Dir, keptLeaf, Dir, Name);
    errno = error;
    return placed;
  }
  if (KeptAs) *KeptAs = kept;
  return krDone;
}

// ---- The ledger

void Own(const TFileId& Id) {
  if (!Id.Present) return;
  const std::lock_guard<std::mutex> lock(GLedgerLock);
  std::vector<TLedgerKey>& l = Ledger();
  const TLedgerKey key{Id.Dev, Id.Ino};
  const auto at = std::lower_bound(l.begin(), l.end(), key);
  if (at == l.end() || *at != key) l.insert(at, key);
}

void Disown(const TFileId& Id) {
  const std::lock_guard<std::mutex> lock(GLedgerLock);
  std::vector<TLedgerKey>& l = Ledger();
  const TLedgerKey key{Id.Dev, Id.Ino};
  const auto at = std::lower_bound(l.begin(), l.end(), key);
  if (at != l.end() && *at == key) l.erase(at);
}

bool Owned(const TFileId& Id) {
  if (!Id.Present) return false;
  const std::lock_guard<std::mutex> lock(GLedgerLock);
  const std::vector<TLedgerKey>& l = Ledger();
  return std::binary_search(l.begin(), l.end(), TLedgerKey{Id.Dev, Id.Ino});
}

bool RemoveOwn(int Dir, const std::string& Name) { return RemoveChecked(Dir, Name, OwnedAllowed, nullptr, EPERM); }

bool RemoveOwn(const std::string& Path) {
  const auto slash = Path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
  const std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const bool gone = !name.empty() && RemoveOwn(dir, name);
  const int error = errno;
  ::close(dir);
  errno = error;
  return gone;
}

bool MakeOwnFolder(int Dir, const std::string& Name, mode_t Mode) {
  if (mkdirat(Dir, Name.c_str(), Mode) != 0) return false;
  const TFileId made = IdentityAt(Dir, Name);
  if (!made.IsFolder()) {
    errno = EEXIST;
    return false;
  }
  Own(made);
  return true;
}

bool RemoveOwnTree(int Dir, const std::string& Name) {
  const int fd = openat(Dir, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const TFileId folder = IdentityOf(fd);
  ::close(fd);
  if (!Owned(folder)) {
    errno = EPERM;
    return false;
  }
  // Only while the name still leads to that very folder.
  if (!(IdentityAt(Dir, Name).Dev == folder.Dev && IdentityAt(Dir, Name).Ino == folder.Ino)) {
    errno = ESTALE;
    return false;
  }
  if (!RemoveTree(Dir, Name, folder.Dev)) return false;
  Disown(folder);
  return true;
}

bool RemoveEmptyFolder(int Dir, const std::string& Name, const TFileId* Expect) {
  const TFileId now = IdentityAt(Dir, Name);
  if (!now.Present) {
    errno = ENOENT;
    return false;
  }
  if (!now.IsFolder()) {
    errno = ENOTDIR;
    return false;
  }
  if (Expect && !(now.Dev == Expect->Dev && now.Ino == Expect->Ino)) {
    errno = ESTALE;
    return false;
  }
  if (unlinkat(Dir, Name.c_str(), AT_REMOVEDIR) != 0) return false;
  Disown(now);
  return true;
}

bool DeleteVerifiedSource(int Dir, const std::string& Name, const TFileId& Verified) {
  return RemoveChecked(Dir, Name, VerifiedAllowed, &Verified, ESTALE);
}

bool TruncateOwn(int Fd, off_t Size) {
  struct stat st;
  if (fstat(Fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || (st.st_nlink != 0 && !Owned(TFileId::Of(st)))) {
    errno = EPERM;
    return false;
  }
  return ftruncate(Fd, Size) == 0;
}

int OpenOwnForWrite(const std::string& Path, bool ReadToo) {
  const int access = ReadToo ? O_RDWR : O_WRONLY;
  int fd = ::open(Path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    Own(IdentityOf(fd));
    return fd;
  }
  if (errno != EEXIST) return -1;
  // Taken: only a file of this run's is emptied (one reached through
  // /proc/self/fd follows that link, to the process's own file).
  fd = ::open(Path.c_str(), access | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_nlink != 0 && !Owned(TFileId::Of(st))) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

}  // namespace vsk::keeper
