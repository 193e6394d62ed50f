/*
 * Tests the settings layer over the registry's user hive. WriteDefaultSettings writes a fixed set
 * of sections and values, while LoadSettings and SaveSettings move them between the hive and the
 * global Options. Single-value Read and Write accessors work by section and name. The fixture
 * resets Options and gives each test an IsolatedEnvironment. Helpers rebuild the hive file's
 * expected text lines so that order, types and values can be compared exactly. Further cases cover
 * repairs of older hives, damaged values, accessor errors, and stores that cannot be written.
 */
#include "app/main/settings.h"
#include "app/main/typelists.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/registry.h"
#include "tests/support/testutil.h"

namespace {

using namespace brevane;
using vsk::ERegistryException;
using vsk::HKEY_CURRENT_USER;
using vsk::TRegistry;
using vsktest::IsolatedEnvironment;
using vsktest::ReadFile;
namespace fs = std::filesystem;

// The path of the running test binary, which the first run stores as AppLocation.
std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

// Formats a boolean as a hive record line, for example "ColDate"=dword:00000001.
std::string B(const char* name, bool v) { return "\"" + std::string(name) + "\"=dword:0000000" + (v ? "1" : "0"); }
// Formats an integer as eight lowercase hex digits, for example 8 gives dword:00000008 and 10
// gives dword:0000000a.
std::string I(const char* name, int v) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", v);
  return "\"" + std::string(name) + "\"=dword:" + hex;
}
// Formats a string record; an omitted value gives an empty quoted string.
std::string S(const char* name, const std::string& v = "") { return "\"" + std::string(name) + "\"=\"" + v + "\""; }

// The records of the user hive: key lines and value lines, no comments or
// blank lines.
std::vector<std::string> HiveRecords() {
  // Lines are read from the hive file itself, so their order is the order in which keys and values
  // were stored.
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(vsk::HiveFileName(HKEY_CURRENT_USER)));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != ';') lines.push_back(line);
  return lines;
}

