/*
 * Binds the configuration dialog's controls to a TOptions record through tables of member pointers
 * keyed by control object names, so loading (SettingsToControls) and saving (ControlsToSettings)
 * walk the same lists. The constructor first builds the dynamic parts: the toolbar list items, one
 * association box per offered extension and the new-archive types. It then wires the signals and
 * loads the options last, so the toggled handlers run during the load and the enabling matches the
 * loaded values. OK checks the scanner, warns about missing typed folders, copies the controls
 * back and closes with mrOk. Cancel leaves the options untouched.
 */
#include "app/dialogs/configdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <filesystem>
#include <vector>

#include "app/components/opendialog.h"
#include "app/dialogs/dialogsupport.h"
#include "app/main/folders.h"
#include "app/main/messages.h"
#include "app/main/shortcuts.h"
#include "app/main/typelists.h"
#include "app/main/userinterface.h"
#include "platform/process.h"
#include "ui_configdlg.h"

namespace brevane {

namespace {

// Pairs a check box's object name with the Boolean option it shows. The same table drives both
// copy directions, so an entry added here is loaded and saved with no other change.
struct TBoolBinding {
  const char* Control;
  bool TOptions::*Option;
};

// Every check box bound to a Boolean option, page by page.
constexpr TBoolBinding kCheckBoxes[] = {
    {"ckColDate", &TOptions::ColDate},
    {"ckColPacked", &TOptions::ColPacked},
    {"ckColUnpacked", &TOptions::ColUnpacked},
    {"ckColRatio", &TOptions::ColRatio},
    {"ckColMethod", &TOptions::ColMethod},
    {"ckColAttributes", &TOptions::ColAttributes},
    {"ckColPath", &TOptions::ColPath},
    {"ckColFileType", &TOptions::ColFileType},
    {"ckColCRC", &TOptions::ColCRC},
    {"ckColFileOffset", &TOptions::ColFileOffset},
    {"ckColEncrypted", &TOptions::ColEncrypted},
    {"ckColVolumeID", &TOptions::ColVolumeID},
    {"ckColFileComment", &TOptions::ColFileComment},
    {"ckFullRowSelect", &TOptions::FullRowSelect},
    {"ckShowGridLines", &TOptions::ShowGridLines},
    {"ckShowFilter", &TOptions::ShowFilter},
    {"ckFlatButtons", &TOptions::FlatButtons},
    {"ckToolTips", &TOptions::ToolTips},
    {"ckButtonText", &TOptions::ButtonText},
    {"ckCheckAssociations", &TOptions::CheckAssociations},
    {"ckEnableAssociations", &TOptions::EnableAssociations},
    {"ckAVRunMinimised", &TOptions::RunMinimized},
    {"ckShellExtensions", &TOptions::ShellExtensions},
    {"ckSxCascade", &TOptions::Cascade},
    {"ckSxShowIcon", &TOptions::ShowIcon},
    {"ckSxAddToArc", &TOptions::cmAddToArc},
    {"ckSxAddToFile", &TOptions::cmAddToFile},
    {"ckSxAddToExe", &TOptions::cmAddToExe},
    {"ckSxMailArchive", &TOptions::cmMailArchive},
    {"ckSxExtractTo", &TOptions::cmExtractTo},
    {"ckSxExtractHere", &TOptions::cmExtractHere},
    {"ckSxExtractToFolder", &TOptions::cmExtractToFolder},
    {"ckSxVirusScan", &TOptions::cmVirusScan},
    {"ckSxConvert", &TOptions::cmConvert},
    {"ckSxTest", &TOptions::cmTest},
    {"ckSxMakeExe", &TOptions::cmMakeExe},
    {"ckSxRepairZip", &TOptions::cmRepairZip},
    {"ckSxExtractMultiple", &TOptions::cmExtractMultiple},
    {"ckSxArcTypeInfo", &TOptions::itArcTypeInfo},
    {"ckSxDateInfo", &TOptions::itDateInfo},
    {"ckSxPackedSizeInfo", &TOptions::itPackedSizeInfo},
    {"ckSxUnpackedSizeInfo", &TOptions::itUnpackedSizeInfo},
    {"ckSxNumFilesInfo", &TOptions::itNumFilesInfo},
    {"ckSxRatioInfo", &TOptions::itRatioInfo},
    {"ckSxShowListingInfo", &TOptions::itShowListingInfo},
    {"ckCommentsOpen", &TOptions::CommentsOpen},
    {"ckStayOnTop", &TOptions::StayOnTop},
    {"ckClearMRU", &TOptions::ClearMRU},
    {"ckStartupWizard", &TOptions::StartupWizard},
    {"ckStartupOpen", &TOptions::StartupOpen},
    {"ckShortcutStartMenu", &TOptions::ShortcutStartMenu},
    {"ckShortcutDesktop", &TOptions::ShortcutDesktop},
    {"ckConfirmCompress", &TOptions::ConfirmCompress},
    {"ckConfirmDecompress", &TOptions::ConfirmDecompress},
};

// One checkable row of the toolbar list. The row index equals the entry's index in kToolbarItems,
// because the constructor adds the rows in table order and both copy methods index the list by
// that position.
struct TToolbarItem {
  const char* Caption;
  bool TOptions::*Option;
};

constexpr TToolbarItem kToolbarItems[] = {
    {"Add Files", &TOptions::BtnAddFiles},
    {"Check Out", &TOptions::BtnCheckOut},
    {"Close Archive", &TOptions::BtnCloseArchive},
    {"Comment", &TOptions::BtnComment},
    {"Configuration", &TOptions::BtnConfiguration},
    {"Delete Files", &TOptions::BtnDeleteFiles},
    {"Exit", &TOptions::BtnExit},
    {"Explorer", &TOptions::BtnExplorer},
    {"Extract Files", &TOptions::BtnExtractFiles},
    {"Help", &TOptions::BtnHelp},
    {"Install", &TOptions::BtnInstall},
    {"Make .EXE", &TOptions::BtnMakeExe},
    {"New Archive", &TOptions::BtnNewArchive},
    {"Open Archive", &TOptions::BtnOpenArchive},
    {"Print Content List", &TOptions::BtnPrintContentList},
    {"Properties", &TOptions::BtnProperties},
    {"Show Filter", &TOptions::BtnFilter},
    {"Test Archive", &TOptions::BtnTestArchive},
    {"View Files", &TOptions::BtnViewFiles},
    {"Virus Scan", &TOptions::BtnVirusScan},
    {"Wizard", &TOptions::BtnWizard},
};

// Pairs a line edit's object name with the string option it holds. The text is copied whole, with
// no trimming or validation.
struct TStringBinding {
  const char* Control;
  std::string TOptions::*Option;
};

// Every text box saved on OK, folders included. kFolderBoxes repeats the five folder entries
// because only those are checked for existence.
constexpr TStringBinding kEdits[] = {
    {"rxdeOpen", &TOptions::OpenFolder},
    {"rxdeExtract", &TOptions::ExtractFolder},
    {"rxdeAdd", &TOptions::AddFolder},
    {"rxdeTemp", &TOptions::TemporaryFolder},
    {"rxdeCheckOut", &TOptions::CheckoutBaseFolder},
    {"rxfeDefaultViewer", &TOptions::DefaultViewer},
    {"rxfeVirusScanner", &TOptions::VirusScanner},
    {"edAVParameters", &TOptions::Parameters},
};

// The folder boxes, for the warning on OK.
constexpr TStringBinding kFolderBoxes[] = {
    {"rxdeOpen", &TOptions::OpenFolder},
    {"rxdeExtract", &TOptions::ExtractFolder},
    {"rxdeAdd", &TOptions::AddFolder},
    {"rxdeTemp", &TOptions::TemporaryFolder},
    {"rxdeCheckOut", &TOptions::CheckoutBaseFolder},
};

// Help topics indexed by TConfigPage, so the order must match the tab order of pcConfig. Seven
// entries for seven pages.
constexpr const char* kPageTopics[] = {"Hlp_CFG_View",          "Hlp_CFG_Toolbar", "Hlp_CFG_Folders",
                                       "Hlp_Program_Locations", "Hlp_Configuring_Shell", "Hlp_CFG_File",
                                       "Hlp_CFG_Miscellaneous"};

// Indexed by the position in cbAVProduct. Entries 0 and 1 hold empty strings, so picking either
// clears the scanner and parameter boxes, and AVPreset falls back to entry 0 for any index outside
// the table.
constexpr TAVPreset kAVPresets[] = {
    {"", ""},
    {"", ""},
    {"SCAN32.EXE", "/autoscan /nosplash /autoexit *.*"},
    {"NAVWNT.EXE", "*.* /s /m- /b-"},
    {"NAVW32.EXE", "*.* /s /m- /b-"},
    {"F-PROT.EXE", "*.* /NOBOOT /NOMEM /LIST"},
    {"TBSCAN.EXE", "*.* lo nb nm"},
};

// Converts std::string to QString through QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Opens a folder picker at the box's current text. The box changes only when the dialog returns
// mrOk with at least one selection, so a cancelled pick keeps the typed value.
void BrowseFolder(QWidget* Parent, QLineEdit* Edit) {
  QFileDialog d(Parent, QStringLiteral("Select Folder"), Edit->text());
  RouteDeletesToTrash(d);
  d.setFileMode(QFileDialog::Directory);
  d.setOption(QFileDialog::ShowDirsOnly);
  if (UI().ShowModal(d) == mrOk && !d.selectedFiles().isEmpty()) Edit->setText(d.selectedFiles().front());
}

// Picks an existing file, listing directories so the user can move through them and files marked
// executable. As with folders, the box changes only on mrOk with a selection.
void BrowseProgram(QWidget* Parent, QLineEdit* Edit) {
  QFileDialog d(Parent, QString(), Edit->text());
  RouteDeletesToTrash(d);
  d.setFileMode(QFileDialog::ExistingFile);
  d.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
  if (UI().ShowModal(d) == mrOk && !d.selectedFiles().isEmpty()) Edit->setText(d.selectedFiles().front());
}

}  // namespace

// Any page index outside 0..6, including -1 from a tab widget with no current page, gives the
// introduction topic.
std::string ConfigPageTopic(int Page) {
  return Page >= 0 && Page < static_cast<int>(std::size(kPageTopics)) ? kPageTopics[Page] : "Hlp_Introduction";
}

// Range-checked lookup; for example, product 9 or -1 both return the empty entry 0.
TAVPreset AVPreset(int Product) {
  return Product >= 0 && Product < static_cast<int>(std::size(kAVPresets)) ? kAVPresets[Product] : kAVPresets[0];
}

// Builds sample text rather than real archive data. The pieces appear in a fixed order whatever
// order the boxes were ticked in.
std::string InfoTipPreview(const TOptions& O) {
  const std::pair<bool, const char*> pieces[] = {
      {O.itArcTypeInfo, " Type: ZIP "},
      {O.itDateInfo, " Modified Date: 29/03/2002 11:39AM "},
      {O.itPackedSizeInfo, " Packed Size: 72,538 bytes "},
      {O.itUnpackedSizeInfo, " Unpacked Size: 254,811 bytes "},
      {O.itNumFilesInfo, " Files in Archive: 3 "},
      {O.itRatioInfo, " Compression Ratio: 68% "},
  };
  // Lines are joined with "\n\r" and none comes before the first, so with only Date and Ratio
  // ticked the result is " Modified Date: … \n\r Compression Ratio: 68% | ".
  std::string hint;
  // Adds the separator only between pieces, so an empty selection yields just "| ".
  const auto add = [&hint](const char* Piece) {
    if (!hint.empty()) hint += "\n\r";
    hint += Piece;
  };
  for (const auto& [on, piece] : pieces)
    if (on) add(piece);
  // The listing heading goes through add, so it is separated like any other piece. The three
  // sample file names are then appended directly, each on its own "\n\r" line.
  if (O.itShowListingInfo) {
    add(" Files Listing:");
    hint += "\n\r - TestFile.txt\n\r - SomePic.jpg\n\r - YetAnotherFile.doc";
  }
  // The trailing "| " marks where the visible hint ends; UpdateInfoTipPreview cuts at the first
  // '|'. None of the sample pieces may therefore contain '|'.
  return hint + "| ";
}

// The dialog keeps a reference to Target and writes to it only in ControlsToSettings, so the
// caller's options stay as they were until OK succeeds.
TfmConfiguration::TfmConfiguration(QWidget* Parent, TOptions& Target)
    : QDialog(Parent), ui(std::make_unique<Ui::TfmConfiguration>()), FOptions(Target) {
  ui->setupUi(this);
  pcConfig = ui->pcConfig;
  clbToolbarButtons = ui->clbToolbarButtons;
  cbAVProduct = ui->cbAVProduct;
  rxfeVirusScanner = ui->rxfeVirusScanner;
  rxfeDefaultViewer = ui->rxfeDefaultViewer;
  edAVParameters = ui->edAVParameters;
  imSxTestArea = ui->imSxTestArea;
  buOK = ui->buOK;
  buCancel = ui->buCancel;
  buHelp = ui->buHelp;
  // Rows start unchecked and are set from the options in SettingsToControls. The row order must
  // stay the table order (see TToolbarItem).
  for (const auto& item : kToolbarItems) {
    auto* i = new QListWidgetItem(QString::fromLatin1(item.Caption), clbToolbarButtons);
    i->setFlags(i->flags() | Qt::ItemIsUserCheckable);
    i->setCheckState(Qt::Unchecked);
  }
  // The file-name column is always shown and is not in kCheckBoxes, so it is neither loaded nor
  // saved.
  ui->ckColFilename->setChecked(true);
  ui->ckColFilename->setEnabled(false);
  // Must run before the toggled connections below, so the findChildren loop also finds the new
  // association boxes and wires them to UpdateEnabling.
  AddAssociationBoxes();
  // adArcType is an index into this list, so its order is the order NewArchiveTypes returns.
  for (vsk::TArcType t : NewArchiveTypes()) ui->cbSxArcType->addItem(Q(TypeItemText(t)));

  connect(buOK, &QPushButton::clicked, this, &TfmConfiguration::buOKClick);
  connect(buCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(buHelp, &QPushButton::clicked, this, &TfmConfiguration::buHelpClick);
  connect(ui->buColDefaults, &QPushButton::clicked, this, &TfmConfiguration::buColDefaultsClick);
  // Page changes are tracked only from here on, so setting up the tabs does not count as visiting
  // a page.
  connect(pcConfig, &QTabWidget::currentChanged, this, &TfmConfiguration::pcConfigChange);
  // Only a product the user picks fills in its preset; loading the
  // settings keeps the scanner they name.
  connect(cbAVProduct, qOverload<int>(&QComboBox::activated), this, [this] { cbAVProductChange(); });
  connect(ui->buCreateShortcuts, &QPushButton::clicked, this, &TfmConfiguration::buCreateShortcutsClick);
  // Each browse button is tied to its own box, and the lambda captures the edit pointer by value
  // for each pair.
  const std::pair<QToolButton*, QLineEdit*> folders[] = {{ui->buOpenBrowse, ui->rxdeOpen},
                                                         {ui->buExtractBrowse, ui->rxdeExtract},
                                                         {ui->buAddBrowse, ui->rxdeAdd},
                                                         {ui->buTempBrowse, ui->rxdeTemp},
                                                         {ui->buCheckOutBrowse, ui->rxdeCheckOut}};
  for (const auto& [button, edit] : folders)
    connect(button, &QToolButton::clicked, this, [this, e = edit] { BrowseFolder(this, e); });
  connect(ui->buDefaultViewerBrowse, &QToolButton::clicked, this, [this] { BrowseProgram(this, rxfeDefaultViewer); });
  connect(ui->buVirusScannerBrowse, &QToolButton::clicked, this, [this] { BrowseProgram(this, rxfeVirusScanner); });
  // The enabling rules follow every change of a box or radio button,
  // whether the user or the settings made it.
  for (QAbstractButton* b : findChildren<QAbstractButton*>())
    if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b))
      connect(b, &QAbstractButton::toggled, this, [this] { UpdateEnabling(); });
  // Only these seven boxes change the preview text; their enabling is handled separately through
  // UpdateEnabling.
  for (const char* name : {"ckSxArcTypeInfo", "ckSxDateInfo", "ckSxPackedSizeInfo", "ckSxUnpackedSizeInfo",
                           "ckSxNumFilesInfo", "ckSxRatioInfo", "ckSxShowListingInfo"})
    connect(Control<QCheckBox>(name), &QCheckBox::toggled, this, &TfmConfiguration::UpdateInfoTipPreview);
  // At most one of the two start-up choices is ticked.
  connect(ui->ckStartupWizard, &QCheckBox::toggled, this, [this](bool On) {
    // Clearing the other box emits its toggled(false), which the handler ignores, so the two
    // handlers do not feed back into each other.
    if (On) ui->ckStartupOpen->setChecked(false);
  });
  connect(ui->ckStartupOpen, &QCheckBox::toggled, this, [this](bool On) {
    if (On) ui->ckStartupWizard->setChecked(false);
  });
  // Runs after every connection, so the toggles made while loading update the enabling and the
  // preview. The activated-only product signal keeps the stored scanner from being overwritten.
  FormCreate();
}

