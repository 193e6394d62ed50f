/*
 * Decides whether a file moved into an archive may leave its source folder. A source is identified
 * by device, inode, size and write and change times. It is trashed or deleted only when the
 * identity taken after reading equals the one found, and the file now at the name still has it.
 * Folders are reached through handles checked against the device and inode recorded during the
 * walk: up to kMaxHeld held by Hold, plus one cached by FolderOf.
 */
#include "archive/core/movesource.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "archive/core/filescan.h"
#include "base/keeper/trash.h"
#include "base/paths.h"

namespace vsk {

namespace {

// Only the folder that was walked: a path that leads elsewhere now (a
// folder renamed, or replaced by a link) gives no handle.
int OpenWalkedFolder(const std::string& Folder, UInt64 Dev, UInt64 Ino) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != Dev || st.st_ino != Ino)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TSourceId SourceIdOf(const struct stat& St) {
  TSourceId id;
  id.Dev = St.st_dev;
  id.Ino = St.st_ino;
  id.Size = static_cast<Int64>(St.st_size);
  id.MTimeNs = static_cast<Int64>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
  id.CTimeNs = static_cast<Int64>(St.st_ctim.tv_sec) * 1000000000 + St.st_ctim.tv_nsec;
  return id;
}

TSourceId SourceIdOf(const TFileObject& F) {
  TSourceId id;
  id.Dev = F.Dev;
  id.Ino = F.Ino;
  id.Size = static_cast<Int64>(F.Size);
  id.MTimeNs = F.MTimeNs;
  id.CTimeNs = F.CTimeNs;
  return id;
}

TSourceId SourceIdAfterRead(int Handle, const struct stat& AtOpen) {
  struct stat now;
  const TSourceId before = SourceIdOf(AtOpen);
  // Any change during the read, or a failed status, gives an empty identity in place of the one
  // taken at open.
  if (Handle < 0 || fstat(Handle, &now) != 0 || SourceIdOf(now) != before) return {};
  return before;
}

TSourceRemover::~TSourceRemover() {
  if (FDir >= 0) ::close(FDir);
  for (const auto& [id, fd] : FHeld) ::close(fd);
}

void TSourceRemover::Hold(const TMovedSource& S) {
  // Linked sources, folders already held and any beyond the kMaxHeld cap are left to FolderOf's
  // single cached handle.
  if (S.Linked || FHeld.size() >= kMaxHeld || FHeld.count({S.DirDev, S.DirIno}) != 0) return;
  const int fd = OpenWalkedFolder(ParentFolder(S.Path), S.DirDev, S.DirIno);
  if (fd >= 0) FHeld.emplace(std::make_pair(S.DirDev, S.DirIno), fd);
}

int TSourceRemover::FolderOf(const TMovedSource& S) {
  if (const auto it = FHeld.find({S.DirDev, S.DirIno}); it != FHeld.end()) return it->second;
  const std::string folder = ParentFolder(S.Path);
  // The cached handle is reused only for the same path with the same device and inode; otherwise
  // it is replaced, and a failed open caches -1 so the next call tries again.
  if (FDir >= 0 && folder == FDirPath && FDirDev == S.DirDev && FDirIno == S.DirIno) return FDir;
  if (FDir >= 0) ::close(FDir);
  FDir = OpenWalkedFolder(folder, S.DirDev, S.DirIno);
  FDirPath = folder;
  FDirDev = S.DirDev;
  FDirIno = S.DirIno;
  return FDir;
}

TMoveResult TSourceRemover::Remove(const TMovedSource& S) {
  if (S.Linked) return TMoveResult::mrLinked;
  if (!S.Found.Known() || S.Read != S.Found) return TMoveResult::mrChanged;
  const int dir = FolderOf(S);
  if (dir < 0) return TMoveResult::mrChanged;
  const std::string name = PathFilePart(S.Path);
  struct stat st;
  // AT_SYMLINK_NOFOLLOW makes a link now standing at the name fail the regular-file test.
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || SourceIdOf(st) != S.Read)
    return TMoveResult::mrChanged;
  // Through the folder's handle, and only while it is the file that was read.
  const keeper::TFileId read = keeper::TFileId::Of(st);
  if (FOptions == doAllowUndo) {
    switch (keeper::TrashAt(dir, name, S.Path, &read)) {
      case keeper::krDone: return TMoveResult::mrDeleted;
      case keeper::krNotAgreed: return TMoveResult::mrChanged;
      default: return TMoveResult::mrFailed;
    }
  }
  // The user chose final deletion: the verified source is removed.
  if (keeper::DeleteVerifiedSource(dir, name, read)) return TMoveResult::mrDeleted;
  // A file that is gone or was replaced meanwhile counts as changed rather than as a failure.
  return errno == ESTALE || errno == ENOENT ? TMoveResult::mrChanged : TMoveResult::mrFailed;
}

const char* TSourceRemover::Reason(TMoveResult R) {
  switch (R) {
    case TMoveResult::mrLinked: return "reached through a linked folder: kept";
    case TMoveResult::mrChanged: return "changed since it was read: kept";
    default: return "";
  }
}

}  // namespace vsk
