// The extract and view commands of the main window, extracting for the
// command line and the other commands, and dragging entries out of the list.

#include "app/main/extractcommands.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QGroupBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "app/dialogs/dialogsupport.h"
#include "app/dialogs/extractdlg.h"
#include "app/dialogs/progress.h"
#include "app/dialogs/viewoutput.h"
#include "app/main/archivemodel.h"
#include "app/main/components.h"
#include "app/main/folders.h"
#include "app/main/formatsettings.h"
#include "app/main/messages.h"
#include "app/main/program.h"
#include "app/main/runevents.h"
#include "app/main/settings.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "archive/formats/lister/vorsk.h"
#include "archive/core/fileprims.h"
#include "base/messages.h"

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

TExtractCommands::TExtractCommands(TWindowContext& Window) : W(Window) {}

// ---- extraction

void TExtractCommands::ShowExtractResult(const TRunResult& Result, const std::string& Archive) {
  bool isError = false;
  const std::string text = ExtractResultText(Result, Options.ConfirmDecompress, isError);
  if (!text.empty()) MessageDlg(text, isError ? mtError : mtInformation, mbOK);
  if (!Result.Cancelled && Result.Failed()) W.Events().ShowLeftOut(Result, msgtext::kLeftOutTitle + Archive);
}

std::string TExtractCommands::SettingsDestination(const std::string& ArchiveFolder) {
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

void TExtractCommands::acExtractExecute() {
  if (!W.Lister().ArchiveFile().empty() && W.ArchiveVanished()) return;
  if (W.Lister().ArchiveFile().empty() || !vsk::IsValidArcType(W.Lister().ArcType())) return;
  TfmExtractDlg dlg(&W.Widget());
  CurrentWriter = nullptr;
  const std::string archive = AbsolutePath(W.Lister().ArchiveFile());
  const std::string archiveFolder = W.ArchiveFolderToOffer(archive);
  TCurrentDirKeeper keeper;

  const std::vector<std::string> selected = W.SelectedEntryPaths();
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

  vsk::TUnBase* reader = W.Events().ChooseReader(archive);
  if (!reader) {
    if (!W.Components().Reader(W.Lister().ArcType()))
      ShowInformation(msgtext::kExtractNotSupported);
    return;
  }
  reader->Configure({.Passwords = std::vector<std::string>{}});
  W.Events().PrepareReader(*reader, destination, dlg.Choices());

  W.Events().BeginReaderRun();
  TRunResult result;
  if (!selectedFiles) {
    reader->Configure({.FileSpec = W.Lister().FileSpec, .RecurseDirs = true});
    result = W.Events().ExtractCollecting(*reader);
  } else {
    const auto elapsed = std::move(reader->OnElapsedTime);
    reader->OnElapsedTime = nullptr;
    reader->Configure({.FileSpec = W.Model().RowCount() > 0 ? selected : W.Lister().FileSpec, .RecurseDirs = false});
    result = W.Events().ExtractCollecting(*reader);
    reader->OnElapsedTime = elapsed;
  }
  reader->Configure({.RecurseDirs = true});
  W.Events().EndReaderRun([&] { ShowExtractResult(result, archive); });
}

TRunResult TExtractCommands::CmdExtract(const TExtractOptions& Extraction) {
  return Extraction.SelectedOnly ? ExtractSelected(Extraction) : ExtractArchive(Extraction);
}

TRunResult TExtractCommands::ExtractArchive(const TExtractOptions& Extraction) {
  const std::string& ArchiveFile = Extraction.Archive;
  CurrentWriter = nullptr;
  // Taken as an absolute folder once, before the run moves anything.
  const std::string ExtractDir = AbsolutePath(Extraction.Destination);
  try {
    W.Lister().SetArchiveFile(ArchiveFile);
  } catch (const std::exception&) {
    // An unreadable file has no reader: the message below tells.
  }
  // A file no reader takes gets no folder: nothing is made before the run
  // knows it can go on.
  vsk::TUnBase* reader = W.Events().ChooseReader(ArchiveFile);
  if (!reader) {
    // A reader that could not open the file has said so.
    if (!W.Components().Reader(W.Lister().ArcType()))
      ShowInformation(std::string(msgtext::kExtractNotSupported) + "\n\r" + ArchiveFile);
    return {};
  }
  if (!MakeFolders(ExtractDir)) {
    ShowError(msgtext::kCmdExtractDirFailed);
    return {};
  }
  if (Options.ExtractLast && !OnFloppyDrive(ExtractDir))
    ShowExceptions([&] { WriteSettingString("Folders", "ExtractLastPath", ExtractDir); });
  W.Events().PrepareReader(*reader, ExtractDir, Extraction);
  W.Events().BeginReaderRun();
  reader->Configure({.FileSpec = std::vector<std::string>{"*.*"}, .RecurseDirs = true});
  const TRunResult result = W.Events().ExtractCollecting(*reader);
  W.Events().EndReaderRun([&] {
    if (Extraction.ShowResult) ShowExtractResult(result, ArchiveFile);
  });
  return result;
}

TRunResult TExtractCommands::ExtractSelected(const TExtractOptions& Extraction) {
  if (W.Lister().ArchiveFile().empty() || !vsk::IsValidArcType(W.Lister().ArcType())) return {};
  CurrentWriter = nullptr;
  const std::string ExtractDir = AbsolutePath(Extraction.Destination);
  if (!W.Components().Reader(W.Lister().ArcType())) {
    ShowInformation(msgtext::kExtractNotSupported);
    return {};
  }
  if (!MakeFolders(ExtractDir)) {
    ShowError(msgtext::kCmdExtractDirFailed);
    return {};
  }
  vsk::TUnBase* reader = W.Events().ChooseReader(W.Lister().ArchiveFile());
  if (!reader) return {};
  W.Events().PrepareReader(*reader, ExtractDir, Extraction);
  W.Events().BeginReaderRun();
  const std::vector<std::string> selected = W.SelectedEntryPaths();
  reader->Configure({.FileSpec = selected, .RecurseDirs = false});
  W.BringToFront();
  TRunResult result;
  if (!selected.empty()) result = W.Events().ExtractCollecting(*reader);
  reader->Configure({.RecurseDirs = true});
  W.Events().EndReaderRun([&] {
    if (Extraction.ShowResult) ShowExtractResult(result, W.Lister().ArchiveFile());
  });
  return result;
}

// ---- viewing and dragging out

void TExtractCommands::acViewSelectedExecute() {
  if (W.Lister().ArchiveFile().empty()) return;
  if (W.ArchiveVanished()) return;
  const std::vector<std::string> selected = W.SelectedEntryPaths();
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
  W.AddTempFolder(folder);
  // An archive viewed from here is traced back to this one.
  NoteTempSource(folder, AbsolutePath(W.Lister().ArchiveFile()));
  CmdExtract(DragOutExtraction(folder + "/"));
  std::vector<std::string> refused;
  for (const std::string& path : selected) {
    std::string file;
    if (!ExtractedPath(folder, path, file)) {
      refused.push_back(path);
      continue;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) W.OpenWithDesktop(file);
  }
  ShowRefusedNames(refused);
}

bool TExtractCommands::ExtractedPath(const std::string& Folder, const std::string& EntryPath, std::string& Path) {
  Path.clear();
  vsk::TUnBase* reader = W.Components().Reader(W.Lister().ArcType());
  if (!reader) return true;
  // The reader's own name guard, as in its run: the path stays inside
  // Folder, and a name that would leave it is refused and reported.
  reader->Configure({.ExtractDir = Folder, .UseStoredDirs = true});
  if (!reader->PrepareFileName(EntryPath)) return false;
  Path = reader->CurrentFileName;
  return true;
}

void TExtractCommands::ShowRefusedNames(const std::vector<std::string>& Names) {
  if (Names.empty()) return;
  std::string text = vsk::MessageText(vsk::msg::InvalidFileName);
  for (const std::string& n : Names) text += "\r\n" + n;
  ShowError(text);
}

void TExtractCommands::dfelvArchiveViewMouseDown() {
  if (!W.CommandEnabled("acExtract") || !DragTemp.empty()) return;
  const std::vector<std::string> selected = W.SelectedEntryPaths();
  if (selected.empty()) return;
  // The files must exist before the drag starts: a file manager may read
  // them at any time after the drop, even after the drag has returned.
  DragTemp = GetTempFolderName();
  if (DragTemp.empty()) {
    ShowError(msgtext::kViewFolderFailed);
    return;
  }
  W.AddTempFolder(DragTemp);
  DropFileSourceDrop();
  QList<QUrl> urls;
  std::vector<std::string> refused;
  for (const std::string& path : selected) {
    std::string file;
    if (!ExtractedPath(DragTemp, path, file)) {
      refused.push_back(path);
      continue;
    }
    if (file.empty()) continue;
    // Only the top level of each entry is handed over: folders carry their
    // contents with them.
    const std::string inside = file.substr(DragTemp.size() + 1);
    const auto slash = inside.find('/');
    const std::string top = DragTemp + "/" + (slash == std::string::npos ? inside : inside.substr(0, slash));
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

void TExtractCommands::DropFileSourceDrop() {
  if (DragTemp.empty()) return;
  CmdExtract(DragOutExtraction(DragTemp));
}

void TExtractCommands::DropFileSourceAfterDrop() {
  // The folder stays until the program ends (it is among the temporary
  // folders): the target may still be copying from it.
  DragTemp.clear();
}

}  // namespace brevane
