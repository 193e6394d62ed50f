#pragma once
// The main window: the archive view with its explorer pane, filter bar,
// toolbar and status bar, the lister, and the controllers it owns and
// wires its menus, actions and list to (the list's own work is
// TListCommands'). The controllers know the window only through
// TWindowContext, which it implements.

#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/components/progressthrottle.h"
#include "app/main/addcommands.h"
#include "app/main/backupcommands.h"
#include "app/main/batchcommands.h"
#include "app/main/checkoutcommands.h"
#include "app/main/commandoptions.h"
#include "app/main/components.h"
#include "app/main/contentlist.h"
#include "app/main/extractcommands.h"
#include "app/main/filecommands.h"
#include "app/main/filetypes.h"
#include "app/main/folders.h"
#include "app/main/keptfiles.h"
#include "app/main/listcommands.h"
#include "app/main/mrulist.h"
#include "app/main/runevents.h"
#include "app/main/runresult.h"
#include "app/main/sfxcommands.h"
#include "app/main/shellreg.h"
#include "app/main/toolcommands.h"
#include "app/main/viewtexts.h"
#include "app/main/windowcontext.h"
#include "archive/formats/lister/vorsk.h"
#include "archive/tools/regarchive.h"
#include "ui_mainform.h"

class QFileSystemModel;
class QLabel;
class QMimeData;
class QMenu;
class QProgressBar;
class QToolButton;

namespace brevane {

class TArchiveViewModel;
class TApOpenDialog;
class TApSaveDialog;
class THelpWindow;
class TOpenDialog;
class TSaveDialog;

// The window title the program shows alone and ahead of an open archive.
std::string TitleText();

class TfmMain : public QMainWindow, public TWindowContext {
  Q_OBJECT

 public:
  explicit TfmMain(QWidget* Parent = nullptr);
  ~TfmMain() override;

  // The window's form: its actions, menus, toolbar, list and panes.
  Ui::TfmMain& Form() { return FUi; }

  // ---- what the command controllers use of the window
  QWidget& Widget() override { return *this; }
  void BringToFront() override;
  bool Interactive() const override { return FInteractive; }
  void AddTempFolder(const std::string& Folder) override { FTempFolders.push_back(Folder); }
  void OpenWithDesktop(const std::string& File) override;
  std::string SetupFile() const override { return FList.SetupFile(); }
  TRunResult Extract(const TExtractOptions& Extraction) override { return FExtraction.CmdExtract(Extraction); }
  TRunResult Add(const TAddOptions& Adding) override { return FAdding.CmdAdd(Adding); }
  TApSaveDialog& NewArchiveDialog() override { return FAdding.apsdNew(); }
  vsk::TZipCheck& Tester() override { return FTools.vskZipCheck; }
  std::string ScanFolder(const std::string& Folder, int ShowCommand) override {
    return FTools.ScanFolder(Folder, ShowCommand);
  }
  void SetWaitCursor(bool Busy) override;
  void ReportScan(TRunResult& Result, const std::string& Failure, bool Scanned, const std::string& Archive) override {
    FTools.ReportScan(Result, Failure, Scanned, Archive);
  }
  bool ExtractedPath(const std::string& Folder, const std::string& EntryPath, std::string& Path) override {
    return FExtraction.ExtractedPath(Folder, EntryPath, Path);
  }
  void ShowExtractResult(const TRunResult& Result, const std::string& Archive) override {
    FExtraction.ShowExtractResult(Result, Archive);
  }
  bool ExitCheckoutCheck() override { return FCheckout.ExitCheckoutCheck(); }
  bool DeleteArchive(const std::string& FileName) override { return FFiles.DeleteArchive(FileName); }
  void ShowTitle(const std::string& Archive) override;
  void ResetSort() override { FList.ResetSort(); }
  void SetFilterText(const std::string& Text) override { FList.SetFilterText(Text); }
  void AddRecent(const std::string& Archive) override;
  bool DraggingOut() const override { return !FExtraction.DragTemp.empty(); }
  vsk::TVorsk& Lister() override { return vskVorsk; }
  TArchiveComponents& Components() override { return FComponents; }
  void CloseArchive() override { acCloseArchiveExecute(); }
  TProgressThrottle& Paint() override { return FPaint; }
  void ShowAborting() override;
  void SetListBusy(bool Busy) override;
  TRunState& Run() override { return FRun; }
  TRunEvents& Events() override { return FEvents; }