TfmConfiguration::~TfmConfiguration() = default;

void TfmConfiguration::FormCreate() {
  // Reset before loading so that only page changes the user makes mark the associations page as
  // visited.
  FAssociationsVisited = false;
  SettingsToControls();
  UpdateInfoTipPreview();
}

// Must be called once, before the controls are loaded: it fills FAssociationBoxes, which the copy
// methods index without null checks.
void TfmConfiguration::AddAssociationBoxes() {
  // Six boxes a row, in the order of the extensions, where the page's tab
  // order has them: before the boxes of the whole section. The first box
  // carries the group's shortcut.
  QWidget* before = ui->ckCheckAssociations->previousInFocusChain();
  // Row is i / 6 and column is i % 6; for example, the eighth extension (i = 7) goes to row 1,
  // column 1.
  constexpr int kPerRow = 6;
  for (std::size_t i = 0; i < FAssociationBoxes.size(); ++i) {
    // OfferedExtensions and FAssociationBoxes have the same size, so box i stands for extension i
    // and for Associate[i].
    const std::string ext = LowerExt(vsk::OfferedExtensions[i]);
    // Puts "&" after the leading dot of the first extension only; for example, ".abc" becomes
    // ".&abc", so Alt plus its first letter focuses the group.
    const std::string caption = i == 0 ? "." + ("&" + ext.substr(1)) : ext;
    auto* box = new QCheckBox(Q(caption), ui->gbArchiveTypes);
    // The object name is built from AssociationSettingName, so the box can also be found by name
    // through Control.
    box->setObjectName(Q("ck" + AssociationSettingName(ext)));
    ui->grArchiveTypes->addWidget(box, static_cast<int>(i) / kPerRow, static_cast<int>(i) % kPerRow);
    // Chains each new box after the previous one, starting from the widget before
    // ckCheckAssociations. This places the boxes ahead of that check box in tab order.
    setTabOrder(before, box);
    before = box;
    FAssociationBoxes[i] = box;
  }
  setTabOrder(before, ui->ckCheckAssociations);
}

