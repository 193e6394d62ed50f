#pragma once
// Backup sets run from the main window: the manager's chosen sets, the
// quick-backup submenu, and ExecuteBackup, which makes one set's archive.

#include <string>

#include "app/main/windowcontext.h"

class QAction;
class QMenu;

namespace brevane {

class TBackupCommands {
 public:
  explicit TBackupCommands(TWindowContext& Window);
  TBackupCommands(const TBackupCommands&) = delete;
  TBackupCommands& operator=(const TBackupCommands&) = delete;

  // The quick-backup submenu the sets are listed in, and its item shown
  // when there is none.
  void Connect(QMenu& QuickBackup, QAction& NoneConfigured);

  // Makes the archive of the backup set of a script; false when it was not
  // made (the reason was shown).
  bool ExecuteBackup(const std::string& ScriptPath);
  void QuickBackupSelect(const std::string& Caption);
  void acManageBackupsExecute();
  // Lists the backup sets in the quick-backup submenu.
  void GenerateBackupMenu();

 private:
  void ClearQuickBackups();
  void InsertQuickBackup(const std::string& Caption);

  TWindowContext& W;
  QMenu* FQuickBackup = nullptr;
  QAction* FNoneConfigured = nullptr;
};

}  // namespace brevane