  // ---- life cycle
  void FormShow();
  void FormActivate();
  bool FormClose();
  bool Closed() const { return FClosed; }
  // Runs the operation the command line asks for, then closes the window.
  void ProcContextMenu();
  // The process's exit status after a command-line run: 0 when the command
  // did what it was asked, kExitFailed when it failed, kExitRefused when its
  // switch or parameters were refused.
  static constexpr int kExitFailed = 1;
  static constexpr int kExitRefused = 2;
  int ExitCode() const { return FExitCode; }
  // A single parameter that names no file: said so, and the program ends.
  void ReportMissingParameter(const std::string& Name);

  // ---- busy state and progress
  void ApplicationBusy() override;
  void ApplicationWaiting() override;
  void StartProgress() override;
  void EndProgress() override;
  int LedColor() const { return FLedColor; }
  const QImage& imgLed() const { return FImgLed; }

  // ---- settings applied to the window
  // The readers of the window (the tester among them) and its writers (the
  // encoder among them), for the options every reader or writer takes.
  std::vector<vsk::TUnBase*> ArchiveReaders();
  std::vector<vsk::TCompBase*> ArchiveWriters();
  void miShowTextClick();
  void miUseFlatButtonsClick();
  void miConfigureToolbarClick();

  // ---- small window commands
  void acExplorerViewExecute();
  bool ExplorerMaximized() const { return FSplitterMaximized; }
  void acShowFilterExecute();
  void acViewLastOutputExecute();
  void acCancelTaskExecute();

  // ---- the archive view: listing, columns, sorting, filter, selection
  // and totals are the list controller's
  TListCommands& List() { return FList; }
  void DisplayArchive(const std::string& FileName) override { FList.DisplayArchive(FileName); }
  void EnableMenus() override;
  void dfelvArchiveViewKeyDown(int Key);

  // ---- opening and closing archives
  void acOpenArchiveExecute();
  void dfmruMainListMRUItemClick(const std::string& FileName);
  void acCloseArchiveExecute();

  // ---- extracting and viewing
  TExtractCommands& Extraction() { return FExtraction; }
  // Opens a file with the desktop's default program; tests replace it.
  std::function<bool(const std::string& FileName)> ShellOpen;
  // Opens a web address with the desktop's browser.
  std::function<bool(const std::string& Url)> OpenUrl;
  // The folder offered as the archive's own for extracting: never one of
  // the program's temporary folders.
  std::string ArchiveFolderToOffer(const std::string& Archive) override;

  // ---- adding, deleting and new archives
  TAddCommands& Adding() { return FAdding; }
  std::string DialogStartFolder() override;

  // ---- the archive file as a whole
  TFileCommands& Files() { return FFiles; }

  // ---- tools
  TToolCommands& Tools() { return FTools; }

  // ---- checking out and self-extractors
  TCheckoutCommands& Checkout() { return FCheckout; }
  TSfxCommands& Sfx() { return FSfx; }

  // ---- help
  void ShowHelpTopic(const std::string& Keyword);
  THelpWindow& HelpWindow();
  QAction* acCheckVersion = nullptr;

  // ---- favourites, batch jobs, backup sets and the wizard
  void InsertFavourite(const std::string& Path);
  void FavouriteSelect(int Tag);
  void acAddFavouritesExecute();
  void acOrganizeFavoritesExecute();
  TBatchCommands& Batch() { return FBatch; }
  TBackupCommands& Backups() { return FBackups; }
  void acWizardExecute();

  // ---- state read by tests
  TMruList& RecentList() { return dfmruMainList; }
  const std::vector<std::string>& TempFolders() const { return FTempFolders; }
  bool CheckoutPending() const { return FCheckout.Pending(); }
  // The locale's date separator found at start.
  char SavedDateSeparator() const { return FSavedDateSeparator; }
  vsk::TRegArchive& RegArchive() { return vskRegArchive; }

