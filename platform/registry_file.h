#pragma once
// Reading and writing hive files safely between processes. Internal to the
// registry stand-in.

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry_hive.h"
#include "platform/sharedfile.h"

namespace vsk::reghive {

// What a hive file was when it was read; a changed identity means another
// writer has replaced it (writers always rename a new file into place).
using FileIdentity = TFileStamp;

struct Snapshot {
  std::unique_ptr<Node> Root = std::make_unique<Node>();
  FileIdentity Identity;
};

FileIdentity StatHive(const std::string& file);

// Reads a hive without locking. A file that cannot be read, or holds no
// hive at all, reads as empty; a reader never moves or changes it.
Snapshot LoadHive(const std::string& file);

// Whether the hive's folder exists (it is created when missing) and the
// hive could be written.
bool HiveWritable(const std::string& file);

// No settings hive comes near this size; a larger file is not one of ours,
// and no write may make one.
inline constexpr off_t kMaxHiveSize = off_t{64} << 20;

// One write transaction: under the hive's lock, reads the current file,
// lets `apply` change it and, when the text changed, writes it whole
// through the keeper in place of the file that was read. A hive behind a
// symbolic link is written in place of the file the link names, with its
// mode; its lock stays beside the link, in the registry's own folder.
// A file that holds no hive at all is kept beside its place (told by
// TakeDamagedHives) as the new text takes that place; one that cannot be
// read, or is pinned read-only, is never replaced; a text larger than a
// reader takes is never written. On success `result` is the hive as
// written.
bool CommitHive(const std::string& file, const std::string& rootName, const std::function<void(Node&)>& apply,
                Snapshot& result);

// A writer's look at a hive before it relies on it: under the lock, a file
// that holds no hive at all is kept beside as a write would keep it, and
// an empty hive (headed for rootName) takes its place.
void SetAsideIfNoHive(const std::string& file, const std::string& rootName);

// The damaged hives set aside since the last call (of the hive `file`, or
// of every hive), by the paths they were kept under.
std::vector<std::string> TakeDamaged(const std::string* file);

}  // namespace vsk::reghive
