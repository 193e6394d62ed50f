// The main window's extraction side: which reader serves the open archive,
// the extract and view commands, dragging entries out of the list, and the
// handlers that answer the readers' events (shared with the writers for
// progress, passwords and errors).

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "app/dialogs/dialogsupport.h"
#include "app/dialogs/extractdlg.h"
#include "app/dialogs/getpassword.h"
#include "app/dialogs/overwritedlg.h"
#include "app/dialogs/progress.h"
#include "app/dialogs/viewoutput.h"
#include "app/main/archivemodel.h"
#include "app/main/folders.h"
#include "app/main/formatsettings.h"
#include "app/main/mainform.h"
#include "app/main/messages.h"
#include "app/main/program.h"
#include "app/main/settings.h"
#include "app/main/tarquestions.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "base/dates.h"
#include "archive/core/fileprims.h"
#include "base/messages.h"
#include "base/textcase.h"

namespace brevane {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

bool MakeFolders(const std::string& Folder) {
  if (Folder.empty()) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(Folder, ec)) return true;
  std::filesystem::create_directories(Folder, ec);
  return std::filesystem::is_directory(Folder, ec);
}

// Restores the current folder when a command ends, however it ends.
class TCurrentDirKeeper {
 public:
  TCurrentDirKeeper() : FSaved(QDir::currentPath()) {}
  ~TCurrentDirKeeper() { QDir::setCurrent(FSaved); }
  TCurrentDirKeeper(const TCurrentDirKeeper&) = delete;
  TCurrentDirKeeper& operator=(const TCurrentDirKeeper&) = delete;

 private:
  QString FSaved;
};

// The selected entries as viewing and dragging out take them, into Folder:
// with their folders, dated when written, no question asked.
TExtractOptions DragOutExtraction(const std::string& Folder) {
  TExtractOptions extraction;
  extraction.Destination = Folder;
  extraction.UseStoredDirs = true;
  extraction.RestoreFileAttr = false;
  extraction.FileDate = false;
  extraction.ConfirmOverwrites = false;
  extraction.CreateStoredDirs = true;
  extraction.SelectedOnly = true;
  return extraction;
}

}  // namespace

// ---- components

void TfmMain::ConnectExtractCommands() {
  if (!ShellOpen)
    ShellOpen = [](const std::string& FileName) {
      return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(FileName)));
    };
  if (!DragExecutor)
    DragExecutor = [this](QMimeData* Data) {
      auto* drag = new QDrag(dfelvArchiveView);
      drag->setMimeData(Data);
      return drag->exec(Qt::CopyAction, Qt::CopyAction);
    };
}

// ---- extraction

