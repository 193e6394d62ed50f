/*
 * Drives the main window over archives written into the test folder and checks what the archive
 * list shows: rows and their texts, optional columns, sorting from the menu and the header, and
 * the status-bar totals for the whole archive or for a selection. Each test starts the program
 * through the fixture's Start. It then reads the list through Model, Column and ColumnNamed, and
 * calls the window's handlers directly. Dialogs and message boxes are scripted with
 * ui.ExpectModal, ExpectMessage and ExpectInput before the call that raises them. The sample
 * archive holds pic.bin in img/ (20000 bytes), readme.txt at the top (6 bytes) and report.txt in
 * docs/ (50000 bytes).
 */
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QFileDialog>
#include <QStatusTipEvent>
#include <QTest>

#include "app/components/opendialog.h"
#include "app/dialogs/dialogtexts.h"
#include "app/components/regcontrols.h"
#include "app/main/messages.h"
#include "app/main/settings.h"
#include "archive/core/numbers.h"
#include "tests/app/main/window/windowtest.h"

namespace brevane::testing {
namespace {

using ArchiveView = WindowTest;

// Collects the row numbers of the selected rows and sorts them, so the result does not depend on
// the order the selection model reports them in and can be compared with a fixed vector.
std::vector<int> SelectedRows(TfmMain& Main) {
  std::vector<int> rows;
  for (const QModelIndex& i : Main.Form().dfelvArchiveView->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The default view has six columns with the name first, and rows come sorted by name: pic.bin,
// readme.txt, report.txt, whatever folder each lies in.
TEST_F(ArchiveView, ListsEveryEntryWithItsTexts) {
  const std::string zip = SampleZip();
  ASSERT_TRUE(Start({zip}));
  ASSERT_EQ(Model().RowCount(), 3);
  // Columns by default, rows sorted by name.
  EXPECT_EQ(ColumnNamed("File Name"), 0);
  EXPECT_EQ(Model().columnCount(), 6);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"pic.bin", "readme.txt", "report.txt"}));
  EXPECT_EQ(Column(ColumnNamed("Folder")), (std::vector<std::string>{"img/", "", "docs/"}));
  EXPECT_EQ(Column(ColumnNamed("Unpacked")), (std::vector<std::string>{"20000", "6", "50000"}));
  // Every entry carries the same time stamp, so each date cell must have the year-month-day
  // hour:minute shape and that exact value.
  for (const auto& d : Column(ColumnNamed("Date"))) {
    EXPECT_TRUE(vsktest::HasShape(d, "####-##-## ##:##")) << d;
    EXPECT_EQ(d, "2021-06-15 10:30");
  }
  // Sums the packed sizes for the archive totals below; each row's ratio text must equal
  // CompressRatio of its own packed and unpacked sizes plus a percent sign, both in the row data
  // and in the Ratio cell.
  vsk::Int64 packedSum = 0;
  for (int r = 0; r < 3; ++r) {
    const TItemData& data = Model().Row(r).Data;
    const vsk::Int64 packed = CellNumber(data.Packed), unpacked = CellNumber(data.Unpacked);
    packedSum += packed;
    EXPECT_EQ(data.Ratio, std::to_string(vsk::CompressRatio(packed, unpacked)) + "%");
    EXPECT_EQ(Model().CellText(r, ColumnNamed("Ratio")).toStdString(), data.Ratio);
  }
  // The text compresses, the random bytes do not.
  EXPECT_LT(CellNumber(Model().Row(2).Data.Packed), 25000);
  // 20000 random bytes do not shrink, so their packed size is at least the unpacked size.
  EXPECT_GE(CellNumber(Model().Row(0).Data.Packed), 20000);
  // Column 2 is Packed by default; the size column is right aligned, and the name cell carries an
  // icon.
  EXPECT_EQ(Model().headerData(2, Qt::Horizontal).toString(), QStringLiteral("Packed"));
  EXPECT_TRUE(Model().data(Model().index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
  EXPECT_FALSE(Model().data(Model().index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());

  // Totals of the whole archive.
  EXPECT_EQ(main->StatusPanelText(0), QStringLiteral("ZIP"));
  // The count covers all three entries; the unpacked total is 20000 + 6 + 50000 = 70006.
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("3 files"));
  EXPECT_EQ(main->StatusPanelText(3).toStdString(), "Packed: " + MegabytesText(packedSum));
  EXPECT_EQ(main->StatusPanelText(4).toStdString(), "Unpacked: " + MegabytesText(70006));
  // The archive ratio is taken over the summed sizes as doubles, and the status gauge shows the
  // same percentage.
  const int ratio = vsk::CompressRatio(static_cast<double>(packedSum), 70006.0);
  EXPECT_EQ(main->StatusPanelText(1).toStdString(), "Ratio: " + std::to_string(ratio) + "%");
  EXPECT_EQ(main->StatusGaugePosition(), ratio);
  // The full panel layout is shown, and the status light is idle after the listing.
  EXPECT_FALSE(main->SimplePanel());
  EXPECT_EQ(main->LedColor(), kLedIdle);
}

// Switching on the eight optional columns in the View settings before start gives 14 columns: the
// six defaults plus those eight.
TEST_F(ArchiveView, EveryColumnWhenSwitchedOn) {
  WriteDefaultSettings();
  for (const char* s : {"ColMethod", "ColAttributes", "ColFileType", "ColCRC", "ColFileOffset", "ColEncrypted",
                        "ColVolumeID", "ColFileComment"})
    WriteSettingBool("View", s, true);
  // The 4000-byte text entry is compressed while the five-byte entry is stored, so the Method
  // column tells the two apart.
  const std::string zip = Zip("all.zip", {{"notes.txt", vsktest::TextBytes(4000)}, {"sub/data.bin", "12345"}});
  ASSERT_TRUE(Start({zip}));
  ASSERT_EQ(Model().columnCount(), 14);
  ASSERT_EQ(Model().RowCount(), 2);
  // The row order is found from the name in row 0 rather than assumed; notes indexes the text
  // entry, and 1 - notes indexes data.bin.
  const int notes = Model().CellText(0, 0) == QStringLiteral("data.bin") ? 1 : 0;
  EXPECT_TRUE(Model().CellText(notes, ColumnNamed("Method")).startsWith(QStringLiteral("Deflat")));
  EXPECT_EQ(Model().CellText(1 - notes, ColumnNamed("Method")), QStringLiteral("Stored"));
  // The attribute text ends with a closing parenthesis, and the Volume ID column holds the path of
  // the archive file itself.
  EXPECT_TRUE(Model().CellText(notes, ColumnNamed("Attr")).endsWith(QStringLiteral(")")));
  EXPECT_EQ(Model().CellText(notes, ColumnNamed("Encrypted")), QStringLiteral("No"));
  EXPECT_EQ(Model().CellText(notes, ColumnNamed("Volume ID")).toStdString(), zip);
  EXPECT_FALSE(Model().CellText(notes, ColumnNamed("File Type")).isEmpty());
  // Each offset is where the entry's local header lies.
  const std::string bytes = vsktest::ReadFile(zip);
  const auto offsets = Column(ColumnNamed("File Offset"));
  EXPECT_NE(offsets[0], offsets[1]);
  for (const auto& o : offsets) {
    const auto at = static_cast<std::size_t>(CellNumber(o));
    ASSERT_LT(at + 4, bytes.size());
    EXPECT_EQ(bytes.substr(at, 4), std::string("PK\3\4", 4)) << o;
  }
  // "12345" has the CRC-32 CBF53A1C.
  EXPECT_EQ(Model().CellText(1 - notes, ColumnNamed("CRC")), QStringLiteral("CBF53A1C"));

  // The sort menu matches the columns.
  const QList<QAction*> items = main->Form().miSort->actions();
  // One sort item per column: its caption is the column's full name (Attributes at 6, although
  // that header reads Attr), and its data is the column number, as item 13 shows.
  ASSERT_EQ(items.size(), 14);
  EXPECT_EQ(items[0]->text(), QStringLiteral("File Name"));
  EXPECT_EQ(items[6]->text(), QStringLiteral("Attributes"));
  EXPECT_EQ(items[13]->data().toInt(), 13);
}

// Five entries with mixed-case names, two folders differing in case, distinct sizes, and dates one
// minute apart on the same day check that each column sorts in its own way.
TEST_F(ArchiveView, SortsByEveryColumn) {
  WriteDefaultSettings();
  for (const char* s : {"ColMethod", "ColAttributes", "ColFileType", "ColCRC", "ColFileOffset", "ColEncrypted",
                        "ColVolumeID", "ColFileComment"})
    WriteSettingBool("View", s, true);
  // The third field of each entry is the time stamp stored for it.
  const std::string zip = Zip("sort.zip", {{"b.TXT", std::string(100, 'x'), "2020-01-02 08:00"},
                                           {"A.txt", "123456789", "2021-03-04 09:15"},
                                           {"x/c.dat", vsktest::RandomBytes(10), "2019-12-31 23:59"},
                                           {"Y/d.doc", vsktest::TextBytes(3000), "2021-03-04 09:14"},
                                           {"e.bin", vsktest::RandomBytes(1000), "2022-07-01 12:00"}});
  ASSERT_TRUE(Start({zip}));
  ASSERT_EQ(Model().RowCount(), 5);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"A.txt", "b.TXT", "c.dat", "d.doc", "e.bin"}));
  // For each column, a menu sort must leave every pair of neighbours at most 0 by the list's
  // comparer, that is ascending; a header click on the same column then reverses it, and the
  // header's indicator shows that column descending.
  for (int c = 0; c < Model().columnCount(); ++c) {
    const std::string caption = Model().Caption(c).toStdString();
    main->List().miSortClick(c);
    if (c == 0) main->List().miSortClick(c);  // already the sort column: the first click reversed it
    for (int r = 0; r + 1 < Model().RowCount(); ++r)
      EXPECT_LE(main->List().dfelvArchiveViewSortItems(r, r + 1, c), 0) << caption << " row " << r;
    main->List().dfelvArchiveViewColumnClick(c);
    for (int r = 0; r + 1 < Model().RowCount(); ++r)
      EXPECT_GE(main->List().dfelvArchiveViewSortItems(r, r + 1, c), 0) << caption << " descending row " << r;
    EXPECT_EQ(main->Form().dfelvArchiveView->header()->sortIndicatorSection(), c);
    EXPECT_EQ(main->Form().dfelvArchiveView->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  }
  // Sizes as numbers, dates as dates, folders without case.
  main->List().miSortClick(ColumnNamed("Unpacked"));
  EXPECT_EQ(Column(ColumnNamed("Unpacked")), (std::vector<std::string>{"9", "10", "100", "1000", "3000"}));
  // By date, 2019-12-31 23:59 comes first, and on 2021-03-04 d.doc at 09:14 precedes A.txt at
  // 09:15.
  main->List().miSortClick(ColumnNamed("Date"));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"c.dat", "b.TXT", "d.doc", "A.txt", "e.bin"}));
  // Three entries have an empty folder and sort first; x/ precedes Y/ because case is ignored.
  main->List().miSortClick(ColumnNamed("Folder"));
  const auto folders = Column(ColumnNamed("Folder"));
  EXPECT_EQ(folders, (std::vector<std::string>{"", "", "", "x/", "Y/"}));
  // Rows keep their data when they move.
  for (int r = 0; r < Model().RowCount(); ++r)
    EXPECT_EQ(Model().CellText(r, ColumnNamed("Folder")).toStdString(), Model().Row(r).Data.Folder);
  // A new listing sorts by name again.
  main->List().acRefreshExecute();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"A.txt", "b.TXT", "c.dat", "d.doc", "e.bin"}));
  EXPECT_EQ(main->Form().dfelvArchiveView->header()->sortIndicatorSection(), 0);
}

