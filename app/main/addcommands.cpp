// The main window's add commands: New Archive, Add and Delete, files
// dropped on the list, and the adding the command line and the other
// commands ask for (CmdAdd).

#include "app/main/addcommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "app/components/apopendlg.h"
#include "app/dialogs/addpanels.h"
#include "app/dialogs/dialogsupport.h"
#include "app/dialogs/dialogtexts.h"
#include "app/dialogs/renamefile.h"
#include "app/main/archivemodel.h"
#include "app/main/folders.h"
#include "app/main/formatsettings.h"
#include "app/main/components.h"
#include "archive/formats/lister/vorsk.h"
#include "archive/formats/zip/zipwriter.h"
#include "app/main/runevents.h"
#include "app/main/messages.h"
#include "app/main/runprogram.h"
#include "app/main/setaside.h"
#include "base/messages.h"
#include "app/main/settings.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "archive/core/masks.h"
#include "archive/core/paths.h"
#include "base/textcase.h"

namespace brevane {

namespace fs = std::filesystem;

namespace {

bool IsDir(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_directory(Name, ec);
}

std::string Absolute(const std::string& Path) {
  std::error_code ec;
  std::string p = fs::absolute(Path, ec).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool HasExtension(const std::string& Path) { return PathFilePart(Path).find('.') != std::string::npos; }

void RememberAddFolder(const std::string& Folder) {
  if (Options.AddLast && !OnFloppyDrive(Folder))
    ShowExceptions([&] { WriteSettingString("Folders", "AddLastPath", Folder); });
}

// The compression choice (0 Maximum, 1 Normal, 2 Minimum, 3 None).
vsk::TDeflateType DeflateTypeForLevel(int Level) {
  switch (Level) {
    case 1: return vsk::dtDeflateN;
    case 2: return vsk::dtDeflateF;
    case 3: return vsk::dtDeflateS;
    default: return vsk::dtDeflateX;
  }
}

// The action choice (0 Add, 1 Freshen, 2 Move).
vsk::TSwitch SwitchForAction(int Action) {
  switch (Action) {
    case 1: return vsk::swRefresh;
    case 2: return vsk::swMove;
    default: return vsk::swAdd;
  }
}

// What every add run sets: the password, every attribute but the volume
// label's, plain headers, file dates.
void PrepareWriterForAdd(vsk::TCompBase& Writer, const std::string& Password) {
  Writer.Configure({.StoreEmptySubDirs = false, .DateAttribute = vsk::daFileDate, .Password = Password});
  for (vsk::TvskFileAttr a : {vsk::fsZeroAttr, vsk::fsArchive, vsk::fsDirectory, vsk::fsHidden, vsk::fsReadOnly,
                              vsk::fsSysFile}) {
    Writer.SetAttribute(a, true);
    Writer.SetAttributeEx(a, false);
  }
  if (auto* zip = dynamic_cast<vsk::TZip*>(&Writer)) zip->EncryptHeaders = false;
}

// The local files and folders of a drag.
std::vector<std::string> LocalPaths(const QMimeData* Data) {
  std::vector<std::string> out;
  if (!Data || !Data->hasUrls()) return out;
  for (const QUrl& url : Data->urls())
    if (url.isLocalFile()) out.push_back(QDir::cleanPath(url.toLocalFile()).toStdString());
  return out;
}

// The inputs of CmdAdd: "folder/*.*" (or a folder) stands for every file
// below that folder, a mask for the files it matches in its folder, any
// other entry for that file.
struct TGathered {
  std::vector<std::string> Files;  // absolute paths, no repeats
  std::string Base;                // the folder every input lies in (a folder input counts as itself)
  std::vector<std::string> Empty;  // the inputs that gave no file (a FIFO, an empty folder, a missing file)
};

std::string CommonFolder(const std::string& A, const std::string& B) {
  const fs::path a(A), b(B);
  fs::path common;
  auto i = a.begin(), j = b.begin();
  for (; i != a.end() && j != b.end() && *i == *j; ++i, ++j) common /= *i;
  const std::string s = common.string();
  return s.empty() ? "/" : s;
}

TGathered GatherInputs(const std::vector<std::string>& Inputs) {
  TGathered g;
  std::unordered_set<std::string> seen;
  bool first = true;
  for (const auto& raw : Inputs) {
    if (raw.empty()) continue;
    const std::string input = Absolute(raw);
    const std::string name = PathFilePart(input);
    std::vector<std::string> found;
    std::string folder = ParentFolder(input);
    if (raw.find("*.*") != std::string::npos || IsDir(input)) {
      if (IsDir(input)) folder = input;
      CountFilesInTree(folder, found);
    } else if (name.find_first_of("*?") != std::string::npos) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        std::error_code fe;
        if (entry[0] != '.' && it->is_regular_file(fe) && vsk::MatchMask(entry, name))
          found.push_back(it->path().string());
      }
      std::sort(found.begin(), found.end());
    } else if (IsFile(input)) {
      found.push_back(input);
    }
    // An input that gives no file does not move the base.
    if (found.empty()) {
      g.Empty.push_back(input);
      continue;
    }
    g.Base = first ? folder : CommonFolder(g.Base, folder);
    first = false;
    for (auto& f : found)
      if (seen.insert(f).second) g.Files.push_back(std::move(f));
  }
  return g;
}

// What an adding run's writer reported, sorted: a failure of the archive
// itself (opening the old one, writing the new one) is the run's, and the
// list of what was not added holds inputs only.
struct TAddReport {
  std::string Archive;                // the line about the archive; empty when it did not fail
  std::vector<std::string> NotAdded;  // "input : reason", or the input alone when the archive kept it out
};

// Codes that tell an archive could not be read as one.
bool OpeningCode(int Code) {
  switch (Code) {
    case vsk::msg::BadFileHeader:
    case vsk::msg::BadBlock:
    case vsk::msg::ErrorOpeningFile:
    case vsk::msg::ErrorReadingFile:
    case vsk::msg::UnsupportedArcType:
    case 25135:  // broken multi-volume chain
    case 25176:  // unexpected end of file
    case 25238:  // header CRC error
    case 25239:  // header ID error
    case 25248:  // inconsistent local header
    case 25259:  // header not found
    case 25264:  // multi-part gzip
    case 25328:  // unsupported version
      return true;
    default:
      return false;
  }
}

// Whether Name is Input, or lies below it (a folder, or a mask's folder).
bool UnderInput(const std::string& Name, const std::string& Input) {
  const std::string folder =
      PathFilePart(Input).find_first_of("*?") != std::string::npos ? ParentFolder(Input) : Input;
  return Name == Input || (Name.size() > folder.size() && Name.compare(0, folder.size(), folder) == 0 &&
                           (folder.back() == '/' || Name[folder.size()] == '/'));
}

// Archive: the name the run's archive was given; Written: the name its
// writer wrote. Inputs: what the run was given to add. NothingWritten: the
// archive was not written. DiskFull: the disk filled while it was.
TAddReport ReportOfAdd(const std::string& Archive, const std::string& Written, const std::vector<std::string>& Inputs,
                       const std::vector<TAddError>& Errors, bool NothingWritten, bool DiskFull) {
  TAddReport report;
  std::unordered_set<std::string> named;
  bool nothingToDo = false;
  for (const TAddError& e : Errors) {
    if (e.Code == vsk::msg::NothingToDo) {
      nothingToDo = true;
      continue;
    }
    // An error names an input by its path; any other is about the archive
    // (one of its names, or the entry being written when writing failed).
    const bool aboutInput = e.FileName != Archive && e.FileName != Written &&
                            std::any_of(Inputs.begin(), Inputs.end(),
                                        [&](const std::string& Input) { return UnderInput(e.FileName, Input); });
    if (aboutInput) {
      named.insert(e.FileName);
      report.NotAdded.push_back(e.FileName + " : " + e.Text);
    } else if (report.Archive.empty()) {
      const char* failed = OpeningCode(e.Code) ? msgtext::kArchiveNotOpened : msgtext::kArchiveNotWritten;
      report.Archive = (NothingWritten ? failed : "") + Archive + " : " + e.Text;
    }
  }
  if (DiskFull) report.Archive = msgtext::kDiskFull;
  if (!NothingWritten) return report;
  // The archive failed: it kept out every input not named yet.
  if (!report.Archive.empty()) {
    for (const std::string& input : Inputs)
      if (named.insert(input).second) report.NotAdded.push_back(input);
  } else if (nothingToDo) {
    // No input gave a file: those that are no file nor folder (a FIFO, a
    // file gone) say so.
    for (const std::string& input : Inputs)
      if (!IsFile(input) && !IsDir(input) && PathFilePart(input).find_first_of("*?") == std::string::npos &&
          named.insert(input).second)
        report.NotAdded.push_back(input + msgtext::kNoFileToAdd);
  }
  return report;
}

// Forwards drags over the list to the add commands' drop-target handlers.
class TDropTarget : public QObject {
 public:
  TDropTarget(TAddCommands& Adding, QObject* Window) : QObject(Window), FAdding(Adding) {}

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(Event);
        if (LocalPaths(e->mimeData()).empty() || !FAdding.DropFileTargetDragOver()) {
          e->ignore();
        } else {
          e->setDropAction(Qt::CopyAction);
          e->accept();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(Event);
        const std::vector<std::string> paths = LocalPaths(e->mimeData());
        if (paths.empty() || !FAdding.DropFileTargetDragOver()) {
          e->ignore();
          return true;
        }
        e->setDropAction(Qt::CopyAction);
        e->accept();
        // The run starts once the drop has returned, so the source is not
        // held (or its drag loop blocked) while files are compressed; not
        // at all once the window is gone.
        QTimer::singleShot(0, parent(), [adding = &FAdding, paths] { adding->DropFileTargetDrop(paths); });
        return true;
      }
      default:
        return false;
    }
  }

 private:
  TAddCommands& FAdding;
};

}  // namespace

