#include "base/keeper/staged.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "base/keeper/internal.h"
#include "base/keeper/runfolder.h"

namespace vsk::keeper {

namespace {

// File systems that may report a failed write only when the file is
// flushed (a quota or server error on the network, a FUSE daemon's error):
// the file is flushed before it replaces anything.
bool DelaysWriteErrors(int Fd) {
  struct statfs fs;
  if (fstatfs(Fd, &fs) != 0) return true;
  constexpr long kFuse = 0x65735546, kCifs = static_cast<long>(0xFF534D42), kSmb2 = static_cast<long>(0xFE534D42),
                 kCeph = 0x00C36400, kV9fs = 0x01021997, kAfs = 0x5346414F;
  switch (static_cast<long>(fs.f_type)) {
    case kFuse:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case kCifs:
    case kSmb2:
    case kCeph:
    case kV9fs:
    case kAfs:
      return true;
    default:
      return false;
  }
}

}  // namespace

TStagedFile::TStagedFile(int Dir, std::string Leaf) : FDir(Dir), FLeaf(std::move(Leaf)) {}

TStagedFile::~TStagedFile() { Discard(); }

bool TStagedFile::Open(bool Named) {
  Discard();
  FPlaced = false;
  FCloseFailed = false;
  if (FDir < 0) {
    errno = EBADF;
    return false;
  }
  if (!Named) {
    FFd = OpenUnnamed(FDir, O_RDWR | O_CLOEXEC, 0666);
    if (FFd >= 0) {
      FMade = IdentityOf(FFd);
      return true;
    }
    // A file system without unnamed files takes a named one in the staging
    // folder instead; any other failure is the one a named file would meet.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  FStaging = StagingFolder(FDir);
  if (!FStaging) return false;
  FName = FStaging->NewEntryName();
  FFd = openat(FStaging->Fd(), FName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (FFd >= 0) {
    // A named scratch file is the run's own: it may be cut (TruncateOwn).
    FMade = IdentityOf(FFd);
    Own(FMade);
    return true;
  }
  const int error = errno;
  FName.clear();
  FStaging.reset();
  errno = error;
  return false;
}

void TStagedFile::Adopt(int& Fd) {
  Discard();
  FPlaced = false;
  FFd = Fd;
  Fd = -1;
  FCloseFailed = false;
  FMade = IdentityOf(FFd);
}

std::string TStagedFile::ReopenName() const {
  if (!FName.empty() && FStaging) return JoinFolderPath(FStaging->Path(), FName);
  if (FFd < 0) return {};
  const std::string self = "/proc/self/fd/" + std::to_string(FFd);
  return access(self.c_str(), F_OK) == 0 ? self : std::string();
}

bool TStagedFile::Park(bool LetGo) {
  if (FName.empty() || !FStaging) return false;
  if (FFd >= 0 && ::close(FFd) != 0) FCloseFailed = true;
  FFd = -1;
  if (LetGo) FStaging->Detach();
  return true;
}

bool TStagedFile::Resume(int Dir) {
  if (FFd >= 0) return true;
  if (FName.empty() || !FStaging || FPlaced) return false;
  if (Dir >= 0) FDir = Dir;
  if (!FStaging->Made() && !FStaging->Reattach(FDir)) return false;
  FFd = openat(FStaging->Fd(), FName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  return FFd >= 0;
}

bool TStagedFile::NameInStaging() {
  if (!FName.empty()) return true;
  FStaging = StagingFolder(FDir);
  if (!FStaging) return false;
  // Named for the Trash: should the run end between the exchange and the
  // Trash, the file displaced to this name is sent there by the sweep.
  std::string name = TrashBoundName();
  bool named = LinkUnnamed(FFd, FStaging->Fd(), name);
  if (!named && errno == EEXIST) named = LinkUnnamed(FFd, FStaging->Fd(), name = FStaging->NewEntryName(kTrashPrefix));
  if (!named) {
    FStaging.reset();
    return false;
  }
  FName = name;
  return true;
}

std::string TStagedFile::TrashBoundName() const {
  return FLeaf.size() + sizeof kTrashPrefix < 250 ? kTrashPrefix + FLeaf : FStaging->NewEntryName(kTrashPrefix);
}

bool TStagedFile::Ours() const {
  const TFileId now = IdentityAt(FStaging->Fd(), FName);
  return now.Present && now.Dev == FMade.Dev && now.Ino == FMade.Ino;
}

bool TStagedFile::CloseChecked() {
  bool ok = !FCloseFailed;
  int error = EIO;
  if (FFd >= 0) {
    const int fd = FFd;
    FFd = -1;
    if (CurrentCaps().FlushFails) {
      ok = false;
    } else if (DelaysWriteErrors(fd) && fdatasync(fd) != 0) {
      ok = false;
      error = errno;
    }
    if (::close(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
  }
  if (!ok) {
    FCloseFailed = true;
    errno = error;
  }
  return ok;
}

TKeepResult TStagedFile::PlaceNew() {
  if (FPlaced || FDir < 0 || (FFd < 0 && FName.empty())) {
    errno = EBADF;
    return krFailed;
  }
  if (FName.empty()) {
    // Unnamed: linked at the name while it is free, then closed; a close
    // that reports a failed write takes the new file away again.
    const TFileId made = IdentityOf(FFd);
    if (!LinkUnnamed(FFd, FDir, FLeaf)) return errno == EEXIST ? krTaken : krFailed;
    Own(made);
    if (!CloseChecked()) {
      const int error = errno;
      RemoveOwn(FDir, FLeaf);
      errno = error;
      FFd = -1;
      return krFailed;
    }
    if (!FLedger) Disown(made);
    FPlaced = true;
    return krDone;
  }
  const TFileId made = FFd >= 0 ? IdentityOf(FFd) : IdentityAt(FStaging->Fd(), FName);
  if (!CloseChecked()) return krFailed;
  const TKeepResult r = keeper::PlaceNew(FStaging->Fd(), FName, FDir, FLeaf);
  if (r != krDone) return r;
  if (FLedger) Own(made);
  FName.clear();
  FStaging.reset();
  FPlaced = true;
  return krDone;
}

TKeepResult TStagedFile::Replace(const TFileId& Agreed, const std::string& OriginalPath, TReplaced Fate) {
  if (!Agreed.Present) return PlaceNew();
  if (FPlaced || FDir < 0 || (FFd < 0 && FName.empty())) {
    errno = EBADF;
    return krFailed;
  }
  FTrashedAs.clear();
  // A name first (the exchange needs one), then closed and checked:
  // nothing is replaced by a file whose writing failed.
  if (FFd >= 0 && !NameInStaging()) return krFailed;
  if (FName.compare(0, sizeof kTrashPrefix - 1, kTrashPrefix) != 0) {
    // Renamed for the Trash within the staging folder, as NameInStaging names.
    std::string name = TrashBoundName();
    if (IdentityAt(FStaging->Fd(), name).Present) name = FStaging->NewEntryName(kTrashPrefix);
    // The staging folder is this process's own: a name free there stays free.
    if (renameat(FStaging->Fd(), FName.c_str(), FStaging->Fd(), name.c_str()) != 0) return krFailed;
    FName = name;
  }
  const TFileId made = FFd >= 0 ? IdentityOf(FFd) : IdentityAt(FStaging->Fd(), FName);
  if (!CloseChecked()) return krFailed;
  const TKeepResult r = ReplaceAgreed(FStaging->Fd(), FName, FDir, FLeaf, Agreed, OriginalPath, &FTrashedAs, Fate);
  if (r != krDone) return r;
  if (FLedger) Own(made);
  FName.clear();
  FStaging.reset();
  FPlaced = true;
  return krDone;
}

void TStagedFile::Discard() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  // Only the file this made: after an exchange that could not be undone
  // another stands at its name, bound for the Trash with the folder.
  if (!FPlaced && !FName.empty() && FStaging && Ours()) {
    unlinkat(FStaging->Fd(), FName.c_str(), 0);
    Disown(FMade);
  }
  FName.clear();
  FStaging.reset();
}

}  // namespace vsk::keeper