// Loads every control from the options. Each toggle triggers UpdateEnabling through the
// constructor's connections, and the call at the end covers controls whose state did not change.
void TfmConfiguration::SettingsToControls() {
  const TOptions& o = FOptions;
  // Every name in kCheckBoxes must match an object name in the form, because the pointer Control
  // returns is used without a check.
  for (const auto& b : kCheckBoxes) Control<QCheckBox>(b.Control)->setChecked(o.*b.Option);
  // Associate is read with the same index as the boxes, so its length must match
  // OfferedExtensions.
  for (std::size_t i = 0; i < FAssociationBoxes.size(); ++i) FAssociationBoxes[i]->setChecked(o.Associate[i]);
  for (int i = 0; i < static_cast<int>(std::size(kToolbarItems)); ++i)
    clbToolbarButtons->item(i)->setCheckState(o.*kToolbarItems[i].Option ? Qt::Checked : Qt::Unchecked);
  for (const auto& e : kEdits) Control<QLineEdit>(e.Control)->setText(Q(o.*e.Option));
  (o.DoubleClickSel ? ui->rbDoubleClick : ui->rbSingleClick)->setChecked(true);
  (o.MouseSelection == 2   ? ui->rbUnderlineNever
   : o.MouseSelection == 3 ? ui->rbUnderlineAlways
                           : ui->rbUnderlineMouse)
      ->setChecked(true);
  (o.OpenLast ? ui->rbOpenLast : ui->rbOpenCustom)->setChecked(true);
  (o.AddLast ? ui->rbAddLast : ui->rbAddCustom)->setChecked(true);
  (o.ExtractLast   ? ui->rbExtractLast
   : o.ExtractSame ? ui->rbExtractSame
                   : ui->rbExtractCustom)
      ->setChecked(true);
  // A stored index outside the list, such as -1 or one past the end, selects entry 0 instead of
  // leaving the combo box without a selection. This uses setCurrentIndex, which does not emit
  // activated, so the scanner box keeps the stored value.
  cbAVProduct->setCurrentIndex(o.AVProduct >= 0 && o.AVProduct < cbAVProduct->count() ? o.AVProduct : 0);
  // QSpinBox clamps the value to the range set in the form, so an out-of-range stored number is
  // saved back clamped.
  ui->udSxMaxFilesInfo->setValue(o.MaxFilesInfo);
  // The same fallback to index 0 guards the path and archive-type lists.
  ui->cbSxPath->setCurrentIndex(o.adPath >= 0 && o.adPath < ui->cbSxPath->count() ? o.adPath : 0);
  ui->cbSxArcType->setCurrentIndex(o.adArcType >= 0 && o.adArcType < ui->cbSxArcType->count() ? o.adArcType : 0);
  ui->udMRUList->setValue(o.MRUList);
  ui->udThreadCount->setValue(o.ThreadCount);
  // Runs even when no toggle fired, so the dependent controls are right for options that match the
  // form's defaults.
  UpdateEnabling();
}

