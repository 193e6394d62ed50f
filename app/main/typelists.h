#pragma once
// The program's lists of archive types and extensions, all made from the
// table of archive types (archive/core/arctypes.inc): file filters, the
// types a new archive may be, the output formats of the convert and batch
// dialogs, and the extensions of the file associations and their settings.
// Extensions are lower case with the point (".zip").

#include <string>
#include <string_view>
#include <vector>

#include "archive/core/arctype.h"
#include "archive/tools/arc2arc.h"

namespace brevane {

// An upper-case extension of the table in lower case.
std::string LowerExt(std::string_view Ext);

// The extensions the program offers, sorted: its archive filters and its
// file association settings.
std::vector<std::string> OfferedArchiveExtensions();
// Every extension the library knows, in the order the shell's InfoTip keys
// are written.
std::vector<std::string> InfoTipExtensionList();
// The extensions the association component of the main window holds.
std::vector<std::string> ProgramAssociationExtensions();

// The place of an extension (any case, with its point) among the offered
// ones: its switch in TOptions::Associate; -1 when it is not offered.
int OfferedExtensionIndex(std::string_view Ext);

// The name of an extension's file association setting and the tail of its
// box in the configuration dialog: ".uue" is "Uue" (value "Uue", box
// "ckUue").
std::string AssociationSettingName(std::string_view Ext);

// "*.ace" patterns of Exts joined by Separator.
std::string Patterns(const std::vector<std::string>& Exts, std::string_view Separator);
// The extensions of the new-archive wizard's filter, in its order.
std::vector<std::string> WizardNewArchiveExtensions();

// The patterns of the file filters, joined by Separator: every archive the
// program offers to open; the archives a self-extracting program is made
// of (the types with a stub); the archives files are added to in place (the
// types a new archive may be, but those built anew on every change).
std::string ArchivePatterns(std::string_view Separator);
std::string SfxSourcePatterns(std::string_view Separator);
std::string AddTargetPatterns(std::string_view Separator);

// The types a new archive may be, in the order of the new-archive and
// add-options dialogs' lists (the rows flagged kNewListed).
std::vector<vsk::TArcType> NewArchiveTypes();
// The 1-based position of a type in that list; 0 when it is not there.
int NewArchiveTypeIndex(vsk::TArcType T);
// The extension (without its point) of a 1-based position of that list;
// empty for any other.
std::string NewArchiveTypeExtension(int Index);
// The 1-based position of a type stored by its 0-based one (a backup set's
// or the shell extension's choice); zip's for one out of the list.
int NewArchiveFilterIndex(int Position);
// "Zip Archive (*.zip)": how a list of types to make shows a type; Ext is
// the extension shown, the type's first when empty.
std::string TypeItemText(vsk::TArcType T, std::string_view Ext = {});
// "BlakHole Archive (*.bh)|*.bh|...": the filter of the new archive types.
std::string NewArchiveFilter();

// An output format of the convert and batch dialogs.
struct TOutputChoice {
  vsk::TArcType Type;
  // The convert dialog's item ("Zip").
  std::string Label;
  // The extension the convert dialog gives the output (".tar.gz").
  std::string Ext;
};
// The output formats in the order of their labels.
const std::vector<TOutputChoice>& OutputChoices();
// The choice at a position; the last one for any other.
const TOutputChoice& OutputChoice(int Index);
// The position of the choice of type T; -1 when none is.
int OutputChoiceIndex(vsk::TArcType T);
// The converter's output type of a choice: its own, or that of the
// converter's type with the same writer (LHA is written as LZH).
vsk::TOutArcType ConverterOutputType(vsk::TArcType T);
// The extension a batch conversion gives its output: the choice's, but for
// a gzip-compressed tar the tar's, which the converter gzips to a ".gz".
std::string BatchConvertExtension(const TOutputChoice& Choice);
// The extension of a new archive of the choice's type as the command line's
// add names it: a gzip-compressed tar is ".gz".
std::string BatchCreateExtension(const TOutputChoice& Choice);
// The tail of the batch dialog's button of a choice ("Gz" for "rbGz").
std::string BatchChoiceName(const TOutputChoice& Choice);

}  // namespace brevane
