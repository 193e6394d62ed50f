/*
 * Carries out file operations by path through the keeper, so each acts only while the name still
 * holds the file the user agreed to. AgreedFileAt records a file's identity when the user answers.
 * The other calls open the path's folder with TFolderOf and pass the keeper that folder's
 * descriptor, the last name and the recorded identity. The folder descriptors close when each call
 * returns.
 */
#include "app/main/keptfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/keeper/staged.h"
#include "base/keeper/trash.h"
#include "base/tempstream.h"

namespace brevane {

namespace keeper = vsk::keeper;

namespace {

// The folder of a path, open, and the path's last name.
class TFolderOf {
 public:
  // Trailing slashes are dropped except for a lone root slash. For example, "/a/b/" gives folder
  // "/a" and Leaf "b", "/x" gives "/" and "x", and "x" gives "." and "x". "/" itself leaves Leaf
  // empty, so Open() is false.
  explicit TFolderOf(const std::string& Path) {
    std::string path = Path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    Leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    Fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~TFolderOf() {
    if (Fd >= 0) ::close(Fd);
  }
  TFolderOf(const TFolderOf&) = delete;
  TFolderOf& operator=(const TFolderOf&) = delete;
  bool Open() const { return Fd >= 0 && !Leaf.empty(); }

  int Fd = -1;
  std::string Leaf;
};

}  // namespace

keeper::TFileId AgreedFileAt(const std::string& Path) {
  if (Path.empty()) return {};
  return keeper::IdentityAt(AT_FDCWD, Path);
}

bool WriteAgreedFile(const std::string& Path, const std::string& Data, const keeper::TFileId& Agreed,
                     keeper::TReplaced Fate, mode_t Mode) {
  // With umask 022, a Mode of 0 becomes 0644. Only krDone counts as written.
  if (Mode == 0) Mode = 0666 & ~static_cast<mode_t>(vsk::ProcessUmask());
  return keeper::WriteWholeFile(Path, Data, Agreed, Fate, Mode) == keeper::krDone;
}

keeper::TKeepResult MoveToAgreedName(const std::string& From, const std::string& To, const keeper::TFileId& Agreed) {
  // Both folders must open before anything is moved, and both stay open until the keeper returns.
  const TFolderOf from(From), to(To);
  if (!from.Open() || !to.Open()) return keeper::krFailed;
  return keeper::ReplaceAgreed(from.Fd, from.Leaf, to.Fd, to.Leaf, Agreed, To);
}

bool TrashAgreed(const std::string& Path, const keeper::TFileId& Agreed) {
  // With nothing agreed, there is nothing to trash, so success means only that the name is still
  // empty.
  if (!Agreed.Present) return !AgreedFileAt(Path).Present;
  const TFolderOf at(Path);
  if (!at.Open()) return false;
  // A relative path is rebuilt as an absolute one from the opened folder, for the Trash to record.
  const std::string original = Path[0] == '/' ? Path : keeper::FolderPathOf(at.Fd) + "/" + at.Leaf;
  return keeper::TrashAt(at.Fd, at.Leaf, original, &Agreed) == keeper::krDone;
}

bool RemoveMovedSource(const std::string& Path, const keeper::TFileId& Copied) {
  const TFolderOf at(Path);
  return Copied.IsFile() && at.Open() && keeper::DeleteVerifiedSource(at.Fd, at.Leaf, Copied);
}

}  // namespace brevane
