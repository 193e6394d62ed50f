/*
 * Reads, locks and replaces files that other programs may edit at the same time. SharedFileTarget
 * follows links to the real file, and ReadSharedFile reads that file whole and records a
 * TFileStamp of it. A caller then holds a TExclusiveLock while it edits and calls
 * ReplaceSharedFile with that stamp. ReplaceSharedFile writes a staged file in the target's folder
 * and lets the keeper swap it in only while the file still matches the stamp. The stamp is device,
 * inode, size and modification time, so any rewrite or replacement in between shows up as a
 * different stamp.
 */
#include "platform/sharedfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/keeper/staged.h"

namespace vsk {

namespace {

// More links than this in a row are taken as a loop, as the kernel does.
constexpr int kMaxLinks = 40;

// Reads to end of file and retries on EINTR. It fails as soon as the text passes MaxSize, so a
// file that grew after fstat is refused rather than read in part.
bool ReadAll(int Fd, std::string& Out, off_t MaxSize) {
  char buf[65536];
  while (true) {
    const ssize_t n = read(Fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Out.append(buf, static_cast<std::size_t>(n));
    if (Out.size() > static_cast<std::size_t>(MaxSize)) return false;
  }
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped; EINTR is
// retried.
bool WriteAll(int Fd, const std::string& Data) {
  std::size_t done = 0;
  while (done < Data.size()) {
    const ssize_t n = write(Fd, Data.data() + done, Data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Two stamps of nothing are equal whatever their other fields hold. Nanoseconds count too, so two
// writes within one second still differ where the file system records them.
bool TFileStamp::operator==(const TFileStamp& o) const {
  if (Exists != o.Exists) return false;
  if (!Exists) return true;
  return Device == o.Device && Inode == o.Inode && Size == o.Size && Modified.tv_sec == o.Modified.tv_sec &&
         Modified.tv_nsec == o.Modified.tv_nsec;
}

TFileStamp StampOf(const struct stat& St) {
  TFileStamp s;
  s.Exists = true;
  s.Device = St.st_dev;
  s.Inode = St.st_ino;
  s.Size = St.st_size;
  s.Modified = St.st_mtim;
  return s;
}

// The type is set to S_IFREG for every stamp that exists, since stamps stand for regular files
// that were read.
keeper::TFileId IdOfStamp(const TFileStamp& Stamp) {
  keeper::TFileId id;
  if (!Stamp.Exists) return id;
  id.Present = true;
  id.Dev = Stamp.Device;
  id.Ino = Stamp.Inode;
  id.Type = S_IFREG;
  id.Size = Stamp.Size;
  id.MTime = Stamp.Modified;
  return id;
}

// stat follows links, so this is the stamp of the file at the end of the chain.
TFileStamp StampFile(const std::string& Name) {
  struct stat st;
  if (stat(Name.c_str(), &st) != 0) return {};
  return StampOf(st);
}

// For example, "a/b" gives "a", "b" gives "." and "/b" gives "/".
std::string FolderOf(const std::string& Path) {
  const auto slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return Path.substr(0, slash);
}

// Hops run from 0 to kMaxLinks, so at most 41 lstat calls are made. A name missing at hop 0 is a
// free name and comes back as it is. A name missing at a later hop means a link points at nothing.
bool SharedFileTarget(const std::string& Name, std::string& Target, std::string& Error) {
  std::string name = Name;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT && hop == 0) {
        Target = name;
        return true;
      }
      Error = errno == ENOENT ? "'" + Name + "' is a link to '" + name + "', which does not exist"
                              : "Cannot look at '" + name + "'";
      return false;
    }
    if (!S_ISLNK(st.st_mode)) {
      Target = name;
      return true;
    }
    // A link's st_size is the length of its text; where it reads 0, 255 is used instead. The extra
    // byte lets a result that fills the whole buffer be caught as cut short.
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(name.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
      Error = "Cannot read the link '" + name + "'";
      return false;
    }
    std::string next(buf.data(), static_cast<std::size_t>(n));
    if (next.empty()) {
      Error = "The link '" + name + "' is empty";
      return false;
    }
    // A relative link is resolved against the link's own folder. For example, "/h/.cfg/x" pointing
    // to "../dot/x" gives "/h/.cfg/../dot/x".
    name = next[0] == '/' ? next : FolderOf(name) + "/" + next;
  }
  Error = "Too many links at '" + Name + "'";
  return false;
}

// On any failure Text is left empty and Stamp is default, so the caller never holds a partial
// read.
TSharedRead ReadSharedFile(const std::string& Target, std::string& Text, TFileStamp& Stamp, off_t MaxSize) {
  Text.clear();
  Stamp = {};
  struct stat st;
  // Looked at before opening, so that a device is never opened, and again
  // through the descriptor, which is what is read. Opening does not wait
  // for a FIFO's writer.
  if (stat(Target.c_str(), &st) != 0) return errno == ENOENT ? TSharedRead::Missing : TSharedRead::Failed;
  if (!S_ISREG(st.st_mode)) return TSharedRead::Failed;
  const int fd = open(Target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? TSharedRead::Missing : TSharedRead::Failed;
  // The stamp comes from fstat on the open descriptor, so it describes the file that was actually
  // read even if the name changed after stat. The size check refuses a large file before any of it
  // is read.
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxSize && ReadAll(fd, Text, MaxSize);
  close(fd);
  if (!ok) {
    Text.clear();
    return TSharedRead::Failed;
  }
  Stamp = StampOf(st);
  return TSharedRead::Read;
}

TExclusiveLock::~TExclusiveLock() {
  if (fd_ >= 0) close(fd_);
}

// O_NOFOLLOW keeps a link at the lock file's name from being followed; a new lock file gets mode
// 0600.
bool TExclusiveLock::OnFile(const std::string& LockFile) {
  return Take(open(LockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
}

bool TExclusiveLock::OnFolder(const std::string& Folder) {
  return Take(open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// flock blocks until the lock is free. On failure Fd is closed and any lock already held stays. On
// success the old descriptor is closed, which releases its lock.
bool TExclusiveLock::Take(int Fd) {
  if (Fd < 0) return false;
  while (flock(Fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(Fd);
      return false;
    }
  }
  if (fd_ >= 0) close(fd_);
  fd_ = Fd;
  return true;
}

// Everything goes through one folder descriptor, so the checks and the staged file refer to the
// same folder. A Target ending in "/" has an empty leaf and is Failed.
TSharedWrite ReplaceSharedFile(const std::string& Target, const std::string& Text, const TFileStamp& Seen,
                               mode_t NewMode, TFileStamp& Stamp, const std::string& Aside, std::string* KeptAs) {
  const auto slash = Target.rfind('/');
  const std::string leaf = slash == std::string::npos ? Target : Target.substr(slash + 1);
  if (leaf.empty()) return TSharedWrite::Failed;
  const int dir = open(FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return TSharedWrite::Failed;
  TSharedWrite result = TSharedWrite::Failed;
  {
    struct stat now;
    // Links are not followed here, so a link now standing at the name has a different inode from
    // Seen and counts as Changed.
    const bool existed = fstatat(dir, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    keeper::TStagedFile staged(dir, leaf);
    if (existed != Seen.Exists || (existed && !(StampOf(now) == Seen))) {
      // Another program wrote it since it was read: its edit is not to be
      // lost under ours.
      result = TSharedWrite::Changed;
    } else if (existed && (!S_ISREG(now.st_mode) || (now.st_mode & 0222) == 0 ||
                           faccessat(dir, leaf.c_str(), W_OK, AT_EACCESS) != 0)) {
      // A name that is not a regular file is Failed. A regular file is ReadOnly if no write bit is
      // set or access is refused. For example, mode 0444 gives (0444 & 0222) == 0, so it is
      // ReadOnly even for the superuser, whom faccessat would let write.
      result = S_ISREG(now.st_mode) ? TSharedWrite::ReadOnly : TSharedWrite::Failed;
    } else if (staged.Open()) {
      // Mask 07777 carries over the setuid, setgid and sticky bits along with the permissions.
      const mode_t mode = existed ? (now.st_mode & 07777) : NewMode;
      // Run as the superuser (under sudo), the file stays its owner's.
      const bool owned = !existed || geteuid() != 0 || fchown(staged.Handle(), now.st_uid, now.st_gid) == 0;
      if (owned && WriteAll(staged.Handle(), Text) && fchmod(staged.Handle(), mode) == 0 &&
          fsync(staged.Handle()) == 0) {
        const keeper::TFileId agreed = IdOfStamp(Seen);
        // The agreed identity makes the keeper swap only while the same file is still there. A
        // relative Target is passed as an empty string.
        const keeper::TKeepResult r =
            Aside.empty() ? staged.Replace(agreed, Target[0] == '/' ? Target : std::string(), keeper::rpDrop)
                          : staged.ReplaceKeepingAside(agreed, Aside);
        if (r == keeper::krDone) {
          struct stat st;
          // If this fstatat fails, Stamp keeps what the caller passed in, although the result is
          // still Written.
          if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) Stamp = StampOf(st);
          if (KeptAs) *KeptAs = Aside.empty() ? std::string() : staged.KeptAs();
          // The fsync of the folder makes the swap itself durable; its return value does not
          // change the result.
          fsync(dir);
          result = TSharedWrite::Written;
        } else if (r == keeper::krNotAgreed || r == keeper::krTaken) {
          result = TSharedWrite::Changed;
        }
      }
    }
  }
  close(dir);
  return result;
}

}  // namespace vsk
