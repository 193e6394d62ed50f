#pragma once
// The main window's extract and view commands: the Extract dialog, viewing
// selected entries with the desktop's programs, dragging entries out of
// the list, and the extraction the command line and the other commands
// ask for (CmdExtract with a TExtractOptions).

#include <QtCore/qnamespace.h>

#include <functional>
#include <string>
#include <vector>

#include "app/main/commandoptions.h"
#include "app/main/runresult.h"
#include "app/main/windowcontext.h"

class QMimeData;

namespace brevane {

class TExtractCommands {
 public:
  explicit TExtractCommands(TWindowContext& Window);
  TExtractCommands(const TExtractCommands&) = delete;
  TExtractCommands& operator=(const TExtractCommands&) = delete;

  void acExtractExecute();
  // What became of the entries; true (Complete) when every entry came out
  // and nothing was cancelled.
  TRunResult CmdExtract(const TExtractOptions& Extraction);
  void acViewSelectedExecute();
  // Dragging selected entries out of the list: the files are extracted
  // into DragTemp before the drag starts.
  void dfelvArchiveViewMouseDown();
  // The folder the drag under way extracts into; empty when none is.
  std::string DragTemp;
  // Runs the drag of the prepared files and gives the action the target
  // took; tests replace it.
  std::function<Qt::DropAction(QMimeData* Data)> DragExecutor;

  // The destination the settings give (last used, the archive's folder, or
  // the configured folder), always absolute; "" when none applies.
  std::string SettingsDestination(const std::string& ArchiveFolder);
  // Where the archive's reader put an entry extracted below Folder, by its
  // name guard; false (the guard has reported it) for a name that would
  // leave Folder. Path is empty when the archive has no reader.
  bool ExtractedPath(const std::string& Folder, const std::string& EntryPath, std::string& Path);
  // The result message of an extraction (none when nothing applies), then
  // the output window with the entries left out.
  void ShowExtractResult(const TRunResult& Result, const std::string& Archive);

 private:
  // CmdExtract's two runs: every entry of the archive named, or the
  // entries selected in the list.
  TRunResult ExtractArchive(const TExtractOptions& Extraction);
  TRunResult ExtractSelected(const TExtractOptions& Extraction);
  // The library's "Invalid file name" with the names it refused.
  void ShowRefusedNames(const std::vector<std::string>& Names);
  void DropFileSourceDrop();
  void DropFileSourceAfterDrop();

  TWindowContext& W;
};

}  // namespace brevane
