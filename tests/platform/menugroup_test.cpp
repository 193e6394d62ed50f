#include "platform/menugroup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::ReadFile;
using vsktest::WriteFile;

// A group made by an earlier run is taken away to the Trash, file by file
// (this run cannot know them for its own); one made by this run is simply
// removed again. A file of the group's name that the group did not make
// (no mark of it) is never taken.
TEST(MenuGroups, OnlyWhatTheGroupMadeGoesAndAnEarlierRunsToTheTrash) {
  vsktest::IsolatedEnvironment env;
  TDesktopMenuGroups groups;
  const fs::path trash = env.root() / "home/.local/share/Trash/files";
  const std::vector<TMenuLauncher> launchers{{"run", "/opt/tools/run", true}, {"read me", "/opt/tools/readme.txt"}};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(groups.Create("tools", launchers) ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path folder = groups.GroupFolder("tools");
  EXPECT_EQ(folder, env.root() / "home/.local/share/applications/brevane-groups/tools");
  EXPECT_NE(ReadFile(folder / "read me.desktop").find("Exec=xdg-open /opt/tools/readme.txt\n"), std::string::npos);
  const std::string menu = ReadFile(groups.MenuFile("tools"));
  EXPECT_NE(menu.find("<Filename>run.desktop</Filename>"), std::string::npos) << menu;

  // The user renamed our launcher's file and added one of their own.
  fs::rename(folder / "run.desktop", folder / "renamed.desktop");
  WriteFile(folder / "theirs.desktop", "[Desktop Entry]\nName=theirs\n");
  EXPECT_TRUE(groups.Remove("tools"));
  EXPECT_NE(ReadFile(trash / "renamed.desktop").find("X-Brevane-Group=tools\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(trash / "read me.desktop"));
  EXPECT_TRUE(fs::exists(trash / "group.directory"));
  EXPECT_TRUE(fs::exists(trash / "brevane-tools.menu"));
  EXPECT_EQ(ReadFile(folder / "theirs.desktop"), "[Desktop Entry]\nName=theirs\n");
  fs::remove(folder / "theirs.desktop");

  // Made and removed by this run: nothing more in the Trash, the folder gone.
  const auto inTrash = std::distance(fs::directory_iterator(trash), fs::directory_iterator());
  ASSERT_TRUE(groups.Create("tools", launchers));
  EXPECT_TRUE(groups.Remove("tools"));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(groups.MenuFile("tools")));
  EXPECT_EQ(std::distance(fs::directory_iterator(trash), fs::directory_iterator()), inTrash);

  // A menu file of the user's at the group's menu name stays: the group
  // cannot be made whole, and removing it leaves that file.
  WriteFile(groups.MenuFile("tools"), "<Menu>mine</Menu>\n");
  EXPECT_FALSE(groups.Create("tools", launchers));
  EXPECT_EQ(ReadFile(groups.MenuFile("tools")), "<Menu>mine</Menu>\n");
  EXPECT_TRUE(groups.Remove("tools"));
  EXPECT_EQ(ReadFile(groups.MenuFile("tools")), "<Menu>mine</Menu>\n");
  EXPECT_FALSE(fs::exists(folder));
  // A name that is no folder name makes nothing.
  EXPECT_EQ(groups.GroupFolder(".."), "");
  EXPECT_FALSE(groups.Create("a/b", launchers));
}

}  // namespace
}  // namespace vsk
