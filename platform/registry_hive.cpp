/*
 * Turns hive text into a tree of Node objects and back, with key and value names matched through a
 * case-folded form made by FoldName. ParseHive walks the text line by line: a key line selects,
 * and creates when needed, the current Node through ParseKeyLine, value lines add values to it
 * through SetValue, and comment lines wait until the line below claims them. Lines it cannot read
 * are kept verbatim, in the current key's Unread or the root's Preamble, so that SerializeHive can
 * write them back. SerializeHive writes a heading, the root's own section when it needs one, then
 * every key depth first in stored order. Each Node holds its subkeys and values in stored order
 * alongside indexes by folded name, and the methods below keep the two in step.
 */
#include "platform/registry_hive.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <utility>

#include "base/codepage.h"
#include "base/textcase.h"

namespace vsk::reghive {

namespace {

// Freed again when the program ends or a library holding this code (the
// InfoTip library) is unloaded.
struct TUtf8Locale {
  // When this locale cannot be made, Loc stays null and FoldName leaves non-ASCII code points
  // unchanged instead of upper-casing them.
  locale_t Loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  ~TUtf8Locale() {
    if (Loc) freelocale(Loc);
  }
};

locale_t Utf8Locale() {
  // Built once, on the first call; the initialisation of a function-local static is thread-safe.
  static const TUtf8Locale loc;
  return loc.Loc;
}


// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms, and those above 0xF4 would
  // exceed U+10FFFF, so none of them is accepted.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string counts as invalid.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. Surrogates
  // are no code points of their own and are rejected too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Escapes are written in lower case; HexDigit reads both cases.
const char kHex[] = "0123456789abcdef";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// The first line of every written hive begins with this, followed by the root's name.
constexpr std::string_view kHeading = "; Brevane registry hive ";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Produces exactly the escapes ReadQuoted undoes. A byte 0x01 is written as \x01, while bytes from
// 0x80 up pass through, so UTF-8 text stays readable in the file.
void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (IsControl(c)) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// "%" and control bytes become %HH, so "50%" is written as "50%25" and DecodeKeyName gives back
// the same bytes.
void AppendKeyName(std::string& out, std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '%' || IsControl(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

// Reads a quoted string starting at line[pos] == '"'; pos ends after the
// closing quote.
bool ReadQuoted(std::string_view line, std::size_t& pos, std::string& out) {
  // Appends to out without clearing it. Fails on a missing closing quote, an unknown escape or a
  // short \x escape.
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= line.size()) return false;
    const char e = line[pos++];
    switch (e) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        // \x needs two hex digits, so a line ending in "\x4" is not read.
        if (pos + 2 > line.size()) return false;
        const int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        pos += 2;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

bool DecodeKeyName(std::string_view s, std::string& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two characters must follow the "%": in "ab%2" (size 4, i = 2) one is missing, and the name
    // is rejected.
    if (i + 2 >= s.size()) return false;
    const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Spaces and tabs around a line, and its "\r" line end.
std::string_view TrimBlanks(std::string_view s) {
  // A line of nothing but blanks comes back empty, which ParseHive takes as a separating blank
  // line.
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// A kept line as it was, without its "\r" line end (the writer's are "\n"):
// every "\r" at its end goes, so that a line reads back the same after it
// was written.
std::string_view TrimLineEnd(std::string_view s) {
  while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// Lets blanks stand on either side of the "=".
void SkipBlanks(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
}

// Called right after SetValue, so the value is always found. When a name appears again, its
// comments are added to those it already has.
void TakeComments(Node& key, const std::string& name, std::vector<std::string>& comments) {
  if (comments.empty()) return;
  Value* v = key.FindValue(FoldName(name));
  v->Comments.insert(v->Comments.end(), std::make_move_iterator(comments.begin()),
                     std::make_move_iterator(comments.end()));
  comments.clear();
}

// The names are all decoded before any key is made, so that a line that
// names no key adds none.
bool ParseKeyLine(std::string_view inner, Node& root, Node*& current) {
  // An empty inner text, as in "[]", names the root itself.
  std::vector<std::string> names;
  std::size_t start = 0;
  if (!inner.empty()) {
    while (true) {
      const std::size_t end = std::min(inner.find('\\', start), inner.size());
      std::string name;
      // An empty name, from a doubled, leading or trailing backslash, makes the whole line
      // unreadable.
      if (end == start || !DecodeKeyName(inner.substr(start, end - start), name)) return false;
      if (names.size() >= kMaxKeyDepth) return false;
      names.push_back(std::move(name));
      if (end == inner.size()) break;
      start = end + 1;
    }
  }
  Node* node = &root;
  for (const std::string& name : names) node = &node->GetKey(name);
  current = node;
  return true;
}

// Comments, the lines that stood above it, go with the value once it is read.
bool ParseValueLine(std::string_view line, Node& key, std::vector<std::string>& comments) {
  std::size_t pos = 0;
  std::string name;
  // The caller passes only non-empty trimmed lines, so line[0] exists; "@" leaves the name empty,
  // the default value.
  if (line[0] == '@') {
    pos = 1;
  } else if (!ReadQuoted(line, pos, name)) {
    return false;
  }
  SkipBlanks(line, pos);
  if (pos >= line.size() || line[pos] != '=') return false;
  ++pos;
  SkipBlanks(line, pos);
  const std::string_view data = line.substr(pos);
  if (!data.empty() && data[0] == '"') {
    std::string text;
    // Anything after the closing quote makes the line unreadable; trailing blanks were already
    // trimmed by the caller.
    if (!ReadQuoted(line, pos, text) || pos != line.size()) return false;
    key.SetValue(name, rdString, text, 0);
    TakeComments(key, name, comments);
    return true;
  }
  constexpr std::string_view kDword = "dword:";
  if (data.substr(0, kDword.size()) != kDword) return false;
  const std::string_view digits = data.substr(kDword.size());
  // At most eight hex digits, so the number fits in 32 bits: "dword:a" gives 10 and
  // "dword:ffffffff" the largest value.
  if (digits.empty() || digits.size() > 8) return false;
  std::uint32_t number = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    number = number * 16 + static_cast<std::uint32_t>(d);
  }
  // A name met twice in one key takes the later data but keeps its first place.
  key.SetValue(name, rdInteger, std::string(), number);
  TakeComments(key, name, comments);
  return true;
}

void AppendLines(std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
}

// Each value is written below its own comments; the key's unread lines follow all its values.
void AppendValues(std::string& out, const Node& node) {
  for (const Value& v : node.Values) {
    AppendLines(out, v.Comments);
    if (v.Name.empty())
      out += '@';
    else
      AppendQuoted(out, v.Name);
    out += '=';
    if (v.Type == rdInteger) {
      out += "dword:";
      // Always eight digits, high nibble first: 10 is written as 0000000a.
      for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(v.Number >> shift) & 15];
    } else {
      AppendQuoted(out, v.Text);
    }
    out += '\n';
  }
  AppendLines(out, node.Unread);
}

}  // namespace

// ASCII letters go through AsciiUpper, while other valid UTF-8 goes through towupper_l. Bytes that
// are not valid UTF-8 are copied as they are, so every byte string has a fold, and "view" and
// "VIEW" both fold to "VIEW".
std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const locale_t loc = Utf8Locale();
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      out += AsciiUpper(static_cast<char>(c));
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = DecodeUtf8(name, i, cp);
    if (len == 0) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (loc) cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
    AppendUtf8(out, cp);
    i += len;
  }
  return out;
}

// The index maps a fold to the Node owned by its entry in Keys, so it finds the subkey without a
// scan.
Node* Node::FindKey(std::string_view fold) const {
  const auto it = FKeyIndex.find(fold);
  return it == FKeyIndex.end() ? nullptr : it->second;
}

// An existing key is returned under the case it was created with; the new name's case is not
// taken.
Node& Node::GetKey(const std::string& name) {
  std::string fold = FoldName(name);
  if (Node* k = FindKey(fold)) return *k;
  auto k = std::make_unique<Node>();
  k->Name = name;
  k->Fold = std::move(fold);
  FKeyIndex.emplace(k->Fold, k.get());
  Keys.push_back(std::move(k));
  return *Keys.back();
}

bool Node::RemoveKey(std::string_view fold) {
  const auto at = FKeyIndex.find(fold);
  if (at == FKeyIndex.end()) return false;
  const Node* gone = at->second;
  FKeyIndex.erase(at);
  // Erasing the owning entry destroys the key's whole subtree.
  Keys.erase(std::find_if(Keys.begin(), Keys.end(), [&](const auto& k) { return k.get() == gone; }));
  return true;
}

Value* Node::FindValue(std::string_view fold) {
  const auto it = FValueIndex.find(fold);
  // The index holds positions in Values rather than pointers, so RemoveValue has to renumber after
  // an erase.
  return it == FValueIndex.end() ? nullptr : &Values[it->second];
}

void Node::SetValue(const std::string& name, TRegDataType type, const std::string& text, std::uint32_t number) {
  std::string fold = FoldName(name);
  Value* v = FindValue(fold);
  if (!v) {
    FValueIndex.emplace(fold, Values.size());
    Values.emplace_back();
    v = &Values.back();
    v->Name = name;
    v->Fold = std::move(fold);
  }
  v->Type = type;
  v->Text = type == rdString ? text : std::string();
  v->Number = type == rdInteger ? number : 0;
}

bool Node::RemoveValue(std::string_view fold) {
  const auto at = FValueIndex.find(fold);
  if (at == FValueIndex.end()) return false;
  const std::size_t index = at->second;
  FValueIndex.erase(at);
  Values.erase(Values.begin() + static_cast<std::ptrdiff_t>(index));
  // Later values move down one place: removing position 1 of 4 sets the entries of the former 2
  // and 3 to 1 and 2.
  for (std::size_t i = index; i < Values.size(); ++i) FValueIndex[Values[i].Fold] = i;
  return true;
}

// Returns false only when the text held lines it could not read and no key or value line at all. A
// file of only comments and blanks reads as an empty hive.
bool ParseHive(std::string_view text, Node& root) {
  // A byte order mark, as some editors save UTF-8, is no part of the text.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  Node* current = nullptr;
  // After a key line that names no key, its values are not read either.
  bool inUnreadKey = false;
  bool readAny = false, unreadAny = false;
  // Comments wait for the line they stand just above.
  std::vector<std::string> comments;
  const auto take = [&comments](std::vector<std::string>& Into) {
    Into.insert(Into.end(), std::make_move_iterator(comments.begin()), std::make_move_iterator(comments.end()));
    comments.clear();
  };
  const auto keep = [&](std::string_view line) {
    unreadAny = true;
    // Before the first key line, kept lines go to the root's Preamble.
    std::vector<std::string>& into = current ? current->Unread : root.Preamble;
    take(into);
    into.emplace_back(line);
  };
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view whole = text.substr(pos, end - pos);
    pos = end + 1;
    const std::string_view line = TrimBlanks(whole);
    // The heading the writer puts on top is written anew each time.
    const bool heading = first && line.starts_with(kHeading);
    first = false;
    if (heading) continue;
    if (line.empty()) {
      // Comments a blank line (or the end) parts from what follows stay
      // where they are: at the end of the key above, or before the first key.
      take(current ? current->Unread : root.Preamble);
      continue;
    }
    if (line[0] == ';') {
      // Comments are kept with their leading blanks, so they are written back as they stood.
      comments.emplace_back(TrimLineEnd(whole));
      continue;
    }
    if (line[0] == '[') {
      Node* key = nullptr;
      if (line.size() >= 2 && line.back() == ']' && ParseKeyLine(line.substr(1, line.size() - 2), root, key)) {
        current = key;
        // Comments right above a key line belong to that key and are written above it.
        take(key->Comments);
        inUnreadKey = false;
        readAny = true;
      } else {
        keep(TrimLineEnd(whole));
        // The current key stays as it was, so this line and the value lines under it are kept, in
        // order, with the key above.
        inUnreadKey = true;
      }
    } else if (current && !inUnreadKey && (line[0] == '"' || line[0] == '@') &&
               ParseValueLine(line, *current, comments)) {
      readAny = true;
    } else {
      keep(TrimLineEnd(whole));
    }
  }
  // Comments at the end of the text stay with the last key.
  take(current ? current->Unread : root.Preamble);
  return readAny || !unreadAny;
}

std::string SerializeHive(const Node& root, std::string_view rootName) {
  std::string out(kHeading);
  out += rootName;
  out += '\n';
  AppendLines(out, root.Preamble);
  // The root's key line also stands for a hive of nothing but lines it
  // could not read: so it reads back as a hive, not as a damaged file.
  if (!root.Values.empty() || !root.Unread.empty() || !root.Comments.empty() ||
      (root.Keys.empty() && !root.Preamble.empty())) {
    out += '\n';
    AppendLines(out, root.Comments);
    out += "[]\n";
    AppendValues(out, root);
  }
  // Depth first, subkeys in stored order, without recursion.
  std::vector<std::pair<const Node*, std::string>> stack;
  // Pushed in reverse so the first subkey is popped first, keeping stored order.
  for (auto it = root.Keys.rbegin(); it != root.Keys.rend(); ++it) {
    std::string path;
    AppendKeyName(path, (*it)->Name);
    stack.emplace_back(it->get(), std::move(path));
  }
  while (!stack.empty()) {
    auto [node, path] = std::move(stack.back());
    stack.pop_back();
    out += '\n';
    AppendLines(out, node->Comments);
    out += '[';
    out += path;
    out += "]\n";
    AppendValues(out, *node);
    for (auto it = node->Keys.rbegin(); it != node->Keys.rend(); ++it) {
      // A child's path extends its parent's already encoded path, so each key line carries the
      // full path from the root, such as [Software\Brevane\View].
      std::string sub = path + '\\';
      AppendKeyName(sub, (*it)->Name);
      stack.emplace_back(it->get(), std::move(sub));
    }
  }
  return out;
}

}  // namespace vsk::reghive