// With unpacked sizes of 6, 20000 and 50000, sorting by Unpacked gives readme.txt, pic.bin,
// report.txt; triggering the same item again reverses that, and the name item then sorts ascending
// again.
TEST_F(ArchiveView, TheSortMenuSortsByItsColumn) {
  ASSERT_TRUE(Start({SampleZip()}));
  const QList<QAction*> items = main->Form().miSort->actions();
  const int unpacked = ColumnNamed("Unpacked");
  ASSERT_GT(items.size(), unpacked);
  items[unpacked]->trigger();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"readme.txt", "pic.bin", "report.txt"}));
  EXPECT_EQ(main->Form().dfelvArchiveView->header()->sortIndicatorSection(), unpacked);
  // The same item again reverses the order.
  items[unpacked]->trigger();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"report.txt", "pic.bin", "readme.txt"}));
  EXPECT_EQ(main->Form().dfelvArchiveView->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  // Another column starts ascending.
  items[0]->trigger();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"pic.bin", "readme.txt", "report.txt"}));
  EXPECT_EQ(main->Form().dfelvArchiveView->header()->sortIndicatorOrder(), Qt::AscendingOrder);
}

// Rows 0 and 1 are pic.bin and readme.txt, so their unpacked total is 20000 + 6 = 20006; the
// selection is set on the model and the click handler is then called to update the totals.
TEST_F(ArchiveView, TotalsOfTheSelection) {
  const std::string zip = SampleZip();
  ASSERT_TRUE(Start({zip}));
  auto* sel = main->Form().dfelvArchiveView->selectionModel();
  sel->select(Model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  sel->select(Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  main->List().dfelvArchiveViewClick();
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("2 files"));
  const vsk::Int64 packed = CellNumber(Model().Row(0).Data.Packed) + CellNumber(Model().Row(1).Data.Packed);
  EXPECT_EQ(main->StatusPanelText(3).toStdString(), "Packed: " + MegabytesText(packed));
  EXPECT_EQ(main->StatusPanelText(4).toStdString(), "Unpacked: " + MegabytesText(20006));
  sel->clearSelection();
  sel->select(Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  main->List().dfelvArchiveViewClick();
  // A single row reads "1 file", in the singular.
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("1 file"));
  // An empty selection falls back to the whole archive.
  sel->clearSelection();
  main->List().dfelvArchiveViewClick();
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("3 files"));

  // Displaying another archive recomputes the totals, here for its one entry.
  const std::string one = Zip("one.zip", {{"only.txt", "x"}});
  main->DisplayArchive(one);
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("1 file"));
}

