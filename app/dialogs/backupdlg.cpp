/*
 * Two dialogs over backup sets: an editor that shows and collects one TBackupScript, and a manager
 * that lists the sets on disk and creates, modifies, removes or runs them. The manager opens the
 * editor modally. SetScript fills it from a parsed script, and Script reads it back once Save has
 * checked the name, folder, file list and name clashes. The manager then saves through SaveScript,
 * passing the file identity taken from AgreedFileAt so the save replaces that very script, and it
 * refills its list after each change. Run closes only when SetsToRun is non-empty, with
 * mrRunBackups.
 */
#include "app/dialogs/backupdlg.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <filesystem>

#include "app/dialogs/dialogsupport.h"
#include "app/dialogs/listrows.h"
#include "app/main/folders.h"
#include "app/main/keptfiles.h"
#include "app/main/messages.h"
#include "app/main/userinterface.h"
#include "ui_backupeditor.h"
#include "ui_managebackup.h"

namespace brevane {

namespace fs = std::filesystem;

namespace {

// Converts with QString::fromStdString, so the bytes are read as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The lambda's context object is the list itself, so the connection ends with the list. A new menu
// is built on each request, and exec blocks until an action is picked or the menu is dismissed.
void AddSelectMenu(QListWidget* List) {
  QObject::connect(List, &QWidget::customContextMenuRequested, List, [List](const QPoint& Pos) {
    QMenu menu(List);
    menu.addAction(QStringLiteral("Select &All"), List, [List] { List->selectAll(); });
    menu.addAction(QStringLiteral("&Deselect All"), List, [List] { List->clearSelection(); });
    // Pos comes in viewport coordinates, so it is mapped to global coordinates before the menu
    // pops up.
    menu.exec(List->viewport()->mapToGlobal(Pos));
  });
}

}  // namespace

// ---- the editor

TfmBackupEditor::TfmBackupEditor(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TfmBackupEditor>()) {
  ui->setupUi(this);
  pcPages = ui->pcPages;
  edBackupSetName = ui->edBackupSetName;
  edBackupDesc = ui->edBackupDesc;
  rxdeBackupFolder = ui->rxdeBackupFolder;
  buBrowseFolder = ui->buBrowseFolder;
  cbArcType = ui->cbArcType;
  // The combo rows follow the order of NewArchiveTypes, so a combo index is a position in that
  // vector; cbArcTypeChange relies on this.
  for (vsk::TArcType t : NewArchiveTypes()) cbArcType->addItem(Q(TypeItemText(t)));
  cbCompression = ui->cbCompression;
  cbPathInfo = ui->cbPathInfo;
  rbMethodOverwrite = ui->rbMethodOverwrite;
  rbMethodPrompt = ui->rbMethodPrompt;
  rbMethodMulti = ui->rbMethodMulti;
  laGenerations = ui->laGenerations;
  udGenerations = ui->udGenerations;
  lbFiles = ui->lbFiles;
  buAddFiles = ui->buAddFiles;
  buAddFolders = ui->buAddFolders;
  buRemoveFiles = ui->buRemoveFiles;
  buSave = ui->buSave;
  buCancel = ui->buCancel;
  buHelp = ui->buHelp;
  // The initial row is whatever ArcType a default-constructed script holds, used directly as the
  // combo index.
  cbArcType->setCurrentIndex(TBackupScript{}.ArcType);
  connect(buSave, &QPushButton::clicked, this, &TfmBackupEditor::buSaveClick);
  connect(buCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(buHelp, &QPushButton::clicked, this, [] { ShowHelpKeyword("Hlp_Backup_Set"); });
  connect(buAddFiles, &QPushButton::clicked, this, &TfmBackupEditor::buAddFilesClick);
  connect(buAddFolders, &QPushButton::clicked, this, &TfmBackupEditor::buAddFoldersClick);
  connect(buRemoveFiles, &QPushButton::clicked, this, &TfmBackupEditor::buRemoveFilesClick);
  // toggled fires both for the button being unchecked and for the one being checked, so
  // rbMethodClick runs twice per change; it only reads the current state.
  for (QRadioButton* rb : {rbMethodOverwrite, rbMethodPrompt, rbMethodMulti})
    connect(rb, &QRadioButton::toggled, this, &TfmBackupEditor::rbMethodClick);
  connect(cbArcType, qOverload<int>(&QComboBox::currentIndexChanged), this, &TfmBackupEditor::cbArcTypeChange);
  connect(buBrowseFolder, &QToolButton::clicked, this, [this] {
    std::string folder = rxdeBackupFolder->text().toStdString();
    if (UI().SelectDirectory("Backup Storage Folder", folder)) rxdeBackupFolder->setText(Q(folder));
  });
  AddSelectMenu(lbFiles);
  // Runs once at construction, so the enabled states match the widgets' initial values before any
  // signal fires.
  rbMethodClick();
  cbArcTypeChange();
}

TfmBackupEditor::~TfmBackupEditor() = default;

void TfmBackupEditor::SetScript(const TBackupScript& S) {
  edBackupSetName->setText(Q(S.Name));
  edBackupDesc->setText(Q(S.Description));
  rxdeBackupFolder->setText(Q(S.Folder));
  // The filter index is one-based, so one is subtracted to get the combo row.
  cbArcType->setCurrentIndex(NewArchiveFilterIndex(S.ArcType) - 1);
  // Out-of-range levels fall back to row 0; for example a stored 7 shows as row 0, and so does a
  // negative value.
  cbCompression->setCurrentIndex(S.Compression >= 0 && S.Compression < 5 ? S.Compression : 0);
  // Only the value 1 selects row 1; every other value shows row 0.
  cbPathInfo->setCurrentIndex(S.StorePathInfo == 1 ? 1 : 0);
  // Any method other than overwrite or prompt shows as the generations choice, and Script writes
  // it back as kBackupGenerations.
  if (S.Method == kBackupOverwrite)
    rbMethodOverwrite->setChecked(true);
  else if (S.Method == kBackupPrompt)
    rbMethodPrompt->setChecked(true);
  else
    rbMethodMulti->setChecked(true);
  udGenerations->setValue(S.Generations);
  // The list is cleared first because AddEntries skips names that are already listed, which would
  // leave stale rows behind.
  lbFiles->clear();
  AddEntries(S.Entries);
}

TBackupScript TfmBackupEditor::Script() const {
  TBackupScript s;
  s.Name = edBackupSetName->text().toStdString();
  s.Description = edBackupDesc->text().toStdString();
  s.Folder = rxdeBackupFolder->text().toStdString();
  s.ArcType = cbArcType->currentIndex();
  // currentIndex is -1 when the combo has no current row; max turns that into 0.
  s.Compression = std::max(0, cbCompression->currentIndex());
  s.StorePathInfo = std::max(0, cbPathInfo->currentIndex());
  s.Method = rbMethodOverwrite->isChecked() ? kBackupOverwrite
             : rbMethodPrompt->isChecked()  ? kBackupPrompt
                                            : kBackupGenerations;
  s.Generations = udGenerations->value();
  // Entries come back in list order, which is the order they were added.
  s.Entries = ListRows(lbFiles);
  return s;
}

void TfmBackupEditor::AddEntries(const std::vector<std::string>& Entries) { AddUniqueRows(lbFiles, Entries); }

// The generations count can only be edited while the generations method is chosen.
void TfmBackupEditor::rbMethodClick() {
  const bool multi = rbMethodMulti->isChecked();
  laGenerations->setEnabled(multi);
  udGenerations->setEnabled(multi);
}

// Compression is enabled only for a valid row whose archive type is marked Levelled; row -1 (an
// empty combo) disables it.
void TfmBackupEditor::cbArcTypeChange() {
  const std::vector<vsk::TArcType> types = NewArchiveTypes();
  const int i = cbArcType->currentIndex();
  cbCompression->setEnabled(i >= 0 && i < static_cast<int>(types.size()) &&
                            vsk::ArcTypeRow(types[static_cast<std::size_t>(i)]).Levelled);
}

void TfmBackupEditor::buAddFilesClick() { AddEntries(ChooseFilesToAdd(this)); }

void TfmBackupEditor::buAddFoldersClick() {
  std::string folder;
  // The button's caption, with the '&' mnemonic marker removed, becomes the folder dialog's title.
  // A cancelled dialog or an empty folder adds nothing.
  if (UI().SelectDirectory(buAddFolders->text().remove(QLatin1Char('&')).toStdString(), folder) && !folder.empty())
    AddEntries({FolderEntry(folder)});
}

void TfmBackupEditor::buRemoveFilesClick() { RemoveSelectedRows(lbFiles); }

void TfmBackupEditor::buSaveClick() {
  const std::string name = edBackupSetName->text().toStdString();
  // The empty-name check only applies while the name field is enabled. When a set is modified the
  // field is disabled and holds the set's existing name.
  if (edBackupSetName->isEnabled() && name.empty()) {
    MessageDlg(msgtext::kBackupNeedName, mtInformation, mbOK);
    pcPages->setCurrentIndex(0);
    edBackupSetName->setFocus();
    return;
  }
  // The validity check runs even on a disabled name field.
  if (!IsValidBackupSetName(name)) {
    ShowError(msgtext::kBackupInvalidName);
    return;
  }
  // A folder made only of blanks counts as empty.
  if (rxdeBackupFolder->text().trimmed().isEmpty()) {
    MessageDlg(msgtext::kBackupNeedFolder, mtInformation, mbOK);
    pcPages->setCurrentIndex(0);
    rxdeBackupFolder->setFocus();
    return;
  }
  if (lbFiles->count() == 0) {
    MessageDlg(msgtext::kBackupNeedFiles, mtInformation, mbOK);
    // Page 1 is the one that holds the file list; the earlier checks switch to page 0.
    pcPages->setCurrentIndex(1);
    return;
  }
  // Two sets must never write over each other's backups.
  std::string clash;
  // Returns the name of another set this one collides with, or an empty string when there is none,
  // and fills clash for the message.
  const std::string other = ClashingBackupSet(Script(), clash);
  if (!other.empty()) {
    ShowError(msgtext::kBackupNameClash + other + msgtext::kBackupNameClashIn + clash + msgtext::kBackupNameClashEnd);
    pcPages->setCurrentIndex(0);
    return;
  }
  // The dialog closes with mrOk only after every check has passed.
  done(mrOk);
}

// ---- the manager

TfmManageBackup::TfmManageBackup(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TfmManageBackup>()) {
  ui->setupUi(this);
  clbBackupSets = ui->clbBackupSets;
  buRun = ui->buRun;
  buCreate = ui->buCreate;
  buModify = ui->buModify;
  buRemove = ui->buRemove;
  buClose = ui->buClose;
  buHelp = ui->buHelp;
  // OpenFolder is a member; miViewArchivesClick calls it only when it is set. This default opens
  // the folder as a local file URL through the desktop services.
  OpenFolder = [](const std::string& Folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(Folder))); };
  connect(buRun, &QPushButton::clicked, this, &TfmManageBackup::buRunClick);
  connect(buCreate, &QPushButton::clicked, this, &TfmManageBackup::buCreateClick);
  connect(buModify, &QPushButton::clicked, this, &TfmManageBackup::buModifyClick);
  // A double click also selects the item, so buModifyClick finds it through SelectedSet.
  connect(clbBackupSets, &QListWidget::itemDoubleClicked, this, &TfmManageBackup::buModifyClick);
  connect(buRemove, &QPushButton::clicked, this, &TfmManageBackup::buRemoveClick);
  connect(buClose, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(buHelp, &QPushButton::clicked, this, [] { ShowHelpKeyword("Hlp_Manage_Backups"); });
  connect(clbBackupSets, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Check All Backup Sets"), this, [this] { miCheckAllClick(true); });
    menu.addAction(QStringLiteral("Uncheck All Backup Sets"), this, [this] { miCheckAllClick(false); });
    menu.addAction(QStringLiteral("View Archives in Backup Set"), this, &TfmManageBackup::miViewArchivesClick);
    menu.exec(clbBackupSets->viewport()->mapToGlobal(Pos));
  });
  // The list is filled once here; afterwards each create, modify or remove refills it.
  FillList();
}

