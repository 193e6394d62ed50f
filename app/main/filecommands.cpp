// The main window's commands on the archive file as a whole: mail, move,
// copy, delete, properties, comment, printing and exporting the contents
// list.

#include "app/main/filecommands.h"

#include <errno.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QToolButton>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <filesystem>

#include "app/components/opendialog.h"
#include "app/components/progresscyl.h"
#include "app/dialogs/comment.h"
#include "app/dialogs/properties.h"
#include "app/dialogs/viewoutput.h"
#include "app/main/archivemodel.h"
#include "app/main/formatsettings.h"
#include "app/main/keptfiles.h"
#include "app/main/mail.h"
#include "app/main/folders.h"
#include "app/main/components.h"
#include "archive/formats/lister/vorsk.h"
#include "app/main/messages.h"
#include "app/main/program.h"
#include "app/main/setaside.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "base/dates.h"
#include "archive/core/fileprims.h"
#include "base/messages.h"
#include "base/tempstream.h"
#include "archive/core/numbers.h"
#include "archive/core/paths.h"
#include "base/keeper/trash.h"

namespace brevane {

namespace fs = std::filesystem;

namespace {

// Shorthand for turning the library's std::string values into the QString the dialog widgets take.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Sizes as "12.34 MB (12,939,264 bytes)".
std::string MegabytesText(double Bytes) {
  char mb[64];
  std::snprintf(mb, sizeof mb, "%.2f", Bytes / 1048576.0);
  // The byte count is truncated toward zero, and a negative size counts as 0 there. For 12939264
  // bytes, the megabyte part is 12939264 / 1048576, about 12.34 once printed with %.2f.
  std::string digits = std::to_string(static_cast<long long>(Bytes < 0 ? 0 : Bytes)), grouped;
  // A comma goes before each digit that has a multiple of three digits after it. For the 8 digits
  // of 12939264 that is before indexes 2 and 5, giving 12,939,264.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return std::string(mb) + " MB (" + grouped + " bytes)";
}

std::string WithExtension(const std::string& Path, const std::string& Ext) {
  const std::string name = PathFilePart(Path);
  const auto dot = name.find_last_of('.');
  // A name with no dot, or whose only dot is its first character, keeps the whole name as the
  // base. So "backup.zip" with ".csv" gives "backup.csv", "a.b.zip" gives "a.b.csv", and ".list"
  // gives ".list.csv".
  const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return base + Ext;
}

}  // namespace

TFileCommands::TFileCommands(TWindowContext& Window) : W(Window) {
  uclpPrinter.Font = QFont(QStringLiteral("Courier New"), 10);
  uclpPrinter.Font.setStyleHint(QFont::TypeWriter);
  uclpPrinter.Margins.SetTop(15);
  uclpPrinter.Margins.SetLeft(15);
  uclpPrinter.Margins.SetBottom(15);
  uclpPrinter.Margins.SetRight(15);
  uclpPrinter.TitleOnPrintout = TopOfPage;
  uclpPrinter.PrintPageNumbers = true;
  // acPrintExecute prints only through PrintJob. The default passes on the printer's own result,
  // and false there is reported as a failed print.
  PrintJob = [](TUCLinePrinter& Printer) { return Printer.Print(); };
}

std::vector<TContentRow> TFileCommands::ContentRows() const {
  std::vector<TContentRow> rows;
  // Each row of the model gives one TContentRow, in the order the list shows them.
  rows.reserve(static_cast<std::size_t>(W.Model().RowCount()));
  for (int r = 0; r < W.Model().RowCount(); ++r) {
    const TViewRow& row = W.Model().Row(r);
    TContentRow c;
    c.Name = row.Caption.toStdString();
    c.Date = row.Data.Date;
    c.Unpacked = row.Data.Unpacked;
    c.Packed = row.Data.Packed;
    c.Ratio = row.Data.Ratio;
    // Column 0 is the caption, already kept as Name. Cells holds the shown text of every later
    // column, so it lines up with the captions ExportCSV collects.
    for (int col = 1; col < W.Model().columnCount(); ++col) c.Cells.push_back(W.Model().CellText(r, col).toStdString());
    rows.push_back(std::move(c));
  }
  return rows;
}

std::string TFileCommands::ArchiveDateText() const {
  struct stat st;
  // When the archive cannot be stat'ed the date text is empty, and printing and exporting still go
  // on with that empty date.
  if (stat(W.Lister().ArchiveFile().c_str(), &st) != 0) return {};
  return DateTimeToStr(vsk::UnixTimeToDateTime(static_cast<vsk::Int64>(st.st_mtime)));
}

void TFileCommands::acMailArchiveExecute() {
  // As in the other commands, nothing happens without an open archive or when its file has gone.
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  MailArchive(W.Lister().ArchiveFile());
}

bool TFileCommands::MailArchive(const std::string& File) {
  const int result = SendMailMAPI(msgtext::kMailSubject + PathFilePart(File), "", File, "", "", "", "");
  // A result of -1 gets its own message. Any other nonzero result is shown with its number, and
  // only 0 counts as success.
  if (result == -1)
    ShowError(msgtext::kNoMailProgram);
  else if (result != 0)
    ShowError(msgtext::kMailFailed + std::to_string(result));
  return result == 0;
}

namespace {

// Copies From to To through a scratch file of the run's own beside To,
// which is renamed to To only when the copy is complete and flushed.
bool CopyBeside(const std::string& From, const std::string& To) {
  try {
    vsk::Byte error = 0;
    vsk::TFileStream32 in(From, vsk::fmOpenRead, error);
    if (error != 0) return false;
    vsk::TTempFileStream out(vsk::fmCreate, To);
    if (out.Handle() < 0) return false;
    out.CopyFrom(in, 0);
    struct stat st;
    // Before the commit, the copy takes the source's permission bits (mode & 07777, such as 0644).
    // If fstat fails, it keeps the mode it was created with.
    if (fstat(in.Handle(), &st) == 0) fchmod(out.Handle(), st.st_mode & 07777);
    // Returning early or throwing before this step leaves To as it was, so a failed copy never
    // leaves a partial target under that name.
    out.Commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

namespace {

// The file Archive is to be moved or copied to, asked for under Title (the
// dialog asks before an existing file is replaced) and made absolute as
// Target; false when none was chosen.
bool AskTargetOf(TSaveDialog& d, const char* Title, const std::string& Archive, std::string& Target) {
  d.SetTitle(Title);
  d.Options = {ofOverwritePrompt, ofPathMustExist, ofHideReadOnly};
  d.Filter = msgtext::kAllFilesFilter;
  d.FilterIndex = 1;
  d.DefaultExt.clear();
  d.InitialDir = ParentFolder(Archive);
  d.FileName = PathFilePart(Archive);
  if (!d.Execute() || d.FileName.empty()) return false;
  std::error_code ec;
  // The chosen name is made absolute and normalized, so "./a/../b.zip" becomes b.zip in the
  // current folder. The callers compare and identify this form.
  Target = fs::absolute(d.FileName, ec).lexically_normal().string();
  return true;
}

}  // namespace

void TFileCommands::acMoveArchiveExecute() {
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  // ExitCheckoutCheck must agree before the archive's file is moved away; false stops the move
  // with nothing changed.
  if (!W.ExitCheckoutCheck()) return;
  const std::string archive = W.Lister().ArchiveFile();
  std::string target;
  if (!AskTargetOf(W.SaveDialog(), msgtext::kMoveTitle, archive, target)) return;
  std::error_code ec;
  // With an error_code, fs::equivalent gives false on error, such as a target that does not exist
  // yet. Only a target that is truly the archive itself ends the command here.
  if (fs::equivalent(archive, target, ec)) return;
  // The dialog asked before an existing target is replaced: that very file
  // goes to the Trash. Within a file system the archive takes the target's
  // name; across file systems a whole copy is made beside the target and
  // takes its place, and only then does the archive, the file copied, go.
  const vsk::keeper::TFileId agreed = AgreedFileAt(target), source = AgreedFileAt(archive);
  // Both identities are taken before anything moves. agreed is the file the user agreed to
  // replace, and source is the archive that may be copied.
  vsk::keeper::TKeepResult moved = MoveToAgreedName(archive, target, agreed);
  // The copy fallback runs only when the rename failed with EXDEV (different file systems). The
  // target must also still be the file agreed to, so a file put there meanwhile is not
  // overwritten.
  if (moved == vsk::keeper::krFailed && errno == EXDEV && AgreedFileAt(target) == agreed &&
      CopyBeside(archive, target)) {
    moved = RemoveMovedSource(archive, source) ? vsk::keeper::krDone : vsk::keeper::krFailed;
  }
  // The target must be a regular file afterwards; otherwise the move counts as failed and the old
  // archive stays displayed.
  if (moved != vsk::keeper::krDone || !IsFile(target)) {
    ShowError(msgtext::kMoveFailed);
    return;
  }
  // The window reopens the archive at its new place, so later commands act on the moved file.
  W.DisplayArchive(target);
  ShowInformation(msgtext::kMoved);
}

void TFileCommands::acCopyArchiveExecute() {
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  const std::string archive = W.Lister().ArchiveFile();
  std::string target;
  if (!AskTargetOf(W.SaveDialog(), msgtext::kCopyTitle, archive, target)) return;
  std::error_code ec;
  // Copying the archive onto itself would delete it first.
  if (fs::equivalent(archive, target, ec)) {
    ShowError(msgtext::kCopyFailed);
    return;
  }
  // The copy is made beside the target under a name of its own and takes
  // the target's name when complete; the old target waits in the Trash.
  TSetAside replaced;
  // Take sets aside any existing target. If that or the copy fails, Restore puts it back; after
  // success, Discard lets the set-aside file go.
  if (!replaced.Take(target) || !CopyBeside(archive, target)) {
    replaced.Restore();
    ShowError(msgtext::kCopyFailed);
    return;
  }
  replaced.Discard();
  ShowInformation(msgtext::kCopied);
}

void TFileCommands::acDeleteArchiveExecute() {
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  if (!W.ExitCheckoutCheck()) return;
  if (MessageDlg(msgtext::kConfirmDeleteArchive, mtConfirmation, mbYesNo) == mrNo) return;
  DeleteArchive(W.Lister().ArchiveFile());
}

bool TFileCommands::DeleteArchive(const std::string& Name) {
  // A copy: the name may be the lister's own, which is cleared next.
  const std::string FileName = Name;
  // The lister lets go of the archive before the delete. On failure it is set back, and an
  // exception there is swallowed so the error message is still shown.
  W.Lister().SetArchiveFile("");
  if (vsk::DeleteFileEx(FileName, vsk::doAllowUndo)) {
    ShowInformation(msgtext::kArchiveDeleted);
    W.CloseArchive();
    return true;
  }
  try {
    W.Lister().SetArchiveFile(FileName);
  } catch (const std::exception&) {
  }
  ShowError(msgtext::kArchiveDeleteFailed);
  return false;
}

void TFileCommands::acPropertiesExecute() {
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  const std::string archive = W.Lister().ArchiveFile();
  // Formats without a comment writer show the "no comments" text. With a writer, an archive that
  // fails to open gives an empty comment instead.
  std::string comment = msgtext::kNoComments;
  if (vsk::TCompBase* writer = W.Components().CommentWriter(W.Lister().ArcType())) {
    writer->SetArchiveFile(archive);
    comment = writer->OpenOldArchive() >= 0 ? writer->GetArchiveComment() : std::string();
  }
  std::error_code ec;
  // For formats marked PackedByArchive, the packed size is the archive file's own size; otherwise
  // it is the lister's total of the entries' packed sizes.
  const double packed = vsk::ArcTypeRow(W.Lister().ArcType()).PackedByArchive
                            ? static_cast<double>(fs::file_size(archive, ec))
                            : W.Lister().PackedTotal;
  const double unpacked = W.Lister().UnpackedTotal;
  const int ratio = vsk::CompressRatio(packed, unpacked);

  TfmProperties dlg(&W.Widget());
  dlg.edFilename->setText(Q(archive));
  dlg.laArcType->setText(Q(TypeNameText(W.Lister().ArcType())));
  dlg.laTotalFiles->setText(QString::number(W.Model().RowCount()));
  dlg.laDate->setText(Q(ArchiveDateText()));
  dlg.laPackedSize->setText(Q(MegabytesText(packed)));
  dlg.laUnpackedSize->setText(Q(MegabytesText(unpacked)));
  dlg.pcRatio->SetPosition(ratio);
  dlg.laRatio->setText(QString::number(ratio) + QLatin1Char('%'));
  dlg.SetAttributes(static_cast<unsigned>(vsk::FileDosAttributes(archive)));
  dlg.meComment->setPlainText(Q(comment));
  UI().ShowModal(dlg);
}

void TFileCommands::acPrintExecute() {
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  if (MessageDlg(msgtext::kConfirmPrint, mtConfirmation, mbYesNo) != mrYes) return;
  // The printed lines are rebuilt from the current rows each time, so a print follows any change
  // to the list.
  uclpPrinter.Lines = ContentListText(W.Lister().ArchiveFile(), ArchiveDateText(), ContentRows());
  uclpPrinter.PrintTitle = msgtext::kPrintTitle + PathFilePart(W.Lister().ArchiveFile());
  // Without a PrintJob nothing is printed and nothing reported; a false result shows the failure
  // message.
  if (PrintJob && !PrintJob(uclpPrinter)) ShowError(msgtext::kPrintFailed);
}

bool TFileCommands::ExportText(const std::string& FileName, const vsk::keeper::TFileId& Agreed) {
  // All three exports hand their lines to WriteCrLfLines with Agreed, which tells it the only
  // existing file it may replace.
  return WriteCrLfLines(FileName, ContentListText(W.Lister().ArchiveFile(), ArchiveDateText(), ContentRows()), Agreed);
}

bool TFileCommands::ExportCSV(const std::string& FileName, const vsk::keeper::TFileId& Agreed) {
  std::vector<std::string> captions;
  // Captions are taken for every column including column 0, matching each row's Name followed by
  // its Cells.
  for (int c = 0; c < W.Model().columnCount(); ++c) captions.push_back(W.Model().Caption(c).toStdString());
  return WriteCrLfLines(FileName, ContentListCsv(captions, ContentRows()), Agreed);
}

bool TFileCommands::ExportHTML(const std::string& FileName, const vsk::keeper::TFileId& Agreed) {
  return WriteCrLfLines(FileName, ContentListHtml(W.Lister().ArchiveFile(), ArchiveDateText(), ContentRows()), Agreed);
}

void TFileCommands::ExportContentListClick(int Tag) {
  // An empty list gives a message instead of a save dialog.
  if (W.Model().RowCount() == 0) {
    ShowInformation(msgtext::kNothingToExport);
    return;
  }
  struct TKind {
    const char* Ext;
    const char* Filter;
    const char* Default;
  };
  static const TKind kinds[] = {{".txt", msgtext::kTextFilter, "*.txt"},
                                {".csv", msgtext::kCsvFilter, "*.csv"},
                                {".html", msgtext::kHtmlFilter, "*.html"}};
  // Tags outside 1..3 return quietly. The check comes before indexing kinds, so Tag 2 picks the
  // ".csv" entry at index 1.
  if (Tag < 1 || Tag > 3) return;
  const TKind& k = kinds[Tag - 1];
  TSaveDialog& d = W.SaveDialog();
  d.SetTitle(msgtext::kSaveAsTitle);
  d.Options = {ofOverwritePrompt, ofPathMustExist, ofHideReadOnly};
  d.Filter = k.Filter;
  d.FilterIndex = 1;
  d.DefaultExt = k.Default;
  d.InitialDir = ParentFolder(W.Lister().ArchiveFile());
  // The suggested name is the archive's with the extension replaced, in the archive's folder:
  // "backup.zip" becomes "backup.html" for Tag 3.
  d.FileName = WithExtension(W.Lister().ArchiveFile(), k.Ext);
  if (!d.Execute() || d.FileName.empty()) return;
  const std::string target = d.FileName;
  // The dialog asked before an existing file is replaced: that very file.
  const vsk::keeper::TFileId agreed = AgreedFileAt(target);
  const bool written = Tag == 1   ? ExportText(target, agreed)
                       : Tag == 2 ? ExportCSV(target, agreed)
                                  : ExportHTML(target, agreed);
  if (written)
    ShowInformation(msgtext::kExported + target);
  else
    ShowError(msgtext::kExportFailed + target);
}

void TFileCommands::ShowComment(bool EvenEmpty) {
  TfmComment dlg(&W.Widget());
  vsk::TCompBase* found = W.Components().CommentWriter(W.Lister().ArcType());
  if (!found) return;
  vsk::TCompBase& writer = *found;
  CurrentWriter = &writer;
  writer.SetArchiveFile(W.Lister().ArchiveFile());
  // A negative result means the archive could not be opened; no dialog is shown then.
  if (writer.OpenOldArchive() < 0) return;
  const std::string comment = writer.GetArchiveComment();
  // Callers after opening pass false, so an empty comment shows nothing; the View command passes
  // true so an empty one can be written.
  if (comment.empty() && !EvenEmpty) return;
  dlg.SetComment(comment);
  // The lambda holds writer by reference. This holds only because the dialog is modal and the
  // lambda runs within ShowModal below, while this call is still running.
  dlg.OnSaveComment = [this, &writer](const std::string& Comment) {
    // The writer tells why it refused through its error event, which is
    // shown here as well as in the output window.
    std::string why;
    // The previous handler is saved and put back after SetArchiveComment, so the handler that
    // holds why by reference does not outlive this call. It still passes each error on to the
    // previous handler.
    const auto reported = writer.OnError;
    writer.OnError = [&](vsk::TZipCommon& S, const std::string& F, const std::string& X, const std::string& V,
                            int C) {
      const char* text = vsk::MessageText(C);
      // A code without a known text reads "Error " and the number. Any extra text X follows after
      // a CRLF.
      why = (text ? text : "Error " + std::to_string(C)) + (X.empty() ? std::string() : "\r\n" + X);
      if (reported) reported(S, F, X, V, C);
    };
    const bool saved = writer.SetArchiveComment(Comment);
    writer.OnError = reported;
    if (!saved) ShowError(msgtext::kCommentNotSaved + why);
    return saved;
  };
  UI().ShowModal(dlg);
  // The archive is rewritten only when the comment was changed.
  writer.SaveDirectoryChanges();
}

void TFileCommands::DisplayCommentIfExist() {
  // This runs after opening and checks only that an archive is named, not whether its file still
  // exists.
  if (!W.Lister().ArchiveFile().empty()) ShowComment(false);
}

void TFileCommands::acViewCommentExecute() {
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  ShowComment(true);
}

}  // namespace brevane
