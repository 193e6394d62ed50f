// Backup sets run from the main window: the manager's chosen sets, the
// quick-backup submenu, and ExecuteBackup, which makes one set's archive.
// The archive is made in a run folder beside its place and takes that place
// only when it is complete, so a failed or cancelled backup leaves every
// earlier backup as it was.

#include "app/main/backupcommands.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <filesystem>

#include "app/components/apopendlg.h"
#include "app/dialogs/backupdlg.h"
#include "app/main/backupscript.h"
#include "app/main/folders.h"
#include "app/main/keptfiles.h"
#include "archive/formats/lister/vorsk.h"
#include "app/main/messages.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "base/keeper/runfolder.h"

namespace brevane {

namespace fs = std::filesystem;

namespace {

// The tag of the private hidden run folder beside the backups in which the
// archive is made; a killed run's is swept by the next backup made there.
constexpr const char* kBackupWorkTag = ".brevane-backup";

}  // namespace

TBackupCommands::TBackupCommands(TWindowContext& Window) : W(Window) {}

void TBackupCommands::Connect(QMenu& QuickBackup, QAction& NoneConfigured) {
  FQuickBackup = &QuickBackup;
  FNoneConfigured = &NoneConfigured;
}

bool TBackupCommands::ExecuteBackup(const std::string& ScriptPath) {
  std::vector<std::string> lines;
  TBackupScript script;
  if (!ReadScriptLines(ScriptPath, lines) || !ParseBackupScript(lines, script)) return false;
  const std::string extension = BackupExtension(script.ArcType);
  std::string target = SingleBackupPath(script);
  std::error_code ec;
  fs::create_directories(script.Folder, ec);

  const vsk::TStoredDirNames dirs = script.StorePathInfo == 0 ? vsk::sdExplorer_Auto : vsk::sdAbsoluteNoDrv;
  bool something = false;
  for (const std::string& entry : script.Entries) something = something || BackupEntryHasFiles(entry);
  if (!something) {
    ShowError(msgtext::kBackupNoFiles);
    return false;
  }

  // A set that would write over another set's backups (scripts saved
  // before the editor refused such sets, or edited by hand) is skipped.
  std::string clash;
  if (script.Method != kBackupPrompt) {
    const std::string other = ClashingBackupSet(script, clash);
    if (!other.empty()) {
      ShowError(msgtext::kBackupNameClash + other + msgtext::kBackupNameClashIn + clash + msgtext::kBackupSkipped);
      return false;
    }
  }

  // The set's own backup that a new one replaces: for a set that
  // overwrites its backup, what stands at its name now; for one that asks,
  // what the user agreed to in the dialog; generations are placed at a
  // free name.
  vsk::keeper::TFileId agreed;
  switch (script.Method) {
    case kBackupOverwrite: agreed = AgreedFileAt(target); break;
    case kBackupPrompt: {
      TApSaveDialog& d = W.NewArchiveDialog();
      d.FileName = target;
      d.InitialDir = script.Folder;
      d.SetTitle(msgtext::kBackupSaveTitle);
      d.FilterIndex = NewArchiveFilterIndex(script.ArcType);
      const bool chosen = d.Execute();
      d.SetTitle("New Archive");
      if (!chosen || d.FileName.empty()) return false;
      target = d.FileName;
      agreed = AgreedFileAt(target);
      break;
    }
    case kBackupGenerations: target = GenerationPath(script, script.Generations); break;
    default: ShowError(msgtext::kBackupInvalidMethod); return false;
  }

  const std::string remembered = W.Lister().ArchiveFile();
  // The work file is listed while it is made, and the archive open before
  // is listed again afterwards: neither is a new recent archive.
  struct TKeepRecent {
    bool& Flag;
    bool Saved;
    ~TKeepRecent() { Flag = Saved; }
  } keepRecent{W.Run().KeepRecentList, W.Run().KeepRecentList};
  W.Run().KeepRecentList = true;
  vsk::keeper::TRunFolder work;
  bool made = false;
  if (work.Make(ParentFolder(target), kBackupWorkTag)) {
    const std::string partial = work.Path() + "/" + PathFilePart(target) +
                                (PathFilePart(target).find('.') == std::string::npos ? extension : std::string());
    W.Run().CancelTask = false;
    TAddOptions adding;
    adding.Archive = partial;
    adding.Files = script.Entries;
    adding.Level = script.Compression;
    adding.StoredDirNames = dirs;
    adding.Switch = vsk::swAdd;
    adding.SpanDisks = true;
    const int count = W.Add(adding).Added;
    made = count > 0 && IsFile(partial) && !W.Run().DiskFull && !W.Run().CancelTask &&
           !(CurrentWriter && CurrentWriter->GetCancel());
    if (count > 0 && W.Interactive()) W.CloseArchive();
    if (made) {
      std::string failed;
      if (script.Method == kBackupGenerations && !RotateGenerations(script, failed)) {
        ShowError(msgtext::kBackupDeleteError + failed + msgtext::kBackupSkipped);
        made = false;
      } else if (MoveToAgreedName(partial, target, agreed) != vsk::keeper::krDone) {
        ShowError(msgtext::kBackupOverwriteError + target + msgtext::kBackupSkipped);
        made = false;
      }
    } else {
      ShowError(msgtext::kBackupNotMade);
    }
    // The list showed the work file from its folder: the current folder
    // leaves the work folder before that goes.
    const std::string current = fs::weakly_canonical(QDir::currentPath().toStdString(), ec).string();
    const std::string inside = fs::weakly_canonical(work.Path(), ec).string();
    if (current == inside || current.rfind(inside + "/", 0) == 0)
      QDir::setCurrent(QString::fromStdString(ParentFolder(target)));
    work.Remove();
  }
  if (W.Interactive() && !remembered.empty() && IsFile(remembered)) W.DisplayArchive(remembered);
  return made;
}

void TBackupCommands::ClearQuickBackups() {
  const QList<QAction*> items = FQuickBackup->actions();
  for (QAction* item : items)
    if (item != FNoneConfigured) {
      FQuickBackup->removeAction(item);
      delete item;
    }
}

void TBackupCommands::InsertQuickBackup(const std::string& Caption) {
  QAction* item = FQuickBackup->addAction(QString::fromStdString(Caption));
  QObject::connect(item, &QAction::triggered, &W.Widget(), [this, Caption] { QuickBackupSelect(Caption); });
}

void TBackupCommands::GenerateBackupMenu() {
  const std::vector<std::string> sets = FindBackupSets();
  ClearQuickBackups();
  FNoneConfigured->setVisible(sets.empty());
  for (const std::string& name : sets) InsertQuickBackup(name);
}

void TBackupCommands::QuickBackupSelect(const std::string& Caption) {
  if (!W.ExitCheckoutCheck()) return;
  if (ExecuteBackup(BackupScriptPath(Caption)))
    ShowInformation(msgtext::kQuickBackupDone + Caption);
  else
    ShowError(msgtext::kQuickBackupFailed);
}

void TBackupCommands::acManageBackupsExecute() {
  if (!W.ExitCheckoutCheck()) return;
  TfmManageBackup dlg(&W.Widget());
  if (UI().ShowModal(dlg) == mrRunBackups) {
    std::string made, failed;
    for (const std::string& name : dlg.SetsToRun())
      (ExecuteBackup(BackupScriptPath(name)) ? made : failed) += "- " + name + "\r\n";
    if (!failed.empty())
      ShowError(msgtext::kBackupErrors + failed);
    else
      ShowInformation(msgtext::kBackupsCreated + made);
  }
  GenerateBackupMenu();
}

}  // namespace brevane