// Each key line is followed by its values in the order the first run writes them. Favourites has
// no values, and Miscellaneous has no ShellExtensions copy until SaveSettings adds one.
std::vector<std::string> ExpectedFirstRun() {
  std::vector<std::string> e = {"[Software]", "[Software\\Brevane]", S("AppLocation", Self())};
  e.push_back("[Software\\Brevane\\View]");
  for (const char* n : {"ColDate", "ColPacked", "ColUnpacked", "ColRatio"}) e.push_back(B(n, true));
  for (const char* n : {"ColMethod", "ColAttributes"}) e.push_back(B(n, false));
  e.push_back(B("ColPath", true));
  for (const char* n : {"ColFileType", "ColCRC", "ColFileOffset", "ColEncrypted", "ColVolumeID", "ColFileComment",
                        "FullRowSelect", "ShowGridLines"})
    e.push_back(B(n, false));
  e.push_back(B("DoubleClickSel", true));
  e.push_back(I("MouseSelection", 1));
  e.push_back("[Software\\Brevane\\Toolbar]");
  e.push_back(B("ShowFilter", false));
  for (const char* n : {"ButtonText", "ToolTips", "FlatButtons", "BtnNewArchive", "BtnOpenArchive"})
    e.push_back(B(n, true));
  for (const char* n : {"BtnCloseArchive", "BtnTestArchive"}) e.push_back(B(n, false));
  for (const char* n : {"BtnAddFiles", "BtnExtractFiles"}) e.push_back(B(n, true));
  e.push_back(B("BtnDeleteFiles", false));
  e.push_back(B("BtnViewFiles", true));
  e.push_back(B("BtnPrintContentList", false));
  e.push_back(B("BtnCheckOut", true));
  for (const char* n : {"BtnVirusScan", "BtnExplorer"}) e.push_back(B(n, false));
  e.push_back(B("BtnWizard", true));
  for (const char* n : {"BtnProperties", "BtnComment", "BtnConfiguration", "BtnHelp", "BtnExit", "BtnInstall",
                        "BtnMakeExe", "BtnFilter"})
    e.push_back(B(n, false));
  e.push_back("[Software\\Brevane\\Folders]");
  e.push_back(B("OpenLast", true));
  e.push_back(B("AddLast", true));
  e.push_back(B("ExtractLast", false));
  e.push_back(B("ExtractSame", true));
  for (const char* n : {"OpenLastPath", "AddLastPath", "ExtractLastPath", "OpenFolder", "AddFolder", "ExtractFolder",
                        "TemporaryFolder", "CheckoutBaseFolder"})
    e.push_back(S(n));
  e.push_back("[Software\\Brevane\\FileAssociations]");
  for (const char* n : {"Ace",
                        "Arc",
                        "Arj",
                        "Bh",
                        "Cab",
                        "Gz",
                        "Jar",
                        "Lha",
                        "Lzh",
                        "Rar",
                        "Tar",
                        "Tgz",
                        "Uue",
                        "Uu",
                        "Xxe",
                        "Z",
                        "Zip",
                        "Zoo",
                        "CheckAssociations",
                        "EnableAssociations"})
    e.push_back(B(n, true));
  e.push_back("[Software\\Brevane\\ProgramLocations]");
  e.push_back(S("DefaultViewer"));
  e.push_back(I("AVProduct", 0));
  e.push_back(S("VirusScanner"));
  e.push_back(S("Parameters"));
  e.push_back(B("RunMinimized", false));
  e.push_back("[Software\\Brevane\\Miscellaneous]");
  e.push_back(B("ConfirmCompress", true));
  e.push_back(B("ConfirmDecompress", true));
  e.push_back(B("CommentsOpen", false));
  e.push_back(B("ShortcutStartMenu", true));
  e.push_back(B("ShortcutDesktop", true));
  for (const char* n : {"StayOnTop", "StartupOpen", "StartupWizard"}) e.push_back(B(n, false));
  e.push_back(B("ClearMRU", true));
  e.push_back(I("MRUList", 8));
  e.push_back(I("ThreadCount", 0));
  e.push_back("[Software\\Brevane\\Favourites]");
  e.push_back("[Software\\Brevane\\ShellExtensions]");
  e.push_back(B("ShellExtensions", true));
  e.push_back(B("Cascade", false));
  for (const char* n :
       {"ShowIcon",         "cmAddToArc",       "cmAddToFile",        "cmAddToExe",        "cmMailArchive",
        "cmExtractTo",      "cmExtractHere",    "cmExtractToFolder",  "cmExtractMultiple", "cmVirusScan",
        "cmConvert",        "cmTest",           "cmMakeExe",          "cmRepairZip",       "itArcTypeInfo",
        "itDateInfo",       "itPackedSizeInfo", "itUnpackedSizeInfo", "itNumFilesInfo",    "itRatioInfo",
        "itShowListingInfo"})
    e.push_back(B(n, true));
  e.push_back(I("MaxFilesInfo", 10));
  e.push_back(I("adPath", 0));
  e.push_back(I("adArcType", 6));
  e.push_back("[Software\\Brevane\\Others]");
  e.push_back(B("MaskPassword", false));
  return e;
}

// Gives the message of a thrown ERegistryException, or "(nothing raised)" when f returns normally.
// Other exception types pass through.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ERegistryException& e) {
    return e.what();
  }
  return "(nothing raised)";
}

struct Entry {
  std::string Section, Name;
  vsk::TRegDataType Type;
};

// Lists every value in every section under kSettingsKey with its stored data type. EXPECT is used
// so a failed open is reported without stopping the test.
std::vector<Entry> AllValues() {
  std::vector<Entry> all;
  TRegistry reg;
  EXPECT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
  for (const std::string& section : reg.GetKeyNames()) {
    TRegistry sec;
    EXPECT_TRUE(sec.OpenKeyReadOnly(std::string(kSettingsKey) + "\\" + section));
    for (const std::string& name : sec.GetValueNames()) all.push_back({section, name, sec.GetDataType(name)});
  }
  return all;
}