// The inverse of SettingsToControls over the same tables. Called only from buOKClick, after the
// checks.
void TfmConfiguration::ControlsToSettings() {
  TOptions& o = FOptions;
  // Overwrites every bound Boolean, so an option the form shows is always taken from its box, even
  // a disabled one.
  for (const auto& b : kCheckBoxes) o.*b.Option = Control<QCheckBox>(b.Control)->isChecked();
  for (std::size_t i = 0; i < FAssociationBoxes.size(); ++i) o.Associate[i] = FAssociationBoxes[i]->isChecked();
  for (int i = 0; i < static_cast<int>(std::size(kToolbarItems)); ++i)
    o.*kToolbarItems[i].Option = clbToolbarButtons->item(i)->checkState() == Qt::Checked;
  for (const auto& e : kEdits) o.*e.Option = Control<QLineEdit>(e.Control)->text().toStdString();
  o.DoubleClickSel = ui->rbDoubleClick->isChecked();
  // The order of tests sets the mapping: mouse 1, never 2, always 3. A stored value other than 2
  // or 3 was shown as mouse, so it is saved back as 1.
  o.MouseSelection = ui->rbUnderlineMouse->isChecked() ? 1 : ui->rbUnderlineNever->isChecked() ? 2 : 3;
  o.OpenLast = ui->rbOpenLast->isChecked();
  o.AddLast = ui->rbAddLast->isChecked();
  o.ExtractLast = ui->rbExtractLast->isChecked();
  // The three extract radio buttons map onto two flags, so custom is both false and ExtractSame is
  // never set together with ExtractLast.
  o.ExtractSame = !o.ExtractLast && ui->rbExtractSame->isChecked();
  // Index 0 stands for no scanner in CheckScanner, so storing 0 turns that check off.
  o.AVProduct = cbAVProduct->currentIndex();
  o.MaxFilesInfo = ui->udSxMaxFilesInfo->value();
  o.adPath = ui->cbSxPath->currentIndex();
  o.adArcType = ui->cbSxArcType->currentIndex();
  o.MRUList = ui->udMRUList->value();
  o.ThreadCount = ui->udThreadCount->value();
}

