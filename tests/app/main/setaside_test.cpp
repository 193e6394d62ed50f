/*
 * Tests TSetAside, which moves an archive away from its path with Take and returns it with
 * Restore. When something now occupies that path, the archive stays in the Trash under
 * env.root()/home. The static OnRestoreFailed hook is then called with the path and the trashed
 * copy's location.
 */
#include "app/main/setaside.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/testutil.h"

namespace {

namespace fs = std::filesystem;
using brevane::TSetAside;

TEST(SetAside, PutBackAfterAFailureAndAFailedPutBackIsTold) {
  vsktest::IsolatedEnvironment env;
  const fs::path archive = env.root() / "work/old.zip";
  vsktest::WriteFile(archive, "the user's archive");
  std::vector<std::string> told;
  TSetAside::OnRestoreFailed = [&](const std::string& Path, const std::string& Trashed) {
    told.push_back(Path + " | " + Trashed);
  };
  {
    TSetAside replaced;
    ASSERT_TRUE(replaced.Take(archive.string()));
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(replaced.Restore());
  }
  EXPECT_EQ(vsktest::ReadFile(archive), "the user's archive");
  EXPECT_TRUE(told.empty());

  // A file saved at its place meanwhile, or a folder made there, is never
  // replaced: the old one stays in the trash and the user is told where.
  const fs::path trashed = env.root() / "home/.local/share/Trash/files/old.zip";
  // The second trashed copy gets ".2" before its extension because old.zip is already in the
  // Trash.
  const fs::path trashed2 = env.root() / "home/.local/share/Trash/files/old.2.zip";
  {
    TSetAside replaced;
    ASSERT_TRUE(replaced.Take(archive.string()));
    vsktest::WriteFile(archive, "saved since");
    // The hook is called once here. The later Restore returns true because nothing is left to put
    // back.
    EXPECT_FALSE(replaced.Restore());
    EXPECT_TRUE(replaced.Restore());  // told once; nothing is left to put back
  }
  EXPECT_EQ(vsktest::ReadFile(archive), "saved since");
  fs::remove(archive);
  vsktest::WriteFile(archive, "the user's archive");
  {
    TSetAside replaced;
    ASSERT_TRUE(replaced.Take(archive.string()));
    // Writing a file inside the archive's path creates a folder there, which Restore must also
    // leave alone.
    vsktest::WriteFile(archive / "inner.txt", "something else");
    EXPECT_FALSE(replaced.Restore());
  }
  EXPECT_EQ(told, (std::vector<std::string>{archive.string() + " | " + trashed.string(),
                                            archive.string() + " | " + trashed2.string()}));
  EXPECT_EQ(vsktest::ReadFile(trashed), "the user's archive");
  EXPECT_EQ(vsktest::ReadFile(trashed2), "the user's archive");
  EXPECT_EQ(vsktest::ReadFile(archive / "inner.txt"), "something else");
  TSetAside::OnRestoreFailed = nullptr;
}

}  // namespace
