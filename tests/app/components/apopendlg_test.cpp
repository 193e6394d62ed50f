/*
 * Tests the open and save dialog components: how filter strings become name filters, where a
 * dialog is placed, how named panel forms are embedded in the dialog's grid and handed back, and
 * how the file list handles Delete, going up a level and a per-file filter event. Each dialog test
 * scripts its modal run through TScriptedUi: Execute hands the dialog itself to ShowModal, whose
 * scripted callback inspects and drives it and returns the modal result that Execute turns into
 * true or false. The PanelDialogs fixture makes fresh fmAddBottom and fmAddOptionsBottom forms for
 * each test and deletes them afterwards. The Delete-key tests use TModalWatch to tell whether the
 * dialog raised a message box of its own instead of asking through the program's interface.
 */
#include "app/components/apopendlg.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "app/dialogs/addpanels.h"
#include "app/main/messages.h"
#include "base/keeper/trash.h"
#include "tests/app/dialogs/scriptedui.h"
#include "tests/support/testutil.h"

namespace brevane {
namespace {

using testing::TScriptedUi;
using vsktest::IsolatedEnvironment;
using vsktest::TempDir;
using vsktest::WriteFile;

// Builds the list from UTF-8 literals so that an expected filter list compares directly with what
// NameFilters returns.
QStringList Strings(std::initializer_list<const char*> s) {
  QStringList out;
  for (const char* x : s) out << QString::fromUtf8(x);
  return out;
}

// A filter pairs a description and its patterns with "|" and separates patterns with ";". The last
// case shows that the empty pattern between ";;" is dropped and that the trailing "odd", which has
// no pattern part, adds no entry.
TEST(OpenDialog, FilterTexts) {
  EXPECT_EQ(TOpenDialog::NameFilters(msgtext::kAllFilesFilter), Strings({"All Files (*)"}));
  const QStringList archives = TOpenDialog::NameFilters(msgtext::kNewArchiveFilter);
  // The new-archive filter gives seven entries, BlakHole first and Zip last, so FilterIndex 7 in
  // ChoosingAFileAndTheFileType stands for Zip: the index counts from 1.
  ASSERT_EQ(archives.size(), 7);
  EXPECT_EQ(archives[0], QStringLiteral("BlakHole Archive (*.bh)"));
  EXPECT_EQ(archives[6], QStringLiteral("Zip Archive (*.zip)"));
  const QStringList open = TOpenDialog::NameFilters(msgtext::kOpenArchiveFilter);
  ASSERT_EQ(open.size(), 3);
  EXPECT_TRUE(open[0].startsWith(QStringLiteral("All Archive Files (*.ace *.arc *.arj")));
  EXPECT_TRUE(open[1].endsWith(QStringLiteral("*.zoo *.exe)")));
  EXPECT_EQ(open[2], QStringLiteral("All Files (*)"));
  EXPECT_TRUE(TOpenDialog::NameFilters("").isEmpty());
  EXPECT_EQ(TOpenDialog::NameFilters("Text|*.txt;;*.TXT|odd"), Strings({"Text (*.txt *.TXT)"}));
}

TEST(OpenDialog, Placement) {
  const QRect screen(0, 0, 1000, 800);
  const QRect dialog(0, 0, 400, 300);
  TApPosParams p;
  // Centred on the screen: (1000 - 400) / 2 = 300 and (800 - 300) / 2 = 250.
  EXPECT_EQ(PlaceDialogRect(dialog, screen, screen, p), QRect(300, 250, 400, 300));
  // QRect(100, 100, 200, 100) has right 299 and bottom 199, so its centre is (199, 149). The
  // dialog is centred on that point, not on the screen.
  EXPECT_EQ(PlaceDialogRect(dialog, QRect(100, 100, 200, 100), screen, p).center(), QPoint(199, 149));
  p.ShiftX = 20;
  p.ShiftY = -10;
  // The shift is added after centring: (300 + 20, 250 - 10) = (320, 240).
  EXPECT_EQ(PlaceDialogRect(dialog, screen, screen, p).topLeft(), QPoint(320, 240));
  p.ShiftX = 500;
  p.ShiftY = 600;
  // Without FitToScreen, (300 + 500, 250 + 600) = (800, 850) is kept even though it lies off the
  // screen.
  EXPECT_EQ(PlaceDialogRect(dialog, screen, screen, p).topLeft(), QPoint(800, 850));
  p.FitToScreen = true;
  // With FitToScreen the top-left is clamped to 1000 - 400 = 600 and 800 - 300 = 500.
  EXPECT_EQ(PlaceDialogRect(dialog, screen, screen, p).topLeft(), QPoint(600, 500));
  p.ShiftX = -900;
  p.ShiftY = -900;
  // (300 - 900, 250 - 900) is below zero on both axes, so it is clamped to the screen's top-left.
  EXPECT_EQ(PlaceDialogRect(dialog, screen, screen, p).topLeft(), QPoint(0, 0));
  // Without a centre the dialog stays where it is, shifted.
  p = {};
  p.ShiftX = 5;
  // An empty centre rectangle means no centring: the dialog's own (10, 10) is only shifted by 5 to
  // (15, 10).
  EXPECT_EQ(PlaceDialogRect(QRect(10, 10, 400, 300), QRect(), screen, p).topLeft(), QPoint(15, 10));
}

class PanelDialogs : public ::testing::Test {
 protected:
  // Fresh forms for each test, so a reparenting left behind by one test cannot show up in the
  // next.
  void SetUp() override {
    fmAddBottom = new TfmAddBottom();
    fmAddOptionsBottom = new TfmAddOptionsBottom();
  }
  // The pointers are set back to null after deletion so that no later code finds a deleted form
  // through them.
  void TearDown() override {
    delete fmAddBottom;
    fmAddBottom = nullptr;
    delete fmAddOptionsBottom;
    fmAddOptionsBottom = nullptr;
  }
  IsolatedEnvironment env;
};

// An open dialog's accept button is Open and a save dialog's is Save. The result is null when
// there is no "buttonBox" child or it has neither button.
QPushButton* AcceptButton(QDialog& Dialog) {
  auto* box = Dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  if (!box) return nullptr;
  if (auto* b = box->button(QDialogButtonBox::Open)) return b;
  return box->button(QDialogButtonBox::Save);
}

// Gives -1 for a widget that is not in the grid, so the row comparisons below still run and fail
// visibly instead of reading a bad index.
int RowOf(QGridLayout* Grid, QWidget* W) {
  const int i = Grid->indexOf(W);
  if (i < 0) return -1;
  int r = 0, c = 0, rs = 0, cs = 0;
  Grid->getItemPosition(i, &r, &c, &rs, &cs);
  return r;
}

// Two rounds show that the panel is borrowed on each Execute and given back each time. The second
// round passes only if the first handed the form back in a state that can be embedded again.
TEST_F(PanelDialogs, AddPanelIsBorrowedAndGivenBack) {
  TScriptedUi ui;
  TApOpenDialog d;
  d.SetTitle("Add");
  d.DlgItemsCaptions.OK = "&Add";
  d.CustDlgParams.BottomFormName = "fmAddBottom";
  d.Options = {ofHideReadOnly, ofAllowMultiSelect, ofFileMustExist};
  for (int round = 0; round < 2; ++round) {
    ui.ExpectModal([&](QDialog& Dialog) {
      EXPECT_EQ(&Dialog, &d);
      EXPECT_EQ(TApCustomOpenDialog::Current(), &d);
      EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Add"));
      EXPECT_EQ(fmAddBottom->parentWidget(), &d);
      EXPECT_FALSE(fmAddBottom->isWindow());
      EXPECT_TRUE(fmAddBottom->isVisibleTo(&d));
      auto* grid = qobject_cast<QGridLayout*>(d.layout());
      // A bottom panel takes the grid's last row, below the file-type combo.
      EXPECT_EQ(RowOf(grid, fmAddBottom), grid->rowCount() - 1);
      EXPECT_GT(RowOf(grid, fmAddBottom), RowOf(grid, d.findChild<QWidget*>(QStringLiteral("fileTypeCombo"))));
      QPushButton* ok = AcceptButton(Dialog);
      EXPECT_TRUE(ok && ok->text() == QStringLiteral("&Add"));
      EXPECT_EQ(d.EmbeddedPanels().size(), 1u);
      return static_cast<int>(mrCancel);
    });
    // The scripted mrCancel makes Execute return false. Afterwards the form is a hidden,
    // parentless window again and no dialog is current.
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(TApCustomOpenDialog::Current(), nullptr);
    EXPECT_EQ(fmAddBottom->parentWidget(), nullptr);
    EXPECT_TRUE(fmAddBottom->isWindow());
    EXPECT_FALSE(fmAddBottom->isVisible());
    EXPECT_TRUE(d.EmbeddedPanels().empty());
  }
}

// Form names are looked up without regard to case: "FMADDOPTIONSBOTTOM" finds fmAddOptionsBottom.
// An unknown name such as "fmNoSuchForm" embeds nothing, which is why only two panels are
// expected.
TEST_F(PanelDialogs, TopAndLeftPanelsMoveTheStandardItems) {
  TScriptedUi ui;
  TApSaveDialog d;
  d.CustDlgParams.TopFormName = "FMADDOPTIONSBOTTOM";
  d.CustDlgParams.LeftFormName = "fmAddBottom";
  d.CustDlgParams.RightFormName = "fmNoSuchForm";
  auto* grid = qobject_cast<QGridLayout*>(d.layout());
  ASSERT_NE(grid, nullptr);
  QWidget* label = d.findChild<QWidget*>(QStringLiteral("lookInLabel"));
  ASSERT_NE(label, nullptr);
  const int rowBefore = RowOf(grid, label);
  const int itemsBefore = grid->count();
  ui.ExpectModal([&](QDialog&) {
    // The top panel takes row 0 and pushes the standard items one row down. The left panel takes
    // column 0 and moves them to column 1.
    EXPECT_EQ(RowOf(grid, fmAddOptionsBottom), 0);
    EXPECT_EQ(RowOf(grid, label), rowBefore + 1);
    int r = 0, c = 0, rs = 0, cs = 0;
    grid->getItemPosition(grid->indexOf(fmAddBottom), &r, &c, &rs, &cs);
    EXPECT_EQ(c, 0);
    grid->getItemPosition(grid->indexOf(label), &r, &c, &rs, &cs);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(d.EmbeddedPanels().size(), 2u);
    return static_cast<int>(mrCancel);
  });
  EXPECT_FALSE(d.Execute());
  // After the run the standard items are back in their old rows and the grid holds as many items
  // as before, so the dialog's layout can be used again.
  EXPECT_EQ(RowOf(grid, label), rowBefore);
  EXPECT_EQ(grid->count(), itemsBefore);
  EXPECT_EQ(fmAddOptionsBottom->parentWidget(), nullptr);
}

TEST_F(PanelDialogs, ChoosingAFileAndTheFileType) {
  TempDir dir;
  WriteFile(dir / "one.zip", "PK");
  TScriptedUi ui;
  TApSaveDialog d;
  d.Filter = msgtext::kNewArchiveFilter;
  // 7 selects "Zip Archive (*.zip)", the seventh of the seven entries checked in FilterTexts.
  d.FilterIndex = 7;
  d.DefaultExt = "zip";
  d.InitialDir = dir.str();
  d.DlgItemsCaptions.FileType = "Archive type:";
  // Every control but the toolbar: the up-level button is hidden while the file-type combo stays
  // visible.
  d.VisibleControls = kAllDlgControls - TApOpenDlgControls{dcToolBar};
  int typeChanges = 0;
  d.OnTypeChange = [&](TOpenDialog& Sender) {
    ++typeChanges;
    EXPECT_EQ(Sender.FilterIndex, 4);
  };
  bool shown = false;
  d.OnShow = [&](TApCustomOpenDialog&) { shown = true; };
  ui.ExpectModal([&](QDialog&) {
    EXPECT_TRUE(shown);
    EXPECT_EQ(d.selectedNameFilter(), QStringLiteral("Zip Archive (*.zip)"));
    EXPECT_EQ(d.CurrentFolder(), dir.str());
    EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->text(), QStringLiteral("Archive type:"));
    EXPECT_FALSE(d.findChild<QWidget*>(QStringLiteral("toParentButton"))->isVisibleTo(&d));
    EXPECT_TRUE(d.findChild<QWidget*>(QStringLiteral("fileTypeCombo"))->isVisibleTo(&d));
    d.selectNameFilter(QStringLiteral("LHA Archive (*.lha)"));
    // The signal is emitted by hand, as the user's choice in the combo would emit it. Picking LHA,
    // the fourth entry, is what sets FilterIndex to 4 and fires OnTypeChange once.
    emit d.filterSelected(QStringLiteral("LHA Archive (*.lha)"));
    d.selectFile(QStringLiteral("new"));
    EXPECT_EQ(d.FileNameText(), "new");
    return static_cast<int>(mrOk);
  });
  ASSERT_TRUE(d.Execute());
  EXPECT_EQ(typeChanges, 1);
  EXPECT_EQ(d.FilterIndex, 4);
  // The stored name is completed with DefaultExt "zip", not with the extension of the LHA type
  // that was chosen, and it is made absolute against InitialDir.
  EXPECT_EQ(d.FileName, (dir / "new.zip").string());

