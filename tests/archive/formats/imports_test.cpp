// The format folders stand side by side: a format imports no other format,
// only the lister's walker interface and the layers below (core, codecs,
// the compression filters). What combines two formats (a tar inside a gzip
// file) lives in a composition folder of its own, and the compression
// filters import no format at all. This test reads the sources and fails on
// an include across those lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path RepositoryRoot() { return fs::path(BREVANE_FIXTURES_DIR).parent_path().parent_path(); }

struct TInclude {
  std::string File;  // the including file, relative to the repository
  int Line;
  std::string Path;  // what it includes
};

// Every project include of the sources and headers below Folder.
std::vector<TInclude> IncludesBelow(const std::string& Folder) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<TInclude> found;
  const fs::path root = RepositoryRoot();
  for (const auto& e : fs::recursive_directory_iterator(root / Folder)) {
    if (!e.is_regular_file() || (e.path().extension() != ".cpp" && e.path().extension() != ".h")) continue;
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (std::regex_search(line, m, include))
        found.push_back({fs::relative(e.path(), root).generic_string(), n, m[1].str()});
    }
  }
  return found;
}

// The format folder a path under archive/formats/ names ("" for others).
std::string FormatFolderOf(const std::string& Path) {
  static const std::string prefix = "archive/formats/";
  if (Path.rfind(prefix, 0) != 0) return {};
  const auto end = Path.find('/', prefix.size());
  return end == std::string::npos ? std::string() : Path.substr(prefix.size(), end - prefix.size());
}

// What a folder of archive/formats/ may import of the others, beside the
// lister, through which every format gives its walker.
const std::map<std::string, std::set<std::string>> kComposed = {
    {"targz", {"gzip", "tar"}},
};

// Whether the file From under archive/formats/ may not include Path.
bool Refused(const std::string& From, const std::string& Path) {
  const std::string from = FormatFolderOf(From), to = FormatFolderOf(Path);
  if (to.empty() || to == from || to == "lister") return false;
  const auto composed = kComposed.find(from);
  return composed == kComposed.end() || !composed->second.count(to);
}

TEST(FormatImports, FormatsImportNoOtherFormatAndFiltersNoFormat) {
  std::vector<std::string> wrong;
  const auto tell = [&wrong](const TInclude& I) {
    wrong.push_back(I.File + ":" + std::to_string(I.Line) + " includes " + I.Path);
  };

  const auto formats = IncludesBelow("archive/formats");
  ASSERT_FALSE(formats.empty());
  bool sawGzip = false, sawTar = false;
  for (const auto& i : formats) {
    sawGzip = sawGzip || FormatFolderOf(i.File) == "gzip";
    sawTar = sawTar || FormatFolderOf(i.File) == "tar";
    if (Refused(i.File, i.Path)) tell(i);
  }
  // The folders the rule is first about are there to be read.
  EXPECT_TRUE(sawGzip && sawTar);

  for (const auto& i : IncludesBelow("archive/filters"))
    if (i.Path.rfind("archive/formats/", 0) == 0 || i.Path.rfind("archive/tools/", 0) == 0) tell(i);

  std::ostringstream out;
  for (const auto& w : wrong) out << "  " << w << "\n";
  EXPECT_TRUE(wrong.empty()) << "imports across the format folders:\n" << out.str();
}

TEST(FormatImports, TheRuleFindsAGzipTarInclude) {
  // The rule itself, on the pair it was made for: gzip importing tar, and
  // tar importing gzip, are both refused; the composition folder may.
  EXPECT_TRUE(Refused("archive/formats/gzip/ungzip.cpp", "archive/formats/tar/untar.h"));
  EXPECT_TRUE(Refused("archive/formats/tar/tarwriter.h", "archive/formats/gzip/gzipwriter.h"));
  EXPECT_TRUE(Refused("archive/formats/lister/walkers.cpp", "archive/formats/zip/zipdirectory.h"));
  EXPECT_TRUE(Refused("archive/formats/targz/untargz.cpp", "archive/formats/zip/unzip.h"));
  EXPECT_FALSE(Refused("archive/formats/targz/untargz.cpp", "archive/formats/tar/untar.h"));
  EXPECT_FALSE(Refused("archive/formats/gzip/gziplist.cpp", "archive/formats/lister/vorsk.h"));
  EXPECT_FALSE(Refused("archive/formats/gzip/ungzip.cpp", "archive/filters/lzwdecode.h"));
  EXPECT_FALSE(Refused("archive/formats/tar/untar.cpp", "archive/formats/tar/tarheader.h"));
}

}  // namespace
