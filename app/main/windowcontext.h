#pragma once
// What the controllers of the main window (its list, extracting, adding,
// the tools, ...) may use of the window: the open archive and its list,
// the components, the busy state and progress painting, and the state one
// run shares between its handlers. The controllers know the window only
// through this interface, and each other only through the few entry
// points of other commands the window passes on here (extracting, adding,
// scanning, the check-out question, ...).

#include <QString>
#include <string>
#include <vector>

#include "app/components/progressthrottle.h"
#include "app/main/commandoptions.h"
#include "app/main/runresult.h"

class QMenu;
class QTreeView;
class QWidget;

namespace vsk {
class TCompBase;
class TUnBase;
class TVorsk;
class TZipCheck;
}

namespace brevane {

class TArchiveComponents;
class TArchiveViewModel;
class TApSaveDialog;
class TFileTypes;
class TOpenDialog;
class TRegComboBox;
class TSaveDialog;
class TRunEvents;
struct TTotalsTexts;

// The reader and writer components in use (cancelling and the progress
// window act on them); each is one of the main window's, or null.
extern vsk::TUnBase* CurrentReader;
extern vsk::TCompBase* CurrentWriter;

// Colours of the status bar's LED, packed with blue in the high byte: 255 red, 65280 green.
inline constexpr int kLedBusy = 255;
inline constexpr int kLedIdle = 65280;

// What the handlers of the components' events share with the commands
// that start a run: answers that hold for one run and what the run found.
struct TRunState {
  // The password the user gave for the open archive ("" none yet).
  std::string Password;
  // The user cancelled the running task.
  bool CancelTask = false;
  // The run stopped on a full disk.
  bool DiskFull = false;
  // The component refused the operation for the archive's type.
  bool UnsupportedType = false;
  // No to All in the overwrite question: later existing files are skipped
  // without asking, new ones still extracted.
  bool SkipExisting = false;
  // The replace question's remembered answer (0 ask, 1 all, -1 none), for
  // one compress run.
  int ReplaceAll = 0;
  // The duplicate-name dialog's Skip All, for one compress run.
  bool SkipAllDupes = false;
  // A spanned archive asks for the next disk; without, a full disk ends the run.
  bool SpanDisks = true;
  // Set while archives that are no user's (a backup's work file) are
  // made and listed: they stay off the recent list.
  bool KeepRecentList = false;
  // The user chose to close the archive while the lister or a reader was
  // running: it is closed once that run has returned.
  bool CloseAfterRun = false;
  // The result the running reader's entries are collected into, if any.
  TRunResult* Result = nullptr;
  // What the writer of the running add reported, one per error, when one
  // is collecting.
  std::vector<TAddError>* AddErrors = nullptr;
};

class TWindowContext {
 public:
  virtual ~TWindowContext() = default;

  // ---- the window as a parent of dialogs, raised before a run
  virtual QWidget& Widget() = 0;
  virtual void BringToFront() = 0;
  // False while the window runs a command-line operation without showing
  // itself.
  virtual bool Interactive() const = 0;
  // A temporary folder made for this run (viewing, dragging out); it goes
  // at exit.
  virtual void AddTempFolder(const std::string& Folder) = 0;
  // Opens File with the desktop's default program.
  virtual void OpenWithDesktop(const std::string& File) = 0;

  // ---- the open archive and its list
  virtual vsk::TVorsk& Lister() = 0;
  virtual TArchiveComponents& Components() = 0;
  virtual TArchiveViewModel& Model() const = 0;
  // The selected rows' stored paths, in list order (folder + "/" + caption,
  // or the caption alone for a root entry).
  virtual std::vector<std::string> SelectedEntryPaths() const = 0;
  // Whether a command (action, menu or status-bar button) is enabled.
  virtual bool CommandEnabled(const std::string& Name) const = 0;
  // Enables the commands the listed archive's type (and its setup program) allows.
  virtual void EnableMenus() = 0;
  // What the list is shown in and steered by: the view (its selection,
  // header and cursor), the filter bar's mask box, the Sort submenu the
  // columns fill, and the desktop's file types that give the rows their
  // icons and type names.
  virtual QTreeView& ListView() = 0;
  virtual TRegComboBox& FilterBox() = 0;
  virtual QMenu& SortMenu() = 0;
  virtual TFileTypes& FileTypes() = 0;
  // Lists FileName (made absolute) in the window.
  virtual void DisplayArchive(const std::string& FileName) = 0;
  virtual void CloseArchive() = 0;
  // The open archive is gone: said so, and it is closed.
  virtual bool ArchiveVanished() = 0;
  // Lists FileName as it is now; false when it could not be listed.
  virtual bool RefreshList(const std::string& FileName) = 0;
  // The window's title names Archive ("" none).
  virtual void ShowTitle(const std::string& Archive) = 0;
  // The list goes back to its first column, ascending.
  virtual void ResetSort() = 0;
  virtual void SetFilterText(const std::string& Text) = 0;
  // Archive joins the recent list.
  virtual void AddRecent(const std::string& Archive) = 0;
  // The folder a dialog that makes a new file starts in: the current
  // folder, unless that is one of the program's temporary folders, which go
  // at exit; then the folder of the archive the open one came from.
  virtual std::string DialogStartFolder() = 0;
  // The default output Name of a command on Archive: its file name in the
  // folder ArchiveFolderToOffer gives, so nothing lands in a folder that
  // goes at exit.
  virtual std::string OutputBeside(const std::string& Archive, const std::string& Name) = 0;
  // The setup program the listing found in the archive ("" none).
  virtual std::string SetupFile() const = 0;
  // The window's file dialogs, shared by its commands.
  virtual TOpenDialog& OpenDialog() = 0;
  virtual TSaveDialog& SaveDialog() = 0;
  // The folder offered as the archive's own: never one of the program's
  // temporary folders.
  virtual std::string ArchiveFolderToOffer(const std::string& Archive) = 0;

