/*
 * Tests the most-recently-used list of archive paths and the desktop entries that CreateShortcut
 * writes. Each test runs in its own IsolatedEnvironment. The list is checked in memory for order,
 * limits and pruning, and in the registry under kMruKey for persistence. The shortcut test reads
 * back the written .desktop text and its file mode. It also checks that a clashing file is
 * replaced only on request and is moved to the Trash under env.root()/home.
 */
#include "app/main/mrulist.h"

#include <gtest/gtest.h>

#include "app/main/shortcuts.h"
#include "platform/registry.h"
#include "tests/support/testutil.h"

namespace brevane {
namespace {

using vsktest::IsolatedEnvironment;
using vsktest::WriteFile;

// Paths are kept newest first and trimmed to the maximum. Worked case: with a maximum of 3, adding
// a, b and c gives c, b, a.
TEST(MruList, MostRecentFirstWithinTheMaximum) {
  IsolatedEnvironment env;
  TMruList list;
  list.SetMaxItems(3);
  for (const char* f : {"/a.zip", "/b.zip", "/c.zip"}) list.Add(f);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"/c.zip", "/b.zip", "/a.zip"}));
  // Adding a path already listed moves it to the front rather than listing it twice.
  list.Add("/a.zip");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"/a.zip", "/c.zip", "/b.zip"}));
  // A fourth distinct path pushes out the oldest one, /b.zip.
  list.Add("/d.zip");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"/d.zip", "/a.zip", "/c.zip"}));
  // An empty path is ignored, so the size stays at 3.
  list.Add("");
  EXPECT_EQ(list.Items().size(), 3u);
  // Lowering the maximum cuts entries from the old end at once.
  list.SetMaxItems(1);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"/d.zip"}));
  list.SetMaxItems(0);
  EXPECT_TRUE(list.Items().empty());
  // With a maximum of 0 the list holds nothing, even right after an Add.
  list.Add("/e.zip");
  EXPECT_TRUE(list.Items().empty());
}

// By the time the first list's scope closes, its entries are stored as values named "1", "2" and
// so on, newest first.
TEST(MruList, KeptInTheRegistry) {
  IsolatedEnvironment env;
  {
    TMruList list;
    list.SetMaxItems(10);
    list.Add("/x/one.zip");
    list.Add("/x/two.zip");
  }
  TMruList again;
  again.Load();
  EXPECT_EQ(again.Items(), (std::vector<std::string>{"/x/two.zip", "/x/one.zip"}));
  vsk::TRegistry reg(vsk::HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kMruKey));
  EXPECT_EQ(reg.ReadString("1"), "/x/two.zip");
  EXPECT_EQ(reg.ReadString("2"), "/x/one.zip");
  // Only as many numbered values exist as there are entries.
  EXPECT_FALSE(reg.ValueExists("3"));
  reg.CloseKey();

  // Loading keeps more than the default maximum until one is set.
  {
    TMruList many;
    many.SetMaxItems(10);
    for (int i = 0; i < 10; ++i) many.Add("/m" + std::to_string(i) + ".zip");
  }
  TMruList loaded;
  loaded.Load();
  EXPECT_EQ(loaded.Items().size(), 10u);
  // Setting the maximum to the loaded count keeps all ten, with the last one added, /m9.zip, still
  // first.
  loaded.SetMaxItems(10);
  EXPECT_EQ(loaded.Items().front(), "/m9.zip");

  TMruList silent;
  // With AutoSave off, Add changes only the list in memory, so the next Load still sees /m9.zip
  // first.
  silent.AutoSave = false;
  silent.Add("/not/saved.zip");
  TMruList check;
  check.Load();
  EXPECT_EQ(check.Items().front(), "/m9.zip");
}

// RemoveObsolete keeps only paths that name an existing file: the missing gone.zip and the folder
// env.root() are both dropped.
TEST(MruList, ObsoleteEntriesGo) {
  IsolatedEnvironment env;
  const auto kept = env.root() / "kept.zip";
  WriteFile(kept, "PK");
  TMruList list;
  list.Add((env.root() / "gone.zip").string());
  list.Add(kept.string());
  list.Add(env.root().string());
  list.RemoveObsolete();
  EXPECT_EQ(list.Items(), (std::vector<std::string>{kept.string()}));
}

TEST(Shortcuts, DesktopEntryStartsTheProgram) {
  IsolatedEnvironment env;
  const auto folder = env.root() / "menu" / "apps";
  ASSERT_TRUE(CreateShortcut(folder.string(), "Brevane", "/opt/my apps/brevane", false));
  const std::string text = vsktest::ReadFile(folder / "Brevane.desktop");
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Name=Brevane\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/my apps/brevane\" %f\n"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(folder / "Brevane.desktop").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
  // An empty folder name makes CreateShortcut fail.
  EXPECT_FALSE(CreateShortcut("", "Brevane", "/bin/true", true));

  // A file of that name is replaced only when the user asked for the
  // shortcut, and then it goes to the Trash; the same entry again changes
  // nothing.
  const auto entry = folder / "Brevane.desktop";
  vsktest::WriteFile(entry, "the user's own entry");
  EXPECT_FALSE(CreateShortcut(folder.string(), "Brevane", "/bin/true", false));
  EXPECT_EQ(vsktest::ReadFile(entry), "the user's own entry");
  ASSERT_TRUE(CreateShortcut(folder.string(), "Brevane", "/bin/true", true));
  EXPECT_NE(vsktest::ReadFile(entry).find("Exec=/bin/true %f\n"), std::string::npos);
  const auto trash = env.root() / "home/.local/share/Trash/files";
  EXPECT_EQ(vsktest::ReadFile(trash / "Brevane.desktop"), "the user's own entry");
  ASSERT_TRUE(CreateShortcut(folder.string(), "Brevane", "/bin/true", true));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(trash), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace brevane
