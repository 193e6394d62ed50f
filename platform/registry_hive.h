#pragma once
// The in-memory tree of one registry hive and its text form (see registry.h
// for the file format). Internal to the registry stand-in.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry.h"

namespace vsk::reghive {

// Deeper key paths are refused, as the platform registry refuses them.
inline constexpr std::size_t kMaxKeyDepth = 512;

// Upper-cased form of a key or value name, the form names are compared in.
std::string FoldName(std::string_view name);

// Hashes folded names, looked up as they are or as views.
struct TFoldHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Value {
  std::string Name;
  std::string Fold;
  TRegDataType Type = rdString;
  std::string Text;
  std::uint32_t Number = 0;
  // Comment lines (";") that stood just above the value's line.
  std::vector<std::string> Comments;
};

struct Node {
  std::string Name;
  std::string Fold;
  std::vector<Value> Values;
  std::vector<std::unique_ptr<Node>> Keys;
  // Lines below this key that could not be read (a bad escape, a key line
  // that names no key and the values under it), written back as they were
  // so that a hand edit is never lost; comments above them come along.
  std::vector<std::string> Unread;
  // Comment lines that stood just above the key's line.
  std::vector<std::string> Comments;
  // On the root only: unreadable lines and comments before the first key
  // line.
  std::vector<std::string> Preamble;

  Node* FindKey(std::string_view fold) const;
  // The subkey of that name, added at the end when missing.
  Node& GetKey(const std::string& name);
  bool RemoveKey(std::string_view fold);
  Value* FindValue(std::string_view fold);
  // Sets a value; an existing one (any case of its name) keeps its place
  // and its name's case.
  void SetValue(const std::string& name, TRegDataType type, const std::string& text, std::uint32_t number);
  bool RemoveValue(std::string_view fold);

 private:
  // The subkeys and values by folded name, so that a hive of many siblings
  // is read and searched in linear time.
  std::unordered_map<std::string, Node*, TFoldHash, std::equal_to<>> FKeyIndex;
  std::unordered_map<std::string, std::size_t, TFoldHash, std::equal_to<>> FValueIndex;
};

// Parses a hive file into `root` (which must be empty). A leading UTF-8
// byte order mark, blanks around a line and around its "=" are allowed;
// comments are kept with the key or value line just below them (else
// where they stand, before the first key or after a key's values); a line that
// cannot be read is kept in Unread (or Preamble) and the rest is read.
// False when the text holds lines but not one readable key or value line:
// it is no hive at all.
bool ParseHive(std::string_view text, Node& root);
// The text form of a hive; `rootName` goes into the heading comment.
std::string SerializeHive(const Node& root, std::string_view rootName);

}  // namespace vsk::reghive