// Called on every box or radio toggle; it derives each enabled state from the current controls and
// keeps no state of its own.
void TfmConfiguration::UpdateEnabling() {
  const bool single = ui->rbSingleClick->isChecked();
  // The underline choice applies only to single-click selection, so it is greyed out under
  // double-click.
  for (QRadioButton* r : {ui->rbUnderlineMouse, ui->rbUnderlineNever, ui->rbUnderlineAlways}) r->setEnabled(single);
  const std::pair<QRadioButton*, QWidget*> custom[] = {{ui->rbOpenCustom, ui->rxdeOpen},
                                                       {ui->rbOpenCustom, ui->buOpenBrowse},
                                                       {ui->rbExtractCustom, ui->rxdeExtract},
                                                       {ui->rbExtractCustom, ui->buExtractBrowse},
                                                       {ui->rbAddCustom, ui->rxdeAdd},
                                                       {ui->rbAddCustom, ui->buAddBrowse}};
  // Each custom folder box and its browse button are enabled only while their Custom radio button
  // is selected. WarnMissingFolders skips disabled boxes, so folders that are not in use raise no
  // warning.
  for (const auto& [radio, widget] : custom) widget->setEnabled(radio->isChecked());
  const bool associations = ui->ckEnableAssociations->isChecked();
  ui->ckCheckAssociations->setEnabled(associations);
  // Disabling the group box also disables every association box inside it, while their checked
  // states are kept and saved.
  ui->gbArchiveTypes->setEnabled(associations);
  const bool shell = ui->ckShellExtensions->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{ui->ckSxCascade, ui->ckSxShowIcon, ui->gbSxMenuItems,
                                                    ui->gbSxAddOptions})
    w->setEnabled(shell);
  // The InfoTip group stays usable for its test area; its boxes follow.
  for (QWidget* w : ui->gbSxInfoTip->findChildren<QWidget*>())
    if (w != imSxTestArea && w != ui->laSxTestArea) w->setEnabled(shell);
  // The maximum-files spin box matters only when the listing is shown and shell extensions are on.
  const bool listing = shell && ui->ckSxShowListingInfo->isChecked();
  ui->udSxMaxFilesInfo->setEnabled(listing);
  ui->laSxMaxFilesInfo->setEnabled(listing);
}

