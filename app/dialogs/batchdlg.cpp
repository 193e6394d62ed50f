/*
 * A paged batch dialog that runs one operation over many files. SetUp takes the operation's row
 * from a fixed table: captions, help keyword, file filter and the sequence of pages. buNextClick
 * moves FStep through that sequence, checking each page, and starts Run from the page just before
 * the progress page. Run hands each selected file to OnRunFile and collects its log and progress
 * lines. The per-file percentage goes through SetCurrentProgress into the FPaint throttle, which
 * paints pbCurrent and pumps events. A cancel during the run only sets a flag that Run checks
 * before each file; after the run Cancel turns into Close.
 */
#include "app/dialogs/batchdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <filesystem>

#include "app/components/opendialog.h"
#include "app/dialogs/dialogsupport.h"
#include "app/dialogs/listrows.h"
#include "app/main/keptfiles.h"
#include "app/main/messages.h"
#include "app/main/userinterface.h"
#include "ui_batchdlg.h"

namespace brevane {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// One row per operation: the window caption, the file page's title, a help context stored as a
// property, the file filter, the page sequence as TBatchPage values, and the help keyword.
struct TOperationInfo {
  const char* Caption;
  const char* FileTitle;
  int HelpContext;
  std::string Filter;
  std::vector<int> Sequence;
  const char* Help;
};

// Filters take the form "description|patterns|", with the patterns joined by ';'.
const std::string kFilterA = "Supported Archive Files|" + ArchivePatterns(";") + "|";
const std::string kFilterB = "Supported Archive Files|" + SfxSourcePatterns(";") + "|";
const std::string kFilterC = "Supported Archive Files|" + AddTargetPatterns(";") + "|";
const std::string kFilterD = "All Files (*.*)|*.*";

// Rows are ordered by TBatchOperation, starting at 1.
const TOperationInfo& InfoOf(int Operation) {
  static const TOperationInfo kInfo[] = {
      {"Batch Test Archive", "Select Archive Files to Test", 690, kFilterA, {0, 1, 2}, "Hlp_Batch_Test"},
      {"Batch Virus Scan", "Select Archive Files to Scan", 700, kFilterA, {0, 1, 2}, "Hlp_Batch_Virus"},
      {"Batch Make .EXE File", "Select Archive Files to Make into .EXE", 680, kFilterB, {0, 3, 1, 2}, "Hlp_Batch_Make"},
      {"Batch Convert Archive Format",
       "Select Archive Files to Convert",
       660,
       kFilterA,
       {0, 3, 4, 1, 2},
       "Hlp_Batch_Convert"},
      {"Batch Extract Archive", "Select Archive Files to Extract", 670, kFilterA, {0, 3, 1, 2}, "Hlp_Batch_Extract"},
      {"Batch Create Archive", "Select Files to Archive", 650, kFilterD, {0, 3, 4, 1, 2}, "Hlp_Batch_Create"},
      {"Batch Add to Archive", "Select Target Archive Files to Add To", 640, kFilterC, {0, 5, 1, 2}, "Hlp_Batch_Add"},
  };
  // Out-of-range operations are clamped; for example 0 gives the test row and 9 gives the add row.
  // The convert sequence {0,3,4,1,2} reads: files, output folder, format, progress, results.
  return kInfo[std::clamp(Operation, 1, 7) - 1];
}

}  // namespace

namespace {

// The sinks hold a reference to the dialog. They only touch its widgets when called, which happens
// after the constructor has assigned them.
TProgressThrottle::TSinks BatchPaintSinks(TfmBatch& Batch) {
  TProgressThrottle::TSinks sinks;
  // The second percentage is ignored; only the per-file bar and label are painted.
  sinks.Progress = [&Batch](int ByFile, int) {
    Batch.pbCurrent->setValue(ByFile);
    Batch.laCurrentPercent->setText(QString::number(ByFile) + QLatin1Char('%'));
  };
  // Pumping events lets the bars repaint and lets a Cancel click reach buCancelClick while a file
  // is being worked on.
  sinks.Pump = [] { QCoreApplication::processEvents(); };
  return sinks;
}

}  // namespace

