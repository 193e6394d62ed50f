/*
 * Tests of TRegArchive, which registers archive extensions under a type key in the classes-root
 * registry and makes its program the desktop default for the matching MIME types. Each test runs
 * inside an IsolatedEnvironment, so the registry hive, mimeapps.list and the .desktop entry are
 * written under a scratch root. The helpers read and set a key's default value directly, so a test
 * can check what registration wrote or change it behind the component's back. IsAssociated reads
 * both the registry and the desktop default, and Loaded consults it before asking OnAssociation.
 */
#include "archive/tools/regarchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desktopassoc.h"
#include "platform/dynlib.h"
#include "platform/registry.h"
#include "tests/support/testutil.h"

namespace {

using namespace vsk;
using vsktest::IsolatedEnvironment;
using vsktest::ReadFile;
using vsktest::WriteFile;
namespace fs = std::filesystem;

// The default value of a classes-root key; "(missing)" when the key is.
std::string Default(const std::string& Key) {
  // Opening read-only means a check never creates the key, so "(missing)" stays distinct from an
  // empty default.
  TRegistry reg(HKEY_CLASSES_ROOT);
  if (!reg.OpenKeyReadOnly(Key)) return "(missing)";
  return reg.ReadString("");
}

void SetDefault(const std::string& Key, const std::string& Value) {
  TRegistry reg(HKEY_CLASSES_ROOT);
  // Passing true creates the key if it is absent; a failed ASSERT only returns from this helper.
  ASSERT_TRUE(reg.OpenKey(Key, true));
  reg.WriteString("", Value);
}

// The ext description names the type key, "\Brevane", and the file description becomes that key's
// default value.
TRegArchive ProgramsComponent(const std::vector<std::string>& Extensions) {
  TRegArchive reg;
  reg.SetArcExtensions(Extensions);
  reg.SetExtDescription("Brevane");
  reg.SetFileDescription("Brevane Archive");
  return reg;
}

TEST(RegArchive, PropertiesAndDerivedNames) {
  TRegArchive reg;
  // The default list holds 23 extensions, sorted from .ACE to .ZOO.
  ASSERT_EQ(reg.ArcExtensions().size(), 23u);
  EXPECT_EQ(reg.ArcExtensions().front(), ".ACE");
  EXPECT_EQ(reg.ArcExtensions().back(), ".ZOO");
  // Every spelling of .exe is dropped, and the rest keep their given order.
  reg.SetArcExtensions({".zip", ".EXE", ".tar", ".exe", ".Exe"});
  EXPECT_EQ(reg.ArcExtensions(), (std::vector<std::string>{".zip", ".tar"}));

  EXPECT_EQ(reg.ExtDescription(), "[Appname]");
  // AppTypeName drops the directory and everything from the first dot, so "app.setup.exe" gives
  // "app".
  EXPECT_EQ(reg.TypeName(), "test_archive_tools");  // this test program
  // Without a file description the type description is the ext description or type name plus "
  // file".
  EXPECT_EQ(reg.TypeDescription(), reg.TypeName() + " file");
  EXPECT_EQ(TRegArchive::AppTypeName("/opt/tools/app.setup.exe"), "app");
  reg.SetExtDescription("Brevane");
  EXPECT_EQ(reg.TypeDescription(), "Brevane file");
  reg.SetFileDescription("Brevane Archive");
  EXPECT_EQ(reg.TypeDescription(), "Brevane Archive");
  // Empty values fall back to their defaults instead of being stored empty.
  reg.SetExtDescription("");
  reg.SetParamString("");
  EXPECT_EQ(reg.ExtDescription(), "[Appname]");
  EXPECT_EQ(reg.ParamString(), "%1");

  // A quoted program is returned without its quotes; otherwise the first blank-separated word is
  // returned.
  EXPECT_EQ(TRegArchive::CommandProgram("\"/opt/b v/brevane\" \"%1\""), "/opt/b v/brevane");
  EXPECT_EQ(TRegArchive::CommandProgram("/usr/bin/brevane %1"), "/usr/bin/brevane");
  EXPECT_EQ(TRegArchive::CommandProgram("/usr/bin/brevane"), "/usr/bin/brevane");
  EXPECT_EQ(TRegArchive::CommandProgram(""), "");
}

TEST(RegArchive, RegisterWritesTheKeysAndTheDesktopDefaults) {
  IsolatedEnvironment env;
  WriteFile(env.root() / "home/.config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop;\n");
  const std::string program = ProgramFile();
  // .exe is refused by the setter, so no key is made for it.
  TRegArchive reg = ProgramsComponent({".zip", ".tgz", ".bh", ".exe"});
  reg.IconIndex = 2;
  reg.MenuName = "Open with Brevane";
  EXPECT_FALSE(reg.IsAssociated());
  reg.RegisterExtensions();

  EXPECT_EQ(Default("\\.zip"), "Brevane");
  EXPECT_EQ(Default("\\.tgz"), "Brevane");
  EXPECT_EQ(Default("\\.bh"), "Brevane");
  EXPECT_EQ(Default("\\.exe"), "(missing)");
  EXPECT_EQ(Default("\\Brevane"), "Brevane Archive");
  // The icon is the program path followed by a comma and IconIndex.
  EXPECT_EQ(Default("\\Brevane\\DefaultIcon"), program + ",2");
  EXPECT_EQ(Default("\\Brevane\\Shell\\Open\\Command"), "\"" + program + "\" \"%1\"");
  EXPECT_EQ(Default("\\Brevane\\Shell\\Open"), "Open with Brevane");
  EXPECT_EQ(vsktest::XdgMimeDefault("application/zip"), "brevane.desktop");
  EXPECT_EQ(vsktest::XdgMimeDefault("application/x-compressed-tar"), "brevane.desktop");
  // An existing default for an unrelated MIME type survives the rewrite.
  EXPECT_NE(ReadFile(env.root() / "home/.config/mimeapps.list").find("text/plain=editor.desktop;\n"),
            std::string::npos);
  EXPECT_TRUE(reg.IsAssociated());

  // Another program's command, unquoted and without a blank, is compared whole.
  SetDefault("\\Brevane\\Shell\\Open\\Command", program + "-other");
  // "program-other" does not match the program, whereas the bare path on the next lines does.
  EXPECT_FALSE(reg.IsAssociated());
  SetDefault("\\Brevane\\Shell\\Open\\Command", program);
  EXPECT_TRUE(reg.IsAssociated());
  // The registry alone is not enough: the desktop default must be ours too.
  UnregisterDesktopHandler({"application/zip"});
  EXPECT_FALSE(reg.IsAssociated());
  reg.RegisterExtensions();
  EXPECT_TRUE(reg.IsAssociated());
  // Checking writes nothing.
  SetDefault("\\.tgz", "");
  // The hive file is read byte for byte before and after, so any write by IsAssociated would show.
  const std::string hive = ReadFile(HiveFileName(HKEY_CLASSES_ROOT));
  EXPECT_FALSE(reg.IsAssociated());
  EXPECT_EQ(ReadFile(HiveFileName(HKEY_CLASSES_ROOT)), hive);
}

TEST(RegArchive, UnregisterTakesBackOnlyWhatIsOurs) {
  IsolatedEnvironment env;
  TRegArchive reg = ProgramsComponent({".zip", ".rar"});
  reg.RegisterExtensions();
  // .rar now belongs to another type and .gz was never registered, so neither may be touched.
  SetDefault("\\.rar", "OtherArchiver");
  reg.SetArcExtensions({".zip", ".rar", ".gz"});
  EXPECT_TRUE(reg.UnregisterExtensions());

  // Our extension keeps its key with only the default cleared.
  EXPECT_EQ(Default("\\.zip"), "");
  EXPECT_EQ(Default("\\.rar"), "OtherArchiver");
  EXPECT_EQ(Default("\\.gz"), "(missing)");  // never registered, no key made
  EXPECT_EQ(Default("\\Brevane"), "Brevane Archive");  // the type key stays
  EXPECT_EQ(ReadFile(env.root() / "home/.config/mimeapps.list").find("brevane.desktop"), std::string::npos);
  EXPECT_FALSE(fs::exists(env.root() / "home/.local/share/applications/brevane.desktop"));
  EXPECT_NE(vsktest::XdgMimeDefault("application/zip"), "brevane.desktop");
  EXPECT_FALSE(reg.IsAssociated());
}

// A type name or description cannot add lines to the desktop entry, and an
// extension that would name some other key is refused before anything is
// written.
TEST(RegArchive, NamesAndExtensionsStayInTheirPlace) {
  IsolatedEnvironment env;
  TRegArchive reg = ProgramsComponent({".zip"});
  reg.SetExtDescription("Brevane\nExec=/bin/false %f");
  reg.SetFileDescription("Archive\r\nNoDisplay=false\tC:\\x");
  reg.RegisterExtensions();
  const std::string entry = ReadFile(env.root() / "home/.local/share/applications/brevane.desktop");
  std::vector<std::string> keys;
  // Collects each line's key, meaning the text before '=', or the whole line when it has no '='.
  for (std::size_t at = 0, end; (end = entry.find('\n', at)) != std::string::npos; at = end + 1)
    keys.push_back(entry.substr(at, entry.find('=', at) < end ? entry.find('=', at) - at : end - at));
  EXPECT_EQ(keys, (std::vector<std::string>{"[Desktop Entry]", "Type", "Name", "Comment", "Exec", "Icon", "Terminal",
                                            "NoDisplay", "MimeType", "X-Brevane-Made"}))
      << entry;
  // Line breaks are written as backslash escapes and a real backslash is doubled, so the values
  // stay on one line.
  EXPECT_NE(entry.find("\nName=Brevane\\nExec=/bin/false %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nComment=Archive\\r\\nNoDisplay=false\\tC:\\\\x\n"), std::string::npos) << entry;
  EXPECT_TRUE(reg.IsAssociated());

  const std::string hive = ReadFile(HiveFileName(HKEY_CLASSES_ROOT));
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {".tar", ""}, {"zip"}, {"."}, {".a\\b"}}) {
    EXPECT_THROW(reg.SetArcExtensions(bad), std::invalid_argument) << bad.back();
    // A refused list leaves the previous list in place.
    EXPECT_EQ(reg.ArcExtensions(), std::vector<std::string>{".zip"});
  }
  reg.RegisterExtensions();
  // Registering again with the kept list leaves the hive unchanged.
  EXPECT_EQ(ReadFile(HiveFileName(HKEY_CLASSES_ROOT)), hive);
}

TEST(RegArchive, LoadedAsksOnlyWhenNotAssociated) {
  IsolatedEnvironment env;
  TRegArchive reg = ProgramsComponent({".zip"});
  std::vector<std::string> asked;
  reg.OnAssociation = [&](TRegArchive& Sender, const std::string& Appname) {
    EXPECT_EQ(&Sender, &reg);
    asked.push_back(Appname);
  };
  reg.Loaded();
  // The application name arrives upper-cased.
  EXPECT_EQ(asked, std::vector<std::string>{"BREVANE"});
  reg.ActivateOnStartup = false;
  reg.Loaded();
  // With ActivateOnStartup off, Loaded asks nothing.
  EXPECT_EQ(asked.size(), 1u);
  reg.ActivateOnStartup = true;
  reg.RegisterExtensions();
  reg.Loaded();
  // Once registered, Loaded finds the association and does not ask.
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
