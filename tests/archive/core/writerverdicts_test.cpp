// What the writers tell: a cancel from OnEnd ends the rest as not written,
// a file that cannot be added under its stored name is named, each format
// takes the files its own limits allow, a rewritten tar.gz keeps what
// followed its last member, and a move deletes only what it read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/core/compbase.h"
#include "archive/formats/cab/makecab.h"
#include "archive/formats/lha/bhwriter.h"
#include "archive/formats/lha/lhawriter.h"
#include "archive/formats/tar/tarwriter.h"
#include "archive/formats/zip/zipwriter.h"
#include "base/messages.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::ReadFile;
using vsktest::RunTool;
using vsktest::ShellQuote;
using vsktest::TempDir;
using vsktest::WriteFile;

struct TTold {
  std::vector<std::pair<int, std::string>> Errors;  // code, file
  std::vector<std::string> Begun;
  std::vector<std::pair<std::string, bool>> Ended;
  int Count(int Code) const {
    int n = 0;
    for (const auto& e : Errors) n += e.first == Code;
    return n;
  }
  bool Names(int Code, const std::string& File) const {
    for (const auto& e : Errors)
      if (e.first == Code && e.second == File) return true;
    return false;
  }
};

void Listen(TCompBase& W, TTold& T) {
  W.OnError = [&T](TZipCommon&, const std::string& File, const std::string&, const std::string&, int Code) {
    T.Errors.push_back({Code, File});
  };
  W.OnBegin = [&T](TZipCommon&, const TReportedEntry&, const std::string& File, int) {
    T.Begun.push_back(File);
    return true;
  };
  W.OnEnd = [&T](TZipCommon&, const TReportedEntry&, const std::string& File, bool Pass) {
    T.Ended.push_back({File, Pass});
  };
  // A tar.gz run asks about the files it replaces: yes.
  if (auto* tar = dynamic_cast<TTar*>(&W))
    tar->OnFileExists = [](TZipCommon&, const std::string&, TDateTime) { return omOverwrite; };
}

// The cabinet writer ends its entries once the cabinet is written; a
// cancel from one of those ends stops the run before its commit, and the
// entries after it are told they were not written.
TEST(WriterVerdicts, ACancelFromOnEndEndsTheRestAsNotWritten) {
  TempDir dir;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(dir / "src" / name, std::string(1000, name[0]));
  TMakeCab w;
  TTold t;
  Listen(w, t);
  w.SetArchiveFile((dir / "x.cab").string());
  w.Configure({.FileSpec = std::vector<std::string>{(dir / "src/*.*").string()}});
  w.OnEnd = [&](TZipCommon& Sender, const TReportedEntry&, const std::string& File, bool Pass) {
    t.Ended.push_back({File, Pass});
    if (t.Ended.size() == 1) Sender.SetCancel(true);
  };
  EXPECT_EQ(w.Compress(), 0);
  ASSERT_EQ(t.Begun.size(), 3u);
  ASSERT_EQ(t.Ended.size(), 3u);
  EXPECT_FALSE(t.Ended[1].second);
  EXPECT_FALSE(t.Ended[2].second);
  EXPECT_FALSE(fs::exists(dir / "x.cab"));
}