std::vector<std::string> TfmMain::SelectedEntryPaths() const {
  std::vector<int> rows;
  for (const QModelIndex& i : dfelvArchiveView->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> paths;
  paths.reserve(rows.size());
  for (int r : rows) {
    const TViewRow& row = FModel->Row(r);
    paths.push_back(row.Data.Folder + row.Caption.toStdString());
  }
  return paths;
}

void TfmMain::ShowExtractResult(const TRunResult& Result, const std::string& Archive) {
  bool isError = false;
  const std::string text = ExtractResultText(Result, Options.ConfirmDecompress, isError);
  if (!text.empty()) MessageDlg(text, isError ? mtError : mtInformation, mbOK);
  if (!Result.Cancelled && Result.Failed()) FEvents.ShowLeftOut(Result, msgtext::kLeftOutTitle + Archive);
}

std::string TfmMain::ArchiveFolderToOffer(const std::string& Archive) {
  // An archive in one of the program's temporary folders (a viewed entry)
  // stands for the archive it came from: its folder goes when the program
  // ends, and with it whatever is extracted there.
  std::string fallback = Options.ExtractFolder;
  if (fallback.empty() || fallback[0] != '/' || !QFileInfo(Q(fallback)).isDir())
    fallback = GetSpecialFolderPath(sfProfile);
  return LastingFolderOf(Archive, fallback);
}

std::string TfmMain::OutputBeside(const std::string& Archive, const std::string& Name) {
  const std::string folder = ArchiveFolderToOffer(Archive);
  return (folder == "/" ? folder : folder + "/") + PathFilePart(Name);
}

std::string TfmMain::SettingsDestination(const std::string& ArchiveFolder) {
  // Only an absolute folder is taken: a relative one would depend on
  // whatever the current folder happens to be.
  std::string destination;
  if (Options.ExtractLast)
    ShowExceptions([&] { destination = ReadSettingString("Folders", "ExtractLastPath"); });
  else if (Options.ExtractSame)
    destination = ArchiveFolder;
  else if (!Options.ExtractFolder.empty() && Options.ExtractFolder[0] == '/' &&
           QFileInfo(Q(Options.ExtractFolder)).isDir())
    destination = Options.ExtractFolder;
  if (InTempFolder(destination)) destination = ArchiveFolder;
  return !destination.empty() && destination[0] == '/' ? destination : std::string();
}

void TfmMain::acExtractExecute() {
  if (!vskVorsk.ArchiveFile().empty() && ArchiveVanished()) return;
  if (vskVorsk.ArchiveFile().empty() || !vsk::IsValidArcType(vskVorsk.ArcType())) return;
  TfmExtractDlg dlg(this);
  CurrentWriter = nullptr;
  const std::string archive = AbsolutePath(vskVorsk.ArchiveFile());
  const std::string archiveFolder = ArchiveFolderToOffer(archive);
  TCurrentDirKeeper keeper;

  const std::vector<std::string> selected = SelectedEntryPaths();
  // Selected rows, however many, are what the dialog starts with; with none
  // all files are extracted and the choice is not offered.
  dlg.SetFilesIndex(selected.empty() ? 1 : 0);
  dlg.rgFiles->setEnabled(!selected.empty());
  std::string destination = SettingsDestination(archiveFolder);
  // With no destination from the settings the tree starts at the archive's
  // folder, which becomes the destination; so it does when no reader has
  // been used yet.
  if (!CurrentReader || destination.empty()) dlg.ShowFolderInTree(archiveFolder);
  if (!destination.empty()) {
    dlg.SetDestination(destination);
    QDir::setCurrent(Q(destination));
  }

  if (UI().ShowModal(dlg) != mrOk) return;
  const bool selectedFiles = dlg.FilesIndex() == 0;
  if (selectedFiles && selected.empty()) return;
  destination = AbsolutePath(dlg.Destination());
  if (!MakeFolders(destination)) {
    ShowError(msgtext::kExtractDirFailed);
    return;
  }
  if (Options.ExtractLast && !OnFloppyDrive(destination))
    ShowExceptions([&] { WriteSettingString("Folders", "ExtractLastPath", destination); });

  vsk::TUnBase* reader = FEvents.ChooseReader(archive);
  if (!reader) {
    if (!ReaderComponent(vskVorsk.ArcType()))
      ShowInformation(msgtext::kExtractNotSupported);
    return;
  }
  reader->Passwords.clear();
  FEvents.PrepareReader(*reader, destination, dlg.Choices());

  FEvents.BeginReaderRun();
  TRunResult result;
  if (!selectedFiles) {
    reader->RecurseDirs = true;
    reader->FileSpec = vskVorsk.FileSpec;
    result = FEvents.ExtractCollecting(*reader);
  } else {
    reader->RecurseDirs = false;
    const auto elapsed = std::move(reader->OnElapsedTime);
    reader->OnElapsedTime = nullptr;
    reader->FileSpec = FModel->RowCount() > 0 ? selected : vskVorsk.FileSpec;
    result = FEvents.ExtractCollecting(*reader);
    reader->OnElapsedTime = elapsed;
  }
  reader->RecurseDirs = true;
  FEvents.EndReaderRun([&] { ShowExtractResult(result, archive); });
}

TRunResult TfmMain::CmdExtract(const TExtractOptions& Extraction) {
  return Extraction.SelectedOnly ? ExtractSelected(Extraction) : ExtractArchive(Extraction);
}

TRunResult TfmMain::ExtractArchive(const TExtractOptions& Extraction) {
  const std::string& ArchiveFile = Extraction.Archive;
  CurrentWriter = nullptr;
  // Taken as an absolute folder once, before the run moves anything.
  const std::string ExtractDir = AbsolutePath(Extraction.Destination);
  try {
    vskVorsk.SetArchiveFile(ArchiveFile);
  } catch (const std::exception&) {
    // An unreadable file has no reader: the message below tells.
  }
  // A file no reader takes gets no folder: nothing is made before the run
  // knows it can go on.
  vsk::TUnBase* reader = FEvents.ChooseReader(ArchiveFile);
  if (!reader) {
    // A reader that could not open the file has said so.
    if (!ReaderComponent(vskVorsk.ArcType()))
      ShowInformation(std::string(msgtext::kExtractNotSupported) + "\n\r" + ArchiveFile);
    return {};
  }
  if (!MakeFolders(ExtractDir)) {
    ShowError(msgtext::kCmdExtractDirFailed);
    return {};
  }
  if (Options.ExtractLast && !OnFloppyDrive(ExtractDir))
    ShowExceptions([&] { WriteSettingString("Folders", "ExtractLastPath", ExtractDir); });
  FEvents.PrepareReader(*reader, ExtractDir, Extraction);
  FEvents.BeginReaderRun();
  reader->FileSpec = {"*.*"};
  reader->RecurseDirs = true;
  const TRunResult result = FEvents.ExtractCollecting(*reader);
  FEvents.EndReaderRun([&] {
    if (Extraction.ShowResult) ShowExtractResult(result, ArchiveFile);
  });
  return result;
}

TRunResult TfmMain::ExtractSelected(const TExtractOptions& Extraction) {
  if (vskVorsk.ArchiveFile().empty() || !vsk::IsValidArcType(vskVorsk.ArcType())) return {};
  CurrentWriter = nullptr;
  const std::string ExtractDir = AbsolutePath(Extraction.Destination);
  if (!ReaderComponent(vskVorsk.ArcType())) {
    ShowInformation(msgtext::kExtractNotSupported);
    return {};
  }
  if (!MakeFolders(ExtractDir)) {
    ShowError(msgtext::kCmdExtractDirFailed);
    return {};
  }
  vsk::TUnBase* reader = FEvents.ChooseReader(vskVorsk.ArchiveFile());
  if (!reader) return {};
  FEvents.PrepareReader(*reader, ExtractDir, Extraction);
  FEvents.BeginReaderRun();
  reader->RecurseDirs = false;
  reader->FileSpec = SelectedEntryPaths();
  raise();
  activateWindow();
  TRunResult result;
  if (!reader->FileSpec.empty()) result = FEvents.ExtractCollecting(*reader);
  reader->RecurseDirs = true;
  FEvents.EndReaderRun([&] {
    if (Extraction.ShowResult) ShowExtractResult(result, vskVorsk.ArchiveFile());
  });
  return result;
}

// ---- viewing and dragging out

void TfmMain::acViewSelectedExecute() {
  if (vskVorsk.ArchiveFile().empty()) return;
  if (ArchiveVanished()) return;
  const std::vector<std::string> selected = SelectedEntryPaths();
  if (selected.empty()) {
    ShowInformation(msgtext::kNoFileToView);
    return;
  }
  // Made at once under a fresh name, so no other process can take it.
  const std::string folder = GetTempFolderName();
  if (folder.empty()) {
    ShowError(msgtext::kViewFolderFailed);
    return;
  }
  FTempFolders.push_back(folder);
  // An archive viewed from here is traced back to this one.
  NoteTempSource(folder, AbsolutePath(vskVorsk.ArchiveFile()));
  CmdExtract(DragOutExtraction(folder + "/"));
  std::vector<std::string> refused;
  for (const std::string& path : selected) {
    std::string file;
    if (!ExtractedPath(folder, path, file)) {
      refused.push_back(path);
      continue;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec) && ShellOpen) ShellOpen(file);
  }
  ShowRefusedNames(refused);
}

