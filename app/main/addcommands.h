#pragma once
// The main window's add commands: New Archive, Add and Delete, files
// dropped on the list, their file dialogs, and CmdAdd, the adding the
// command line and the other commands ask for with a TAddOptions.

#include <memory>
#include <string>
#include <vector>

#include "app/main/commandoptions.h"
#include "app/main/runresult.h"
#include "app/main/windowcontext.h"

class QWidget;

namespace brevane {

class TApOpenDialog;
class TApSaveDialog;

class TAddCommands {
 public:
  explicit TAddCommands(TWindowContext& Window);
  ~TAddCommands();
  TAddCommands(const TAddCommands&) = delete;
  TAddCommands& operator=(const TAddCommands&) = delete;

  // Makes the list's viewport a drop target for files and connects the
  // dialogs' type changes.
  void Connect(QWidget& ListViewport);

  void acNewArchiveExecute();
  void acAddExecute();
  void acDeleteExecute();
  // The Add dialog for the current writer (the one of a new archive's name
  // when none is set); false when nothing was chosen.
  bool AddFiles();
  // What the run did: Added is the number of files added (-1: no input
  // existed); the run errors are the lines NotAdded gives and a full disk.
  TRunResult CmdAdd(const TAddOptions& Adding);
  // The lines the last CmdAdd reported in its message of what was not
  // added; empty when everything was.
  const std::vector<std::string>& NotAdded() const { return FNotAdded; }
  // Whether Archive may be changed: an archive in a temporary folder (viewed
  // out of another) is a copy that is not kept, and only when the user
  // agrees after being told so.
  bool MayChangeTempCopy(const std::string& Archive);
  // Drop-in: whether files may be dropped now, and the drop of Paths.
  bool DropFileTargetDragOver() const;
  void DropFileTargetDrop(const std::vector<std::string>& Paths);
  // The adding the add-options dialog's panel chose, of Files to Archive.
  TAddOptions AddOptionsChosen(const std::string& Archive, const std::vector<std::string>& Files,
                               bool ShowResult) const;
  void apsdAddOptionsTypeChange();

  TApOpenDialog& apodAdd();
  TApSaveDialog& apsdNew();
  TApSaveDialog& apsdAddOptions();

 private:
  // One error message: Headline (what happened to the archive, or what
  // was added), then the list of what was not added.
  void ShowNotAdded(const std::string& Headline = {});

  TWindowContext& W;
  std::vector<std::string> FNotAdded;
  std::unique_ptr<TApOpenDialog> FAddDialog;
  std::unique_ptr<TApSaveDialog> FNewDialog;
  std::unique_ptr<TApSaveDialog> FAddOptionsDialog;
};

}  // namespace brevane