// ---- wiring

TAddCommands::TAddCommands(TWindowContext& Window) : W(Window) {}

TAddCommands::~TAddCommands() = default;

void TAddCommands::Connect(QWidget& ListViewport) {
  ListViewport.setAcceptDrops(true);
  ListViewport.installEventFilter(new TDropTarget(*this, &W.Widget()));
  apsdAddOptions().OnTypeChange = [this](TOpenDialog&) { apsdAddOptionsTypeChange(); };
  // A typed name without an extension gets the chosen type's.
  apsdNew().OnTypeChange = [](TOpenDialog& Dialog) {
    if (const std::string ext = NewArchiveTypeExtension(Dialog.FilterIndex); !ext.empty())
      Dialog.setDefaultSuffix(QString::fromStdString(ext));
  };
}

// ---- the dialogs

TApOpenDialog& TAddCommands::apodAdd() {
  if (!FAddDialog) {
    FAddDialog = std::make_unique<TApOpenDialog>(&W.Widget());
    TApOpenDialog& d = *FAddDialog;
    d.setObjectName(QStringLiteral("apodAdd"));
    d.SetTitle("Add");
    d.DlgItemsCaptions.OK = "&Add";
    d.CustDlgParams.BottomFormName = "fmAddBottom";
    d.Options = {ofHideReadOnly, ofAllowMultiSelect, ofFileMustExist,
                 ofEnableSizing, ofDontAddToRecent,  ofForceShowHidden};
    d.OptionsEx = {ofExNoPlacesBar};
    d.Filter = msgtext::kAllFilesFilter;
    d.DefaultExt = "*.*";
    d.ListViewStyles = {true, true, true, true};
  }
  return *FAddDialog;
}