TfmBatch::TfmBatch(QWidget* Parent)
    : QDialog(Parent),
      ui(std::make_unique<Ui::TfmBatch>()),
      FPaint(BatchPaintSinks(*this)) {
  ui->setupUi(this);
  laTitle = ui->laTitle;
  nbMain = ui->nbMain;
  lbSelectedFiles = ui->lbSelectedFiles;
  buAdd = ui->buAdd;
  buRemove = ui->buRemove;
  laCurrentFile = ui->laCurrentFile;
  pbCurrent = ui->pbCurrent;
  laCurrentPercent = ui->laCurrentPercent;
  pbTotal = ui->pbTotal;
  laTotalPercent = ui->laTotalPercent;
  lbProgressCompleted = ui->lbProgressCompleted;
  meResults = ui->meResults;
  buCopyResults = ui->buCopyResults;
  buSaveResults = ui->buSaveResults;
  rbOutputSame = ui->rbOutputSame;
  rbOutputFolder = ui->rbOutputFolder;
  rxdeOutputFolder = ui->rxdeOutputFolder;
  buOutputBrowse = ui->buOutputBrowse;
  ckDeleteSource = ui->ckDeleteSource;
  ckAutoOverwrite = ui->ckAutoOverwrite;
  lbAddFiles = ui->lbAddFiles;
  buAddFilesAdd = ui->buAddFilesAdd;
  buAddFilesRemove = ui->buAddFilesRemove;
  cbAddCompression = ui->cbAddCompression;
  ckAddSaveFullPath = ui->ckAddSaveFullPath;
  ckAddAutoOverwrite = ui->ckAddAutoOverwrite;
  buNext = ui->buNext;
  buCancel = ui->buCancel;
  buHelp = ui->buHelp;
  // AddFormatButtons needs ckDeleteSource, so it has to come after the widget pointers are
  // assigned.
  AddFormatButtons();

  connect(buNext, &QPushButton::clicked, this, &TfmBatch::buNextClick);
  connect(buCancel, &QPushButton::clicked, this, &TfmBatch::buCancelClick);
  connect(buHelp, &QPushButton::clicked, this, &TfmBatch::buHelpClick);
  connect(buAdd, &QPushButton::clicked, this, &TfmBatch::buAddClick);
  connect(buAddFilesAdd, &QPushButton::clicked, this, &TfmBatch::buAddClick);
  connect(buRemove, &QPushButton::clicked, this, &TfmBatch::buRemoveClick);
  connect(buAddFilesRemove, &QPushButton::clicked, this, &TfmBatch::buRemoveClick);
  connect(buCopyResults, &QPushButton::clicked, this, &TfmBatch::buCopyResultsClick);
  connect(buSaveResults, &QPushButton::clicked, this, &TfmBatch::buSaveResultsClick);
  // toggled also fires on uncheck, so the folder edit is disabled again when the other option is
  // picked.
  connect(rbOutputFolder, &QRadioButton::toggled, this, &TfmBatch::rbOutputFolderClick);
  connect(buOutputBrowse, &QToolButton::clicked, this, [this] {
    std::string folder = rxdeOutputFolder->text().toStdString();
    // Picking a folder also switches the output choice to "folder".
    if (UI().SelectDirectory(rbOutputFolder->text().toStdString(), folder)) {
      rbOutputFolder->setChecked(true);
      rxdeOutputFolder->setText(Q(folder));
    }
  });
  // The menu's actions work on ActiveList, chosen by the page shown. Each list sits on its own
  // page, so this is the list that was clicked.
  for (QListWidget* list : {lbSelectedFiles, lbAddFiles})
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& Pos) {
      QMenu menu(this);
      menu.addAction(QStringLiteral("Select &All"), this, &TfmBatch::miSelectAllClick);
      menu.addAction(QStringLiteral("&Deselect All"), this, &TfmBatch::miDeselectAllClick);
      menu.addAction(QStringLiteral("&Invert Selection"), this, &TfmBatch::miInvertSelectionClick);
      menu.exec(list->viewport()->mapToGlobal(Pos));
    });
}

