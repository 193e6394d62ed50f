/*
 * Runs the wizard dialog's three tasks as fixed sequences of stacked pages. SetTask picks a task's
 * sequence, and ShowStep shows a step's page, help topic and buttons. buNextClick moves forward:
 * it checks the entry page (CheckEntry) on step 1, calls Finish on the second-to-last step, and
 * calls Reset on the last. Finish hands the entered values to the owner's Add or Extract
 * callbacks, then shows the closing page. When a new archive's name already exists, the old file
 * is set aside with TSetAside and put back unless the add made a file with something in it.
 */
#include "app/dialogs/wizard.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <filesystem>

#include "app/components/opendialog.h"
#include "app/dialogs/dialogsupport.h"
#include "app/dialogs/listrows.h"
#include "app/main/folders.h"
#include "app/main/messages.h"
#include "app/main/setaside.h"
#include "app/main/settings.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "ui_wizard.h"

namespace brevane {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// One row per page: Context becomes the dialog's HelpContext property, and Topic is what the Help
// button opens.
struct TPageHelp {
  int Context;
  const char* Topic;
};

// Indexed by page number, so the eight rows must follow the order of TWizardPage; ShowStep reads
// it without a bounds check.
constexpr TPageHelp kPageHelp[] = {
    {560, "Hlp_Wizard_x"},      {570, "Hlp_Wizard_x1"}, {580, "Hlp_Wizard_x2"}, {590, "Hlp_Wizard_x3"},
    {550, "Hlp_Wizard_Dialog"}, {600, "Hlp_Wizard_x3"}, {610, "Hlp_Wizard_x3"}, {550, "Hlp_Wizard_Dialog"},
};

// Every sequence has four pages: step 1 is the entry page CheckEntry checks, step 2 is the one
// Finish runs on, and step 3 is the closing page.
const std::vector<int>& SequenceOf(int Task) {
  static const std::vector<int> kSequences[] = {
      {wpStart, wpCreateStart, wpAddFiles, wpAddFinish},
      {wpStart, wpUpdateStart, wpAddFiles, wpAddFinish},
      {wpStart, wpExtractStart, wpSelectFolder, wpExtractFinish},
  };
  // Out-of-range tasks are clamped rather than rejected: Task 0 gives the create sequence and Task
  // 5 the extract one.
  return kSequences[std::clamp(Task, 1, 3) - 1];
}

// MustExist chooses between opening an existing file and saving under any name; a save gets "zip"
// as its default suffix. The edit's current text is preselected, and the first selected file
// replaces it only on OK.
void Browse(QWidget* Parent, QLineEdit* Edit, bool MustExist, const std::string& Filter) {
  QFileDialog d(Parent);
  RouteDeletesToTrash(d);
  d.setFileMode(MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  d.setAcceptMode(MustExist ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  d.setNameFilter(QString::fromStdString(Filter));
  if (!MustExist) d.setDefaultSuffix(QStringLiteral("zip"));
  if (!Edit->text().isEmpty()) d.selectFile(Edit->text());
  if (UI().ShowModal(d) == mrOk && !d.selectedFiles().isEmpty()) Edit->setText(d.selectedFiles().front());
}

}  // namespace

std::string WizardCreateFilter() {
  return "Supported Archive Files (" + Patterns(WizardNewArchiveExtensions(), " ") + ")";
}

std::string WizardArchiveFilter() {
  return "All Archive Types (" + ArchivePatterns(" ") + ");;Archives and Programs (" + ArchivePatterns(" ") +
         " *.exe);;All Files (*)";
}

// Each end is checked on its own, so "\"a.zip" and "a.zip\"" both become "a.zip"; quotes inside
// the name stay.
std::string Unquoted(const std::string& Name) {
  std::string s = Name;
  if (!s.empty() && s.front() == '"') s.erase(0, 1);
  if (!s.empty() && s.back() == '"') s.pop_back();
  return s;
}

TfmWizard::TfmWizard(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TfmWizard>()) {
  ui->setupUi(this);
  nbPages = ui->nbPages;
  rbStartCreate = ui->rbStartCreate;
  rbStartUpdate = ui->rbStartUpdate;
  rbStartExtract = ui->rbStartExtract;
  rxfedCreate = ui->rxfedCreate;
  laCurrentDir = ui->laCurrentDir;
  lbFiles = ui->lbFiles;
  buAddFiles = ui->buAddFiles;
  buAddFolders = ui->buAddFolders;
  buRemove = ui->buRemove;
  rxfedUpdate = ui->rxfedUpdate;
  rxfedExtract = ui->rxfedExtract;
  edTargetFolder = ui->edTargetFolder;
  buBrowseFolder = ui->buBrowseFolder;
  ckExOverwrite = ui->ckExOverwrite;
  ckExDisplayIcons = ui->ckExDisplayIcons;
  ckExStoredFolders = ui->ckExStoredFolders;
  buBack = ui->buBack;
  buNext = ui->buNext;
  buClose = ui->buClose;
  buHelp = ui->buHelp;
  rbStartCreate->setProperty("Tag", 1);
  rbStartUpdate->setProperty("Tag", 2);
  rbStartExtract->setProperty("Tag", 3);
  for (QRadioButton* rb : {rbStartCreate, rbStartUpdate, rbStartExtract})
    connect(rb, &QRadioButton::clicked, this, [this, rb] { SetTask(rb->property("Tag").toInt()); });
  connect(buNext, &QPushButton::clicked, this, &TfmWizard::buNextClick);
  connect(buBack, &QPushButton::clicked, this, &TfmWizard::buBackClick);
  connect(buClose, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(buHelp, &QPushButton::clicked, this, &TfmWizard::buHelpClick);
  connect(buAddFiles, &QPushButton::clicked, this, &TfmWizard::buAddFilesClick);
  connect(buAddFolders, &QPushButton::clicked, this, &TfmWizard::buAddFoldersClick);
  connect(buRemove, &QPushButton::clicked, this, &TfmWizard::buRemoveClick);
  connect(buBrowseFolder, &QPushButton::clicked, this, &TfmWizard::buBrowseFolderClick);
  connect(ui->buCreateBrowse, &QToolButton::clicked, this, [this] { Browse(this, rxfedCreate, false, WizardCreateFilter()); });
  connect(ui->buUpdateBrowse, &QToolButton::clicked, this, [this] { Browse(this, rxfedUpdate, true, WizardArchiveFilter()); });
  connect(ui->buExtractBrowse, &QToolButton::clicked, this,
          [this] { Browse(this, rxfedExtract, true, WizardArchiveFilter()); });
  Reset();
}

TfmWizard::~TfmWizard() = default;

// ShowStep(0) sets the start page's help (560), so the dialog-wide help context and topic are set
// after it to override that.
void TfmWizard::Reset() {
  rbStartCreate->setChecked(true);
  FTask = 1;
  FSequence = SequenceOf(1);
  FStep = 0;
  lbFiles->clear();
  rxfedCreate->clear();
  rxfedUpdate->clear();
  rxfedExtract->clear();
  edTargetFolder->clear();
  ShowStep(0);
  setProperty("HelpContext", 550);
  FHelpTopic = "Hlp_Wizard_Dialog";
}

// FStep goes back to 0 without changing the shown page; this holds because every sequence starts
// at wpStart, which is the page the radio buttons sit on.
void TfmWizard::SetTask(int Task) {
  FTask = std::clamp(Task, 1, 3);
  FSequence = SequenceOf(FTask);
  FStep = 0;
  UpdateButtons();
}

int TfmWizard::CurrentPage() const { return FSequence[FStep]; }

// With four pages last is 3, so Back is enabled only on steps 1 and 2, never on the start or
// closing page. Next reads Finish on step 2.
void TfmWizard::UpdateButtons() {
  const int last = static_cast<int>(FSequence.size()) - 1;
  buBack->setEnabled(FStep > 0 && FStep < last);
  buNext->setText(FStep == last - 1 ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
}

void TfmWizard::ShowStep(int Step) {
  FStep = Step;
  const int page = CurrentPage();
  nbPages->setCurrentIndex(page);
  setProperty("HelpContext", kPageHelp[page].Context);
  FHelpTopic = kPageHelp[page].Topic;
  // The label is refreshed each time the create page shows, and CreatePath later reads it as the
  // folder for a bare name.
  if (page == wpCreateStart) laCurrentDir->setText(QDir::currentPath());
  if (page == wpSelectFolder) {
    std::string folder;
    const std::string archive = Unquoted(rxfedExtract->text().toStdString());
    // ExtractLast takes the saved path, ExtractSame the archive's lasting folder, and otherwise
    // the configured folder only if it exists.
    if (Options.ExtractLast) {
      ShowExceptions([&] { folder = ReadSettingString("Folders", "ExtractLastPath"); });
    } else if (Options.ExtractSame) {
      // Never a temporary folder of the program's, which goes at its end.
      std::error_code ec;
      folder = LastingFolderOf(archive, fs::is_directory(Options.ExtractFolder, ec) ? Options.ExtractFolder
                                                                                     : GetSpecialFolderPath(sfProfile));
    } else {
      std::error_code ec;
      if (fs::is_directory(Options.ExtractFolder, ec)) folder = Options.ExtractFolder;
    }
    // A program temporary folder is never proposed, whichever option produced it; the field is
    // left empty instead.
    if (InTempFolder(folder)) folder.clear();
    edTargetFolder->setText(Q(folder));
  }
  UpdateButtons();
}

void TfmWizard::buBackClick() {
  if (FStep > 0) ShowStep(FStep - 1);
}

void TfmWizard::buHelpClick() { ShowHelpKeyword(FHelpTopic); }

void TfmWizard::AddFiles(const std::vector<std::string>& Names) { AddUniqueRows(lbFiles, Names); }

std::vector<std::string> TfmWizard::Files() const { return ListRows(lbFiles); }

void TfmWizard::buAddFilesClick() { AddFiles(ChooseFilesToAdd(this)); }

void TfmWizard::buAddFoldersClick() {
  std::string folder;
  if (UI().SelectDirectory("Add Folders", folder) && !folder.empty()) AddFiles({FolderEntry(folder)});
}

void TfmWizard::buRemoveClick() { RemoveSelectedRows(lbFiles); }

void TfmWizard::buBrowseFolderClick() {
  std::string folder = edTargetFolder->text().toStdString();
  if (UI().SelectDirectory("Browse Folder", folder)) edTargetFolder->setText(Q(AppendSlash(folder)));
}

// A name with no '/' is joined to the shown folder: "a.zip" with /home/u shown gives
// "/home/u/a.zip".
std::string TfmWizard::CreatePath(const std::string& Name) const {
  return Name.find('/') == std::string::npos ? AppendSlash(laCurrentDir->text().toStdString()) + Name : Name;
}

bool TfmWizard::IsNoFile(const std::string& Path) {
  struct stat st;
  // lstat does not follow links, so a symlink counts as a file even when it points to a folder; a
  // missing path gives false.
  return lstat(Path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

// The entry of the first page of a task.
bool TfmWizard::CheckEntry() {
  if (FTask == 1) {
    const std::string name = Unquoted(rxfedCreate->text().toStdString());
    if (name.empty()) {
      MessageDlg(msgtext::kWizardNoName, mtWarning, mbOK);
      return false;
    }
    if (IsNoFile(CreatePath(name))) {
      MessageDlg(msgtext::kWizardNotAFile, mtWarning, mbOK);
      return false;
    }
    // An existing file is accepted only if the user answers Yes to replacing it; a new name passes
    // without a question.
    return !IsFile(CreatePath(name)) || MessageDlg(msgtext::kWizardOverwrite, mtWarning, mbYesNo) == mrYes;
  }
  // The update and extract tasks only need an existing file here; whether it is an archive is left
  // to the command.
  const std::string name = Unquoted((FTask == 2 ? rxfedUpdate : rxfedExtract)->text().toStdString());
  if (name.empty()) {
    MessageDlg(msgtext::kWizardNoArchive, mtWarning, mbOK);
    return false;
  }
  if (!IsFile(name)) {
    MessageDlg(msgtext::kWizardInvalidFile, mtWarning, mbOK);
    return false;
  }
  return true;
}

void TfmWizard::Finish() {
  if (FTask == 3) {
    const std::string target = edTargetFolder->text().toStdString();
    // An empty target stops Finish on its page, so the user can fill it in and press Finish again.
    if (target.empty()) {
      MessageDlg(msgtext::kWizardNoTarget, mtWarning, mbOK);
      return;
    }
    // The dialog is disabled while the owner's Extract runs, so it cannot be used during the run.
    setEnabled(false);
    if (Extract) {
      brevane::TExtractOptions extraction;
      extraction.Archive = Unquoted(rxfedExtract->text().toStdString());
      extraction.Destination = target;
      extraction.UseStoredDirs = ckExStoredFolders->isChecked();
      extraction.RestoreFileAttr = true;
      extraction.FileDate = true;
      extraction.ConfirmOverwrites = !ckExOverwrite->isChecked();
      extraction.CreateStoredDirs = true;
      extraction.ShowResult = true;
      Extract(extraction);
    }
    setEnabled(true);
    // The folder is opened even if Extract was unset, as long as the box is checked and OpenFolder
    // is set.
    if (ckExDisplayIcons->isChecked() && OpenFolder) OpenFolder(target);
    ShowStep(FStep + 1);
    return;
  }
  // Both add tasks need at least one listed file; Finish stays on its page otherwise.
  if (lbFiles->count() == 0) {
    MessageDlg(msgtext::kWizardNoFiles, mtWarning, mbOK);
    return;
  }
  std::string archive;
  if (FTask == 1) {
    archive = Unquoted(rxfedCreate->text().toStdString());
    // A bare name goes into the folder the page showed.
    if (archive.find('/') == std::string::npos) {
      archive = CreatePath(archive);
      rxfedCreate->setText(Q(archive));
    }
    // A folder (or anything else that is no file) is never an archive's
    // name: it is not replaced, whatever was answered before.
    if (IsNoFile(archive)) {
      MessageDlg(msgtext::kWizardNotAFile, mtWarning, mbOK);
      return;
    }
  } else {
    archive = Unquoted(rxfedUpdate->text().toStdString());
  }
  // The user agreed on the name's page to replace an existing file; it
  // waits in the Trash and stays there once the new archive is in place.
  TSetAside replaced;
  // Only the create task sets a file aside; the update task adds to the existing archive in place.
  if (FTask == 1 && !replaced.Take(archive)) {
    ShowError(msgtext::kUnableToOverwrite);
    return;
  }
  setEnabled(false);
  brevane::TAddOptions adding;
  adding.Archive = archive;
  adding.Files = Files();
  adding.ShowResult = true;
  // With no Add callback the count is 0, so the set-aside file is restored.
  const int count = Add ? Add(adding) : 0;
  setEnabled(true);
  // The old file is dropped only when the new archive exists and at least one file went in; any
  // other outcome restores it.
  if (count > 0 && IsFile(archive))
    replaced.Discard();
  else
    replaced.Restore();
  ShowStep(FStep + 1);
}

// Step 0 advances with no check, step 1 must pass CheckEntry, and Finish moves forward only when
// it succeeds.
void TfmWizard::buNextClick() {
  const int last = static_cast<int>(FSequence.size()) - 1;
  if (FStep == last) {
    Reset();
    return;
  }
  if (FStep == last - 1) {
    Finish();
    return;
  }
  if (FStep == 1 && !CheckEntry()) return;
  ShowStep(FStep + 1);
}

}  // namespace brevane