TApSaveDialog& TAddCommands::apsdNew() {
  if (!FNewDialog) {
    FNewDialog = std::make_unique<TApSaveDialog>(&W.Widget());
    TApSaveDialog& d = *FNewDialog;
    d.setObjectName(QStringLiteral("apsdNew"));
    d.SetTitle("New Archive");
    d.DlgItemsCaptions.OK = "&Create";
    d.DlgItemsCaptions.FileType = "Archive type:";
    d.Options = {ofOverwritePrompt, ofHideReadOnly, ofEnableSizing, ofShowHelp};
    d.OptionsEx = {ofExNoPlacesBar};
    d.HelpContext = 760;
    d.Filter = msgtext::kNewArchiveFilter;
    d.FilterIndex = NewArchiveTypeIndex(vsk::atZip);
    d.DefaultExt = "zip";
    d.ListViewStyles = {true, true, true, true};
  }
  return *FNewDialog;
}

TApSaveDialog& TAddCommands::apsdAddOptions() {
  if (!FAddOptionsDialog) {
    FAddOptionsDialog = std::make_unique<TApSaveDialog>(&W.Widget());
    TApSaveDialog& d = *FAddOptionsDialog;
    d.setObjectName(QStringLiteral("apsdAddOptions"));
    d.SetTitle("Add Options");
    d.DlgItemsCaptions.OK = "OK";
    d.DlgItemsCaptions.FileType = "Archive type:";
    d.CustDlgParams.BottomFormName = "fmAddOptionsBottom";
    d.Options = {ofOverwritePrompt, ofHideReadOnly, ofEnableSizing};
    d.OptionsEx = {ofExNoPlacesBar};
    d.HelpContext = 750;
    d.Filter = msgtext::kNewArchiveFilter;
    d.FilterIndex = NewArchiveTypeIndex(vsk::atZip);
    d.DefaultExt = "zip";
    d.ListViewStyles = {true, true, true, true};
    // The add commands handle its type changes (OnTypeChange) here.
  }
  return *FAddOptionsDialog;
}

