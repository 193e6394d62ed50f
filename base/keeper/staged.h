#pragma once
// A new file written beside its target and put at the target's name only
// once it is complete. Until then it has no name where the file system
// allows (O_TMPFILE); else, or when a name is asked for (a library that
// opens files by name, a file parked while its disk leaves the drive), it
// lives in the staging run folder of the target's folder, which the next
// run sweeps should this one be killed. What stands at the target's name
// is never opened, truncated or written: a hard link there leaves the file
// it links to as it was, and a failed or cancelled file leaves the name as
// it stood.
//
// Placing closes the file and checks the close first (after flushing its
// data on the file systems that report a failed write only then: network
// and FUSE file systems), so a delayed write error surfaces while the old
// file still stands. Local file systems are not flushed: extraction keeps
// its speed.

#include <memory>
#include <string>
#include <vector>

#include "base/keeper/keeper.h"

namespace vsk::keeper {

class TRunFolder;

class TStagedFile {
 public:
  // For the name Leaf in the open folder Dir (not owned; it must stay open
  // while this lives).
  TStagedFile(int Dir, std::string Leaf);
  // Discards the file unless it was placed.
  ~TStagedFile();
  TStagedFile(const TStagedFile&) = delete;
  TStagedFile& operator=(const TStagedFile&) = delete;

  // Makes the file, open for reading and writing: unnamed, or (Named, or
  // where the file system makes no unnamed files) in the staging folder.
  // False with errno.
  bool Open(bool Named = false);
  // Takes Fd, an unnamed file finished elsewhere on the same file system,
  // as the staged file (Fd becomes -1).
  void Adopt(int& Fd);
  int Handle() const { return FFd; }
  int Folder() const { return FDir; }
  const std::string& Leaf() const { return FLeaf; }
  // A path that opens the staged file again while it is staged: its name
  // in the staging folder, or the process's own view of the unnamed file
  // (/proc/self/fd/N, while open). Empty when there is none.
  std::string ReopenName() const;
  // Closes a named staged file until Resume opens it again for writing.
  // False when the file has no name (an unnamed file cannot be parked).
  // LetGo: its disk is to leave the drive, so the staging folder is let go
  // of too; Resume then takes the file up again in Dir (the target's
  // folder opened anew, which then is the folder this stages in).
  bool Park(bool LetGo = false);
  bool Resume(int Dir = -1);

  // Puts the file at the name while the name is free: krTaken when it is
  // not (the file stays staged, to be placed again or discarded).
  TKeepResult PlaceNew();
  // Puts the file at the name in place of the agreed file (see
  // ReplaceAgreed, also for Fate); an Agreed that is not Present means the
  // name must be free. OriginalPath names the target in the Trash's
  // record; the folder's path and the leaf when empty.
  TKeepResult Replace(const TFileId& Agreed, const std::string& OriginalPath = {}, TReplaced Fate = rpTrash);
  // Puts the file at the name in place of the agreed file and keeps the
  // displaced one beside it, at the first free name of Aside (see
  // ReplaceKeepingAside); KeptAs then tells where it went.
  TKeepResult ReplaceKeepingAside(const TFileId& Agreed, const std::string& Aside);
  const std::string& KeptAs() const { return FTrashedAs; }
  bool Placed() const { return FPlaced; }
  // The last placement failed because closing the file reported an error.
  bool CloseFailed() const { return FCloseFailed; }
  // Where the replaced file went in the Trash (empty when none was).
  const std::string& TrashedAs() const { return FTrashedAs; }
  // Drops the file; the name stays as it stood.
  void Discard();
  // Closes the file and checks the close (see above); false with errno.
  // The file stays staged, by its name in the staging folder.
  bool Finish();
  // Notes the placed file in the ledger, so the run may remove it again.
  void KeepInLedger() { FLedger = true; }

 private:
  friend class TStagedSet;
  // Gives the unnamed file a name in the staging folder.
  bool NameInStaging();
  // A name in the staging folder for a file an exchange will displace.
  std::string TrashBoundName() const;
  // Whether the file at its staging name is the one this made.
  bool Ours() const;
  // Closes the file, flushing it first where a write error may show only
  // then; false with errno.
  bool CloseChecked();
  // Closes the named file (checked) and puts it at the name (ReplaceAgreed).
  TKeepResult CloseAndPut(const TFileId& Agreed, const std::string& OriginalPath, TReplaced Fate,
                          const std::string& Aside = {});
  // Names the file for the exchange (Replace, ReplaceKeepingAside).
  bool NameForExchange();

  int FDir;
  std::string FLeaf;
  int FFd = -1;
  std::shared_ptr<TRunFolder> FStaging;
  std::string FName;  // its name in the staging folder, when it has one
  TFileId FMade;      // the file this made (by device and inode)
  bool FPlaced = false;
  bool FCloseFailed = false;
  bool FLedger = false;
  std::string FTrashedAs;
};

// Writes Data as the whole of the file Path (a settings file, a desktop
// entry, a list, a backup written at once): staged beside it, flushed to
// disk, then put at the name, at a free one (Agreed not Present) or in
// place of the agreed file as ReplaceAgreed does (Fate: rpDrop for the
// next version of a file the program keeps). Mode: the new file's
// permissions. The result of the placing, krFailed with errno.
TKeepResult WriteWholeFile(const std::string& Path, const std::string& Data, const TFileId& Agreed,
                           TReplaced Fate = rpTrash, mode_t Mode = 0644);

// A set of new files in one folder (the parts of one encoded text), put at
// their names together: a run killed while they are placed leaves the old
// set or the new one, never a mix. The placing is written down first in
// the staging folder; the next run that stages in the folder (or sweeps
// it) undoes a placing that did not end, or finishes one that did.
class TStagedSet {
 public:
  // For names in the open folder Dir (not owned; it must stay open).
  explicit TStagedSet(int Dir) : FDir(Dir) {}
  // Discards the members not placed.
  ~TStagedSet() = default;
  TStagedSet(const TStagedSet&) = delete;
  TStagedSet& operator=(const TStagedSet&) = delete;

  // A new member for the name Leaf, staged with a name (so it can be
  // parked) and open for writing; null with errno.
  TStagedFile* Add(const std::string& Leaf);
  std::size_t Size() const { return FMembers.size(); }
  TStagedFile& Member(std::size_t I) { return *FMembers[I]; }

  // Puts every member at its name: Agreed[i] is what the user agreed to
  // replace at member i's name (not Present: the name must be free). The
  // replaced files go as Fate says. Before anything is placed every member
  // is closed and checked, and every name looked at; krTaken or
  // krNotAgreed when one is not as agreed, krFailed with errno. Whatever
  // the result but krDone, every name holds what it held before.
  TKeepResult Commit(const std::vector<TFileId>& Agreed, TReplaced Fate = rpTrash);

  // For tests: called after each member is placed (Done false) and once
  // the placing is written down as ended (Done true), so that a test can
  // end the process there.
  using TPlacedHook = void (*)(std::size_t Placed, bool Done);
  static void SetPlacedHookForTest(TPlacedHook Hook);

 private:
  int FDir;
  std::vector<std::unique_ptr<TStagedFile>> FMembers;
};

}  // namespace vsk::keeper