// The totals follow a selection made with the keyboard as one made with
// the mouse.
TEST_F(ArchiveView, TotalsFollowASelectionMadeWithTheKeyboard) {
  // Five entries of different sizes give each range of rows its own totals, so a wrong range would
  // show in the panels.
  const std::string zip = Zip("five.zip", {{"a.txt", std::string(1000, 'a')},
                                           {"b.txt", vsktest::RandomBytes(2000, 2)},
                                           {"c.txt", vsktest::TextBytes(30000, 3)},
                                           {"d.txt", "d"},
                                           {"e.txt", vsktest::RandomBytes(5000, 5)}});
  ASSERT_TRUE(Start({zip}));
  ASSERT_EQ(Model().RowCount(), 5);
  // Sums the packed and unpacked sizes of rows First through Last inclusive and formats them as
  // the panels show them.
  const auto rowsTotals = [&](int First, int Last) {
    vsk::Int64 packed = 0, unpacked = 0;
    for (int r = First; r <= Last; ++r) {
      packed += CellNumber(Model().Row(r).Data.Packed);
      unpacked += CellNumber(Model().Row(r).Data.Unpacked);
    }
    return std::make_pair("Packed: " + MegabytesText(packed), "Unpacked: " + MegabytesText(unpacked));
  };
  // Row 0 becomes current with focus, so two Shift+Down presses extend the selection to rows 0 to
  // 2.
  main->Form().dfelvArchiveView->setFocus();
  main->Form().dfelvArchiveView->setCurrentIndex(Model().index(0, 0));
  QTest::keyClick(main->Form().dfelvArchiveView, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(main->Form().dfelvArchiveView, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("3 files"));
  EXPECT_EQ(main->StatusPanelText(3).toStdString(), rowsTotals(0, 2).first);
  EXPECT_EQ(main->StatusPanelText(4).toStdString(), rowsTotals(0, 2).second);
  // Moving on selects one row.
  QTest::keyClick(main->Form().dfelvArchiveView, Qt::Key_Down);
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("1 file"));
  // Row 3 is d.txt, whose one byte is the whole unpacked total.
  EXPECT_EQ(main->StatusPanelText(4).toStdString(), rowsTotals(3, 3).second);
  // Every row, and none: the whole archive.
  QTest::keyClick(main->Form().dfelvArchiveView, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("5 files"));
  // The selection is cleared on the model with no handler called, yet the totals must still fall
  // back to the whole archive.
  main->Form().dfelvArchiveView->selectionModel()->clearSelection();
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("5 files"));
  EXPECT_EQ(main->StatusPanelText(4).toStdString(), rowsTotals(0, 4).second);
}