// ---- adding

bool TAddCommands::AddFiles() {
  vsk::TArcType kind = vsk::atNA;
  if (!CurrentWriter || CurrentWriter->ArchiveFile().empty()) {
    kind = WriterTypeForName(apsdNew().FileName, false);
    CurrentWriter = W.Components().WriterToMake(kind);
    if (!CurrentWriter) {
      ShowInformation(msgtext::kCompressNotSupported);
      return false;
    }
  }
  vsk::TCompBase& writer = *CurrentWriter;

  TApOpenDialog& d = apodAdd();
  d.FileName.clear();
  std::string folder;
  if (Options.AddLast)
    ShowExceptions([&] { folder = ReadSettingString("Folders", "AddLastPath"); });
  else if (IsDir(Options.AddFolder))
    folder = Options.AddFolder;
  d.InitialDir = folder.empty() ? QDir::currentPath().toStdString() : folder;
  d.Options.Include(ofHideReadOnly);
  // A new archive of a one-file type (gzip) takes one file.
  if (vsk::ArcTypeRow(kind).OneFile)
    d.Options.Exclude(ofAllowMultiSelect);
  else
    d.Options.Include(ofAllowMultiSelect);

  TfmAddBottom& panel = *fmAddBottom;
  panel.FWildcardsUsed = false;
  panel.FWildcards.clear();
  panel.FWildcardFolder.clear();
  panel.buPassword->setText(QString::fromUtf8(dlgtext::kPasswordCaption));
  panel.cbAction->setCurrentIndex(0);
  panel.cbCompression->setCurrentIndex(0);
  panel.cbDiskSpanning->setCurrentIndex(0);
  panel.ckSaveFullPath->setChecked(false);
  panel.ckIncludeSubfolders->setChecked(false);
  panel.buPassword->setEnabled(vsk::ArcTypeCanEncrypt(writer.ArcType()));
  panel.cbCompression->setEnabled(writer.CompressMethod() == vsk::cmDeflate);

  const bool chosen = d.Execute();
  if (!chosen && !panel.FWildcardsUsed) return false;

  std::vector<std::string> list;
  if (panel.FWildcardsUsed) {
    for (const auto& mask : SplitParameters(panel.FWildcards))
      list.push_back(vsk::JoinPath(panel.FWildcardFolder, mask));
    RememberAddFolder(panel.FWildcardFolder);
  } else {
    list = d.Files;
    if (!list.empty()) RememberAddFolder(ParentFolder(list.front()));
  }
  // An empty choice must not leave the previous run's files to be added again.
  writer.Configure({.FileSpec = std::vector<std::string>{}});
  if (list.empty()) return false;

  PrepareWriterForAdd(writer, W.Run().Password);
  writer.Configure({.Switch = SwitchForAction(panel.cbAction->currentIndex()),
                    .FileSpec = list,
                    .ExcludeSpec = std::vector<std::string>{},
                    .RecurseDirs = panel.ckIncludeSubfolders->isChecked(),
                    .StoredDirNames = panel.ckSaveFullPath->isChecked() ? vsk::sdAbsoluteNoDrv : vsk::sdExplorer_Auto,
                    .DeflateType = DeflateTypeForLevel(panel.cbCompression->currentIndex())});
  return true;
}

