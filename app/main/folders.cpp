#include "app/main/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/main/textutil.h"
#include "archive/core/masks.h"
#include "base/foldertree.h"
#include "base/keeper/keeper.h"
#include "base/userfolders.h"
#include "base/keeper/runfolder.h"

namespace brevane {

namespace fs = std::filesystem;

namespace {

// Only absolute folders are taken: a relative HOME would put the user's
// folders under whatever folder the program was started in.
std::string Home() { return vsk::UserHomeFolder(); }

std::string XdgFolder(const char* variable, const char* fallback) { return vsk::XdgBaseFolder(variable, fallback); }

// A folder of $XDG_CONFIG_HOME/user-dirs.dirs (lines such as
// XDG_DESKTOP_DIR="$HOME/Desktop"), or the fallback below the home folder.
std::string UserFolder(const std::string& key, const char* fallback) {
  std::ifstream in(XdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const auto eq = line.find('=', start);
    if (eq == std::string::npos || line.substr(start, eq - start) != key) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) return Home() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return *fallback ? Home() + "/" + fallback : Home();
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::vector<std::string> EntryNames(int dirfd) { return vsk::FolderEntryNames(dirfd); }

// Leaves a folder that is about to be deleted.
void LeaveFolder(const std::string& folder) {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(folder, ec);
  if (ec) return;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return;
  const std::string t = target.string(), c = cwd.string();
  if (c == t || (c.size() > t.size() && c.compare(0, t.size(), t) == 0 && c[t.size()] == '/'))
    fs::current_path(target.parent_path(), ec);
}

// The run folders the program made (temporary folders, mail spool
// folders): each is locked while it is held and goes when the program
// deletes it or ends; one left by a killed run is swept by a later one.
class THeldFolders {
 public:
  THeldFolders() : FOwner(getpid()) {
    // The ledger the folders note themselves in outlives them.
    vsk::keeper::Disown(vsk::keeper::TFileId{});
  }
  ~THeldFolders() {
    // A forked child that ends leaves them to its parent.
    if (getpid() != FOwner)
      for (auto& f : FFolders) f.Folder->Detach();
  }

  // A new run folder of Tag in Parent; its path, "" when none was made.
  // Sweep: the folders of Tag there whose runs are gone go first.
  std::string Make(const std::string& Parent, const std::string& Tag, bool Sweep) {
    const int dir = open(Parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return {};
    auto folder = std::make_unique<vsk::keeper::TRunFolder>();
    const bool made = folder->MakeAt(dir, Tag, Sweep);
    close(dir);
    if (!made) return {};
    std::string path = WithoutTrailingSlashes(Parent);
    path = (path == "/" ? path : path + "/") + folder->Name();
    const std::lock_guard<std::mutex> lock(FLock);
    FFolders.push_back({path, std::move(folder)});
    return path;
  }
  // Removes the folder made as Path, with what it holds; false for any
  // other path.
  bool Remove(const std::string& Path) {
    std::unique_ptr<vsk::keeper::TRunFolder> folder = Take(Path);
    if (!folder) return false;
    LeaveFolder(Path);
    folder->Remove();
    return true;
  }
  // Lets go of the folder made as Path: it stays when the program ends.
  void LetGo(const std::string& Path) {
    if (std::unique_ptr<vsk::keeper::TRunFolder> folder = Take(Path)) folder->LetGo();
  }

 private:
  struct THeld {
    std::string Path;
    std::unique_ptr<vsk::keeper::TRunFolder> Folder;
  };
  std::unique_ptr<vsk::keeper::TRunFolder> Take(const std::string& Path) {
    const std::string path = WithoutTrailingSlashes(Path);
    const std::lock_guard<std::mutex> lock(FLock);
    for (auto it = FFolders.begin(); it != FFolders.end(); ++it)
      if (it->Path == path) {
        std::unique_ptr<vsk::keeper::TRunFolder> folder = std::move(it->Folder);
        FFolders.erase(it);
        return folder;
      }
    return nullptr;
  }

  pid_t FOwner;
  std::mutex FLock;
  std::vector<THeld> FFolders;
};

THeldFolders& HeldFolders() {
  static THeldFolders folders;
  return folders;
}

int FindFiles(const std::string& folder, const vsk::TInternalMask& mask, std::vector<std::string>& list, int depth) {
  const std::string prefix = AppendSlash(folder);
  const int fd = open(prefix.empty() ? "." : prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int count = 0;
  for (const std::string& name : EntryNames(fd)) {
    if (name[0] == '.' || !vsk::MatchMask(name, mask)) continue;
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, 0) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      struct stat lst;
      // Linked folders could lead in circles; real ones are searched.
      if (depth < 256 && fstatat(fd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(lst.st_mode))
        FindFiles(prefix + name, mask, list, depth + 1);
    } else if (S_ISREG(st.st_mode)) {
      list.push_back(prefix + name);
      ++count;
    }
  }
  close(fd);
  return count;
}

}  // namespace

namespace {

constexpr const char* kTempPrefix = "qv_";
constexpr const char* kSpoolTag = "m_";
constexpr const char* kSourceRecord = "/.brevane-source";

std::string TempRoot() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  const fs::path real = fs::weakly_canonical(base, ec);
  return WithoutTrailingSlashes((ec ? base : real).string());
}

}  // namespace

std::string GetTempFolderName() { return HeldFolders().Make(TempRoot(), kTempPrefix, true); }

namespace {

// The temporary folder of the program's that Path lies in; "" when none.
std::string TempFolderHolding(const std::string& Path) {
  if (Path.empty()) return {};
  std::error_code ec;
  const std::string path = fs::weakly_canonical(fs::absolute(Path, ec), ec).string();
  const std::string root = TempRoot() + "/";
  if (ec || path.compare(0, root.size(), root) != 0) return {};
  const std::string rest = path.substr(root.size());
  if (rest.rfind(kTempPrefix, 0) != 0) return {};
  return root + rest.substr(0, rest.find('/'));
}

}  // namespace

bool InTempFolder(const std::string& Path) { return !TempFolderHolding(Path).empty(); }

void NoteTempSource(const std::string& Folder, const std::string& Archive) {
  const int fd = vsk::keeper::OpenOwnForWrite(WithoutTrailingSlashes(Folder) + kSourceRecord, false);
  if (fd < 0) return;
  const std::string line = Archive + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    // A record cut short traces nothing back.
  }
  close(fd);
}

std::string TempSourceOf(const std::string& Archive) {
  const std::string temp = TempFolderHolding(Archive);
  if (temp.empty()) return {};
  std::ifstream in(temp + kSourceRecord);
  std::string source;
  if (!std::getline(in, source) || source.empty() || source[0] != '/') return {};
  return source;
}

std::string LastingFolderOf(const std::string& Archive, const std::string& Fallback) {
  std::string archive = Archive;
  // A viewed archive may itself come from a viewed archive.
  for (int depth = 0; depth < 8; ++depth) {
    if (!InTempFolder(archive)) return ParentFolder(archive);
    const std::string source = TempSourceOf(archive);
    if (source.empty() || !IsFile(source)) break;
    archive = source;
  }
  return Fallback;
}

std::string MailSpoolFolder() { return XdgFolder("XDG_CACHE_HOME", ".cache") + "/brevane/mail"; }

std::string NewMailSpoolFolder() {
  const std::string spool = MailSpoolFolder();
  std::error_code ec;
  fs::create_directories(spool, ec);
  struct stat st;
  // A spool that is not a folder of this user's own is not written into.
  if (lstat(spool.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return {};
  // The spool is swept by age only: the folders outlive their runs.
  return HeldFolders().Make(spool, kSpoolTag, false);
}

void KeepFolder(const std::string& Folder) { HeldFolders().LetGo(Folder); }

void SweepMailSpool() {
  constexpr time_t kDay = 24 * 60 * 60;
  const std::string spool = MailSpoolFolder();
  struct stat st;
  // Only a spool of this user's own, never through a link.
  if (lstat(spool.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
  vsk::keeper::SweepLeftRunFolders(spool, kSpoolTag, kDay);
}

std::string GetSpecialFolderPath(int folderId) {
  switch (folderId) {
    case sfDesktop:
    case sfDesktopDirectory:
      return UserFolder("XDG_DESKTOP_DIR", "Desktop");
    case sfPersonal:
      return UserFolder("XDG_DOCUMENTS_DIR", "");
    case sfMyMusic:
      return UserFolder("XDG_MUSIC_DIR", "");
    case sfMyVideo:
      return UserFolder("XDG_VIDEOS_DIR", "");
    case sfMyPictures:
      return UserFolder("XDG_PICTURES_DIR", "");
    case sfTemplates:
      return UserFolder("XDG_TEMPLATES_DIR", "");
    case sfStartMenu:
    case sfPrograms:
      return XdgFolder("XDG_DATA_HOME", ".local/share") + "/applications";
    case sfStartup:
      return XdgFolder("XDG_CONFIG_HOME", ".config") + "/autostart";
    case sfAppData:
      return XdgFolder("XDG_CONFIG_HOME", ".config");
    case sfLocalAppData:
      return XdgFolder("XDG_DATA_HOME", ".local/share");
    case sfProfile:
      return Home();
    default:
      return {};
  }
}

void DeleteFolderTree(const std::string& folder) { HeldFolders().Remove(folder); }

int FindFilesInTree(const std::string& folder, const std::string& mask, std::vector<std::string>& list) {
  return FindFiles(folder, vsk::CompileMask(vsk::NormalizeListMask(mask)), list, 0);
}

int CountFilesInTree(const std::string& folder, std::vector<std::string>& list) {
  return FindFilesInTree(folder, "*.*", list);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return !a.empty() && !b.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

TFileId FileIdOf(const std::string& Name) {
  struct stat st;
  if (Name.empty() || ::lstat(WithoutTrailingSlashes(Name).c_str(), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string QuotedFileList(const std::string& folder) {
  std::vector<std::string> files;
  FindFilesInTree(AppendSlash(folder), "*.*", files);
  std::string text;
  for (const std::string& f : files) text += " \"" + f + "\"";
  return text;
}

bool IsFile(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && std::filesystem::is_regular_file(Name, ec);
}

}  // namespace brevane