  TArchiveViewModel& Model() const override { return *FModel; }
  QString StatusPanelText(int Panel) const;
  int StatusGaugePosition() const;
  bool SimplePanel() const { return FSimplePanel; }
  QString SimpleText() const;
  QMenu* pmMRUListMenu() const { return FUi.pmMRUList; }
  // Whether a command (action, menu or status-bar button) is enabled.
  bool CommandEnabled(const std::string& Name) const override;
 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // ---- the command line's operations
  // The command-line operations are true when they did what was asked.
  bool CmdLineExtractDialog(const std::string& Archive);
  bool CmdLineAddOptions(const TAddOptions& Adding);
  bool CmdLineMail(const TAddOptions& Adding);
  // A self-extracting program of new files, named as Archive with ".exe".
  bool CmdLineMakeSFX(const TAddOptions& Adding);
  // Files packed as Archive's name into a fresh temporary folder; Use gets
  // the archive made there. The folder goes afterwards, however it went;
  // with Spool it is a folder of the mail spool instead, kept when Use
  // says the archive was handed on. False when no archive was made.
  bool WithTempArchive(const std::string& Archive, const std::vector<std::string>& Files,
                       const std::function<bool(const std::string& Made)>& Use, bool Spool = false);
  // The uninstaller's clean-up: the settings go, nothing is written back.
  void RemoveRegistration();

  // ---- busy state and progress
  void SetLedColor(int Color) override;
  void pbxLedPaint();

  // ---- settings applied to the window
  void ApplyRegSettings();
  void GenerateToolbar();
  void miShowToolTipsClick();
  void acConfigurationExecute();
  // The configuration dialog at Page (-1: its first), then on OK the
  // options saved and applied.
  void RunConfiguration(int Page);
  void ToggleToolbarOption(bool& Option, const char* Name);

  // ---- small window commands
  void dfsplMainMaximize();
  void dfsplMainRestore();
  void pmExplorerFilePopup();
  void acExitExecute();

  // ---- the archive view
  bool RefreshList(const std::string& FileName) override { return FList.RefreshList(FileName); }
  void DisplayTotals(bool SelectedOnly) override { FList.DisplayTotals(SelectedOnly); }
  bool ArchiveVanished() override { return FList.ArchiveVanished(); }
  QTreeView& ListView() override { return *FUi.dfelvArchiveView; }
  TRegComboBox& FilterBox() override { return *FUi.rcbFilter; }
  QMenu& SortMenu() override { return *FUi.miSort; }
  TFileTypes& FileTypes() override { return FFileTypes; }
  void ShowTotals(const TTotalsTexts& Texts) override;
  void UpdateStatusBar() override;

  // ---- opening and closing archives
  void dfslvExplorerDblClick();

  // ---- components: the reader or writer of a type, null while that
  // format has no component in the library
  vsk::TUnBase* ReaderComponent(vsk::TArcType T) { return FComponents.Reader(T); }
  vsk::TCompBase* WriterComponent(vsk::TArcType T) { return FComponents.Writer(T); }

  // ---- extracting and viewing
  // The selected rows' stored paths, in list order (folder + "/" + caption,
  // or the caption alone for a root entry).
  std::vector<std::string> SelectedEntryPaths() const override;
  // The default output Name of a command on Archive: its file name in the
  // folder ArchiveFolderToOffer gives, so nothing lands in a folder that
  // goes at exit.
  std::string OutputBeside(const std::string& Archive, const std::string& Name) override;

  // ---- the file dialogs the commands share
  TSaveDialog& sdgSave();

  // ---- help
  void ShowHelpContents(bool Search);
  // The version check; "Download Now" opens the download page.
  void acCheckVersionExecute();

  // ---- favourites, batch jobs, backup sets and the wizard
  void RefreshFavourites();
  void ClearFavourites();
  bool CheckDupFavourite(const std::string& Path) const;
  // The folder selected in the explorer pane ("" without one).
  std::string ExplorerFolder() const;

  // ---- file associations
  void UpdateRegArchiveExt();
  void ApplyFileAssociations();
  // The association prompt; true when it was answered Yes.
  bool ShowFileAssociationDlg();
  // The start-up check: asks when the archive types are not associated.
  void CheckFileAssociations();

