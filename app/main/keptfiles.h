#pragma once
// The program's acts on the names of files, by path, through the keeper
// (base/keeper/): what stood at a name when the user answered, a file
// written whole at a free name or in place of the agreed one, a file moved
// to a free name or in place of the agreed one, and a user's file sent to
// the Trash only while it is the file agreed to.

#include <sys/types.h>

#include <string>

#include "base/keeper/keeper.h"

namespace brevane {

// What stands at Path now, a link not followed (not Present when nothing
// does): recorded when the user agrees to a name, checked when it is acted on.
vsk::keeper::TFileId AgreedFileAt(const std::string& Path);

// Writes Data as the whole file Path: at a free name when Agreed is not
// Present, else in place of that very file, which goes as Fate says. Mode:
// the new file's permissions, the usual ones of a new file when 0. False
// when it could not be written or the name no longer holds what was agreed.
bool WriteAgreedFile(const std::string& Path, const std::string& Data, const vsk::keeper::TFileId& Agreed,
                     vsk::keeper::TReplaced Fate = vsk::keeper::rpTrash, mode_t Mode = 0);

// Moves the file From (a file the user agreed to move, or one of this run)
// to To on the same file system: to a free name when Agreed is not Present,
// else in place of that very file, which goes to the Trash. krTaken or
// krNotAgreed leave both names as they were.
vsk::keeper::TKeepResult MoveToAgreedName(const std::string& From, const std::string& To,
                                          const vsk::keeper::TFileId& Agreed);

// Moves Path to the Trash while it is the very file Agreed; true when it
// went, and when nothing was agreed and nothing stands there.
bool TrashAgreed(const std::string& Path, const vsk::keeper::TFileId& Agreed);

// Removes the source of a move the user asked for, once its copy is
// complete at the target: only while it is the very file Copied (the one
// the copy was made of). False when it is not, or could not be removed.
bool RemoveMovedSource(const std::string& Path, const vsk::keeper::TFileId& Copied);

}  // namespace brevane
