/*
 * Copies and removes whole trees of files, links, folders and fifos through descriptor-relative
 * calls, never following a symbolic link at the named item. CopyTree dispatches through CopyItem
 * to a copy per type, and removes the partial copy when any step fails. RemoveTree, RemoveCopied
 * and ClearRunFolder walk folders through RemoveFolder, which empties a folder with a callback for
 * each entry and then removes it. ClearFolder deletes the entries of a folder the run owns, but
 * sends those of any other folder to the trash. ClearRunFolder sends staged user files to the
 * trash as well. Removals by RemoveTree and ClearFolder do not enter another mounted file system.
 */
#include "base/keeper/internal.h"
#include "base/keeper/runfolder.h"
#include "base/keeper/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace vsk::keeper {

namespace {

// Buffer size of CopyBytes: 1 MiB is read per pass, allocated once per copied file.
constexpr std::size_t kCopyBlock = 1 << 20;

// Closes a descriptor on every way out.
class TFd {
 public:
  explicit TFd(int Fd) : fd_(Fd) {}
  ~TFd() {
    if (fd_ >= 0) close(fd_);
  }
  // Not copyable, so only one object ever closes a given descriptor.
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  // Takes over Fd after closing any descriptor already held.
  void Reset(int Fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = Fd;
  }
  bool ok() const { return fd_ >= 0; }
  // Closes now, reporting the error a write may show only then.
  bool Close() {
    // The field is cleared before closing, so the destructor does not close the descriptor a
    // second time, whatever close returns.
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

int OpenFolder(int Dir, const std::string& Name) {
  // O_NOFOLLOW makes a symbolic link at Name fail to open instead of leading the walk into its
  // target; O_DIRECTORY rejects anything but a folder.
  return openat(Dir, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in an open folder, "." and ".." left out; false on a read error.
bool ListFolder(int Fd, std::vector<std::string>& Names) {
  // fdopendir takes over the descriptor it gets, and closedir closes it, so a duplicate is handed
  // over and Fd stays open for the caller.
  const int dup = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return false;
  DIR* dir = fdopendir(dup);
  if (!dir) {
    close(dup);
    return false;
  }
  // The copy shares its position with Fd: read from the start.
  rewinddir(dir);
  // readdir returns null both at the end and on error; errno is cleared first so that only a read
  // error leaves it non-zero.
  errno = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") Names.push_back(name);
  }
  const bool ok = errno == 0;
  closedir(dir);
  return ok;
}

// Copies From to To until end of file. A short write is resumed at the unwritten rest, and calls
// interrupted by a signal are retried; any other read or write error gives false with errno from
// that call.
bool CopyBytes(int From, int To) {
  std::vector<char> buf(kCopyBlock);
  while (true) {
    const ssize_t n = read(From, buf.data(), buf.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(To, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

// Owner (where allowed), mode and times of St onto the open Fd.
bool KeepAttributes(int Fd, const struct stat& St) {
  // Only root may give the copy another owner, so for other users the copy keeps the caller's
  // ownership; the mode is masked to permission, set-id and sticky bits.
  if (geteuid() == 0 && fchown(Fd, St.st_uid, St.st_gid) != 0) return false;
  const timespec times[2] = {St.st_atim, St.st_mtim};
  return fchmod(Fd, St.st_mode & 07777) == 0 && futimens(Fd, times) == 0;
}

bool CopyFile(int FromDir, const std::string& From, int ToDir, const std::string& To, const struct stat& St) {
  // O_NONBLOCK keeps the open from waiting when a fifo has taken the name since St was read; fstat
  // then checks that the opened item is still a regular file.
  TFd in(openat(FromDir, From.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat now;
  if (!in.ok() || fstat(in.get(), &now) != 0 || !S_ISREG(now.st_mode)) return false;
  // O_EXCL never writes into an existing item at To; the copy starts owner-only and gets St's mode
  // only after its bytes are in.
  TFd out(openat(ToDir, To.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.ok()) return false;
  const bool ok = CopyBytes(in.get(), out.get()) && KeepAttributes(out.get(), St);
  // Close is checked too, since a write error may only show at close; a failed copy leaves the
  // partial file for the caller to remove.
  return out.Close() && ok;
}

bool CopyItem(int FromDir, const std::string& From, int ToDir, const std::string& To);

bool CopyFolder(int FromDir, const std::string& From, int ToDir, const std::string& To, const struct stat& St) {
  TFd in(OpenFolder(FromDir, From));
  // The new folder is made 0700 so it can be filled even when the source is read-only; its own
  // mode and times are set only after the entries, because adding entries would change its
  // modification time.
  if (!in.ok() || mkdirat(ToDir, To.c_str(), 0700) != 0) return false;
  TFd out(OpenFolder(ToDir, To));
  std::vector<std::string> names;
  if (!out.ok() || !ListFolder(in.get(), names)) return false;
  for (const std::string& name : names)
    if (!CopyItem(in.get(), name, out.get(), name)) return false;
  return KeepAttributes(out.get(), St);
}

bool CopyLink(int FromDir, const std::string& From, int ToDir, const std::string& To, const struct stat& St) {
  // St.st_size gives the target's length; when it is 0, a 256-byte buffer is tried. A result that
  // fills the buffer may be cut short, so the copy fails rather than make a wrong link.
  std::vector<char> target(static_cast<std::size_t>(St.st_size > 0 ? St.st_size : 255) + 1);
  const ssize_t n = readlinkat(FromDir, From.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return false;
  target[static_cast<std::size_t>(n)] = '\0';
  if (symlinkat(target.data(), ToDir, To.c_str()) != 0) return false;
  const timespec times[2] = {St.st_atim, St.st_mtim};
  // Link times are kept where the system allows; a failure here does not fail the copy.
  utimensat(ToDir, To.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return true;
}

bool CopyItem(int FromDir, const std::string& From, int ToDir, const std::string& To) {
  struct stat st;
  if (fstatat(FromDir, From.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISREG(st.st_mode)) return CopyFile(FromDir, From, ToDir, To, st);
  if (S_ISDIR(st.st_mode)) return CopyFolder(FromDir, From, ToDir, To, st);
  if (S_ISLNK(st.st_mode)) return CopyLink(FromDir, From, ToDir, To, st);
  if (S_ISFIFO(st.st_mode)) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return mkfifoat(ToDir, To.c_str(), st.st_mode & 07777) == 0 &&
           utimensat(ToDir, To.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
  }
  // Sockets, devices and any other type are not copied.
  return false;
}

// Removes the entries of a folder for which Keep says nothing else, then
// the folder itself; false when anything stayed.
bool RemoveFolder(int Dir, const std::string& Name, const std::function<bool(int, const std::string&)>& Entry) {
  // A folder made read-only (by restored attributes, say) is still the
  // keeper's to empty.
  TFd fd(OpenFolder(Dir, Name));
  // When the folder cannot be opened for lack of permission, the owner's read, write and search
  // bits are added to its mode and it is opened again.
  struct stat st;
  if (!fd.ok() && errno == EACCES && fstatat(Dir, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode) && fchmodat(Dir, Name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0) == 0)
    fd.Reset(OpenFolder(Dir, Name));
  // An opened folder that lacks any owner bit gets them all, so its entries can be listed and
  // unlinked; a failure here shows up later in the removals.
  if (fd.ok() && fstat(fd.get(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
    fchmod(fd.get(), (st.st_mode & 07777) | S_IRWXU);
  std::vector<std::string> names;
  if (!fd.ok() || !ListFolder(fd.get(), names)) return false;
  bool all = true;
  // Entry is called before the && is tested, so every entry is tried even after one has failed.
  for (const std::string& name : names) all = Entry(fd.get(), name) && all;
  // The folder itself is removed only when every entry went.
  return all && unlinkat(Dir, Name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

bool CopyTree(int FromDir, const std::string& FromName, int ToDir, const std::string& ToName) {
  if (CopyItem(FromDir, FromName, ToDir, ToName)) return true;
  // errno is kept from the failed copy step, not from the removal of the partial copy.
  const int saved = errno;
  RemoveTree(ToDir, ToName);
  errno = saved;
  return false;
}

bool RemoveTree(int Dir, const std::string& Name, dev_t Device) {
  struct stat st;
  // An item already gone counts as removed.
  if (fstatat(Dir, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlinkat(Dir, Name.c_str(), 0) == 0;
  // Another file system mounted inside is not entered.
  if (Device != 0 && st.st_dev != Device) return false;
  const dev_t device = st.st_dev;
  return RemoveFolder(Dir, Name,
                      [device](int Inner, const std::string& Entry) { return RemoveTree(Inner, Entry, device); });
}

void ClearRunFolder(int Fd, int ParentDir, const std::string& ParentPath, bool Staging) {
  struct stat self;
  if (fstat(Fd, &self) != 0) return;
  // Set journals are replayed before the folder is listed, so the listing sees what the replay
  // leaves.
  if (Staging) ReplaySetJournals(Fd, ParentDir, ParentPath);
  std::vector<std::string> names;
  // A listing error is not reported; whatever was read is still cleared.
  ListFolder(Fd, names);
  const std::string prefix = kTrashPrefix;
  for (const std::string& name : names) {
    // Only a name longer than kTrashPrefix that starts with it is trashed: kTrashPrefix followed
    // by "a.txt" is recorded as ParentPath joined with "a.txt". When trashing does not succeed,
    // the item is removed like any other entry.
    if (Staging && name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size()) {
      // A user's file on its way to the Trash: it goes there.
      if (TrashAt(Fd, name, JoinFolderPath(ParentPath, name.substr(prefix.size())), nullptr) == krDone) continue;
    }
    RemoveTree(Fd, name, self.st_dev);
  }
}

bool ClearFolder(int Fd, dev_t Device) {
  struct stat self;
  if (fstat(Fd, &self) != 0 || !S_ISDIR(self.st_mode)) return false;
  // Device 0 means the folder's own file system.
  if (Device == 0) Device = self.st_dev;
  // A folder made read-only (by restored attributes, say) is emptied too.
  if ((self.st_mode & S_IRWXU) != S_IRWXU) fchmod(Fd, (self.st_mode & 07777) | S_IRWXU);
  // Entries of a folder the run owns are deleted; those of any other folder are trashed under
  // their path inside it, which is looked up only in that case.
  const bool own = Owned(TFileId::Of(self));
  std::vector<std::string> names;
  if (!ListFolder(Fd, names)) return false;
  const std::string folder = own ? std::string() : FolderPathOf(Fd);
  bool all = true;
  for (const std::string& name : names) {
    struct stat st;
    // An entry that can no longer be examined, such as one that vanished meanwhile, is skipped
    // without making the result false.
    if (fstatat(Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Another file system mounted inside is not the folder's to empty.
    if (S_ISDIR(st.st_mode) && st.st_dev != Device) {
      all = false;
      continue;
    }
    const bool gone = own ? RemoveTree(Fd, name, Device)
                          : TrashAt(Fd, name, JoinFolderPath(folder, name), nullptr) == krDone;
    all = gone && all;
  }
  return all;
}

// Removes Name only as far as it still matches CopyName: same file type, and for regular files the
// same size and modification time to the nanosecond. Folders are compared entry by entry with the
// same names in the copy, and a folder goes only when all its entries did. A missing original
// counts as removed; an item with no counterpart, or one changed since the copy, stays and makes
// the result false.
bool RemoveCopied(int Dir, const std::string& Name, int CopyDir, const std::string& CopyName) {
  struct stat st, copy;
  if (fstatat(Dir, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (fstatat(CopyDir, CopyName.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if ((st.st_mode & S_IFMT) != (copy.st_mode & S_IFMT)) return false;
  if (S_ISREG(st.st_mode) && (st.st_size != copy.st_size || st.st_mtim.tv_sec != copy.st_mtim.tv_sec ||
                              st.st_mtim.tv_nsec != copy.st_mtim.tv_nsec))
    return false;
  if (!S_ISDIR(st.st_mode)) return unlinkat(Dir, Name.c_str(), 0) == 0;
  TFd copyFd(OpenFolder(CopyDir, CopyName));
  if (!copyFd.ok()) return false;
  const int inCopy = copyFd.get();
  return RemoveFolder(Dir, Name,
                      [inCopy](int Inner, const std::string& Entry) { return RemoveCopied(Inner, Entry, inCopy, Entry); });
}

}  // namespace vsk::keeper
