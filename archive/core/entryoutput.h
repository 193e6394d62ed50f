#pragma once
// The output of one entry while it is decoded: a file the keeper stages
// beside the target (see base/keeper/staged.h), never the target itself.
// Only placing puts it at the target's name: at a free name, or in place
// of the file the user agreed to replace. Whatever was not placed is gone
// when the object is: a run killed meanwhile leaves the target as it was.

#include <memory>
#include <string>

#include "archive/core/folderwalk.h"
#include "base/keeper/staged.h"

namespace vsk {

class TEntryOutput : public keeper::TStagedFile {
 public:
  // Folder: the folder the target lies in, held open by this object too;
  // Leaf: the target's name in it. Every step goes through Folder.
  TEntryOutput(std::shared_ptr<TFolderHandle> Folder, std::string Leaf)
      : TStagedFile(Folder ? Folder->Fd : -1, std::move(Leaf)), FHeld(std::move(Folder)) {}

  const TFolderHandle& FolderHandle() const { return *FHeld; }
  // Makes the staged file: an unnamed one where the file system makes
  // them, else (or when Named) one in the staging folder. False with errno.
  bool Stage(bool Named = false) { return Open(Named); }

 private:
  std::shared_ptr<TFolderHandle> FHeld;
};

}  // namespace vsk
