/*
 * Fills and manages the main window's archive list through the window context W. DisplayArchive
 * sets the current folder and the filter mask, then calls RefreshList. RefreshList points the
 * lister at the file and activates it. The lister then calls the handlers wired by Connect:
 * activate clears the model, each read adds a row, and deactivate restores the status bar. After
 * the listing, the rows are sorted and the totals shown. Column widths and order persist in the
 * registry. FSizingColumns separates the program's own resizes from the user's, which
 * FUserSizedColumns keeps.
 */
#include "app/main/listcommands.h"

#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/components/regcontrols.h"
#include "app/main/archivemodel.h"
#include "app/main/filetypes.h"
#include "app/main/folders.h"
#include "app/main/messages.h"
#include "app/main/settings.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "app/main/viewtexts.h"
#include "platform/registry.h"

namespace brevane {

namespace {

// Each value under this key is named by a column caption and holds "width,visual position".
constexpr const char* kListLayoutKey = "\\Software\\Brevane\\ArchiveView\\Columns";

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TListCommands::TListCommands(TWindowContext& Window) : W(Window) {}

void TListCommands::Connect() {
  vsk::TVorsk& lister = W.Lister();
  // Connect must run before any listing, or Activate adds no rows.
  lister.OnRead = [this](vsk::TZipCommon& Sender, const vsk::TReportedEntry& Entry, vsk::Int64 Offset, int Filenum) {
    vskVorskRead(Sender, Entry, Offset, Filenum);
  };
  lister.OnActivate = [this](vsk::TZipCommon& Sender) { vskVorskActivate(Sender); };
  lister.OnDeactivate = [this](vsk::TZipCommon& Sender) { vskVorskDeactivate(Sender); };
}

// ---- listing

void TListCommands::DisplayArchive(const std::string& FileName) {
  vsk::TVorsk& lister = W.Lister();
  std::error_code ec;
  // Errors are ignored through ec, so a path that cannot be made absolute still goes on to
  // RefreshList, which reports what fails.
  const std::string path = std::filesystem::absolute(FileName, ec).lexically_normal().string();
  // An archive viewed out of another lies in a temporary folder that goes
  // at exit: the folder a user would work in is that of the archive it came
  // from, and the temporary path is no recent archive.
  const bool temporary = InTempFolder(path);
  QDir::setCurrent(Q(temporary ? W.ArchiveFolderToOffer(path) : ParentFolder(path)));
  lister.FileSpec.clear();
  const std::string filter = W.FilterBox().Text();
  // An empty filter box lists everything as "*.*".
  lister.FileSpec.push_back(filter.empty() ? "*.*" : filter);
  RefreshList(path);
  if (vsk::IsValidArcType(lister.ArcType()) && !lister.FileSpec.empty()) {
    // The recent list grows unless the run's KeepRecentList is set, and never with a temporary
    // path.
    if (!W.Run().KeepRecentList && !temporary) W.AddRecent(lister.ArchiveFile());
    W.ShowTitle(lister.ArchiveFile());
  } else {
    W.ShowTitle("");
  }
}

bool TListCommands::RefreshList(const std::string& FileName) {
  vsk::TVorsk& lister = W.Lister();
  TArchiveViewModel& model = W.Model();
  bool result = false;
  W.ApplicationBusy();
  // The old rows and sort state go before the new file is tried, so a failed listing leaves an
  // empty list sorted by the first column.
  model.Clear();
  ResetSort();
  if (!FileName.empty()) {
    std::string failure;
    try {
      // A failure to open the file is caught and shown as its message, not passed on.
      lister.SetArchiveFile(FileName);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (failure.empty() && vsk::IsValidArcType(lister.ArcType())) {
      if (lister.FileSpec.empty()) lister.FileSpec.push_back("*.*");
      // Cleared before Activate, because vskVorskRead notes the setup file row by row during the
      // listing.
      FSetupFile.clear();
      lister.Activate();
      // DisplayTotals later compares the model's row count with this to tell whether the lister's
      // totals still describe the list.
      FListedRows = model.RowCount();
      // Rows arrive in archive order; sorting once at the end applies the column just reset.
      model.sort(FSortColumn, FSortOrder);
      W.EnableMenus();
      DisplayTotals(false);
      result = true;
    } else {
      ShowError(failure.empty() ? msgtext::kInvalidArchiveFormat : failure);
      // Nothing is listed, so no command may act on the file.
      W.EnableMenus();
      ResetTotals();
    }
  }
  W.ApplicationWaiting();
  // The rows are in the view once the update has ended.
  if (result && !model.Updating()) FitColumns();
  // A close requested while the listing ran is carried out now, and the call reports false even
  // when the archive was listed.
  if (W.Run().CloseAfterRun) {
    W.Run().CloseAfterRun = false;
    W.CloseArchive();
    return false;
  }
  return result;
}

void TListCommands::vskVorskActivate(vsk::TZipCommon&) {
  W.ApplicationBusy();
  W.Model().Clear();
  W.SetSimplePanel(true);
}

void TListCommands::vskVorskDeactivate(vsk::TZipCommon&) {
  W.SetSimpleText(QString());
  W.ApplicationWaiting();
}

void TListCommands::vskVorskRead(vsk::TZipCommon&, const vsk::TReportedEntry& Entry, vsk::Int64 Offset, int) {
  // Runs without a user interface add no rows, so the model stays empty.
  if (!W.Interactive()) return;
  const vsk::TVorsk& v = W.Lister();
  TArchiveViewModel& model = W.Model();
  TFileTypes& types = W.FileTypes();
  TViewRow row;
  const std::string name = vsk::PathFilePart(Entry.Name);
  const QString fullName = Q(Entry.Name);
  row.Caption = Q(name);
  row.Encrypted = Entry.Encrypted;
  row.IconIndex = types.IconIndex(fullName);
  row.Data = MakeItemData(v);
  const auto& columns = model.Columns();
  // Column 0 is the caption, so column i goes to Cells[i - 1]. With four columns, columns 1 to 3
  // fill Cells[0] to Cells[2]. Cells is sized only when some column keeps its text, so a row may
  // have none.
  for (std::size_t i = 1; i < columns.size(); ++i) {
    if (!TArchiveViewModel::KeptInCells(columns[i])) continue;
    if (row.Cells.empty()) row.Cells.resize(columns.size() - 1);
    // The type name is looked up only for the file type column.
    const std::string type = columns[i] == vcFileType ? types.TypeName(fullName).toStdString() : std::string();
    row.Cells[i - 1] = Q(CellText(columns[i], v, row.Data, Offset, type));
  }
  NoteSetupFile(FSetupFile, name, row.Data.Folder);
  model.AddRow(std::move(row));
}

bool TListCommands::ArchiveVanished() {
  if (IsFile(W.Lister().ArchiveFile())) return false;
  ShowError(msgtext::kArchiveVanished);
  W.CloseArchive();
  return true;
}

void TListCommands::acRefreshExecute() {
  if (!ArchiveVanished()) DisplayArchive(W.Lister().ArchiveFile());
}

// ---- columns

void TListCommands::GenerateColumns() {
  const std::vector<TViewColumn> columns = ShownColumns(Options);
  W.Model().SetColumns(columns);
  QTreeView& view = W.ListView();
  QHeaderView* header = view.header();
  // The widths are those of a system font five pixels wide on average.
  const double scale = std::max(1.0, view.fontMetrics().averageCharWidth() / 5.0);
  // The columns are new, so earlier user sizes no longer apply.
  FUserSizedColumns.clear();
  // The header's resize signals reach ColumnResized; with this flag set, these resizes are not
  // taken as the user's.
  FSizingColumns = true;
  for (std::size_t i = 0; i < columns.size(); ++i)
    header->resizeSection(static_cast<int>(i), static_cast<int>(ColumnDef(columns[i]).Width * scale));
  FSizingColumns = false;
  ResetSort();
}

void TListCommands::FitColumns() {
  QTreeView& view = W.ListView();
  QHeaderView* header = view.header();
  // A column never takes more than half of the list's width this way.
  const int widest = std::max(120, view.viewport()->width() / 2);
  FSizingColumns = true;
  for (int c = 0; c < W.Model().columnCount(); ++c) {
    if (FUserSizedColumns.count(c) || header->isSectionHidden(c)) continue;
    // The view measures the texts (of the rows about those shown) and its
    // caption; a column only ever grows here.
    const int before = header->sectionSize(c);
    view.resizeColumnToContents(c);
    // With a width of 80 before, a content width of 400 and a limit of 300, the column becomes
    // 300. With a content width of 50, it stays at 80.
    header->resizeSection(c, std::max(before, std::min(widest, header->sectionSize(c))));
  }
  FSizingColumns = false;
}

void TListCommands::GenerateSortMenu() {
  QMenu& menu = W.SortMenu();
  menu.clear();
  const auto& columns = W.Model().Columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    QAction* item = menu.addAction(Q(ColumnDef(columns[i]).SortCaption));
    item->setData(static_cast<int>(i));
    QObject::connect(item, &QAction::triggered, &W.Widget(), [this, i] { miSortClick(static_cast<int>(i)); });
  }
}

void TListCommands::ColumnResized(int Column) {
  if (!FSizingColumns) FUserSizedColumns.insert(Column);
}

void TListCommands::LoadLayout() {
  // Without the saved key, the default layout stays and no key is opened.
  if (!vsk::TRegistry(vsk::HKEY_CURRENT_USER).KeyExists(kListLayoutKey)) return;
  try {
    vsk::TRegistry reg(vsk::HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(kListLayoutKey)) return;
    const TArchiveViewModel& model = W.Model();
    QHeaderView* header = W.ListView().header();
    std::vector<std::pair<int, int>> positions;  // (saved position, column)
    for (int c = 0; c < model.columnCount(); ++c) {
      const std::string caption = model.Caption(c).toStdString();
      // Only string values are read, and each must split into exactly two numbers.
      if (!reg.ValueExists(caption) || reg.GetDataType(caption) != vsk::rdString) continue;
      const QStringList parts = Q(reg.ReadString(caption)).split(QLatin1Char(','));
      if (parts.size() != 2) continue;
      bool okWidth = false, okPos = false;
      const int w = parts[0].toInt(&okWidth), pos = parts[1].toInt(&okPos);
      // A width outside 10 to 2000 is ignored, but that column's saved position still counts.
      if (okWidth && w >= 10 && w <= 2000) {
        FSizingColumns = true;
        header->resizeSection(c, w);
        FSizingColumns = false;
      }
      if (okPos) positions.emplace_back(pos, c);
    }
    reg.CloseKey();
    // Pairs sort by saved position, and columns are moved to slots 0, 1, 2 and so on in that
    // order, so gaps close. For example, saved positions col0→2, col1→0, col2→1 put col1 first,
    // col2 second and col0 third.
    std::sort(positions.begin(), positions.end());
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const int column = positions[i].second;
      header->moveSection(header->visualIndex(column), static_cast<int>(i));
    }
  } catch (const vsk::ERegistryException&) {
  }
}

void TListCommands::SaveLayout() {
  try {
    const TArchiveViewModel& model = W.Model();
    const QHeaderView* header = W.ListView().header();
    std::vector<std::pair<std::string, std::string>> values;
    // Every model column is saved, hidden ones included, with its current size and visual index.
    for (int c = 0; c < model.columnCount(); ++c)
      values.emplace_back(model.Caption(c).toStdString(),
                          std::to_string(header->sectionSize(c)) + "," + std::to_string(header->visualIndex(c)));
    ReplaceKeyValues(vsk::HKEY_CURRENT_USER, kListLayoutKey, values);
  } catch (const vsk::ERegistryException&) {
  }
}

// ---- sorting

int TListCommands::dfelvArchiveViewSortItems(int Row1, int Row2, int Column) const {
  return W.Model().CompareRows(Row1, Row2, Column);
}

void TListCommands::miSortClick(int Column) {
  // A new column always starts ascending. Only a repeat click on the same column reverses the
  // order.
  if (Column != FSortColumn) {
    FSortColumn = Column;
    FSortOrder = Qt::AscendingOrder;
  } else {
    FSortOrder = FSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  }
  W.ListView().header()->setSortIndicator(FSortColumn, FSortOrder);
  W.Model().sort(FSortColumn, FSortOrder);
}

void TListCommands::dfelvArchiveViewColumnClick(int Column) { miSortClick(Column); }

void TListCommands::ResetSort() {
  FSortColumn = 0;
  FSortOrder = Qt::AscendingOrder;
  W.ListView().header()->setSortIndicator(0, Qt::AscendingOrder);
}

// ---- the filter bar

void TListCommands::sbApplyFilterClick() {
  vsk::TVorsk& lister = W.Lister();
  TRegComboBox& filter = W.FilterBox();
  // Without a listed archive, the mask is left as typed and nothing is relisted, but the box still
  // gets focus.
  if (vsk::IsValidArcType(lister.ArcType())) {
    lister.FileSpec.clear();
    const std::string text = filter.Text();
    if (!text.empty()) {
      lister.FileSpec.push_back(text);
    } else {
      lister.FileSpec.push_back("*.*");
      // The box shows the mask actually applied.
      filter.SetText("*.*");
    }
    DisplayArchive(lister.ArchiveFile());
  }
  filter.setFocus();
}

void TListCommands::sbRemoveFilterClick() {
  W.FilterBox().SetText("");
  sbApplyFilterClick();
}

void TListCommands::rcbFilterSelect() { sbApplyFilterClick(); }

void TListCommands::rcbFilterKeyPress(char Key) {
  // Only Enter (character 13) applies the mask; other keys just edit it.
  if (Key == 13) sbApplyFilterClick();
}

void TListCommands::SetFilterText(const std::string& Text) { W.FilterBox().SetText(Text); }

// ---- selection

// The selection commands show the totals of what they selected, as a click does.
void TListCommands::acSelectAllExecute() {
  W.ListView().selectAll();
  dfelvArchiveViewClick();
}

void TListCommands::acDeselectAllExecute() {
  W.ListView().clearSelection();
  dfelvArchiveViewClick();
}

void TListCommands::acInvertSelectionExecute() {
  const TArchiveViewModel& model = W.Model();
  if (model.RowCount() == 0) return;
  // One range covering column 0 of every row; with the Rows flag, Toggle flips each whole row.
  const QItemSelection all(model.index(0, 0), model.index(model.RowCount() - 1, 0));
  W.ListView().selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
  dfelvArchiveViewClick();
}

void TListCommands::SelectByMask(bool Select) {
  std::string mask;
  if (!UI().InputQuery(Select ? msgtext::kSelectGroupTitle : msgtext::kDeselectGroupTitle, msgtext::kGroupPrompt, mask))
    return;
  const TArchiveViewModel& model = W.Model();
  QItemSelection matching;
  int first = -1;
  // Collects matching rows as contiguous ranges. If rows 0, 1 and 3 match, the ranges are 0–1 and
  // 3–3. A call with no open run does nothing.
  const auto flush = [&](int last) {
    if (first >= 0) matching.select(model.index(first, 0), model.index(last, 0));
    first = -1;
  };
  for (int r = 0; r < model.RowCount(); ++r) {
    if (GroupMaskMatches(model.Row(r).Caption.toStdString(), mask)) {
      if (first < 0) first = r;
    } else {
      flush(r - 1);
    }
  }
  // Closes a run that reaches the last row.
  flush(model.RowCount() - 1);
  W.ListView().selectionModel()->select(
      matching, (Select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
  dfelvArchiveViewClick();
}

void TListCommands::acSelectGroupExecute() { SelectByMask(true); }

void TListCommands::acDeselectGroupExecute() { SelectByMask(false); }

void TListCommands::dfelvArchiveViewClick() {
  const vsk::TVorsk& lister = W.Lister();
  // Without a listed archive, the status bar keeps what it shows.
  if (vsk::IsValidArcType(lister.ArcType()) && !lister.ArchiveFile().empty()) DisplayTotals(true);
}

// ---- totals in the status bar

void TListCommands::ResetTotals() { W.ShowTotals({"", "0%", 0, "0 files", "", ""}); }

void TListCommands::DisplayTotals(bool SelectedOnly) {
  if (!W.Interactive()) return;
  const TArchiveViewModel& model = W.Model();
  const vsk::TVorsk& lister = W.Lister();
  const QModelIndexList selected = W.ListView().selectionModel()->selectedRows();
  // With no rows selected, even a selection command shows the whole list's totals.
  if (selected.isEmpty()) SelectedOnly = false;
  vsk::Int64 count = 0, packed = 0, unpacked = 0;
  if (SelectedOnly) {
    count = selected.size();
    for (const QModelIndex& i : selected) {
      const TItemData& d = model.Row(i.row()).Data;
      // Selected totals are summed from each row's own cells, not taken from the lister.
      packed += CellNumber(d.Packed);
      unpacked += CellNumber(d.Unpacked);
    }
  } else {
    count = model.RowCount();
    // The lister's totals are the list's only while it shows what the
    // lister listed: a list emptied for an archive being made has none.
    if (count != FListedRows) {
      ResetTotals();
      W.SetSimplePanel(false);
      W.UpdateStatusBar();
      return;
    }
    // The whole list's totals come from the lister's figures for the last listing.
    packed = static_cast<vsk::Int64>(lister.PackedTotal);
    unpacked = static_cast<vsk::Int64>(lister.UnpackedTotal);
  }
  W.ShowTotals(MakeTotalsTexts(lister.ArcType(), count, packed, unpacked));
  W.SetSimplePanel(false);
  W.UpdateStatusBar();
}

}  // namespace brevane