bool TfmMain::ExtractedPath(const std::string& Folder, const std::string& EntryPath, std::string& Path) {
  Path.clear();
  vsk::TUnBase* reader = ReaderComponent(vskVorsk.ArcType());
  if (!reader) return true;
  // The reader's own name guard, as in its run: the path stays inside
  // Folder, and a name that would leave it is refused and reported.
  reader->SetExtractDir(Folder);
  reader->UseStoredDirs = true;
  if (!reader->PrepareFileName(EntryPath)) return false;
  Path = reader->CurrentFileName;
  return true;
}

void TfmMain::ShowRefusedNames(const std::vector<std::string>& Names) {
  if (Names.empty()) return;
  std::string text = vsk::MessageText(vsk::msg::InvalidFileName);
  for (const std::string& n : Names) text += "\r\n" + n;
  ShowError(text);
}

void TfmMain::dfelvArchiveViewMouseDown() {
  if (!acExtract->isEnabled() || !FDragTemp.empty()) return;
  const std::vector<std::string> selected = SelectedEntryPaths();
  if (selected.empty()) return;
  // The files must exist before the drag starts: a file manager may read
  // them at any time after the drop, even after the drag has returned.
  FDragTemp = GetTempFolderName();
  if (FDragTemp.empty()) {
    ShowError(msgtext::kViewFolderFailed);
    return;
  }
  FTempFolders.push_back(FDragTemp);
  DropFileSourceDrop();
  QList<QUrl> urls;
  std::vector<std::string> refused;
  for (const std::string& path : selected) {
    std::string file;
    if (!ExtractedPath(FDragTemp, path, file)) {
      refused.push_back(path);
      continue;
    }
    if (file.empty()) continue;
    // Only the top level of each entry is handed over: folders carry their
    // contents with them.
    const std::string inside = file.substr(FDragTemp.size() + 1);
    const auto slash = inside.find('/');
    const std::string top = FDragTemp + "/" + (slash == std::string::npos ? inside : inside.substr(0, slash));
    const QUrl url = QUrl::fromLocalFile(Q(top));
    std::error_code ec;
    if (std::filesystem::exists(top, ec) && !urls.contains(url)) urls.push_back(url);
  }
  ShowRefusedNames(refused);
  if (!urls.isEmpty()) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    if (DragExecutor) DragExecutor(data);
  }
  DropFileSourceAfterDrop();
}

void TfmMain::DropFileSourceDrop() {
  if (FDragTemp.empty()) return;
  CmdExtract(DragOutExtraction(FDragTemp));
}

void TfmMain::DropFileSourceAfterDrop() {
  // The folder stays until the program ends (it is among the temporary
  // folders): the target may still be copying from it.
  FDragTemp.clear();
}

}  // namespace brevane