void TAddCommands::acAddExecute() {
  const std::string archive = W.Lister().ArchiveFile();
  if (archive.empty() || !vsk::IsValidArcType(W.Lister().ArcType())) {
    ShowInformation(msgtext::kOpenArchiveFirst);
    return;
  }
  if (W.ArchiveVanished()) return;
  if (!MayChangeTempCopy(archive)) return;
  if (!W.Events().DefineCompressComponent()) return;
  vsk::TCompBase& writer = *CurrentWriter;
  writer.SetArchiveFile(archive);
  if (!AddFiles()) return;
  const std::vector<std::string> inputs = *writer.Settings().FileSpec;
  if (inputs.empty()) return;
  // Files moved into a copy that goes when the program ends would be lost.
  if (writer.RunSwitch() == vsk::swMove && InTempFolder(archive)) {
    ShowError(msgtext::kNoMoveIntoTempCopy);
    return;
  }

  W.SetListBusy(true);
  W.Run().SpanDisks = !(fmAddBottom && fmAddBottom->cbDiskSpanning->currentIndex() == 1);
  W.Run().ReplaceAll = 0;
  W.Run().SkipAllDupes = false;
  W.Run().DiskFull = false;
  W.Run().CancelTask = false;
  std::vector<TAddError> errors;
  W.Run().AddErrors = &errors;
  const int count = writer.Compress();
  W.Run().AddErrors = nullptr;
  W.Run().SpanDisks = true;
  W.DisplayArchive(archive);
  W.SetListBusy(false);
  // The count is told as information only when nothing went wrong: a run
  // that was cancelled says so, one that left files out names them.
  const bool cancelled = W.Run().CancelTask || writer.GetCancel();
  const TAddReport report = ReportOfAdd(archive, writer.ArchiveFile(), inputs, errors, count <= 0, W.Run().DiskFull);
  FNotAdded = report.NotAdded;
  const std::string added = std::to_string(count) + msgtext::kFilesAddedSuffix;
  if (cancelled && !W.Run().DiskFull)
    ShowError(msgtext::kArchivingCancelled);
  else if (cancelled)
    ShowError(msgtext::kDiskFull);
  else if (!report.Archive.empty() || !FNotAdded.empty())
    ShowNotAdded(report.Archive.empty() ? added : report.Archive + "\r\n\r\n" + added);
  else
    ShowInformation(added);
}

void TAddCommands::acNewArchiveExecute() {
  if (!W.ExitCheckoutCheck()) return;
  W.SetFilterText("*.*");
  TApSaveDialog& d = apsdNew();
  d.FileName.clear();
  d.FilterIndex = NewArchiveTypeIndex(vsk::atZip);
  d.InitialDir = W.DialogStartFolder();
  W.Run().Password.clear();
  W.Run().DiskFull = false;
  if (!d.Execute()) return;

  std::string name = Absolute(d.FileName);
  if (!HasExtension(name)) name += ".zip";
  d.FileName = name;
  if (!W.Components().Writer(WriterTypeForName(name, false))) {
    ShowInformation(msgtext::kCompressNotSupported);
    return;
  }
  TSetAside replaced;
  if (!replaced.Take(name)) {
    ShowError(msgtext::kUnableToOverwrite);
    return;
  }

  W.ApplicationBusy();
  W.Model().Clear();
  W.ApplicationWaiting();
  CurrentWriter = nullptr;
  CurrentReader = nullptr;
  if (!AddFiles()) {
    replaced.Restore();
    if (IsFile(W.Lister().ArchiveFile())) W.RefreshList(W.Lister().ArchiveFile());
    return;
  }

  W.ResetSort();
  vsk::TCompBase& writer = *CurrentWriter;
  writer.SetArchiveFile(name);
  W.Run().SpanDisks = !(fmAddBottom && fmAddBottom->cbDiskSpanning->currentIndex() == 1);
  W.Run().ReplaceAll = 0;
  W.Run().SkipAllDupes = false;
  W.Run().CancelTask = false;
  // The window names the archive being made, no longer the one listed before.
  W.ShowTitle(name);
  const int count = writer.Compress();
  W.Run().SpanDisks = true;

  if (W.Run().CancelTask || writer.GetCancel()) {
    ShowError(msgtext::kArchivingCancelled);
    W.CloseArchive();
    // Only what this run made goes; Restore puts the old file back.
    replaced.Restore();
    W.Run().CancelTask = false;
    return;
  }
  if (W.Run().DiskFull) {
    replaced.Restore();
    W.EndProgress();
    W.CloseArchive();
    ShowError(msgtext::kDiskFull);
    W.BringToFront();
    return;
  }
  if (count <= 0 || !IsFile(name)) {
    // Nothing could be added: the old file stays and the list shows what
    // it showed before.
    replaced.Restore();
    ShowError(msgtext::kNothingAdded);
    if (!W.Lister().ArchiveFile().empty() && IsFile(W.Lister().ArchiveFile()))
      W.DisplayArchive(W.Lister().ArchiveFile());
    else
      W.CloseArchive();
    return;
  }
  replaced.Discard();
  W.DisplayArchive(name);
  if (Options.ConfirmCompress) ShowInformation(msgtext::kFilesCompressed + std::to_string(count));
  if (!InTempFolder(W.Lister().ArchiveFile())) {
    W.AddRecent(W.Lister().ArchiveFile());
  }
  // The desktop's recent documents learn of the new archive here.
  W.ShowTitle(W.Lister().ArchiveFile());
}

