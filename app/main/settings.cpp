#include "app/main/settings.h"

#include <unistd.h>

#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/main/typelists.h"
#include "platform/registry.h"

namespace brevane {

using vsk::ERegistryException;
using vsk::HKEY_CURRENT_USER;
using vsk::TRegistry;

// The options in force; LoadSettings fills it and SaveSettings writes it out.
TOptions Options;

namespace {

// A value of a section: an option variable, or a string that is written
// with the defaults but kept out of the option variables.
// The switch of an extension's file association: its place in
// TOptions::Associate.
struct TAssociation {
  // Index into TOptions::Associate, taken from OfferedExtensionIndex.
  std::size_t Index;
};

// One value of a section. Name is both the registry value name and, through OPT, the spelling of
// the member.
struct Setting {
  const char* Name;
  // monostate marks a name that is written empty with the defaults but never loaded or saved, so
  // its stored value is left to other code.
  std::variant<std::monostate, bool TOptions::*, int TOptions::*, std::string TOptions::*, TAssociation> Field;
};

// The macro keeps every option named exactly as its value.
// clang-format off
#define OPT(name) Setting{#name, &TOptions::name}
// Used for the last-used paths in Folders, which have no member in TOptions.
#define NOT_AN_OPTION(name) Setting{#name, std::monostate{}}
// clang-format on

const Setting kView[] = {
    OPT(ColDate),        OPT(ColPacked),      OPT(ColUnpacked),    OPT(ColRatio),      OPT(ColMethod),
    OPT(ColAttributes),  OPT(ColPath),        OPT(ColFileType),    OPT(ColCRC),        OPT(ColFileOffset),
    OPT(ColEncrypted),   OPT(ColVolumeID),    OPT(ColFileComment), OPT(FullRowSelect), OPT(ShowGridLines),
    OPT(DoubleClickSel), OPT(MouseSelection),
};

// Toolbar options, in the order they are written and read.
const Setting kToolbar[] = {
    OPT(ShowFilter),
    OPT(ButtonText),
    OPT(ToolTips),
    OPT(FlatButtons),
    OPT(BtnNewArchive),
    OPT(BtnOpenArchive),
    OPT(BtnCloseArchive),
    OPT(BtnTestArchive),
    OPT(BtnAddFiles),
    OPT(BtnExtractFiles),
    OPT(BtnDeleteFiles),
    OPT(BtnViewFiles),
    OPT(BtnPrintContentList),
    OPT(BtnCheckOut),
    OPT(BtnVirusScan),
    OPT(BtnExplorer),
    OPT(BtnWizard),
    OPT(BtnProperties),
    OPT(BtnComment),
    OPT(BtnConfiguration),
    OPT(BtnHelp),
    OPT(BtnExit),
    OPT(BtnInstall),
    OPT(BtnMakeExe),
    OPT(BtnFilter),
};

// OpenLastPath, AddLastPath and ExtractLastPath are written as empty strings only by
// WriteDefaultSettings.
const Setting kFolders[] = {
    OPT(OpenLast),
    OPT(AddLast),
    OPT(ExtractLast),
    OPT(ExtractSame),
    NOT_AN_OPTION(OpenLastPath),
    NOT_AN_OPTION(AddLastPath),
    NOT_AN_OPTION(ExtractLastPath),
    OPT(OpenFolder),
    OPT(AddFolder),
    OPT(ExtractFolder),
    OPT(TemporaryFolder),
    OPT(CheckoutBaseFolder),
};

// A switch per offered extension in the order of the shell's keys, then
// the two of the whole section.
const std::vector<Setting> kFileAssociations = [] {
  // Static, so the strings outlive the lambda; each Setting keeps only names[i].c_str(), and these
  // pointers must stay valid for the life of kFileAssociations.
  static std::vector<std::string> names;
  for (std::string_view ext : vsk::OfferedExtensionsByLead) names.push_back(AssociationSettingName(ext));
  std::vector<Setting> list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The registry order follows OfferedExtensionsByLead, while the switch is stored at the
    // extension's own place in Associate.
    const int at = OfferedExtensionIndex(vsk::OfferedExtensionsByLead[i]);
    list.push_back(Setting{names[i].c_str(), TAssociation{static_cast<std::size_t>(at)}});
  }
  // These two section-wide switches come after every extension's switch.
  list.push_back(OPT(CheckAssociations));
  list.push_back(OPT(EnableAssociations));
  return list;
}();

// The same five options as kProgramLocations in another order; only WriteDefaultSettings writes in
// this order.
const Setting kProgramLocationsDefaults[] = {
    OPT(DefaultViewer), OPT(AVProduct), OPT(VirusScanner), OPT(Parameters), OPT(RunMinimized),
};
// Used by LoadSettings and SaveSettings; its first name, AVProduct, is the one named when opening
// the section for saving fails.
const Setting kProgramLocations[] = {
    OPT(AVProduct), OPT(DefaultViewer), OPT(VirusScanner), OPT(Parameters), OPT(RunMinimized),
};

const Setting kShellExtensions[] = {
    OPT(ShellExtensions),   OPT(Cascade),       OPT(ShowIcon),          OPT(cmAddToArc),       OPT(cmAddToFile),
    OPT(cmAddToExe),        OPT(cmMailArchive), OPT(cmExtractTo),       OPT(cmExtractHere),    OPT(cmExtractToFolder),
    OPT(cmExtractMultiple), OPT(cmVirusScan),   OPT(cmConvert),         OPT(cmTest),           OPT(cmMakeExe),
    OPT(cmRepairZip),       OPT(itArcTypeInfo), OPT(itDateInfo),        OPT(itPackedSizeInfo), OPT(itUnpackedSizeInfo),
    OPT(itNumFilesInfo),    OPT(itRatioInfo),   OPT(itShowListingInfo), OPT(MaxFilesInfo),     OPT(adPath),
    OPT(adArcType),
};

// ConfirmCompress and ConfirmDecompress lead the section; loading repairs
// them together, so they are handled apart from the rest.
const Setting kConfirmations[] = {OPT(ConfirmCompress), OPT(ConfirmDecompress)};
// ThreadCount is an int; the others are bools or strings, as their members declare.
const Setting kMiscellaneous[] = {
    OPT(CommentsOpen), OPT(ShortcutStartMenu), OPT(ShortcutDesktop), OPT(StayOnTop),
    OPT(StartupOpen),  OPT(StartupWizard),     OPT(ClearMRU),        OPT(MRUList),
    OPT(ThreadCount),
};

#undef OPT
#undef NOT_AN_OPTION

// For example, section "View" gives kSettingsKey followed by "\View".
std::string SectionKey(const std::string& section) { return std::string(kSettingsKey) + "\\" + section; }

// Path of the running executable, read from /proc/self/exe; empty when the link cannot be read.
std::string ProgramFileName() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink does not add a terminator, and a result that fills the whole buffer may be cut off,
  // so that case also gives an empty path.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

// A default-built TOptions, made once, that serves as the first-run value of every option.
const TOptions& Defaults() {
  static const TOptions defaults;
  return defaults;
}

// Writes one setting from from, picking the registry call by the alternative the variant holds.
void Write(TRegistry& reg, const Setting& s, const TOptions& from) {
  std::visit(
      [&](auto field) {
        using F = decltype(field);
        // A name with no option is stored as an empty string.
        if constexpr (std::is_same_v<F, std::monostate>)
          reg.WriteString(s.Name, std::string());
        else if constexpr (std::is_same_v<F, bool TOptions::*>)
          reg.WriteBool(s.Name, from.*field);
        else if constexpr (std::is_same_v<F, int TOptions::*>)
          reg.WriteInteger(s.Name, from.*field);
        else if constexpr (std::is_same_v<F, TAssociation>)
          reg.WriteBool(s.Name, from.Associate[field.Index]);
        else
          reg.WriteString(s.Name, from.*field);
      },
      s.Field);
}

// Writes every entry, the empty placeholders included; used only for the defaults.
void WriteAll(TRegistry& reg, std::span<const Setting> settings, const TOptions& from) {
  for (const Setting& s : settings) Write(reg, s, from);
}

// Like WriteAll but skips monostate entries, so saving never clears the stored last paths.
void SaveAll(TRegistry& reg, std::span<const Setting> settings, const TOptions& from) {
  for (const Setting& s : settings)
    if (!std::holds_alternative<std::monostate>(s.Field)) Write(reg, s, from);
}

// Reads an option; one that is missing or of the wrong type (or whose
// section could not be opened) gets its first-run default, so a damaged
// value never stops the program from starting.
void Load(TRegistry* reg, const Setting& s, TOptions& to) {
  // With no open section the type is rdUnknown, so every branch below takes the default and never
  // touches reg.
  const vsk::TRegDataType type = reg ? reg->GetDataType(s.Name) : vsk::rdUnknown;
  std::visit(
      [&](auto field) {
        using F = decltype(field);
        if constexpr (std::is_same_v<F, std::monostate>) {
          return;
        } else if constexpr (std::is_same_v<F, bool TOptions::*>) {
          // Bools are stored as integers, so a bool needs rdInteger too.
          to.*field = type == vsk::rdInteger ? reg->ReadBool(s.Name) : Defaults().*field;
        } else if constexpr (std::is_same_v<F, int TOptions::*>) {
          to.*field = type == vsk::rdInteger ? reg->ReadInteger(s.Name) : Defaults().*field;
        } else if constexpr (std::is_same_v<F, TAssociation>) {
          to.Associate[field.Index] =
              type == vsk::rdInteger ? reg->ReadBool(s.Name) : Defaults().Associate[field.Index];
        } else {
          // Only std::string members reach this branch, and they need rdString.
          to.*field = type == vsk::rdString ? reg->ReadString(s.Name) : Defaults().*field;
        }
      },
      s.Field);
}

void LoadAll(TRegistry* reg, std::span<const Setting> settings, TOptions& to) {
  for (const Setting& s : settings) Load(reg, s, to);
}

// Opens a section for loading: for writing when possible, so the repairs
// can be written, else for reading. Null when it cannot be opened at all.
TRegistry* OpenForLoading(TRegistry& reg, const char* section) {
  const std::string key = SectionKey(section);
  // The section is created if it is missing; when it cannot be opened for writing it is still
  // read, and repairs then fail quietly in WriteRepair.
  if (reg.OpenKey(key, true) || reg.OpenKeyReadOnly(key)) return &reg;
  return nullptr;
}

// Stores true for name in an open section; a null section stores nothing.
void WriteRepair(TRegistry* reg, const char* name) {
  if (!reg) return;
  try {
    reg->WriteBool(name, true);
  } catch (const ERegistryException&) {
    // A read-only store keeps its old contents; the option is set anyway.
  }
}

// Opens a section for writing its value Name (the first, for several);
// raises the registry's error when it cannot be opened.
void OpenForWriting(TRegistry& reg, const std::string& key, const std::string& name) {
  // Aborts the caller's sequence; sections already written stay written.
  if (!reg.OpenKey(key, true)) throw ERegistryException("Failed to set data for '" + name + "'");
}

// Called after every section load, even when OpenForLoading failed and no key is open.
void CloseQuietly(TRegistry& reg) {
  try {
    reg.CloseKey();
  } catch (const ERegistryException&) {
    // Only repairs were pending; they are written again at the next start.
  }
}

}  // namespace

