#include "base/foldertree.h"

#include "base/keeper/keeper.h"
#include "base/keeper/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vsk {

std::vector<std::string> FolderEntryNames(int DirFd) {
  std::vector<std::string> names;
  const int fd = dup(DirFd);
  if (fd < 0) return names;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return names;
  }
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int OpenFolderAt(int DirFd, const char* Name) {
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(DirFd, Name, flags);
  if (fd < 0 && errno == EACCES) {
    // A folder made read-only (by restored attributes, say) is still ours.
    struct stat st;
    if (fstatat(DirFd, Name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        fchmodat(DirFd, Name, (st.st_mode & 07777) | S_IRWXU, 0) == 0)
      fd = openat(DirFd, Name, flags);
  }
  return fd;
}

void ClearFolderAt(int DirFd, dev_t Device) { keeper::ClearFolder(DirFd, Device); }

bool RemoveFolderAt(int DirFd, const char* Name) {
  const int fd = OpenFolderAt(DirFd, Name);
  if (fd < 0) return false;
  const keeper::TFileId folder = keeper::IdentityOf(fd);
  ::close(fd);
  if (keeper::Owned(folder)) return keeper::RemoveOwnTree(DirFd, Name);
  // Not the process's own: the folder goes to the Trash whole, and only
  // while the name still leads to it.
  return keeper::TrashAt(DirFd, Name, {}, &folder) == keeper::krDone;
}

}  // namespace vsk
