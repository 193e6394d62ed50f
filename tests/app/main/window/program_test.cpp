/*
 * Tests the main window's start-up and what lasts between runs, through the WindowTest fixture:
 * the first start's default settings and launcher files, the -SYS clean-up, recovery from a
 * damaged settings file (also one behind a symbolic link), command-line arguments, and the
 * persistence of window size, columns, recent archives and toolbar choices. Each run begins with
 * Start, whose result tells whether the window came up, and ends with EndProgram, so what one run
 * writes is read by the next. Window commands, the busy light, status hints and the main window's
 * file dialogs are checked as well.
 */
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QStatusTipEvent>
#include <QToolBar>

#include "app/components/apopendlg.h"
#include "app/dialogs/addpanels.h"
#include "app/main/folders.h"
#include "app/main/formatsettings.h"
#include "app/main/messages.h"
#include "app/main/settings.h"
#include "platform/registry.h"
#include "tests/app/main/window/windowtest.h"

namespace brevane::testing {
namespace {

using StartUp = WindowTest;

TEST_F(StartUp, FirstStartWritesTheDefaultSettingsAndShortcuts) {
  // Precondition: the profile holds no settings yet.
  ASSERT_FALSE(SettingsExist());
  EXPECT_TRUE(Start({}));
  EXPECT_TRUE(SettingsExist());
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(main->Interactive());
  EXPECT_EQ(main->windowTitle(), QStringLiteral("Brevane"));
  // The first start places launcher files in both the start-menu and the desktop folders.
  EXPECT_TRUE(fs::exists(GetSpecialFolderPath(sfStartMenu) + "/Brevane.desktop"));
  EXPECT_TRUE(fs::exists(GetSpecialFolderPath(sfDesktopDirectory) + "/Brevane.desktop"));
  // Nothing is open: no archive command is enabled, the totals are empty.
  for (const char* c : {"acCloseArchive", "acExtract", "acAdd", "acTest", "acSelectAll", "miSort", "sbProperties"})
    EXPECT_FALSE(main->CommandEnabled(c)) << c;
  // Panel 2 holds the file count and panel 1 the ratio.
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("0 files"));
  EXPECT_EQ(main->StatusPanelText(1), QStringLiteral("0%"));
  EXPECT_EQ(main->LedColor(), kLedIdle);
  // Dates use "-" for the whole run.
  EXPECT_EQ(FormatSettings.DateSeparator, '-');
  // The separator kept in settings is still '/', so the run's '-' is not written back.
  EXPECT_EQ(main->SavedDateSeparator(), '/');
  EndProgram();