// Copies only the seven InfoTip flags into a default TOptions, because InfoTipPreview reads no
// other field.
void TfmConfiguration::UpdateInfoTipPreview() {
  TOptions shown;
  shown.itArcTypeInfo = ui->ckSxArcTypeInfo->isChecked();
  shown.itDateInfo = ui->ckSxDateInfo->isChecked();
  shown.itPackedSizeInfo = ui->ckSxPackedSizeInfo->isChecked();
  shown.itUnpackedSizeInfo = ui->ckSxUnpackedSizeInfo->isChecked();
  shown.itNumFilesInfo = ui->ckSxNumFilesInfo->isChecked();
  shown.itRatioInfo = ui->ckSxRatioInfo->isChecked();
  shown.itShowListingInfo = ui->ckSxShowListingInfo->isChecked();
  std::string hint = InfoTipPreview(shown);
  // Cuts at the first '|', for example dropping the trailing "| " that InfoTipPreview adds. If no
  // '|' were present, find would return npos and the whole string would be kept.
  hint = hint.substr(0, hint.find('|'));
  // "\n\r" is one line break in the tooltip.
  imSxTestArea->setToolTip(Q(hint).replace(QStringLiteral("\n\r"), QStringLiteral("\n")));
}

// Resets only the column and grid boxes, and only on screen. The options change when OK is
// pressed.
void TfmConfiguration::buColDefaultsClick() {
  for (const char* on : {"ckColDate", "ckColPacked", "ckColUnpacked", "ckColRatio", "ckColPath"})
    Control<QCheckBox>(on)->setChecked(true);
  for (const char* off : {"ckColMethod", "ckColAttributes", "ckColFileType", "ckColCRC", "ckColFileOffset",
                          "ckColEncrypted", "ckColVolumeID", "ckColFileComment", "ckFullRowSelect", "ckShowGridLines"})
    Control<QCheckBox>(off)->setChecked(false);
}

