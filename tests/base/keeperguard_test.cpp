// Every act that can destroy, replace, truncate or leave a file behind goes
// through the keeper. This test reads the production sources and fails on
// any such act outside the keeper's own files: a raw rename, unlink,
// remove, rmdir or truncation, a truncating open, or a named scratch file
// made by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The keeper's files: the only production files that may act on names.
const std::set<std::string> kKeeperFiles = {
    "base/keeper/keeper.cpp", "base/keeper/runfolder.cpp", "base/keeper/staged.cpp", "base/keeper/trash.cpp", "base/keeper/tree.cpp",
};

const char* const kProductionFolders[] = {"base", "platform", "libs", "archive", "app", "sfx", "shellext"};

fs::path RepositoryRoot() { return fs::path(BREVANE_FIXTURES_DIR).parent_path().parent_path(); }

// The source with comments removed, line breaks kept. With BlankStrings,
// the insides of string and character literals become spaces too, so a
// message that names a call is not taken for the call.
std::string StripSource(const std::string& Text, bool BlankStrings) {
  std::string out;
  out.reserve(Text.size());
  enum { code, line, block, str, chr, raw } state = code;
  std::string rawEnd;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    const char n = i + 1 < Text.size() ? Text[i + 1] : '\0';
    switch (state) {
      case code:
        if (c == '/' && n == '/') {
          state = line;
          ++i;
        } else if (c == '/' && n == '*') {
          state = block;
          ++i;
        } else if (c == 'R' && n == '"' && (i == 0 || !(std::isalnum(static_cast<unsigned char>(Text[i - 1])) || Text[i - 1] == '_'))) {
          const size_t open = Text.find('(', i + 2);
          if (open == std::string::npos) {
            out += c;
            break;
          }
          rawEnd = ")" + Text.substr(i + 2, open - i - 2) + "\"";
          out += "R\"";
          i = open;
          state = raw;
        } else if (c == '"') {
          out += c;
          state = str;
        } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(Text[i - 1])))) {
          out += c;
          state = chr;
        } else {
          out += c;
        }
        break;
      case line:
        if (c == '\n') {
          out += c;
          state = code;
        }
        break;
      case block:
        if (c == '\n') out += c;
        if (c == '*' && n == '/') {
          state = code;
          ++i;
        }
        break;
      case str:
      case chr:
        if (c == '\\' && n != '\0') {
          out += BlankStrings ? "  " : std::string{c, n};
          ++i;
        } else if ((state == str && c == '"') || (state == chr && c == '\'')) {
          out += c;
          state = code;
        } else {
          out += (BlankStrings && c != '\n') ? ' ' : c;
        }
        break;
      case raw:
        if (Text.compare(i, rawEnd.size(), rawEnd) == 0) {
          out += '"';
          i += rawEnd.size() - 1;
          state = code;
        } else {
          out += (BlankStrings && c != '\n') ? ' ' : c;
        }
        break;
    }
  }
  return out;
}

struct TFinding {
  int Line;
  std::string What;
};

int LineOf(const std::string& Text, size_t Pos) { return 1 + static_cast<int>(std::count(Text.begin(), Text.begin() + static_cast<long>(Pos), '\n')); }

// The acts on names the source makes, by line.
std::vector<TFinding> FindActs(const std::string& Source) {
  const std::string code = StripSource(Source, true);
  const std::string withStrings = StripSource(Source, false);
  std::vector<TFinding> found;
  auto scan = [&found](const std::string& Text, const std::regex& Pattern, const char* What) {
    for (auto it = std::sregex_iterator(Text.begin(), Text.end(), Pattern); it != std::sregex_iterator(); ++it)
      {
        // The line of the call's name: a match may begin with the character before it.
        const size_t name = static_cast<size_t>(it->position(0)) + it->str(0).find_first_not_of(" \t\r\n(!&|=,;{}");
        found.push_back({LineOf(Text, name), What + std::string(": ") + it->str(0).substr(name - static_cast<size_t>(it->position(0)))});
      }
  };
  // A free function (plain, ::, std::, std::filesystem::, fs::) that renames,
  // removes, truncates or makes a named scratch file. A member of another
  // class (Foo::remove, x.remove) is not this call.
  static const std::regex freeCall(
      R"((?:^|[^\w.>:])(?:::|std::filesystem::|std::|filesystem::|fs::)?)"
      R"((rename|renameat|renameat2|unlink|unlinkat|remove|remove_all|rmdir|truncate|ftruncate|resize_file|)"
      R"(mkstemp|mkstemps|mkostemp|mkostemps|mkdtemp|tmpnam|tempnam|mktemp)\s*\()");
  scan(code, freeCall, "raw call");
  // Qt's own acts on names.
  static const std::regex qtCall(
      R"(\bQFile::(remove|rename|resize)\b|\bQDir::(remove|rmdir|rmpath|removeRecursively|rename)\b|)"
      R"(\.(removeRecursively|rmdir|rmpath)\s*\(|\bQSaveFile\b|\bQTemporaryFile\b|\bQTemporaryDir\b|)"
      R"(\.remove\s*\(\s*\))");
  scan(code, qtCall, "Qt call");
  // Opens that truncate what stands at a name.
  static const std::regex truncating(
      R"(\bO_TRUNC\b|\bQIODevice::Truncate\b|\bQFile::Truncate\b|\bios(_base)?::trunc\b|\bstd::ofstream\b|\bstd::fstream\b|)"
      R"(\bcopy_file\b|\bfs::copy\s*\(|\bstd::filesystem::copy\s*\(|\bfreopen\s*\()");
  scan(code, truncating, "truncating open");
  static const std::regex fopenWrite(R"(\bfopen\s*\([^;]*"[^"]*[wa][^"]*"\s*\))");
  scan(withStrings, fopenWrite, "fopen for writing");
  // A Qt open for writing that may replace what stands there: without
  // NewOnly the file is truncated or written in place.
  static const std::regex qtWrite(R"(\b(QIODevice|QFile)::(WriteOnly|ReadWrite)\b[^;]*;)");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), qtWrite); it != std::sregex_iterator(); ++it)
    if (it->str(0).find("NewOnly") == std::string::npos)
      found.push_back({LineOf(code, static_cast<size_t>(it->position(0))), "Qt open for writing without NewOnly: " + it->str(0)});
  std::sort(found.begin(), found.end(), [](const TFinding& A, const TFinding& B) { return A.Line < B.Line; });
  return found;
}

