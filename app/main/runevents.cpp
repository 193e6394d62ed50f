// The handlers of the components' events, shared by every run of the main
// window: progress, passwords, existing files, errors and disks for the
// readers, the writers' status, questions and disks, and the run around a
// reader (choosing it, preparing it, collecting what became of its entries).

#include "app/main/runevents.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

#include "app/dialogs/dialogsupport.h"
#include "app/dialogs/getpassword.h"
#include "app/dialogs/overwritedlg.h"
#include "app/dialogs/progress.h"
#include "app/dialogs/renamefile.h"
#include "app/dialogs/viewoutput.h"
#include "app/main/components.h"
#include "app/main/formatsettings.h"
#include "app/main/messages.h"
#include "app/main/program.h"
#include "app/main/settings.h"
#include "app/main/tarquestions.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "archive/formats/gzip/gzipwriter.h"
#include "archive/formats/lister/vorsk.h"
#include "archive/formats/tar/tarwriter.h"
#include "archive/formats/zip/zipwriter.h"
#include "base/dates.h"
#include "base/messages.h"
#include "base/textcase.h"

namespace brevane {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// For example 1024 bytes and a date give "1024 bytes, " followed by the date as DateTimeToStr
// writes it.
std::string SizeAndDate(vsk::Int64 Size, vsk::TDateTime Date) {
  return std::to_string(Size) + " bytes, " + DateTimeToStr(Date);
}

// Whether Sender, a reader or a writer, asks about the next file that
// exists: an answer to all changes it for the rest of the run.
void SetConfirmOverwrites(vsk::TZipCommon& Sender, bool Value) {
  // A component that is neither a reader nor a writer is left unchanged.
  if (auto* reader = dynamic_cast<vsk::TUnBase*>(&Sender))
    reader->Configure({.ConfirmOverwrites = Value});
  else if (auto* writer = dynamic_cast<vsk::TCompBase*>(&Sender))
    writer->Configure({.ConfirmOverwrites = Value});
}

// What Sender, a reader or a writer, does with a file that exists when
// nobody answers; other components replace it.
vsk::TOverwriteMode OverwriteModeOf(const vsk::TZipCommon& Sender) {
  if (auto* reader = dynamic_cast<const vsk::TUnBase*>(&Sender)) return *reader->Settings().OverwriteMode;
  if (auto* writer = dynamic_cast<const vsk::TCompBase*>(&Sender)) return *writer->Settings().OverwriteMode;
  return vsk::omOverwrite;
}

// A size with thousands separators, or "not available" for a negative one.
std::string SpaceText(vsk::Int64 Bytes) {
  if (Bytes < 0) return msgtext::kNotAvailable;
  // A comma goes before each digit that has a multiple of three digits after it. For example
  // 1234567 gets commas before indexes 1 and 4, giving "1,234,567"; 999 gets none, because index 0
  // never takes one.
  std::string digits = std::to_string(Bytes), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The class name an error block shows for a component of the main window.
std::string ComponentClassName(TWindowContext& W, const vsk::TZipCommon& Sender) {
  // The lister has a fixed name. Other components use their registered name, then fall back to the
  // name of their base class.
  if (&Sender == &W.Lister()) return "tvorsk";
  if (std::string name = W.Components().ClassName(Sender); !name.empty()) return name;
  if (dynamic_cast<const vsk::TUnBase*>(&Sender)) return "tunbase";
  if (dynamic_cast<const vsk::TCompBase*>(&Sender)) return "tcompbase";
  return "tzipcommon";
}

}  // namespace

TRunEvents::TRunEvents(TWindowContext& Window) : W(Window) {}

void TRunEvents::Connect() {
  W.Lister().OnError = [this](vsk::TZipCommon& S, const std::string& F, const std::string& X, const std::string& V,
                              int C) { vskVorskError(S, F, X, V, C); };
  W.Lister().OnCorruptZipHeader = [this](vsk::TZipCommon& S, vsk::Byte H) { return vskVorskCorruptZipHeader(S, H); };
  W.Lister().OnGetZipFirstDisk = [this](vsk::TZipCommon& S) { return vskVorskGetZipFirstDisk(S); };
  W.Lister().OnGetZipLastDisk = [this](vsk::TZipCommon& S) { return vskVorskGetZipLastDisk(S); };
  W.Lister().OnGetZipNextDisk = [this](vsk::TZipCommon& S, const std::string& V) {
    return vskVorskGetZipNextDisk(S, V);
  };
  W.Lister().OnNextVolume = [this](vsk::TZipCommon& S, const std::string& V, const std::string& Id, bool E) {
    return vskVorskNextVolume(S, V, Id, E);
  };
  // ConnectReaderHandlers copies the lister's error and disk handlers, so these must already be
  // set above.
  for (vsk::TUnBase* r : W.Components().Readers()) ConnectReaderHandlers(*r);
  for (vsk::TCompBase* w : W.Components().Writers()) ConnectWriterHandlers(*w);
  // The gzip step asks before it replaces an existing file.
  auto& gzip = W.Components().WriterAs<vsk::TGZip>();
  gzip.OnFileExists = [this](vsk::TZipCommon& S, const std::string& F, vsk::TDateTime) {
    return vskGZipFileExists(S, F);
  };
  // The tar.gz step asks about the ".gz" it adds to and the file at its tar's name.
  W.Components().WriterAs<vsk::TTar>().OnFileExists = [](vsk::TZipCommon& S, const std::string& F, vsk::TDateTime) {
    return AskTarFileExists(S, F);
  };
}

void TRunEvents::ConnectReaderHandlers(vsk::TUnBase& R) {
  R.OnProgress = [this](vsk::TZipCommon& S, vsk::Byte F, vsk::Byte A) { vskUnZipProgress(S, F, A); };
  R.OnBegin = [this](vsk::TZipCommon& S, const vsk::TReportedEntry&, const std::string& F, int N) {
    return vskUnZipBegin(S, F, N);
  };
  R.OnEnd = [this](vsk::TZipCommon& S, const vsk::TReportedEntry& Entry, const std::string& F, bool P) {
    vskUnZipEnd(S, Entry, F, P);
  };
  R.OnGetPassword = [this](vsk::TZipCommon& S, const std::string& F, const std::string& T) {
    return vskUnZipGetPassword(S, F, T);
  };
  R.OnFileExists = [this](vsk::TZipCommon& S, const std::string& F) { return vskUnZipFileExists(S, F); };
  R.OnNestedTarFile = [this](vsk::TZipCommon& S, const std::string& F) { return vskUnGZIPNestedTarFile(S, F); };
  // These are copies of the lister's handlers as they stand at this call; assigning the lister new
  // ones later leaves the readers unchanged.
  R.OnError = W.Lister().OnError;
  R.OnCorruptZipHeader = W.Lister().OnCorruptZipHeader;
  R.OnGetZipFirstDisk = W.Lister().OnGetZipFirstDisk;
  R.OnGetZipLastDisk = W.Lister().OnGetZipLastDisk;
  R.OnGetZipNextDisk = W.Lister().OnGetZipNextDisk;
  R.OnNextVolume = W.Lister().OnNextVolume;
}

vsk::TUnBase* TRunEvents::ChooseReader(const std::string& ArchiveFile) {
  vsk::TUnBase* reader = W.Components().Reader(W.Lister().ArcType());
  // Returns null with no message when no reader exists for the archive type the lister detected.
  if (!reader) return nullptr;
  // The reader takes the lister's state before the archive file is set on it.
  reader->TakeFromLister(W.Lister());
  try {
    reader->SetArchiveFile(ArchiveFile);
  } catch (const std::exception& e) {
    vskVorskError(*reader, ArchiveFile, e.what(), "0", vsk::msg::ErrorOpeningFile);
    ShowError(e.what());
    return nullptr;
  }
  // The progress handler cancels this reader when no writer is set.
  CurrentReader = reader;
  return reader;
}

bool TRunEvents::DefineCompressComponent() {
  // Cleared first, so a refusal leaves no earlier writer for the progress handler to cancel.
  CurrentWriter = nullptr;
  const vsk::TArcType type = W.Lister().ArcType();
  if (!vsk::ArcTypeHasWriter(type)) {
    ShowInformation(msgtext::kCompressNotSupported);
    return false;
  }
  const vsk::TArcType kind = WriterTypeForArchive(type);
  if (kind == vsk::atNA) return false;  // gzip files: no writer, no message
  CurrentWriter = W.Components().WriterToMake(kind);
  if (!CurrentWriter) ShowInformation(msgtext::kCompressNotSupported);
  return CurrentWriter != nullptr;
}

void TRunEvents::PrepareReader(vsk::TUnBase& Reader, const std::string& ExtractDir, const TExtractOptions& Extraction) {
  vsk::TReaderSettings settings;
  settings.ExtractDir = ExtractDir;
  settings.UseStoredDirs = Extraction.UseStoredDirs;
  settings.DateAttribute = Extraction.FileDate ? vsk::daFileDate : vsk::daSysDate;
  settings.ConfirmOverwrites = Extraction.ConfirmOverwrites;
  // With confirming, the mode the last answer left stays.
  if (!Extraction.ConfirmOverwrites) settings.OverwriteMode = vsk::omOverwrite;
  settings.RestoreFileAttr = Extraction.RestoreFileAttr;
  settings.CreateStoredDirs = Extraction.CreateStoredDirs;
  Reader.Configure(settings);
  // A "no to all" from an earlier extraction does not carry over into this one.
  W.Run().SkipExisting = false;
}

void TRunEvents::BeginReaderRun() {
  W.StartProgress();
  // The simple panel and the LED are switched only in an interactive window; progress starts
  // either way.
  if (W.Interactive()) {
    W.SetSimplePanel(true);
    W.SetLedColor(kLedBusy);
  }
}

void TRunEvents::EndReaderRun(const std::function<void()>& Report) {
  W.EndProgress();
  // The report runs after progress has ended but before the panel and LED return to idle.
  if (Report) Report();
  if (W.Interactive()) {
    W.SetSimplePanel(false);
    W.SetLedColor(kLedIdle);
  }
  // A close chosen while the run was on the stack happens now.
  if (W.Run().CloseAfterRun) {
    W.Run().CloseAfterRun = false;
    W.CloseArchive();
  }
}

// The result lives on this stack frame. Its address is in Run().Result only while Extract runs, so
// the end, error and nested-tar handlers record into it and no pointer to it outlives the call.
TRunResult TRunEvents::ExtractCollecting(vsk::TUnBase& Reader, bool Scratch) {
  TRunResult result;
  result.ScratchOutput = Scratch;
  W.Run().Result = &result;
  Reader.Extract();
  W.Run().Result = nullptr;
  // The result is finished with the reader's cancel state, so a cancelled run is told apart from a
  // completed one.
  result.Finish(Reader.GetCancel());
  return result;
}

void TRunEvents::ShowLeftOut(const TRunResult& Result, const std::string& Title) {
  if (!fmViewOutput) return;
  // Lines still waiting to be painted are written first, so the listing comes after them.
  W.Paint().Flush();
  // Below the last error block, which tells the library's details.
  for (const std::string& line : FailureListing(Result, Title)) fmViewOutput->meOutput->appendPlainText(Q(line));
  UI().ShowModal(*fmViewOutput);
}

void TRunEvents::vskUnZipProgress(vsk::TZipCommon& Sender, vsk::Byte ProgressByFile, vsk::Byte ProgressByArchive) {
  W.Paint().Progress(ProgressByFile, ProgressByArchive);
  W.Paint().Pump();
  if (fmProgress && fmProgress->Cancelled()) {
    // The cancel goes to the current writer if one is set, otherwise to the current reader, and
    // only then to the component that reported progress.
    vsk::TZipCommon* running = CurrentWriter   ? static_cast<vsk::TZipCommon*>(CurrentWriter)
                               : CurrentReader ? static_cast<vsk::TZipCommon*>(CurrentReader)
                                               : &Sender;
    // The cancel is set only once; later progress calls on a run that is already cancelled change
    // nothing.
    if (running && !running->GetCancel()) {
      running->SetCancel(true);
      // A writer whose new archive is already in place has succeeded and
      // takes no cancel: nothing of the run is to be undone then.
      if (running->GetCancel()) {
        W.ShowAborting();
        W.Run().CancelTask = true;
      }
    }
  }
  // At 100% archive progress there is nothing left to stop, so the Cancel button is disabled.
  if (fmProgress && ProgressByArchive >= 100) fmProgress->buCancel->setEnabled(false);
}

bool TRunEvents::vskUnZipBegin(vsk::TZipCommon&, const std::string& FileName, int) {
  W.ShowRunStatus(QString::fromUtf8(msgtext::kExtractingPrefix), FileName, 55);
  return true;
}

void TRunEvents::vskUnZipEnd(vsk::TZipCommon& Sender, const vsk::TReportedEntry& Entry, const std::string& FileName,
                             bool CRC_PASS) {
  W.Paint().PaintIfDue();
  // A cancelled entry is not a damaged one, nor is one that was refused or
  // could not be written: its own error was reported.
  const vsk::TEntryOutcome outcome = Entry.Outcome;
  // The damage block appears only when the check failed, the run was not cancelled, and the
  // outcome is one of these four.
  if (!CRC_PASS && !Sender.GetCancel() &&
      (outcome == vsk::eoPending || outcome == vsk::eoWritten || outcome == vsk::eoFailedCheck ||
       outcome == vsk::eoKeptDamaged)) {
    ShowErrorBlock(Sender, FileName, "", vsk::msg::CrcFailed);
  }
  // While results are being collected, every entry's end is recorded, whether it passed or not.
  if (W.Run().Result) W.Run().Result->NoteEnd(Sender, FileName, CRC_PASS);
}

bool TRunEvents::GetPassword(const std::string& FileName, std::string& Password) {
  TfmGetPassword dlg(&W.Widget());
  dlg.SetFileName(FileName);
  // Any result other than OK returns false and leaves Password untouched.
  if (UI().ShowModal(dlg) != mrOk) return false;
  Password = dlg.PasswordText();
  return true;
}

std::optional<std::string> TRunEvents::vskUnZipGetPassword(vsk::TZipCommon&, const std::string& FileName,
                                                            const std::string&) {
  // The password the run was given (or the last one entered) is tried
  // before the user is asked.
  if (!W.Run().Password.empty()) return W.Run().Password;
  std::string answer;
  // The dialog shows the entry's file part in lower case, and cancelling it returns no password.
  // An entered password is kept for later entries until an InvalidPassword error clears it in
  // ShowErrorBlock.
  if (!GetPassword(vsk::AsciiLowerCase(PathFilePart(FileName)), answer)) return std::nullopt;
  W.Run().Password = answer;
  return answer;
}

vsk::TExistsAnswer TRunEvents::vskUnZipFileExists(vsk::TZipCommon& Sender, const std::string& FileName) {
  // Unless the user renames it, the entry keeps its output name; a
  // cancelled question replaces nothing, the run stopping.
  vsk::TExistsAnswer answer{vsk::omOverwrite, FileName};
  // After "no to all", every existing file is skipped without a dialog.
  if (W.Run().SkipExisting) {
    answer.Mode = vsk::omSkip;
    return answer;
  }
  struct stat st {};
  vsk::Int64 oldSize = 0;
  vsk::TDateTime oldDate = 0;
  // If stat fails, the existing file is shown as 0 bytes with date 0.
  if (::stat(FileName.c_str(), &st) == 0) {
    oldSize = static_cast<vsk::Int64>(st.st_size);
    oldDate = vsk::UnixTimeToDateTime(static_cast<vsk::Int64>(st.st_mtime));
  }
  vsk::Int64 newSize = 0;
  vsk::TDateTime newDate = vsk::DosDateTimeToDateTime(0x00210000);  // 1980-01-01 00:00
  std::string entryName = PathFilePart(FileName);
  if (auto* reader = dynamic_cast<vsk::TUnBase*>(&Sender)) {
    entryName = PathFilePart(reader->Reported().Name);
    // The entry's size and date are shown only for archive types whose row marks sizes as trusted;
    // otherwise they are 0 bytes and the default date above.
    if (vsk::ArcTypeRow(Sender.ArcType()).SizesTrusted) {
      newSize = reader->Reported().UnpackedSize;
      newDate = vsk::DosDateTimeToDateTime(reader->Reported().DosDateTime);
    }
  }

  TfmOverwriteDlg dlg(&W.Widget());
  dlg.FFileName = FileName;
  const QFontMetrics metrics(dlg.laReplaceFilename->font());
  // The path is elided in the middle to the label's width, and to at least 120 pixels.
  const int width = std::max(120, dlg.laReplaceFilename->width());
  dlg.laReplaceFilename->setText(metrics.elidedText(Q(FileName), Qt::ElideMiddle, width) + QLatin1Char('\n') +
                                 Q(SizeAndDate(oldSize, oldDate)));
  dlg.laWithName->setText(Q(entryName) + QLatin1Char('\n') + Q(SizeAndDate(newSize, newDate)));
  switch (UI().ShowModal(dlg)) {
    case mrYes:
      answer.Mode = vsk::omOverwrite;
      // Yes, No, rename and cancel leave confirming on for the next file. Yes to all turns it off,
      // while no to all uses the run's SkipExisting flag, which PrepareReader resets.
      SetConfirmOverwrites(Sender, true);
      break;
    case mrNo:
      answer.Mode = vsk::omSkip;
      SetConfirmOverwrites(Sender, true);
      break;
    case mrOverwriteYesToAll:
      answer.Mode = vsk::omOverwrite;
      SetConfirmOverwrites(Sender, false);
      break;
    case mrOverwriteNoToAll:
      // Skips the files that exist without asking again; files that do
      // not exist yet are still extracted.
      answer.Mode = vsk::omSkip;
      W.Run().SkipExisting = true;
      break;
    case mrOverwriteRename:
      answer.NewName = dlg.FNewName;
      // A bare name stays in the folder of the file it replaces.
      if (!answer.NewName.empty() && answer.NewName.find('/') == std::string::npos)
        answer.NewName = ParentFolder(FileName) + "/" + answer.NewName;
      answer.Mode = vsk::omOverwrite;
      SetConfirmOverwrites(Sender, true);
      break;
    case mrCancel:
      Sender.SetCancel(true);
      SetConfirmOverwrites(Sender, true);
      break;
    // Any other result leaves the answer as it started: the file is replaced under its own name.
    default:
      break;
  }
  return answer;
}

bool TRunEvents::vskUnGZIPNestedTarFile(vsk::TZipCommon& Sender, const std::string& FileName) {
  const std::string text = std::string(msgtext::kNestedTarTitle) + "\r\r" + msgtext::kNestedTarFile + FileName + "\r" +
                           msgtext::kNestedTarIsTar + "\r\r" + msgtext::kNestedTarQuestion;
  const bool doUnTar = MessageDlg(text, mtConfirmation, mbYesNo) == mrYes;
  // The tar a gzip layer holds is written and unpacked in its turn: it
  // stays, and the result names it.
  if (doUnTar && W.Run().Result) W.Run().Result->NoteNestedTar(Sender);
  return doUnTar;
}

void TRunEvents::vskVorskError(vsk::TZipCommon& Sender, const std::string& FileName, const std::string& ExtendedMsg,
                               const std::string&, int ECode) {
  // Reader errors go into the collected result. Writer errors go into the add-error list, except
  // user cancels. Every error is also shown as a block.
  if (W.Run().Result && dynamic_cast<const vsk::TUnBase*>(&Sender))
    W.Run().Result->NoteError(Sender, FileName, ExtendedMsg, ECode);
  if (W.Run().AddErrors && dynamic_cast<const vsk::TCompBase*>(&Sender) && ECode != vsk::msg::UserCanceled)
    W.Run().AddErrors->push_back(
        {FileName, ECode, vsk::MessageText(ECode) + (ExtendedMsg.empty() ? "" : " (" + ExtendedMsg + ")")});
  ShowErrorBlock(Sender, FileName, ExtendedMsg, ECode);
}

void TRunEvents::ShowErrorBlock(vsk::TZipCommon& Sender, const std::string& FileName, const std::string& ExtendedMsg,
                                int ECode) {
  // These run-state changes happen even when there is no output window. Clearing the password
  // makes the next password request ask the user again.
  switch (ECode) {
    case vsk::msg::InvalidPassword:
      W.Run().Password.clear();
      break;
    case vsk::msg::DiskFull:
      W.Run().DiskFull = true;
      break;
    case vsk::msg::UnsupportedArcType:
      W.Run().UnsupportedType = true;
      break;
    default:
      break;
  }
  if (!fmViewOutput) return;
  // The block replaces the window's text, lines not yet shown with it.
  W.Paint().DropLines();
  // MessageText can return null, and the block then shows an empty message.
  const char* text = vsk::MessageText(ECode);
  // Names as they are: on this system another case is another file.
  const std::string block = ":: ERROR - " + ComponentClassName(W, Sender) + " ::\n" +
                            "Archive  : " + Sender.ArchiveFile() + "\n" +
                            "Filename : " + PathFilePart(FileName) + "\n" +
                            "Error No : " + std::to_string(ECode) + "\n" +
                            "Message  : " + (text ? text : "") + "\n" +
                            "Details  : " + ExtendedMsg + "\n\n";
  fmViewOutput->meOutput->setPlainText(Q(block));
}

bool TRunEvents::vskVorskCorruptZipHeader(vsk::TZipCommon&, vsk::Byte HeadFlag) {
  // What was found is enough to go on with.
  if (HeadFlag & (vsk::kZipCentralFound | vsk::kZipEndFound)) return false;
  // Returns true, giving up on the archive, only when the user declines to go on; answering Yes
  // continues.
  if (MessageDlg(msgtext::kCorruptHeader, mtInformation, mbYesNo) == mrYes) return false;
  // The run that asked is still on the stack: the archive is closed once
  // it has returned.
  W.Run().CloseAfterRun = true;
  return true;
}

// Events are processed before and after the dialog, and any answer other than OK returns true to
// cancel.
bool TRunEvents::vskVorskGetZipFirstDisk(vsk::TZipCommon&) {
  QCoreApplication::processEvents();
  const bool cancel = MessageDlg(msgtext::kInsertFirstDisk, mtInformation, mbOK | mbCancel) != mrOk;
  QCoreApplication::processEvents();
  return cancel;
}

bool TRunEvents::vskVorskGetZipLastDisk(vsk::TZipCommon&) {
  QCoreApplication::processEvents();
  const bool cancel = MessageDlg(msgtext::kInsertLastDisk, mtInformation, mbOK | mbCancel) != mrOk;
  QCoreApplication::processEvents();
  return cancel;
}

bool TRunEvents::vskVorskGetZipNextDisk(vsk::TZipCommon&, const std::string& VolumeName) {
  QCoreApplication::processEvents();
  const bool cancel = MessageDlg(msgtext::kInsertDiskNumber + VolumeName, mtInformation, mbOK | mbCancel) != mrOk;
  QCoreApplication::processEvents();
  return cancel;
}

std::optional<std::string> TRunEvents::vskVorskNextVolume(vsk::TZipCommon& Sender, const std::string& VolumeName,
                                                          const std::string& VolumeID, bool Exists) {
  // A volume that exists is used as given. Otherwise the user is asked for its full path, with the
  // expected name as the default; refusing cancels the sender and returns no name.
  if (Exists) return VolumeName;
  const std::string name = PathFilePart(VolumeName);
  std::string answer = VolumeName;
  if (UI().InputQuery(name + msgtext::kVolumeIdCaption + VolumeID, msgtext::kEnterFullPath + name + ":", answer))
    return answer;
  Sender.SetCancel(true);
  return std::nullopt;
}

void TRunEvents::ConnectWriterHandlers(vsk::TCompBase& Writer) {
  using vsk::TZipCommon;
  Writer.OnActivate = [this](TZipCommon& S) { vskZipActivate(S); };
  Writer.OnDeactivate = [this](TZipCommon& S) { vskZipDeactivate(S); };
  Writer.OnBegin = [this](TZipCommon& S, const vsk::TReportedEntry&, const std::string& F, int C) {
    return vskZipBegin(S, F, C);
  };
  Writer.OnEnd = [this](TZipCommon& S, const vsk::TReportedEntry&, const std::string& F, bool Pass) {
    vskZipEnd(S, F, Pass);
  };
  Writer.OnDeleteFile = [this](TZipCommon& S, const std::string& F, int C, int M) { vskZipDeleteFile(S, F, C, M); };
  Writer.OnRecurseDir = [this](TZipCommon& S, const std::string& D) { vskZipRecurseDir(S, D); };
  Writer.OnFileScanStatus = [this](TZipCommon& S, const std::string& F, int C, double Size) {
    vskZipFileScanStatus(S, F, C, Size);
  };
  Writer.OnInsertDisk = [this](TZipCommon& S, const std::string& V) { return vskZipInsertDisk(S, V); };
  Writer.OnNonWriteableArchive = [this](TZipCommon& S, const std::string& A) {
    return vskZipNonWriteableArchive(S, A);
  };
  Writer.OnRenameDupeFile = [this](TZipCommon& S, const std::string& F) { return vskZipRenameDupeFile(S, F); };
  Writer.OnReplaceFile = [this](TZipCommon& S, const std::string& F, const std::string& N, vsk::TDateTime D,
                                vsk::TDateTime ND, vsk::UInt32 Size, vsk::UInt32 NSize, int A, int NA) {
    return vskZipReplaceFile(S, F, N, D, ND, Size, NSize, A, NA);
  };
  Writer.OnDiskInDrvErr = [this](TZipCommon& S) { return vskZipDiskInDrvErr(S); };
  Writer.OnDiskWriteProtectErr = [this](TZipCommon& S) { return vskZipDiskWriteProtectErr(S); };
  // Writers share the readers' progress and password handlers, so the same cancel logic and the
  // same stored password apply when adding.
  Writer.OnProgress = [this](TZipCommon& S, vsk::Byte F, vsk::Byte A) { vskUnZipProgress(S, F, A); };
  Writer.OnGetPassword = [this](TZipCommon& S, const std::string& F, const std::string& T) {
    return vskUnZipGetPassword(S, F, T);
  };
  Writer.OnError = [this](TZipCommon& S, const std::string& F, const std::string& M, const std::string& V, int C) {
    vskVorskError(S, F, M, V, C);
  };
  // Only zip writers get the disk-clearing question.
  if (auto* zip = dynamic_cast<vsk::TZip*>(&Writer)) {
    zip->OnClearDisk = [this](TZipCommon& S, const std::string& D, vsk::Int64 R, vsk::Int64 F, vsk::Int64 T) {
      return vskZipClearDisk(S, D, R, F, T);
    };
  }
}

void TRunEvents::vskZipActivate(vsk::TZipCommon&) {
  W.StartProgress();
  W.SetSimplePanel(true);
  W.ApplicationBusy();
}

void TRunEvents::vskZipDeactivate(vsk::TZipCommon&) {
  W.EndProgress();
  W.ApplicationWaiting();
  W.DisplayTotals(false);
  QCoreApplication::processEvents();
}

bool TRunEvents::vskZipBegin(vsk::TZipCommon& Sender, const std::string& FileName, int) {
  // The static cast holds because only ConnectWriterHandlers installs this handler, and it does so
  // on writers alone.
  const bool deleting = static_cast<vsk::TCompBase&>(Sender).RunSwitch() == vsk::swDelete;
  W.ShowRunStatus(QString::fromUtf8(deleting ? msgtext::kDeletingPrefix : msgtext::kCompressingPrefix), FileName,
                  deleting ? 47 : 68);
  return true;
}

// Each entry's end clears the status line.
void TRunEvents::vskZipEnd(vsk::TZipCommon&, const std::string&, bool) { W.ShowRunStatus(QString()); }

void TRunEvents::vskZipDeleteFile(vsk::TZipCommon&, const std::string& FileName, int, int) {
  W.ShowRunStatus(QString::fromUtf8(msgtext::kDeletingPrefix), FileName);
}

void TRunEvents::vskZipRecurseDir(vsk::TZipCommon&, const std::string& Directory) {
  W.ShowRunStatus(QString::fromUtf8(msgtext::kScanningPrefix), Directory, 98);
  W.Paint().Pump();
}

void TRunEvents::vskZipFileScanStatus(vsk::TZipCommon&, const std::string& FileName, int FilesCount, double) {
  W.ShowRunStatus(QString::number(FilesCount) + QLatin1Char(' '), FileName);
  W.Paint().Pump();
}

bool TRunEvents::vskZipInsertDisk(vsk::TZipCommon&, const std::string& VolumeName) {
  // When spanning, OK returns false so the writer continues, and any other answer cancels the
  // task. Without spanning, a request for another disk means the space ran out, so the task is
  // always cancelled after an error.
  if (W.Run().SpanDisks) {
    if (MessageDlg(msgtext::kInsertDiskNumber + VolumeName, mtInformation, mbOK | mbCancel) == mrOk) return false;
    W.Run().CancelTask = true;
    return true;
  }
  W.EndProgress();
  ShowError(msgtext::kInsufficientSpace);
  W.Run().CancelTask = true;
  return true;
}

bool TRunEvents::vskZipClearDisk(vsk::TZipCommon&, const std::string& Drive, vsk::Int64 RequiredSpace,
                                 vsk::Int64 FreeSpace, vsk::Int64 TotalSpace) {
  // No disk of this size can take the part: the run is cancelled.
  if (RequiredSpace > TotalSpace) {
    ShowError(msgtext::kDisketteCapacity);
    return true;
  }
  // When the part fits the disk but not its free space, the user sees the three sizes, for example
  // "1,457,664" for the capacity. OK continues and any other answer cancels; with enough free
  // space, the function returns false and asks nothing.
  if (RequiredSpace > FreeSpace) {
    const std::string text = msgtext::kDrive + vsk::AsciiUpperCase(Drive) + "\r\n" + msgtext::kRequiredSpace +
                             SpaceText(RequiredSpace) + "\r\n" + msgtext::kFreeSpace + SpaceText(FreeSpace) + "\r\n" +
                             msgtext::kDiskCapacity + SpaceText(TotalSpace) + "\r\n\r\n" + msgtext::kDisketteFull;
    return MessageDlg(text, mtInformation, mbOK | mbCancel) != mrOk;
  }
  return false;
}

// Always cancels after the message.
bool TRunEvents::vskZipDiskInDrvErr(vsk::TZipCommon&) {
  MessageDlg(msgtext::kDiskWriteError, mtError, mbOK);
  return true;
}

bool TRunEvents::vskZipDiskWriteProtectErr(vsk::TZipCommon&) {
  // OK returns false to go on; any other answer returns true to cancel.
  return MessageDlg(msgtext::kWriteProtected, mtError, mbOK | mbCancel) != mrOk;
}

bool TRunEvents::vskZipNonWriteableArchive(vsk::TZipCommon&, const std::string& ArchiveFile) {
  // True only when the user agrees to write to the file.
  return MessageDlg(ArchiveFile + msgtext::kNonWriteableSuffix + msgtext::kWriteToFile, mtConfirmation, mbYesNo) ==
         mrYes;
}

std::optional<std::string> TRunEvents::vskZipRenameDupeFile(vsk::TZipCommon&, const std::string& FileName) {
  QCoreApplication::processEvents();
  // After "skip all", every later duplicate is skipped without a dialog. A returned name renames
  // the entry, and no name skips it.
  if (W.Run().SkipAllDupes) return std::nullopt;
  TfmRenameFile dialog(&W.Widget());
  dialog.SetFileName(FileName);
  switch (UI().ShowModal(dialog)) {
    case mrRenameDupe:
      return dialog.FileNameText();
    case mrSkipAllDupes:
      W.Run().SkipAllDupes = true;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

bool TRunEvents::vskZipReplaceFile(vsk::TZipCommon&, const std::string& FileName, const std::string& NewFilename,
                                   vsk::TDateTime Date, vsk::TDateTime NewDate, vsk::UInt32 FileSize,
                                   vsk::UInt32 NewFileSize, int, int) {
  // ReplaceAll is 1 for replacing every file and -1 for replacing none. Any other value asks each
  // time, and any answer other than the four handled below, Help included, replaces nothing and
  // asks again next time.
  if (W.Run().ReplaceAll == 1) return true;
  if (W.Run().ReplaceAll == -1) return false;
  const std::string pad = "   ";
  const std::string text = msgtext::kReplaceThisFile + FileName + "\r" + pad + msgtext::kSize +
                           std::to_string(FileSize) + msgtext::kBytes + pad + msgtext::kDate +
                           FormatDateTime(msgtext::kReplaceDatePattern, Date) + "\r\r" + msgtext::kWithThisFile + "\r" +
                           pad + NewFilename + "\r" + pad + msgtext::kSize + std::to_string(NewFileSize) +
                           msgtext::kBytes + pad + msgtext::kDate +
                           FormatDateTime(msgtext::kReplaceDatePattern, NewDate);
  // Help context 740: the replace question's help topic.
  switch (MessageDlg(text, mtConfirmation, mbYes | mbNo | mbNoToAll | mbYesToAll | mbHelp, 740)) {
    case mrYes:
      return true;
    case mrNoToAll:
      W.Run().ReplaceAll = -1;
      return false;
    case mrYesToAll:
      W.Run().ReplaceAll = 1;
      return true;
    default:
      return false;
  }
}

vsk::TOverwriteMode TRunEvents::vskGZipFileExists(vsk::TZipCommon& Sender, const std::string& FileName) {
  const std::string text = FileName + "\r\r" + msgtext::kFileAlreadyExist + msgtext::kOverwriteThisFile;
  // Yes and No answer directly. Cancel stops the sender and Ignore turns confirming off, and both
  // then fall through to the sender's own overwrite mode.
  switch (MessageDlg(text, mtConfirmation, mbYes | mbNo | mbCancel | mbIgnore)) {
    case mrYes:
      return vsk::omOverwrite;
    case mrNo:
      return vsk::omSkip;
    case mrCancel:
      Sender.SetCancel(true);
      break;
    case mrIgnore:
      SetConfirmOverwrites(Sender, false);
      break;
    default:
      break;
  }
  // Not answered: the mode the sender runs with.
  return OverwriteModeOf(Sender);
}

}  // namespace brevane
