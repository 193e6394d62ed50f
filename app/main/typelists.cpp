/*
 * Builds the extension lists, file-dialog patterns and type menus shown to the user from the
 * archive-type table arcflag::kRows and the lists OfferedExtensions, RegisteredExtensions and
 * AssociatedExtensions. Extensions always come out lower case. The new-archive type list holds the
 * NewListed rows in table order and is indexed from 1, with 0 meaning not listed. The output
 * choices are built once, on first use, and sorted by label; callers index them from 0.
 */
#include "app/main/typelists.h"

#include <algorithm>

#include "base/textcase.h"

namespace brevane {

using namespace vsk;

namespace {

// Keeps the list's order and lower-cases each entry.
template <class List>
std::vector<std::string> Lowered(const List& Exts) {
  std::vector<std::string> out;
  for (std::string_view e : Exts) out.push_back(LowerExt(e));
  return out;
}

// The words of a row's Exts column the program offers, lower case.
std::vector<std::string> OfferedOf(const TArcTypeRow& Row) {
  std::vector<std::string> out;
  arcflag::ForEachWord(Row.Exts, [&](std::string_view w) {
    // Keeps the whole word, lower-cased, when Takes reports it as offered for kOffered.
    if (arcflag::Takes(arcflag::kOffered, w)) out.push_back(LowerExt(w));
  });
  return out;
}

// The offered extensions of the types Where takes, sorted.
std::vector<std::string> OfferedExtensionsWhere(bool (*Where)(const TArcTypeRow&)) {
  std::vector<std::string> out;
  for (const TArcTypeRow& row : arcflag::kRows)
    if (Where(row))
      for (std::string& e : OfferedOf(row)) out.push_back(std::move(e));
  // Sorts by plain string order; if two rows offer the same word, it appears twice.
  std::sort(out.begin(), out.end());
  return out;
}

// A row's first extension, lower case.
std::string FirstExt(const TArcTypeRow& Row) {
  std::string first;
  arcflag::ForEachWord(Row.Exts, [&](std::string_view w) {
    // Only the row's first word counts; a row with no words gives "".
    if (first.empty()) first = LowerExt(arcflag::ExtOf(w));
  });
  return first;
}

}  // namespace

std::string LowerExt(std::string_view Ext) { return AsciiLowerCase(std::string(Ext)); }

std::vector<std::string> OfferedArchiveExtensions() { return Lowered(OfferedExtensions); }
std::vector<std::string> InfoTipExtensionList() { return Lowered(RegisteredExtensions); }
std::vector<std::string> ProgramAssociationExtensions() { return Lowered(AssociatedExtensions); }

int OfferedExtensionIndex(std::string_view Ext) {
  // The match is exact against the upper-cased input, so ".zip" finds an entry ".ZIP". The result
  // is -1 when nothing matches.
  const std::string upper = AsciiUpperCase(Ext);
  const auto at = std::find(OfferedExtensions.begin(), OfferedExtensions.end(), upper);
  return at == OfferedExtensions.end() ? -1 : static_cast<int>(at - OfferedExtensions.begin());
}

std::string AssociationSettingName(std::string_view Ext) {
  // Drops one leading '.', lower-cases the rest and raises the first character by letter
  // arithmetic, so ".ZIP" becomes "Zip".
  std::string name = LowerExt(Ext.substr(Ext.starts_with('.') ? 1 : 0));
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// Puts '*' before each extension and Separator between them, so {".zip", ".rar"} with ";" gives
// "*.zip;*.rar". An empty list gives "".
std::string Patterns(const std::vector<std::string>& Exts, std::string_view Separator) {
  std::string out;
  for (const std::string& e : Exts) {
    if (!out.empty()) out += Separator;
    out += "*" + e;
  }
  return out;
}


std::vector<std::string> WizardNewArchiveExtensions() {
  std::vector<const TArcTypeRow*> rows;
  for (const TArcTypeRow& row : arcflag::kRows)
    if (row.NewRank > 0) rows.push_back(&row);
  std::sort(rows.begin(), rows.end(), [](const TArcTypeRow* a, const TArcTypeRow* b) { return a->NewRank < b->NewRank; });
  std::vector<std::string> out;
  for (const TArcTypeRow* row : rows)
    for (std::string& e : OfferedOf(*row)) out.push_back(std::move(e));
  return out;
}

std::string ArchivePatterns(std::string_view Separator) { return Patterns(OfferedArchiveExtensions(), Separator); }

std::string SfxSourcePatterns(std::string_view Separator) {
  return Patterns(OfferedExtensionsWhere([](const TArcTypeRow& r) { return !r.SfxStub.empty(); }), Separator);
}

std::string AddTargetPatterns(std::string_view Separator) {
  return Patterns(OfferedExtensionsWhere([](const TArcTypeRow& r) { return r.NewListed && !r.RebuiltWhole; }),
                  Separator);
}

std::vector<TArcType> NewArchiveTypes() {
  std::vector<TArcType> out;
  for (const TArcTypeRow& row : arcflag::kRows)
    if (row.NewListed) out.push_back(row.Type);
  return out;
}

int NewArchiveTypeIndex(TArcType T) {
  const std::vector<TArcType> types = NewArchiveTypes();
  const auto it = std::find(types.begin(), types.end(), T);
  // Positions are 1-based; 0 means T is not a listed new-archive type.
  return it == types.end() ? 0 : static_cast<int>(it - types.begin()) + 1;
}

std::string NewArchiveTypeExtension(int Index) {
  const std::vector<TArcType> types = NewArchiveTypes();
  // Index is 1-based; anything outside 1..count gives "". Otherwise the result is the type's first
  // extension without its first character.
  if (Index < 1 || Index > static_cast<int>(types.size())) return {};
  return FirstExt(ArcTypeRow(types[static_cast<std::size_t>(Index - 1)])).substr(1);
}

int NewArchiveFilterIndex(int Position) {
  // Position is 0-based. A position past the list falls back to the Zip type's index.
  return NewArchiveTypeExtension(Position + 1).empty() ? NewArchiveTypeIndex(atZip) : Position + 1;
}

std::string TypeItemText(TArcType T, std::string_view Ext) {
  const TArcTypeRow& row = ArcTypeRow(T);
  return std::string(row.Title) + " (*" + (Ext.empty() ? FirstExt(row) : std::string(Ext)) + ")";
}

std::string NewArchiveFilter() {
  std::string out;
  for (TArcType t : NewArchiveTypes()) {
    if (!out.empty()) out += "|";
    // Each type adds a "Title (*ext)|*ext" pair, and the pairs are joined by '|'.
    out += TypeItemText(t) + "|*" + FirstExt(ArcTypeRow(t));
  }
  return out;
}

const std::vector<TOutputChoice>& OutputChoices() {
  static const std::vector<TOutputChoice> choices = [] {
    std::vector<TOutputChoice> list;
    for (const TArcTypeRow& row : arcflag::kRows) {
      if (row.Choice.empty()) continue;
      const std::size_t space = row.Choice.rfind(' ');
      // Splits Choice at its last space: the label is the text before it and the extension is the
      // text after it, lower-cased.
      list.push_back({row.Type, std::string(row.Choice.substr(0, space)), LowerExt(row.Choice.substr(space + 1))});
    }
    std::sort(list.begin(), list.end(), [](const TOutputChoice& a, const TOutputChoice& b) { return a.Label < b.Label; });
    return list;
  }();
  return choices;
}

const TOutputChoice& OutputChoice(int Index) {
  const std::vector<TOutputChoice>& all = OutputChoices();
  // An out-of-range Index gives the last choice rather than failing.
  return Index >= 0 && Index < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(Index)] : all.back();
}

int OutputChoiceIndex(TArcType T) {
  const std::vector<TOutputChoice>& all = OutputChoices();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].Type == T) return static_cast<int>(i);
  return -1;
}