// A list emptied for a new archive has no totals of the archive listed
// before: not while the run's end is told, nor after a New given up.
TEST_F(ArchiveView, AnEmptiedListShowsNoTotalsOfThePreviousArchive) {
  // A 3 << 20 = 3145728-byte file in its own folder gives the new archive enough work for the
  // progress window to appear before the cancel.
  const std::string zip = SampleZip();
  vsktest::WriteFile(dir.path() / "big/big.bin", vsktest::RandomBytes(3 << 20, 9));
  ASSERT_TRUE(Start({zip}));
  ASSERT_EQ(main->StatusPanelText(2), QStringLiteral("3 files"));
  // Checks an emptied list: no rows, "0 files", empty packed and unpacked panels, and the gauge at
  // 0. It runs inside the cancelled message's handler and again after the command returns.
  const auto noTotals = [&] {
    EXPECT_EQ(Model().RowCount(), 0);
    EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("0 files"));
    EXPECT_EQ(main->StatusPanelText(3), QString());
    EXPECT_EQ(main->StatusPanelText(4), QString());
    EXPECT_EQ(main->StatusGaugePosition(), 0);
  };
  // Scripts the save dialog of a new archive to pick Name in the test folder and press OK.
  const auto saveAs = [&](const std::string& Name) {
    ui.ExpectModal([=, this](QDialog& Dialog) {
      static_cast<QFileDialog&>(Dialog).selectFile(QString::fromStdString((dir.path() / Name).string()));
      return static_cast<int>(mrOk);
    });
  };
  // Cancelled while it is made.
  saveAs("new.zip");
  // The add dialog picks big/big.bin and arms a cancel for when progress shows; confirming the
  // cancel with Yes ends the run with the cancelled message.
  ui.ExpectModal([&](QDialog& Dialog) {
    auto& d = static_cast<QFileDialog&>(Dialog);
    d.setDirectory(QString::fromStdString((dir.path() / "big").string()));
    d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("big.bin"));
    CancelOnceProgressShows();
    return static_cast<int>(mrOk);
  });
  ui.ExpectMessage(dlgtext::kConfirmCancelTask, mtConfirmation, mrYes);
  ui.ExpectMessage(msgtext::kArchivingCancelled, mtError, mrOk, noTotals);
  main->Adding().acNewArchiveExecute();
  noTotals();

  // Given up in the add dialog after the listed archive went away: the
  // list stays empty, and a click on it shows no totals of the archive gone.
  main->DisplayArchive(zip);
  fs::rename(zip, dir.path() / "moved.zip");
  saveAs("other.zip");
  ui.ExpectModal([](QDialog&) { return static_cast<int>(mrCancel); });
  main->Adding().acNewArchiveExecute();
  main->List().dfelvArchiveViewClick();
  noTotals();
}

