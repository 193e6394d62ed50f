// Each add writes only the names the user gave or agreed to, and ends with
// a word of what it did: a gzip-compressed tar at the very name given, the
// user's tar beside it kept after a No, a type without a self-extractor
// refused before any work, and an archive viewed out of another never taken
// for a place where files are to stay.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include "app/dialogs/addpanels.h"
#include "app/dialogs/wizard.h"
#include "app/main/backupscript.h"
#include "app/main/messages.h"
#include "base/keeper/trash.h"
#include "tests/app/main/window/windowtest.h"
#include "tests/support/canary.h"

namespace brevane::testing {
namespace {

using vsktest::Ending;

// A tar.gz run of a canary row: CmdAdd of Input to Gz, whose first question
// is Question (Yes, No for a cancel); a success agrees to Agreed, a cancel
// ends with Cancelled, a failure loses its input once that question is
// asked (and says nothing was added when no archive stood before).
struct TTarGzRun {
  fs::path Gz, Input, Agreed;
  std::string Question, Cancelled;
  TMsgDlgType CancelledType;
  bool Existed;
};

class AgreedNames : public WindowTest {
 protected:
  int RunTarGzAdd(Ending E, vsktest::Canaries& C, const TTarGzRun& R) {
    auto& writer = static_cast<vsk::TTar&>(*main->Components().Writer(vsk::atTarGZip));
    const auto asks = writer.OnFileExists;
    const auto progress = writer.OnProgress;
    ui.ExpectMessage(R.Question, mtConfirmation, E == Ending::Cancel ? mrNo : mrYes);
    if (E == Ending::Success) {
      C.Agree(R.Agreed);
      ui.ExpectMessage("Files Compressed: 1", mtInformation);
    }
    if (E == Ending::Cancel) ui.ExpectMessage(R.Cancelled, R.CancelledType);
    if (E == Ending::Failure) {
      writer.OnFileExists = [&, asks](vsk::TZipCommon& S, const std::string& F, vsk::TDateTime D) {
        fs::remove(R.Input);
        return asks(S, F, D);
      };
      ui.ExpectMessageStarting(msgtext::kNotAdded, mtError);
      if (!R.Existed) ui.ExpectMessage(msgtext::kNothingAdded, mtError);
    }
    if (E == Ending::Kill) writer.OnProgress = [](vsk::TZipCommon&, vsk::Byte, vsk::Byte) { vsktest::KillHere(); };
    const int added =
        main->Adding().CmdAdd({R.Gz.string(), {R.Input.string()}, 0, vsk::sdExplorer_Auto, vsk::swAdd, true, true}).Added;
    writer.OnFileExists = asks;
    writer.OnProgress = progress;
    EXPECT_TRUE(ui.Steps.empty());
    return added;
  }
};

std::string TarQuestion(const fs::path& Tar) {
  return Tar.string() + "\r\r" + msgtext::kFileAlreadyExist + msgtext::kTarNameToTrash;
}
std::string AddToQuestion(const fs::path& Gz) {
  return Gz.string() + "\r\r" + msgtext::kFileAlreadyExist + msgtext::kAddToThisArchive;
}

// Answers a file dialog with Path.
std::function<int(QDialog&)> SaveAs(const fs::path& Path) {
  return [Path](QDialog& Dialog) {
    static_cast<QFileDialog&>(Dialog).selectFile(QString::fromStdString(Path.string()));
    return static_cast<int>(mrOk);
  };
}

std::string Canonical(const std::string& Path) { return fs::weakly_canonical(Path).string(); }

// The folder a file dialog shows, as a canonical path.
std::string Shown(QDialog& Dialog) {
  return Canonical(static_cast<QFileDialog&>(Dialog).directory().absolutePath().toStdString());
}

std::string TarListing(const fs::path& Tgz) {
  return vsktest::RunTool("tar tzf " + vsktest::ShellQuote(Tgz.string())).output;
}

bool TrashEmpty() {
  std::error_code ec;
  return fs::is_empty(fs::path(vsk::HomeTrashDir()) / "files", ec) || ec;
}

// In the child process a row's run is killed in, nothing may paint.
void NoPaintingInAChild(Ending E) {
  if (E != Ending::Kill) return;
  for (QWidget* w : QApplication::topLevelWidgets()) w->setUpdatesEnabled(false);
}

// "-G x.tgz" beside the user's "x.tar", the question about it answered No,
// from every entry point that makes a new archive: "x.tar" stays as it was,
// nothing is made, and the run says so.
TEST_F(AgreedNames, ADeclinedTarQuestionKeepsTheUsersTar) {
  ASSERT_TRUE(vsktest::HaveTool("tar"));
  const fs::path a = dir.path() / "in/a.txt", tar = dir.path() / "x.tar", tgz = dir.path() / "x.tgz";
  vsktest::WriteFile(a, "alpha");
  vsktest::WriteFile(tar, "the user's tar");
  const auto unchanged = [&](const std::string& How) {
    EXPECT_EQ(vsktest::ReadFile(tar), "the user's tar") << How;
    EXPECT_FALSE(fs::exists(tgz)) << How;
    EXPECT_TRUE(TrashEmpty()) << How;
  };
  const auto declined = [&] {
    ui.ExpectMessage(TarQuestion(tar), mtConfirmation, mrNo);
    ui.ExpectMessage(msgtext::kNothingAdded, mtError);
  };

  for (const char* sw : {"-G", "-D"}) {
    declined();
    EXPECT_FALSE(Start({sw, tgz.string(), a.string()}));
    EXPECT_EQ(main->ExitCode(), TfmMain::kExitFailed);
    EndProgram();
    unchanged(sw);
  }

  ui.ExpectModal(SaveAs(tgz));
  declined();
  EXPECT_FALSE(Start({"-A", "whatever.zip", a.string()}));
  EXPECT_EQ(main->ExitCode(), TfmMain::kExitFailed);
  EndProgram();
  unchanged("-A");

  // Dropped on an empty window.
  ASSERT_TRUE(Start({}));
  ui.ExpectModal(SaveAs(tgz));
  declined();
  main->Adding().DropFileTargetDrop({a.string()});
  unchanged("drop");

  // The wizard's new archive, named in the folder the page shows.
  QDir::setCurrent(QString::fromStdString(dir.str()));
  ui.ExpectModal([&](QDialog& Dialog) {
    auto& w = dynamic_cast<TfmWizard&>(Dialog);
    AskedFirst(declined);
    w.buNext->click();
    w.rxfedCreate->setText(QStringLiteral("x.tgz"));
    w.buNext->click();
    w.AddFiles({a.string()});
    w.buNext->click();
    EXPECT_EQ(w.CurrentPage(), wpAddFinish);
    return static_cast<int>(mrCancel);
  });
  main->acWizardExecute();
  unchanged("wizard");
}

// The canary rows of a new ".tgz" beside the user's tar: the tar goes (to
// the Trash) only after a Yes and a finished run; the tar.gz name the
// program once used is never written.
TEST_F(AgreedNames, CanaryRowsOfANewTgzBesideATar) {
  ASSERT_TRUE(vsktest::HaveTool("tar"));
  ASSERT_TRUE(Start({}));
  vsktest::CanaryRow row;
  row.name = "-G x.tgz beside x.tar";
  row.setup = [](const fs::path& Dir, vsktest::Canaries& C) {
    vsktest::WriteFile(Dir / "in/a.txt", vsktest::TextBytes(400000, 5));
    C.Plant(Dir / "x.tar");
    C.Plant(Dir / "x.tar.gz");
  };
  row.run = [&](const fs::path& Dir, Ending E, vsktest::Canaries& C) {
    NoPaintingInAChild(E);
    const fs::path tgz = Dir / "x.tgz";
    const int added = RunTarGzAdd(E, C,
                                  {tgz, Dir / "in/a.txt", Dir / "x.tar", TarQuestion(Dir / "x.tar"),
                                   msgtext::kNothingAdded, mtError, false});
    EXPECT_EQ(added, E == Ending::Success ? 1 : 0);
    EXPECT_EQ(fs::exists(tgz), E == Ending::Success);
    if (E == Ending::Success) {
      EXPECT_EQ(TarListing(tgz), "a.txt\n");
    }
  };
  vsktest::CheckCanaryRow(row);
}

// "-G x.gz" makes the archive at the name given, never "x.tar.gz"; a
// question about the existing "x.gz" answered No ends with a message.
TEST_F(AgreedNames, AGzArchiveIsMadeAtTheNameGiven) {
  ASSERT_TRUE(vsktest::HaveTool("tar"));
  const fs::path gz = dir.path() / "x.gz";
  vsktest::WriteFile(dir.path() / "in/a.txt", "alpha");
  vsktest::WriteFile(dir.path() / "in/b.txt", "bravo");
  ui.ExpectMessage("Files Compressed: 1", mtInformation);
  EXPECT_FALSE(Start({"-G", gz.string(), (dir.path() / "in/a.txt").string()}));
  EXPECT_EQ(main->ExitCode(), 0);
  EndProgram();
  EXPECT_EQ(TarListing(gz), "a.txt\n");
  EXPECT_FALSE(fs::exists(dir.path() / "x.tar.gz"));

  const std::string before = vsktest::ReadFile(gz);
  ui.ExpectMessage(AddToQuestion(gz), mtConfirmation, mrNo);
  ui.ExpectMessage(msgtext::kNothingAddedUnchanged, mtInformation);
  EXPECT_FALSE(Start({"-G", gz.string(), (dir.path() / "in/b.txt").string()}));
  EXPECT_EQ(main->ExitCode(), TfmMain::kExitFailed);
  EndProgram();
  EXPECT_EQ(vsktest::ReadFile(gz), before);

  // Yes: the tar the first run left beside it is asked about too (by
  // whatever name the writer gives it).
  ui.ExpectMessage(AddToQuestion(gz), mtConfirmation, mrYes);
  ui.ExpectMessageEnding(std::string("\r\r") + msgtext::kFileAlreadyExist + msgtext::kTarNameToTrash, mtConfirmation,
                         mrYes);
  ui.ExpectMessage("Files Compressed: 1", mtInformation);
  EXPECT_FALSE(Start({"-G", gz.string(), (dir.path() / "in/b.txt").string()}));
  EXPECT_EQ(main->ExitCode(), 0);
  EndProgram();
  EXPECT_EQ(TarListing(gz), "a.txt\nb.txt\n");
  EXPECT_FALSE(fs::exists(dir.path() / "x.tar.gz"));
}

// The canary rows of adding to an existing "x.gz": the name once made in
// its place ("x.tar.gz") and the tar that name had ("x.tar") are never
// touched; "x.gz" changes only after a Yes and a finished run.
TEST_F(AgreedNames, CanaryRowsOfAddingToAGz) {
  ASSERT_TRUE(vsktest::HaveTool("tar"));
  ASSERT_TRUE(Start({}));
  vsktest::CanaryRow row;
  row.name = "-G x.gz";
  row.setup = [](const fs::path& Dir, vsktest::Canaries& C) {
    vsktest::WriteFile(Dir / "src/old.txt", "old");
    ASSERT_EQ(vsktest::RunTool("tar czf ../x.gz old.txt", Dir / "src").exitCode, 0);
    vsktest::WriteFile(Dir / "in/new.txt", vsktest::TextBytes(400000, 6));
    C.Watch(Dir / "x.gz");
    C.Plant(Dir / "x.tar.gz");
    C.Plant(Dir / "x.tar");
  };
  row.run = [&](const fs::path& Dir, Ending E, vsktest::Canaries& C) {
    NoPaintingInAChild(E);
    const fs::path gz = Dir / "x.gz";
    RunTarGzAdd(E, C,
                {gz, Dir / "in/new.txt", gz, AddToQuestion(gz), msgtext::kNothingAddedUnchanged, mtInformation, true});
    EXPECT_EQ(TarListing(gz), E == Ending::Success ? "old.txt\nnew.txt\n" : "old.txt\n");
  };
  vsktest::CheckCanaryRow(row);
}

// "-AX" of a type that has no self-extractor is refused before anything is
// made, and the message names the archive as the user gave it.
TEST_F(AgreedNames, AProgramOfATypeWithoutAStubIsRefusedFirst) {
  vsktest::WriteFile(dir.path() / "in/a.txt", "alpha");
  for (const char* name : {"y.tgz", "y.gz", "y.cab"}) {
    const fs::path archive = dir.path() / name;
    ui.ExpectMessageStarting(std::string("Error making self-extracting executable.\rFilename: ") + archive.string() +
                                 "\rError: " + std::to_string(vsk::msg::UnsupportedArcType) + "\r",
                             mtError);
    EXPECT_FALSE(Start({"-AX", archive.string(), (dir.path() / "in/a.txt").string()}));
    EXPECT_EQ(main->ExitCode(), TfmMain::kExitFailed) << name;
    EndProgram();
    EXPECT_FALSE(fs::exists(dir.path() / "y.exe")) << name;
    EXPECT_FALSE(fs::exists(archive)) << name;
    for (const auto& e : fs::directory_iterator(std::getenv("TMPDIR")))
      EXPECT_NE(e.path().filename().string().rfind("qv_", 0), 0u) << e.path();
  }
}

// An archive viewed out of another lies in a temporary folder that goes
// when the program ends: New Archive, drop-to-create and Repair start in
// the folder of the archive it came from; adding to it and deleting from it
// ask first, saying the change is not kept, and no file is moved into it;
// the recent list never keeps its path.
TEST_F(AgreedNames, AViewedArchiveIsNoPlaceForNewFiles) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  const std::string inner = Zip("inner.zip", {{"i.txt", "inside"}, {"j.txt", "jay"}});
  const std::string outer = Pack("outer.zip", {{"inner.zip", vsktest::ReadFile(inner)}}, "zip -q -X {out} inner.zip");
  fs::remove(inner);
  const fs::path work = dir.path() / "work";
  vsktest::WriteFile(work / "add.txt", "to add");
  ASSERT_TRUE(Start({outer}));
  std::vector<std::string> opened;
  main->ShellOpen = [&](const std::string& File) {
    opened.push_back(File);
    return true;
  };
  main->Form().dfelvArchiveView->selectionModel()->select(Model().index(0, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  main->Extraction().acViewSelectedExecute();
  ASSERT_EQ(opened.size(), 1u);
  const std::string viewed = opened[0];
  ASSERT_TRUE(InTempFolder(viewed));
  // Opened as the desktop opens it with the program.
  main->DisplayArchive(viewed);
  ASSERT_EQ(Model().RowCount(), 2);
  const std::string home = Canonical(dir.str());
  EXPECT_EQ(Canonical(QDir::currentPath().toStdString()), home);
  for (const std::string& item : main->RecentList().Items()) EXPECT_FALSE(InTempFolder(item)) << item;
  EXPECT_EQ(main->RecentList().Items().front(), outer);

  const auto startsHome = [&](QDialog& Dialog) {
    EXPECT_EQ(Shown(Dialog), home);
    return static_cast<int>(mrCancel);
  };
  ui.ExpectModal(startsHome);
  main->Adding().acNewArchiveExecute();
  ui.ExpectModal(startsHome);
  main->Tools().acRepairExecute();
  // The save dialog of a repair of the viewed archive: its folder too.
  ui.ExpectModal(startsHome);
  EXPECT_FALSE(main->Tools().CmdRepair(viewed));

  // Adding to it and deleting from it: No changes nothing.
  const std::string asked = msgtext::kTempCopyPrefix + outer + msgtext::kTempCopySuffix;
  const std::string bytes = vsktest::ReadFile(viewed);
  ui.ExpectMessage(asked, mtWarning, mrNo);
  main->Adding().acAddExecute();
  main->Form().dfelvArchiveView->selectionModel()->select(Model().index(0, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ui.ExpectMessage(msgtext::kDeleteSelectedFile, mtConfirmation, mrYes);
  ui.ExpectMessage(asked, mtWarning, mrNo);
  main->Adding().acDeleteExecute();
  ui.ExpectMessage(asked, mtWarning, mrNo);
  main->Adding().DropFileTargetDrop({(work / "add.txt").string()});
  EXPECT_EQ(vsktest::ReadFile(viewed), bytes);
  // Yes with Move: no file is moved into a copy that goes.
  ui.ExpectMessage(asked, mtWarning, mrYes);
  ui.ExpectModal([&](QDialog& Dialog) {
    fmAddBottom->cbAction->setCurrentIndex(2);
    auto& d = static_cast<QFileDialog&>(Dialog);
    d.setDirectory(QString::fromStdString(work.string()));
    d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("add.txt"));
    for (auto* view : d.findChildren<QAbstractItemView*>())
      if (view->selectionModel()) view->selectionModel()->clearSelection();
    return static_cast<int>(mrOk);
  });
  ui.ExpectMessage(msgtext::kNoMoveIntoTempCopy, mtError);
  main->Adding().acAddExecute();
  EXPECT_EQ(vsktest::ReadFile(work / "add.txt"), "to add");
  EXPECT_EQ(vsktest::ReadFile(viewed), bytes);

  // With the program in the temporary folder and no archive open, a drop
  // still offers the folder of the archive it came from.
  main->acCloseArchiveExecute();
  QDir::setCurrent(QString::fromStdString(vsk::ParentFolder(viewed)));
  ui.ExpectModal(startsHome);
  main->Adding().DropFileTargetDrop({(work / "add.txt").string()});
  for (const std::string& item : main->RecentList().Items()) EXPECT_FALSE(InTempFolder(item)) << item;
}

// The canary rows of the files written whole: an exported contents list
// takes only the name agreed to in its dialog (the old file goes to the
// Trash), and a set that overwrites its backup replaces only that backup.
TEST_F(AgreedNames, CanaryRowsOfExportsAndSingleBackups) {
  const std::string zip = Zip("a.zip", {{"big.bin", vsktest::RandomBytes(300000)}});
  ASSERT_TRUE(Start({}));

  vsktest::CanaryRow exported;
  exported.name = "Export as text";
  exported.setup = [&](const fs::path& Dir, vsktest::Canaries& C) {
    fs::copy_file(zip, Dir / "a.zip");
    C.Watch(Dir / "a.zip");
    C.Plant(Dir / "a.txt");
    C.Plant(Dir / "a.csv");
  };
  exported.run = [&](const fs::path& Dir, Ending E, vsktest::Canaries& C) {
    NoPaintingInAChild(E);
    main->DisplayArchive((Dir / "a.zip").string());
    const fs::path target = E == Ending::Failure ? Dir / "none/a.txt" : Dir / "a.txt";
    ui.ExpectModal([&, E](QDialog& Dialog) {
      if (E == Ending::Cancel) return static_cast<int>(mrCancel);
      static_cast<QFileDialog&>(Dialog).selectFile(QString::fromStdString(target.string()));
      // Killed once the target is agreed, before it is written.
      if (E == Ending::Kill) {
        C.Agree(target);
        vsktest::KillHere();
      }
      return static_cast<int>(mrOk);
    });
    if (E == Ending::Success) {
      C.Agree(target);
      ui.ExpectMessage(msgtext::kExported + target.string(), mtInformation);
    }
    if (E == Ending::Failure) ui.ExpectMessage(msgtext::kExportFailed + target.string(), mtError);
    main->Files().ExportContentListClick(1);
    EXPECT_TRUE(ui.Steps.empty());
    if (E == Ending::Success) {
      EXPECT_EQ(vsktest::ReadFile(target).rfind("Archive File : " + (Dir / "a.zip").string() + "\r\n", 0), 0u);
    }
    EXPECT_FALSE(fs::exists(Dir / "none"));
  };

  vsktest::CanaryRow single;
  single.name = "backup overwriting its own";
  single.setup = [&](const fs::path& Dir, vsktest::Canaries& C) {
    vsktest::WriteFile(Dir / "src/a.txt", vsktest::TextBytes(300000));
    C.Plant(Dir / "store/Single.zip");
    C.Plant(Dir / "store/Single1.zip");
    C.Plant(Dir / "store/Other.zip");
    TBackupScript s;
    s.Name = "Single";
    s.Folder = (Dir / "store").string();
    s.Method = kBackupOverwrite;
    s.Entries = {(Dir / "src").string() + "/*.*"};
    fs::create_directories(BackupFolder());
    ASSERT_TRUE(SaveBackupScript(BackupScriptPath("Single"), s, AgreedFileAt(BackupScriptPath("Single"))));
  };
  single.run = [&](const fs::path& Dir, Ending E, vsktest::Canaries& C) {
    NoPaintingInAChild(E);
    vsk::TCompBase& writer = *main->Components().Writer(vsk::atZip);
    const auto progress = writer.OnProgress;
    if (E == Ending::Cancel)
      writer.OnProgress = [](vsk::TZipCommon& S, vsk::Byte, vsk::Byte) { S.SetCancel(true); };
    if (E == Ending::Kill) writer.OnProgress = [](vsk::TZipCommon&, vsk::Byte, vsk::Byte) { vsktest::KillHere(); };
    if (E == Ending::Success) {
      C.Agree(Dir / "store/Single.zip");
      ui.ExpectMessage(std::string(msgtext::kQuickBackupDone) + "Single", mtInformation);
    }
    if (E == Ending::Cancel) {
      ui.ExpectMessage(msgtext::kBackupNotMade, mtError);
      ui.ExpectMessage(msgtext::kQuickBackupFailed, mtError);
    }
    const std::string old = vsktest::ReadFile(Dir / "store/Single.zip");
    main->Backups().QuickBackupSelect("Single");
    writer.OnProgress = progress;
    EXPECT_EQ(vsktest::ReadFile(Dir / "store/Single.zip") != old, E == Ending::Success);
    // Nothing of the run is left beside the backups.
    for (const auto& e : fs::directory_iterator(Dir / "store"))
      EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  };
  single.endings = {Ending::Success, Ending::Cancel, Ending::Kill};

  vsktest::CheckCanaryRows({exported, single});
}

}  // namespace
}  // namespace brevane::testing
