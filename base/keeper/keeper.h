#pragma once
// The keeper: the one place that may destroy, replace, truncate or leave a
// file. Everything else asks it. Its rule: a run touches a name only when
// it made that name in this run, or the user agreed to the very file that
// stands there.
//
// - A new file goes only to a free name (renameat2 RENAME_NOREPLACE, or a
//   link of an unnamed file); a name taken meanwhile is never replaced:
//   the caller learns it (krTaken) and asks or refuses.
// - Only the agreed file is replaced: its identity (TFileId) is recorded
//   when the user answered, or when the run found its own old archive, and
//   checked at the moment of replacing: the names are exchanged
//   (RENAME_EXCHANGE), what was displaced is verified, and swapped back
//   when it is not the agreed file (krNotAgreed). A link at the name is
//   replaced as a link; its target is never followed, trashed or written.
// - Where a file system lacks the exchange or the exclusive rename (EINVAL
//   or ENOSYS; some FUSE and network file systems) the safest sequence it
//   has is taken: the agreed file is moved to the Trash and checked there,
//   then the new one is linked at the free name. Never a plain rename over
//   a name.
// - A user's file goes away only to the Trash (base/keeper/trash.h). Only
//   a file this process made and noted in its ledger may be unlinked, and
//   the sources of a move once verified, when the user chose final
//   deletion.
// - Scratch files are unnamed where the file system allows; else they live
//   in a hidden run folder of this process (base/keeper/runfolder.h) that
//   the next run sweeps once this process is gone.
// - A file is closed and its close checked before it replaces anything
//   (base/keeper/staged.h).
//
// Names are used as given, byte for byte: two names that differ only in
// letter case are two names. Every verb works on a name in an open folder
// (Dir, a descriptor the caller keeps open), so a folder renamed or swapped
// for a link meanwhile cannot redirect it.
//
// The keeper's headers: this one (identity, placing and replacing, the
// ledger, cutting and emptying the run's own files); staged.h (a new file
// written beside its target, a set of them placed whole, a file written
// whole); runfolder.h (run folders, their sweep, scratch files); trash.h
// (the Trash, restoring from it). Its sources (base/keeper/*.cpp) are the
// only ones that may call rename, unlink, truncate and their kin.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>

#include "base/types.h"

namespace vsk::keeper {

// What identifies one state of a file: device, inode, type, size and
// last-write time. (The change time is left out: renaming a file, as the
// exchange does, changes it.)
struct TFileId {
  bool Present = false;  // false: nothing stood at the name
  dev_t Dev = 0;
  ino_t Ino = 0;
  mode_t Type = 0;  // st_mode & S_IFMT
  off_t Size = 0;
  struct timespec MTime = {};

