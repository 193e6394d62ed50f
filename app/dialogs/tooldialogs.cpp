/*
 * Holds the convert-archive and UU/XX-encode dialogs, which gather an input and an output file
 * name for the caller to read after mrOk. The convert dialog derives the output from the input and
 * the chosen format until the user chooses an output. Before closing it rejects an output that is
 * the input itself and asks about replacing an existing file, recording the answer in
 * FReplacedOutput. The encode dialog fills an empty output from the input with ".uue" or ".xxe"
 * and asks before an overwrite. Both fill an empty output when it gains focus, through an event
 * filter on the output box.
 */
#include "app/dialogs/tooldialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <filesystem>
#include <string_view>

#include "app/components/opendialog.h"
#include "app/dialogs/dialogsupport.h"
#include "base/paths.h"
#include "app/main/folders.h"
#include "app/main/typelists.h"
#include "app/main/userinterface.h"
#include "archive/tools/arc2arc.h"
#include "base/textcase.h"
#include "ui_convertarc.h"
#include "ui_uuencodedlg.h"

namespace brevane {

namespace {

// Messages shown by the dialogs. The embedded "\r\n" and "\r" sequences break lines inside the
// message box.
constexpr const char* kSameInputOutput =
    "Please select a different output file format. Your current\r\noutput file seems to be the same as your input "
    "file.";
constexpr const char* kNeedBothNames =
    "You must enter both the Input Filename and \r\nOutput Filename before trying to convert.";
constexpr const char* kOverwriteOutput =
    "The output filename you entered already exist.\rAre you sure you want to overwrite this file ?";
constexpr const char* kConfirmDeleteOrg =
    "Checking this option will cause the original archive to be\rdeleted after conversion. Are you sure you want to "
    "do this ?";

// Converts std::string to QString through QString::fromStdString, reading the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Guards every OutputChoice lookup. For example, -1 from a combo box with no selection, or an
// index past the end, is rejected.
bool IsChoice(int Index) { return Index >= 0 && Index < static_cast<int>(OutputChoices().size()); }

// Gives false for an empty name and for any filesystem error, so an unreadable path never triggers
// the overwrite question.
bool Exists(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && std::filesystem::exists(Name, ec);
}

// A file chosen through the program's modal seam.
void Browse(QWidget* Parent, QLineEdit* Edit, bool MustExist, const QString& Filter) {
  // For reading (MustExist) the dialog opens in open mode and accepts only existing files;
  // otherwise it opens in save mode and any name is allowed. The current text is preselected, and
  // the box changes only on mrOk with a selection.
  QFileDialog d(Parent);
  RouteDeletesToTrash(d);
  d.setFileMode(MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  d.setAcceptMode(MustExist ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  d.setNameFilter(Filter);
  if (!Edit->text().isEmpty()) d.selectFile(Edit->text());
  if (UI().ShowModal(d) == mrOk && !d.selectedFiles().isEmpty()) Edit->setText(d.selectedFiles().front());
}

}  // namespace

// Uses Qt's ";;" filter separator, so the dialog offers two entries: every archive pattern joined
// by spaces, and all files.
std::string ConvertInputFilter() { return "All Archive Files (" + ArchivePatterns(" ") + ");;All Files (*)"; }

std::string ReplaceExtension(const std::string& Name, const std::string& Ext) {
  return vsk::WithoutExtension(Name) + Ext;
}

// Treats ".tar.gz" as one extension, so "dir/x.tar.gz" with ".zip" becomes "dir/x.zip" instead of
// "dir/x.tar.zip".
std::string ReplaceArchiveExtension(const std::string& Name, const std::string& Ext) {
  constexpr std::string_view kTarGz = ".tar.gz";
  const auto slash = Name.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // The file-name part must be longer than ".tar.gz" itself. "dir/.tar.gz" has nothing before the
  // suffix, so it falls through to ReplaceExtension.
  if (Name.size() > base + kTarGz.size() && vsk::EndsWithTextAscii(Name, kTarGz))
    return Name.substr(0, Name.size() - kTarGz.size()) + Ext;
  return ReplaceExtension(Name, Ext);
}

TfmConvertArc::TfmConvertArc(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TfmConvertArc>()) {
  ui->setupUi(this);
  rxfedInput = ui->rxfedInput;
  rxfedOutput = ui->rxfedOutput;
  buInputBrowse = ui->buInputBrowse;
  buOutputBrowse = ui->buOutputBrowse;
  cbFormat = ui->cbFormat;
  for (const TOutputChoice& c : OutputChoices()) cbFormat->addItem(Q(c.Label));
  ckVerify = ui->ckVerify;
  ckDeleteOrg = ui->ckDeleteOrg;
  buConvert = ui->buConvert;
  buCancel = ui->buCancel;
  buHelp = ui->buHelp;
  // Runs before the format signal is connected, so selecting ZIP here does not call cbFormatChange
  // or rewrite the output.
  FormActivate();
  connect(cbFormat, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { cbFormatChange(); });
  connect(ckDeleteOrg, &QCheckBox::clicked, this, &TfmConvertArc::ckDeleteOrgClick);
  connect(buConvert, &QPushButton::clicked, this, &TfmConvertArc::buConvertClick);
  connect(buCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(buHelp, &QPushButton::clicked, this, [] { ShowHelpKeyword("Hlp_Convert_Archive"); });
  connect(buInputBrowse, &QToolButton::clicked, this,
          [this] { Browse(this, rxfedInput, true, QString::fromStdString(ConvertInputFilter())); });
  // Only a pick that changes the text counts as choosing; cancelling the dialog leaves the output
  // following the input.
  connect(buOutputBrowse, &QToolButton::clicked, this, [this] {
    const QString before = rxfedOutput->text();
    Browse(this, rxfedOutput, false, QStringLiteral("All Files (*)"));
    if (rxfedOutput->text() != before) FOutputChosen = true;
  });
  // The output follows the input until the user types or picks one; an
  // output emptied by the user follows again.
  connect(rxfedOutput, &QLineEdit::textEdited, this, [this](const QString& Text) { FOutputChosen = !Text.isEmpty(); });
  // textEdited fires for typing only and not for setText, so the automatic fills below never mark
  // the output as chosen.
  connect(rxfedInput, &QLineEdit::textChanged, this, [this] {
    // Does nothing without a valid format, because ChosenExtension would index OutputChoices out
    // of range.
    if (FOutputChosen || !IsChoice(cbFormat->currentIndex())) return;
    const std::string input = InputName();
    rxfedOutput->setText(input.empty() ? QString() : Q(ReplaceArchiveExtension(input, ChosenExtension())));
  });
  // Lets eventFilter see focus-in on the output box, which fills an empty output.
  rxfedOutput->installEventFilter(this);
}

TfmConvertArc::~TfmConvertArc() = default;

// Resets the format to ZIP and clears both options each time it is called. It leaves the file
// names as they are.
void TfmConvertArc::FormActivate() {
  cbFormat->setCurrentIndex(OutputChoiceIndex(vsk::atZip));
  ckVerify->setChecked(false);
  ckDeleteOrg->setChecked(false);
  if (rxfedInput->text().isEmpty()) rxfedInput->setFocus();
}

std::string TfmConvertArc::InputName() const { return rxfedInput->text().toStdString(); }
std::string TfmConvertArc::OutputName() const { return rxfedOutput->text().toStdString(); }

namespace {

// The file a conversion to the format at Index with output Out leaves.
std::string MadeFrom(const std::string& Out, int Index) {
  // Only gzipped-tar formats leave a file under a different name. An empty output, an invalid
  // index or any other format returns Out unchanged.
  if (Out.empty() || !IsChoice(Index) || !vsk::ArcTypeRow(OutputChoice(Index).Type).GzippedTar) return Out;
  return vsk::TArc2Arc::DerivedName(Out, vsk::tyTarGzip) + ".gz";
}

}  // namespace

std::string TfmConvertArc::MadeName() const { return MadeFrom(OutputName(), cbFormat->currentIndex()); }

// Requires a valid index; callers check IsChoice first.
std::string TfmConvertArc::ChosenExtension() const { return OutputChoice(cbFormat->currentIndex()).Ext; }

void TfmConvertArc::cbFormatChange() {
  const int i = cbFormat->currentIndex();
  // An invalid index means no format is selected, so nothing is rewritten.
  if (!IsChoice(i)) return;
  // Rewrites an existing output to the new format's extension, even one the user chose, while
  // keeping its folder and base name.
  if (!rxfedOutput->text().isEmpty()) rxfedOutput->setText(Q(ReplaceArchiveExtension(OutputName(), ChosenExtension())));
  // Verification is unavailable only for the cabinet output choice.
  ckVerify->setEnabled(i != kConvertCabinet);
}

// Runs on every focus-in but fills the output only when it is empty and both an input and a valid
// format are present.
void TfmConvertArc::rxfedOutputEnter() {
  if (!rxfedInput->text().isEmpty() && rxfedOutput->text().isEmpty() && IsChoice(cbFormat->currentIndex()))
    rxfedOutput->setText(Q(ReplaceArchiveExtension(InputName(), ChosenExtension())));
}

void TfmConvertArc::ckDeleteOrgClick() {
  if (!ckDeleteOrg->isChecked()) return;
  // Any answer other than Yes unticks the box again. Unticking itself asks nothing.
  if (MessageDlg(kConfirmDeleteOrg, mtConfirmation, mbYesNo) != mrYes) ckDeleteOrg->setChecked(false);
}

void TfmConvertArc::buConvertClick() {
  const std::string in = InputName(), out = OutputName();
  // The question is about the file the run leaves, by that name.
  const std::string check = MadeName();
  // "./a.zip" and "a.zip", or a link to the input, are the input itself.
  if (!in.empty() && (in == out || SameFile(in, out) || SameFile(in, check))) {
    MessageDlg(kSameInputOutput, mtWarning, mbOK);
    rxfedOutput->setFocus();
    return;
  }
  // Comes after the same-file test, so an empty output with a non-empty input is reported here and
  // the empty box gets focus.
  if (in.empty() || out.empty()) {
    MessageDlg(kNeedBothNames, mtInformation, mbOK);
    (in.empty() ? rxfedInput : rxfedOutput)->setFocus();
    return;
  }
  // The box shows the name the run leaves before anything is asked about
  // it ("x.tar" as a "GZipTar" output leaves "x.tar.gz"), where that name
  // leaves the same file again ("x" leaves "x.gz", but "x.gz" would leave
  // "x.gz.gz": the box keeps "x").
  if (check != out && MadeFrom(check, cbFormat->currentIndex()) == check) rxfedOutput->setText(Q(check));
  // An existing output is replaced by the converter only once the new one
  // is complete, so it is not deleted here; the converter is told that the
  // user has answered.
  FReplacedOutput.clear();
  if (Exists(check)) {
    // Declining keeps the dialog open with the output focused, so the user can rename it.
    if (MessageDlg(kOverwriteOutput, mtConfirmation, mbYesNo) != mrYes) {
      rxfedOutput->setFocus();
      return;
    }
    FReplacedOutput = check;
  }
  done(mrOk);
}

// Fills an empty output on focus-in and then passes the event on unchanged, so the box still
// receives its focus.
bool TfmConvertArc::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == rxfedOutput && Event->type() == QEvent::FocusIn) rxfedOutputEnter();
  return QDialog::eventFilter(Watched, Event);
}

TfmUUEncode::TfmUUEncode(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TfmUUEncode>()) {
  ui->setupUi(this);
  rxfedInput = ui->rxfedInput;
  rxfedOutput = ui->rxfedOutput;
  buInputBrowse = ui->buInputBrowse;
  buOutputBrowse = ui->buOutputBrowse;
  rbUUEncode = ui->rbUUEncode;
  rbXXEncode = ui->rbXXEncode;
  cbSpanSize = ui->cbSpanSize;
  buOK = ui->buOK;
  buCancel = ui->buCancel;
  buHelp = ui->buHelp;
  // Selects the first span size each time the dialog is built.
  cbSpanSize->setCurrentIndex(0);
  connect(rbUUEncode, &QRadioButton::clicked, this, &TfmUUEncode::rgEncodeClick);
  connect(rbXXEncode, &QRadioButton::clicked, this, &TfmUUEncode::rgEncodeClick);
  connect(buOK, &QPushButton::clicked, this, &TfmUUEncode::buOKClick);
  connect(buCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(buHelp, &QPushButton::clicked, this, [] { ShowHelpKeyword("Hlp_UUencode_Archive"); });
  connect(buInputBrowse, &QToolButton::clicked, this,
          [this] { Browse(this, rxfedInput, true, QStringLiteral("All Files (*)")); });
  connect(buOutputBrowse, &QToolButton::clicked, this,
          [this] { Browse(this, rxfedOutput, false, QStringLiteral("All Files (*)")); });
  rxfedOutput->installEventFilter(this);
}

TfmUUEncode::~TfmUUEncode() = default;

std::string TfmUUEncode::InputName() const { return rxfedInput->text().toStdString(); }
std::string TfmUUEncode::OutputName() const { return rxfedOutput->text().toStdString(); }
// Returns 0 for UU and 1 for XX, the value the extension choices below are keyed on.
int TfmUUEncode::Encoding() const { return rbXXEncode->isChecked() ? 1 : 0; }

// Swaps the extension of a non-empty output when the encoding changes; an empty output stays
// empty.
void TfmUUEncode::rgEncodeClick() {
  if (!rxfedOutput->text().isEmpty())
    rxfedOutput->setText(Q(ReplaceExtension(OutputName(), Encoding() == 0 ? ".uue" : ".xxe")));
}

void TfmUUEncode::rxfedOutputEnter() {
  if (!rxfedInput->text().isEmpty() && rxfedOutput->text().isEmpty())
    rxfedOutput->setText(Q(ReplaceExtension(InputName(), Encoding() == 0 ? ".uue" : ".xxe")));
}

// Checks only for an existing output; empty names are not rejected here.
void TfmUUEncode::buOKClick() {
  if (Exists(OutputName()) && MessageDlg(kOverwriteOutput, mtConfirmation, mbYesNo) != mrYes) {
    rxfedOutput->setFocus();
    return;
  }
  done(mrOk);
}

// Focuses the input when it is empty, otherwise the output. Focusing the output runs
// rxfedOutputEnter through the event filter.
void TfmUUEncode::FormShow() { (rxfedInput->text().isEmpty() ? rxfedInput : rxfedOutput)->setFocus(); }

// Calls the base class first so the dialog is shown before focus is moved.
void TfmUUEncode::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

// Same focus-in fill as the convert dialog, using the encoding's extension.
bool TfmUUEncode::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == rxfedOutput && Event->type() == QEvent::FocusIn) rxfedOutputEnter();
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace brevane