TfmBatch::~TfmBatch() = default;

void TfmBatch::SetUp(int Operation) {
  // Any operation outside 1..7 is clamped, as in InfoOf.
  FOperation = std::clamp(Operation, 1, 7);
  const TOperationInfo& info = InfoOf(FOperation);
  setWindowTitle(QString::fromUtf8(info.Caption));
  setProperty("HelpContext", info.HelpContext);
  FHelpKeyword = info.Help;
  FSequence = info.Sequence;
  // The step and the cancel flag start over with each SetUp.
  FStep = 0;
  FCancelRequest = false;
  // Making .EXE files shows no per-file bar or percentage.
  const bool perFile = FOperation != boMakeSFX;
  laCurrentPercent->setVisible(perFile);
  pbCurrent->setVisible(perFile);
  // A batch creation packs each file alone: never into a gzip-compressed
  // tar.
  if (FOperation == boCreate)
    for (std::size_t i = 0; i < FFormatButtons.size(); ++i)
      if (vsk::ArcTypeRow(OutputChoices()[i].Type).GzippedTar) {
        FFormatButtons[i]->setVisible(false);
        FFormatButtons[i]->setEnabled(false);
      }
  ShowPage(FSequence.front());
}

// Before SetUp fills the sequence, the file page is reported.
int TfmBatch::CurrentPage() const { return FSequence.empty() ? bpSelectFiles : FSequence[FStep]; }

void TfmBatch::ShowPage(int Page) {
  nbMain->setCurrentIndex(Page);
  const TOperationInfo& info = InfoOf(FOperation);
  switch (Page) {
    // Only the file page and the format page take their titles from the operation.
    case bpSelectFiles: laTitle->setText(QString::fromUtf8(info.FileTitle)); break;
    case bpSelectOutputDir: laTitle->setText(QStringLiteral("Select Output Folder")); break;
    case bpSelectArcFmt:
      laTitle->setText(FOperation == boCreate ? QStringLiteral("Batch Create Options")
                                              : QStringLiteral("Batch Convert Options"));
      break;
    case bpAddOptions: laTitle->setText(QStringLiteral("Select Files to Add")); break;
    case bpProgress: laTitle->setText(QStringLiteral("Progress")); break;
    case bpResult: laTitle->setText(QStringLiteral("Results")); break;
    default: break;
  }
}

void TfmBatch::AddSelectedFiles(const std::vector<std::string>& Files) { AddUniqueRows(lbSelectedFiles, Files); }
void TfmBatch::AddAddFiles(const std::vector<std::string>& Files) { AddUniqueRows(lbAddFiles, Files); }
std::vector<std::string> TfmBatch::SelectedFiles() const { return ListRows(lbSelectedFiles); }
std::vector<std::string> TfmBatch::AddFiles() const { return ListRows(lbAddFiles); }

// Returns empty when "same as source" is chosen. A folder gets a trailing '/': for example
// "/tmp/out" becomes "/tmp/out/". Empty text stays empty.
std::string TfmBatch::OutputFolder() const {
  if (!rbOutputFolder->isChecked()) return {};
  std::string folder = rxdeOutputFolder->text().toStdString();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

void TfmBatch::AddFormatButtons() {
  // The buttons are threaded into the tab chain between the widget that preceded ckDeleteSource
  // and ckDeleteSource itself.
  QWidget* before = ckDeleteSource->previousInFocusChain();
  const std::vector<TOutputChoice>& choices = OutputChoices();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    auto* button = new QRadioButton(Q(TypeItemText(choices[i].Type, choices[i].Ext)), ui->SelectArcFmt);
    button->setObjectName(Q("rb" + BatchChoiceName(choices[i])));
    // Inserted at positions 0, 1, 2, and so on, so the buttons come before the widgets already in
    // the layout, in choice order.
    ui->loArcFmt->insertWidget(static_cast<int>(i), button);
    setTabOrder(before, button);
    before = button;
    FFormatButtons.push_back(button);
  }
  setTabOrder(before, ckDeleteSource);
  // Zip is checked by default only when it is among the output choices.
  if (QRadioButton* zip = FormatButton(vsk::atZip)) zip->setChecked(true);
}

