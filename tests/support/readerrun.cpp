/*
 * Sets up reader runs and records what they report. A run is Record, which routes OnError and
 * optionally OnEnd into a RunLog that must outlive the run. Aim follows with the archive,
 * destination and spec, then RunInto stores what Extract or TestArchive returned. Tree,
 * ExpectSameTree and MakeSampleTree build and compare file trees on disk. WrongZipPassword
 * searches for a password that the entry's header check refuses.
 */
#include "tests/support/readerrun.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive/formats/zip/unzip.h"
#include "tests/support/testutil.h"

namespace vsktest {

int RunLog::Count(int Code) const { return vsktest::Count(errors, Code); }

bool RunLog::Verdict(const std::string& Name) const {
  const auto it = verdicts.find(Name);
  return it != verdicts.end() && it->second;
}

bool RunLog::AllPass() const {
  // An empty map gives false here, whereas std::all_of alone is true on an empty range.
  return !verdicts.empty() && std::all_of(verdicts.begin(), verdicts.end(), [](const auto& v) { return v.second; });
}

std::string RunLog::Describe() const {
  std::string s;
  for (const auto& e : reports) s += std::to_string(e.code) + " " + e.file + " [" + e.extended + "]\n";
  return s;
}

void Record(vsk::TUnBase& Reader, RunLog& Log, bool Verdicts) {
  Reader.OnError = [&Log](vsk::TZipCommon&, const std::string& File, const std::string& Extended,
                          const std::string&, int Code) {
    Log.errors.push_back(Code);
    Log.reports.push_back({Code, File, Extended});
  };
  if (!Verdicts) return;
  // A later OnEnd for the same name overwrites its verdict, while failures counts every failed
  // call, so failures can exceed the failed verdicts in the map.
  Reader.OnEnd = [&Log](vsk::TZipCommon&, const vsk::TReportedEntry&, const std::string& Name, bool Pass) {
    Log.verdicts[Name] = Pass;
    if (!Pass) ++Log.failures;
  };
}

void Aim(vsk::TUnBase& Reader, const fs::path& Archive, const fs::path& Dest, std::vector<std::string> Spec) {
  Reader.SetArchiveFile(Archive.string());
  Reader.Configure({.ExtractDir = Dest.string(), .FileSpec = std::move(Spec)});
}

void RunInto(vsk::TUnBase& Reader, RunLog& Log, bool Test) {
  Log.result = Test ? Reader.TestArchive() : Reader.Extract();
}

int Count(const std::vector<int>& Codes, int Code) {
  return static_cast<int>(std::count(Codes.begin(), Codes.end(), Code));
}

std::map<std::string, std::string> Tree(const fs::path& Root) {
  std::map<std::string, std::string> files;
  // A missing root gives an empty map instead of the directory iterator throwing.
  if (!fs::exists(Root)) return files;
  for (auto& e : fs::recursive_directory_iterator(Root))
    if (e.is_regular_file()) files[fs::relative(e.path(), Root).string()] = ReadFile(e.path());
  return files;
}

int ExpectSameTree(const fs::path& Want, const fs::path& Got, bool Folders) {
  int files = 0;
  // Walks Want only, so extra files in Got are never reported.
  for (auto& e : fs::recursive_directory_iterator(Want)) {
    const auto rel = fs::relative(e.path(), Want);
    if (e.is_directory()) {
      if (Folders) {
        EXPECT_TRUE(fs::is_directory(Got / rel)) << rel;
      }
      continue;
    }
    if (!fs::exists(Got / rel)) {
      ADD_FAILURE() << "missing " << rel;
      continue;
    }
    // EXPECT_TRUE on == prints only the path on a mismatch, not the files' contents.
    EXPECT_TRUE(ReadFile(e.path()) == ReadFile(Got / rel)) << rel;
    ++files;
  }
  EXPECT_GT(files, 0) << "no file below " << Want;
  return files;
}

int MakeSampleTree(const fs::path& Root) {
  WriteFile(Root / "src/readme.txt", TextBytes(50000, 1));
  WriteFile(Root / "src/data.bin", RandomBytes(70000, 2));
  WriteFile(Root / "src/sub/notes.txt", TextBytes(200000, 3));
  WriteFile(Root / "src/sub/deeper/empty.txt", "");
  WriteFile(Root / "src/sub/same.txt", std::string(100000, 'a'));
  WriteFile(Root / "src/big.bin", TextBytes(1200000, 4) + RandomBytes(700000, 5) + TextBytes(1200000, 6));
  fs::create_directories(Root / "src/emptydir");
  // touch runs inside Root, which is why the path is relative.
  EXPECT_EQ(RunTool("touch -d '2019-03-14 10:22:37' src/readme.txt", Root).exitCode, 0);
  // Six regular files are written above; the empty folder is not counted.
  return 6;
}

std::string WrongZipPassword(const std::string& Zip, const std::string& Entry) {
  TempDir scratch;
  // Each candidate gets a fresh reader and its own scratch folder. The handler gives the candidate
  // on the first request and declines after that. A second request means the check byte refused
  // it; calls == 1 means it passed that check. After 64 candidates without a second request the
  // result is empty.
  for (int i = 0; i < 64; ++i) {
    const std::string candidate = "wrong" + std::to_string(i);
    vsk::TUnZip probe;
    probe.SetArchiveFile(Zip);
    probe.Configure({.ExtractDir = (scratch.path() / std::to_string(i)).string(),
                     .FileSpec = std::vector<std::string>{Entry}});
    int calls = 0;
    probe.OnGetPassword = [&](vsk::TZipCommon&, const std::string&, const std::string&) -> std::optional<std::string> {
      if (++calls == 1) return candidate;
      return std::nullopt;
    };
    probe.Extract();
    if (calls == 2) return candidate;
  }
  return {};
}

}  // namespace vsktest