TRunResult TAddCommands::CmdAdd(const TAddOptions& Adding) {
  const std::vector<std::string>& Files = Adding.Files;
  const vsk::TSwitch Switch = Adding.Switch;
  TRunResult result;
  // Nothing is touched, not even the list, when no input exists.
  const TGathered inputs = GatherInputs(Files);
  FNotAdded.clear();
  for (const std::string& input : inputs.Empty) FNotAdded.push_back(input + msgtext::kNoFileToAdd);
  if (inputs.Files.empty()) {
    if (!FNotAdded.empty()) ShowNotAdded();
    result.Added = -1;
    return result;
  }
  std::string archive = Absolute(Adding.Archive);
  if (!HasExtension(archive)) archive += ".zip";
  const vsk::TArcType kind = WriterTypeForName(archive, true);
  if (!W.Components().Writer(kind)) {
    ShowInformation(msgtext::kCompressNotSupported);
    return result;
  }

  if (W.Interactive()) {
    W.ApplicationBusy();
    W.Model().Clear();
    W.ApplicationWaiting();
    W.ShowTitle(archive);
    W.ResetSort();
  }
  CurrentWriter = nullptr;
  CurrentReader = nullptr;
  W.Run().DiskFull = false;
  try {
    W.Lister().SetArchiveFile(archive);
  } catch (const std::exception&) {
    // A file that cannot be read yet is made by this run.
  }
  const std::string first = Absolute(Files.front());
  RememberAddFolder(IsDir(first) ? first : ParentFolder(first));

  CurrentWriter = W.Components().WriterToMake(kind);
  vsk::TCompBase& writer = *CurrentWriter;

  PrepareWriterForAdd(writer, W.Run().Password);
  vsk::TWriterSettings settings{.Switch = Switch,
                                .FileSpec = inputs.Files,
                                .RecurseDirs = false,
                                .StoredDirNames = Adding.StoredDirNames,
                                .DeflateType = DeflateTypeForLevel(Adding.Level)};
  W.Run().SpanDisks = Adding.SpanDisks;

  // The files are named relative to the folder the inputs have in common,
  // taken before the folders were expanded: a dropped folder's sub-folders
  // stay in the names even when it holds no file of its own.
  if (Adding.StoredDirNames == vsk::sdExplorer_Auto) {
    settings.StoredDirNames = vsk::sdExplorer_UserDefineDefaultDir;
    writer.DefaultDir = inputs.Base == "/" ? inputs.Base : inputs.Base + "/";
  }
  writer.Configure(settings);

  // A gzip-compressed tar is made at the name given, its tar beside it.
  writer.SetArchiveFile(archive);
  W.Run().ReplaceAll = 0;
  W.Run().SkipAllDupes = false;
  W.BringToFront();
  std::vector<TAddError> errors;
  W.Run().AddErrors = &errors;
  const int count = writer.Compress();
  W.Run().AddErrors = nullptr;
  W.Run().SpanDisks = true;
  // An input that is gone once the run is over (not moved by it) could not
  // be read, whether or not the writer said so.
  if (Switch != vsk::swMove)
    for (const std::string& file : inputs.Files)
      if (!IsFile(file) &&
          std::none_of(errors.begin(), errors.end(), [&](const TAddError& e) { return e.FileName == file; }))
        errors.push_back({file, vsk::msg::ErrorOpeningFile, vsk::MessageText(vsk::msg::ErrorOpeningFile)});
  const TAddReport report =
      ReportOfAdd(archive, writer.ArchiveFile(), inputs.Files, errors,
                  count <= 0 && !W.Run().CancelTask && !writer.GetCancel(), W.Run().DiskFull);
  FNotAdded.insert(FNotAdded.end(), report.NotAdded.begin(), report.NotAdded.end());

  // The writer puts the archive in place only when its run succeeded, so
  // nothing at the archive's name is this run's to remove afterwards.
  if (W.Interactive()) {
    if (IsFile(archive))
      W.DisplayArchive(archive);
    else
      W.CloseArchive();
  }
  // What was not added is named, whoever called: an input left out is a
  // failure of the run, also when the archive was made without it.
  const bool cancelled = W.Run().CancelTask || writer.GetCancel();
  if (!cancelled && (!report.Archive.empty() || !FNotAdded.empty())) ShowNotAdded(report.Archive);
  if (W.Run().DiskFull) {
    // Told with what it kept out, unless the run was cancelled.
    if (cancelled) ShowError(msgtext::kDiskFull);
  } else if (Adding.ShowResult && !cancelled && !IsFile(archive) && report.Archive.empty()) {
    ShowError(msgtext::kNothingAdded);
  } else if (Adding.ShowResult && !cancelled && count <= 0 && FNotAdded.empty() && report.Archive.empty()) {
    // A question answered No, say: the run ends with a word of what it did.
    ShowInformation(msgtext::kNothingAddedUnchanged);
  } else if (Adding.ShowResult && count > 0 && Options.ConfirmCompress) {
    ShowInformation(msgtext::kFilesCompressed + std::to_string(count));
  }
  result.Added = count;
  for (const std::string& line : FNotAdded) result.NoteRunError(line);
  if (!report.Archive.empty()) result.NoteRunError(report.Archive);
  result.Finish(cancelled);
  return result;
}