  // Shown again, the last name is selected, so typing replaces it; a
  // completion list open at the end goes with the dialog.
  QCompleter* completer = nullptr;
  ui.ExpectModal([&](QDialog&) {
    auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("new.zip"));
    completer = edit->completer();
    // Without a completer the run is cancelled here, and the ASSERT_NE after Execute reports the
    // failure.
    if (!completer) return static_cast<int>(mrCancel);
    completer->popup()->show();
    EXPECT_TRUE(completer->popup()->isVisible());
    return static_cast<int>(mrCancel);
  });
  // For this run FileName is set to the bare name "new.zip", which the edit is expected to show
  // selected. The full path is put back once the run ends.
  d.FileName = "new.zip";
  EXPECT_FALSE(d.Execute());
  ASSERT_NE(completer, nullptr);
  EXPECT_FALSE(completer->popup()->isVisible());
  d.FileName = (dir / "new.zip").string();

  // Cancelling keeps the last choice.
  ui.ExpectModal([](QDialog&) { return static_cast<int>(mrCancel); });
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(d.FileName, (dir / "new.zip").string());

  // A plain TOpenDialog with ofAllowMultiSelect and ofFileMustExist runs in ExistingFiles mode,
  // and Files receives the full path of each chosen file.
  TOpenDialog open;
  open.Options = {ofAllowMultiSelect, ofFileMustExist};
  open.InitialDir = dir.str();
  WriteFile(dir / "two.zip", "PK");
  ui.ExpectModal([&](QDialog&) {
    EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFiles);
    open.selectFile(QString::fromStdString((dir / "two.zip").string()));
    return static_cast<int>(mrOk);
  });
  ASSERT_TRUE(open.Execute());
  ASSERT_EQ(open.Files.size(), 1u);
  EXPECT_EQ(open.Files[0], (dir / "two.zip").string());
}

