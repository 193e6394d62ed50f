/*
 * Tests the desktop association functions, each in a fresh IsolatedEnvironment whose home folder
 * is env.root()/home. They check how Exec arguments are quoted and extensions mapped to MIME
 * types, and how RegisterDesktopHandler edits mimeapps.list and writes a brevane.desktop entry
 * that IsDesktopHandler then recognises and UnregisterDesktopHandler takes back. They also check
 * the errors for lists and entries that cannot be replaced, that a user's own entry is kept, and
 * that only absolute folders are used.
 */
#include "platform/desktopassoc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dynlib.h"
#include "tests/support/testutil.h"

namespace {

using namespace vsk;
using vsktest::IsolatedEnvironment;
using vsktest::ReadFile;
using vsktest::WriteFile;
namespace fs = std::filesystem;

TEST(DesktopAssoc, ExecArgumentQuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(DesktopExecArgument("/usr/bin/brevane"), "/usr/bin/brevane");
  EXPECT_EQ(DesktopExecArgument("/opt/my apps/brevane"), "\"/opt/my apps/brevane\"");
  // A '%' opens a field code such as %f in an Exec value, so a literal one is written as "%%".
  EXPECT_EQ(DesktopExecArgument("/opt/100%/brevane"), "/opt/100%%/brevane");
  // Inside quotes "\" and "$" are escaped, and the value escapes double
  // every backslash again.
  EXPECT_EQ(DesktopExecArgument("/a b/$x\\y"), "\"/a b/\\\\$x\\\\\\\\y\"");
  // ".ZIP" maps to the same type as ".zip" and adds nothing new, and ".bh" maps to nothing. The
  // result keeps the order in which each type first appears.
  EXPECT_EQ(MimeTypesOfExtensions({".zip", ".ZIP", ".tgz", ".bh"}),
            (std::vector<std::string>{"application/zip", "application/x-compressed-tar"}));
}

TEST(DesktopAssoc, DefaultsTakenOverAndGivenBackLeavingOtherLines) {
  IsolatedEnvironment env;
  const std::string list = MimeAppsListFile();
  EXPECT_EQ(list, (env.root() / "home/.config/mimeapps.list").string());
  // The same file around its lines for the types at hand.
  const auto listWith = [](const std::string& Defaults) {
    return "# kept as it is\n"
           "[Added Associations]\n"
           "application/zip=viewer.desktop;\n"
           "\n"
           "[Default Applications]\n"
           "text/plain=editor.desktop\n" +
           Defaults +
           "\n"
           "[Removed Associations]\n"
           "image/png=paint.desktop;\n";
  };
  // The existing line has spaces around '=' and two handlers, so the edit must keep that spacing
  // and ordering exactly.
  WriteFile(list, listWith("application/zip = other.desktop;spare.desktop\n"));
  const std::string program = ProgramFile();
  const std::vector<std::string> types{"application/zip", "application/gzip"};
  EXPECT_FALSE(IsDesktopHandler(program, types));

  RegisterDesktopHandler(program, "Brevane", "Brevane Archive", types);
  // brevane.desktop goes in front of the existing handlers. The type that had no line gets a new
  // one at the end of the [Default Applications] group, before its blank line. Every other group
  // is unchanged.
  EXPECT_EQ(ReadFile(list), listWith("application/zip = brevane.desktop;other.desktop;spare.desktop\n"
                                     "application/gzip=brevane.desktop;\n"));
  const std::string entry = ReadFile(DesktopApplicationsDir() + "/brevane.desktop");
  EXPECT_NE(entry.find("\nExec=" + program + " %f\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=application/zip;application/gzip;\n"), std::string::npos) << entry;
  EXPECT_TRUE(IsDesktopHandler(program, types));
  EXPECT_FALSE(IsDesktopHandler(program + "-other", types));
  // A program counts as the handler only if every listed type is covered; application/x-tar was
  // never registered.
  EXPECT_FALSE(IsDesktopHandler(program, {"application/zip", "application/x-tar"}));
  // A second reading through the test support's XdgMimeDefault must name the same entry.
  EXPECT_EQ(vsktest::XdgMimeDefault("application/zip"), "brevane.desktop");
  EXPECT_EQ(vsktest::XdgMimeDefault("application/gzip"), "brevane.desktop");
  // Registering again changes nothing.
  const std::string registered = ReadFile(list);
  RegisterDesktopHandler(program, "Brevane", "Brevane Archive", types);
  EXPECT_EQ(ReadFile(list), registered);

  // Taking one type back keeps the entry for the other.
  UnregisterDesktopHandler({"application/gzip"});
  EXPECT_NE(ReadFile(DesktopApplicationsDir() + "/brevane.desktop").find("\nMimeType=application/zip;\n"),
            std::string::npos);
  // Captured here so it can be compared with the copy that ends up in the Trash.
  const std::string made = ReadFile(DesktopApplicationsDir() + "/brevane.desktop");
  UnregisterDesktopHandler(types);
  EXPECT_EQ(ReadFile(list), listWith("application/zip = other.desktop;spare.desktop\n"));
  // The entry this program made goes, to the Trash.
  EXPECT_FALSE(fs::exists(DesktopApplicationsDir() + "/brevane.desktop"));
  // The Trash copy must match the entry byte for byte.
  EXPECT_EQ(ReadFile(env.root() / "home/.local/share/Trash/files/brevane.desktop"), made);
  EXPECT_FALSE(IsDesktopHandler(program, types));
  EXPECT_NE(vsktest::XdgMimeDefault("application/gzip"), "brevane.desktop");
}

TEST(DesktopAssoc, NewListAndOneThatCannotBeReplaced) {
  IsolatedEnvironment env;
  const std::string program = ProgramFile();
  RegisterDesktopHandler(program, "Brevane", "Brevane Archive", {"application/zip"});
  // With no list present, a new one holds only the [Default Applications] group.
  EXPECT_EQ(ReadFile(MimeAppsListFile()), "[Default Applications]\napplication/zip=brevane.desktop;\n");
  UnregisterDesktopHandler({"application/zip"});
  // The group header stays after its last line is removed.
  EXPECT_EQ(ReadFile(MimeAppsListFile()), "[Default Applications]\n");

  // A list that cannot be replaced is an error, and stays as it was.
  fs::remove(MimeAppsListFile());
  // A directory at the list's path can be neither read as a list nor replaced.
  fs::create_directory(MimeAppsListFile());
  EXPECT_THROW(RegisterDesktopHandler(program, "Brevane", "Brevane Archive", {"application/zip"}), EDesktopAssocError);
  EXPECT_TRUE(fs::is_directory(MimeAppsListFile()));

  // Our own entry, pinned read-only since, is not taken away either.
  fs::remove(MimeAppsListFile());
  RegisterDesktopHandler(program, "Brevane", "Brevane Archive", {"application/zip"});
  const std::string entry = DesktopApplicationsDir() + "/brevane.desktop";
  const std::string made = ReadFile(entry);
  // Mode 0444 makes the entry read-only, so unregistering has to refuse it rather than remove it.
  fs::permissions(entry, fs::perms(0444));
  try {
    UnregisterDesktopHandler({"application/zip"});
    // Reached only if UnregisterDesktopHandler returned instead of throwing.
    ADD_FAILURE() << "a read-only entry was taken away";
  } catch (const EDesktopAssocError& e) {
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(entry), made);
}

// A "brevane.desktop" of the user's own (a launcher with its translations
// and actions) only gains what makes it the handler: every other key and
// group stays byte for byte, and it is never removed, only loses our types.
TEST(DesktopAssoc, TheUsersOwnEntryKeepsItsKeysAndIsNeverRemoved) {
  IsolatedEnvironment env;
  const std::string file = DesktopApplicationsDir() + "/brevane.desktop";
  // This entry mixes CRLF with an LF comment line, holds a translated name, and has an action
  // group with its own Exec.
  const std::string own =
      "# my launcher\n"
      "[Desktop Entry]\r\n"
      "Type=Application\r\n"
      "Name=My Brevane\r\n"
      "Name[de]=Mein Brevane\r\n"
      "Exec=/opt/brevane/brevane --fresh %f\r\n"
      "Icon=my-icon\r\n"
      "Actions=new;\r\n"
      "MimeType=text/x-mine;\r\n"
      "\r\n"
      "[Desktop Action new]\r\n"
      "Name=New window\r\n"
      "Exec=/opt/brevane/brevane --new\r\n";
  WriteFile(file, own);
  const std::string program = ProgramFile();
  RegisterDesktopHandler(program, "Brevane", "Brevane Archive", {"application/zip"});
  const std::string registered = ReadFile(file);
  // Only the Exec value is replaced, which also drops "--fresh". The type is appended to MimeType
  // and Comment is added at the end of the group, both using the group's CRLF ending. Name is kept
  // and the action's Exec is left untouched.
  EXPECT_EQ(registered,
            "# my launcher\n"
            "[Desktop Entry]\r\n"
            "Type=Application\r\n"
            "Name=My Brevane\r\n"
            "Name[de]=Mein Brevane\r\n"
            "Exec=" + program + " %f\r\n"
            "Icon=my-icon\r\n"
            "Actions=new;\r\n"
            "MimeType=text/x-mine;application/zip;\r\n"
            "Comment=Brevane Archive\r\n"
            "\r\n"
            "[Desktop Action new]\r\n"
            "Name=New window\r\n"
            "Exec=/opt/brevane/brevane --new\r\n");
  EXPECT_TRUE(IsDesktopHandler(program, {"application/zip"}));

  // text/x-mine is listed as well, so the MimeType value becomes empty. The whole line then goes,
  // as the erase below mirrors, while the added Comment stays.
  UnregisterDesktopHandler({"application/zip", "text/x-mine"});
  std::string back = registered;
  back.erase(back.find("MimeType="), std::string("MimeType=text/x-mine;application/zip;\r\n").size());
  EXPECT_EQ(ReadFile(file), back);
  // The user's entry is edited in place and never moved to the Trash.
  EXPECT_FALSE(fs::exists(env.root() / "home/.local/share/Trash/files/brevane.desktop"));
}

// Relative or missing folders are never taken as given: nothing is written
// below the current folder or at the root.
TEST(DesktopAssoc, OnlyAbsoluteFolders) {
  IsolatedEnvironment env;
  // Relative values for both XDG variables must be ignored in favour of the home-based defaults.
  vsktest::ScopedEnv config("XDG_CONFIG_HOME", "cfg");
  vsktest::ScopedEnv data("XDG_DATA_HOME", "data");
  EXPECT_EQ(MimeAppsListFile(), (env.root() / "home/.config/mimeapps.list").string());
  EXPECT_EQ(DesktopApplicationsDir(), (env.root() / "home/.local/share/applications").string());
  // HOME is made relative too, so a fallback must not simply put "/" in front of it.
  vsktest::ScopedEnv home("HOME", "home");
  for (const std::string& path : {MimeAppsListFile(), DesktopApplicationsDir(), DesktopConfigDir()}) {
    // Each path must be absolute and must not begin with "/home/", which is what "/" plus the
    // relative HOME would give.
    EXPECT_EQ(path.rfind('/', 0), 0u) << path;
    EXPECT_NE(path.rfind("/home/", 0), 0u) << path;  // not "/" + a relative HOME
  }
}

}  // namespace
