// Batch jobs: the batch dialog runs one operation over many files with its
// own archive components; this file does the work on each file and writes
// its log line. A failure of one file is logged with the library's text
// and the run goes on with the next.

#include "app/main/batchcommands.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "app/dialogs/batchdlg.h"
#include "app/main/components.h"
#include "app/main/contentlist.h"
#include "app/main/folders.h"
#include "app/main/keptfiles.h"
#include "archive/formats/lister/vorsk.h"
#include "archive/formats/gzip/gzipwriter.h"
#include "archive/formats/tar/tarwriter.h"
#include "archive/formats/zip/zipwriter.h"
#include "archive/tools/arc2arc.h"
#include "archive/tools/makesfx.h"
#include "archive/tools/zipcheck.h"
#include "app/main/messages.h"
#include "app/main/runevents.h"
#include "app/main/runprogram.h"
#include "app/main/setaside.h"
#include "app/main/settings.h"
#include "app/main/tarquestions.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "base/messages.h"
#include "archive/tools/readers.h"
#include "platform/dynlib.h"
#include "base/paths.h"

namespace brevane {

namespace fs = std::filesystem;

namespace {

// One batch run: its components, the flags their events set, and the
// outputs it made.
class TBatchJobs {
 public:
  // Wires each component's events once for the whole dialog. Progress goes to the dialog's current
  // bar. Errors and failed checks set FFailed, and FError keeps the first text. Every file-exists
  // question is answered "overwrite" without asking while FOverwriteAll is set.
  TBatchJobs(TWindowContext& Main, TfmBatch& Dialog);
  // Clears the per-file state and runs the dialog's chosen operation on File. The first value of
  // the result is true only when the user refuses to replace an existing output; both lines are
  // then empty.
  TBatchLines Run(const std::string& File);

 private:
  TBatchLines Test(const std::string& File);
  TBatchLines VirusScan(const std::string& File);
  TBatchLines Convert(const std::string& File);
  TBatchLines Extract(const std::string& File);
  TBatchLines Create(const std::string& File);
  TBatchLines Add(const std::string& File);
  TBatchLines MakeSFX(const std::string& File);
  // The add worker: the number of files written into Archive.
  int AddToArchive(const std::string& Archive, const std::vector<std::string>& Entries,
                   vsk::TStoredDirNames StoredDirNames, int Level);
  // Picks the writer from the archive's name through the shared components; null when no writer
  // makes that type.
  vsk::TCompBase* WriterFor(const std::string& Archive);
  // The reader of File's type with the file set, or null.
  std::unique_ptr<vsk::TUnBase> ReaderFor(const std::string& File);
  // Gives a fresh reader the same progress, error and password handlers as the tester, so a
  // reader's failure marks the file the same way.
  void ConnectReader(vsk::TUnBase& Reader);
  // Extracts every entry with its stored folders and dates; Ask: existing
  // files are asked about and attributes restored, else overwritten.
  int ExtractAll(vsk::TUnBase& Reader, const std::string& Folder, bool Ask);
  // Gives every writer the same progress, error and password handlers, and sends replace, rename
  // and disk questions to the main window's events.
  void ConnectWriter(vsk::TCompBase& Writer);
  // The result's name: the source's name with its extension folded into
  // it, in the chosen output folder or beside the source.
  std::string OutputBase(const std::string& File) const;
  // Whether an existing Output may be replaced: asks unless overwriting
  // without asking.
  bool MayOverwrite(const std::string& Output, bool AutoOverwrite) const;
  // The error text to add to a log line ("" without one).
  std::string Why() const { return FError.empty() ? std::string() : " (" + FError + ")"; }
  // Marks the current file as failed and records a reason only when none is recorded yet.
  void Failed(int ECode, const std::string& FileName);
  // Runs Body with the readers' entry events collected into a result.
  TRunResult Collecting(const std::function<void()>& Body, const vsk::TZipCommon& Cancels);
  // The log line's account of what a run left out ("" when nothing).
  static std::string LeftOut(const TRunResult& Result);

