#pragma once
// Run folders: the only places a named scratch file may stand. A run
// folder is private to one process: named "<Tag>.<host>.<pid>.<random>"
// (so its owner is known), mode 0700, and locked (flock on the folder
// itself) for as long as the process holds it; the system frees the lock
// with the process however it ended. A run killed before it removed its
// folder leaves it; the next run that makes a run folder of the same tag
// in the same place sweeps it once its owner is gone.
//
// What a run folder holds is the run's own and goes with it, except, in a
// staging folder, the entries whose names begin with kTrashPrefix: those
// hold a user's file on its way to the Trash (the file an exchange
// displaced), and a sweep sends them to the Trash instead, as the run
// would have.
//
// Two kinds:
// - the staging folder of a folder (tag kStagingTag, hidden): made in the
//   folder of the outputs on first need, shared by every staged file of
//   the process in that folder, and removed when the last lets go of it;
// - a run folder a tool makes for its own work (TRunFolder::Make), e.g.
//   the converter's folder in the temporary folder.

#include <sys/types.h>
#include <time.h>

#include <memory>
#include <string>

namespace vsk::keeper {

inline constexpr char kStagingTag[] = ".vsk-run";
// A name in a run folder beginning with this holds a file bound for the
// Trash; the rest of its name is the name it had in the parent folder
// (where that fits a name).
inline constexpr char kTrashPrefix[] = "t.";

class TRunFolder {
 public:
  TRunFolder() = default;
  // Removes the folder as Remove does.
  ~TRunFolder();
  TRunFolder(const TRunFolder&) = delete;
  TRunFolder& operator=(const TRunFolder&) = delete;

  // Makes a fresh run folder of this process in Parent (a path) or in the
  // open folder ParentDir, after sweeping the folders of the same Tag
  // there whose owners are gone (unless Sweep is false: the caller swept
  // that folder already). False with errno.
  bool Make(const std::string& Parent, const std::string& Tag);
  bool MakeAt(int ParentDir, const std::string& Tag, bool Sweep = true);
  // Empties and removes the folder (entries bound for the Trash go there),
  // and frees its lock.
  void Remove();
  // Lets go of the folder's handles (and so of its lock) while keeping it,
  // for a disk that is to leave the drive; Reattach takes it up again in
  // ParentDir, false with errno when it is not there as this left it.
  void Detach();
  bool Reattach(int ParentDir);
  // Lets go of the folder for good: it stays as it is when this object
  // goes, for what another program reads after the run has ended. The
  // first sweep after this process is gone removes it, or a sweep by age
  // (SweepLeftRunFolders) while it lives.
  void LetGo();
  bool Made() const { return FFd >= 0; }
  // The folder's path (empty for one made with MakeAt) and its handle.
  const std::string& Path() const { return FPath; }
  int Fd() const { return FFd; }
  // The folder's name in its parent.
  const std::string& Name() const { return FName; }
  // Whether this folder is the one named Name in the open folder Dir.
  bool StandsIn(int Dir) const;
  // A fresh name for an entry in the folder, beginning with Prefix.
  std::string NewEntryName(const std::string& Prefix = "s.");
  // Removes the file or link at Relative ("a/b.txt") below the folder,
  // reached from the folder's own handle without following a link on the
  // way: what a run folder holds is the run's. False with errno (EISDIR
  // for a folder, ENOENT when nothing is there).
  bool RemoveInside(const std::string& Relative);

 private:
  int FParent = -1;  // held open: the folder is removed through it
  int FFd = -1;
  std::string FPath;
  std::string FName;
  std::string FParentPath;
  std::string FTag;
};

// Removes the run folders of Tag in Parent whose owners are gone: only
// folders of this host and user, named for a process id that no longer
// exists, whose lock can be taken. Never follows a link. Returns how many
// went.
int SweepRunFolders(const std::string& Parent, const std::string& Tag);
int SweepRunFoldersAt(int ParentDir, const std::string& Tag);

// Removes the run folders of Tag in Parent that were let go of to outlive
// their run (TRunFolder::LetGo: what another program reads after the run
// ended, say a mail attachment), and those a killed run left, once they have not changed for MinAge
// seconds: only folders of this host and user whose lock can be taken,
// whatever became of the process that made them. Never follows a link.
// Returns how many went.
int SweepLeftRunFolders(const std::string& Parent, const std::string& Tag, time_t MinAge);

// The staging folder of this process in the open folder Dir, made (after a
// sweep of the dead ones there) when there is none yet. Null with errno.
std::shared_ptr<TRunFolder> StagingFolder(int Dir);

// A new empty scratch file for a library that takes files by name: made in
// this process's run folder in Folder (the system's temporary folder when
// empty), which stays until its last scratch file is removed
// (RemoveScratchFile) or the process ends; the next run sweeps it after a
// kill. The file is in the ledger, so the
// run may open it again, empty it and remove it. Its path; empty with
// errno when it cannot be made.
std::string MakeScratchFile(const std::string& Folder);
// Removes a file MakeScratchFile made (the run folder goes with the last of
// them); false for any other path.
bool RemoveScratchFile(const std::string& Path);

// An unnamed scratch file for reading and writing in the folder Folder (a
// path; the system's temporary folder when empty): O_TMPFILE where the file
// system makes them, else a file made in a staging folder there and
// unlinked at once. -1 with errno.
int OpenScratch(const std::string& Folder);

}  // namespace vsk::keeper