  // ---- what the other commands offer, through the window
  // Deletes the archive (to the trash) and closes it; false when it could not.
  virtual bool DeleteArchive(const std::string& FileName) = 0;
  // The pending-check-out question: false when the user chose to stop.
  virtual bool ExitCheckoutCheck() = 0;
  // Entries are being dragged out of the list.
  virtual bool DraggingOut() const = 0;
  // The extraction other commands ask for (see TExtractCommands::CmdExtract).
  virtual TRunResult Extract(const TExtractOptions& Extraction) = 0;
  // The adding other commands ask for (see TAddCommands::CmdAdd), and the
  // dialog that names a new archive.
  virtual TRunResult Add(const TAddOptions& Adding) = 0;
  virtual TApSaveDialog& NewArchiveDialog() = 0;
  // The tester, whose volume and nested-tar questions batch jobs ask too.
  virtual vsk::TZipCheck& Tester() = 0;
  // Runs the configured virus scanner over every file below Folder; the
  // failure to report, or "".
  virtual std::string ScanFolder(const std::string& Folder, int ShowCommand) = 0;
  // Tells the verdict of a scan of what Result's run extracted (see
  // TToolCommands::ReportScan).
  virtual void ReportScan(TRunResult& Result, const std::string& Failure, bool Scanned, const std::string& Archive) = 0;
  // Where the archive's reader put an entry extracted below Folder (see
  // TExtractCommands::ExtractedPath).
  virtual bool ExtractedPath(const std::string& Folder, const std::string& EntryPath, std::string& Path) = 0;
  // The result message of an extraction, then the entries left out.
  virtual void ShowExtractResult(const TRunResult& Result, const std::string& Archive) = 0;

  // ---- busy state and progress
  virtual void StartProgress() = 0;
  virtual void EndProgress() = 0;
  virtual void ApplicationBusy() = 0;
  virtual void ApplicationWaiting() = 0;
  virtual void SetSimplePanel(bool Simple) = 0;
  virtual void SetSimpleText(const QString& Text) = 0;
  virtual void SetLedColor(int Color) = 0;
  virtual void DisplayTotals(bool SelectedOnly) = 0;
  // The status bar's panels show Texts (type, ratio, files, sizes).
  virtual void ShowTotals(const TTotalsTexts& Texts) = 0;
  // The status bar is repainted with what its panels now hold.
  virtual void UpdateStatusBar() = 0;
  // The status text of a running operation, painted when the progress is:
  // Prefix, then Name shortened to the status bar's width less Margin
  // pixels (Margin < 0: as it is).
  virtual void ShowRunStatus(const QString& Prefix, const std::string& Name = {}, int Margin = -1) = 0;
  virtual TProgressThrottle& Paint() = 0;
  // A line for the output window, appended when the progress is painted.
  virtual void OutputLine(const std::string& Line) = 0;
  virtual void ClearOutput() = 0;
  // The wait cursor over the whole window.
  virtual void SetWaitCursor(bool Busy) = 0;
  // Shows that a cancel is under way: the status text, and no wait cursor.
  virtual void ShowAborting() = 0;
  // The wait cursor over the list while a writer runs.
  virtual void SetListBusy(bool Busy) = 0;

  // ---- what one run shares
  virtual TRunState& Run() = 0;
  // The handlers of the components' events and the run around a reader.
  virtual TRunEvents& Events() = 0;
};

}  // namespace brevane