TOutArcType ConverterOutputType(TArcType T) {
  const TArcTypeRow& row = ArcTypeRow(T);
  for (std::size_t i = 0; i < ConverterOutputTypes.size(); ++i) {
    const TArcTypeRow& out = ArcTypeRow(ConverterOutputTypes[i]);
    // The first output to match wins. The match is either T itself or, for a row that is not a
    // ConvertTarget but has a WriterClass, an output sharing that writer class. If nothing
    // matches, the result is tyZip.
    if (out.Type == T || (!row.ConvertTarget && !row.WriterClass.empty() && out.WriterClass == row.WriterClass))
      return static_cast<TOutArcType>(i);
  }
  return tyZip;
}

std::string BatchConvertExtension(const TOutputChoice& Choice) {
  if (!ArcTypeRow(Choice.Type).GzippedTar) return Choice.Ext;
  // Gzipped tar choices lose their last dot part, so an Ext of ".tar.gz" gives ".tar".
  return Choice.Ext.substr(0, Choice.Ext.rfind('.'));
}

std::string BatchCreateExtension(const TOutputChoice& Choice) {
  const TArcTypeRow& row = ArcTypeRow(Choice.Type);
  std::string marked, first;
  arcflag::ForEachWord(row.NewExt, [&](std::string_view w) {
    if (w.starts_with('+') && marked.empty()) marked = LowerExt(w.substr(1));
    if (w.starts_with('.') && first.empty()) first = LowerExt(w);
  });
  // The first '+'-marked word, minus the '+', is preferred over the first dotted word. The result
  // is "" when the row has neither.
  return !marked.empty() ? marked : first;
}

// A choice whose create extension is ".zip" is named "Zip".
std::string BatchChoiceName(const TOutputChoice& Choice) { return AssociationSettingName(BatchCreateExtension(Choice)); }

}  // namespace brevane
