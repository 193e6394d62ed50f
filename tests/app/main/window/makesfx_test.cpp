/*
 * Tests turning archives into self-extracting programs, through the window's Sfx commands and the
 * -X and -AX command-line switches. Each case answers the save dialog and any overwrite question
 * through the fixture's ui script, then checks the result by running the program with -t or
 * letting it extract, by testing it with unzip, and by opening it again in the window as a
 * self-extracting type. The tests also cover a refused archive type, the overwrite question
 * answered both ways, and the removal of temporary folders after -AX.
 */
#include <QFileDialog>

#include "app/main/messages.h"
#include "tests/app/main/window/windowtest.h"

namespace brevane::testing {
namespace {

using MakeExe = WindowTest;

TEST_F(MakeExe, MakesAProgramOfTheOpenArchive) {
  const std::string zip = SampleZip();
  ASSERT_TRUE(Start({zip}));
  // Precondition: the command is enabled with the ZIP sample open.
  ASSERT_TRUE(main->CommandEnabled("acMakeSFX"));
  const std::string exe = (dir.path() / "chosen.exe").string();
  ui.ExpectModal([&](QDialog& Dialog) {
    auto& d = static_cast<QFileDialog&>(Dialog);
    EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Save EXE As ..."));
    // The dialog must not ask about overwriting, since the builder asks on its own and the
    // question would otherwise come twice.
    EXPECT_TRUE(d.testOption(QFileDialog::DontConfirmOverwrite)) << "the builder asks itself";
    EXPECT_FALSE(d.selectedFiles().isEmpty());
    // The dialog proposes the archive's name with the .exe extension.
    EXPECT_TRUE(d.selectedFiles().front().endsWith(QStringLiteral("sample.exe")));
    d.selectFile(QString::fromStdString(exe));
    return static_cast<int>(mrOk);
  });
  ui.ExpectMessage(exe + " created.", mtInformation);
  main->Sfx().acMakeSFXExecute();
  // The made program tests itself with -t, and unzip must still read it as a ZIP archive.
  auto r = vsktest::RunTool(vsktest::ShellQuote(exe) + " -t");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  r = vsktest::RunTool("unzip -t " + vsktest::ShellQuote(exe));
  EXPECT_EQ(r.exitCode, 0) << r.output;

  // The program opens as a self-extracting ZIP archive.
  main->DisplayArchive(exe);
  // Reopened, the program is listed as a self-extracting ZIP with the same three entries.
  EXPECT_EQ(main->Lister().ArcType(), vsk::atZipExe);
  EXPECT_EQ(Model().RowCount(), 3);
  // A self-extracting archive cannot be made into a program again.
  EXPECT_FALSE(main->CommandEnabled("acMakeSFX"));

  // An existing program is replaced only when the user says so.
  vsktest::ReplaceFile(exe, "old");
  ui.ExpectMessage(exe + " already exist. Do you want to overwrite this file ?", mtConfirmation, mrNo);
  // CmdMakeSFX takes the archive and target directly, so no file dialog is shown.
  main->Sfx().CmdMakeSFX({zip, exe});
  EXPECT_EQ(vsktest::ReadFile(exe), "old");
  ui.ExpectMessage(exe + " already exist. Do you want to overwrite this file ?", mtConfirmation, mrYes);
  ui.ExpectMessage(exe + " created.", mtInformation);
  main->Sfx().CmdMakeSFX({zip, exe});
  EXPECT_EQ(vsktest::RunTool(vsktest::ShellQuote(exe) + " -t").exitCode, 0);

  // A type without a stub is refused through the builder's error.
  ASSERT_TRUE(vsktest::HaveTool("tar"));
  // The tar tool builds the archive, which is why the test stops above if tar is missing.
  const std::string tar = Pack("x.tar", {{"x.txt", "x"}}, "tar cf {out} x.txt");
  // The builder's error is shown with fields separated by carriage returns, its code given as the
  // builder reports it.
  ui.ExpectMessage(
      "Error making self-extracting executable.\rFilename: " + tar +
          "\rError: 25243\rInvalid or unsupported archive type for this operation",
      mtError);
  main->Sfx().CmdMakeSFX({tar, (dir.path() / "tar.exe").string()});
  // A refused build leaves no program file behind.
  EXPECT_FALSE(fs::exists(dir.path() / "tar.exe"));
  // The program is ended so the command-line run below starts fresh.
  EndProgram();

  // From the command line.
  fs::remove(exe);
  // With -X the save dialog still asks for the target; choosing exe there makes it.
  ui.ExpectModal([&](QDialog& Dialog) {
    static_cast<QFileDialog&>(Dialog).selectFile(QString::fromStdString(exe));
    return static_cast<int>(mrOk);
  });
  ui.ExpectMessage(exe + " created.", mtInformation);
  // Start is false because the -X run ends without showing the main window.
  EXPECT_FALSE(Start({"-X", zip}));
  EXPECT_TRUE(fs::exists(exe));
}

// ACE and RAR archives become programs too; the window opens those as
// self-extracting types, lists, tests and extracts them.
TEST_F(MakeExe, AceAndRarProgramsOpenTestAndExtract) {
  const std::string text = vsktest::TextBytes(40000, 8);
  const std::string ace = SampleAce(text);
  const std::string rar = SampleRar();
  struct TCase {
    std::string archive;
    vsk::TArcType type;
    std::vector<std::pair<std::string, std::string>> files;
  };
  // The RAR case compares against the files kept in the test folder.
  const std::vector<TCase> cases = {
      {ace, vsk::atAceExe, {{"docs/text.txt", text}, {"readme.txt", "read me\n"}}},
      {rar,
       vsk::atRarExe,
       {{"random_data.bin", vsktest::ReadFile(dir.path() / "random_data.bin")},
        {"LibarchiveAddingTest.odt", vsktest::ReadFile(dir.path() / "LibarchiveAddingTest.odt")}}},
  };
  ASSERT_TRUE(Start({}));
  for (const auto& c : cases) {
    // Each program is named after its archive's stem with .exe.
    const std::string exe = (dir.path() / (fs::path(c.archive).stem().string() + ".exe")).string();
    // SCOPED_TRACE names the program in any failure message, so the two cases can be told apart.
    SCOPED_TRACE(exe);
    ui.ExpectMessage(exe + " created.", mtInformation);
    main->Sfx().CmdMakeSFX({c.archive, exe});
    main->DisplayArchive(exe);
    EXPECT_EQ(main->Lister().ArcType(), c.type);
    EXPECT_EQ(Model().RowCount(), 2);
    ui.ExpectMessage(msgtext::kNoErrorsFound, mtInformation);
    main->Tools().acTestExecute();
    const std::string out = (dir.path() / ("out-" + fs::path(exe).stem().string())).string();
    // The completion message ends with the number of extracted files, two for both cases.
    ui.ExpectMessage(msgtext::kExtractCompleted + std::to_string(c.files.size()), mtInformation);
    // Each case extracts into its own out- folder so the two runs cannot mix.
    main->Extraction().CmdExtract({exe, out, true, true, true, false, true, true, false});
    // File contents are compared byte for byte with what was packed.
    for (const auto& [name, data] : c.files) EXPECT_TRUE(vsktest::ReadFile(out + "/" + name) == data) << name;
  }
}

// "-AX": the inputs packed into a temporary archive and made a program
// named as the archive with ".exe". An existing program is asked about
// and replaced only by a finished one; the temporary folder always goes.
TEST_F(MakeExe, CommandLineMakesAProgramOfNewFiles) {
  fs::create_directories(dir.path() / "in/sub");
  vsktest::WriteFile(dir.path() / "in/one.txt", "one");
  const std::string two = vsktest::TextBytes(30000);
  vsktest::WriteFile(dir.path() / "in/sub/two.txt", two);
  const std::string archive = (dir.path() / "pack.zip").string();
  const std::string exe = (dir.path() / "pack.exe").string();
  const std::string inputs = (dir.path() / "in").string() + "/*.*";
  // The question names only the program's file name, not its full path.
  const std::string question = "The file pack.exe already exist. Do you want to overwrite this file ?";
  // The check relies on TMPDIR being set and fails for any entry there whose name starts with
  // "qv_".
  const auto noTemporaryFolder = [] {
    for (const auto& e : fs::directory_iterator(std::getenv("TMPDIR")))
      EXPECT_NE(e.path().filename().string().rfind("qv_", 0), 0u) << e.path();
  };
  // Runs the program with the fresh folder given to RunTool and reports whether both files,
  // including the one in sub, came out with the right contents.
  const auto extracted = [&](const std::string& Name) {
    const fs::path out = dir.path() / Name;
    fs::create_directories(out);
    const auto r = vsktest::RunTool(vsktest::ShellQuote(exe), out);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return vsktest::ReadFile(out / "one.txt") == "one" && vsktest::ReadFile(out / "sub/two.txt") == two;
  };

  ui.ExpectMessage(exe + " created.", mtInformation);
  // Start is false because -AX ends without showing the window.
  EXPECT_FALSE(Start({"-AX", archive, inputs}));
  EndProgram();
  EXPECT_TRUE(extracted("first"));
  // Only the program remains; the archive named on the command line is not kept.
  EXPECT_FALSE(fs::exists(archive));
  noTemporaryFolder();

  // No: the old program and the inputs stay as they are.
  vsktest::ReplaceFile(exe, "old");
  ui.ExpectMessage(question, mtConfirmation, mrNo);
  EXPECT_FALSE(Start({"-AX", archive, inputs}));
  EndProgram();
  EXPECT_EQ(vsktest::ReadFile(exe), "old");
  EXPECT_EQ(vsktest::ReadFile(dir.path() / "in/one.txt"), "one");
  EXPECT_EQ(vsktest::ReadFile(dir.path() / "in/sub/two.txt"), two);
  noTemporaryFolder();

  // Nothing to pack: said at once, and the old program stays.
  ui.ExpectMessage("The file " + (dir.path() / "missing").string() + " does not exist.", mtError);
  EXPECT_FALSE(Start({"-AX", archive, (dir.path() / "missing").string() + "/*.*"}));
  EndProgram();
  EXPECT_EQ(vsktest::ReadFile(exe), "old");
  noTemporaryFolder();

  // Yes: asked once, replaced by the finished program.
  ui.ExpectMessage(question, mtConfirmation, mrYes);
  ui.ExpectMessage(exe + " created.", mtInformation);
  EXPECT_FALSE(Start({"-AX", archive, inputs}));
  EndProgram();
  EXPECT_TRUE(extracted("second"));
  noTemporaryFolder();
}

}  // namespace
}  // namespace brevane::testing