bool IsSource(const fs::path& Path) {
  static const std::set<std::string> exts = {".cpp", ".cc", ".c", ".h", ".hpp", ".inc"};
  return exts.count(Path.extension().string()) != 0;
}

TEST(KeeperGuard, TheScannerSeesEveryKindOfAct) {
  const char* const acts[] = {
      "  ::unlink(name.c_str());",
      "if (rename(a, b) != 0) return;",
      "std::rename(a.c_str(), b.c_str());",
      "renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE);",
      "unlinkat(dir, leaf, 0);",
      "fs::remove(path, ec);",
      "std::filesystem::remove_all(folder, ec);",
      "ftruncate(fd, 0);",
      "int fd = open(p, O_WRONLY | O_CREAT | O_TRUNC, 0644);",
      "std::ofstream out(p);",
      "f.open(p, std::ios::out | std::ios::trunc);",
      "FILE* f = fopen(name, \"wb\");",
      "QFile::remove(path);",
      "file.remove();",
      "QDir(path).removeRecursively();",
      "file.open(QIODevice::WriteOnly);",
      "file.open(QIODevice::WriteOnly | QIODevice::Truncate);",
      "::rmdir(folder.c_str());",
      "const int fd = mkstemp(buf.data());",
      "mkdtemp(name.data());",
      "QSaveFile out(path);",
      "fs::copy_file(a, b, fs::copy_options::overwrite_existing);",
  };
  for (const char* act : acts) EXPECT_FALSE(FindActs(act).empty()) << act;
  const char* const harmless[] = {
      "text.remove(0, 1);",
      "FBody.truncate(kMaxVersionText);",
      "list.remove(item);",
      "// fs::remove(path) would lose the user's file",
      "ShowMessage(\"Could not rename( the file\");",
      "bool TKeeper::remove(int x);",
      "FILE* f = fopen(name, \"rb\");",
      "file.open(QIODevice::ReadOnly);",
      "file.open(QIODevice::WriteOnly | QIODevice::NewOnly);",
      "auto n = Rename(a, b);",
      "x->remove(key);",
  };
  for (const char* ok : harmless) EXPECT_TRUE(FindActs(ok).empty()) << ok;
  // Line numbers count the lines of the source as written.
  const auto at = FindActs("int a;\n/* unlink(x);\n */\nunlink(y);\n");
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0].Line, 4);
}

TEST(KeeperGuard, OnlyTheKeeperActsOnNames) {
  const fs::path root = RepositoryRoot();
  ASSERT_TRUE(fs::is_directory(root / "base")) << root;
  for (const std::string& keeper : kKeeperFiles) EXPECT_TRUE(fs::is_regular_file(root / keeper)) << "keeper file missing: " << keeper;
  size_t files = 0;
  std::ostringstream report;
  for (const char* folder : kProductionFolders) {
    ASSERT_TRUE(fs::is_directory(root / folder)) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      const std::string rel = fs::relative(entry.path(), root).generic_string();
      ++files;
      if (kKeeperFiles.count(rel)) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (const TFinding& f : FindActs(text.str())) report << rel << ":" << f.Line << ": " << f.What << "\n";
    }
  }
  EXPECT_GT(files, 200u);
  EXPECT_TRUE(report.str().empty()) << "Acts on file names outside the keeper; call the keeper instead:\n" << report.str();
}

}  // namespace
