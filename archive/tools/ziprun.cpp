#include "archive/tools/ziprun.h"

#include <fcntl.h>

#include "base/foldertree.h"
#include "base/keeper/keeper.h"

namespace vsk {

namespace {

// The component's run folders: "vskrun.<host>.<pid>.<random>".
constexpr char kRunTag[] = "vskrun";

bool SameFolder(const keeper::TFileId& A, const keeper::TFileId& B) {
  return A.Present && B.Present && A.Dev == B.Dev && A.Ino == B.Ino;
}

}  // namespace

TZipRun::TZipRun() {
  std::string base;
  try {
    base = RemoveTrailingSlash(TempDir());
  } catch (const EVskError&) {
    return;
  }
  if (base.empty()) base = "/tmp";
  // A run folder of this process, private and locked while it lives; the
  // folders of runs that were killed before they removed theirs go now.
  if (FRun.Make(base, kRunTag)) FTempFolder = FRun.Path();
}

TZipRun::~TZipRun() {
  if (!FRun.Made()) return;
  const bool clear = !ArchiveFile().empty();
  // Without an archive the folder goes only when nothing was put in it;
  // otherwise it stays, and a later run sweeps it once this one is gone.
  if (!clear && !FolderEntryNames(FRun.Fd()).empty()) {
    FRun.LetGo();
    return;
  }
  const keeper::TFileId folder = keeper::IdentityOf(FRun.Fd());
  const bool stood = SameFolder(keeper::IdentityAt(AT_FDCWD, FTempFolder), folder);
  // Everything inside is removed through the folder's own handle: a folder
  // or link put in place of it by its name is never entered, and stays.
  FRun.Remove();
  const bool removed = stood && !SameFolder(keeper::IdentityAt(AT_FDCWD, FTempFolder), folder);
  if (!clear || !removed) return;
  try {
    Fire(OnRemoveTempfile, FTempFolder);
  } catch (...) {
  }
}

}  // namespace vsk