// Called only on user activation. It replaces both the scanner and the parameter boxes with the
// preset, so an empty preset (entries 0 and 1) clears them.
void TfmConfiguration::cbAVProductChange() {
  const TAVPreset p = AVPreset(cbAVProduct->currentIndex());
  rxfeVirusScanner->setText(QString::fromLatin1(p.Scanner));
  edAVParameters->setText(QString::fromLatin1(p.Parameters));
}

void TfmConfiguration::pcConfigChange(int Page) {
  // Stays true once set, even if the user leaves the page or presses Cancel; the opener reads it
  // through AssociationsVisited.
  if (Page == cpAssociations) FAssociationsVisited = true;
}

// Uses the page open at the time of the click, falling back to the introduction topic for an
// unknown index.
void TfmConfiguration::buHelpClick() { ShowHelpKeyword(ConfigPageTopic(pcConfig->currentIndex())); }

bool TfmConfiguration::CheckScanner() {
  const std::string scanner = rxfeVirusScanner->text().toStdString();
  // Passes when no product is chosen (index 0), when the scanner box is empty, or when FindProgram
  // returns a non-empty result for the typed name.
  if (cbAVProduct->currentIndex() == 0 || scanner.empty() || !vsk::FindProgram(scanner).empty()) return true;
  MessageDlg(msgtext::kConfigScannerInvalid, mtWarning, mbOK);
  // Moves to the Locations page before focusing, so the box that failed is visible.
  pcConfig->setCurrentIndex(cpLocations);
  rxfeVirusScanner->setFocus();
  return false;
}