// Two files of one stored name (no folders stored): the first is added,
// the second named as not added, and a move leaves it where it is. The same
// file found by two masks is no such case.
TEST(WriterVerdicts, TheSecondFileOfAStoredNameIsNamed) {
  ASSERT_TRUE(vsktest::HaveTool("unzip"));
  TempDir dir;
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "moved" : "added");
    const fs::path d = dir / (move ? "m" : "a");
    WriteFile(d / "a/x.txt", "first\n");
    WriteFile(d / "b/x.txt", "second\n");
    TZip w;
    TTold t;
    Listen(w, t);
    w.SetArchiveFile((d / "x.zip").string());
    w.Configure({.Switch = move ? swMove : swAdd,
                 .FileSpec = std::vector<std::string>{(d / "a/x.txt").string(), (d / "b/x.txt").string(),
                                                      (d / "a/*.txt").string()},
                 .StoredDirNames = sdNone});
    EXPECT_EQ(w.Compress(), 1);
    EXPECT_EQ(t.Count(msg::InvalidFileName), 1);
    EXPECT_TRUE(t.Names(msg::InvalidFileName, (d / "b/x.txt").string()));
    EXPECT_EQ(RunTool("unzip -p " + ShellQuote((d / "x.zip").string()) + " x.txt").output, "first\n");
    EXPECT_EQ(fs::exists(d / "a/x.txt"), !move);
    EXPECT_EQ(ReadFile(d / "b/x.txt"), "second\n");
  }
}

// A file of Size bytes that takes no room (a hole).
void Sparse(const fs::path& File, std::uintmax_t Size) {
  WriteFile(File, "");
  fs::resize_file(File, Size);
}