TfmManageBackup::~TfmManageBackup() = default;

// The list is rebuilt from FindBackupSets, so every refill unchecks all sets.
void TfmManageBackup::FillList() {
  clbBackupSets->clear();
  for (const std::string& name : FindBackupSets()) {
    auto* item = new QListWidgetItem(Q(name), clbBackupSets);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

std::string TfmManageBackup::SelectedSet() const {
  const QList<QListWidgetItem*> selected = clbBackupSets->selectedItems();
  // Returns the first selected item's name, or an empty string when nothing is selected.
  return selected.isEmpty() ? std::string() : selected.front()->text().toStdString();
}

// Collects the checked sets in list order. For example, with nothing checked and "Daily" selected
// the result is {"Daily"}; with neither checked nor selected sets it is empty.
std::vector<std::string> TfmManageBackup::SetsToRun() const {
  std::vector<std::string> sets;
  for (int i = 0; i < clbBackupSets->count(); ++i)
    if (clbBackupSets->item(i)->checkState() == Qt::Checked)
      sets.push_back(clbBackupSets->item(i)->text().toStdString());
  if (sets.empty() && !SelectedSet().empty()) sets.push_back(SelectedSet());
  return sets;
}

namespace {

// Saves the script of a set in place of Agreed, the script that stood at
// its name (not Present: a new set's script takes a free name), which goes
// as Fate says.
bool SaveScript(const TBackupScript& Script, const vsk::keeper::TFileId& Agreed, vsk::keeper::TReplaced Fate) {
  std::error_code ec;
  // Any failure to create the folder is swallowed here and surfaces as a failed save below.
  fs::create_directories(BackupFolder(), ec);
  const std::string path = BackupScriptPath(Script.Name);
  // On failure the error names the path. The callers ignore the result and refill the list either
  // way.
  if (SaveBackupScript(path, Script, Agreed, Fate)) return true;
  ShowError(msgtext::kBackupSaveFailed + path);
  return false;
}

}  // namespace

void TfmManageBackup::buCreateClick() {
  TfmBackupEditor editor(this);
  editor.setWindowTitle(QStringLiteral("New Backup Set"));
  if (UI().ShowModal(editor) != mrOk) return;
  // An existing script of the same name is replaced, and goes to the Trash.
  const TBackupScript script = editor.Script();
  // Agreed is whatever file stands at the new name's path at the moment of saving, so it is the
  // one replaced.
  SaveScript(script, AgreedFileAt(BackupScriptPath(script.Name)), vsk::keeper::rpTrash);
  FillList();
}

void TfmManageBackup::buModifyClick() {
  const std::string name = SelectedSet();
  if (name.empty()) {
    MessageDlg(msgtext::kBackupSelectToModify, mtInformation, mbOK);
    return;
  }
  const std::string path = BackupScriptPath(name);
  std::vector<std::string> lines;
  std::error_code ec;
  // The script as read: the one its next version replaces.
  const vsk::keeper::TFileId read = AgreedFileAt(path);
  if (!fs::is_regular_file(path, ec) || !ReadScriptLines(path, lines)) {
    ShowError(msgtext::kBackupScriptMissing);
    return;
  }
  TBackupScript before;
  if (!ParseBackupScript(lines, before)) {
    ShowError(msgtext::kBackupScriptCorrupt);
    return;
  }
  TfmBackupEditor editor(this);
  // SetScript also sets the name field; the field is then overwritten with the listed name and
  // disabled, so Save skips its empty-name check.
  editor.SetScript(before);
  // The name of a set stays: it names its script and its backups.
  editor.edBackupSetName->setText(Q(name));
  editor.edBackupSetName->setEnabled(false);
  editor.setWindowTitle(QStringLiteral("Edit Backup Set"));
  if (UI().ShowModal(editor) != mrOk) return;
  const TBackupScript after = editor.Script();
  // The generations are renumbered (and moved with a new folder) before the
  // set is saved: when that cannot be done the set stays as it was.
  std::string failed;
  // Renumbering is attempted only when the set uses generations both before and after the edit. A
  // failure returns before the save, so the script on disk is untouched.
  if (before.Method == kBackupGenerations && after.Method == kBackupGenerations &&
      !RenumberGenerations(before, after, failed)) {
    ShowError(msgtext::kBackupNotRenumbered + failed);
    return;
  }
  // The next version of the script read: the old one is not kept.
  SaveScript(after, read, vsk::keeper::rpDrop);
  FillList();
}

void TfmManageBackup::buRemoveClick() {
  const std::string name = SelectedSet();
  if (name.empty()) {
    MessageDlg(msgtext::kBackupSelectToRemove, mtInformation, mbOK);
    return;
  }
  if (MessageDlg(msgtext::kBackupConfirmRemove, mtConfirmation, mbYesNo) != mrYes) return;
  const std::string path = BackupScriptPath(name);
  // The script the user agreed to remove: it goes to the Trash.
  const vsk::keeper::TFileId agreed = AgreedFileAt(path);
  std::vector<std::string> lines;
  TBackupScript script;
  std::error_code ec;
  // Only the files this set's method writes are offered, each named.
  if (ReadScriptLines(path, lines) && ParseBackupScript(lines, script) && !script.Folder.empty()) {
    const std::vector<std::string> backups = SetBackupsPresent(script);
    std::string listed;
    // Each name is prefixed with CR LF, so every file appears on its own line under the message.
    for (const std::string& file : backups) listed += "\r\n" + file;
    std::string failed;
    // Answering No, or finding no backups, still goes on to remove the script. A failed trash
    // returns early and leaves the script in place.
    if (!backups.empty() && MessageDlg(msgtext::kBackupTrashBackups + listed, mtConfirmation, mbYesNo) == mrYes &&
        !TrashSetBackups(script, backups, failed)) {
      ShowError(msgtext::kBackupTrashFailed + failed);
      return;
    }
  }
  // The script is trashed only when the identity taken earlier is a file; otherwise the removal
  // error shows. The list is refilled in both cases.
  if (!agreed.IsFile() || !TrashAgreed(path, agreed)) ShowError(msgtext::kBackupRemoveFailed);
  FillList();
}

void TfmManageBackup::buRunClick() {
  // Nothing checked and nothing selected means nothing to run, so the dialog stays open.
  if (SetsToRun().empty()) {
    MessageDlg(msgtext::kBackupSelectToRun, mtInformation, mbOK);
    return;
  }
  done(mrRunBackups);
}

void TfmManageBackup::miCheckAllClick(bool Checked) {
  for (int i = 0; i < clbBackupSets->count(); ++i)
    clbBackupSets->item(i)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

void TfmManageBackup::miViewArchivesClick() {
  const std::string name = SelectedSet();
  if (name.empty()) {
    MessageDlg(msgtext::kBackupNoneSelected, mtInformation, mbOK);
    return;
  }
  std::vector<std::string> lines;
  TBackupScript script;
  // An unreadable or corrupt script, or an unset OpenFolder, ends silently with no message.
  if (ReadScriptLines(BackupScriptPath(name), lines) && ParseBackupScript(lines, script) && OpenFolder)
    OpenFolder(script.Folder);
}

}  // namespace brevane
