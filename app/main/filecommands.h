#pragma once
// The main window's commands on the archive file as a whole: mail, move,
// copy, delete, properties, the archive comment, printing and exporting
// the contents list.

#include <functional>
#include <string>
#include <vector>

#include "app/components/lineprinter.h"
#include "app/main/contentlist.h"
#include "app/main/windowcontext.h"
#include "base/keeper/keeper.h"

namespace brevane {

class TFileCommands {
 public:
  explicit TFileCommands(TWindowContext& Window);
  TFileCommands(const TFileCommands&) = delete;
  TFileCommands& operator=(const TFileCommands&) = delete;

  void acMailArchiveExecute();
  void acMoveArchiveExecute();
  void acCopyArchiveExecute();
  void acDeleteArchiveExecute();
  void acPropertiesExecute();
  void acViewCommentExecute();
  void acPrintExecute();
  // Tag 1 text, 2 CSV, 3 HTML.
  void ExportContentListClick(int Tag);
  // Hands File to the mail program as the one attachment of a new mail;
  // any failure is reported. True when the mail tool took the archive.
  bool MailArchive(const std::string& File);
  // Deletes the archive (to the trash) and closes it; false when it could not.
  bool DeleteArchive(const std::string& FileName);
  // The ZIP archive comment: shown after opening when there is one (with
  // the CommentsOpen setting), or on request even when empty.
  void DisplayCommentIfExist();

  TUCLinePrinter uclpPrinter;
  // Runs a print job; tests replace it.
  std::function<bool(TUCLinePrinter& Printer)> PrintJob;

 private:
  // Each writes the list at FileName in place of the file agreed to (a
  // free name when none was).
  bool ExportText(const std::string& FileName, const vsk::keeper::TFileId& Agreed);
  bool ExportCSV(const std::string& FileName, const vsk::keeper::TFileId& Agreed);
  bool ExportHTML(const std::string& FileName, const vsk::keeper::TFileId& Agreed);
  void ShowComment(bool EvenEmpty);
  // The rows as the list shows them, and the archive file's date text.
  std::vector<TContentRow> ContentRows() const;
  std::string ArchiveDateText() const;

  TWindowContext& W;
};

}  // namespace brevane