  // The main window, whose run flags, tester and lister handlers the batch borrows.
  TWindowContext& FMain;
  TfmBatch& FDialog;
  // Used only to find the archive type of a file before a reader is made; its errors are silenced.
  vsk::TVorsk vskVorsk;
  vsk::TZipCheck vskZipCheck;
  vsk::TArc2Arc vskArc2Arc;
  TArchiveComponents Components;
  vsk::TMakeSFX vskMakeSFX;
  // Set by any event or step during the current file; Run clears it before each file.
  bool FFailed = false;
  // Taken from the dialog's auto-overwrite box by Convert, Create and Add; while true, the
  // file-exists handlers answer "overwrite" without a dialog.
  bool FOverwriteAll = false;
  // The first error text of the current file, shown in parentheses by Why.
  std::string FError;
  // Outputs made in this run. A later input whose output folds to the same name is refused rather
  // than written over.
  std::set<std::string> FMade;
  // Points at the result being filled inside Collecting and is null at any other time; every event
  // checks it before noting.
  TRunResult* FResult = nullptr;
};

TBatchJobs::TBatchJobs(TWindowContext& Main, TfmBatch& Dialog) : FMain(Main), FDialog(Dialog) {
  // The lister and the self-extractor builder run no threads of their own.
  vskZipCheck.Configure({.ThreadCount = Options.ThreadCount});
  // The converter takes the same thread count as the tester and writers, from the global options.
  vskArc2Arc.ThreadCount = Options.ThreadCount;
  // Every writer is configured here, before ConnectWriter wires it below.
  for (vsk::TCompBase* w : Components.Writers()) w->Configure({.ThreadCount = Options.ThreadCount});
  // Only the per-file value is shown; the second byte value is ignored.
  auto progress = [this](vsk::TZipCommon&, vsk::Byte ByFile, vsk::Byte) { FDialog.SetCurrentProgress(ByFile); };
  // Only a reader-kind source (a TUnBase) notes its error in the collected result. Writers and the
  // tester just mark the file as failed.
  auto error = [this](vsk::TZipCommon& S, const std::string& F, const std::string& X, const std::string&, int ECode) {
    if (FResult && dynamic_cast<const vsk::TUnBase*>(&S)) FResult->NoteError(S, F, X, ECode);
    Failed(ECode, F);
  };
  vskZipCheck.OnProgress = progress;
  vskZipCheck.OnError = error;
  // A file whose data fails its check fails the archive's test.
  vskZipCheck.OnStatus = [this](vsk::TZipCommon&, const std::string& F, bool Pass) {
    if (!Pass) Failed(vsk::msg::CrcFailed, F);
  };
  // A damaged header always fails the test. This handler returns false, unlike the readers'
  // handler in ConnectReader, which returns true.
  vskZipCheck.OnCorruptZipHeader = [this](vsk::TZipCommon&, vsk::Byte) {
    FFailed = true;
    if (FError.empty()) FError = msgtext::kBatchHeaderDamaged;
    return false;
  };
  // The tester reuses the main window's tester handlers for nested tar files and further volumes.
  vskZipCheck.OnNestedTarFile = FMain.Tester().OnNestedTarFile;
  vskZipCheck.OnGetPassword = [this](vsk::TZipCommon& S, const std::string& F, const std::string& T) {
    return FMain.Events().vskUnZipGetPassword(S, F, T);
  };
  vskZipCheck.OnNextVolume = FMain.Tester().OnNextVolume;
  vskArc2Arc.OnProgress = progress;
  vskArc2Arc.OnError = error;
  vskArc2Arc.OnExtractEnd = [this](vsk::TZipCommon& S, const vsk::TReportedEntry&, const std::string& F, bool Pass) {
    if (FResult) FResult->NoteEnd(S, F, Pass);
    if (!Pass) Failed(vsk::msg::CrcFailed, F);
  };
  vskArc2Arc.OnEntryLeftOut = [this](vsk::TZipCommon&, const std::string& Name, const std::string& Reason) {
    FFailed = true;
    if (FResult) FResult->NoteLeftOut(Name, Reason);
  };
  // An encrypted input asks for its password as the tester does.
  vskArc2Arc.OnGetPassword = vskZipCheck.OnGetPassword;
  // A nested tar inside a conversion is always accepted without a question.
  vskArc2Arc.OnNestedTarFile = [](vsk::TZipCommon&, const std::string&) { return true; };
  // Tar name questions get their own dialog. Any other existing file is overwritten unless the
  // user answers No; while FOverwriteAll is set, no dialog appears.
  vskArc2Arc.OnFileExists = [this](vsk::TZipCommon& S, const std::string& F) {
    if (IsTarNameQuestion(S, F)) return FOverwriteAll ? vsk::omOverwrite : AskTarNameReplace(F);
    return FOverwriteAll || MessageDlg(msgtext::kConvFilename + F + "\r\r" + msgtext::kConvOverwrite, mtInformation,
                                       mbYesNo) != mrNo
               ? vsk::omOverwrite
               : vsk::omSkip;
  };
  vskArc2Arc.OnNextVolume = FMain.Tester().OnNextVolume;
  // Lister errors are silenced. ReaderFor treats a throw from the lister as an unreadable type
  // instead.
  vskVorsk.OnError = [](vsk::TZipCommon&, const std::string&, const std::string&, const std::string&, int) {};
  for (vsk::TCompBase* w : Components.Writers()) ConnectWriter(*w);
  // The gzip step asks before it replaces an existing file.
  auto& gzip = Components.WriterAs<vsk::TGZip>();
  // The gzip writer's question goes to the main window's handler, but only when the file is not
  // being overwritten anyway.
  gzip.OnFileExists = [this](vsk::TZipCommon& S, const std::string& F, vsk::TDateTime) {
    return FOverwriteAll ? vsk::omOverwrite : FMain.Events().vskGZipFileExists(S, F);
  };
  // The tar writer's existing-file question is handled the same way, through the tar dialog.
  Components.WriterAs<vsk::TTar>().OnFileExists = [this](vsk::TZipCommon& S, const std::string& F, vsk::TDateTime) {
    return FOverwriteAll ? vsk::omOverwrite : AskTarFileExists(S, F);
  };
  // The self-extractor builder looks for its stubs in the program's data folder.
  vskMakeSFX.SetSfxStubDir(vsk::ProgramDataDir());
  vskMakeSFX.OnError = error;
  // Any answer but No replaces the existing .exe.
  vskMakeSFX.OnFileExists = [this](vsk::TZipCommon&, const std::string& F, vsk::TDateTime) {
    return FOverwriteAll || MessageDlg(F + msgtext::kBatchExeExists, mtConfirmation, mbYesNo) != mrNo
               ? vsk::omOverwrite
               : vsk::omSkip;
  };
  // Messages of the builder become the file's log line, not a dialog.
  vskMakeSFX.ShowMessageHook = [this](const std::string& Text) {
    FFailed = true;
    if (FError.empty()) FError = Text;
  };
}

// Only the first failure's text is kept. For example, CRC failures on a.txt and then b.txt leave
// FError as the CRC text plus ": a.txt". A code with no known text, such as 7, gives "error 7".
void TBatchJobs::Failed(int ECode, const std::string& FileName) {
  FFailed = true;
  if (!FError.empty()) return;
  const char* text = vsk::MessageText(ECode);
  FError = text ? text : "error " + std::to_string(ECode);
  if (!FileName.empty()) FError += ": " + FileName;
}

// Points FResult at a local result while Body runs. Both on return and on a throw, FResult is
// reset before the local goes out of scope, so no event can write through a pointer to a finished
// result.
TRunResult TBatchJobs::Collecting(const std::function<void()>& Body, const vsk::TZipCommon& Cancels) {
  TRunResult result;
  // A batch collects the runs that write into scratch folders: a scan, a conversion.
  result.ScratchOutput = true;
  FResult = &result;
  try {
    Body();
  } catch (...) {
    FResult = nullptr;
    throw;
  }
  FResult = nullptr;
  // The cancel flag is read from the component that ran, so a cancelled run is recorded as such,
  // not as a list of failed entries.
  result.Finish(Cancels.GetCancel());
  return result;
}

// A cancelled run reports only the cancel text. Otherwise it reports the left-out names, joined by
// "; ", after the batch prefix; the result is empty when nothing failed.
std::string TBatchJobs::LeftOut(const TRunResult& Result) {
  if (Result.Cancelled) return vsk::MessageText(vsk::msg::UserCanceled);
  return Result.Failed() ? msgtext::kBatchLeftOut + LeftOutNames(Result, "; ", 10) : std::string();
}

void TBatchJobs::ConnectReader(vsk::TUnBase& R) {
  R.OnProgress = vskZipCheck.OnProgress;
  R.OnError = vskZipCheck.OnError;
  // Any entry whose check fails fails the whole file with a CRC error, naming that entry.
  R.OnEnd = [this](vsk::TZipCommon& S, const vsk::TReportedEntry&, const std::string& F, bool Pass) {
    if (FResult) FResult->NoteEnd(S, F, Pass);
    if (!Pass) Failed(vsk::msg::CrcFailed, F);
  };
  // During extraction, existing-file questions go to the main window's unzip handler.
  R.OnFileExists = [this](vsk::TZipCommon& S, const std::string& F) { return FMain.Events().vskUnZipFileExists(S, F); };
  R.OnGetPassword = vskZipCheck.OnGetPassword;
  // Nested tars are noted in the result and always entered.
  R.OnNestedTarFile = [this](vsk::TZipCommon& S, const std::string&) {
    if (FResult) FResult->NoteNestedTar(S);
    return true;
  };
  // True either way: the reader goes no further into a damaged header. One
  // met with neither the central directory nor its end found fails the file.
  R.OnCorruptZipHeader = [this](vsk::TZipCommon&, vsk::Byte HeadFlag) {
    if (HeadFlag & (vsk::kZipCentralFound | vsk::kZipEndFound)) return true;
    FFailed = true;
    if (FError.empty()) FError = msgtext::kBatchHeaderDamaged;
    return true;
  };
  // Volume and disk questions of spanned archives reuse the main window's tester and lister
  // handlers.
  R.OnNextVolume = FMain.Tester().OnNextVolume;
  R.OnGetZipFirstDisk = FMain.Lister().OnGetZipFirstDisk;
  R.OnGetZipLastDisk = FMain.Lister().OnGetZipLastDisk;
  R.OnGetZipNextDisk = FMain.Lister().OnGetZipNextDisk;
}

void TBatchJobs::ConnectWriter(vsk::TCompBase& W) {
  using vsk::TZipCommon;
  W.OnProgress = vskZipCheck.OnProgress;
  W.OnError = vskZipCheck.OnError;
  W.OnReplaceFile = [this](TZipCommon& S, const std::string& F, const std::string& N, vsk::TDateTime D,
                           vsk::TDateTime ND, vsk::UInt32 Size, vsk::UInt32 NSize, int A, int NA) {
    return FMain.Events().vskZipReplaceFile(S, F, N, D, ND, Size, NSize, A, NA);
  };
  // With overwrite-all set, no new name is offered and no question is asked.
  W.OnRenameDupeFile = [this](TZipCommon& S, const std::string& F) -> std::optional<std::string> {
    if (FOverwriteAll) return std::nullopt;
    return FMain.Events().vskZipRenameDupeFile(S, F);
  };
  W.OnNonWriteableArchive = [this](TZipCommon& S, const std::string& A) {
    return FMain.Events().vskZipNonWriteableArchive(S, A);
  };
  // A request for another disk is not shown as such: it shows the insufficient-space message,
  // fails the file as disk full, and returns true.
  W.OnInsertDisk = [this](TZipCommon&, const std::string&) {
    ShowError(msgtext::kInsufficientSpace);
    Failed(vsk::msg::DiskFull, {});
    return true;
  };
  W.OnDiskInDrvErr = [this](TZipCommon& S) { return FMain.Events().vskZipDiskInDrvErr(S); };
  W.OnDiskWriteProtectErr = [this](TZipCommon& S) { return FMain.Events().vskZipDiskWriteProtectErr(S); };
  W.OnGetPassword = vskZipCheck.OnGetPassword;
}

// Folds the source's extension into its name: a.txt becomes a_txt, per the note in Create. With an
// output folder chosen, the result is that folder plus the folded file name. Without one, it is
// the folder the main window offers for File, plus "/".
std::string TBatchJobs::OutputBase(const std::string& File) const {
  const std::string folded = UnderscoreExtName(File);
  std::string folder = FDialog.OutputFolder();
  // "The same folder" of an archive in the program's temporary folder is
  // one that outlasts the run.
  if (folder.empty()) folder = FMain.ArchiveFolderToOffer(File) + "/";
  // Only the file part of the folded path is kept, so the folder always comes from the choice
  // above.
  return folder + PathFilePart(folded);
}

// Any answer other than No allows the overwrite.
bool TBatchJobs::MayOverwrite(const std::string& Output, bool AutoOverwrite) const {
  if (AutoOverwrite) return true;
  return MessageDlg(msgtext::kBatchOverwriteStart + ("\"" + Output + "\"") + msgtext::kBatchOverwriteEnd,
                    mtConfirmation, mbYesNo) != mrNo;
}

// Returns null in two cases. If the lister cannot open File, FError is left empty so callers
// record an unsupported type. If the reader itself throws, FError gets the exception's text.
std::unique_ptr<vsk::TUnBase> TBatchJobs::ReaderFor(const std::string& File) {
  try {
    vskVorsk.SetArchiveFile(File);
  } catch (const std::exception&) {
    return nullptr;
  }
  // The reader is made for the type the lister found; a type with no reader gives null.
  std::unique_ptr<vsk::TUnBase> reader = vsk::MakeReader(vskVorsk.ArcType());
  if (!reader) return nullptr;
  ConnectReader(*reader);
  try {
    reader->SetArchiveFile(File);
  } catch (const std::exception& e) {
    FError = e.what();
    return nullptr;
  }
  return reader;
}

// Extracts every entry ("*.*", recursing) into Folder, keeping stored folders and file dates. The
// return value is Extract's count.
int TBatchJobs::ExtractAll(vsk::TUnBase& Reader, const std::string& Folder, bool Ask) {
  vsk::TReaderSettings settings{.ExtractDir = Folder,
                                .UseStoredDirs = true,
                                .CreateStoredDirs = true,
                                .ConfirmOverwrites = Ask,
                                .RestoreFileAttr = Ask,
                                .DateAttribute = vsk::daFileDate,
                                .FileSpec = std::vector<std::string>{"*.*"},
                                .RecurseDirs = true};
  // Without asking, every existing file is overwritten, since ConfirmOverwrites is off.
  if (!Ask) settings.OverwriteMode = vsk::omOverwrite;
  Reader.Configure(settings);
  return Reader.Extract();
}

TBatchLines TBatchJobs::Run(const std::string& File) {
  FFailed = false;
  FError.clear();
  // Answers the main window's run gave for the previous file must not carry over to this one.
  FMain.Run().SkipExisting = false;
  FMain.Run().ReplaceAll = 0;
  switch (FDialog.Operation()) {
    case boTest: return Test(File);
    case boVirusScan: return VirusScan(File);
    case boConvert: return Convert(File);
    case boExtract: return Extract(File);
    case boCreate: return Create(File);
    case boAdd: return Add(File);
    case boMakeSFX: return MakeSFX(File);
    // An unknown operation writes a "not available" line naming the file, without touching it.
    default: return {false, File + " ::: " + msgtext::kSfxNotAvailable, File};
  }
}

TBatchLines TBatchJobs::MakeSFX(const std::string& File) {
  // The target is the folded name plus ".exe": data.zip with no output folder becomes data_zip.exe
  // in the offered folder.
  const std::string target = OutputBase(File) + ".exe";
  const std::string progress = File + " -> " + target;
  if (!IsFile(File)) return {false, File + " ::: ERROR: Source file missing", progress};
  bool activated = false;
  try {
    vskMakeSFX.SetArchiveFile(File);
    vskMakeSFX.SetTargetFile(target);
    // A throw from any of the three calls leaves activated false, and the exception's text becomes
    // the error.
    activated = vskMakeSFX.Activate();
  } catch (const std::exception& e) {
    // An unreadable archive: the builder could not take it.
    FFailed = true;
    if (FError.empty()) FError = e.what();
  }
  // A builder that did not activate means nothing was made.
  if (!activated) return {false, target + " ::: ERROR: Unable to create" + Why(), progress};
  // The builder activated, but an error event or a message from it marked the file.
  if (FFailed) return {false, target + " ::: ERROR" + Why(), progress};
  return {false, target + " ::: Created", progress};
}

TBatchLines TBatchJobs::Test(const std::string& File) {
  const std::string progress = File + " - Tested";
  if (!IsFile(File)) return {false, File + " ::: ERROR: File missing", progress};
  // The tester checks every entry, in every folder of the archive.
  vskZipCheck.Configure({.FileSpec = std::vector<std::string>{"*.*"}, .RecurseDirs = true});
  bool testable = false;
  try {
    vskZipCheck.SetArchiveFile(File);
    // A throw while opening leaves testable false, so an unreadable file is reported as an
    // unsupported type.
    testable = vsk::ArcTypeHasExtractor(vskZipCheck.ArcType());
  } catch (const std::exception&) {
  }
  if (!testable) {
    Failed(vsk::msg::UnsupportedArcType, {});
  } else {
    vskZipCheck.Activate();
    // A cancelled test fails the file even when every checked entry passed.
    if (vskZipCheck.GetCancel()) Failed(vsk::msg::UserCanceled, {});
  }
  // Failures stand out in the log between ">>" and "<<".
  if (FFailed) return {false, ">> " + File + " ::: FAILED <<" + Why(), progress};
  return {false, File + " ::: Passed", progress};
}

TBatchLines TBatchJobs::VirusScan(const std::string& File) {
  // Extracts the whole archive, without questions, into a fresh temporary folder. It then runs the
  // configured scanner on that folder and deletes the folder afterwards.
  const std::string progress = File + " - Scanned";
  if (!IsFile(File)) return {false, File + " ::: File missing", progress};
  const std::string error = File + " ::: ERROR: Unable to scan for virus";
  const std::string folder = GetTempFolderName();
  // With no temporary folder, nothing is extracted or scanned.
  if (folder.empty()) return {false, error, progress};
  std::unique_ptr<vsk::TUnBase> reader = ReaderFor(File);
  std::string failure;
  TRunResult result;
  if (!reader) {
    Failed(vsk::msg::UnsupportedArcType, {});
  } else {
    // Overwrites without asking. The folder is new, and a question per file would stall the batch.
    result = Collecting([&] { ExtractAll(*reader, folder, false); }, *reader);
    // Whatever could be extracted is scanned; with nothing out there is
    // nothing to scan.
    if (result.Written() > 0 || result.Complete())
      failure = FMain.ScanFolder(folder, Options.RunMinimized ? kShowMinimized : kShowNormal);
    else
      failure = msgtext::kBatchNothingScanned;
  }
  // The temporary folder is removed on every path past this point, whether or not the scan ran or
  // failed.
  DeleteFolderTree(folder);
  // The scanner's failure text comes first. When some entries never came out, the left-out account
  // follows after "; ".
  if (!failure.empty()) FError = failure + (result.Complete() ? std::string() : "; " + LeftOut(result));
  // A missing reader or a failed scan writes the error line. Why shows the recorded reason, if
  // any.
  if (!reader || !failure.empty()) return {false, error + Why(), progress};
  // An entry that never came out was never scanned: the line says which.
  if (!result.Complete()) return {false, File + msgtext::kBatchPartlyScanned + LeftOut(result), progress};
  return {false, File + " ::: Archive scanned", progress};
}

TBatchLines TBatchJobs::Convert(const std::string& File) {
  // The output type and extension come from the format chosen in the dialog.
  const TOutputChoice& format = OutputChoice(FDialog.FormatIndex());
  const std::string output = OutputBase(File) + BatchConvertExtension(format);
  const vsk::TOutArcType type = ConverterOutputType(format.Type);
  // For a gzip-compressed tar, the file that actually appears is the derived name plus ".gz". That
  // name is the one checked, shown, set aside and recorded.
  const std::string shown = type == vsk::tyTarGzip ? vsk::TArc2Arc::DerivedName(output, type) + ".gz" : output;
  const std::string progress = File + " -> " + shown;
  if (!IsFile(File)) return {false, File + " ::: ERROR: Source file missing", progress};
  // A second input folding to an output already made in this run is refused, not written over.
  if (FMade.count(shown)) return {false, File + msgtext::kBatchSameOutput + shown, progress};
  FOverwriteAll = FDialog.ckAutoOverwrite->isChecked();
  // The source the user asked to delete after its conversion: that very file.
  const vsk::keeper::TFileId source = AgreedFileAt(File);
  // An existing output is moved aside first: Restore brings it back if the conversion fails, and
  // Discard drops it once the conversion succeeds.
  TSetAside replaced;
  const bool existed = IsFile(shown);
  if (existed) {
    // The user declined to replace the output, so the file is skipped with no log line.
    if (!MayOverwrite(shown, FOverwriteAll)) return {true, {}, {}};
    if (!replaced.Take(shown)) return {false, shown + " ::: ERROR (" + msgtext::kBatchNotReplaced + ")", progress};
  }
  bool compressed = false;
  // The converter's writing step reports its end through this flag. Without it, no output was
  // written even if nothing failed.
  vskArc2Arc.OnCompressDeactivate = [&](vsk::TZipCommon&) { compressed = true; };
  vskArc2Arc.NewArchive = output;
  vskArc2Arc.OutArcType = type;
  // The output is always a new archive; the converter never adds to an existing one.
  vskArc2Arc.OutArcMethod = vsk::amCreateNew;
  vskArc2Arc.IntegrityCheck = false;
  vskArc2Arc.DateAttribute = vsk::daFileDate;
  // Constructed before the run with the output and its type, and cleaned after it on every path
  // past the conversion.
  const TConvertTarStep tarStep(output, type);
  const TRunResult result = Collecting(
      [&] {
        try {
          vskArc2Arc.SetArchiveFile(File);
          vskArc2Arc.Activate();
        } catch (const std::exception& e) {
          // The first failure already recorded by an event keeps its text over the exception's.
          if (!FFailed) {
            FFailed = true;
            FError = e.what();
          }
        }
      },
      vskArc2Arc);
  tarStep.Clean();
  if (vskArc2Arc.GetCancel()) Failed(vsk::msg::UserCanceled, {});
  // The entries' own reasons, by their names in the archive; an entry left
  // out fails the conversion whatever else was reported.
  if (result.Failed() || result.Cancelled) {
    FFailed = true;
    FError = LeftOut(result);
  }
  // A run with no error still fails if nothing was written or the shown output is missing.
  if (!FFailed && (!compressed || !IsFile(shown))) Failed(vsk::msg::ErrorCreatingFile, {});
  if (FFailed) {
    // No half-made output stays; an older one comes back.
    if (!existed) vsk::keeper::RemoveOwn(shown);
    replaced.Restore();
    return {false, shown + " ::: ERROR" + Why(), progress};
  }
  replaced.Discard();
  FMade.insert(shown);
  // The source goes only once its conversion is complete, to the Trash.
  if (FDialog.ckDeleteSource->isChecked() && !SameFile(File, shown) && !TrashAgreed(File, source))
    return {false, shown + " ::: ERROR: Created, but unable to delete original file", progress};
  return {false, shown + " ::: Created", progress};
}

TBatchLines TBatchJobs::Extract(const std::string& File) {
  // The extraction folder is the folded name with no extension: a.zip becomes a folder a_zip.
  const std::string folder = OutputBase(File);
  const std::string progress = File + " -> " + folder + "/";
  if (!IsFile(File)) return {false, File + " ::: File missing", progress};
  if (FMade.count(folder)) return {false, File + msgtext::kBatchSameOutput + folder + "/", progress};
  std::error_code ec;
  // A creation error is not read here; the is_directory check below decides.
  fs::create_directories(folder, ec);
  std::unique_ptr<vsk::TUnBase> reader = ReaderFor(File);
  if (!reader || !fs::is_directory(folder, ec)) {
    // A reader that failed with its own text keeps it; only a silent failure becomes "unsupported
    // type".
    if (!reader && FError.empty()) Failed(vsk::msg::UnsupportedArcType, {});
    return {false, File + " ::: ERROR: Unable to extract" + Why(), progress};
  }
  // Unlike a scan, existing files are asked about here, and attributes are restored.
  const int count = ExtractAll(*reader, folder, true);
  // The folder is recorded even after a failed extraction, so a later input folding to it is still
  // refused.
  FMade.insert(folder);
  if (reader->GetCancel()) Failed(vsk::msg::UserCanceled, {});
  if (FFailed) return {false, File + " ::: ERROR: Unable to extract" + Why(), progress};
  // Only counts above 1 use the plural: 1 gives "1 file extracted", and so does 0.
  return {
      false,
      File + " -> " + folder + "/ ::: " + std::to_string(count) + (count > 1 ? " files extracted" : " file extracted"),
      progress};
}

TBatchLines TBatchJobs::Create(const std::string& File) {
  // The archive takes the folded name plus the extension of the chosen format.
  const std::string archive = OutputBase(File) + BatchCreateExtension(OutputChoice(FDialog.FormatIndex()));
  const std::string progress = File + " -> " + archive;
  if (!IsFile(File)) return {false, File + " ::: File missing", progress};
  // Two inputs whose names fold alike (a.txt and a_txt) never share one
  // archive: the second is refused.
  if (FMade.count(archive)) return {false, File + " -> " + archive + msgtext::kBatchSameOutput + archive, progress};
  FOverwriteAll = FDialog.ckAutoOverwrite->isChecked();
  const vsk::keeper::TFileId source = AgreedFileAt(File);
  TSetAside replaced;
  if (IsFile(archive)) {
    // The user declined to replace the archive, so the file is skipped with no log line.
    if (!MayOverwrite(archive, FOverwriteAll)) return {true, {}, {}};
    if (!replaced.Take(archive))
      return {false, File + " -> " + archive + " ::: ERROR: Unable to create (" + msgtext::kBatchNotReplaced + ")",
              progress};
  }
  // Packs the one file with no stored folders, at level 0, the first deflate type in AddToArchive.
  const int count = AddToArchive(archive, {File}, vsk::sdNone, 0);
  // A run that wrote nothing fails even without an error event.
  if (count <= 0 && !FFailed) Failed(vsk::msg::ErrorCreatingFile, {});
  // Any failure brings back the archive that was set aside; a partly written new one is not
  // removed here.
  if (FFailed || !IsFile(archive)) {
    replaced.Restore();
    return {false, File + " -> " + archive + " ::: ERROR: Unable to create" + Why(), progress};
  }
  replaced.Discard();
  FMade.insert(archive);
  // TrashAgreed gets the source's identity, taken before the archive was written.
  if (FDialog.ckDeleteSource->isChecked() && !TrashAgreed(File, source))
    return {false, File + " -> " + archive + " ::: ERROR: Created, but failed to delete source file", progress};
  return {false, File + " -> " + archive + " ::: Created", progress};
}

TBatchLines TBatchJobs::Add(const std::string& File) {
  // Here File is an existing archive, and the dialog's list of files is added to it.
  const std::string progress = File + " - Files added";
  if (!IsFile(File)) return {false, File + " ::: ERROR: File missing", progress};
  FOverwriteAll = FDialog.ckAddAutoOverwrite->isChecked();
  // The main window's replace answer follows the dialog's auto-overwrite box for this file.
  FMain.Run().ReplaceAll = FOverwriteAll ? 1 : 0;
  const vsk::TStoredDirNames dirs =
      FDialog.ckAddSaveFullPath->isChecked() ? vsk::sdAbsoluteNoDrv : vsk::sdExplorer_Auto;
  // The compression box's index is the level: indexes 0 to 3 pick a deflate type, and any other
  // index makes a zip store.
  const int count = AddToArchive(File, FDialog.AddFiles(), dirs, FDialog.cbAddCompression->currentIndex());
  // No files added is a failure even without an error.
  if (count <= 0 && !FFailed) Failed(vsk::msg::NothingToDo, {});
  if (FFailed) return {false, File + " ::: ERROR: Unable to add to archive" + Why(), progress};
  return {false, File + " ::: Files added", progress};
}

vsk::TCompBase* TBatchJobs::WriterFor(const std::string& Archive) {
  // As the command line adds: a ".gz" is a gzip-compressed tar at that very
  // name, never a gzip file of each input beside it.
  return Components.WriterToMake(WriterTypeForName(Archive, true));
}

int TBatchJobs::AddToArchive(const std::string& ArchiveName, const std::vector<std::string>& Entries,
                             vsk::TStoredDirNames StoredDirNames, int Level) {
  std::string archive = ArchiveName;
  // A name with no extension gets ".zip": "backup" is written as "backup.zip".
  if (vsk::PathExtension(archive).empty()) archive += ".zip";
  vsk::TCompBase* writer = WriterFor(archive);
  if (!writer) {
    FFailed = true;
    FError = msgtext::kCompressNotSupported;
    return 0;
  }
  // Checked after the writer, so an unsupported type is reported even for an empty list. An empty
  // list returns 0, and the caller turns that into a failure.
  if (Entries.empty()) return 0;
  for (vsk::TvskFileAttr a :
       {vsk::fsZeroAttr, vsk::fsArchive, vsk::fsDirectory, vsk::fsHidden, vsk::fsReadOnly, vsk::fsSysFile}) {
    writer->SetAttribute(a, true);
    writer->SetAttributeEx(a, false);
  }
  vsk::TWriterSettings settings{.Switch = vsk::swAdd,
                                .RecurseDirs = false,
                                .StoredDirNames = StoredDirNames,
                                .DateAttribute = vsk::daFileDate};
  // Level 0 gives dtDeflateX and 3 gives dtDeflateS; a writer set to store is switched to deflate
  // so the level takes effect.
  static const vsk::TDeflateType kTypes[] = {vsk::dtDeflateX, vsk::dtDeflateN, vsk::dtDeflateF, vsk::dtDeflateS};
  if (Level >= 0 && Level < 4) {
    if (writer->CompressMethod() == vsk::cmStore) writer->SetCompressMethod(vsk::cmDeflate);
    settings.DeflateType = kTypes[Level];
  } else if (dynamic_cast<vsk::TZip*>(writer)) {
    // Without a level the zip writer and its jar kind store.
    writer->SetCompressMethod(vsk::cmStore);
    settings.DeflateType = vsk::dtDeflateN;
  }
  // An entry containing "*.*" goes to CountFilesInTree from its parent folder, while a plain entry
  // is listed as it is. The writer gets this built list, so its RecurseDirs stays off.
  std::vector<std::string> files;
  for (const std::string& e : Entries) {
    if (e.find("*.*") != std::string::npos)
      CountFilesInTree(ParentFolder(e), files);
    else
      files.push_back(e);
  }
  settings.FileSpec = files;
  settings.ExcludeSpec = std::vector<std::string>{};
  settings.StoreEmptySubDirs = false;
  writer->Configure(settings);
  writer->SetArchiveFile(archive);
  // An error about the tar inside a ".gz" is one about the listed archive.
  const auto reports = writer->OnError;
  const std::string inner = writer->ArchiveFile();
  writer->OnError = [&](vsk::TZipCommon& S, const std::string& F, const std::string& X, const std::string& V, int C) {
    if (reports) reports(S, F == inner ? archive : F, X, V, C);
  };
  const int count = writer->Compress();
  writer->OnError = reports;
  // A cancel during compression fails the file, whatever count was returned.
  if (writer->GetCancel()) Failed(vsk::msg::UserCanceled, {});
  return count;
}

}  // namespace

TBatchCommands::TBatchCommands(TWindowContext& Window) : W(Window) {}

// Runs the batch dialog for the operation in Tag. Each file's run is handed to a TBatchJobs that
// lives as long as the dialog.
void TBatchCommands::acBatchExecute(int Tag) {
  // Runs only when the main window's exit check allows it.
  if (!W.ExitCheckoutCheck()) return;
  // A virus scan needs both a chosen product and a scanner path; without them nothing opens.
  if (Tag == boVirusScan && (Options.AVProduct == 0 || Options.VirusScanner.empty())) {
    ShowInformation(msgtext::kConfigureScanner);
    return;
  }
  TfmBatch dlg(&W.Widget());
  dlg.SetUp(Tag);
  dlg.WebAddress = kProductHomePage;
  // Constructed after the dialog it refers to, and destroyed before it.
  TBatchJobs jobs(W, dlg);
  dlg.OnRunFile = [&jobs](const std::string& File) { return jobs.Run(File); };
  UI().ShowModal(dlg);
  // The run flags that Run and Add changed are cleared once the dialog closes.
  W.Run().SkipExisting = false;
  W.Run().ReplaceAll = 0;
  // After adding, the main list is refreshed, but only when the archive it shows still exists.
  if (Tag == boAdd && IsFile(W.Lister().ArchiveFile())) W.RefreshList(W.Lister().ArchiveFile());
}

}  // namespace brevane