// Files past 4 GiB: a tar holds them up to 8 GiB, ZIP and LHA none. Each
// writer's own limit decides; the tar's run begins the file (and is
// cancelled there, so that nothing is written).
TEST(WriterVerdicts, EachWriterTakesTheFilesItsFormatHolds) {
  TempDir dir;
  Sparse(dir / "src/five.bin", 5ull << 30);
  Sparse(dir / "src/nine.bin", 9ull << 30);
  struct TCase {
    std::string Name;
    std::function<std::unique_ptr<TCompBase>()> Make;
    std::string Archive;
    bool FiveFits;
  };
  const std::vector<TCase> cases = {
      {"tar", [] { return std::make_unique<TTar>(); }, "x.tar", true},
      {"tar.gz",
       [] {
         auto t = std::make_unique<TTar>();
         t->SetCompressMethod(cmTarGzip);
         return std::unique_ptr<TCompBase>(std::move(t));
       },
       "x.tar.gz", true},
      {"zip", [] { return std::make_unique<TZip>(); }, "x.zip", false},
      {"lha", [] { return std::make_unique<TLha>(); }, "x.lzh", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto w = c.Make();
    TTold t;
    Listen(*w, t);
    w->SetArchiveFile((dir / c.Archive).string());
    w->Configure({.FileSpec = std::vector<std::string>{(dir / "src/*.*").string()}});
    w->OnBegin = [&t](TZipCommon& Sender, const TReportedEntry&, const std::string& File, int) {
      t.Begun.push_back(File);
      Sender.SetCancel(true);
      return true;
    };
    w->Compress();
    EXPECT_TRUE(t.Names(msg::MaxFileSizeExceeded, (dir / "src/nine.bin").string()));
    EXPECT_EQ(t.Names(msg::MaxFileSizeExceeded, (dir / "src/five.bin").string()), !c.FiveFits);
    EXPECT_EQ(t.Begun, c.FiveFits ? std::vector<std::string>{"five.bin"} : std::vector<std::string>{});
  }
}

// Bytes after the last gzip member (here a trailer someone appended) are
// no tar, and not the writer's to drop: the rewritten archive keeps them,
// and gzip finds it as it found the old one.
TEST(WriterVerdicts, ARewrittenTarGzKeepsWhatFollowedItsLastMember) {
  for (const char* tool : {"tar", "gzip"}) ASSERT_TRUE(vsktest::HaveTool(tool)) << tool;
  TempDir dir;
  WriteFile(dir / "src/a.txt", "a\n");
  WriteFile(dir / "src/b.txt", "b\n");
  ASSERT_EQ(RunTool("tar cf - a.txt | gzip -c > ../x.tar.gz", dir / "src").exitCode, 0);
  const std::string trailer = "-- appended, no gzip member --\n";
  WriteFile(dir / "x.tar.gz", ReadFile(dir / "x.tar.gz") + trailer);
  const auto before = RunTool("gzip -t x.tar.gz 2>&1", dir.path());
  TTar w;
  ASSERT_TRUE(w.SetCompressMethod(cmTarGzip));
  TTold t;
  Listen(w, t);
  w.SetArchiveFile((dir / "x.tar.gz").string());
  w.Configure({.FileSpec = std::vector<std::string>{(dir / "src/b.txt").string()}});
  ASSERT_EQ(w.Compress(), 1) << t.Errors.size();
  const std::string gz = ReadFile(dir / "x.tar.gz");
  ASSERT_GE(gz.size(), trailer.size());
  EXPECT_EQ(gz.substr(gz.size() - trailer.size()), trailer);
  EXPECT_EQ(RunTool("gzip -dc x.tar.gz 2>/dev/null | tar tf -", dir.path()).output, "a.txt\nb.txt\n");
  const auto after = RunTool("gzip -t x.tar.gz 2>&1", dir.path());
  EXPECT_EQ(after.exitCode, before.exitCode) << after.output;
  EXPECT_NE(after.output.find("trailing garbage"), std::string::npos) << after.output;
}

// A move with VerifyBeforeDelete deletes a source only when the committed
// archive, read back, holds it. Here the archive in place is swapped, once
// committed, for one that holds a.txt alone (as a medium that lost the
// last entry would give it back): b.txt stays, and is named.
TEST(WriterVerdicts, AMoveDeletesOnlyWhatItReadsBack) {
  TempDir dir;
  struct TCase {
    std::string Name;
    std::function<std::unique_ptr<TCompBase>()> Make;
    std::string Archive;
  };
  const auto tarGz = [] {
    auto t = std::make_unique<TTar>();
    t->SetCompressMethod(cmTarGzip);
    return std::unique_ptr<TCompBase>(std::move(t));
  };
  const std::vector<TCase> cases = {
      {"lha", [] { return std::make_unique<TLha>(); }, "x.lzh"},
      {"bh", [] { return std::make_unique<TBlakHole>(); }, "x.bh"},
      {"tar", [] { return std::make_unique<TTar>(); }, "x.tar"},
      {"tar.gz", tarGz, "x.tar.gz"},
      {"cab", [] { return std::make_unique<TMakeCab>(); }, "x.cab"},
      {"zip", [] { return std::make_unique<TZip>(); }, "x.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path d = dir / c.Name;
    // The archive of a.txt alone, made beforehand by the same writer.
    WriteFile(d / "alone/a.txt", "a\n");
    {
      auto w = c.Make();
      TTold t;
      Listen(*w, t);
      w->SetArchiveFile((d / "alone" / c.Archive).string());
      w->Configure({.FileSpec = std::vector<std::string>{(d / "alone/a.txt").string()}});
      ASSERT_EQ(w->Compress(), 1);
    }
    WriteFile(d / "src/a.txt", "a\n");
    WriteFile(d / "src/b.txt", "b\n");
    auto w = c.Make();
    TTold t;
    Listen(*w, t);
    w->SetArchiveFile((d / c.Archive).string());
    w->Configure({.Switch = swMove,
                  .FileSpec = std::vector<std::string>{(d / "src/a.txt").string(), (d / "src/b.txt").string()},
                  .VerifyBeforeDelete = true});
    bool swapped = false;
    w->OnRead = [&](TZipCommon&, const TReportedEntry&, Int64, int) {
      if (swapped) return;
      swapped = true;
      fs::copy_file(d / "alone" / c.Archive, d / c.Archive, fs::copy_options::overwrite_existing);
    };
    EXPECT_EQ(w->Compress(), 2);
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(fs::exists(d / "src/a.txt"));
    EXPECT_EQ(ReadFile(d / "src/b.txt"), "b\n");
    EXPECT_TRUE(t.Names(msg::ErrorDeletingFiles, (d / "src/b.txt").string()));
  }
}

}  // namespace
}  // namespace vsk
