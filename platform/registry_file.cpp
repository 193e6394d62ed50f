#include "platform/registry_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace vsk::reghive {

namespace {

enum class LoadStatus { Ok, Missing, Unreadable, Corrupt };

// The hives set aside, until the program asks (it tells the user): the
// hive's name (as the registry names it) and where the damaged file went.
std::mutex g_damagedLock;
std::vector<std::pair<std::string, std::string>> g_damaged;

// How often a write is tried again when someone else changed the hive
// between its reading and its replacing.
constexpr int kWriteAttempts = 5;

// Only a regular file of a sensible size is a hive: a FIFO or a device
// could block a reader or never end.
bool HiveShaped(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_size <= kMaxHiveSize; }

// The name a damaged hive is kept under beside its place:
// "HKCU.reg.corrupt-<time>" (the keeper adds "-2", ... when it is taken).
std::string AsideName(const std::string& target) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
  const auto slash = target.rfind('/');
  return (slash == std::string::npos ? target : target.substr(slash + 1)) + ".corrupt-" + stamp;
}

// Reads a hive; nothing is moved or changed here.
Snapshot Load(const std::string& file, std::string* raw, LoadStatus& status) {
  Snapshot snap;
  std::string text;
  switch (ReadSharedFile(file, text, snap.Identity, kMaxHiveSize)) {
    case TSharedRead::Missing:
      status = LoadStatus::Missing;
      return snap;
    case TSharedRead::Failed:
      status = LoadStatus::Unreadable;
      snap.Identity = StampFile(file);
      return snap;
    case TSharedRead::Read:
      break;
  }
  if (!ParseHive(text, *snap.Root)) {
    snap.Root = std::make_unique<Node>();
    status = LoadStatus::Corrupt;
    return snap;
  }
  status = LoadStatus::Ok;
  if (raw) *raw = std::move(text);
  return snap;
}

// The file a hive name stands for; empty when it is a link naming nothing.
std::string WrittenFile(const std::string& file) {
  std::string target, error;
  return !file.empty() && SharedFileTarget(file, target, error) ? target : std::string();
}

// Writes Text in place of the hive Target as it was read (Seen): a hive
// that held no hive at all (Damaged) is kept beside, under the name told
// by TakeDamagedHives, and the new text takes its place at once, so that
// the store (and a link leading to it) is whole again.
TSharedWrite WriteHive(const std::string& file, const std::string& target, const std::string& text,
                       const FileIdentity& seen, bool damaged, FileIdentity& written) {
  // What the reader would refuse is never written: nothing could read or
  // write the hive afterwards.
  if (text.size() > static_cast<std::size_t>(kMaxHiveSize)) return TSharedWrite::Failed;
  std::string kept;
  const TSharedWrite r =
      ReplaceSharedFile(target, text, seen, 0600, written, damaged ? AsideName(target) : std::string(), &kept);
  if (r == TSharedWrite::Written && damaged && !kept.empty()) {
    const std::lock_guard<std::mutex> hold(g_damagedLock);
    g_damaged.emplace_back(file, kept);
  }
  return r;
}

}  // namespace

FileIdentity StatHive(const std::string& file) { return StampFile(file); }

Snapshot LoadHive(const std::string& file) {
  LoadStatus status;
  return Load(file, nullptr, status);
}

bool HiveWritable(const std::string& file) {
  if (file.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(FolderOf(file), ec);
  const std::string target = WrittenFile(file);
  if (target.empty()) return false;
  const std::string dir = FolderOf(target);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (access(dir.c_str(), W_OK | X_OK) != 0) return false;
  if (stat(target.c_str(), &st) != 0) return true;
  // A hive pinned read-only is not replaced, nor what cannot be read as one.
  return access(target.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0 && HiveShaped(st);
}

void SetAsideIfNoHive(const std::string& file, const std::string& rootName) {
  const std::string target = WrittenFile(file);
  TExclusiveLock lock;
  if (target.empty() || !lock.OnFile(file + ".lock")) return;
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    LoadStatus status;
    const Snapshot now = Load(target, nullptr, status);
    if (status != LoadStatus::Corrupt) return;
    FileIdentity written;
    if (WriteHive(file, target, SerializeHive(Node(), rootName), now.Identity, true, written) !=
        TSharedWrite::Changed)
      return;
  }
}

bool CommitHive(const std::string& file, const std::string& rootName, const std::function<void(Node&)>& apply,
                Snapshot& result) {
  if (file.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(FolderOf(file), ec);
  const std::string target = WrittenFile(file);
  if (target.empty()) return false;
  TExclusiveLock lock;
  if (!lock.OnFile(file + ".lock")) return false;

  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    std::string raw;
    LoadStatus status;
    Snapshot fresh = Load(target, &raw, status);
    // Never replace a hive that exists but could not be read.
    if (status == LoadStatus::Unreadable) return false;
    apply(*fresh.Root);
    const std::string text = SerializeHive(*fresh.Root, rootName);
    if (status == LoadStatus::Ok && text == raw) {
      result = std::move(fresh);
      return true;
    }
    FileIdentity written;
    switch (WriteHive(file, target, text, fresh.Identity, status == LoadStatus::Corrupt, written)) {
      case TSharedWrite::Written:
        fresh.Identity = written;
        result = std::move(fresh);
        return true;
      case TSharedWrite::Changed:
        continue;
      case TSharedWrite::ReadOnly:
      case TSharedWrite::Failed:
        return false;
    }
  }
  return false;
}

std::vector<std::string> TakeDamaged(const std::string* file) {
  const std::lock_guard<std::mutex> hold(g_damagedLock);
  std::vector<std::string> out;
  std::vector<std::pair<std::string, std::string>> left;
  for (auto& [hive, kept] : g_damaged) {
    if (!file || hive == *file)
      out.push_back(std::move(kept));
    else
      left.emplace_back(std::move(hive), std::move(kept));
  }
  g_damaged.swap(left);
  return out;
}

}  // namespace vsk::reghive
