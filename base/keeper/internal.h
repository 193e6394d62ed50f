#pragma once
// The keeper's own helpers, shared by its files and used by nothing else.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace vsk::keeper {

// renameat2 within the capabilities left by SetCapsForTest (EINVAL for
// a flag taken away, as a file system without it answers).
int Rename2(int FromDir, const char* From, int ToDir, const char* To, unsigned Flags);
// openat O_TMPFILE in Dir, within the capabilities left.
int OpenUnnamed(int Dir, int Flags, mode_t Mode);
// Gives the unnamed file open as Fd the name Name in Dir; errno on failure.
bool LinkUnnamed(int Fd, int Dir, const std::string& Name);
// Folder and Name joined with one "/".
std::string JoinFolderPath(const std::string& Folder, const std::string& Name);

// Copying and removing files, links and whole folders by handle (each
// level opened from the one above it, links never followed). Names are
// relative to the folder descriptors given (AT_FDCWD for paths).

// Copies the item FromName in FromDir to ToName in ToDir, which must not
// exist: contents, modes, owners where the process may set them, and
// access and change times, folders' after their contents. A FIFO is made
// anew; a device is not copied. On failure nothing of the copy is left.
bool CopyTree(int FromDir, const std::string& FromName, int ToDir, const std::string& ToName);
// Removes the item Name in Dir as far as the copy CopyName in CopyDir holds
// it: a file only when the copy has its size and modification time, a
// folder once it is empty. Anything that changed or came after the copy
// stays. True when the item is gone.
bool RemoveCopied(int Dir, const std::string& Name, int CopyDir, const std::string& CopyName);
// Removes the item Name in Dir with everything in it, never leaving the
// device Device (0: the item's own); true when it is gone. Only for what
// is the keeper's own: a copy it made, an item in the Trash, a run folder.
bool RemoveTree(int Dir, const std::string& Name, dev_t Device = 0);
// Empties the run folder Fd, which stands in ParentDir (at ParentPath). In
// a staging folder (Staging) the placing of a set that did not end is
// undone first, or one that did finished (ReplaySetJournals), and the
// entries bound for the Trash go there; the rest is removed.
void ClearRunFolder(int Fd, int ParentDir, const std::string& ParentPath, bool Staging);
// The journals of set placings in the staging folder Fd: see TStagedSet.
inline constexpr char kJournalPrefix[] = "j.";
void ReplaySetJournals(int Fd, int ParentDir, const std::string& ParentPath);

}  // namespace vsk::keeper