QRadioButton* TfmBatch::FormatButton(vsk::TArcType T) const {
  const int i = OutputChoiceIndex(T);
  // A negative index from OutputChoiceIndex means the type has no button.
  return i < 0 ? nullptr : FFormatButtons[static_cast<std::size_t>(i)];
}

int TfmBatch::FormatIndex() const {
  for (std::size_t i = 0; i < FFormatButtons.size(); ++i)
    if (FFormatButtons[i]->isChecked() && FFormatButtons[i]->isEnabled()) return static_cast<int>(i);
  // With nothing checked and enabled, the last index is returned; with no buttons at all this is
  // -1.
  return static_cast<int>(FFormatButtons.size()) - 1;
}

void TfmBatch::SetCurrentProgress(int Percent) {
  // The throttle decides whether to paint, but events are pumped on every call.
  FPaint.Progress(Percent, Percent);
  FPaint.Pump();
}

std::string TfmBatch::FileFilter() const {
  // Once the targets are chosen, the add list takes any file.
  if (FOperation == boAdd && CurrentPage() == bpAddOptions) return kFilterD;
  return InfoOf(FOperation).Filter;
}

void TfmBatch::buAddClick() {
  AddUniqueRows(ActiveList(), ChooseFilesToAdd(this, FileFilter()));
}

void TfmBatch::buRemoveClick() { RemoveSelectedRows(ActiveList()); }

// Every page other than the file page maps to the add list.
QListWidget* TfmBatch::ActiveList() const { return CurrentPage() == bpSelectFiles ? lbSelectedFiles : lbAddFiles; }

void TfmBatch::miSelectAllClick() { ActiveList()->selectAll(); }
void TfmBatch::miDeselectAllClick() { ActiveList()->clearSelection(); }
void TfmBatch::miInvertSelectionClick() {
  QListWidget* list = ActiveList();
  for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(!list->item(i)->isSelected());
}

void TfmBatch::rbOutputFolderClick() {
  rxdeOutputFolder->setEnabled(rbOutputFolder->isChecked());
  if (rbOutputFolder->isChecked()) rxdeOutputFolder->setFocus();
}

void TfmBatch::buNextClick() {
  const int page = CurrentPage();
  if (page == bpSelectFiles && lbSelectedFiles->count() == 0) {
    MessageDlg(msgtext::kBatchNoFiles, mtInformation, mbOK);
    return;
  }
  if (page == bpSelectOutputDir && rbOutputFolder->isChecked()) {
    const std::string folder = OutputFolder();
    std::error_code ec;
    // A blank folder fails at once. A missing folder is created, and the error shows only when the
    // creation fails.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
      if (folder.empty() || !std::filesystem::create_directories(folder, ec)) ShowError(msgtext::kBatchFolderFailed);
      // Made or not, the page stays: the next click goes on.
      return;
    }
  }
  if (page == bpAddOptions && lbAddFiles->count() == 0) {
    MessageDlg(msgtext::kBatchNoAddFiles, mtInformation, mbOK);
    return;
  }
  // The sequence ends with the progress and the results pages: the run
  // starts from the page before the progress page.
  const int progress = static_cast<int>(FSequence.size()) - 2;
  // The index of the progress page is size minus 2. For convert (size 5) it is 3, so the run
  // starts from step 2, the format page. For test (size 3) it is 1, so the run starts from step 0.
  if (FStep + 1 >= progress) {
    Run();
    return;
  }
  ++FStep;
  ShowPage(FSequence[FStep]);
}