// With an archive open every archive command is on, while acInstall is off because the sample has
// no setup program.
TEST_F(ArchiveView, CommandsFollowTheArchiveType) {
  const std::string zip = SampleZip();
  ASSERT_TRUE(Start({zip}));
  for (const char* c :
       {"acCloseArchive", "acAdd", "acDelete", "acTest", "acExtract", "acViewComment", "sbViewComments", "acPassword",
        "acMakeSFX", "miSort", "miExportContentList", "acRefresh", "sbProperties", "acSelectAll"})
    EXPECT_TRUE(main->CommandEnabled(c)) << c;
  EXPECT_FALSE(main->CommandEnabled("acInstall"));
  // Closing turns the commands off and resets the title, the ratio panel to 0%, the file count,
  // the type panel and the lister's archive path.
  main->acCloseArchiveExecute();
  for (const char* c : {"acCloseArchive", "acAdd", "acExtract", "acViewComment", "miSort", "acRefresh"})
    EXPECT_FALSE(main->CommandEnabled(c)) << c;
  EXPECT_EQ(Model().RowCount(), 0);
  EXPECT_EQ(main->windowTitle(), QStringLiteral("Brevane"));
  EXPECT_EQ(main->StatusPanelText(1), QStringLiteral("0%"));
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("0 files"));
  EXPECT_TRUE(main->StatusPanelText(0).isEmpty());
  EXPECT_TRUE(main->Lister().ArchiveFile().empty());
}