void TAddCommands::ShowNotAdded(const std::string& Headline) {
  std::string text = Headline;
  if (!FNotAdded.empty()) text += (text.empty() ? "" : "\r\n\r\n") + std::string(msgtext::kNotAdded);
  for (std::size_t i = 0; i < FNotAdded.size(); ++i) text += (i ? "\r\n" : "") + FNotAdded[i];
  ShowError(text);
}

bool TAddCommands::MayChangeTempCopy(const std::string& Archive) {
  if (!InTempFolder(Archive)) return true;
  const std::string source = TempSourceOf(Archive);
  return MessageDlg(msgtext::kTempCopyPrefix + (source.empty() ? std::string(msgtext::kTempCopyNoSource) : source) +
                        msgtext::kTempCopySuffix,
                    mtWarning, mbYesNo) == mrYes;
}

// ---- dropping files on the list

bool TAddCommands::DropFileTargetDragOver() const {
  if (W.DraggingOut()) return false;
  const vsk::TArcType type = W.Lister().ArcType();
  if (W.Lister().ArchiveFile().empty() || !vsk::IsValidArcType(type)) return true;
  if (vsk::ArcTypeRow(type).RebuiltWhole) return false;
  const vsk::TArcType kind = WriterTypeForArchive(type);
  return kind != vsk::atNA && W.Components().Writer(kind) != nullptr;
}

void TAddCommands::DropFileTargetDrop(const std::vector<std::string>& Paths) {
  std::vector<std::string> list;
  for (const auto& p : Paths) list.push_back(IsDir(p) ? vsk::JoinPath(p, "*.*") : p);
  if (list.empty()) return;
  if (!W.Lister().ArchiveFile().empty() && vsk::IsValidArcType(W.Lister().ArcType())) {
    if (!MayChangeTempCopy(W.Lister().ArchiveFile())) return;
    TAddOptions adding;
    adding.Archive = W.Lister().ArchiveFile();
    adding.Files = list;
    adding.ShowResult = true;
    CmdAdd(adding);
    return;
  }

  TApSaveDialog& d = apsdAddOptions();
  d.SetTitle("Add Options");
  d.FileName.clear();
  d.FilterIndex = NewArchiveTypeIndex(vsk::atZip);
  d.InitialDir = W.DialogStartFolder();
  TfmAddOptionsBottom& panel = *fmAddOptionsBottom;
  panel.cbAction->setCurrentIndex(0);
  panel.cbCompression->setCurrentIndex(0);
  panel.cbDiskSpanning->setCurrentIndex(0);
  panel.ckSaveFullPath->setChecked(false);
  panel.buPassword->setText(QString::fromUtf8(dlgtext::kPasswordCaption));
  W.Run().Password.clear();
  apsdAddOptionsTypeChange();
  if (!d.Execute()) return;

  std::string name = Absolute(d.FileName);
  if (!HasExtension(name)) name += ".zip";
  TSetAside replaced;
  if (!replaced.Take(name)) {
    ShowError(msgtext::kUnableToOverwrite);
    return;
  }
  const int count = CmdAdd(AddOptionsChosen(name, list, true)).Added;
  if (count > 0 && IsFile(name)) replaced.Discard();
}

TAddOptions TAddCommands::AddOptionsChosen(const std::string& Archive, const std::vector<std::string>& Files,
                                      bool ShowResult) const {
  const TfmAddOptionsBottom& panel = *fmAddOptionsBottom;
  TAddOptions adding;
  adding.Archive = Archive;
  adding.Files = Files;
  adding.Level = panel.cbCompression->currentIndex();
  adding.StoredDirNames = panel.ckSaveFullPath->isChecked() ? vsk::sdAbsoluteNoDrv : vsk::sdExplorer_Auto;
  adding.Switch = SwitchForAction(panel.cbAction->currentIndex());
  adding.SpanDisks = panel.cbDiskSpanning->currentIndex() == 0;
  adding.ShowResult = ShowResult;
  return adding;
}

