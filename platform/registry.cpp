/*
 * Keeps registry-style keys and values in one hive file per root key, in a per-user folder.
 * TRegistry's State holds the open key's path, a snapshot of the hive, and a list of changes not
 * yet written. Reads go through Refresh, which reloads the file when it has changed on disk and
 * replays the pending changes on top. Writes are queued as Change records and applied to the view
 * at once. Commit writes them by replaying them on the hive as it is on disk; CloseKey, CreateKey
 * and DeleteKey trigger it, and failures surface as ERegistryException or a false result.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "base/userfolders.h"
#include "platform/registry_file.h"
#include "platform/registry_hive.h"

namespace vsk {

using reghive::Node;

namespace {

using Path = std::vector<std::string>;

// Any root other than the two named counts as the current user's, the same mapping HiveFileName
// uses.
const char* RootName(THKey root) {
  switch (root) {
    case HKEY_CLASSES_ROOT:
      return "HKEY_CLASSES_ROOT";
    case HKEY_LOCAL_MACHINE:
      return "HKEY_LOCAL_MACHINE";
    default:
      return "HKEY_CURRENT_USER";
  }
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

[[noreturn]] void FailGetData(const std::string& name) {
  throw ERegistryException("Failed to get data for " + Quoted(name));
}
[[noreturn]] void FailDataType(const std::string& name) {
  throw ERegistryException("Invalid data type for " + Quoted(name));
}
[[noreturn]] void FailSetData(const std::string& name) {
  throw ERegistryException("Failed to set data for " + Quoted(name));
}
[[noreturn]] void FailCreateKey(const std::string& key) { throw ERegistryException("Failed to create key " + key); }

// Names are folded for lookup. An empty path gives the root itself, and a missing step gives
// nullptr.
Node* FindPath(Node& root, const Path& path) {
  Node* node = &root;
  for (const std::string& name : path) {
    node = node->FindKey(reghive::FoldName(name));
    if (!node) return nullptr;
  }
  return node;
}

// Unlike FindPath, this passes names to GetKey unfolded and always returns a node; an AddKey
// change consists of nothing but this walk.
Node& MakePath(Node& root, const Path& path) {
  Node* node = &root;
  for (const std::string& name : path) node = &node->GetKey(name);
  return *node;
}

// A change made through this object, replayed on the hive as it is on disk
// when it is written, so changes of other writers in between are kept.
struct Change {
  // Replay tolerates other writers: SetValue walks through MakePath, while RemoveValue and
  // RemoveKey do nothing once their key is gone.
  enum Kind { SetValue, RemoveValue, AddKey, RemoveKey } What;
  Path Key;
  std::string Name;
  TRegDataType Type = rdString;
  std::string Text;
  std::uint32_t Number = 0;
  std::string Failure;  // the text raised when the write fails

  void Apply(Node& root) const {
    switch (What) {
      case SetValue:
        MakePath(root, Key).SetValue(Name, Type, Text, Number);
        break;
      case RemoveValue:
        if (Node* n = FindPath(root, Key)) n->RemoveValue(reghive::FoldName(Name));
        break;
      case AddKey:
        MakePath(root, Key);
        break;
      case RemoveKey: {
        // Key is never empty here, because DeleteKey refuses the empty path, so end() - 1 is
        // valid.
        Path parent(Key.begin(), Key.end() - 1);
        if (Node* n = FindPath(root, parent)) n->RemoveKey(reghive::FoldName(Key.back()));
        break;
      }
    }
  }
};

}  // namespace

std::string RegistryDirectory() {
  // An empty BREVANE_REGISTRY_DIR is ignored. Otherwise, with XDG_CONFIG_HOME at $HOME/.config,
  // the folder is $HOME/.config/brevane/registry.
  if (const char* d = std::getenv("BREVANE_REGISTRY_DIR"); d && *d) return d;
  const std::string config = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
  return config.empty() ? config : config + "/brevane/registry";
}

std::string HiveFileName(THKey root) {
  const char* file = root == HKEY_CLASSES_ROOT ? "HKCR.reg" : root == HKEY_LOCAL_MACHINE ? "HKLM.reg" : "HKCU.reg";
  const std::string dir = RegistryDirectory();
  // No home folder known: no hive, rather than one in the root folder.
  return dir.empty() ? dir : dir + "/" + file;
}

void SetAsideDamagedHive(THKey root) { reghive::SetAsideIfNoHive(HiveFileName(root), RootName(root)); }

std::vector<std::string> TakeDamagedHives() { return reghive::TakeDamaged(nullptr); }

std::vector<std::string> TakeDamagedHives(THKey root) {
  const std::string file = HiveFileName(root);
  return reghive::TakeDamaged(&file);
}

struct TRegistry::State {
  THKey Root = HKEY_CURRENT_USER;
  bool Open = false;
  bool ReadOnly = false;
  // Current is the open key's path from the root; it is empty when no key is open.
  Path Current;

  // The hive as this object sees it: the file as last read plus the
  // changes not yet written.
  std::string File;
  bool Loaded = false;
  reghive::Snapshot View;
  std::vector<Change> Pending;

  void Refresh() {
    // While changes are pending, File stays fixed so they are written where they were read. The
    // file is reloaded only when its identity on disk has changed.
    if (!Pending.empty() && Loaded) {
      if (reghive::StatHive(File) == View.Identity) return;
    } else {
      // With nothing pending, the file name is worked out again, since the environment may now
      // point elsewhere.
      const std::string file = HiveFileName(Root);
      if (Loaded && file == File && reghive::StatHive(File) == View.Identity) return;
      File = file;
    }
    View = reghive::LoadHive(File);
    Loaded = true;
    // The pending changes are replayed on the fresh load so this object still sees its own
    // unwritten edits.
    for (const Change& c : Pending) c.Apply(*View.Root);
  }

  Node* CurrentNode() {
    if (!Open) return nullptr;
    Refresh();
    return FindPath(*View.Root, Current);
  }

  // Resolves a key path against the open key; nullopt when it is too deep.
  std::optional<Path> Resolve(const std::string& key) const {
    Path path;
    std::size_t start = 0;
    // A leading backslash makes the path start at the root; otherwise it is relative to the open
    // key. Empty parts are skipped: with [Software] open, "X\\\\Y" gives [Software, X, Y], and
    // "\\X" gives [X].
    if (!key.empty() && key[0] == '\\')
      start = 1;
    else if (Open)
      path = Current;
    while (start <= key.size()) {
      std::size_t end = key.find('\\', start);
      if (end == std::string::npos) end = key.size();
      if (end > start) path.push_back(key.substr(start, end - start));
      start = end + 1;
    }
    if (path.size() > reghive::kMaxKeyDepth) return std::nullopt;
    return path;
  }

  // Checks the file the pending changes will go to, or the root's current file when nothing is
  // pending.
  bool Writable() const { return reghive::HiveWritable(Pending.empty() ? HiveFileName(Root) : File); }

  void Queue(Change change) {
    // The change is applied to the view at once, so reads before the commit already see it.
    change.Apply(*View.Root);
    Pending.push_back(std::move(change));
  }

  // Writes the pending changes; on failure they are dropped, the view is
  // read again and the first change's failure text is returned.
  std::optional<std::string> Commit() {
    if (Pending.empty()) return std::nullopt;
    // Pending is emptied before writing, so a failed commit leaves nothing queued.
    std::vector<Change> changes = std::move(Pending);
    Pending.clear();
    reghive::Snapshot written;
    // CommitHive is given a callback that replays the changes on the hive as read at write time;
    // on success, the written snapshot becomes the view.
    const bool ok = reghive::CommitHive(
        File, RootName(Root),
        [&](Node& root) {
          for (const Change& c : changes) c.Apply(root);
        },
        written);
    if (ok) {
      View = std::move(written);
      Loaded = true;
      return std::nullopt;
    }
    // Clearing Loaded forces the next Refresh to reload, which drops the failed changes from the
    // view.
    Loaded = false;
    return changes.front().Failure;
  }

  void CommitOrThrow() {
    if (auto failure = Commit()) throw ERegistryException(*failure);
  }
};

TRegistry::TRegistry() : d_(std::make_unique<State>()) {}

TRegistry::TRegistry(THKey root) : TRegistry() { d_->Root = root; }

TRegistry::~TRegistry() {
  try {
    // Unwritten changes are committed when the object goes away.
    CloseKey();
  } catch (const ERegistryException&) {
    // Nobody is left to tell; the hive stays as it was before the changes.
  }
}

THKey TRegistry::RootKey() const { return d_->Root; }

void TRegistry::SetRootKey(THKey root) {
  if (root == d_->Root) return;
  // Pending changes are committed under the old root before switching. Clearing Loaded then makes
  // the next read load the new root's file.
  CloseKey();
  d_->Root = root;
  d_->Loaded = false;
}

std::string TRegistry::CurrentPath() const {
  std::string path;
  if (!d_->Open) return path;
  for (const std::string& name : d_->Current) {
    if (!path.empty()) path += '\\';
    path += name;
  }
  return path;
}

bool TRegistry::HasCurrentKey() const { return d_->Open; }

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  // The path is resolved before CloseKey, so a relative key is taken below the key open until now.
  // Closing also commits that key's changes.
  auto path = d_->Resolve(key);
  CloseKey();
  if (!path || !d_->Writable()) return false;
  d_->Refresh();
  if (!FindPath(*d_->View.Root, *path)) {
    if (!canCreate) return false;
    // A created key is only queued; it reaches the file when the key is closed.
    d_->Queue({Change::AddKey, *path, {}, rdString, {}, 0, "Failed to create key " + key});
  }
  d_->Open = true;
  d_->ReadOnly = false;
  d_->Current = std::move(*path);
  return true;
}

// A read-only open needs no writable hive and never creates a key.
bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  auto path = d_->Resolve(key);
  CloseKey();
  if (!path) return false;
  d_->Refresh();
  if (!FindPath(*d_->View.Root, *path)) return false;
  d_->Open = true;
  d_->ReadOnly = true;
  d_->Current = std::move(*path);
  return true;
}

bool TRegistry::CreateKey(const std::string& key) {
  auto path = d_->Resolve(key);
  if (!path || !d_->Writable()) FailCreateKey(key);
  d_->Refresh();
  // This commits at once, together with anything already pending, and throws instead of returning
  // false.
  d_->Queue({Change::AddKey, *path, {}, rdString, {}, 0, "Failed to create key " + key});
  d_->CommitOrThrow();
  return true;
}

bool TRegistry::KeyExists(const std::string& key) {
  auto path = d_->Resolve(key);
  if (!path) return false;
  d_->Refresh();
  return FindPath(*d_->View.Root, *path) != nullptr;
}

bool TRegistry::DeleteKey(const std::string& key) {
  auto path = d_->Resolve(key);
  if (!path || path->empty() || !d_->Writable()) return false;
  d_->Refresh();
  if (!FindPath(*d_->View.Root, *path)) return false;
  // The delete is written at once. On failure this returns false, and every other pending change
  // is dropped along with it.
  d_->Queue({Change::RemoveKey, *path, {}, rdString, {}, 0, "Failed to delete key " + key});
  return !d_->Commit().has_value();
}

void TRegistry::CloseKey() {
  // The key is closed before committing, so it stays closed even when the commit throws.
  d_->Open = false;
  d_->ReadOnly = false;
  d_->Current.clear();
  d_->CommitOrThrow();
}

bool TRegistry::ValueExists(const std::string& name) {
  Node* node = d_->CurrentNode();
  return node && node->FindValue(reghive::FoldName(name));
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
  Node* node = d_->CurrentNode();
  const reghive::Value* v = node ? node->FindValue(reghive::FoldName(name)) : nullptr;
  return v ? v->Type : rdUnknown;
}

std::string TRegistry::ReadString(const std::string& name) {
  Node* node = d_->CurrentNode();
  const reghive::Value* v = node ? node->FindValue(reghive::FoldName(name)) : nullptr;
  // A missing string value reads as empty, while a missing integer in ReadInteger throws.
  if (!v) return {};
  if (v->Type != rdString) FailDataType(name);
  return v->Text;
}

int TRegistry::ReadInteger(const std::string& name) {
  Node* node = d_->CurrentNode();
  const reghive::Value* v = node ? node->FindValue(reghive::FoldName(name)) : nullptr;
  if (!v) FailGetData(name);
  if (v->Type != rdInteger) FailDataType(name);
  // The stored value is unsigned 32-bit, so 0xFFFFFFFF reads back as -1.
  return static_cast<int>(v->Number);
}

bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  // Writing needs a key opened for writing that still exists in the view. The value is written at
  // CloseKey.
  if (d_->ReadOnly || !d_->CurrentNode()) FailSetData(name);
  d_->Queue({Change::SetValue, d_->Current, name, rdString, value, 0, "Failed to set data for " + Quoted(name)});
}

void TRegistry::WriteInteger(const std::string& name, int value) {
  if (d_->ReadOnly || !d_->CurrentNode()) FailSetData(name);
  // Negative values are kept through the cast: -1 is stored as 4294967295 and read back as -1.
  d_->Queue({Change::SetValue,
             d_->Current,
             name,
             rdInteger,
             {},
             static_cast<std::uint32_t>(value),
             "Failed to set data for " + Quoted(name)});
}

void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

bool TRegistry::DeleteValue(const std::string& name) {
  // A read-only key gives false here, where the write methods throw.
  if (d_->ReadOnly) return false;
  Node* node = d_->CurrentNode();
  if (!node || !node->FindValue(reghive::FoldName(name))) return false;
  d_->Queue({Change::RemoveValue, d_->Current, name, rdString, {}, 0, "Failed to delete value " + Quoted(name)});
  return true;
}

std::vector<std::string> TRegistry::GetValueNames() {
  std::vector<std::string> names;
  if (Node* node = d_->CurrentNode())
    for (const reghive::Value& v : node->Values) names.push_back(v.Name);
  return names;
}

std::vector<std::string> TRegistry::GetKeyNames() {
  std::vector<std::string> names;
  if (Node* node = d_->CurrentNode())
    for (const auto& k : node->Keys) names.push_back(k->Name);
  return names;
}

}  // namespace vsk