TEST_F(ArchiveView, CabinetsShowTheirFoldersSharedOutAndRefuseDeletes) {
  // Builds set.cab with the external cabinet tool from two files, 1500000 and 7 bytes long; the
  // test stops if the tool is absent.
  ASSERT_TRUE(vsktest::HaveTool("gcab")) << "gcab is needed (Debian package gcab)";
  const std::string cab = Pack("set.cab", {{"big.txt", vsktest::TextBytes(1500000)}, {"small.txt", "cabinet"}},
                               "gcab -c -z {out} big.txt small.txt");
  ASSERT_TRUE(Start({cab}));
  ASSERT_EQ(Model().RowCount(), 2);
  EXPECT_EQ(Column(ColumnNamed("Unpacked")), (std::vector<std::string>{"1500000", "7"}));
  // Packed and ratio of each row agree; together they are the folder's data.
  vsk::Int64 packedSum = 0;
  for (int r = 0; r < 2; ++r) {
    const TItemData& d = Model().Row(r).Data;
    packedSum += CellNumber(d.Packed);
    EXPECT_EQ(d.Ratio, std::to_string(vsk::CompressRatio(CellNumber(d.Packed), CellNumber(d.Unpacked))) + "%");
  }
  const auto size = static_cast<vsk::Int64>(fs::file_size(cab));
  EXPECT_LT(packedSum, size);
  EXPECT_GT(packedSum, size - 1000);
  EXPECT_EQ(main->StatusPanelText(0), QStringLiteral("CAB"));
  EXPECT_EQ(main->StatusPanelText(3).toStdString(), "Packed: " + MegabytesText(packedSum));
  // One row selected shows its own ratio, as every row is compressed alike.
  auto* sel = main->Form().dfelvArchiveView->selectionModel();
  sel->select(Model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  main->List().dfelvArchiveViewClick();
  EXPECT_EQ(main->StatusPanelText(1).toStdString(), "Ratio: " + Model().Row(0).Data.Ratio);

  // Files are added to a cabinet and it is tested; deleting from it is
  // refused, and the window says so.
  EXPECT_TRUE(main->CommandEnabled("acAdd"));
  EXPECT_TRUE(main->CommandEnabled("acTest"));
  EXPECT_FALSE(main->CommandEnabled("acViewComment"));
  EXPECT_TRUE(main->CommandEnabled("acExtract"));
  // Delete must be enabled for the key press to reach the confirmation. After Yes, the refusal
  // names CAB between the message's prefix and suffix, and both the file bytes and the row count
  // stay unchanged.
  ASSERT_TRUE(main->CommandEnabled("acDelete"));
  const std::string before = vsktest::ReadFile(cab);
  ui.ExpectMessage(msgtext::kDeleteSelectedFile, mtConfirmation, mrYes);
  ui.ExpectMessage(std::string(msgtext::kCannotDeletePrefix) + "CAB" + msgtext::kCannotDeleteSuffix, mtError);
  main->dfelvArchiveViewKeyDown(Qt::Key_Delete);
  EXPECT_EQ(vsktest::ReadFile(cab), before);
  EXPECT_EQ(Model().RowCount(), 2);
}

// Opening a plain text file reports an invalid format and leaves no archive open. The recent list
// still has the zip opened before at its front, and the status light is idle.
TEST_F(ArchiveView, AFileThatIsNoArchiveLeavesTheCommandsDisabled) {
  const std::string zip = SampleZip();
  const fs::path text = dir.path() / "notes.txt";
  vsktest::WriteFile(text, "just some text, no archive at all\n");
  ASSERT_TRUE(Start({zip}));
  ASSERT_TRUE(main->CommandEnabled("acExtract"));
  ui.ExpectMessage(msgtext::kInvalidArchiveFormat, mtError);
  main->DisplayArchive(text.string());
  EXPECT_EQ(Model().RowCount(), 0);
  for (const char* c : {"acCloseArchive", "acExtract", "acAdd", "acDelete", "acTest", "acViewComment", "acRefresh",
                        "acSelectAll", "acProperties"})
    EXPECT_FALSE(main->CommandEnabled(c)) << c;
  EXPECT_EQ(main->windowTitle(), QStringLiteral("Brevane"));
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("0 files"));
  EXPECT_EQ(main->RecentList().Items().front(), zip);
  EXPECT_EQ(main->LedColor(), kLedIdle);
}

// Only a setup program at the archive's top level counts: SETUP.EXE is chosen over INSTALL.EXE and
// sub/SETUP.EXE. An archive with only sub/SETUP.EXE yields an empty setup file and disables
// Install.
TEST_F(ArchiveView, SetupProgramEnablesInstall) {
  const std::string zip = Zip("setup.zip", {{"INSTALL.EXE", "MZ"}, {"SETUP.EXE", "MZ"}, {"sub/SETUP.EXE", "MZ"}});
  ASSERT_TRUE(Start({zip}));
  EXPECT_EQ(main->SetupFile(), "SETUP.EXE");
  EXPECT_TRUE(main->CommandEnabled("acInstall"));
  const std::string nested = Zip("nested.zip", {{"sub/SETUP.EXE", "MZ"}, {"readme.txt", "r"}});
  main->DisplayArchive(nested);
  EXPECT_EQ(main->SetupFile(), "");
  EXPECT_FALSE(main->CommandEnabled("acInstall"));
}