// The View section stands for the whole store: only its key is checked.
bool SettingsExist() {
  TRegistry reg(HKEY_CURRENT_USER);
  return reg.KeyExists(SectionKey("View"));
}

// These writers throw ERegistryException when the section cannot be opened; the section is created
// when it is missing.
void WriteSettingString(const std::string& section, const std::string& name, const std::string& value) {
  TRegistry reg(HKEY_CURRENT_USER);
  OpenForWriting(reg, SectionKey(section), name);
  reg.WriteString(name, value);
  reg.CloseKey();
}

void WriteSettingInteger(const std::string& section, const std::string& name, int value) {
  TRegistry reg(HKEY_CURRENT_USER);
  OpenForWriting(reg, SectionKey(section), name);
  reg.WriteInteger(name, value);
  reg.CloseKey();
}

void WriteSettingBool(const std::string& section, const std::string& name, bool value) {
  TRegistry reg(HKEY_CURRENT_USER);
  OpenForWriting(reg, SectionKey(section), name);
  reg.WriteBool(name, value);
  reg.CloseKey();
}

std::string ReadSettingString(const std::string& section, const std::string& name) {
  TRegistry reg(HKEY_CURRENT_USER);
  // An unopenable section gives the empty string, false and -1 from these three readers.
  if (!reg.OpenKey(SectionKey(section), true)) return {};
  std::string value = reg.ReadString(name);
  reg.CloseKey();
  return value;
}

