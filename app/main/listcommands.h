#pragma once
// The main window's archive list: listing an archive with the lister (the
// rows it reports, the setup program it names), the columns and their
// widths, sorting, the filter bar's mask, the selection commands and the
// totals the status bar shows of the list or its selection.

#include <Qt>
#include <set>
#include <string>

#include "app/main/windowcontext.h"
#include "archive/formats/lister/vorsk.h"

namespace brevane {

class TListCommands {
 public:
  explicit TListCommands(TWindowContext& Window);
  TListCommands(const TListCommands&) = delete;
  TListCommands& operator=(const TListCommands&) = delete;

  // Connects the lister's handlers: what it reports fills the list.
  void Connect();

  // ---- listing
  // Lists FileName (made absolute) with the filter box's mask; a listed
  // archive the user opened joins the recent list and names the window.
  void DisplayArchive(const std::string& FileName);
  // Lists FileName as it is now; false when it could not be listed.
  bool RefreshList(const std::string& FileName);
  // The open archive is gone: said so, and it is closed.
  bool ArchiveVanished();
  void acRefreshExecute();
  // The setup program the last listing found in the archive ("" none).
  const std::string& SetupFile() const { return FSetupFile; }

  // ---- columns
  // The columns the options show, at their default widths, sorted by the first.
  void GenerateColumns();
  // The Sort submenu: one item per column shown.
  void GenerateSortMenu();
  // The widths and order the user gave the columns, kept in the registry.
  void LoadLayout();
  void SaveLayout();
  // The view's header resized Column: sized by the user unless the list did it.
  void ColumnResized(int Column);

  // ---- sorting
  int dfelvArchiveViewSortItems(int Row1, int Row2, int Column) const;
  // Sorts by Column, ascending; a second click on the sort column reverses it.
  void miSortClick(int Column);
  void dfelvArchiveViewColumnClick(int Column);
  // The list goes back to its first column, ascending.
  void ResetSort();

  // ---- the filter bar
  void sbApplyFilterClick();
  void sbRemoveFilterClick();
  void rcbFilterSelect();
  void rcbFilterKeyPress(char Key);
  void SetFilterText(const std::string& Text);

  // ---- selection
  void acSelectAllExecute();
  void acDeselectAllExecute();
  void acInvertSelectionExecute();
  void acSelectGroupExecute();
  void acDeselectGroupExecute();
  // The selection changed: the status bar shows the selected rows' totals.
  void dfelvArchiveViewClick();

  // ---- totals in the status bar
  void ResetTotals();
  // The totals of the selected rows (of the whole list without a
  // selection or unless SelectedOnly).
  void DisplayTotals(bool SelectedOnly);

 private:
  void vskVorskRead(vsk::TZipCommon& Sender, const vsk::TReportedEntry& Entry, vsk::Int64 Offset, int Filenum);
  void vskVorskActivate(vsk::TZipCommon& Sender);
  void vskVorskDeactivate(vsk::TZipCommon& Sender);
  // Widens the columns the user did not size to fit the texts they show.
  void FitColumns();
  // Selects (or deselects) the rows whose captions match a mask the user gives.
  void SelectByMask(bool Select);

  TWindowContext& W;
  int FSortColumn = 0;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;
  // Columns the user sized keep their width; the others grow to
  // fit their texts after each listing.
  std::set<int> FUserSizedColumns;
  bool FSizingColumns = false;
  // The rows the last listing gave.
  int FListedRows = -1;
  std::string FSetupFile;
};

}  // namespace brevane