  // ---- saving of the window state
  // Saving of the window state, the list layout and the recent list at close.
  bool FSaveFormState = true;
  bool FSaveListLayout = true;
  QMenu* pmToolbar() const { return FToolbarMenu; }
  QMenu* pmExplorerFile() const { return FExplorerMenu; }
  TOpenDialog& odgOpen();
  TOpenDialog& OpenDialog() override { return odgOpen(); }
  TSaveDialog& SaveDialog() override { return sdgSave(); }

  // ---- building the window
  void FormCreate();
  void FormDestroy();
  void BuildStatusBar();
  void BuildExplorer();
  void BuildMenus();
  void ConnectHandlers();
  void SetIcons();
  void SetSimplePanel(bool Simple) override;
  void SetSimpleText(const QString& Text) override;
  // The status text of a running operation, painted when the progress is:
  // Prefix, then Name shortened to the status bar's width less Margin
  // pixels (Margin < 0: as it is).
  void ShowRunStatus(const QString& Prefix, const std::string& Name = {}, int Margin = -1) override;
  // A line for the output window, appended when the progress is painted.
  void OutputLine(const std::string& Line) override;
  void ClearOutput() override;
  TProgressThrottle::TSinks PaintSinks();
  void RebuildMruMenu();
  void ApplyToolbarStyle();
  void ApplyListStyles();
  void SetExplorerMaximized(bool Maximized);
  void OpenChosenArchive(const std::string& FileName);
  void LoadFormState();
  void SaveFormState();
  void SetCommandEnabled(const std::string& Name, bool Enabled);
  // The extract and view actions, the desktop's open seam and the drag.
  void ConnectExtractCommands();
  void ConnectToolCommands();
  void ConnectHelpCommands();
  void ConnectJobCommands();
  // The status bar's width less Margin pixels, for shortened paths.
  int StatusTextWidth(int Margin) const;
  // Text shortened with a path ellipsis to the status bar's width less Margin.
  QString StatusElided(const QString& Text, int Margin) const;

  Ui::TfmMain FUi;
  vsk::TRegArchive vskRegArchive = ProgramRegArchive();
  vsk::TVorsk vskVorsk;
  // One reader and one writer per class the table of archive types names.
  TArchiveComponents FComponents;
  TMruList dfmruMainList;
  bool FInteractive = true;
  std::vector<std::string> FTempFolders;
  // The locale's date separator found at start.
  char FSavedDateSeparator = '/';
  TArchiveViewModel* FModel = nullptr;
  TFileTypes FFileTypes;
  QImage FImgLed;
  int FLedColor = 0;
  QWidget* pbxLed = nullptr;
  QLabel* FPanels[6] = {};
  QProgressBar* FRatioGauge = nullptr;
  QLabel* FSimpleLabel = nullptr;
  // Paints the running operation's progress, status text and output lines
  // at a steady rate, and lets the window's events through.
  TProgressThrottle FPaint{PaintSinks()};
  QToolButton* sbViewComments = nullptr;
  QToolButton* sbProperties = nullptr;
  QMenu* FToolbarMenu = nullptr;
  QMenu* FExplorerMenu = nullptr;
  QFileSystemModel* FFolderModel = nullptr;
  QFileSystemModel* FFileModel = nullptr;
  bool FSimplePanel = false;
  bool FSplitterMaximized = false;
  int FExplorerHeight = 160;
  bool FShown = false;
  QPoint FDragStart;
  bool FDragArmed = false;
  bool FClosed = false;
  int FExitCode = 0;
  int FBusyDepth = 0;
  std::unique_ptr<TOpenDialog> FOpenDialog;
  std::unique_ptr<TSaveDialog> FSaveDialog;
  QPointer<THelpWindow> FHelpWindow;
  TRunState FRun;
  TRunEvents FEvents{*this};
  TExtractCommands FExtraction{*this};
  TAddCommands FAdding{*this};
  TToolCommands FTools{*this};
  TFileCommands FFiles{*this};
  TBackupCommands FBackups{*this};
  TBatchCommands FBatch{*this};
  TSfxCommands FSfx{*this};
  TCheckoutCommands FCheckout{*this};
  TListCommands FList{*this};
};

extern TfmMain* fmMain;

}  // namespace brevane