void TAddCommands::apsdAddOptionsTypeChange() {
  TApSaveDialog& d = apsdAddOptions();
  CurrentWriter = W.Components().Writer(WriterTypeForFilterIndex(d.FilterIndex));
  if (const std::string ext = NewArchiveTypeExtension(d.FilterIndex); !ext.empty() && d.isVisible())
    d.setDefaultSuffix(QString::fromStdString(ext));
  if (!fmAddOptionsBottom) return;
  // A type whose writer the library lacks yet offers neither.
  fmAddOptionsBottom->buPassword->setEnabled(CurrentWriter && vsk::ArcTypeCanEncrypt(CurrentWriter->ArcType()));
  fmAddOptionsBottom->cbCompression->setEnabled(CurrentWriter && CurrentWriter->CompressMethod() == vsk::cmDeflate);
}

// ---- deleting

void TAddCommands::acDeleteExecute() {
  const std::string archive = W.Lister().ArchiveFile();
  const std::vector<std::string> paths = W.SelectedEntryPaths();
  const int selected = static_cast<int>(paths.size());
  if (archive.empty() || !vsk::IsValidArcType(W.Lister().ArcType())) {
    ShowInformation(msgtext::kNoneSelectedToDelete);
    return;
  }
  if (W.ArchiveVanished()) return;
  if (selected == 0) {
    ShowInformation(msgtext::kNoneSelectedToDelete);
    return;
  }
  // The whole archive goes only when the list shows every entry: with a
  // filter, the hidden entries stay and just the selected ones are deleted.
  const bool everything = std::all_of(W.Lister().FileSpec.begin(), W.Lister().FileSpec.end(),
                                      [](const std::string& m) { return m == "*.*" || m == "*" || m.empty(); });
  if (selected == W.Model().RowCount() && everything) {
    if (MessageDlg(msgtext::kDeleteWholeArchive, mtWarning, mbYesNo) == mrYes) W.DeleteArchive(archive);
    return;
  }
  if (MessageDlg(selected == 1 ? msgtext::kDeleteSelectedFile : msgtext::kDeleteSelectedFiles, mtConfirmation,
                 mbYesNo) != mrYes)
    return;
  if (!MayChangeTempCopy(archive)) return;
  if (!W.Events().DefineCompressComponent()) return;
  vsk::TCompBase& writer = *CurrentWriter;
  writer.SetArchiveFile(archive);

  W.SetListBusy(true);
  const std::vector<std::string> kept = *writer.Settings().FileSpec;
  writer.Configure({.Switch = vsk::swDelete,
                    .FileSpec = paths,
                    .ExcludeSpec = std::vector<std::string>{}});
  W.Run().DiskFull = false;
  W.Run().UnsupportedType = false;
  // The first error of the run, which is the reason when nothing changed.
  int firstError = 0;
  std::string firstDetail;
  const auto handler = writer.OnError;
  writer.OnError = [&](vsk::TZipCommon& S, const std::string& F, const std::string& X, const std::string& V, int C) {
    if (firstError == 0 && C != vsk::msg::UserCanceled) {
      firstError = C;
      firstDetail = X;
    }
    if (handler) handler(S, F, X, V, C);
  };
  const int n = writer.Compress();
  writer.OnError = handler;
  if (n > 0) {
    ShowInformation(std::to_string(n) + (n == 1 ? msgtext::kOneFileDeleted : msgtext::kFilesDeleted));
  } else if (W.Run().UnsupportedType) {
    ShowError(msgtext::kCannotDeletePrefix + TypeNameText(W.Lister().ArcType()) + msgtext::kCannotDeleteSuffix);
  } else if (firstError != 0) {
    const char* text = vsk::MessageText(firstError);
    ShowError(msgtext::kDeleteFailed + std::string(text && *text ? text : std::to_string(firstError)) +
              (firstDetail.empty() ? std::string() : "\r\n" + firstDetail));
  }
  writer.Configure({.FileSpec = kept});
  if (IsFile(archive))
    W.RefreshList(archive);
  else
    W.ShowTitle("");
  W.SetListBusy(false);
}

}  // namespace brevane