// Mask *.txt keeps readme.txt and report.txt, 6 + 50000 = 50006 bytes unpacked, and the lister's
// file spec holds that one mask.
TEST_F(ArchiveView, FilterLimitsTheListing) {
  const std::string zip = SampleZip();
  ASSERT_TRUE(Start({zip}));
  main->Form().rcbFilter->SetText("*.txt");
  main->List().sbApplyFilterClick();
  EXPECT_EQ(Column(0), (std::vector<std::string>{"readme.txt", "report.txt"}));
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("2 files"));
  EXPECT_EQ(main->StatusPanelText(4).toStdString(), "Unpacked: " + MegabytesText(50006));
  EXPECT_EQ(main->Lister().FileSpec, (std::vector<std::string>{"*.txt"}));
  // A mask matching nothing lists nothing, and the archive stays open.
  main->Form().rcbFilter->SetText("*.none");
  // Key code 13, Return, in the filter box applies the mask just as the button does.
  main->List().rcbFilterKeyPress(13);
  EXPECT_EQ(Model().RowCount(), 0);
  // With no match, the count reads "0 file".
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("0 file"));
  EXPECT_TRUE(main->CommandEnabled("acCloseArchive"));
  EXPECT_EQ(main->windowTitle().toStdString(), "Brevane - " + zip);
  main->List().sbRemoveFilterClick();
  EXPECT_EQ(Model().RowCount(), 3);
  EXPECT_EQ(main->Form().rcbFilter->Text(), "*.*");
  // An empty box lists everything and shows "*.*".
  main->Form().rcbFilter->SetText("");
  main->List().sbApplyFilterClick();
  EXPECT_EQ(Model().RowCount(), 3);
  EXPECT_EQ(main->Form().rcbFilter->Text(), "*.*");
  // The filter box keeps its history under this settings key, up to 10 entries.
  EXPECT_EQ(main->Form().rcbFilter->RegKey(), "\\Software\\Brevane\\Filters");
  EXPECT_EQ(main->Form().rcbFilter->RegMaxCount, 10);
}

// Sorted by name without case, the rows are a.txt, B.TXT, c.doc and e.txt from d/.
TEST_F(ArchiveView, SelectionCommands) {
  const std::string zip = Zip("group.zip", {{"a.txt", "a"}, {"B.TXT", "b"}, {"c.doc", "c"}, {"d/e.txt", "e"}});
  ASSERT_TRUE(Start({zip}));
  ASSERT_EQ(Column(0), (std::vector<std::string>{"a.txt", "B.TXT", "c.doc", "e.txt"}));
  main->List().acSelectAllExecute();
  EXPECT_EQ(SelectedRows(*main), (std::vector<int>{0, 1, 2, 3}));
  main->List().acDeselectAllExecute();
  EXPECT_TRUE(SelectedRows(*main).empty());
  // The true answer accepts "*.Txt", which matches rows 0, 1 and 3 regardless of case; inverting
  // then leaves only c.doc.
  ui.ExpectInput(msgtext::kGroupPrompt, true, "*.Txt");
  main->List().acSelectGroupExecute();
  EXPECT_EQ(ui.LastInputCaption, msgtext::kSelectGroupTitle);
  EXPECT_EQ(SelectedRows(*main), (std::vector<int>{0, 1, 3}));
  // The status bar follows each selection command.
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("3 files"));
  main->List().acInvertSelectionExecute();
  EXPECT_EQ(SelectedRows(*main), (std::vector<int>{2}));
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("1 file"));
  main->List().acSelectAllExecute();
  main->List().acDeselectAllExecute();
  // With nothing selected, the count falls back to all four files.
  EXPECT_EQ(main->StatusPanelText(2), QStringLiteral("4 files"));
  main->List().acInvertSelectionExecute();
  main->List().acInvertSelectionExecute();
  // After a double invert the selection is empty again; "?.TXT" matches the same three one-letter
  // names, and the false answer further down cancels the input and selects nothing.
  ui.ExpectInput(msgtext::kGroupPrompt, true, "?.TXT");
  main->List().acDeselectGroupExecute();
  EXPECT_EQ(ui.LastInputCaption, msgtext::kDeselectGroupTitle);
  EXPECT_TRUE(SelectedRows(*main).empty());
  ui.ExpectInput(msgtext::kGroupPrompt, false);
  main->List().acSelectGroupExecute();
  EXPECT_TRUE(SelectedRows(*main).empty());
}

