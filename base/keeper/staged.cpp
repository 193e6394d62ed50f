#include "base/keeper/staged.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/keeper/internal.h"
#include "base/keeper/runfolder.h"
#include "base/keeper/trash.h"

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
  // Closed as for placing: a write error the file system shows only now
  // fails the file's placing later.
  if (FFd >= 0) CloseChecked();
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

bool TStagedFile::Finish() {
  if (FFd >= 0 && FName.empty() && !NameInStaging()) return false;
  return CloseChecked();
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
  return CloseAndPut({}, {}, rpTrash);
}

TKeepResult TStagedFile::CloseAndPut(const TFileId& Agreed, const std::string& OriginalPath, TReplaced Fate,
                                     const std::string& Aside) {
  const TFileId made = FFd >= 0 ? IdentityOf(FFd) : IdentityAt(FStaging->Fd(), FName);
  if (!CloseChecked()) return krFailed;
  const TKeepResult r =
      Aside.empty() ? ReplaceAgreed(FStaging->Fd(), FName, FDir, FLeaf, Agreed, OriginalPath, &FTrashedAs, Fate)
                    : keeper::ReplaceKeepingAside(FStaging->Fd(), FName, FDir, FLeaf, Agreed, Aside, &FTrashedAs);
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
  if (!NameForExchange()) return krFailed;
  return CloseAndPut(Agreed, OriginalPath, Fate);
}

TKeepResult TStagedFile::ReplaceKeepingAside(const TFileId& Agreed, const std::string& Aside) {
  if (!Agreed.Present) return PlaceNew();
  if (FPlaced || FDir < 0 || (FFd < 0 && FName.empty()) || Aside.empty()) {
    errno = Aside.empty() ? EINVAL : EBADF;
    return krFailed;
  }
  FTrashedAs.clear();
  if (!NameForExchange()) return krFailed;
  return CloseAndPut(Agreed, {}, rpTrash, Aside);
}