class Settings : public ::testing::Test {
 protected:
  // Options is global and outlives each test, so it is reset here. env_ gives every test a fresh
  // store.
  void SetUp() override { Options = TOptions{}; }
  IsolatedEnvironment env_;
};

TEST_F(Settings, FirstRunWritesEveryValueInOrder) {
  EXPECT_FALSE(SettingsExist());
  WriteDefaultSettings();
  EXPECT_EQ(HiveRecords(), ExpectedFirstRun());
  EXPECT_TRUE(SettingsExist());

  // Loading the first-run state gives the defaults and writes nothing new.
  Options.ColDate = false;
  // These values differ from the defaults, so LoadSettings must overwrite them for the comparison
  // to hold.
  Options.MRUList = 99;
  LoadSettings();
  EXPECT_TRUE(Options == TOptions{});
  EXPECT_EQ(HiveRecords(), ExpectedFirstRun());

  // Writing the defaults again overwrites in place and deletes nothing.
  WriteSettingBool("View", "ColDate", false);
  WriteSettingString("Favourites", "Fav1", "/home/user");
  // The default ColDate=true is written over the changed value, while the extra Favourites value
  // survives.
  WriteDefaultSettings();
  EXPECT_EQ(ReadSettingString("Favourites", "Fav1"), "/home/user");
  EXPECT_TRUE(ReadSettingBool("View", "ColDate"));
}

