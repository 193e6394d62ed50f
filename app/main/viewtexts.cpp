/*
 * Turns the lister's reported entry into the list view's cell texts and derives from the options
 * or the archive type the column table, sort keys and comparisons, status bar totals, the command
 * enabling table, the list view's extended styles and the toolbar buttons. MakeItemData builds an
 * entry's date, size, ratio and folder texts once, and CellText then takes a column's text from
 * those or straight from the entry. Sorting goes from a column caption to a rule (SortRuleFor),
 * from each cell text to a key (MakeSortKey), then compares keys.
 */
#include "app/main/viewtexts.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/main/formatsettings.h"
#include "app/main/wildcard.h"
#include "archive/core/compbase.h"
#include "archive/core/numbers.h"
#include "archive/formats/lister/vorsk.h"
#include "base/textcase.h"

namespace brevane {

namespace {

// ColumnDef indexes this table by the TViewColumn value, so row i must hold column i. The File
// Name row has no setting and is always shown. Its captions are the strings SortRuleFor tests.
constexpr std::array<TColumnDef, kViewColumnCount> kColumns{{
    {vcFileName, "File Name", 120, false, nullptr, "File Name"},
    {vcDate, "Date", 100, false, &TOptions::ColDate, "Date"},
    {vcPacked, "Packed", 75, true, &TOptions::ColPacked, "Packed"},
    {vcUnpacked, "Unpacked", 75, true, &TOptions::ColUnpacked, "Unpacked"},
    {vcRatio, "Ratio", 70, true, &TOptions::ColRatio, "Ratio"},
    {vcMethod, "Method", 90, false, &TOptions::ColMethod, "Method"},
    {vcAttr, "Attr", 60, false, &TOptions::ColAttributes, "Attributes"},
    {vcFolder, "Folder", 150, false, &TOptions::ColPath, "Folder"},
    {vcFileType, "File Type", 120, false, &TOptions::ColFileType, "File Type"},
    {vcCRC, "CRC", 90, false, &TOptions::ColCRC, "CRC"},
    {vcFileOffset, "File Offset", 90, true, &TOptions::ColFileOffset, "File Offset"},
    {vcEncrypted, "Encrypted", 60, false, &TOptions::ColEncrypted, "Encrypted"},
    {vcVolumeID, "Volume ID", 120, false, &TOptions::ColVolumeID, "Volume ID"},
    {vcFileComment, "File Comment", 120, false, &TOptions::ColFileComment, "File Comment"},
}};

// Removes the last character: the ratio's "%" or the folder text's last character. An empty string
// stays empty.
std::string DropLast(const std::string& s) { return s.empty() ? s : s.substr(0, s.size() - 1); }

// Brings a std::string::compare result to -1, 0 or 1.
int Sign(vsk::Int64 v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

const std::array<TColumnDef, kViewColumnCount>& ColumnDefs() { return kColumns; }

const TColumnDef& ColumnDef(TViewColumn Column) { return kColumns[static_cast<std::size_t>(Column)]; }

// Columns come in table order, each shown when it has no setting or its TOptions flag is true.
std::vector<TViewColumn> ShownColumns(const TOptions& Options) {
  std::vector<TViewColumn> shown;
  for (const auto& c : kColumns)
    if (!c.Setting || Options.*c.Setting) shown.push_back(c.Column);
  return shown;
}

// The ratio is cut toward zero by the int cast: 45.7 gives "45%".
TItemData MakeItemData(const vsk::TVorsk& Vorsk) {
  const vsk::TReportedEntry& entry = Vorsk.Reported();
  TItemData d;
  d.Date = DateTimeToStr(entry.FileDate);
  d.Packed = std::to_string(entry.PackedSize);
  d.Unpacked = std::to_string(entry.UnpackedSize);
  d.Ratio = std::to_string(static_cast<int>(entry.Ratio)) + "%";
  d.Folder = vsk::PathFolderPart(entry.Name);
  return d;
}

std::string CellText(TViewColumn Column, const vsk::TVorsk& Vorsk, const TItemData& Data, vsk::Int64 Offset,
                     const std::string& TypeName) {
  const vsk::TReportedEntry& entry = Vorsk.Reported();
  switch (Column) {
    case vcFileName:
      return vsk::PathFilePart(entry.Name);
    case vcDate:
      return Data.Date;
    case vcPacked:
      return Data.Packed;
    case vcUnpacked:
      return Data.Unpacked;
    case vcRatio:
      return Data.Ratio;
    case vcMethod:
      return entry.MethodText;
    case vcAttr:
      // The attribute text built with '_' as its second argument, then the raw number in
      // parentheses, as in "... (32)".
      return Vorsk.AttrToString(entry.ExternalAttr, '_', entry.HostSystem) + " (" + std::to_string(entry.ExternalAttr) +
             ")";
    case vcFolder:
      return Data.Folder;
    case vcFileType:
      return TypeName;
    case vcCRC: {
      // Eight hex digits and the terminator: CRC 0x1A2B gives "00001A2B".
      char buf[9];
      std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(entry.CRC));
      return buf;
    }
    case vcFileOffset:
      return std::to_string(Offset);
    case vcEncrypted:
      return entry.Encrypted ? "Yes" : "No";
    case vcVolumeID:
      return entry.VolumeName;
    case vcFileComment:
      return entry.Comment;
  }
  // Reached only for a value outside the enum.
  return {};
}

// Only root entries (empty folder) named SETUP.EXE or INSTALL.EXE in any case count. The first
// found is kept, but a SETUP.EXE replaces an INSTALL.EXE found before it, so with both present
// setup wins whatever their order.
void NoteSetupFile(std::string& SetupFile, const std::string& Name, const std::string& Folder) {
  if (!Folder.empty()) return;
  const std::string up = vsk::AsciiUpperCase(Name);
  if (up != "SETUP.EXE" && up != "INSTALL.EXE") return;
  if (SetupFile.empty())
    SetupFile = Name;
  else if (vsk::AsciiUpperCase(SetupFile) == "INSTALL.EXE" && up == "SETUP.EXE")
    SetupFile = Name;
}

// Any caption not named here sorts as upper-cased text.
TSortRule SortRuleFor(const std::string& Caption) {
  if (Caption == "File Name") return srCaption;
  if (Caption == "Date") return srDate;
  if (Caption == "Packed" || Caption == "Unpacked" || Caption == "File Offset") return srInteger;
  if (Caption == "Ratio") return srRatio;
  if (Caption == "Folder") return srFolder;
  return srText;
}

// Leading spaces are skipped and from_chars stops at the first non-digit, so "12 KB" gives 12.
// Text with no leading number, or a number out of range, gives 0.
vsk::Int64 CellNumber(const std::string& Text) {
  vsk::Int64 v = 0;
  const char* b = Text.data();
  const char* e = b + Text.size();
  while (b < e && *b == ' ') ++b;
  const auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() ? v : 0;
}

// Only the field the rule reads is set, and a date that does not parse leaves Date at its default.
// Ratio drops its last character first ("45%" gives 45), and folder drops its last character
// before upper-casing.
TSortKey MakeSortKey(TSortRule Rule, const std::string& Text) {
  TSortKey k;
  switch (Rule) {
    case srDate: {
      vsk::TDateTime d = 0;
      if (TryStrToDateTime(Text, d)) k.Date = d;
      break;
    }
    case srInteger:
      k.Number = CellNumber(Text);
      break;
    case srRatio:
      k.Number = CellNumber(DropLast(Text));
      break;
    case srFolder:
      k.Text = vsk::AsciiUpperCase(DropLast(Text));
      break;
    case srCaption:
    case srText:
      k.Text = vsk::AsciiUpperCase(Text);
      break;
  }
  return k;
}

int CompareKeys(TSortRule Rule, const TSortKey& A, const TSortKey& B) {
  switch (Rule) {
    case srDate: {
      // Dates count days, so this is one millisecond. Dates closer than that compare equal, which
      // keeps values that came back from text at slightly different precision together.
      constexpr double kMillisecond = 1.0 / 86400000.0;
      const double diff = A.Date - B.Date;
      if (std::fabs(diff) < kMillisecond) return 0;
      return diff < 0 ? -1 : 1;
    }
    case srInteger:
    case srRatio:
      return A.Number < B.Number ? -1 : A.Number > B.Number ? 1 : 0;
    case srCaption:
    case srFolder:
    case srText:
      // Byte-wise comparison of the upper-cased texts, so case is ignored for ASCII letters only.
      return Sign(A.Text.compare(B.Text));
  }
  return 0;
}

int CompareCells(TSortRule Rule, const std::string& A, const std::string& B) {
  // Both keys are built anew on every comparison.
  return CompareKeys(Rule, MakeSortKey(Rule, A), MakeSortKey(Rule, B));
}

// Counts of 0 and 1 both take the singular: "0 file", "1 file", "2 files".
std::string FilesText(vsk::Int64 Count) { return std::to_string(Count) + (Count > 1 ? " files" : " file"); }

std::string MegabytesText(vsk::Int64 Bytes) {
  char buf[64];
  // 1048576 bytes to the MB with two decimals: 1572864 gives "1.50 MB".
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(Bytes) / 1048576.0);
  return std::string(buf) + " MB";
}

std::string TypeNameText(vsk::TArcType Type) {
  std::string name(vsk::ArcTypeName(Type));
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
  while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.erase(name.begin());
  return name;
}

TTotalsTexts MakeTotalsTexts(vsk::TArcType Type, vsk::Int64 Count, vsk::Int64 Packed, vsk::Int64 Unpacked) {
  TTotalsTexts t;
  t.ArcType = TypeNameText(Type);
  t.RatioPosition = vsk::CompressRatio(static_cast<double>(Packed), static_cast<double>(Unpacked));
  t.Ratio = "Ratio: " + std::to_string(t.RatioPosition) + "%";
  t.Files = FilesText(Count);
  t.Packed = "Packed: " + MegabytesText(Packed);
  t.Unpacked = "Unpacked: " + MegabytesText(Unpacked);
  return t;
}

// Each name in this list follows only whether the type is valid. Install also needs a setup
// program found by the listing. The rest follow the type's row and capabilities.
std::vector<std::pair<std::string, bool>> EnableMenusTable(vsk::TArcType Type, bool HaveSetupFile) {
  using namespace vsk;
  const bool valid = IsValidArcType(Type);
  std::vector<std::pair<std::string, bool>> t;
  for (const char* name :
       {"acCloseArchive", "acMoveArchive",       "acCopyArchive", "acRenameArchive", "acDeleteArchive", "acProperties",
        "acPrint",        "miExportContentList", "acMailArchive", "acRefresh",       "acViewSelected",  "acSelectAll",
        "acDeselectAll",  "acInvertSelection",   "acSelectGroup", "acDeselectGroup", "miSort",          "acSearch",
        "acVirusScan",    "acCheckOut",          "sbProperties"})
    t.emplace_back(name, valid);
  t.emplace_back("acInstall", valid && HaveSetupFile);
  t.emplace_back("acMakeSFX", !ArcTypeRow(Type).SfxStub.empty());
  t.emplace_back("acPassword", ArcTypeCanEncrypt(Type));
  // Files are added to a cabinet by rebuilding it. Its writer refuses to
  // delete entries, and the window says so when asked.
  const bool writable = ArcTypeHasWriter(Type);
  t.emplace_back("acAdd", writable);
  t.emplace_back("acDelete", writable);
  t.emplace_back("acTest", ArcTypeCanTest(Type));
  t.emplace_back("acExtract", ArcTypeHasExtractor(Type));
  const bool comment = ArcTypeRow(Type).CommentShown;
  t.emplace_back("acViewComment", comment);
  t.emplace_back("sbViewComments", comment);
  return t;
}

TLVExtendedStyles ExtendedStylesFor(const TOptions& Options) {
  TLVExtendedStyles s;
  if (Options.FullRowSelect) s.Include(lvxFullRowSelect);
  if (Options.ShowGridLines) s.Include(lvxGridLines);
  // DoubleClickSel wins over MouseSelection. A MouseSelection outside 1..3 adds no tracking
  // styles. 1 underlines hot items, 2 underlines none, and 3 underlines hot and cold.
  if (Options.DoubleClickSel) {
    s.Include(lvxHeaderDragDrop).Include(lvxInfoTip);
  } else if (Options.MouseSelection >= 1 && Options.MouseSelection <= 3) {
    s.Include(lvxTrackSelect).Include(lvxHeaderDragDrop).Include(lvxOneClickActivate).Include(lvxInfoTip);
    if (Options.MouseSelection == 1 || Options.MouseSelection == 3) s.Include(lvxUnderlineHot);
    if (Options.MouseSelection == 3) s.Include(lvxUnderlineCold);
  }
  return s;
}

unsigned ExtendedStyleBits(const TLVExtendedStyles& Styles) {
  unsigned bits = 0;
  // A style's bit is its enum value: a style of value 2 sets 1u << 2. Only values from
  // lvxGridLines to lvxUnderlineCold are looked at.
  for (int i = lvxGridLines; i <= lvxUnderlineCold; ++i)
    if (Styles.Contains(static_cast<TLVExtendedStyle>(i))) bits |= 1u << i;
  return bits;
}

std::vector<TToolbarButton> ToolbarButtons(const TOptions& o) {
  // The table's order is the toolbar's order. A button whose option is false is left out.
  const std::pair<bool, TToolbarButton> all[] = {
      {o.BtnNewArchive, {"New", "acNewArchive"}},
      {o.BtnOpenArchive, {"Open", "acOpenArchive"}},
      {o.BtnCloseArchive, {"Close", "acCloseArchive"}},
      {o.BtnExtractFiles, {"Extract", "acExtract"}},
      {o.BtnAddFiles, {"Add", "acAdd"}},
      {o.BtnDeleteFiles, {"Delete", "acDelete"}},
      {o.BtnViewFiles, {"View", "acViewSelected"}},
      {o.BtnCheckOut, {"CheckOut", "acCheckOut"}},
      {o.BtnInstall, {"Install", "acInstall"}},
      {o.BtnWizard, {"Wizard", "acWizard"}},
      {o.BtnTestArchive, {"Test", "acTest"}},
      {o.BtnVirusScan, {"Scan", "acVirusScan"}},
      {o.BtnMakeExe, {"Make .Exe", "acMakeSFX"}},
      {o.BtnExplorer, {"Explorer", "acExplorerView"}},
      {o.BtnFilter, {"Filter", "acShowFilter"}},
      {o.BtnProperties, {"Properties", "acProperties"}},
      {o.BtnComment, {"Comment", "acViewComment"}},
      {o.BtnPrintContentList, {"Print", "acPrint"}},
      {o.BtnConfiguration, {"Config", "acConfiguration"}},
      {o.BtnHelp, {"Help", "acHelpContents"}},
      {o.BtnExit, {"Exit", "acExit"}},
  };
  std::vector<TToolbarButton> r;
  for (const auto& [on, b] : all)
    if (on) r.push_back(b);
  return r;
}

bool GroupMaskMatches(const std::string& Caption, const std::string& Mask) {
  // Both sides are upper-cased, so the mask matches captions whatever their ASCII case.
  return WildcardMatch(vsk::AsciiUpperCase(Caption), vsk::AsciiUpperCase(Mask));
}

}  // namespace brevane