bool ReadSettingBool(const std::string& section, const std::string& name) {
  TRegistry reg(HKEY_CURRENT_USER);
  if (!reg.OpenKey(SectionKey(section), true)) return false;
  const bool value = reg.ReadBool(name);
  reg.CloseKey();
  return value;
}

int ReadSettingInteger(const std::string& section, const std::string& name) {
  TRegistry reg(HKEY_CURRENT_USER);
  if (!reg.OpenKey(SectionKey(section), true)) return -1;
  const int value = reg.ReadInteger(name);
  reg.CloseKey();
  return value;
}

// Opens read-only, so unlike the readers above it never creates the section.
bool SettingExists(const std::string& section, const std::string& name) {
  TRegistry reg(HKEY_CURRENT_USER);
  return reg.OpenKeyReadOnly(SectionKey(section)) && reg.ValueExists(name);
}

// The program's own path goes in the root settings key, next to the sections.
void WriteDefaultSettings() {
  const TOptions& defaults = Defaults();
  TRegistry reg(HKEY_CURRENT_USER);
  OpenForWriting(reg, kSettingsKey, "AppLocation");
  reg.WriteString("AppLocation", ProgramFileName());
  reg.CloseKey();
  // All eight sections are created first, Favourites among them, although Favourites gets no
  // values here.
  for (const char* section : {"View", "Toolbar", "Folders", "FileAssociations", "ProgramLocations", "Miscellaneous",
                              "Favourites", "ShellExtensions"}) {
    if (reg.OpenKey(SectionKey(section), true)) reg.CloseKey();
  }
  const std::pair<const char*, std::span<const Setting>> sections[] = {
      {"View", kView},
      {"Toolbar", kToolbar},
      {"Folders", kFolders},
      {"FileAssociations", kFileAssociations},
      {"ProgramLocations", kProgramLocationsDefaults},
      {"ShellExtensions", kShellExtensions},
  };
  for (const auto& [section, settings] : sections) {
    // A section that cannot be opened is skipped and keeps no defaults.
    if (!reg.OpenKey(SectionKey(section), true)) continue;
    WriteAll(reg, settings, defaults);
    reg.CloseKey();
  }
  // Miscellaneous starts with the two confirmations and then the rest of its table, the same order
  // LoadSettings reads.
  if (reg.OpenKey(SectionKey("Miscellaneous"), true)) {
    WriteAll(reg, kConfirmations, defaults);
    WriteAll(reg, kMiscellaneous, defaults);
    reg.CloseKey();
  }
  // MaskPassword lives in a section of its own and has no entry in the tables.
  if (reg.OpenKey(SectionKey("Others"), true)) {
    reg.WriteBool("MaskPassword", false);
    reg.CloseKey();
  }
}

