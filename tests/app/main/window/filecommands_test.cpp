/*
 * Drives the main window's file commands through the WindowTest fixture's scripted interface:
 * archive properties, exporting and printing the listing, copying, moving and deleting the
 * archive, its comment, and mailing. Each test sets up the dialog answers (ui.ExpectModal) and
 * messages (ui.ExpectMessage) it expects before calling the command that raises them. Results are
 * checked on disk, often with the external zip and unzip tools, and through the list model and the
 * lister's archive name.
 */
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/components/progresscyl.h"
#include "app/dialogs/comment.h"
#include "app/dialogs/dialogtexts.h"
#include "app/dialogs/properties.h"
#include "app/main/messages.h"
#include "app/main/settings.h"
#include "base/messages.h"
#include "tests/app/main/window/windowtest.h"

namespace brevane::testing {
namespace {

using FileCommands = WindowTest;

// Answers a file dialog with a chosen name.
std::function<int(QDialog&)> SaveAs(const std::string& Path, const std::string& Title = {}) {
  // The lambda copies Path and Title by value, so it stays valid after SaveAs returns and the
  // fixture runs it later on the open dialog.
  return [Path, Title](QDialog& Dialog) {
    // An empty Title skips the title check, for callers that only need to pick a file.
    if (!Title.empty()) {
      EXPECT_EQ(Dialog.windowTitle().toStdString(), Title);
    }
    // Precondition: the dialog must be a QFileDialog, because static_cast checks nothing at run
    // time.
    static_cast<QFileDialog&>(Dialog).selectFile(QString::fromStdString(Path));
    // Returning mrOk makes the command go on as if the user accepted the chosen name.
    return static_cast<int>(mrOk);
  };
}

TEST_F(FileCommands, PropertiesShowTheArchiveAsAWhole) {
  // The comment is written with the external zip tool, so the test stops at once if that tool is
  // missing.
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  const std::string zip = SampleZip();
  // zip -z reads the comment from standard input, and echo adds a trailing newline, which is why
  // the comment check below trims the text.
  vsktest::RunTool("echo 'A comment for the set' | zip -q -z " + vsktest::ShellQuote(zip));
  ASSERT_TRUE(Start({zip}));
  // The fields are checked inside the handler while the dialog is still open, before
  // acPropertiesExecute returns.
  ui.ExpectModal([&](QDialog& Dialog) {
    auto& d = dynamic_cast<TfmProperties&>(Dialog);
    EXPECT_EQ(d.edFilename->text().toStdString(), zip);
    EXPECT_EQ(d.laArcType->text(), QStringLiteral("ZIP"));
    EXPECT_EQ(d.laTotalFiles->text(), QStringLiteral("3"));
    EXPECT_EQ(d.laUnpackedSize->text(), QStringLiteral("0.07 MB (70,006 bytes)"));
    // The packed size depends on the compressor, so only its fixed suffix is checked.
    EXPECT_TRUE(d.laPackedSize->text().endsWith(QStringLiteral(" bytes)")));
    // The ratio label and the progress cylinder must show the same text.
    EXPECT_EQ(d.laRatio->text().toStdString(), d.pcRatio->DisplayText());
    EXPECT_GT(d.pcRatio->Position(), 0);
    EXPECT_TRUE(d.ckArchive->isChecked());
    EXPECT_FALSE(d.ckReadOnly->isChecked());
    EXPECT_EQ(d.meComment->toPlainText().trimmed(), QStringLiteral("A comment for the set"));
    return static_cast<int>(mrOk);
  });
  main->Files().acPropertiesExecute();
}

TEST_F(FileCommands, ExportsAndPrintingUseTheListAsShown) {
  const std::string zip = SampleZip();
  ASSERT_TRUE(Start({zip}));
  // Format 1 is the plain-text list; its text is kept and compared with the printout at the end of
  // the test.
  const std::string txt = (dir.path() / "list.txt").string();
  ui.ExpectModal(SaveAs(txt, "Save As ..."));
  ui.ExpectMessage(std::string(msgtext::kExported) + txt, mtInformation);
  main->Files().ExportContentListClick(1);
  const std::string text = vsktest::ReadFile(txt);
  // rfind with start position 0 tests that the file begins with the archive line and CRLF.
  EXPECT_EQ(text.rfind("Archive File : " + zip + "\r\n", 0), 0u) << text;
  // The readme.txt row has name, date and size in fixed-width columns.
  EXPECT_NE(text.find("\r\nreadme.txt                       2021-06-15 10:30           6"), std::string::npos);

  const std::string csv = (dir.path() / "list.csv").string();
  ui.ExpectModal(SaveAs(csv));
  ui.ExpectMessage(std::string(msgtext::kExported) + csv, mtInformation);
  main->Files().ExportContentListClick(2);
  const std::string lines = vsktest::ReadFile(csv);
  std::string header;
  // The expected CSV header comes from the model's own captions, each quoted and joined by commas,
  // so it follows whatever columns the view has.
  for (int c = 0; c < Model().columnCount(); ++c)
    header += (c ? "," : "") + ("\"" + Model().Caption(c).toStdString() + "\"");
  EXPECT_EQ(lines.substr(0, lines.find("\r\n")), header);
  EXPECT_NE(lines.find("\"report.txt\",\"2021-06-15 10:30\""), std::string::npos) << lines;

  const std::string html = (dir.path() / "list.html").string();
  ui.ExpectModal(SaveAs(html));
  ui.ExpectMessage(std::string(msgtext::kExported) + html, mtInformation);
  // Format 3 is HTML, titled with the archive's file name.
  main->Files().ExportContentListClick(3);
  EXPECT_NE(vsktest::ReadFile(html).find("<title>sample.zip</title>"), std::string::npos);

  // Printing: asked first, then the same lines with the archive's title.
  std::vector<std::string> printed;
  std::string title;
  // PrintJob replaces real printing: it copies the printer's lines and title and returns true as
  // if the job succeeded.
  main->Files().PrintJob = [&](TUCLinePrinter& P) {
    printed = P.Lines;
    title = P.PrintTitle;
    EXPECT_TRUE(P.PrintPageNumbers);
    EXPECT_EQ(P.TitleOnPrintout, TopOfPage);
    return true;
  };
  // Answering No must leave printed empty, showing that nothing reached the print job.
  ui.ExpectMessage(msgtext::kConfirmPrint, mtConfirmation, mrNo);
  main->Files().acPrintExecute();
  EXPECT_TRUE(printed.empty());
  ui.ExpectMessage(msgtext::kConfirmPrint, mtConfirmation, mrYes);
  main->Files().acPrintExecute();
  EXPECT_EQ(title, "Brevane : sample.zip");
  // Ten lines joined with CRLF must equal the text export byte for byte, so printing and format 1
  // produce the same list.
  ASSERT_EQ(printed.size(), 10u);
  std::string joined;
  for (const auto& l : printed) joined += l + "\r\n";
  EXPECT_EQ(joined, text);

  // Nothing listed, nothing exported.
  main->Form().rcbFilter->SetText("*.none");
  // A filter matching no entry empties the shown list; with no file dialog answer set up, the
  // export must stop at kNothingToExport.
  main->List().sbApplyFilterClick();
  ui.ExpectMessage(msgtext::kNothingToExport, mtInformation);
  main->Files().ExportContentListClick(1);
}

TEST_F(FileCommands, CopyMoveAndDeleteTheArchive) {
  const std::string zip = SampleZip();
  // The archive's bytes are kept to compare the copy and to show that a failed copy leaves the
  // source untouched.
  const std::string original = vsktest::ReadFile(zip);
  ASSERT_TRUE(Start({zip}));

  // A copy replaces an existing file whole; the list stays on the original.
  const std::string copy = (dir.path() / "copy.zip").string();
  // An existing file at the target shows that the copy replaces it whole.
  vsktest::WriteFile(copy, "an older file");
  ui.ExpectModal(SaveAs(copy, "Copy to ..."));
  ui.ExpectMessage(msgtext::kCopied, mtInformation);
  main->Files().acCopyArchiveExecute();
  EXPECT_TRUE(vsktest::ReadFile(copy) == original);
  // Copying does not switch the window to the copy.
  EXPECT_EQ(main->Lister().ArchiveFile(), zip);
  // Copying onto itself fails and keeps the archive.
  ui.ExpectModal(SaveAs(zip));
  ui.ExpectMessage(msgtext::kCopyFailed, mtError);
  main->Files().acCopyArchiveExecute();
  EXPECT_TRUE(vsktest::ReadFile(zip) == original);

  // A move lists the archive at its new place.
  fs::create_directories(dir.path() / "moved");
  const std::string moved = (dir.path() / "moved" / "m.zip").string();
  ui.ExpectModal(SaveAs(moved, "Move to ..."));
  ui.ExpectMessage(msgtext::kMoved, mtInformation);
  main->Files().acMoveArchiveExecute();
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_EQ(main->Lister().ArchiveFile(), moved);
  // After the move the same three entries are still listed.
  EXPECT_EQ(Model().RowCount(), 3);

  // Deleting asks; No keeps it, Yes moves it to the trash and closes it.
  ui.ExpectMessage(msgtext::kConfirmDeleteArchive, mtConfirmation, mrNo);
  main->Files().acDeleteArchiveExecute();
  EXPECT_TRUE(fs::exists(moved));
  ui.ExpectMessage(msgtext::kConfirmDeleteArchive, mtConfirmation, mrYes);
  ui.ExpectMessage(msgtext::kArchiveDeleted, mtInformation);
  main->Files().acDeleteArchiveExecute();
  EXPECT_FALSE(fs::exists(moved));
  // Deleting with Yes moves the file to the trash under XDG_DATA_HOME, so the test relies on that
  // variable being set.
  EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/files/m.zip"));
  EXPECT_EQ(Model().RowCount(), 0);
  // With the archive closed, Delete is disabled.
  EXPECT_FALSE(main->CommandEnabled("acDeleteArchive"));

  // The commands check that the archive is still there.
  main->DisplayArchive(copy);
  // The copy is opened, then removed behind the window, so the next command finds it gone, reports
  // kArchiveVanished and clears the list.
  fs::remove(copy);
  ui.ExpectMessage(msgtext::kArchiveVanished, mtError);
  main->Files().acPropertiesExecute();
  EXPECT_EQ(Model().RowCount(), 0);
}

TEST_F(FileCommands, TheArchiveCommentIsShownAndSaved) {
  ASSERT_TRUE(vsktest::HaveTool("zip") && vsktest::HaveTool("unzip"));
  const std::string zip = SampleZip();
  // plain.zip holds one file and no comment.
  const std::string plain = Zip("plain.zip", {{"p.txt", "p"}});
  vsktest::RunTool("echo 'First words' | zip -q -z " + vsktest::ShellQuote(zip));
  ASSERT_TRUE(Start({}));
  // Set after Start so the recent-list opens below run with comments shown on open.
  Options.CommentsOpen = true;
  // Opened with CommentsOpen: shown when there is one, not otherwise.
  ui.ExpectModal([&](QDialog& Dialog) {
    auto& d = dynamic_cast<TfmComment&>(Dialog);
    // Only the first 11 characters are compared, leaving out the newline that echo added.
    EXPECT_EQ(d.CommentText().substr(0, 11), "First words");
    return static_cast<int>(mrOk);
  });
  main->dfmruMainListMRUItemClick(zip);
  // Opening plain.zip must raise no dialog, since only one dialog answer was set up; the list then
  // shows its single entry.
  main->dfmruMainListMRUItemClick(plain);
  EXPECT_EQ(Model().RowCount(), 1);

  // On request even an empty one; a saved change rewrites the archive.
  ui.ExpectModal([&](QDialog& Dialog) {
    auto& d = dynamic_cast<TfmComment&>(Dialog);
    EXPECT_EQ(d.CommentText(), "");
    d.meComment->setPlainText(QStringLiteral("Now with words"));
    d.bbSaveClick();
    return static_cast<int>(mrOk);
  });
  main->Files().acViewCommentExecute();
  // unzip -z prints the archive comment, so the saved text must appear in its output.
  const auto z = vsktest::RunTool("unzip -z " + vsktest::ShellQuote(plain));
  EXPECT_NE(z.output.find("Now with words"), std::string::npos) << z.output;
  // unzip -t exiting with 0 shows that the rewritten archive still tests whole.
  EXPECT_EQ(vsktest::RunTool("unzip -t " + vsktest::ShellQuote(plain)).exitCode, 0);

  // A comment the format cannot hold is refused with the library's reason;
  // Save stays enabled, and closing with Yes keeps the window open. The
  // archive keeps its comment.
  const std::string refused = std::string(msgtext::kCommentNotSaved) +
                              vsk::MessageText(vsk::msg::MaxFileSizeExceeded) + "\r\ncomment longer than 65535 bytes";
  ui.ExpectModal([&](QDialog& Dialog) {
    auto& d = dynamic_cast<TfmComment&>(Dialog);
    // 70000 characters exceed the 65535-byte limit of a ZIP comment, so the library refuses the
    // save.
    d.meComment->setPlainText(QString(70000, QLatin1Char('c')));
    AskedFirst([&] { ui.ExpectMessage(refused, mtError); });
    d.bbSaveClick();
    EXPECT_TRUE(d.bbSave->isEnabled());
    AskedFirst([&] {
      ui.ExpectMessage(dlgtext::kConfirmSaveComment, mtConfirmation, mrYes);
      ui.ExpectMessage(refused, mtError);
    });
    // The result is reset to mrNone so the check below shows buCloseClick set no result that would
    // close the dialog.
    d.setResult(mrNone);
    // Closing with unsaved text asks to save; Yes tries again and is refused again, so the dialog
    // stays open.
    d.buCloseClick();
    EXPECT_EQ(d.result(), mrNone);
    EXPECT_TRUE(d.bbSave->isEnabled());
    return static_cast<int>(mrOk);
  });
  main->Files().acViewCommentExecute();
  // The refused saves left the comment saved earlier in place.
  EXPECT_NE(vsktest::RunTool("unzip -z " + vsktest::ShellQuote(plain)).output.find("Now with words"), std::string::npos);
}

TEST_F(FileCommands, MailingWithoutAMailProgram) {
  const std::string zip = SampleZip();
  ASSERT_TRUE(Start({zip}));
  // PATH is set to the test folder alone for this scope, so no mail program can be found on it.
  vsktest::ScopedEnv path("PATH", dir.str());
  ui.ExpectMessage(msgtext::kNoMailProgram, mtError);
  main->Files().acMailArchiveExecute();
}

}  // namespace
}  // namespace brevane::testing
