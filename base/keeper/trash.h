#pragma once
// The trash cans, laid out as freedesktop desktops share them: the home
// trash $XDG_DATA_HOME/Trash (default ~/.local/share/Trash) for what is on
// its file system, and on any other volume that volume's own trash in its
// top folder ($topdir/.Trash/<uid> when the administrator made a sticky
// .Trash there, else $topdir/.Trash-<uid>), so nothing is copied between
// disks. Each holds the trashed items in files/ and one
// info/<name>.trashinfo per item recording where it came from (relative to
// the top folder in a volume's trash) and when it was deleted, so file
// managers can restore it.
//
// The Trash is the keeper's, in base/, because the keeper sends every
// user's file that goes away there, the sweep of a dead run's folder
// does too, and the loadable libraries (over base/ only) replace files.

#include <string>

#include "base/keeper/keeper.h"

namespace vsk {

// The home trash folder (without a trailing "/"); empty when neither
// XDG_DATA_HOME nor a home folder is known.
std::string HomeTrashDir();

// Moves a file, symbolic link or folder into the trash of its volume. A
// name already taken there gets a number before its extension ("a.txt" ->
// "a.2.txt"). Only where the volume has no trash that can be used is the
// item copied into the home trash (contents, modes and times, folders
// whole) and the original then removed. Returns true when the item is in
// the trash and gone from its place; TrashedAs then holds its path under
// files/.
bool MoveToTrash(const std::string& Path, std::string* TrashedAs = nullptr);

// Puts an item MoveToTrash gave as TrashedAs (a file, link or folder) back
// at Path, only while nothing stands there, and drops its info file.
// Across file systems it is copied into a run folder beside Path first and
// moved to Path from there, so Path never holds a partial copy. False when
// it could not be put back: errno EEXIST when Path is taken (the item
// then stays in the trash, at TrashedAs), ENOENT when the item is no
// longer in the trash.
bool RestoreFromTrash(const std::string& TrashedAs, const std::string& Path);

// "%"-escapes a path for the Path= line: every byte except unreserved URI
// characters and "/" becomes %XX.
std::string TrashEscapePath(const std::string& Path);

namespace keeper {

// Moves the item Name of the open folder Dir into the trash, recorded as
// having stood at OriginalPath (an absolute path). With Expect, only that
// very item: it is checked once in the trash, and put back (never over
// anything) when it is another (krNotAgreed; when its name was taken
// meanwhile it stays in the trash, at TrashedAs). krFailed with errno.
TKeepResult TrashAt(int Dir, const std::string& Name, const std::string& OriginalPath, const TFileId* Expect,
                    std::string* TrashedAs = nullptr);

}  // namespace keeper
}  // namespace vsk