void LoadSettings() {
  TOptions& o = Options;
  TRegistry reg(HKEY_CURRENT_USER);
  const std::pair<const char*, std::span<const Setting>> sections[] = {
      {"View", kView},
      {"Toolbar", kToolbar},
      {"Folders", kFolders},
      {"FileAssociations", kFileAssociations},
      {"ProgramLocations", kProgramLocations},
  };
  // Each section's values come from the store or, if the section cannot be opened, from
  // Defaults(), so Options is always fully set.
  for (const auto& [section, settings] : sections) {
    LoadAll(OpenForLoading(reg, section), settings, o);
    CloseQuietly(reg);
  }

  TRegistry* shell = OpenForLoading(reg, "ShellExtensions");
  for (const Setting& s : kShellExtensions) {
    // A missing cmExtractMultiple is stored and taken as true instead of its default; a value
    // present but of the wrong type still falls back to the default through Load.
    if (shell && std::string_view(s.Name) == "cmExtractMultiple" && !shell->ValueExists(s.Name)) {
      WriteRepair(shell, s.Name);
      o.cmExtractMultiple = true;
      continue;
    }
    Load(shell, s, o);
  }
  CloseQuietly(reg);

  TRegistry* misc = OpenForLoading(reg, "Miscellaneous");
  // ConfirmCompress decides for both: if it is missing, both confirmations are written and set to
  // true, even when ConfirmDecompress exists. If the section cannot be opened, the else branch
  // loads both from Defaults().
  if (misc && !misc->ValueExists("ConfirmCompress")) {
    WriteRepair(misc, "ConfirmCompress");
    WriteRepair(misc, "ConfirmDecompress");
    o.ConfirmCompress = true;
    o.ConfirmDecompress = true;
  } else {
    LoadAll(misc, kConfirmations, o);
  }
  // The rest of Miscellaneous is read the same way whichever branch was taken.
  LoadAll(misc, kMiscellaneous, o);
  CloseQuietly(reg);
}