// Rejects any modal window that shows up meanwhile and remembers that one did.
struct TModalWatch {
  // Polls every 50 ms for the active modal widget.
  QTimer Timer;
  bool Seen = false;
  TModalWatch() {
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        // Only message boxes are counted and closed, so the scripted dialog that is itself running
        // modally is left alone. Closing the box lets any loop it runs return instead of blocking
        // the test.
        if (w->inherits("QMessageBox")) {
          Seen = true;
          w->close();
        }
      }
    });
    Timer.start(50);
  }
};

TEST_F(PanelDialogs, DeletingInTheFileListIsBlockedOrGoesToTheTrash) {
  TempDir dir;
  const auto victim = dir / "victim.txt";
  WriteFile(victim, "keep me");
  TScriptedUi ui;
  TApOpenDialog d;
  d.InitialDir = dir.str();
  // With delete and rename disabled, the list's context-menu actions for both are hidden, and the
  // Delete key shows no box and removes nothing.
  d.ListViewStyles.EnableDelete = false;
  d.ListViewStyles.EnableRename = false;
  ui.ExpectModal([&](QDialog&) {
    d.show();
    auto* list = d.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    auto* model = qobject_cast<QFileSystemModel*>(list ? list->model() : nullptr);
    EXPECT_TRUE(list && model);
    if (!list || !model) return static_cast<int>(mrCancel);
    const QString path = QString::fromStdString(victim.string());
    // The file system model fills in the background, so the test waits until the file has a row
    // before selecting it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model->index(path).isValid() && model->rowCount(model->index(dir.path().c_str())) > 0; }, 5000));
    d.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    list->setFocus();
    list->setCurrentIndex(model->index(path));
    EXPECT_FALSE(d.findChild<QAction*>(QStringLiteral("qt_delete_action"))->isVisible());
    EXPECT_FALSE(d.findChild<QAction*>(QStringLiteral("qt_rename_action"))->isVisible());
    TModalWatch watch;
    QTest::keyClick(list, Qt::Key_Delete);
    QTest::qWait(200);
    EXPECT_FALSE(watch.Seen);
    EXPECT_TRUE(std::filesystem::exists(victim));
    // Other keys still reach the list.
    QTest::keyClick(list, Qt::Key_End);
    d.hide();
    return static_cast<int>(mrCancel);
  });
  d.Execute();
  EXPECT_TRUE(std::filesystem::exists(victim));

  // Allowed, Delete moves the file to the trash, asking through the
  // program's seam and never with a box of the dialog's own.
  TApOpenDialog allowed;
  allowed.InitialDir = dir.str();
  allowed.ListViewStyles.EnableDelete = true;
  ui.ExpectModal([&](QDialog&) {
    allowed.show();
    auto* list = allowed.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    auto* model = qobject_cast<QFileSystemModel*>(list->model());
    // Exactly one row, because the folder holds only victim.txt at this point.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(dir.path().c_str())) == 1; }, 5000));
    allowed.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&allowed));
    list->setFocus();
    const QModelIndex file = model->index(QString::fromStdString(victim.string()));
    list->setCurrentIndex(file);
    list->selectionModel()->select(file, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    TModalWatch watch;
    // The question goes through the program's interface, where the script answers Yes. The file
    // then lands in the trash's "files" folder with its contents unchanged.
    ui.ExpectMessage(std::string(msgtext::kConfirmTrashFile) + "victim.txt" + msgtext::kConfirmTrashFileEnd,
                     mtConfirmation, mrYes);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_FALSE(watch.Seen);
    allowed.hide();
    return static_cast<int>(mrCancel);
  });
  allowed.Execute();
  EXPECT_FALSE(std::filesystem::exists(victim));
  EXPECT_EQ(vsktest::ReadFile(std::filesystem::path(vsk::HomeTrashDir()) / "files/victim.txt"), "keep me");

  // A plain file dialog of the program's goes the same way.
  const auto plainFile = dir / "plain.txt";
  WriteFile(plainFile, "plain");
  QFileDialog plain(nullptr, QString(), QString::fromStdString(dir.str()));
  // The same routing applied to a plain QFileDialog. It is shown, not run modally, so no
  // ExpectModal step is scripted and the test drives it directly.
  RouteDeletesToTrash(plain);
  plain.show();
  auto* list = plain.findChild<QAbstractItemView*>(QStringLiteral("listView"));
  auto* model = qobject_cast<QFileSystemModel*>(list->model());
  const QString path = QString::fromStdString(plainFile.string());
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->index(path).isValid(); }, 5000));
  plain.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&plain));
  list->setFocus();
  list->setCurrentIndex(model->index(path));
  list->selectionModel()->select(model->index(path), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  TModalWatch watch;
  ui.ExpectMessage(std::string(msgtext::kConfirmTrashFile) + "plain.txt" + msgtext::kConfirmTrashFileEnd,
                   mtConfirmation, mrYes);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_FALSE(watch.Seen);
  EXPECT_EQ(vsktest::ReadFile(std::filesystem::path(vsk::HomeTrashDir()) / "files/plain.txt"), "plain");
}

