#include "base/userfolders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "tests/support/testutil.h"

namespace vsk {
namespace {

// Only absolute folders are taken: a relative or missing HOME gives the
// password database's home folder, a relative XDG folder the one below
// the home folder.
TEST(UserFolders, OnlyAbsoluteFoldersAreTaken) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string database = pw->pw_dir;
  ASSERT_EQ(database[0], '/');
  {
    vsktest::ScopedEnv home("HOME", "/home/given");
    vsktest::ScopedEnv xdg("XDG_CONFIG_HOME", "cfg");
    EXPECT_EQ(UserHomeFolder(), "/home/given");
    EXPECT_EQ(XdgBaseFolder("XDG_CONFIG_HOME", ".config"), "/home/given/.config");
    vsktest::ScopedEnv absolute("XDG_DATA_HOME", "/data/given");
    EXPECT_EQ(XdgBaseFolder("XDG_DATA_HOME", ".local/share"), "/data/given");
  }
  for (const char* home : {"relative/home", "", "~"}) {
    vsktest::ScopedEnv h("HOME", home);
    vsktest::ScopedEnv xdg("XDG_DATA_HOME", "data");
    EXPECT_EQ(UserHomeFolder(), database) << home;
    EXPECT_EQ(XdgBaseFolder("XDG_DATA_HOME", ".local/share"), (database == "/" ? "" : database) + "/.local/share");
  }
  const std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  unsetenv("HOME");
  EXPECT_EQ(UserHomeFolder(), database);
  setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace vsk
