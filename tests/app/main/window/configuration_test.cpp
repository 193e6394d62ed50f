// The configuration dialog: every control round-trips through the options
// and the settings store, OK checks the fields it needs, Cancel changes
// nothing; and the main window applies what OK saved.

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>

#include "app/dialogs/configdlg.h"
#include "app/dialogs/dialogsupport.h"
#include "app/main/messages.h"
#include "app/main/settings.h"
#include "tests/app/main/window/windowtest.h"

namespace brevane::testing {
namespace {

// The state of every control a user can change, by name.
std::map<std::string, std::string> ControlStates(TfmConfiguration& D) {
  // Keys are object names, so two controls with the same name would share one entry. Checkable
  // buttons give "1" or "0", combo boxes their index and spin boxes their value.
  std::map<std::string, std::string> s;
  for (auto* c : D.findChildren<QAbstractButton*>())
    if (c->isCheckable()) s[c->objectName().toStdString()] = c->isChecked() ? "1" : "0";
  // Line edits whose names start with "qt_" are editors Qt places inside other widgets, such as a
  // spin box's own field. They are left out so that only the dialog's own boxes are compared.
  for (auto* c : D.findChildren<QLineEdit*>())
    if (!c->objectName().startsWith(QLatin1String("qt_"))) s[c->objectName().toStdString()] = c->text().toStdString();
  for (auto* c : D.findChildren<QComboBox*>()) s[c->objectName().toStdString()] = std::to_string(c->currentIndex());
  for (auto* c : D.findChildren<QSpinBox*>()) s[c->objectName().toStdString()] = std::to_string(c->value());
  // List items are not widgets, so findChildren cannot see them. They are keyed by position
  // ("toolbar0", "toolbar1", …), which makes the comparison depend on the list keeping its order.
  for (int i = 0; i < D.clbToolbarButtons->count(); ++i)
    s["toolbar" + std::to_string(i)] = D.clbToolbarButtons->item(i)->checkState() == Qt::Checked ? "1" : "0";
  return s;
}

// Adds nothing to WindowTest; it only groups these tests under one name.
class Configuration : public WindowTest {};

TEST_F(Configuration, EveryControlRoundTripsThroughOptionsAndSettingsStore) {
  const fs::path folder = dir.path() / "folder";
  // The folder is made first so that every folder box below can point inside a real directory.
  fs::create_directories(folder);
  TOptions edited;
  TfmConfiguration d(nullptr, edited);
  // Change every control from its first-run state.
  for (auto* c : d.findChildren<QCheckBox*>())
    if (c->objectName() != QLatin1String("ckColFilename") && c->objectName() != QLatin1String("ckStartupOpen"))
      c->setChecked(!c->isChecked());
  // Every toolbar item is flipped, so each one differs from its first-run state whatever that
  // state is.
  for (int i = 0; i < d.clbToolbarButtons->count(); ++i) {
    QListWidgetItem* item = d.clbToolbarButtons->item(i);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
  // Radio buttons are set to a chosen member rather than toggled, because unchecking a radio
  // selects nothing else in its group.
  d.Control<QRadioButton>("rbSingleClick")->setChecked(true);
  d.Control<QRadioButton>("rbUnderlineAlways")->setChecked(true);
  d.Control<QRadioButton>("rbOpenCustom")->setChecked(true);
  d.Control<QRadioButton>("rbAddCustom")->setChecked(true);
  d.Control<QRadioButton>("rbExtractCustom")->setChecked(true);
  for (const char* box : {"rxdeOpen", "rxdeExtract", "rxdeAdd", "rxdeTemp", "rxdeCheckOut"})
    d.Control<QLineEdit>(box)->setText(QString::fromStdString(folder.string() + "/" + box));
  // The folders are created before OK because OK warns about a typed folder that does not exist,
  // as the second test shows.
  for (const char* box : {"rxdeOpen", "rxdeExtract", "rxdeAdd", "rxdeTemp", "rxdeCheckOut"})
    fs::create_directories(folder.string() + "/" + box);
  d.cbAVProduct->setCurrentIndex(1);
  // /bin/sh exists and can be run, so the scanner check in OK passes. "-c true" gives it harmless
  // parameters.
  d.rxfeVirusScanner->setText(QStringLiteral("/bin/sh"));
  d.rxfeDefaultViewer->setText(QStringLiteral("/bin/cat"));
  d.edAVParameters->setText(QStringLiteral("-c true"));
  d.Control<QComboBox>("cbSxPath")->setCurrentIndex(1);
  d.Control<QComboBox>("cbSxArcType")->setCurrentIndex(2);
  d.Control<QSpinBox>("udSxMaxFilesInfo")->setValue(33);
  d.Control<QSpinBox>("udMRUList")->setValue(3);
  d.Control<QSpinBox>("udThreadCount")->setValue(5);
  // The snapshot is taken before OK so it can be compared with a dialog built later from the
  // reloaded options.
  const auto states = ControlStates(d);
  d.buOKClick();
  // ASSERT rather than EXPECT, because a refused OK would leave edited untouched and make every
  // later check meaningless.
  ASSERT_EQ(d.result(), mrOk);
  EXPECT_NE(edited, TOptions{});
  EXPECT_FALSE(edited.DoubleClickSel);
  // rbUnderlineAlways is stored as MouseSelection 3. rbExtractCustom clears both ExtractLast and
  // ExtractSame.
  EXPECT_EQ(edited.MouseSelection, 3);
  EXPECT_FALSE(edited.ExtractLast);
  EXPECT_FALSE(edited.ExtractSame);

  // Saved and loaded again, the options give the controls the same state.
  Options = edited;
  // Saving and loading use the global Options, so the edited copy is put there and the global is
  // then wiped before loading.
  SaveSettings();
  Options = TOptions{};
  LoadSettings();
  EXPECT_EQ(Options, edited);
  TfmConfiguration again(nullptr, Options);
  EXPECT_EQ(ControlStates(again), states);
  // The global is reset so later tests start from defaults.
  Options = TOptions{};
}

TEST_F(Configuration, OkChecksFieldsAndFollowsTheRadioRules) {
  // Opening a file and underlining are two choices of their own: every
  // combination shows one radio of each and comes back unchanged.
  for (const bool doubleClick : {true, false})
    for (int underline = 1; underline <= 3; ++underline) {
      TOptions loaded;
      loaded.DoubleClickSel = doubleClick;
      loaded.MouseSelection = underline;
      // The copy handed to the dialog is compared with loaded after OK. Any change means the
      // dialog did not take back what it showed.
      TOptions edited = loaded;
      TfmConfiguration d(nullptr, edited);
      EXPECT_EQ(d.Control<QRadioButton>("rbDoubleClick")->isChecked(), doubleClick) << underline;
      EXPECT_EQ(d.Control<QRadioButton>("rbSingleClick")->isChecked(), !doubleClick) << underline;
      // Of the values 1 to 3, only 2 shows rbUnderlineNever. The loop covers the 2 × 3 = 6
      // combinations.
      EXPECT_EQ(d.Control<QRadioButton>("rbUnderlineNever")->isChecked(), underline == 2);
      d.buOKClick();
      EXPECT_EQ(edited, loaded) << doubleClick << " " << underline;
    }

  TOptions o;
  // 7 lies outside the 1 to 3 the loop covered. The dialog shows rbUnderlineMouse for it, and OK
  // stores 1.
  o.MouseSelection = 7;
  o.DoubleClickSel = false;
  {
    TfmConfiguration d(nullptr, o);
    EXPECT_TRUE(d.Control<QRadioButton>("rbUnderlineMouse")->isChecked());
    d.buOKClick();
    EXPECT_EQ(o.MouseSelection, 1);
  }
  TOptions before = o;
  {
    TfmConfiguration d(nullptr, o);
    d.Control<QRadioButton>("rbExtractSame")->setChecked(true);
    // "Custom" without a scanner is fine; one that is no program is not.
    d.cbAVProduct->setCurrentIndex(1);
    // AV product 1 with an empty scanner path passes the check.
    d.buOKClick();
    EXPECT_EQ(d.result(), mrOk);
    EXPECT_FALSE(o.ExtractLast);
    EXPECT_TRUE(o.ExtractSame);
    // o is restored so the next block starts from the same options as before.
    o = before;
  }
  {
    TfmConfiguration d(nullptr, o);
    d.cbAVProduct->setCurrentIndex(5);
    // Setting the index does not call the handler here, so it is called directly. It fills in the
    // scanner and parameters for entry 5.
    d.cbAVProductChange();
    EXPECT_EQ(d.rxfeVirusScanner->text(), QStringLiteral("F-PROT.EXE"));
    EXPECT_EQ(d.edAVParameters->text(), QStringLiteral("*.* /NOBOOT /NOMEM /LIST"));
    // The dialog starts on the View page. A failed scanner check must switch to the Locations
    // page, which holds the field.
    d.pcConfig->setCurrentIndex(cpView);
    ui.ExpectMessage(msgtext::kConfigScannerInvalid, mtWarning);
    d.buOKClick();
    // A result of 0 means the dialog neither accepted nor cancelled: it stays open for a
    // correction.
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(d.pcConfig->currentIndex(), cpLocations);
    // Nothing was taken over; Cancel leaves it so.
    EXPECT_EQ(o, before);
    d.buCancel->click();
    EXPECT_EQ(d.result(), mrCancel);
    EXPECT_EQ(o, before);
  }
  // Only the scanner is checked. A folder typed that does not exist is
  // told about and saved; a stored one that is absent now (a disk not
  // mounted) and a viewer not on the path are saved without a word.
  const std::string absent = (dir.path() / "unmounted").string();
  const std::string missing = (dir.path() / "gone").string();
  o.AVProduct = 1;
  o.VirusScanner = "/bin/sh";
  o.OpenLast = false;
  // OpenLast is off, so OpenFolder is the folder that counts. It names a path that was never
  // created.
  o.OpenFolder = absent;
  {
    TfmConfiguration d(nullptr, o);
    d.Control<QLineEdit>("rxdeCheckOut")->setText(QString::fromStdString(missing));
    d.rxfeDefaultViewer->setText(QStringLiteral("no-such-viewer"));
    d.Control<QCheckBox>("ckShowGridLines")->setChecked(true);
    ui.ExpectMessage(msgtext::kConfigFolderMissing + missing, mtWarning);
    d.buOKClick();
    EXPECT_EQ(d.result(), mrOk);
  }
  EXPECT_EQ(o.OpenFolder, absent);
  EXPECT_EQ(o.CheckoutBaseFolder, missing);
  EXPECT_EQ(o.DefaultViewer, "no-such-viewer");
  EXPECT_TRUE(o.ShowGridLines);
  {
    TfmConfiguration d(nullptr, o);
    d.buOKClick();
    EXPECT_EQ(d.result(), mrOk);
  }
}

TEST_F(Configuration, ControlsEnableEachOtherAndPreviewTheInfoTip) {
  TOptions o;
  TfmConfiguration d(nullptr, o);
  auto* wizard = d.Control<QCheckBox>("ckStartupWizard");
  auto* open = d.Control<QCheckBox>("ckStartupOpen");
  // The two startup boxes exclude each other: checking one clears the other, in either order.
  wizard->click();
  open->click();
  EXPECT_FALSE(wizard->isChecked());
  wizard->click();
  EXPECT_FALSE(open->isChecked());

  d.Control<QRadioButton>("rbDoubleClick")->setChecked(true);
  // Opening by double click disables the "never underline" choice.
  EXPECT_FALSE(d.Control<QRadioButton>("rbUnderlineNever")->isEnabled());
  d.Control<QCheckBox>("ckEnableAssociations")->setChecked(false);
  EXPECT_FALSE(d.Control<QCheckBox>("ckZip")->isEnabled());
  EXPECT_FALSE(d.Control<QCheckBox>("ckCheckAssociations")->isEnabled());
  d.Control<QCheckBox>("ckSxShowListingInfo")->setChecked(false);
  EXPECT_FALSE(d.Control<QSpinBox>("udSxMaxFilesInfo")->isEnabled());
  // With the listing off, the preview shows the remaining info lines over a fixed sample archive.
  EXPECT_EQ(d.imSxTestArea->toolTip().toStdString(),
            " Type: ZIP \n Modified Date: 29/03/2002 11:39AM \n Packed Size: 72,538 bytes \n Unpacked Size: "
            "254,811 bytes \n Files in Archive: 3 \n Compression Ratio: 68% ");
  d.Control<QCheckBox>("ckShellExtensions")->setChecked(false);
  EXPECT_FALSE(d.Control<QCheckBox>("ckSxTest")->isEnabled());
  EXPECT_FALSE(d.Control<QCheckBox>("ckSxArcTypeInfo")->isEnabled());
  // Turning shell extensions off disables their sub-options but leaves the preview area enabled.
  EXPECT_TRUE(d.imSxTestArea->isEnabled());

  TOptions listing;
  // With every info line off except the listing, the preview is the sample file list alone.
  listing.itArcTypeInfo = listing.itDateInfo = listing.itPackedSizeInfo = listing.itUnpackedSizeInfo = false;
  listing.itNumFilesInfo = listing.itRatioInfo = false;
  EXPECT_EQ(InfoTipPreview(listing),
            " Files Listing:\n\r - TestFile.txt\n\r - SomePic.jpg\n\r - YetAnotherFile.doc| ");

  d.Control<QPushButton>("buColDefaults")->click();
  d.buOKClick();
  EXPECT_TRUE(o.ColPath && o.ColDate && !o.ColCRC && !o.FullRowSelect);
  // The Associations page was never shown in this dialog, so it counts as not visited.
  EXPECT_FALSE(d.AssociationsVisited());

  std::vector<std::string> topics;
  // The handler records each help topic requested instead of opening help.
  SetHelpHandler([&](const std::string& k) { topics.push_back(k); });
  TfmConfiguration h(nullptr, o);
  h.pcConfig->setCurrentIndex(cpLocations);
  h.buHelp->click();
  h.pcConfig->setCurrentIndex(cpAssociations);
  h.buHelp->click();
  // The handler is cleared before the checks, so a failed check cannot leave it set for later
  // tests.
  SetHelpHandler(nullptr);
  EXPECT_EQ(topics, (std::vector<std::string>{"Hlp_Program_Locations", "Hlp_CFG_File"}));
  // Showing the Associations page, even just to ask for its help, marks it visited.
  EXPECT_TRUE(h.AssociationsVisited());
  // Index 9 maps to the introduction topic.
  EXPECT_EQ(ConfigPageTopic(9), "Hlp_Introduction");

  // Shortcuts: at least one kind must be chosen.
  h.Control<QCheckBox>("ckShortcutStartMenu")->setChecked(false);
  h.Control<QCheckBox>("ckShortcutDesktop")->setChecked(false);
  ui.ExpectMessage(msgtext::kSelectShortcutType, mtWarning);
  // With neither kind of shortcut chosen, a warning is shown and nothing is created.
  h.Control<QPushButton>("buCreateShortcuts")->click();
  h.Control<QCheckBox>("ckShortcutDesktop")->setChecked(true);
  ui.ExpectMessage(msgtext::kShortcutsCreated, mtInformation);
  h.Control<QPushButton>("buCreateShortcuts")->click();
  // The desktop shortcut lands under the test environment's home folder, not the real one.
  EXPECT_TRUE(fs::exists(env.root() / "home/Desktop/Brevane.desktop"));
}

TEST_F(Configuration, OkSavesAndTheWindowShowsTheNewOptions) {
  const std::string zip = SampleZip();
  ASSERT_TRUE(Start({zip}));
  ASSERT_EQ(Model().RowCount(), 3);
  EXPECT_EQ(ColumnNamed("CRC"), -1);
  // The modal handler is registered before the command that opens the dialog, and it answers that
  // dialog when it opens.
  ui.ExpectModal([](QDialog& Dialog) {
    auto& d = dynamic_cast<TfmConfiguration&>(Dialog);
    // Opened from the toolbar menu item, the dialog starts on the Toolbar page.
    EXPECT_EQ(d.pcConfig->currentIndex(), cpToolbar);
    for (int i = 0; i < d.clbToolbarButtons->count(); ++i)
      d.clbToolbarButtons->item(i)->setCheckState(d.clbToolbarButtons->item(i)->text() == "Exit" ? Qt::Checked
                                                                                                  : Qt::Unchecked);
    d.Control<QCheckBox>("ckColCRC")->setChecked(true);
    d.Control<QCheckBox>("ckShowFilter")->setChecked(true);
    d.Control<QSpinBox>("udThreadCount")->setValue(3);
    d.buOKClick();
    return d.result();
  });
  main->miConfigureToolbarClick();
  // The settings store holds what OK saved, under its section and key names.
  EXPECT_TRUE(ReadSettingBool("View", "ColCRC"));
  EXPECT_TRUE(ReadSettingBool("Toolbar", "BtnExit"));
  EXPECT_FALSE(ReadSettingBool("Toolbar", "BtnOpenArchive"));
  EXPECT_NE(ColumnNamed("CRC"), -1);
  EXPECT_EQ(Model().RowCount(), 3);
  EXPECT_TRUE(main->Form().tbFilter->isVisibleTo(main));
  // The toolbar is rebuilt from the checked items: here only acExit remains.
  EXPECT_EQ(main->Form().tbMain->actions(), QList<QAction*>{main->Form().acExit});
  // The thread count reaches every archive component that takes one: each
  // reader and writer, and the converter.
  EXPECT_EQ(ReadSettingInteger("Miscellaneous", "ThreadCount"), 3);
  EXPECT_FALSE(main->ArchiveReaders().empty());
  EXPECT_FALSE(main->ArchiveWriters().empty());
  // Every reader and writer gets the new thread count, not only the component currently in use.
  for (vsk::TUnBase* r : main->ArchiveReaders()) EXPECT_EQ(*r->Settings().ThreadCount, 3);
  for (vsk::TCompBase* w : main->ArchiveWriters()) EXPECT_EQ(*w->Settings().ThreadCount, 3);
  EXPECT_EQ(main->Tools().vskArc2Arc.ThreadCount, 3);

  // Cancel saves and changes nothing.
  ui.ExpectModal([](QDialog& Dialog) {
    auto& d = dynamic_cast<TfmConfiguration&>(Dialog);
    d.Control<QCheckBox>("ckColCRC")->setChecked(false);
    d.buCancel->click();
    return d.result();
  });
  main->Form().acConfiguration->trigger();
  // Cancel writes nothing, and the CRC column shown before stays shown.
  EXPECT_TRUE(ReadSettingBool("View", "ColCRC"));
  EXPECT_NE(ColumnNamed("CRC"), -1);
  // The global Options is reset so later tests start from defaults.
  Options = TOptions{};
}

// The File Associations page: a box per offered extension, six a row in
// the order of the extensions, captions and names as they always were, in
// that order in the tab chain before the section's own boxes.
TEST_F(Configuration, AssociationBoxesKeepTheirCaptionsPlacesAndTabOrder) {
  TOptions o;
  TfmConfiguration d(nullptr, o);
  auto* grid = d.findChild<QGridLayout*>(QStringLiteral("grArchiveTypes"));
  ASSERT_NE(grid, nullptr);
  const char* const captions[] = {".&ace", ".arc", ".arj", ".bh",  ".cab", ".gz",  ".jar", ".lha", ".lzh",
                                  ".rar",  ".tar", ".tgz", ".uu",  ".uue", ".xxe", ".z",   ".zip", ".zoo"};
  const char* const names[] = {"ckAce", "ckArc", "ckArj", "ckBh",  "ckCab", "ckGz",  "ckJar", "ckLha", "ckLzh",
                               "ckRar", "ckTar", "ckTgz", "ckUu",  "ckUue", "ckXxe", "ckZ",   "ckZip", "ckZoo"};
  // 18 boxes, six per row, fill three rows.
  ASSERT_EQ(grid->count(), 18);
  QWidget* previous = nullptr;
  for (int i = 0; i < 18; ++i) {
    // Entry i sits at row i / 6 and column i % 6. For example, i = 7 (".lha") is at row 1, column
    // 1.
    auto* box = qobject_cast<QCheckBox*>(grid->itemAtPosition(i / 6, i % 6)->widget());
    ASSERT_NE(box, nullptr) << i;
    EXPECT_EQ(box->text().toStdString(), captions[i]);
    EXPECT_EQ(box->objectName().toStdString(), names[i]);
    if (previous) {
      // Each box must come straight after the one before in the focus chain, so Tab follows the
      // order of the extensions.
      EXPECT_EQ(previous->nextInFocusChain(), box) << names[i];
    }
    previous = box;
  }
  // After the last extension box, focus moves on to the section's own check box.
  EXPECT_EQ(previous->nextInFocusChain(), d.Control<QCheckBox>("ckCheckAssociations"));
}

}  // namespace
}  // namespace brevane::testing
