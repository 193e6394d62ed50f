#include "app/main/setaside.h"

#include <sys/stat.h>

#include "base/keeper/keeper.h"
#include "base/keeper/trash.h"

namespace brevane {

bool TSetAside::Take(const std::string& Path) {
  struct stat st;
  if (Path.empty() || lstat(Path.c_str(), &st) != 0) return true;
  std::string trashed;
  if (!vsk::MoveToTrash(Path, &trashed)) return false;
  FPath = Path;
  FTrashed = trashed;
  return true;
}

bool TSetAside::Restore() {
  if (FTrashed.empty()) return true;
  // What the failed run left at the name is its own and goes; a file saved
  // there meanwhile stays, and the old one then stays in the Trash.
  vsk::keeper::RemoveOwn(FPath);
  const bool back = vsk::RestoreFromTrash(FTrashed, FPath);
  if (!back && OnRestoreFailed) OnRestoreFailed(FPath, FTrashed);
  FTrashed.clear();
  return back;
}

void TSetAside::Discard() { FTrashed.clear(); }

}  // namespace brevane
