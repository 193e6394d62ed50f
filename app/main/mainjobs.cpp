// The Tools and Favourites menus' job commands: batch jobs, backup sets,
// favourites and the wizard, which leads a user through creating, adding to
// or extracting an archive with the window's own commands.

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include "app/dialogs/wizard.h"
#include "app/main/mainform.h"
#include "app/main/userinterface.h"

namespace brevane {

void TfmMain::ConnectJobCommands() {
  connect(FUi.acAddFavourites, &QAction::triggered, this, &TfmMain::acAddFavouritesExecute);
  connect(FUi.acOrganizeFavorites, &QAction::triggered, this, &TfmMain::acOrganizeFavoritesExecute);
  // The explorer pane's pop-up adds its folder the same way.
  FExplorerMenu->addAction(FUi.acAddFavourites);
  const std::pair<QAction*, int> batch[] = {{FUi.acBatchTest, 1},    {FUi.acBatchVirusScan, 2}, {FUi.acBatchMakeSFX, 3},
                                            {FUi.acBatchConvert, 4}, {FUi.acBatchExtract, 5},   {FUi.acBatchCreate, 6},
                                            {FUi.acBatchAdd, 7}};
  for (const auto& [action, tag] : batch)
    connect(action, &QAction::triggered, this, [this, tag = tag] { FBatch.acBatchExecute(tag); });
  connect(FUi.acManageBackups, &QAction::triggered, this, [this] { FBackups.acManageBackupsExecute(); });
  connect(FUi.acWizard, &QAction::triggered, this, &TfmMain::acWizardExecute);
}

void TfmMain::acWizardExecute() {
  if (!ExitCheckoutCheck()) return;
  TfmWizard wizard(this);
  if (!vskVorsk.ArchiveFile().empty()) {
    wizard.rxfedExtract->setText(QString::fromStdString(vskVorsk.ArchiveFile()));
    if (FUi.acAdd->isEnabled()) wizard.rxfedUpdate->setText(QString::fromStdString(vskVorsk.ArchiveFile()));
  }
  wizard.Add = [this](const TAddOptions& Adding) { return FAdding.CmdAdd(Adding).Added; };
  wizard.Extract = [this](const TExtractOptions& Extraction) { FExtraction.CmdExtract(Extraction); };
  wizard.OpenFolder = [this](const std::string& Folder) { return ShellOpen && ShellOpen(Folder); };
  // The window is out of the way while the wizard leads.
  hide();
  UI().ShowModal(wizard);
  show();
}

}  // namespace brevane