// A 400-character folder path in the scan status and in a status tip must not widen the 760-pixel
// window, while panel 5 keeps the full text.
TEST_F(ArchiveView, StatusTextsKeepTheWindowsSizeAndEndWithTheJob) {
  ASSERT_TRUE(Start({SampleZip()}));
  main->show();
  main->resize(760, 480);
  const std::string longName = "/" + std::string(400, 'd') + "/file.txt";
  // The zip writer's activate, scan-status and deactivate events are fed by hand in the order an
  // archiving job raises them.
  main->Events().vskZipActivate(*main->Components().Writer(vsk::atZip));
  main->Events().vskZipFileScanStatus(*main->Components().Writer(vsk::atZip), longName, 12, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(main->width(), 760);
  main->Events().vskZipDeactivate(*main->Components().Writer(vsk::atZip));
  QStatusTipEvent tip(QString::fromStdString(longName));
  QCoreApplication::sendEvent(main, &tip);
  QCoreApplication::processEvents();
  EXPECT_EQ(main->width(), 760);
  EXPECT_EQ(main->StatusPanelText(5).toStdString(), longName);  // cut only where shown
  // A job that ends leaves no hint of what was pointed at before it.
  ui.ExpectMessage(msgtext::kNoErrorsFound, mtInformation);
  main->Tools().acTestExecute();
  EXPECT_TRUE(main->StatusPanelText(5).isEmpty());
}

// After a refresh in a 1000-pixel window, the name column is wider than the long name drawn in the
// list's font.
TEST_F(ArchiveView, ColumnsWidenToTheirTextsUnlessTheUserSizedThem) {
  const std::string longName = "LibarchiveAddingTestWithAFairlyLongName.html";
  ASSERT_TRUE(Start({Zip("long.zip", {{longName, "x"}})}));
  main->show();
  main->resize(1000, 600);
  main->List().acRefreshExecute();
  QHeaderView* header = main->Form().dfelvArchiveView->header();
  const QFontMetrics fm(main->Form().dfelvArchiveView->font());
  EXPECT_GT(header->sectionSize(0), fm.horizontalAdvance(QString::fromStdString(longName)));
  // A width the user gave stays through the next listing.
  header->resizeSection(0, 40);
  main->List().acRefreshExecute();
  EXPECT_EQ(header->sectionSize(0), 40);
}

// The first refresh keeps the three rows; once the file is deleted, refresh reports it, empties
// the list, resets the title and turns close off.
TEST_F(ArchiveView, ARefreshOfAVanishedArchiveClosesIt) {
  const std::string zip = SampleZip();
  ASSERT_TRUE(Start({zip}));
  main->List().acRefreshExecute();
  EXPECT_EQ(Model().RowCount(), 3);
  fs::remove(zip);
  ui.ExpectMessage(msgtext::kArchiveVanished, mtError);
  main->List().acRefreshExecute();
  EXPECT_EQ(Model().RowCount(), 0);
  EXPECT_EQ(main->windowTitle(), QStringLiteral("Brevane"));
  EXPECT_FALSE(main->CommandEnabled("acCloseArchive"));
}

// Starting with no archive, the open dialog's title, its three name filters and its existing-file
// mode are checked before the zip is picked. The chosen folder is then stored in the OpenLastPath
// setting.
TEST_F(ArchiveView, OpeningThroughTheDialogAndTheRecentList) {
  const std::string zip = SampleZip();
  ASSERT_TRUE(Start({}));
  ui.ExpectModal([&](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Open Archive ..."));
    auto& d = static_cast<TOpenDialog&>(Dialog);
    EXPECT_EQ(d.nameFilters().size(), 3);
    EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
    d.selectFile(QString::fromStdString(zip));
    return static_cast<int>(mrOk);
  });
  main->acOpenArchiveExecute();
  EXPECT_EQ(Model().RowCount(), 3);
  EXPECT_EQ(main->Form().rcbFilter->Text(), "*.*");
  EXPECT_EQ(ReadSettingString("Folders", "OpenLastPath"), dir.str());
  // The next dialog opens in that folder; cancelling keeps the archive.
  ui.ExpectModal([&](QDialog& Dialog) {
    EXPECT_EQ(static_cast<QFileDialog&>(Dialog).directory().absolutePath().toStdString(), dir.str());
    return static_cast<int>(mrCancel);
  });
  main->acOpenArchiveExecute();
  EXPECT_EQ(Model().RowCount(), 3);

  // The recent list opens the archive by path and reports a missing one; after close, its menu's
  // first item reopens the zip.
  main->acCloseArchiveExecute();
  main->dfmruMainListMRUItemClick(zip);
  EXPECT_EQ(Model().RowCount(), 3);
  ui.ExpectMessage(msgtext::kMruFileMissing, mtError);
  main->dfmruMainListMRUItemClick((dir.path() / "gone.zip").string());
  ASSERT_FALSE(main->pmMRUListMenu()->actions().isEmpty());
  main->acCloseArchiveExecute();
  main->pmMRUListMenu()->actions().front()->trigger();
  EXPECT_EQ(Model().RowCount(), 3);
}

}  // namespace
}  // namespace brevane::testing