TEST_F(Settings, SaveThenLoadRoundTripsEveryValue) {
  WriteDefaultSettings();
  // Give every value a value other than its default.
  std::map<std::pair<std::string, std::string>, std::string> strings;
  std::map<std::pair<std::string, std::string>, int> numbers;
  for (const Entry& e : AllValues()) {
    if (e.Type == vsk::rdString) {
      // The quote, backslash and newline check that the hive file escapes strings and reads them
      // back intact.
      const std::string v = "v:" + e.Name + " \"quoted\" \\ back\nline";
      WriteSettingString(e.Section, e.Name, v);
      strings[{e.Section, e.Name}] = v;
    } else {
      const int old = ReadSettingInteger(e.Section, e.Name);
      // The listed names hold integers and every other dword holds a boolean. Booleans are flipped
      // and integers raised by 3.
      const bool isBool = e.Name != "MouseSelection" && e.Name != "AVProduct" && e.Name != "MaxFilesInfo" &&
                          e.Name != "adPath" && e.Name != "adArcType" && e.Name != "MRUList" &&
                          e.Name != "ThreadCount";
      // Worked case: MouseSelection goes from 1 to 4, AVProduct from 0 to 3 and adArcType from 6
      // to 9, matching the checks below.
      const int v = isBool ? !old : old + 3;
      WriteSettingInteger(e.Section, e.Name, v);
      numbers[{e.Section, e.Name}] = v;
    }
  }
  LoadSettings();
  const TOptions loaded = Options;
  EXPECT_TRUE(loaded.ColMethod);
  EXPECT_FALSE(loaded.BtnWizard);
  EXPECT_EQ(loaded.MouseSelection, 4);
  EXPECT_EQ(loaded.AVProduct, 3);
  EXPECT_EQ(loaded.adArcType, 9);
  EXPECT_EQ(loaded.CheckoutBaseFolder, (strings[{"Folders", "CheckoutBaseFolder"}]));
  EXPECT_EQ(loaded.Parameters, (strings[{"ProgramLocations", "Parameters"}]));
  // Flipping the ".z" association turns the default true into false.
  EXPECT_FALSE(loaded.Associate[OfferedExtensionIndex(".z")]);

  // Save into an empty registry and compare every value written.
  DeleteSettingsKey();
  SaveSettings();
  int compared = 0;
  for (const auto& [key, v] : strings) {
    const auto& [section, name] = key;
    if (name == "AppLocation" || name.ends_with("LastPath")) continue;
    EXPECT_EQ(ReadSettingString(section, name), v) << section << "\\" << name;
    ++compared;
  }
  for (const auto& [key, v] : numbers) {
    const auto& [section, name] = key;
    if (name == "MaskPassword") continue;
    EXPECT_EQ(ReadSettingInteger(section, name), v) << section << "\\" << name;
    ++compared;
  }
  // This count pins how many values SaveSettings writes back with the changed data.
  EXPECT_EQ(compared, 113);
  // Options that are not values stayed out; the copy of ShellExtensions went in.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Brevane\\Folders"));
  EXPECT_FALSE(reg.ValueExists("OpenLastPath"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Brevane\\Others"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Brevane\\Favourites"));
  // The flipped ShellExtensions value is saved into Miscellaneous as well, with the same value as
  // in its own section.
  EXPECT_FALSE(ReadSettingBool("Miscellaneous", "ShellExtensions"));
  EXPECT_EQ(ReadSettingBool("Miscellaneous", "ShellExtensions"), ReadSettingBool("ShellExtensions", "ShellExtensions"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Brevane\\Miscellaneous"));
  // Saving into an empty key uses SaveSettings' own order, which puts ShellExtensions third. Over
  // an existing hive the first-run order is kept instead, as the next test shows.
  EXPECT_EQ(reg.GetValueNames(),
            (std::vector<std::string>{"ConfirmCompress", "ConfirmDecompress", "ShellExtensions", "CommentsOpen",
                                      "ShortcutStartMenu", "ShortcutDesktop", "StayOnTop", "StartupOpen",
                                      "StartupWizard", "ClearMRU", "MRUList", "ThreadCount"}));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Brevane\\ProgramLocations"));
  // Here AVProduct comes first, whereas the first run writes DefaultViewer first.
  EXPECT_EQ(reg.GetValueNames(),
            (std::vector<std::string>{"AVProduct", "DefaultViewer", "VirusScanner", "Parameters", "RunMinimized"}));

  Options = TOptions{};
  LoadSettings();
  // A second load from the saved hive gives exactly the options loaded before, which closes the
  // round trip.
  EXPECT_TRUE(Options == loaded);
}

// SaveSettings over a first-run hive changes StayOnTop in place and leaves every other record
// where it was.
TEST_F(Settings, SavingKeepsTheOrderOfTheFirstRun) {
  WriteDefaultSettings();
  LoadSettings();
  Options.StayOnTop = true;
  SaveSettings();
  std::vector<std::string> expected = ExpectedFirstRun();
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    if (*it == B("StayOnTop", false)) *it = B("StayOnTop", true);
    // A value new to the section goes to its end.
    if (*it == I("ThreadCount", 0)) it = expected.insert(it + 1, B("ShellExtensions", true));
  }
  EXPECT_EQ(HiveRecords(), expected);
}

// A missing cmExtractMultiple loads as true and is written back. A missing ConfirmCompress makes
// ConfirmDecompress load as true even though it is stored as false, and both are then written as
// 1.
TEST_F(Settings, OlderRegistriesAreRepaired) {
  WriteDefaultSettings();
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Brevane\\ShellExtensions", false));
    ASSERT_TRUE(reg.DeleteValue("cmExtractMultiple"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Brevane\\Miscellaneous", false));
    ASSERT_TRUE(reg.DeleteValue("ConfirmCompress"));
    reg.WriteBool("ConfirmDecompress", false);
  }
  Options.cmExtractMultiple = false;
  Options.ConfirmDecompress = false;
  LoadSettings();
  EXPECT_TRUE(Options.cmExtractMultiple);
  EXPECT_TRUE(Options.ConfirmCompress);
  EXPECT_TRUE(Options.ConfirmDecompress);
  EXPECT_EQ(ReadSettingInteger("ShellExtensions", "cmExtractMultiple"), 1);
  EXPECT_EQ(ReadSettingInteger("Miscellaneous", "ConfirmCompress"), 1);
  EXPECT_EQ(ReadSettingInteger("Miscellaneous", "ConfirmDecompress"), 1);

  // With ConfirmCompress present, ConfirmDecompress is read as it is.
  WriteSettingBool("Miscellaneous", "ConfirmDecompress", false);
  LoadSettings();
  EXPECT_FALSE(Options.ConfirmDecompress);
}

// Each damage falls back to that value's default without throwing. A missing ColDate gives true,
// and MouseSelection stored as a string gives 1. DefaultViewer stored as an integer gives an empty
// string, and RunMinimized stored as "yes" gives false.
TEST_F(Settings, DamagedValuesGetTheirDefaults) {
  WriteDefaultSettings();
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Brevane\\View", false));
    ASSERT_TRUE(reg.DeleteValue("ColDate"));
    reg.WriteString("MouseSelection", "3");
    ASSERT_TRUE(reg.OpenKey("\\Software\\Brevane\\ProgramLocations", false));
    reg.WriteInteger("DefaultViewer", 5);
    reg.WriteString("RunMinimized", "yes");
    reg.CloseKey();
    ASSERT_TRUE(reg.DeleteKey("\\Software\\Brevane\\Toolbar"));
  }
  Options.ColDate = false;
  Options.MouseSelection = 7;
  Options.DefaultViewer = "old";
  Options.RunMinimized = true;
  Options.BtnNewArchive = false;
  Options.ColMethod = true;
  EXPECT_NO_THROW(LoadSettings());
  EXPECT_TRUE(Options.ColDate);
  EXPECT_EQ(Options.MouseSelection, 1);
  EXPECT_EQ(Options.DefaultViewer, "");
  EXPECT_FALSE(Options.RunMinimized);
  EXPECT_TRUE(Options.BtnNewArchive);
  EXPECT_FALSE(Options.ColMethod);  // intact values are still read
  // Loading repairs nothing beyond the two older values; the section that
  // was missing exists again, empty.
  EXPECT_EQ(ReadSettingString("View", "MouseSelection"), "3");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Brevane\\Toolbar"));
  EXPECT_TRUE(reg.GetValueNames().empty());
}

// A missing string reads as empty, while a missing boolean or integer throws "Failed to get data".
// A value of the wrong type throws "Invalid data type".
TEST_F(Settings, AccessorsAndTheirErrors) {
  WriteDefaultSettings();
  EXPECT_EQ(ReadSettingString("Folders", "NoSuchValue"), "");
  EXPECT_EQ(ErrorOf([] { ReadSettingBool("Others", "Nope"); }), "Failed to get data for 'Nope'");
  EXPECT_EQ(ErrorOf([] { ReadSettingInteger("Others", "Nope"); }), "Failed to get data for 'Nope'");
  EXPECT_EQ(ErrorOf([] { ReadSettingBool("Folders", "OpenFolder"); }), "Invalid data type for 'OpenFolder'");
  EXPECT_EQ(ErrorOf([] { ReadSettingString("View", "ColDate"); }), "Invalid data type for 'ColDate'");

  WriteSettingString("Folders", "OpenLastPath", "/data/archives");
  // Value names are matched without regard to case.
  EXPECT_EQ(ReadSettingString("Folders", "OPENLASTPATH"), "/data/archives");
  WriteSettingInteger("View", "MouseSelection", 3);
  EXPECT_EQ(ReadSettingInteger("View", "MouseSelection"), 3);
  WriteSettingBool("Toolbar", "ButtonText", false);
  EXPECT_FALSE(ReadSettingBool("Toolbar", "ButtonText"));
  WriteSettingInteger("Toolbar", "ButtonText", 2);
  // A boolean read of the integer 2 gives true.
  EXPECT_TRUE(ReadSettingBool("Toolbar", "ButtonText"));

  // A read opens the section with creation allowed.
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists("\\Software\\Brevane\\NewSection"));
  EXPECT_EQ(ReadSettingString("NewSection", "X"), "");
  EXPECT_TRUE(reg.KeyExists("\\Software\\Brevane\\NewSection"));
}

