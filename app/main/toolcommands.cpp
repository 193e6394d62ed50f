// The main window's tool commands: testing, repairing, virus-scanning,
// converting and UUencoding archives, running an archive's setup program,
// renaming the archive and setting the password, with their reports in
// the output window.

#include "app/main/toolcommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <optional>


#include "app/components/opendialog.h"
#include "app/dialogs/password.h"
#include "app/dialogs/tooldialogs.h"
#include "app/main/contentlist.h"
#include "app/main/folders.h"
#include "app/main/keptfiles.h"
#include "app/main/runprogram.h"
#include "app/main/setaside.h"
#include "app/main/tarquestions.h"
#include "app/main/settings.h"
#include "app/dialogs/viewoutput.h"
#include "app/main/runevents.h"
#include "archive/formats/lister/vorsk.h"
#include "app/main/messages.h"
#include "app/main/program.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "base/messages.h"
#include "base/textcase.h"

namespace brevane {

namespace fs = std::filesystem;

using vsk::AsciiLowerCase;

namespace {

// Every regular file below Folder, hidden ones too, in name order; linked
// folders are not entered.
std::vector<std::string> FilesBelow(const std::string& Folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Which file a name leads to at one moment: a file written anew (or
// renamed into place) differs from the one there before in inode or
// status-change time.
struct TFileIdentity {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Changed{};
  bool Same(const TFileIdentity& Other) const {
    return Exists && Other.Exists && Device == Other.Device && Inode == Other.Inode &&
           Changed.tv_sec == Other.Changed.tv_sec && Changed.tv_nsec == Other.Changed.tv_nsec;
  }
};

TFileIdentity IdentityOf(const std::string& Name) {
  TFileIdentity id;
  struct stat st;
  if (Name.empty() || ::stat(Name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
  id.Exists = true;
  id.Device = st.st_dev;
  id.Inode = st.st_ino;
  id.Changed = st.st_ctim;
  return id;
}

// Name with the temporary folder it lies in taken off its front, as the
// converter's clean-up is shown: the first occurrence, in any case.
std::string WithoutTempDir(const std::string& Name, std::string TempDir) {
  while (TempDir.size() > 1 && TempDir.back() == '/') TempDir.pop_back();
  if (TempDir.empty()) return Name;
  const std::string at = AsciiLowerCase(Name), dir = AsciiLowerCase(TempDir);
  const auto pos = at.find(dir);
  if (pos == std::string::npos) return Name;
  std::size_t end = pos + dir.size();
  if (end < Name.size() && Name[end] == '/') ++end;
  return Name.substr(0, pos) + Name.substr(end);
}

}  // namespace

TToolCommands::TToolCommands(TWindowContext& Window) : W(Window) {}

void TToolCommands::Connect() {
  vskArc2Arc.OnExtractActivate = [this](vsk::TZipCommon& S) {
    W.ShowRunStatus(QString::fromUtf8(msgtext::kConvExtracting));
    W.OutputLine(":: Current Archive: " + S.ArchiveFile());
  };
  vskArc2Arc.OnExtractBegin = [this](vsk::TZipCommon&, const vsk::TReportedEntry&, const std::string& F, int Count) {
    W.ShowRunStatus(QString::fromUtf8(msgtext::kExtractingPrefix), F);
    W.OutputLine("> (" + std::to_string(Count) + ") Extracting: " + F);
    return true;
  };
  vskArc2Arc.OnExtractEnd = [this](vsk::TZipCommon& Sender, const vsk::TReportedEntry&, const std::string& F,
                                   bool Pass) {
    if (W.Run().Result) W.Run().Result->NoteEnd(Sender, F, Pass);
    W.ShowRunStatus(QString());
    // Told once the run is over, with the other entries left out.
    if (!Pass) ++FConvertErrors;
  };
  vskArc2Arc.OnExtractDeactivate = [this](vsk::TZipCommon&) { W.OutputLine("> Extraction Completed."); };
  vskArc2Arc.OnCompressActivate = [this](vsk::TZipCommon&) {
    W.ShowRunStatus(QString::fromUtf8(msgtext::kConvCompressing));
    W.OutputLine(":: New Archive: " + vskArc2Arc.NewArchive);
  };
  vskArc2Arc.OnCompressBegin = [this](vsk::TZipCommon&, const vsk::TReportedEntry&, const std::string& F, int Count) {
    W.ShowRunStatus(QString::fromUtf8(msgtext::kCompressingPrefix), F);
    W.OutputLine("> (" + std::to_string(Count) + ") Compressing: " + F);
    return true;
  };
  vskArc2Arc.OnCompressEnd = [this](vsk::TZipCommon&, const vsk::TReportedEntry&, const std::string&, bool) {
    W.ShowRunStatus(QString());
  };
  vskArc2Arc.OnCompressDeactivate = [this](vsk::TZipCommon&) {
    FConvertCompressed = true;
    W.OutputLine("> Compression Completed.");
  };
  vskArc2Arc.OnIntegrityActivate = [this](vsk::TZipCommon&) {
    FIntegrityCount = 0;
    W.ShowRunStatus(QString::fromUtf8(msgtext::kConvChecking));
    W.OutputLine(":: Checking Integrity: " + vskArc2Arc.NewArchive);
  };
  vskArc2Arc.OnIntegrityBegin = [this](vsk::TZipCommon&, const std::string& F) {
    W.ShowRunStatus(QString::fromUtf8(msgtext::kConvVerifying), F, 45);
  };
  vskArc2Arc.OnIntegrityStatus = [this](vsk::TZipCommon&, const std::string& F, bool Pass) {
    if (!Pass) FTestFailed = true;
    W.OutputLine("> (" + std::to_string(++FIntegrityCount) + ") Testing: " + F +
               (Pass ? msgtext::kPassed : msgtext::kFailed));
  };
  vskArc2Arc.OnIntegrityEnd = [this](vsk::TZipCommon&, const std::string&) { W.ShowRunStatus(QString()); };
  vskArc2Arc.OnIntegrityDeactivate = [this](vsk::TZipCommon&) {
    FConvertChecked = true;
    W.OutputLine("> Integrity Check Completed.");
  };
  vskArc2Arc.OnFileExists = [](vsk::TZipCommon& S, const std::string& F) {
    if (IsTarNameQuestion(S, F)) return AskTarNameReplace(F);
    return MessageDlg(msgtext::kConvFilename + F + "\r\r" + msgtext::kConvOverwrite, mtInformation, mbYesNo) == mrNo
               ? vsk::omSkip
               : vsk::omOverwrite;
  };
  vskArc2Arc.OnRemoveTempfile = [this](vsk::TZipCommon&, const std::string& F) {
    const std::string name = WithoutTempDir(F, vskArc2Arc.TempDir());
    W.ShowRunStatus(QString::fromUtf8(msgtext::kConvRemoving), name, 56);
    W.OutputLine("> Removing: " + name);
  };
  vskArc2Arc.OnNestedTarFile = [this](vsk::TZipCommon& S, const std::string& F) {
    return W.Events().vskUnGZIPNestedTarFile(S, F);
  };
  vskArc2Arc.OnProgress = [this](vsk::TZipCommon& S, vsk::Byte F, vsk::Byte A) {
    W.Events().vskUnZipProgress(S, F, A);
  };
  // An encrypted input asks for its password as extraction does; a wrong
  // one is forgotten.
  vskArc2Arc.OnGetPassword = [this](vsk::TZipCommon& S, const std::string& F, const std::string& T) {
    return W.Events().vskUnZipGetPassword(S, F, T);
  };
  vskArc2Arc.OnError = [this](vsk::TZipCommon& Sender, const std::string& F, const std::string& X,
                              const std::string&, int ECode) {
    ++FConvertErrors;
    if (ECode == vsk::msg::InvalidPassword) W.Run().Password.clear();
    // The entries of the input are the inner reader's; the other errors
    // are the run's, named without the program's temporary folder. All
    // are told in one message when the run is over.
    if (!W.Run().Result) return;
    if (dynamic_cast<const vsk::TUnBase*>(&Sender)) {
      W.Run().Result->NoteError(Sender, F, X, ECode);
    } else if (ECode != vsk::msg::UserCanceled) {
      const char* text = vsk::MessageText(ECode);
      const std::string name = WithoutTempDir(F, vskArc2Arc.TempDir());
      W.Run().Result->NoteRunError((text && *text ? std::string(text) : "Error " + std::to_string(ECode)) +
                               (name.empty() ? std::string() : " (" + name + ")"));
    }
  };
  // An entry that came out of the input but is not in the new archive
  // fails the conversion and is named with the others.
  vskArc2Arc.OnEntryLeftOut = [this](vsk::TZipCommon&, const std::string& Name, const std::string& Reason) {
    ++FConvertErrors;
    if (W.Run().Result) W.Run().Result->NoteLeftOut(Name, Reason);
  };
  vskArc2Arc.ShowMessageHook = [](const std::string& Text) { ShowInformation(Text); };
  vskUUEncode.OnError = [this](vsk::TZipCommon& S, const std::string& F, const std::string& M, const std::string& V,
                               int C) { W.Events().vskVorskError(S, F, M, V, C); };
  vskUUEncode.OnProgress = [this](vsk::TZipCommon& S, vsk::Byte F, vsk::Byte A) {
    W.Events().vskUnZipProgress(S, F, A);
  };
  vskUUEncode.OnFileExists = [this](vsk::TZipCommon& S, const std::string& F, vsk::TDateTime) {
    return W.Events().vskGZipFileExists(S, F);
  };
  vskZipCheck.OnActivate = [this](vsk::TZipCommon& Sender) {
    W.OutputLine(msgtext::kTestingArchive + Sender.ArchiveFile());
  };
  vskZipCheck.OnBegin = [this](vsk::TZipCommon&, const vsk::TReportedEntry&, const std::string& FileName, int) {
    W.ShowRunStatus(QString::fromUtf8(msgtext::kVerifying), FileName);
    return true;
  };
  vskZipCheck.OnStatus = [this](vsk::TZipCommon& Sender, const std::string& FileName, bool Pass) {
    if (W.Run().Result) W.Run().Result->NoteEnd(Sender, FileName, Pass);
    if (!Pass) FTestFailed = true;
    W.OutputLine(msgtext::kTestingFile + FileName + (Pass ? msgtext::kPassed : msgtext::kFailed));
  };
  vskZipCheck.OnCorruptZipHeader = [this](vsk::TZipCommon&, vsk::Byte HeadFlag) {
    if (!(HeadFlag & vsk::kZipLocalFound)) W.OutputLine(msgtext::kLocalHeaderError);
    if (!(HeadFlag & (vsk::kZipCentralFound | vsk::kZipEndFound))) W.OutputLine(msgtext::kHeaderError);
    W.OutputLine(">");
    if (W.Run().Result) W.Run().Result->NoteRunError(vsk::MessageText(vsk::msg::BadFileHeader));
    FTestFailed = true;
    return false;
  };
  // Errors that are no verdict of a file (a damaged header, an archive
  // that ends early) fail the test too, and say why.
  vskZipCheck.OnError = [this](vsk::TZipCommon& Sender, const std::string& FileName, const std::string& Extended,
                               const std::string&, int ECode) {
    if (W.Run().Result) W.Run().Result->NoteError(Sender, FileName, Extended, ECode);
    if (ECode == vsk::msg::UserCanceled) return;
    FTestFailed = true;
    const char* text = vsk::MessageText(ECode);
    W.OutputLine(std::string(msgtext::kTestError) + (text ? text : std::to_string(ECode)) +
               (FileName.empty() ? std::string() : " (" + PathFilePart(FileName) + ")"));
  };
  vskZipCheck.OnNestedTarFile = [](vsk::TZipCommon&, const std::string& FileName) {
    return MessageDlg(msgtext::kNestedTarFile + FileName + "\r\r" + msgtext::kVerifyNestedTar, mtInformation,
                      mbYesNo) == mrYes;
  };
  vskZipCheck.OnNextVolume = [](vsk::TZipCommon&, const std::string& VolumeName, const std::string& VolumeID,
                                bool Exists) -> std::optional<std::string> {
    if (Exists) return VolumeName;
    std::string answer = VolumeName;
    if (UI().InputQuery(PathFilePart(VolumeName), "Volume ID: " + VolumeID, answer)) return answer;
    return std::nullopt;
  };
  // A spanned input asks for its volumes as the tester does.
  vskArc2Arc.OnNextVolume = vskZipCheck.OnNextVolume;
  // The tester went on into the tar inside a gzip file: that is what it tests now.
  vskZipCheck.OnChangeArchive = [this](vsk::TZipCommon&, const std::string& ArchiveName, vsk::TArcType) {
    vskZipCheck.SetArchiveFile(ArchiveName);
  };
  vskZipCheck.OnDeactivate = [this](vsk::TZipCommon& Sender) {
    W.ShowRunStatus(Sender.GetCancel() ? QString::fromUtf8(msgtext::kTestingCanceled) : QString());
  };
  vskZipCheck.OnProgress = [this](vsk::TZipCommon& S, vsk::Byte F, vsk::Byte A) {
    W.Events().vskUnZipProgress(S, F, A);
  };
  vskZipCheck.OnGetPassword = [this](vsk::TZipCommon& S, const std::string& F, const std::string& T) {
    return W.Events().vskUnZipGetPassword(S, F, T);
  };
  vskZipCheck.OnGetZipFirstDisk = W.Lister().OnGetZipFirstDisk;
  vskZipCheck.OnGetZipLastDisk = W.Lister().OnGetZipLastDisk;
  vskZipCheck.OnGetZipNextDisk = W.Lister().OnGetZipNextDisk;
  // A folder entry is listed, but the count is of files.
  const auto folderEntry = [](const std::string& Name) {
    return !Name.empty() && (Name.back() == '/' || Name.back() == '\\');
  };
  ZipFix.OnFileFound = [this, folderEntry](vsk::TZipFix&, const std::string& FileName, bool Ok) {
    if (!folderEntry(FileName)) {
      ++RepairFound;
      if (Ok) ++RepairGood;
    }
    W.OutputLine("> " + (FileName.empty() ? std::string("?? filename ??") : FileName) +
               (Ok ? "\t ... seems to be OK" : "\t ... is corrupted"));
  };
  ZipFix.OnFileUnchecked = [this, folderEntry](vsk::TZipFix&, const std::string& FileName) {
    if (!folderEntry(FileName)) {
      ++RepairFound;
      ++FRepairUnchecked;
    }
    W.OutputLine("> " + FileName + "\t ... kept, its data could not be checked");
  };
}

void TToolCommands::acTestExecute() {
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  CmdTest(W.Lister().ArchiveFile());
}

TRunResult TToolCommands::CmdTest(const std::string& ArchiveName) {
  CurrentWriter = nullptr;
  CurrentReader = &vskZipCheck;
  W.StartProgress();
  if (W.Interactive()) {
    W.SetSimplePanel(true);
    W.SetLedColor(kLedBusy);
    W.ApplicationBusy();
  }
  W.ClearOutput();
  vskZipCheck.Configure({.FileSpec = std::vector<std::string>{"*.*"}, .RecurseDirs = true});
  try {
    vskZipCheck.SetArchiveFile(ArchiveName);
  } catch (const std::exception&) {
    // An unreadable file has no type: refused below.
  }
  bool ran = false, cancelled = false;
  TRunResult result;
  if (vsk::ArcTypeHasExtractor(vskZipCheck.ArcType())) {
    FTestFailed = false;
    W.Run().Result = &result;
    vskZipCheck.Activate();
    W.Run().Result = nullptr;
    ran = true;
    cancelled = vskZipCheck.GetCancel() || W.Run().CancelTask;
    result.Finish(cancelled);
  }
  W.EndProgress();
  if (W.Interactive()) {
    W.SetSimplePanel(false);
    W.SetLedColor(kLedIdle);
    W.ApplicationWaiting();
  }
  if (!ran) {
    ShowError(vsk::MessageText(vsk::msg::UnsupportedArcType));
    return result;
  }
  // What failed before a cancel is shown; a cancelled test found no
  // verdict on the rest.
  if (FTestFailed && fmViewOutput) UI().ShowModal(*fmViewOutput);
  if (cancelled)
    ShowInformation(vsk::MessageText(vsk::msg::UserCanceled));
  else if (!FTestFailed)
    ShowInformation(msgtext::kNoErrorsFound);
  if (FTestFailed && !result.Failed()) result.NoteRunError(vsk::MessageText(vsk::msg::BadFileHeader));
  return result;
}

void TToolCommands::acRepairExecute() {
  TOpenDialog& d = W.OpenDialog();
  d.Filter = msgtext::kZipArchivesFilter;
  d.FilterIndex = 1;
  d.DefaultExt = ".zip";
  d.SetTitle(msgtext::kSelectZipToRepair);
  d.Options = {ofHideReadOnly, ofPathMustExist, ofFileMustExist};
  d.FileName.clear();
  d.InitialDir = W.DialogStartFolder();
  if (!d.Execute() || d.FileName.empty()) return;
  CmdRepair(d.FileName);
}

bool TToolCommands::CmdRepair(const std::string& ArchiveName) {
  std::error_code ec;
  const std::string source = fs::absolute(ArchiveName, ec).lexically_normal().string();
  TSaveDialog& d = W.SaveDialog();
  d.SetTitle(msgtext::kSaveRepairedAs);
  d.Options = {ofOverwritePrompt, ofPathMustExist, ofHideReadOnly};
  d.Filter = msgtext::kZipArchivesFilter;
  d.FilterIndex = 1;
  d.DefaultExt = "zip";
  // Never a temporary folder of the program's, which goes at its end.
  d.InitialDir = W.ArchiveFolderToOffer(source);
  const std::string name = PathFilePart(source);
  const auto dot = name.find_last_of('.');
  d.FileName = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "_fixed.zip";
  if (!d.Execute() || d.FileName.empty()) return false;
  const std::string target = fs::absolute(d.FileName, ec).lexically_normal().string();

  RepairFound = RepairGood = FRepairUnchecked = 0;
  W.ClearOutput();
  W.OutputLine(":: REPAIR ZIP ARCHIVE ::");
  W.OutputLine("> Source File : " + source);
  W.OutputLine("> Fixed File  : " + target);
  W.OutputLine(">");
  W.BringToFront();
  const bool existed = fs::exists(target, ec);
  int kept = 0;
  try {
    kept = ZipFix.FixFile(source, target);
  } catch (const std::exception& e) {
    W.OutputLine(std::string("> ") + e.what());
  }
  // Nothing kept: the empty file made for it goes; a file that was there
  // before is left as it was.
  if (kept == 0 && !existed) vsk::keeper::RemoveOwn(target);
  W.OutputLine(">");
  W.OutputLine("> " + std::to_string(RepairGood) + " out of " + std::to_string(RepairFound) +
             " files were recovered.");
  if (FRepairUnchecked > 0 && kept > 0)
    W.OutputLine("> " + std::to_string(FRepairUnchecked) + " more were kept without a check of their data.");
  if (fmViewOutput) UI().ShowModal(*fmViewOutput);
  return kept > 0;
}

void TToolCommands::acVirusScanExecute() {
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  CmdVirusScan(W.Lister().ArchiveFile());
}

std::string TToolCommands::ScanFolder(const std::string& Folder, int ShowCommand) {
  const std::string& folder = Folder;
  // Every name is an argument of its own, never part of a text that is
  // split again, so no file name can change what the scanner is told.
  std::vector<std::vector<std::string>> runs;
  if (!Options.Parameters.empty()) {
    std::vector<std::string> args = SplitParameters(Options.Parameters);
    for (std::string& a : args)
      for (std::size_t at = 0; (at = AsciiLowerCase(a).find("*.*", at)) != std::string::npos; at += folder.size() + 4)
        a.replace(at, 3, folder + "/*.*");
    runs.push_back(std::move(args));
  } else {
    // A list too long for one start is scanned in as many starts as needed.
    const std::size_t budget = ScanArgumentBudget ? ScanArgumentBudget : ArgumentBudget();
    runs = SplitArgumentRuns(FilesBelow(folder), budget);
  }
  std::string failure;
  for (const auto& args : runs) {
    const auto status = RunProgramAndWait(Options.VirusScanner, args, ShowCommand);
    if (!status) {
      failure = msgtext::kScannerNotStarted + Options.VirusScanner;
      break;
    }
    if (*status != 0 && failure.empty())
      failure = msgtext::kScannerFailed + std::to_string(*status) + msgtext::kScannerFailedEnd;
  }
  return failure;
}

void TToolCommands::ReportScan(TRunResult& Result, const std::string& Failure, bool Scanned,
                               const std::string& Archive) {
  if (!Failure.empty()) {
    ShowError(Failure);
  } else {
    bool isError = false;
    const std::string text = ScanResultText(Result, Scanned, isError);
    if (isError)
      ShowError(text);
    else
      ShowInformation(text);
  }
  if (!Result.Cancelled && Result.Failed()) W.Events().ShowLeftOut(Result, msgtext::kScanLeftOutTitle + Archive);
  if (!Failure.empty()) Result.NoteRunError(Failure);
  if (!Scanned) Result.NoteRunError(msgtext::kScanNotDone);
}

TRunResult TToolCommands::CmdVirusScan(const std::string& ArchiveName) {
  if (ArchiveName.empty()) return {};
  if (Options.AVProduct == 0 || Options.VirusScanner.empty()) {
    ShowInformation(msgtext::kConfigureScanner);
    return {};
  }
  try {
    W.Lister().SetArchiveFile(ArchiveName);
  } catch (const std::exception&) {
  }
  CurrentWriter = nullptr;
  const std::string folder = GetTempFolderName();
  if (folder.empty()) {
    ShowError(msgtext::kScanFolderFailed);
    return {};
  }
  vsk::TUnBase* reader = W.Events().ChooseReader(ArchiveName);
  if (!reader) {
    DeleteFolderTree(folder);
    ShowInformation(msgtext::kExtractNotSupported);
    return {};
  }
  TExtractOptions extraction;
  extraction.UseStoredDirs = true;
  extraction.RestoreFileAttr = false;
  extraction.FileDate = true;
  extraction.ConfirmOverwrites = false;
  extraction.CreateStoredDirs = true;
  W.Events().PrepareReader(*reader, folder, extraction);
  reader->Configure({.FileSpec = std::vector<std::string>{"*.*"}, .RecurseDirs = true});
  W.Events().BeginReaderRun();
  TRunResult result = W.Events().ExtractCollecting(*reader, true);
  // Nothing came out: the scanner has nothing to look at, and saying the
  // archive was scanned would be untrue.
  const bool nothing = result.Written() == 0 && (result.Failed() || result.Cancelled);
  std::string failure;
  if (!nothing) {
    if (W.Interactive()) W.SetSimpleText(QString::fromUtf8(msgtext::kScanning));
    failure = ScanFolder(folder, Options.RunMinimized ? kShowMinimized : kShowNormal);
    if (W.Interactive()) W.SetSimpleText(QString::fromUtf8(msgtext::kFinishedScanning));
  }
  DeleteFolderTree(folder);
  ReportScan(result, failure, !nothing, ArchiveName);
  W.Events().EndReaderRun();
  return result;
}

void TToolCommands::acInstallExecute() {
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished() || W.SetupFile().empty()) return;
  if (!W.ExitCheckoutCheck()) return;
  if (MessageDlg(msgtext::kConfirmInstall, mtConfirmation, mbYesNo) == mrNo) return;
  const std::string folder = GetTempFolderName();
  if (folder.empty()) {
    ShowError(msgtext::kScanFolderFailed);
    return;
  }
  TExtractOptions extraction;
  extraction.Archive = W.Lister().ArchiveFile();
  extraction.Destination = folder;
  extraction.UseStoredDirs = true;
  extraction.RestoreFileAttr = false;
  extraction.FileDate = false;
  extraction.ConfirmOverwrites = false;
  extraction.CreateStoredDirs = true;
  W.Extract(extraction);
  const std::string setup = folder + "/" + W.SetupFile();
  // The user asked to run it: a program or script loses its execute bit in
  // archives of other systems, so it is given back. A setup program of
  // another system is opened by whatever the desktop has for it.
  struct stat st;
  if (::stat(setup.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(setup.c_str(), (st.st_mode & 07777) | S_IXUSR);
  const bool native = [&] {
    char magic[4] = {};
    FILE* f = std::fopen(setup.c_str(), "rb");
    if (!f) return false;
    const std::size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    return (n >= 2 && magic[0] == '#' && magic[1] == '!') || (n == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0);
  }();
  if (native)
    RunProgramAndWait(setup, std::vector<std::string>{}, kShowNormal);
  else
    W.OpenWithDesktop(setup);
  ShowInformation(msgtext::kInstallWait);
  DeleteFolderTree(folder);
}

void TToolCommands::acRenameArchiveExecute() {
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  if (!W.ExitCheckoutCheck()) return;
  const std::string archive = W.Lister().ArchiveFile();
  const std::string name = PathFilePart(archive);
  const auto dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
  std::string typed = stem;
  if (!UI().InputQuery(msgtext::kRenameArchiveTitle, msgtext::kRenameArchivePrompt, typed) || typed.empty()) return;
  if (typed.find('.') != std::string::npos) {
    ShowError(msgtext::kRenameNoExtension);
    return;
  }
  if (!IsValidName(typed, true)) {
    ShowError(msgtext::kRenameInvalid);
    return;
  }
  const std::string target = ParentFolder(archive) + "/" + typed + ext;
  if (AgreedFileAt(target).Present) {
    ShowError(msgtext::kRenameExists);
    return;
  }
  // Only to a free name: a file that appears under it meanwhile is kept.
  if (MoveToAgreedName(archive, target, {}) != vsk::keeper::krDone) {
    ShowError(msgtext::kRenameExists);
    return;
  }
  W.DisplayArchive(target);
}

void TToolCommands::acPasswordExecute() {
  TfmPassword dlg(&W.Widget());
  dlg.FPassword = W.Run().Password;
  if (UI().ShowModal(dlg) == mrOk) W.Run().Password = dlg.PasswordText();
}

void TToolCommands::acUUencodeExecute() {
  TfmUUEncode dlg(&W.Widget());
  if (vsk::IsValidArcType(W.Lister().ArcType()) && !W.Lister().ArchiveFile().empty()) {
    const std::string archive = W.Lister().ArchiveFile();
    dlg.rxfedInput->setText(QString::fromStdString(archive));
    dlg.rxfedOutput->setText(QString::fromStdString(W.OutputBeside(archive, ReplaceExtension(archive, ".uue"))));
  }
  if (UI().ShowModal(dlg) != mrOk) return;
  static const int kSpans[] = {0, 100, 720, 1228, 1433, 2867};
  const int span = dlg.cbSpanSize->currentIndex();
  vskUUEncode.SetArchiveFile(dlg.InputName());
  vskUUEncode.SetOutFilename(dlg.OutputName());
  vskUUEncode.KBytesPerVolume = span >= 0 && span < 6 ? kSpans[span] : 0;
  if (!MayWriteUUParts(dlg.InputName(), dlg.OutputName(), vskUUEncode.KBytesPerVolume)) return;
  vskUUEncode.WriteTableToFile = true;
  vskUUEncode.SetCompressMethod(dlg.Encoding() == 0 ? vsk::cmUUEncode : vsk::cmXXEncode);
  // The dialog asked before an existing output is replaced.
  vskUUEncode.Configure({.OverwriteMode = vsk::omOverwrite});
  W.SetWaitCursor(true);
  const int written = vskUUEncode.Compress();
  W.SetWaitCursor(false);
  if (written > 0)
    ShowInformation(msgtext::kUUEncodeDone);
  else
    ShowError(msgtext::kUUEncodeFailed);
}

bool TToolCommands::MayWriteUUParts(const std::string& Input, const std::string& Output, int KBytesPerVolume) {
  if (KBytesPerVolume <= 0) return true;
  // Each part holds 16 lines a kilobyte less its 3 header lines, each line
  // at least 45 bytes of the input; two parts more cover the first file's
  // table and a last short part.
  std::error_code ec;
  const auto size = fs::file_size(Input, ec);
  if (ec) return true;
  const std::uintmax_t perPart = 45u * (16u * static_cast<unsigned>(KBytesPerVolume) - 3u);
  const std::uintmax_t parts = size / perPart + 2;
  std::string existing;
  for (std::uintmax_t k = 1; k <= parts && k <= 999; ++k) {
    const std::string part = vsk::NumberedName(Output, static_cast<int>(k), vsk::nvChangeExt, true);
    if (fs::exists(fs::symlink_status(part, ec))) existing += "\r\n" + part;
  }
  return existing.empty() ||
         MessageDlg(msgtext::kUUPartsExist + existing + msgtext::kUUPartsOverwrite, mtConfirmation, mbYesNo) == mrYes;
}

void TToolCommands::acConvertExecute() {
  CmdConvert(vsk::IsValidArcType(W.Lister().ArcType()) ? W.Lister().ArchiveFile() : std::string());
}

TRunResult TToolCommands::CmdConvert(const std::string& ArchiveName) {
  TfmConvertArc dlg(&W.Widget());
  if (!ArchiveName.empty()) {
    dlg.rxfedInput->setText(QString::fromStdString(ArchiveName));
    dlg.rxfedOutput->setText(
        QString::fromStdString(W.OutputBeside(ArchiveName, ReplaceArchiveExtension(ArchiveName, ".zip"))));
  }
  if (UI().ShowModal(dlg) != mrOk) return {};
  const vsk::TOutArcType type = ConverterOutputType(OutputChoice(dlg.cbFormat->currentIndex()).Type);
  const std::string input = dlg.InputName(), output = dlg.OutputName();
  const std::string made = dlg.MadeName();
  // The input the user agreed to delete after a good run: that very file.
  const vsk::keeper::TFileId inputAgreed = AgreedFileAt(input);
  if (W.Interactive()) W.ApplicationBusy();
  try {
    vskArc2Arc.SetArchiveFile(input);
  } catch (const std::exception&) {
  }
  vskArc2Arc.NewArchive = output;
  vskArc2Arc.OutArcMethod = vsk::amCreateNew;
  vskArc2Arc.IntegrityCheck = dlg.ckVerify->isEnabled() && dlg.ckVerify->isChecked();
  vskArc2Arc.DateAttribute = vsk::daFileDate;
  vskArc2Arc.OutArcType = type;
  // The dialog has asked about the existing output: the converter does not
  // ask again about that file.
  struct TRestore {
    vsk::TArc2Arc& Converter;
    vsk::TArc2Arc::TOnFileExists Asks;
    ~TRestore() { Converter.OnFileExists = Asks; }
  } restore{vskArc2Arc, vskArc2Arc.OnFileExists};
  if (!dlg.ReplacedOutput().empty())
    vskArc2Arc.OnFileExists = [asks = restore.Asks, replaced = dlg.ReplacedOutput()](vsk::TZipCommon& S,
                                                                                     const std::string& F) {
      // Unasked, a file is replaced (what the converter offers).
      if (SameFile(F, replaced) || !asks) return vsk::omOverwrite;
      return asks(S, F);
    };
  // Its inner components share its cancel flag: the progress window's
  // Cancel reaches them through the component that reports progress.
  CurrentWriter = nullptr;
  CurrentReader = nullptr;
  W.StartProgress();
  if (W.Interactive()) W.SetSimplePanel(true);
  W.ClearOutput();
  // The run is judged by what the converter reported during it, never by
  // an output file that may have been there before.
  const TFileIdentity before = IdentityOf(made);
  // The tar a "GZipTar" run builds before it gzips it.
  const TConvertTarStep tarStep(output, type);
  std::error_code ec;
  // The output the user agreed to replace waits in the Trash: only a good
  // run takes its place; after a failed one it comes back over what was
  // written.
  TSetAside replaced;
  if (!replaced.Take(made)) {
    W.EndProgress();
    if (W.Interactive()) {
      W.SetSimplePanel(false);
      W.ApplicationWaiting();
    }
    ShowError(msgtext::kUnableToOverwrite);
    TRunResult refused;
    refused.NoteRunError(msgtext::kUnableToOverwrite);
    return refused;
  }
  FConvertErrors = 0;
  FConvertCompressed = false;
  FConvertChecked = false;
  FTestFailed = false;
  bool raised = false;
  TRunResult result;
  result.ScratchOutput = true;
  W.Run().Result = &result;
  try {
    vskArc2Arc.Activate();
  } catch (const std::exception&) {
    // Reported through its error handler already.
    raised = true;
  }
  W.Run().Result = nullptr;
  result.Finish(vskArc2Arc.GetCancel());
  W.EndProgress();
  const TFileIdentity after = IdentityOf(made);
  const bool ok = !raised && FConvertErrors == 0 && !vskArc2Arc.GetCancel() && FConvertCompressed && after.Exists &&
                  !(before.Exists && before.Same(after)) &&
                  (!vskArc2Arc.IntegrityCheck || (FConvertChecked && !FTestFailed));
  // A failed run leaves nothing new behind: an output that was not there
  // before goes, one that was is back in its place.
  if (ok) {
    replaced.Discard();
  } else {
    if (!before.Exists && after.Exists) vsk::keeper::RemoveOwn(made);
    replaced.Restore();
  }
  // The tar on the way to a "GZipTar" output is no output of its own.
  tarStep.Clean();
  // The original goes only after a good run whose output is another file.
  if (ok && dlg.ckDeleteOrg->isChecked() && !SameFile(input, made)) {
    if (W.Interactive() && input == W.Lister().ArchiveFile()) {
      W.CloseArchive();
      W.DisplayArchive(made);
    }
    // To the Trash, and only while it is the file converted.
    if (!TrashAgreed(input, inputAgreed)) ShowError(msgtext::kConvDeleteFailed);
  }
  if (W.Interactive()) {
    W.SetSimplePanel(false);
    W.ApplicationWaiting();
  }
  if (ok)
    ShowInformation(msgtext::kConvDone);
  else if (result.Failed())
    ShowError(std::string(msgtext::kConvAborted) + "\r\n\r\n" + LeftOutNames(result, "\r\n", 20));
  else
    ShowInformation(msgtext::kConvAborted);
  if (!ok && !result.Failed()) result.NoteRunError(msgtext::kConvAborted);
  return result;
}

}  // namespace brevane
