/*
 * Makes a Qt file dialog send its delete action and Delete keys to a handler that moves each
 * selected file to the trash after the user confirms it. RouteDeletesToTrash turns on the dialog
 * Qt draws itself, whose child widgets and action are looked up by object name.
 */
#include "app/main/dialogtrash.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QShortcut>
#include <string>
#include <vector>

#include "app/main/messages.h"
#include "app/main/userinterface.h"
#include "base/keeper/trash.h"

namespace brevane {

void DeleteSelectedToTrash(QFileDialog& Dialog) {
  auto* list = Dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
  if (!list || !list->selectionModel()) return;
  auto* proxy = qobject_cast<QAbstractProxyModel*>(list->model());
  // The view's model may be a proxy over the file system model; rows are mapped back to the source
  // to get their paths.
  auto* files = qobject_cast<QFileSystemModel*>(proxy ? proxy->sourceModel() : list->model());
  if (!files) return;
  // All paths are collected first, so removing a file, which changes the model, cannot disturb the
  // selection being read.
  std::vector<std::string> paths;
  for (const QModelIndex& row : list->selectionModel()->selectedRows()) {
    const QModelIndex index = proxy ? proxy->mapToSource(row) : row;
    if (index.isValid()) paths.push_back(QDir::cleanPath(files->filePath(index)).toStdString());
  }
  for (const std::string& path : paths) {
    const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    // Answering No stops the whole loop. A failed move only shows an error, and the loop goes on.
    if (MessageDlg(msgtext::kConfirmTrashFile + name + msgtext::kConfirmTrashFileEnd, mtConfirmation, mbYesNo) !=
        mrYes)
      return;
    if (!vsk::MoveToTrash(path)) ShowError(msgtext::kTrashFileFailed + name + msgtext::kTrashFileFailedEnd);
  }
}

void RouteDeletesToTrash(QFileDialog& Dialog) {
  Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // The dialog's own deletion removes a file for good; the program's goes
  // to the trash, as everywhere else in the program.
  const auto trash = [&Dialog] { DeleteSelectedToTrash(Dialog); };
  if (auto* del = Dialog.findChild<QAction*>(QStringLiteral("qt_delete_action"))) {
    // Only the connections to the dialog are dropped, so its permanent deletion no longer runs.
    QObject::disconnect(del, &QAction::triggered, &Dialog, nullptr);
    QObject::connect(del, &QAction::triggered, &Dialog, trash);
  }
  for (const char* name : {"listView", "treeView"})
    if (auto* view = Dialog.findChild<QAbstractItemView*>(QString::fromLatin1(name)))
      for (QShortcut* s : view->findChildren<QShortcut*>())
        if (s->key() == QKeySequence(QKeySequence::Delete)) {
          QObject::disconnect(s, &QShortcut::activated, &Dialog, nullptr);
          QObject::connect(s, &QShortcut::activated, &Dialog, trash);
        }
}

}  // namespace brevane
