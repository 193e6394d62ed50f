// Tar and gzip-compressed tar archives made and changed from the window and
// the command line, checked by GNU tar.

#include <QFileDialog>

#include "app/main/messages.h"
#include "app/main/settings.h"
#include "tests/app/main/window/windowtest.h"

namespace brevane::testing {
namespace {

using TarWriting = WindowTest;

// A failing command is reported with its output but does not stop the test, and its output is
// still returned for comparison.
std::string Listing(const std::string& Command) {
  const auto r = vsktest::RunTool(Command);
  EXPECT_EQ(r.exitCode, 0) << Command << "\n" << r.output;
  return r.output;
}

TEST_F(TarWriting, CommandLineMakesTarsAndGzippedTars) {
  ASSERT_TRUE(vsktest::HaveTool("tar"));
  fs::create_directories(dir.path() / "in/sub");
  // 20000 bytes are enough that the round trip below checks more than a trivial file.
  vsktest::WriteFile(dir.path() / "in/one.txt", vsktest::TextBytes(20000, 1));
  vsktest::WriteFile(dir.path() / "in/sub/two.txt", "two");
  // With the "*.*" mask, sub/two.txt is still expected in the listings, stored under its path
  // relative to "in".
  const std::string inputs = (dir.path() / "in").string() + "/*.*";

  const std::string tar = (dir.path() / "made.tar").string();
  ui.ExpectMessage("Files Compressed: 2", mtInformation);
  EXPECT_FALSE(Start({"-G", tar, inputs}));
  EXPECT_EQ(Listing("tar tf " + vsktest::ShellQuote(tar)), "one.txt\nsub/two.txt\n");
  // Ends this run so the next Start begins afresh.
  EndProgram();

  // A ".gz" name makes a gzip-compressed tar at that very name.
  const std::string tgz = (dir.path() / "packed.gz").string();
  ui.ExpectMessage("Files Compressed: 2", mtInformation);
  EXPECT_FALSE(Start({"-G", tgz, inputs}));
  ASSERT_TRUE(fs::exists(tgz));
  // Only packed.gz is made; no ".tar.gz" name is added to it.
  EXPECT_FALSE(fs::exists(dir.path() / "packed.tar.gz"));
  EXPECT_EQ(Listing("tar tzf " + vsktest::ShellQuote(tgz)), "one.txt\nsub/two.txt\n");
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  // Extracting and comparing one.txt byte for byte shows that the data survives compression.
  Listing("tar xzf " + vsktest::ShellQuote(tgz) + " -C " + vsktest::ShellQuote(out.string()));
  EXPECT_TRUE(vsktest::ReadFile(out / "one.txt") == vsktest::TextBytes(20000, 1));
}

TEST_F(TarWriting, AnOpenTarIsChangedAsATar) {
  ASSERT_TRUE(vsktest::HaveTool("tar"));
  const std::string tar = Pack("old.tar", {{"a.txt", "alpha"}, {"b.txt", "bravo"}}, "tar cf {out} a.txt b.txt");
  fs::create_directories(dir.path() / "more");
  vsktest::WriteFile(dir.path() / "more/c.txt", "charlie");
  vsktest::WriteFile(dir.path() / "more/first.txt", "first");
  // A gzip-compressed tar made first in the same session: the open plain
  // tar is still changed as a plain tar afterwards.
  ASSERT_TRUE(Start({}));
  // The gzip-compressed tar made first must not change how the plain tar opened next is written.
  EXPECT_EQ(main->Adding().CmdAdd({(dir.path() / "first.gz").string(), {(dir.path() / "more/first.txt").string()}, 0,
                         vsk::sdExplorer_Auto, vsk::swAdd, true, false}).Added,
            1);
  ASSERT_TRUE(fs::exists(dir.path() / "first.gz"));
  main->DisplayArchive(tar);
  ASSERT_EQ(Model().RowCount(), 2);

  // Deleting one member through the window.
  main->Form().dfelvArchiveView->selectionModel()->select(Model().index(0, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ui.ExpectMessage("Are you sure you want to\rDELETE the selected file ?", mtConfirmation, mrYes);
  ui.ExpectMessage("1 file successfully deleted.", mtInformation);
  // Row 0 is selected, and with it a.txt goes, leaving b.txt alone.
  main->Adding().acDeleteExecute();
  EXPECT_EQ(Listing("tar tf " + vsktest::ShellQuote(tar)), "b.txt\n");
  // The delete rewrites old.tar in place and never makes a gzip-compressed copy beside it.
  EXPECT_FALSE(fs::exists(dir.path() / "old.tar.gz"));

  // Adding keeps its members.
  EXPECT_EQ(main->Adding().CmdAdd({tar, {(dir.path() / "more/c.txt").string()},
                          0, vsk::sdExplorer_Auto, vsk::swAdd, true, false}).Added, 1);
  // c.txt is appended after the kept member, and b.txt keeps its bytes.
  EXPECT_EQ(Listing("tar tf " + vsktest::ShellQuote(tar)), "b.txt\nc.txt\n");
  EXPECT_EQ(Listing("tar xOf " + vsktest::ShellQuote(tar) + " b.txt"), "bravo");
  EXPECT_EQ(Model().RowCount(), 2);
}

}  // namespace
}  // namespace brevane::testing