void SaveSettings() {
  const TOptions& o = Options;
  TRegistry reg(HKEY_CURRENT_USER);
  const std::pair<const char*, std::span<const Setting>> sections[] = {
      {"View", kView},
      {"Toolbar", kToolbar},
      {"Folders", kFolders},
      {"FileAssociations", kFileAssociations},
      {"ProgramLocations", kProgramLocations},
      {"ShellExtensions", kShellExtensions},
  };
  for (const auto& [section, settings] : sections) {
    // Throws if a section cannot be opened, leaving later sections and Miscellaneous unsaved.
    OpenForWriting(reg, SectionKey(section), settings.front().Name);
    SaveAll(reg, settings, o);
    reg.CloseKey();
  }
  OpenForWriting(reg, SectionKey("Miscellaneous"), kConfirmations[0].Name);
  SaveAll(reg, kConfirmations, o);
  // ShellExtensions is also written into Miscellaneous, next to its copy in the ShellExtensions
  // section; LoadSettings reads it only from the latter.
  reg.WriteBool("ShellExtensions", o.ShellExtensions);
  SaveAll(reg, kMiscellaneous, o);
  reg.CloseKey();
}

void DeleteSettingsKey() {
  TRegistry reg(HKEY_CURRENT_USER);
  // Removes kSettingsKey with every section below it; SettingsExist is false afterwards.
  reg.DeleteKey(kSettingsKey);
}

// Makes Key hold exactly Values: every existing value is deleted, then each pair is written as a
// string. False only when the key cannot be opened or created.
bool ReplaceKeyValues(vsk::THKey Root, const std::string& Key,
                      const std::vector<std::pair<std::string, std::string>>& Values) {
  TRegistry reg(Root);
  if (!reg.OpenKey(Key, true)) return false;
  // Deletions and writes through one open key reach the hive together.
  for (const std::string& name : reg.GetValueNames()) reg.DeleteValue(name);
  // If a name appears twice in Values, the later pair's data is what stays.
  for (const auto& [name, data] : Values) reg.WriteString(name, data);
  reg.CloseKey();
  return true;
}

}  // namespace brevane