void TfmBatch::Run() {
  buNext->hide();
  // Setting FStep to the progress step makes CurrentPage, ActiveList and buCancelClick see the
  // progress page.
  FStep = static_cast<int>(FSequence.size()) - 2;
  ShowPage(bpProgress);
  FRunning = true;
  // Begin and End bracket the run for the throttle.
  FPaint.Begin();
  const std::vector<std::string> files = SelectedFiles();
  const int count = static_cast<int>(files.size());
  for (int i = 0; i < count; ++i) {
    // The flag is read only between files; the file at work runs to its end.
    if (FCancelRequest) break;
    laCurrentFile->setText(Q(files[i]));
    // The total is taken before each file: with 3 files it reads 0, 33 and 67, and the 100 is set
    // after the loop.
    const int total = static_cast<int>(std::lround(i * 100.0 / count));
    pbTotal->setValue(total);
    laTotalPercent->setText(QString::number(total) + QLatin1Char('%'));
    SetCurrentProgress(0);
    // Without OnRunFile the default lines are not Skipped, so an empty log line and an empty row
    // are added.
    const TBatchLines lines = OnRunFile ? OnRunFile(files[i]) : TBatchLines{};
    if (!lines.Skipped) {
      meResults->appendPlainText(Q(lines.Log));
      lbProgressCompleted->addItem(Q(lines.Progress));
    }
    // Events are processed after each file so that a Cancel click is seen before the next one
    // starts.
    QCoreApplication::processEvents();
  }
  FPaint.End();
  FRunning = false;
  pbTotal->setValue(100);
  laTotalPercent->setText(QStringLiteral("100%"));
  // Two blank lines separate the per-file log from the completion lines.
  meResults->appendPlainText(QString());
  meResults->appendPlainText(QString());
  meResults->appendPlainText(QString::fromUtf8(msgtext::kBatchCompleted) +
                             QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy hh:mm:ss")));
  meResults->appendPlainText(QStringLiteral("Brevane - ") + Q(WebAddress));
  // The last step is the results page, so the next Cancel click closes the dialog with mrOk.
  FStep = static_cast<int>(FSequence.size()) - 1;
  ShowPage(bpResult);
  buCancel->setText(QStringLiteral("&Close"));
  // Re-enabled because a cancel during the run disabled it.
  buCancel->setEnabled(true);
}

void TfmBatch::buCancelClick() {
  const int page = CurrentPage();
  // During a run Cancel only asks the loop to stop; the button stays disabled until Run ends.
  if (FRunning) {
    FCancelRequest = true;
    buCancel->setEnabled(false);
    buCancel->setText(QString::fromUtf8("Wait ..."));
    return;
  }
  // No confirmation is asked on the results page, or on the file page while the list is empty.
  if (page != bpResult && !(page == bpSelectFiles && lbSelectedFiles->count() == 0) &&
      MessageDlg(msgtext::kBatchConfirmCancel, mtConfirmation, mbYesNo) == mrNo)
    return;
  done(page == bpResult ? mrOk : mrCancel);
}

// Escape and the window's close button are the Cancel button.
void TfmBatch::reject() { buCancelClick(); }

void TfmBatch::buHelpClick() { ShowHelpKeyword(FHelpKeyword); }

void TfmBatch::buCopyResultsClick() {
  // Copies the whole log to the clipboard; the text stays selected afterwards.
  meResults->selectAll();
  meResults->copy();
}

void TfmBatch::buSaveResultsClick() {
  QFileDialog d(this);
  RouteDeletesToTrash(d);
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setFileMode(QFileDialog::AnyFile);
  d.setNameFilter(QStringLiteral("Text Files (*.txt);;All Files (*)"));
  // A name typed without a suffix gets ".txt".
  d.setDefaultSuffix(QStringLiteral("txt"));
  // A cancelled dialog or an empty selection saves nothing.
  if (UI().ShowModal(d) != mrOk || d.selectedFiles().isEmpty()) return;
  const std::string name = d.selectedFiles().front().toStdString();
  // The dialog asked before an existing file is replaced: that very file
  // goes to the Trash.
  if (!WriteAgreedFile(name, meResults->toPlainText().toStdString() + '\n', AgreedFileAt(name))) {
    ShowError(std::string(msgtext::kBatchSaveFailed) + name);
    return;
  }
  ShowInformation(msgtext::kBatchResultsSaved + name);
}

}  // namespace brevane