TEST_F(Settings, ExistenceAndCleanUp) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
  }
  // SettingsExist checks for a section under the root key, not just the root key itself.
  EXPECT_FALSE(SettingsExist());  // the root key alone is not enough
  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists("\\Software\\Brevane\\View"));  // and looking created nothing
  WriteDefaultSettings();
  EXPECT_TRUE(SettingsExist());
  DeleteSettingsKey();
  EXPECT_FALSE(SettingsExist());
  // Only kSettingsKey is removed; its parent \Software stays.
  EXPECT_FALSE(reg.KeyExists(kSettingsKey));
  EXPECT_TRUE(reg.KeyExists("\\Software"));
  DeleteSettingsKey();  // a second time does nothing
}

TEST_F(Settings, ReadOnlyStoreReadsEmptyAndRefusesWritesAloud) {
  vsktest::TempDir scratch;
  vsktest::WriteFile(scratch / "file", "x");
  // The registry directory is placed under a regular file, so it can never be created.
  vsktest::ScopedEnv dir("BREVANE_REGISTRY_DIR", (scratch / "file" / "registry").string());
  EXPECT_FALSE(SettingsExist());
  EXPECT_EQ(ReadSettingString("Folders", "OpenLastPath"), "");
  EXPECT_FALSE(ReadSettingBool("View", "ColDate"));
  // With no store, reads give an empty string, false and -1 instead of throwing.
  EXPECT_EQ(ReadSettingInteger("View", "MouseSelection"), -1);
  // A write that cannot be made is told, never lost unseen.
  const auto refused = [](const std::function<void()>& Write, const std::string& Name) {
    try {
      Write();
      ADD_FAILURE() << Name << " was not refused";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(std::string(e.what()), "Failed to set data for '" + Name + "'");
    }
  };
  refused([] { WriteSettingString("Folders", "OpenLastPath", "x"); }, "OpenLastPath");
  refused([] { WriteSettingBool("View", "ColDate", true); }, "ColDate");
  refused([] { WriteSettingInteger("View", "MouseSelection", 2); }, "MouseSelection");
  // The error names AppLocation, the first value WriteDefaultSettings writes.
  refused(WriteDefaultSettings, "AppLocation");
  Options.ColDate = false;
  Options.MRUList = 0;
  EXPECT_NO_THROW(LoadSettings());
  EXPECT_TRUE(Options == TOptions{});
  // The error names ColDate, the first value SaveSettings tries to store.
  refused(SaveSettings, "ColDate");
  EXPECT_NO_THROW(DeleteSettingsKey());
  // Deleting with no store does not throw and creates nothing on disk.
  EXPECT_FALSE(fs::exists(scratch / "file" / "registry"));
}

TEST_F(Settings, ReadOnlyStoreStillLoadsWhatItHolds) {
  // The superuser ignores the permissions that this test depends on.
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  WriteDefaultSettings();
  WriteSettingInteger("Miscellaneous", "MRUList", 4);
  const std::string file = vsk::HiveFileName(HKEY_CURRENT_USER);
  const std::string before = ReadFile(file);
  // Dropping write permission on the registry directory leaves the hive readable but not writable.
  fs::permissions(vsk::RegistryDirectory(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(ReadSettingInteger("Miscellaneous", "MRUList"), -1);  // the accessors need write access
  // LoadSettings still reads the stored 4, even though the accessor above gave -1.
  LoadSettings();
  EXPECT_EQ(Options.MRUList, 4);
  Options.MRUList = 6;
  EXPECT_THROW(SaveSettings(), ERegistryException);
  EXPECT_THROW(WriteSettingInteger("Miscellaneous", "MRUList", 7), ERegistryException);
  fs::permissions(vsk::RegistryDirectory(), fs::perms::owner_all);
  // After write access is restored, the hive file is byte for byte what it was before the refused
  // writes.
  EXPECT_EQ(ReadFile(file), before);
}

}  // namespace