  static TFileId Of(const struct stat& St);
  bool IsLink() const { return Present && Type == S_IFLNK; }
  bool IsFile() const { return Present && Type == S_IFREG; }
  bool IsFolder() const { return Present && Type == S_IFDIR; }
  bool operator==(const TFileId& Other) const;
};

// What stands at Name in Dir (never following a link); Present is false
// when nothing does (or it cannot be looked at: errno tells).
TFileId IdentityAt(int Dir, const std::string& Name);
// The open file Fd.
TFileId IdentityOf(int Fd);

enum TKeepResult : Byte {
  krDone,       // done as asked
  krTaken,      // the name was taken by another file: nothing was replaced
  krNotAgreed,  // the file at the name is not the agreed one: it stays
  krFailed,     // failed; errno tells why, and nothing was lost
};

// ---- Placing and replacing

// Moves the file FromName of FromDir (a file of this run) to the free name
// Name in Dir (same file system). krTaken when Name is taken; FromName is
// then left as it was.
TKeepResult PlaceNew(int FromDir, const std::string& FromName, int Dir, const std::string& Name);
// Gives the unnamed file open as Fd the free name Name in Dir.
TKeepResult LinkNew(int Fd, int Dir, const std::string& Name);

// Puts FromName of FromDir (a file of this run, closed) at Name in Dir in
// place of the agreed file (a file or a link; never a folder: EISDIR).
// Agreed not Present: Name must be free (PlaceNew). The displaced file
// goes to the Trash, recorded as having stood at OriginalPath (the
// absolute path of Name as the user knows it; Dir's path and Name when
// empty); when it cannot, the replacement is undone and krFailed.
// krNotAgreed: another file stands at the name, and stays as it is. The
// agreed file gone meanwhile: the new one takes the name only while it is
// free (krTaken otherwise). TrashedAs, when given, receives where the
// replaced file went.
// Fate: rpTrash sends the displaced file to the Trash; rpDrop unlinks it,
// once verified, and only where the caller may say so: the user chose
// final deletion of what the run replaces (DeleteOptions doFinal), or the
// new file is the next version of the very file the run edits (a settings
// file, a list the program keeps), so nothing of the user's is lost.
enum TReplaced : Byte { rpTrash, rpDrop };
TKeepResult ReplaceAgreed(int FromDir, const std::string& FromName, int Dir, const std::string& Name,
                          const TFileId& Agreed, const std::string& OriginalPath, std::string* TrashedAs = nullptr,
                          TReplaced Fate = rpTrash);

// Puts FromName at Name in place of the agreed file as ReplaceAgreed does,
// but keeps the displaced file in Dir at the first free name of Aside,
// Aside + "-2", Aside + "-3", ...: a file set aside, not given up (a
// damaged settings file the user may want back). Where the exchange
// exists the name never stands empty. When no name beside can be taken the
// displaced file goes to the Trash instead. KeptAs, when given, receives
// the path the displaced file went to.
TKeepResult ReplaceKeepingAside(int FromDir, const std::string& FromName, int Dir, const std::string& Name,
                                const TFileId& Agreed, const std::string& Aside, std::string* KeptAs = nullptr);

// ---- The ledger: the files this process made

// Notes a file (or folder) this process made, so it may remove it later.
void Own(const TFileId& Id);
void Disown(const TFileId& Id);
bool Owned(const TFileId& Id);

// Removes Name in Dir when it is a file or link this process made (in the
// ledger); false with EPERM when it is not, ENOENT when nothing is there.
// The name is first taken out of reach (moved into this process's run
// folder) and checked there, so a file swapped in at the last moment is
// put back, never removed.
bool RemoveOwn(int Dir, const std::string& Name);
// The same for a path (its folder opened for the call).
bool RemoveOwn(const std::string& Path);

// Makes the folder Name in Dir (Mode) and notes it in the ledger; false
// with errno (EEXIST when the name is taken).
bool MakeOwnFolder(int Dir, const std::string& Name, mode_t Mode = 0700);
// Removes the folder Name in Dir with everything in it, when the folder is
// one this process made (MakeOwnFolder, a run folder): what it holds is
// the run's. Links inside are removed, never followed, and another file
// system mounted inside is left. False with EPERM for a folder the
// process did not make.
bool RemoveOwnTree(int Dir, const std::string& Name);

// Removes the folder Name in Dir only while it is empty (the system
// refuses any other: ENOTEMPTY), so nothing in it can be lost; a link is
// never followed (ENOTDIR). With Expect, only that very folder (ESTALE
// when another stands there).
bool RemoveEmptyFolder(int Dir, const std::string& Name, const TFileId* Expect = nullptr);

// Empties the open folder Fd. When the folder is one this process made (in
// the ledger: MakeOwnFolder, a run folder) what it holds is the run's and
// is removed; otherwise each entry goes to the Trash, as any user's file
// does. Links are removed or trashed as links, never followed, and folders
// of another file system than Device (0: Fd's own) are left where they
// are. True when the folder is empty afterwards.
bool ClearFolder(int Fd, dev_t Device = 0);

// Removes the source of a move, Name in Dir, which the caller verified in
// the new archive and which the user chose to delete finally (not to the
// Trash): only while it is the very file Verified, taken out of reach and
// checked as RemoveOwn does. False with ESTALE when another file stands
// there (it stays).
bool DeleteVerifiedSource(int Dir, const std::string& Name, const TFileId& Verified);

// Cuts the open file Fd to Size. Only a file of this run: unnamed, or in
// the ledger; false with EPERM otherwise.
bool TruncateOwn(int Fd, off_t Size);

// Opens Path for writing as an empty file: a new file at a free name (then
// in the ledger), or a file of this run (unnamed, reached through
// /proc/self/fd, or in the ledger), emptied. Never a user's file: -1 with
// EEXIST when one stands there. ReadToo: opened for reading as well.
int OpenOwnForWrite(const std::string& Path, bool ReadToo = true);

// ---- The file system's capabilities

struct TFsCaps {
  bool Exchange = true;   // renameat2 RENAME_EXCHANGE
  bool NoReplace = true;  // renameat2 RENAME_NOREPLACE
  bool Unnamed = true;    // open O_TMPFILE
  // Not a capability: the file system reports a failed write when a file
  // is flushed before it replaces anything, as a network or FUSE file
  // system may at its close.
  bool FlushFails = false;
};
// Takes away capabilities the file system would have (or makes its
// flushes fail), so that tests run the paths of file systems without them
// (process-wide). A missing capability is also found out on its own, from
// EINVAL or ENOSYS, per call.
void SetCapsForTest(const TFsCaps& Caps);
TFsCaps CurrentCaps();

// The path of the open folder Dir (from /proc/self/fd); empty when unknown.
std::string FolderPathOf(int Dir);

}  // namespace vsk::keeper
