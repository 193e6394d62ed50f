#include "base/tempstream.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "base/errors.h"
#include "base/keeper/staged.h"
#include "base/messages.h"
#include "base/paths.h"

namespace vsk {

namespace {

// The folder is held readable when it may be, so that it can be synced.
int OpenFolder(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? fd : ::open(Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

UInt32 ProcessUmask() {
  static const UInt32 mask = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Umask:", 0) == 0) return static_cast<UInt32>(std::strtoul(line.c_str() + 6, nullptr, 8));
    const mode_t m = umask(0);
    umask(m);
    return static_cast<UInt32>(m);
  }();
  return mask;
}

TTempFileStream::TTempFileStream(UInt16 Mode, const std::string& FileName, const std::string&, bool Named) {
  if (Mode != fmCreate) {
    OpenFile(FileName, Mode);
    return;
  }
  // A link at the target's name is the target: it is replaced as a link,
  // and the file it names is never written or trashed.
  FTarget = FileName;
  FTargetPart = PathFilePart(FTarget);
  FDir = OpenFolder(ParentFolder(FTarget));
  if (FDir < 0) {
    FLastError = errno;
    return;
  }
  FAgreed = keeper::IdentityAt(FDir, FTargetPart);
  FStaged = std::make_unique<keeper::TStagedFile>(FDir, FTargetPart);
  // The committed file is the run's own: it may remove it again.
  FStaged->KeepInLedger();
  if (!FStaged->Open(Named)) {
    FLastError = errno;
    FStaged.reset();
    return;
  }
  FHandle = FStaged->Handle();
  FTemp = true;
  if (Named) FFileName = FStaged->ReopenName();
}

TTempFileStream::~TTempFileStream() {
  Discard();
  CloseFolder();
}

Int32 TTempFileStream::Read(void* Buffer, Int32 Count) {
  const Int32 n = TFileStream32::Read(Buffer, Count);
  if (OnReadProgress) OnReadProgress(*this, Count);
  return n;
}

std::string TTempFileStream::ReopenName() const {
  return FStaged && !FCommitted ? FStaged->ReopenName() : std::string();
}

void TTempFileStream::CloseFolder() {
  if (FDir >= 0) ::close(FDir);
  FDir = -1;
}

bool TTempFileStream::ReopenFolder() {
  if (FDir >= 0) return true;
  FDir = OpenFolder(ParentFolder(FTarget));
  if (FDir < 0) {
    FLastError = errno;
    return false;
  }
  // A disk put back may be mounted anew, under another device number and,
  // on file systems without inodes of their own (FAT), with other inode
  // numbers: the file agreed to is known by its type, size and time then.
  const keeper::TFileId now = keeper::IdentityAt(FDir, FTargetPart);
  keeper::TFileId was = FAgreed;
  was.Dev = now.Dev;
  was.Ino = now.Ino;
  if (!FAgreedSet || now == was) FAgreed = now;
  return true;
}

void TTempFileStream::Agree(const keeper::TFileId& Agreed) {
  FAgreed = Agreed;
  FAgreedSet = true;
}

void TTempFileStream::ParkScratch(bool Unmount) {
  if (FStaged && FHandle >= 0 && FStaged->Park(Unmount)) FHandle = -1;
  if (Unmount) CloseFolder();
}

bool TTempFileStream::ResumeScratch() {
  if (FHandle < 0 && FStaged && FTemp && !FCommitted && ReopenFolder() && FStaged->Resume(FDir))
    FHandle = FStaged->Handle();
  return FHandle >= 0;
}

void TTempFileStream::Commit() {
  if (!FTemp || FCommitted) return;
  if (FHandle < 0 || FDir < 0 || !FStaged) throw EWriteError(msg::ErrorWritingToFile);
  FTargetChanged = false;
  // The new archive keeps the permissions, owner and group of the one it
  // replaces (a run as root keeps a user's archive the user's); a new one
  // gets the usual permissions of a created file.
  struct stat st;
  const bool old = FAgreed.Present && fstatat(FDir, FTargetPart.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                   keeper::TFileId::Of(st) == FAgreed && S_ISREG(st.st_mode);
  const mode_t mode = old ? (st.st_mode & 07777) : (0666 & ~ProcessUmask());
  if (old) {
    struct stat own;
    // Only a privileged process can give a file away; anyone else's new
    // file is its own already, and keeps the group when it may.
    if (fstat(FHandle, &own) == 0 && (own.st_uid != st.st_uid || own.st_gid != st.st_gid) &&
        fchown(FHandle, st.st_uid, st.st_gid) != 0)
      (void)!fchown(FHandle, static_cast<uid_t>(-1), st.st_gid);
  }
  if (fchmod(FHandle, mode) != 0 || fsync(FHandle) != 0) {
    FLastError = errno;
    throw EWriteError(msg::ErrorWritingToFile);
  }
  // The staged file closes its handle as it places it.
  FHandle = -1;
  const keeper::TKeepResult r = FAgreed.Present ? FStaged->Replace(FAgreed, FTarget, Replaced) : FStaged->PlaceNew();
  if (r != keeper::krDone) {
    // Another file took the name while the run went on: it is the user's,
    // and the commit stops; both stay.
    FTargetChanged = r == keeper::krTaken || r == keeper::krNotAgreed;
    FLastError = FTargetChanged ? EEXIST : errno;
    throw EWriteError(msg::ErrorWritingToFile);
  }
  fsync(FDir);  // makes the new name durable (a folder held by path only cannot be synced)
  FCommitted = true;
  FFileName = FTarget;
}

void TTempFileStream::Discard() {
  if (FStaged) {
    FHandle = -1;
    FStaged->Discard();
  } else {
    CloseHandle();
  }
  if (FTemp && !FCommitted) FFileName.clear();
}

}  // namespace vsk