bool TStagedFile::NameForExchange() {
  // A name first (the exchange needs one), then closed and checked:
  // nothing is replaced by a file whose writing failed.
  if (FFd >= 0 && !NameInStaging()) return false;
  if (FName.compare(0, sizeof kTrashPrefix - 1, kTrashPrefix) != 0) {
    // Renamed for the Trash within the staging folder, as NameInStaging names.
    std::string name = TrashBoundName();
    if (IdentityAt(FStaging->Fd(), name).Present) name = FStaging->NewEntryName(kTrashPrefix);
    // The staging folder is this process's own: a name free there stays free.
    if (renameat(FStaging->Fd(), FName.c_str(), FStaging->Fd(), name.c_str()) != 0) return false;
    FName = name;
  }
  return true;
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

TKeepResult WriteWholeFile(const std::string& Path, const std::string& Data, const TFileId& Agreed, TReplaced Fate,
                           mode_t Mode) {
  const auto slash = Path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? Path : Path.substr(slash + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || leaf.empty()) {
    if (dir >= 0) ::close(dir);
    errno = EINVAL;
    return krFailed;
  }
  TKeepResult result = krFailed;
  {
    TStagedFile staged(dir, leaf);
    bool ok = staged.Open();
    for (std::size_t done = 0; ok && done < Data.size();) {
      const ssize_t n = ::write(staged.Handle(), Data.data() + done, Data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    if (ok && fchmod(staged.Handle(), Mode) == 0 && fsync(staged.Handle()) == 0)
      result = staged.Replace(Agreed, Path[0] == '/' ? Path : std::string(), Fate);
  }
  const int error = errno;
  if (result == krDone) fsync(dir);
  ::close(dir);
  errno = error;
  return result;
}

// ---- Sets

namespace {

// One member of a set placing as its journal records it.
struct TJournalEntry {
  std::string Staged;  // its name in the staging folder
  std::string Leaf;    // the name it takes
  bool Agreed = false; // it replaces an agreed file (else takes a free name)
  dev_t Dev = 0;       // the new file
  ino_t Ino = 0;
};

void PutField(std::string& Out, const std::string& Field) {
  Out += std::to_string(Field.size()) + ":" + Field;
}

bool GetField(std::istream& In, std::string& Field) {
  std::size_t size = 0;
  char colon = 0;
  if (!(In >> size) || !In.get(colon) || colon != ':' || size > 4096) return false;
  Field.assign(size, '\0');
  return static_cast<bool>(In.read(Field.data(), static_cast<std::streamsize>(size)));
}

// Writes the journal Name in the staging folder Fd whole (under another
// name first: a journal is never seen half written).
bool WriteJournal(int Fd, const std::string& Name, bool Done, TReplaced Fate,
                  const std::vector<TJournalEntry>& Entries) {
  std::string text = std::string(Done ? "done " : "placing ") + (Fate == rpDrop ? "drop" : "trash") + "\n";
  for (const TJournalEntry& e : Entries) {
    PutField(text, e.Staged);
    PutField(text, e.Leaf);
    text += " " + std::to_string(e.Agreed ? 1 : 0) + " " + std::to_string(e.Dev) + " " + std::to_string(e.Ino) + "\n";
  }
  const std::string temp = Name + ".new";
  const int out = openat(Fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(out, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ::close(out) == 0 && ok;
  // Within this process's own folder: the journal before is its own.
  if (ok && renameat(Fd, temp.c_str(), Fd, Name.c_str()) == 0) return true;
  unlinkat(Fd, temp.c_str(), 0);
  return false;
}

bool ReadJournal(int Fd, const std::string& Name, bool& Done, TReplaced& Fate, std::vector<TJournalEntry>& Entries) {
  const int in = openat(Fd, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(in);
  std::istringstream is(text);
  std::string state, fate;
  if (!(is >> state >> fate) || (state != "done" && state != "placing")) return false;
  Done = state == "done";
  Fate = fate == "drop" ? rpDrop : rpTrash;
  is.get();
  for (TJournalEntry e; is.peek() != EOF;) {
    int agreed = 0;
    unsigned long long dev = 0, ino = 0;
    if (!GetField(is, e.Staged) || !GetField(is, e.Leaf) || !(is >> agreed >> dev >> ino)) return false;
    e.Agreed = agreed != 0;
    e.Dev = static_cast<dev_t>(dev);
    e.Ino = static_cast<ino_t>(ino);
    Entries.push_back(e);
    is.get();
  }
  return true;
}

bool IsNew(int Dir, const std::string& Name, const TJournalEntry& E) {
  const TFileId now = IdentityAt(Dir, Name);
  return now.Present && now.Dev == E.Dev && now.Ino == E.Ino;
}

// Where the old file of a member stands once displaced: at the member's
// staging name after an exchange, or withdrawn beside it where the file
// system has no exchange.
std::string Withdrawn(const TJournalEntry& E) { return E.Staged + ".old"; }

// Undoes the placing of one member, whatever step it reached: the old file
// back at its name (the new one back in the staging folder), or the new
// one taken back from a name that was free. The new file is taken back
// only while it is the one at the name.
void Undo(int Staging, int Dir, const std::string& ParentPath, const TJournalEntry& E) {
  const bool withdrawn = E.Agreed && IdentityAt(Staging, Withdrawn(E)).Present;
  if (IsNew(Dir, E.Leaf, E)) {
    if (E.Agreed && !withdrawn) {
      if (IdentityAt(Staging, E.Staged).Present && !IsNew(Staging, E.Staged, E))
        Rename2(Staging, E.Staged.c_str(), Dir, E.Leaf.c_str(), RENAME_EXCHANGE);
      return;
    }
    // Into the process's own folder, at a name free there.
    if (IdentityAt(Staging, E.Staged).Present || renameat(Dir, E.Leaf.c_str(), Staging, E.Staged.c_str()) != 0)
      return;
  }
  if (withdrawn && PlaceNew(Staging, Withdrawn(E), Dir, E.Leaf) != krDone)
    TrashAt(Staging, Withdrawn(E), JoinFolderPath(ParentPath, E.Leaf), nullptr);
}

// The old file a placed member displaced goes, as Fate says.
void Dispose(int Staging, const std::string& ParentPath, const TJournalEntry& E, TReplaced Fate) {
  if (!E.Agreed) return;
  const std::string old = IdentityAt(Staging, Withdrawn(E)).Present ? Withdrawn(E) : E.Staged;
  if (!IdentityAt(Staging, old).Present || IsNew(Staging, old, E)) return;
  if (Fate == rpDrop && unlinkat(Staging, old.c_str(), 0) == 0) return;
  TrashAt(Staging, old, JoinFolderPath(ParentPath, E.Leaf), nullptr);
}

}  // namespace

void ReplaySetJournals(int Fd, int ParentDir, const std::string& ParentPath) {
  const std::string prefix = kJournalPrefix;
  DIR* dir = nullptr;
  const int dup = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0 || !(dir = fdopendir(dup))) {
    if (dup >= 0) ::close(dup);
    return;
  }
  // The copy shares its position with Fd: read from the start.
  rewinddir(dir);
  std::vector<std::string> journals;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".new") != 0)
      journals.push_back(name);
  }
  closedir(dir);
  for (const std::string& journal : journals) {
    bool done = false;
    TReplaced fate = rpTrash;
    std::vector<TJournalEntry> entries;
    if (ReadJournal(Fd, journal, done, fate, entries)) {
      for (const TJournalEntry& e : entries) {
        if (done)
          Dispose(Fd, ParentPath, e, fate);
        else
          Undo(Fd, ParentDir, ParentPath, e);
      }
    }
    unlinkat(Fd, journal.c_str(), 0);
  }
}

namespace {
std::atomic<TStagedSet::TPlacedHook> GPlacedHook{nullptr};
}  // namespace

void TStagedSet::SetPlacedHookForTest(TPlacedHook Hook) { GPlacedHook = Hook; }

TStagedFile* TStagedSet::Add(const std::string& Leaf) {
  auto member = std::make_unique<TStagedFile>(FDir, Leaf);
  if (!member->Open(true)) return nullptr;
  FMembers.push_back(std::move(member));
  return FMembers.back().get();
}

TKeepResult TStagedSet::Commit(const std::vector<TFileId>& Agreed, TReplaced Fate) {
  if (Agreed.size() != FMembers.size() || FMembers.empty()) {
    errno = EINVAL;
    return krFailed;
  }
  // Every member written out whole, and every name as agreed, before
  // anything is placed.
  std::vector<TJournalEntry> entries;
  for (std::size_t i = 0; i < FMembers.size(); ++i) {
    TStagedFile& m = *FMembers[i];
    if (m.FPlaced || m.FName.empty() || !m.FStaging || !m.Finish()) {
      if (errno == 0) errno = EBADF;
      return krFailed;
    }
    const TFileId now = IdentityAt(FDir, m.FLeaf);
    if (Agreed[i].IsFolder()) {
      errno = EISDIR;
      return krFailed;
    }
    if (!(now == Agreed[i])) return Agreed[i].Present ? krNotAgreed : krTaken;
    TJournalEntry e;
    e.Staged = m.FName;
    e.Leaf = m.FLeaf;
    e.Agreed = Agreed[i].Present;
    e.Dev = m.FMade.Dev;
    e.Ino = m.FMade.Ino;
    entries.push_back(e);
  }
  // All members share the staging folder of the folder.
  const std::shared_ptr<TRunFolder> staging = FMembers.front()->FStaging;
  const int fd = staging->Fd();
  const std::string journal = staging->NewEntryName(kJournalPrefix);
  if (!WriteJournal(fd, journal, false, Fate, entries)) return krFailed;
  const std::string parent = FolderPathOf(FDir);
  const auto undo = [&](std::size_t Count, TKeepResult Result) {
    const int error = errno;
    for (std::size_t j = Count; j-- > 0;) Undo(fd, FDir, parent, entries[j]);
    unlinkat(fd, journal.c_str(), 0);
    errno = error;
    return Result;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TJournalEntry& e = entries[i];
    if (!e.Agreed) {
      const TKeepResult r = keeper::PlaceNew(fd, e.Staged, FDir, e.Leaf);
      if (r != krDone) return undo(i + 1, r);
      if (const TPlacedHook hook = GPlacedHook) hook(i + 1, false);
      continue;
    }
    if (Rename2(fd, e.Staged.c_str(), FDir, e.Leaf.c_str(), RENAME_EXCHANGE) == 0) {
      if (!(IdentityAt(fd, e.Staged) == Agreed[i])) {
        Rename2(fd, e.Staged.c_str(), FDir, e.Leaf.c_str(), RENAME_EXCHANGE);
        return undo(i + 1, krNotAgreed);
      }
      if (const TPlacedHook hook = GPlacedHook) hook(i + 1, false);
      continue;
    }
    if (errno != EINVAL && errno != ENOSYS) return undo(i + 1, krFailed);
    // No exchange here: the old file is withdrawn into the staging folder
    // and checked there, then the new one takes the free name.
    if (renameat(FDir, e.Leaf.c_str(), fd, Withdrawn(e).c_str()) != 0) return undo(i + 1, krFailed);
    if (!(IdentityAt(fd, Withdrawn(e)) == Agreed[i])) return undo(i + 1, krNotAgreed);
    const TKeepResult r = keeper::PlaceNew(fd, e.Staged, FDir, e.Leaf);
    if (r != krDone) return undo(i + 1, r);
    if (const TPlacedHook hook = GPlacedHook) hook(i + 1, false);
  }
  // Placed whole: from here on a kill finishes the placing.
  WriteJournal(fd, journal, true, Fate, entries);
  if (const TPlacedHook hook = GPlacedHook) hook(entries.size(), true);
  for (auto& m : FMembers) {
    m->FPlaced = true;
    if (m->FLedger) Own(m->FMade);
  }
  for (const TJournalEntry& e : entries) Dispose(fd, parent, e, Fate);
  unlinkat(fd, journal.c_str(), 0);
  for (auto& m : FMembers) {
    m->FName.clear();
    m->FStaging.reset();
  }
  return krDone;
}

}  // namespace vsk::keeper
