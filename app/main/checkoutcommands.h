#pragma once
// The main window's check-out command: the open archive extracted into a
// folder of its own, a menu group with a launcher per program or document,
// an optional virus scan; and the question that removes both again.

#include <string>
#include <utility>
#include <vector>

#include "app/main/folders.h"
#include "app/main/windowcontext.h"

namespace brevane {

class TCheckoutCommands {
 public:
  explicit TCheckoutCommands(TWindowContext& Window);
  TCheckoutCommands(const TCheckoutCommands&) = delete;
  TCheckoutCommands& operator=(const TCheckoutCommands&) = delete;

  void acCheckOutExecute();
  // The pending-check-out question: false when the user chose to stop.
  bool ExitCheckoutCheck();
  // A check-out was made and not yet removed or kept.
  bool Pending() const { return FCheckoutPending; }

 private:
  TWindowContext& W;
  bool FCheckoutPending = false;
  std::string FCheckoutFolder;  // with a trailing "/"
  std::string FCheckoutGroup;   // the group's name in the menu
  // The folder the check-out made: only that folder is deleted later.
  TFileId FCheckoutFolderId;
  // Whether the check-out made its folder; when it did not (the user's own
  // folder), what it put at the top of the folder, each by its file.
  bool FCheckoutMadeFolder = false;
  std::vector<std::pair<std::string, TFileId>> FCheckoutEntries;
};

}  // namespace brevane