// Only warns and never blocks OK; buOKClick saves the folders even when they are missing.
void TfmConfiguration::WarnMissingFolders() const {
  // Only folders typed in this dialog: a stored one that is absent now (a
  // disk not mounted) was told about when it was entered.
  std::string missing;
  for (const auto& box : kFolderBoxes) {
    const QLineEdit* edit = Control<QLineEdit>(box.Control);
    const std::string folder = edit->text().toStdString();
    std::error_code ec;
    // A box is checked only when it is enabled, non-empty, differs from the stored option and is
    // not a directory. An error from is_directory yields false, so an unreadable path is reported
    // as missing.
    if (edit->isEnabled() && !folder.empty() && folder != FOptions.*box.Option &&
        !std::filesystem::is_directory(folder, ec))
      missing += (missing.empty() ? "" : "\r\n") + folder;
  }
  // The folder names follow the message text, one per "\r\n"-separated line.
  if (!missing.empty()) MessageDlg(msgtext::kConfigFolderMissing + missing, mtWarning, mbOK);
}

void TfmConfiguration::buOKClick() {
  // Only the scanner is checked; folders and the viewer are taken as they
  // are.
  if (!CheckScanner()) return;
  // Runs before ControlsToSettings, because the comparison with the stored folders needs the old
  // values still in FOptions.
  WarnMissingFolders();
  ControlsToSettings();
  done(mrOk);
}

// Works on the current ticks, not the saved options, so it can run before OK.
void TfmConfiguration::buCreateShortcutsClick() {
  const bool startMenu = ui->ckShortcutStartMenu->isChecked(), desktop = ui->ckShortcutDesktop->isChecked();
  // With neither location ticked, nothing is created and a warning is shown instead.
  if (!startMenu && !desktop) {
    MessageDlg(msgtext::kSelectShortcutType, mtWarning, mbOK);
    return;
  }
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  std::string failed;
  // Tries each ticked location independently, so a failure on one does not stop the other.
  for (const auto& [wanted, folder] :
       {std::pair{startMenu, GetSpecialFolderPath(sfStartMenu)}, std::pair{desktop, GetSpecialFolderPath(sfDesktopDirectory)}})
    if (wanted && !CreateShortcut(folder, "Brevane", program, true)) failed += "\r\n" + folder;
  // Reports success only when every requested shortcut was created; otherwise it lists the folders
  // that failed.
  if (failed.empty())
    MessageDlg(msgtext::kShortcutsCreated, mtInformation, mbOK);
  else
    MessageDlg(msgtext::kShortcutsFailed + failed, mtError, mbOK);
}

}  // namespace brevane