  // Later starts keep what the user set.
  fs::remove(GetSpecialFolderPath(sfDesktopDirectory) + "/Brevane.desktop");
  // Settings written between runs let the next start show that it reads them.
  WriteSettingBool("Toolbar", "ButtonText", false);
  WriteSettingBool("Toolbar", "ShowFilter", true);
  EXPECT_TRUE(Start({}));
  EXPECT_FALSE(Options.ButtonText);
  EXPECT_EQ(main->Form().tbMain->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_TRUE(main->Form().tbFilter->isVisibleTo(main));
  EXPECT_EQ(main->Form().acShowFilter->text(), QStringLiteral("Hide &Filter"));
  // The removed desktop launcher is not made again, since the first-run steps ran only once.
  EXPECT_FALSE(fs::exists(GetSpecialFolderPath(sfDesktopDirectory) + "/Brevane.desktop"));
}

// The uninstaller's clean-up on a profile that never ran the program
// leaves nothing behind that would point at the removed program, and the
// next start is a first run still.
TEST_F(StartUp, TheCleanUpRunsNoFirstRunStep) {
  const std::string launcher = GetSpecialFolderPath(sfStartMenu) + "/Brevane.desktop";
  const std::string desktop = GetSpecialFolderPath(sfDesktopDirectory) + "/Brevane.desktop";
  // Registry key the first run creates; the clean-up must leave it absent.
  const std::string infoTip = "\\CLSID\\{F5F9DD7E-4BCB-4E7E-8EA3-4E2219E0B9ED}";
  // Refused too (alone or with another parameter): no window, no
  // association question, only the refusal.
  ui.AskAssociations = true;
  // Only the pair -SYS -REMOVEREG is accepted quietly; the other two sets must bring the
  // kUnknownParameter message.
  for (const std::vector<std::string>& params : {std::vector<std::string>{"-SYS", "-REMOVEREG"},
                                                  std::vector<std::string>{"-SYS", "-other"},
                                                  std::vector<std::string>{"-SYS"}}) {
    SCOPED_TRACE(params.back());
    if (params.back() != "-REMOVEREG") ui.ExpectMessage(msgtext::kUnknownParameter, mtError);
    // Each of these runs ends without showing the window.
    EXPECT_FALSE(Start(params));
    EXPECT_FALSE(main->isVisible());
    EndProgram();
    // After every run neither the settings key, the registry key nor any launcher file may exist.
    EXPECT_FALSE(vsk::TRegistry(vsk::HKEY_CURRENT_USER).KeyExists("\\Software\\Brevane"));
    EXPECT_FALSE(vsk::TRegistry(vsk::HKEY_CLASSES_ROOT).KeyExists(infoTip));
    EXPECT_FALSE(fs::exists(launcher));
    EXPECT_FALSE(fs::exists(desktop));
  }
  // The association question is switched off, so this start runs the first-run steps, showing the
  // clean-up did not count as a first run.
  ui.AskAssociations = false;
  EXPECT_TRUE(Start({}));
  EXPECT_TRUE(SettingsExist());
  EXPECT_TRUE(vsk::TRegistry(vsk::HKEY_CLASSES_ROOT).KeyExists(infoTip));
  EXPECT_TRUE(fs::exists(launcher));
  EXPECT_TRUE(fs::exists(desktop));
}

// A settings file cut in half (a crash, a full disk) is kept aside and
// named once; the defaults come back, the first-run steps do not.
TEST_F(StartUp, ADamagedSettingsFileIsToldOnceAndNoFirstRunFollows) {
  // A normal first run writes the settings; removing the launchers then lets any repeated
  // first-run step show up as their return.
  ASSERT_TRUE(Start({}));
  EndProgram();
  const std::string launcher = GetSpecialFolderPath(sfStartMenu) + "/Brevane.desktop";
  const std::string desktop = GetSpecialFolderPath(sfDesktopDirectory) + "/Brevane.desktop";
  fs::remove(launcher);
  fs::remove(desktop);
  const std::string hive = vsk::HiveFileName(vsk::HKEY_CURRENT_USER);
  // Zeros where the settings were, as a crash before the file's blocks
  // reached the disk can leave it: no line of it can be read.
  const std::string text(vsktest::ReadFile(hive).size(), '\0');
  // Zeros of the same size replace the settings file.
  vsktest::WriteFile(hive, text);
  // An association question would be a question the script does not expect.
  ui.AskAssociations = true;
  // A warning is expected here; its text is checked after Start against LastMessage.
  ui.ExpectMessageEnding("", mtWarning);
  EXPECT_TRUE(Start({}));
  // Every expected step was used, so no association question was asked.
  ASSERT_TRUE(ui.Steps.empty());
  std::vector<std::string> kept;
  // The damaged file is kept beside the settings under a name that starts with HKCU.reg.corrupt-.
  for (const auto& e : fs::directory_iterator(fs::path(hive).parent_path()))
    if (e.path().filename().string().rfind("HKCU.reg.corrupt-", 0) == 0) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  // The kept copy holds exactly the damaged bytes.
  EXPECT_EQ(vsktest::ReadFile(kept[0]), text);
  EXPECT_EQ(ui.LastMessage, msgtext::kSettingsDamaged + kept[0]);
  EXPECT_TRUE(SettingsExist());
  // The defaults came back without the first-run steps putting the launchers back.
  EXPECT_FALSE(fs::exists(launcher));
  EXPECT_FALSE(fs::exists(desktop));
  EndProgram();
  // Told once: the next start is quiet.
  EXPECT_TRUE(Start({}));
  // No message is expected on this start, and the launcher still does not come back.
  EXPECT_FALSE(fs::exists(launcher));
}

// The same with the settings kept in a dotfiles folder behind a link: the
// damaged copy is kept beside the link's target and named, the link keeps
// leading to a whole store, and no start after it repeats the first-run
// steps or fails to write.
TEST_F(StartUp, ADamagedSettingsFileBehindALinkIsToldAndTheStoreIsWholeAgain) {
  ASSERT_TRUE(Start({}));
  EndProgram();
  const std::string launcher = GetSpecialFolderPath(sfStartMenu) + "/Brevane.desktop";
  fs::remove(launcher);
  const std::string hive = vsk::HiveFileName(vsk::HKEY_CURRENT_USER);
  const fs::path dot = dir.path() / "dot";
  fs::create_directories(dot);
  // The settings move to the dot folder, and the hive's place becomes a relative symbolic link to
  // them.
  fs::rename(hive, dot / "HKCU.reg");
  fs::create_symlink(fs::relative(dot / "HKCU.reg", fs::path(hive).parent_path()), hive);
  // 4096 zero bytes stand where the linked settings were.
  vsktest::WriteFile(dot / "HKCU.reg", std::string(4096, '\0'));
  ui.AskAssociations = true;
  ui.ExpectMessageEnding("", mtWarning);
  EXPECT_TRUE(Start({}));
  ASSERT_TRUE(ui.Steps.empty());
  std::vector<std::string> kept;
  // The damaged copy is looked for beside the link's target, not beside the link.
  for (const auto& e : fs::directory_iterator(dot))
    if (e.path().filename().string().rfind("HKCU.reg.corrupt-", 0) == 0) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(vsktest::ReadFile(kept[0]), std::string(4096, '\0'));
  EXPECT_EQ(ui.LastMessage, msgtext::kSettingsDamaged + kept[0]);
  // The link is not replaced by a plain file.
  EXPECT_TRUE(fs::is_symlink(hive));
  EXPECT_TRUE(SettingsExist());
  EXPECT_FALSE(fs::exists(launcher));
  EndProgram();
  EXPECT_TRUE(Start({}));
  EXPECT_FALSE(fs::exists(launcher));
  EXPECT_TRUE(fs::is_symlink(hive));
  // After another run the target holds readable settings again, including the View section.
  EXPECT_NE(vsktest::ReadFile(dot / "HKCU.reg").find("[Software\\Brevane\\View]"), std::string::npos);
}

TEST_F(StartUp, OneArgumentNamingAnArchiveOpensIt) {
  const std::string zip = SampleZip();
  EXPECT_TRUE(Start({zip}));
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(Model().RowCount(), 3);
  EXPECT_EQ(main->windowTitle().toStdString(), "Brevane - " + zip);
  // The opened archive heads the recent list.
  ASSERT_FALSE(main->RecentList().Items().empty());
  EXPECT_EQ(main->RecentList().Items().front(), zip);
}

TEST_F(StartUp, ARelativeArchiveNameOpensFromTheCurrentFolder) {
  const std::string zip = SampleZip();
  const fs::path before = fs::current_path();
  fs::create_directories(dir.path() / "elsewhere");
  // The relative name is resolved against the current folder at the time of Start; the folder is
  // restored right after.
  fs::current_path(dir.path());
  EXPECT_TRUE(Start({"sample.zip"}));
  fs::current_path(before);
  EXPECT_EQ(Model().RowCount(), 3);
  // The lister keeps the full path, not the relative name.
  EXPECT_EQ(main->Lister().ArchiveFile(), zip);
}

// A missing archive is said to be missing, and no empty window opens; a
// lone switch is refused as a command line.
TEST_F(StartUp, OneArgumentNamingNoFileIsReportedWithoutAWindow) {
  const std::string missing = (dir.path() / "missing.zip").string();
  ui.ExpectMessage("The file " + missing + " does not exist.", mtError);
  EXPECT_FALSE(Start({missing}));
  EXPECT_FALSE(main->isVisible());
  // A missing file gives kExitFailed, while the unknown switch below gives kExitRefused.
  EXPECT_EQ(main->ExitCode(), TfmMain::kExitFailed);
  EndProgram();
  ui.ExpectMessage(msgtext::kUnknownParameter, mtError);
  EXPECT_FALSE(Start({"-T"}));
  EXPECT_EQ(main->ExitCode(), TfmMain::kExitRefused);
  EndProgram();
  // A folder is no archive: the window starts as without one.
  EXPECT_TRUE(Start({dir.str()}));
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(Model().RowCount(), 0);
}

TEST_F(StartUp, TwoOrMoreArgumentsShowNoWindow) {
  const std::string zip = SampleZip();
  ui.ExpectMessage(msgtext::kUnknownParameter, mtError);
  EXPECT_FALSE(Start({"-SYS", zip}));
  EXPECT_FALSE(main->isVisible());
  // The window counts as closed and not interactive after the refusal.
  EXPECT_TRUE(main->Closed());
  EXPECT_FALSE(main->Interactive());
  // The window was never shown, so nothing was listed into it.
  EXPECT_EQ(Model().RowCount(), 0);
  EXPECT_TRUE(main->RecentList().Items().empty());
}

TEST_F(StartUp, WindowStateColumnsAndRecentArchivesPersist) {
  const std::string first = SampleZip();
  const std::string second = Zip("second.zip", {{"a.txt", "a"}});
  EXPECT_TRUE(Start({first}));
  // Opening the second archive after the first puts it first in the recent list.
  main->DisplayArchive(second);
  main->resize(900, 600);
  // Column 1 is widened to 222 so the next start can show the width was kept.
  main->Form().dfelvArchiveView->header()->resizeSection(1, 222);
  // Hiding the explorer maximizes the list, a state the next start must restore.
  main->acExplorerViewExecute();
  ASSERT_TRUE(main->ExplorerMaximized());
  main->close();
  EXPECT_TRUE(main->Closed());
  EndProgram();

  EXPECT_TRUE(Start({}));
  EXPECT_EQ(main->RecentList().Items(), (std::vector<std::string>{second, first}));
  ASSERT_EQ(main->pmMRUListMenu()->actions().size(), 2);
  // Menu entries are numbered from &1, giving each an accelerator key.
  EXPECT_EQ(main->pmMRUListMenu()->actions()[0]->text().toStdString(), "&1 " + second);
  EXPECT_EQ(main->size(), QSize(900, 600));
  EXPECT_EQ(main->Form().dfelvArchiveView->header()->sectionSize(1), 222);
  EXPECT_TRUE(main->ExplorerMaximized());
  // With the explorer hidden, the command offers to show it.
  EXPECT_EQ(main->Form().acExplorerView->text(), QStringLiteral("Show E&xplorer"));
  main->close();
  EndProgram();

  // Obsolete entries are dropped at start; the maximum follows MRUList.
  fs::remove(first);
  // The removed first archive is dropped from the list at start.
  EXPECT_TRUE(Start({}));
  EXPECT_EQ(main->RecentList().Items(), (std::vector<std::string>{second}));
  EndProgram();
  // With ClearMRU off, an MRUList of 0 keeps no entries at all, and the recent menu is disabled.
  WriteSettingBool("Miscellaneous", "ClearMRU", false);
  WriteSettingInteger("Miscellaneous", "MRUList", 0);
  EXPECT_TRUE(Start({}));
  EXPECT_TRUE(main->RecentList().Items().empty());
  EXPECT_FALSE(main->pmMRUListMenu()->menuAction()->isEnabled());
}

TEST_F(StartUp, ColumnOrderPersists) {
  EXPECT_TRUE(Start({SampleZip()}));
  QHeaderView* header = main->Form().dfelvArchiveView->header();
  // Logical column 2 is moved to the first visual place.
  header->moveSection(header->visualIndex(2), 0);
  ASSERT_EQ(header->visualIndex(2), 0);
  main->close();
  EndProgram();

  EXPECT_TRUE(Start({}));
  header = main->Form().dfelvArchiveView->header();
  EXPECT_EQ(header->visualIndex(2), 0);
  // Moving column 2 to the front pushed column 0 to visual place 1, and that order is restored.
  EXPECT_EQ(header->visualIndex(0), 1);
}

TEST_F(StartUp, TemporaryFoldersGoAtTheEnd) {
  EXPECT_TRUE(Start({}));
  const std::string temp = GetTempFolderName();
  ASSERT_FALSE(temp.empty());
  vsktest::WriteFile(fs::path(temp) / "viewed.txt", "x");
  // A registered temporary folder is removed with its contents when the program ends.
  main->AddTempFolder(temp);
  EndProgram();
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(StartUp, ToolbarFollowsTheSettings) {
  EXPECT_TRUE(Start({}));
  QStringList captions;
  for (QAction* a : main->Form().tbMain->actions()) captions << a->iconText();
  // The default toolbar shows these seven buttons in this order, with text under the icons.
  EXPECT_EQ(captions, (QStringList{"New", "Open", "Extract", "Add", "View", "CheckOut", "Wizard"}));
  EXPECT_TRUE(main->Form().tbMain->isVisibleTo(main));
  EXPECT_EQ(main->Form().tbMain->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  // Toggling button text writes the setting at once, not only on exit.
  main->miShowTextClick();
  EXPECT_FALSE(ReadSettingBool("Toolbar", "ButtonText"));
  EXPECT_EQ(main->Form().tbMain->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_FALSE(main->Form().miShowText->isChecked());
  main->miUseFlatButtonsClick();
  EXPECT_FALSE(ReadSettingBool("Toolbar", "FlatButtons"));
  EndProgram();

  for (const char* b : {"BtnNewArchive", "BtnOpenArchive", "BtnAddFiles", "BtnExtractFiles", "BtnViewFiles",
                        "BtnCheckOut", "BtnWizard"})
    WriteSettingBool("Toolbar", b, false);
  // With every button switched off, the toolbar has no actions and stays hidden.
  EXPECT_TRUE(Start({}));
  EXPECT_TRUE(main->Form().tbMain->actions().isEmpty());
  EXPECT_FALSE(main->Form().tbMain->isVisibleTo(main));
}

TEST_F(StartUp, WindowCommands) {
  EXPECT_TRUE(Start({}));
  EXPECT_EQ(main->Form().acExplorerView->text(), QStringLiteral("Hide E&xplorer"));
  main->acExplorerViewExecute();
  EXPECT_EQ(main->Form().acExplorerView->text(), QStringLiteral("Show E&xplorer"));
  EXPECT_FALSE(main->Form().acExplorerView->isChecked());
  // Hiding the explorer collapses its pane of the splitter to width 0.
  EXPECT_EQ(main->Form().dfsplMain->sizes().front(), 0);
  main->acExplorerViewExecute();
  EXPECT_EQ(main->Form().acExplorerView->text(), QStringLiteral("Hide E&xplorer"));
  EXPECT_GT(main->Form().dfsplMain->sizes().front(), 0);

  // The filter toolbar is hidden by default.
  EXPECT_FALSE(main->Form().tbFilter->isVisibleTo(main));
  main->acShowFilterExecute();
  EXPECT_TRUE(main->Form().tbFilter->isVisibleTo(main));
  EXPECT_EQ(main->Form().acShowFilter->text(), QStringLiteral("Hide &Filter"));
  EXPECT_TRUE(main->Form().acShowFilter->isChecked());
  main->acShowFilterExecute();
  EXPECT_EQ(main->Form().acShowFilter->text(), QStringLiteral("Show &Filter"));

  // The busy indicator: red while busy, green when waiting.
  const auto led = [&] { return QColor(main->imgLed().pixel(6, 6)); };
  // Pixel (6, 6) lies inside the light, and green means waiting.
  EXPECT_EQ(led(), QColor(0, 255, 0));
  main->ApplicationBusy();
  EXPECT_EQ(main->LedColor(), kLedBusy);
  EXPECT_EQ(led(), QColor(255, 0, 0));
  main->ApplicationWaiting();
  EXPECT_EQ(led(), QColor(0, 255, 0));
  // The light's corner pixel is transparent.
  EXPECT_EQ(qAlpha(main->imgLed().pixel(0, 0)), 0);

  // The output window is shown modally.
  ui.ExpectModal([](QDialog& Dialog) {
    // The output window answers as a modal dialog with this title.
    EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("View Last Output"));
    return static_cast<int>(mrOk);
  });
  main->acViewLastOutputExecute();

  // With nothing running, cancelling does nothing.
  main->acCancelTaskExecute();
  // Cancelling with no task running leaves the status text empty.
  EXPECT_TRUE(main->SimpleText().isEmpty());

  // Hints go to the last panel.
  QStatusTipEvent tip(QStringLiteral("Open an existing archive"));
  // A status tip sent to the window is shown in panel 5.
  QApplication::sendEvent(main, &tip);
  EXPECT_EQ(main->StatusPanelText(5), QStringLiteral("Open an existing archive"));
  // The explorer is shown again after the toggles above, so its command is checked.
  EXPECT_TRUE(main->Form().acExplorerView->isChecked());
}

TEST_F(StartUp, FileDialogsOfTheMainWindow) {
  EXPECT_TRUE(Start({}));
  // The add dialog's bottom panel exists once the program has started.
  ASSERT_NE(fmAddBottom, nullptr);
  // The panel's password points at the run's password, so a password typed there reaches the add
  // run.
  EXPECT_EQ(fmAddBottom->FPassword, &main->Run().Password);
  ui.ExpectModal([&](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Add"));
    // The panel sits inside the file dialog while it is open.
    EXPECT_EQ(fmAddBottom->parentWidget(), &Dialog);
    EXPECT_EQ(static_cast<QFileDialog&>(Dialog).labelText(QFileDialog::Accept), QStringLiteral("&Add"));
    EXPECT_EQ(static_cast<QFileDialog&>(Dialog).fileMode(), QFileDialog::ExistingFiles);
    return static_cast<int>(mrCancel);
  });
  EXPECT_FALSE(main->Adding().apodAdd().Execute());
  // After the dialog closes the panel is detached again.
  EXPECT_EQ(fmAddBottom->parentWidget(), nullptr);
  ui.ExpectModal([&](QDialog& Dialog) {
    auto& d = static_cast<QFileDialog&>(Dialog);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("New Archive"));
    EXPECT_EQ(d.labelText(QFileDialog::Accept), QStringLiteral("&Create"));
    EXPECT_EQ(d.labelText(QFileDialog::FileType), QStringLiteral("Archive type:"));
    // A new archive is a ZIP by default, with zip as the suffix added to names typed without one.
    EXPECT_EQ(d.selectedNameFilter(), QStringLiteral("Zip Archive (*.zip)"));
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d.defaultSuffix(), QStringLiteral("zip"));
    return static_cast<int>(mrCancel);
  });
  EXPECT_FALSE(main->Adding().apsdNew().Execute());
  ui.ExpectModal([&](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Add Options"));
    // The add-options panel moves into its dialog the same way and is detached after it closes.
    EXPECT_EQ(fmAddOptionsBottom->parentWidget(), &Dialog);
    return static_cast<int>(mrCancel);
  });
  EXPECT_FALSE(main->Adding().apsdAddOptions().Execute());
  EXPECT_EQ(fmAddOptionsBottom->parentWidget(), nullptr);
}

}  // namespace
}  // namespace brevane::testing