// The folder picker behind UI().SelectDirectory (backup folders, batch
// output, the wizard): Delete in it moves a whole folder to the trash after
// the program's question, never removes it for good.
TEST_F(PanelDialogs, TheFolderPickerDeletesToTheTrash) {
  TempDir dir;
  std::filesystem::create_directories(dir / "doomed/deeper");
  WriteFile(dir / "doomed/deeper/inside.txt", "inside");
  // Replaces the whole interface, not TScriptedUi. SelectDirectory opens its dialog in Directory
  // mode, and this ShowModal drives it, while MessageDlg records each question and answers Yes.
  struct TPicker : TQtUserInterface {
    std::vector<std::string> Asked;
    int MessageDlg(const std::string& Text, TMsgDlgType, TMsgDlgButtons) override {
      Asked.push_back(Text);
      return mrYes;
    }
    int ShowModal(QDialog& Dialog) override {
      auto& d = dynamic_cast<QFileDialog&>(Dialog);
      EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
      d.show();
      auto* list = d.findChild<QAbstractItemView*>(QStringLiteral("listView"));
      auto* model = qobject_cast<QFileSystemModel*>(list ? list->model() : nullptr);
      EXPECT_TRUE(list && model);
      if (!list || !model) return mrCancel;
      const QString path = QString::fromStdString(Doomed);
      EXPECT_TRUE(QTest::qWaitFor([&] { return model->index(path).isValid(); }, 5000));
      d.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
      list->setFocus();
      list->setCurrentIndex(model->index(path));
      list->selectionModel()->select(model->index(path),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      QTest::keyClick(list, Qt::Key_Delete);
      d.hide();
      return mrCancel;
    }
    std::string Doomed;
  } picker;
  picker.Doomed = (dir / "doomed").string();
  SetUserInterface(&picker);
  std::string folder = dir.str();
  EXPECT_FALSE(UI().SelectDirectory("Backup Storage Folder", folder));
  // Reset before the checks below, and before the local picker is destroyed, so the global
  // interface is never left pointing at it.
  SetUserInterface(nullptr);
  const std::string question = std::string(msgtext::kConfirmTrashFile) + "doomed" + msgtext::kConfirmTrashFileEnd;
  EXPECT_EQ(picker.Asked, std::vector<std::string>{question});
  // The whole tree, nested file included, is moved to the trash rather than deleted for good.
  EXPECT_FALSE(std::filesystem::exists(dir / "doomed"));
  EXPECT_EQ(vsktest::ReadFile(std::filesystem::path(vsk::HomeTrashDir()) / "files/doomed/deeper/inside.txt"),
            "inside");
}

TEST_F(PanelDialogs, NavigationCanBeRefused) {
  TempDir dir;
  std::filesystem::create_directories(dir / "inner");
  const QString inner = QString::fromStdString((dir / "inner").string());
  TScriptedUi ui;
  TApOpenDialog d;
  d.InitialDir = (dir / "inner").string();
  bool allow = false;
  int asked = 0, moved = 0;
  // The handler decides through AllowProceed. The first click is refused, so the folder stays
  // "inner". The second is allowed and moves to the parent.
  d.OnUpLevelNavigating = [&](TApCustomOpenDialog&, bool& AllowProceed) {
    ++asked;
    AllowProceed = allow;
  };
  d.OnUpLevelNavigate = [&](TApCustomOpenDialog&) { ++moved; };
  ui.ExpectModal([&](QDialog&) {
    d.show();
    auto* up = d.findChild<QToolButton*>(QStringLiteral("toParentButton"));
    EXPECT_NE(up, nullptr);
    if (!up) return static_cast<int>(mrCancel);
    // The up button is enabled only once the dialog has settled on its folder, so the test waits
    // for it before clicking.
    EXPECT_TRUE(QTest::qWaitFor([&] { return up->isEnabled(); }, 5000));
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(d.directory().absolutePath(), inner);
    allow = true;
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(d.directory().absolutePath().toStdString(), dir.str());
    d.hide();
    return static_cast<int>(mrCancel);
  });
  d.Execute();
  // OnUpLevelNavigating is asked for both clicks, but OnUpLevelNavigate fires only for the one
  // that was allowed.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(moved, 1);
}

TEST_F(PanelDialogs, ListedFilesPassTheFilterEvent) {
  TempDir dir;
  WriteFile(dir / "a.zip", "PK");
  WriteFile(dir / "b.tmp", "x");
  WriteFile(dir / "c.zip", "PK");
  std::filesystem::create_directories(dir / "sub");
  TScriptedUi ui;
  TApOpenDialog d;
  d.InitialDir = dir.str();
  d.ExtFilter.Enabled = true;
  d.ExtFilter.ShowFolders = true;
  std::vector<std::string> asked;
  // The handler receives full paths, which is why only the file name is recorded. Include holds
  // only for names ending in ".zip": "a.zip" and "c.zip" pass and "b.tmp" does not.
  d.ExtFilter.OnIncludeFile = [&](TApCustomOpenDialog&, const std::string& Name, bool& Include) {
    asked.push_back(std::filesystem::path(Name).filename().string());
    Include = Name.size() > 4 && Name.substr(Name.size() - 4) == ".zip";
  };
  ui.ExpectModal([&](QDialog&) {
    d.show();
    auto* list = d.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    // Three rows: the two zip files plus the folder "sub", which ShowFolders lists without asking
    // the handler.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }, 5000));
    QStringList names;
    for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
      names << list->model()->index(r, 0, list->rootIndex()).data().toString();
    names.sort();
    EXPECT_EQ(names, Strings({"a.zip", "c.zip", "sub"}));
    d.hide();
    return static_cast<int>(mrCancel);
  });
  d.Execute();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "b.tmp"), asked.end());
  // The handler is consulted for files only: "b.tmp" was asked about, "sub" never was.
  EXPECT_EQ(std::find(asked.begin(), asked.end(), "sub"), asked.end());
}

}  // namespace
}  // namespace brevane
