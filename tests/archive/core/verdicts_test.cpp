// Every reader, to a caller that counts: each entry whose OnBegin the
// caller let through gets exactly one OnEnd, over good, damaged, refused and
// cancelled entries, extracting and testing; the outcome an OnError handler
// reads is the entry's own at that moment; the count is the files that
// passed; a cancel is told once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/core/unbase.h"
#include "archive/formats/ace/unace.h"
#include "archive/formats/arc/unarc.h"
#include "archive/formats/arj/unarj.h"
#include "archive/formats/cab/uncab.h"
#include "archive/formats/targz/untargz.h"
#include "archive/formats/lha/unbh.h"
#include "archive/formats/lha/unlha.h"
#include "archive/formats/rar/unrar.h"
#include "archive/formats/tar/untar.h"
#include "archive/formats/uu/uudecode.h"
#include "archive/formats/zip/unzip.h"
#include "archive/formats/zoo/unzoo.h"
#include "base/messages.h"
#include "tests/libs/ace/aceencoder.h"
#include "tests/support/smallfs.h"
#include "tests/support/storedbuild.h"
#include "tests/support/tarbuild.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::ReadFile;
using vsktest::RunTool;
using vsktest::ShellQuote;
using vsktest::Stored;
using vsktest::TempDir;
using vsktest::WriteFile;

// A folder entry is a name ending in "/" with no data.
bool IsFolder(const Stored& E) { return !E.name.empty() && E.name.back() == '/'; }

// Writes the entries below Src (a "../" name as "aa/"), folders as folders.
void Lay(const fs::path& Src, const std::vector<Stored>& Entries) {
  for (const auto& e : Entries) {
    std::string name = e.name;
    if (name.compare(0, 3, "../") == 0) name.replace(0, 3, "aa/");
    if (IsFolder(e))
      fs::create_directories(Src / name);
    else
      WriteFile(Src / name, e.data);
  }
}

std::string Names(const std::vector<Stored>& Entries) {
  std::string names;
  for (const auto& e : Entries) {
    std::string name = e.name;
    if (name.compare(0, 3, "../") == 0) name.replace(0, 3, "aa/");
    names += " " + ShellQuote(name);
  }
  return names;
}

// Puts "../" back where Lay wrote "aa/" (names without a check of their own).
void Hostile(const fs::path& Archive) {
  std::string bytes = ReadFile(Archive);
  for (auto at = bytes.find("aa/up.txt"); at != std::string::npos; at = bytes.find("aa/up.txt", at))
    bytes.replace(at, 3, "../");
  WriteFile(Archive, bytes);
}

using TPack = std::function<void(const fs::path& Dir, const fs::path& Archive, const std::vector<Stored>& Entries)>;

// A Debian tool run in Dir/src over the entries; "{out}" is the archive.
TPack Tool(const std::string& Command) {
  return [Command](const fs::path& Dir, const fs::path& Archive, const std::vector<Stored>& Entries) {
    const fs::path src = Dir / "src";
    fs::remove_all(src);
    Lay(src, Entries);
    std::string command = Command;
    command.replace(command.find("{out}"), 5, ShellQuote(Archive.string()));
    const auto r = RunTool(command + Names(Entries) + " > /dev/null", src);
    ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.output;
    Hostile(Archive);
  };
}

TPack Built(const vsktest::TBuild& Build) {
  return [Build](const fs::path&, const fs::path& Archive, const std::vector<Stored>& Entries) {
    WriteFile(Archive, Build(Entries));
  };
}

struct TFormat {
  std::string Name;
  std::function<std::unique_ptr<TUnBase>()> Make;
  std::string File;  // the archive's name
  TPack Pack;
  bool Many = true;      // holds several entries
  bool Folders = false;  // stores folder entries
  bool Checked = true;   // a changed byte of an entry's data fails it
  bool DotDot = false;   // Pack stores "../up.txt" as it is
  bool Nested = false;   // a tar inside a gzip layer
};

template <class TReader>
std::function<std::unique_ptr<TUnBase>()> Make() {
  return [] { return std::make_unique<TReader>(); };
}

std::vector<TFormat> Formats() {
  const auto tarTool = Tool("tar cf {out} --no-recursion");
  const auto gzipOne = [](const fs::path& Dir, const fs::path& Archive, const std::vector<Stored>& Entries) {
    ASSERT_EQ(Entries.size(), 1u);
    const Stored& e = Entries[0];
    WriteFile(Dir / "member", e.data);
    ASSERT_EQ(RunTool("gzip -n -c member > " + ShellQuote(Archive.string()), Dir).exitCode, 0);
    // The member's stored name, put in by hand: gzip stores no folders.
    std::string gz = ReadFile(Archive);
    gz[3] = static_cast<char>(gz[3] | 0x08);
    gz.insert(10, e.name + '\0');
    WriteFile(Archive, gz);
  };
  return {
      {"zip", Make<TUnZip>(), "x.zip", Tool("zip -q -0 -X {out}"), true, true, true, true},
      {"jar", Make<TUnJar>(), "x.jar", Tool("zip -q -0 -X {out}"), true, true, true, true},
      {"lha", Make<TUnLha>(), "x.lzh", Tool("jlha a {out}"), true, true},
      {"arj", Make<TUnArj>(), "x.arj", Tool("arj a -y -m0 {out}")},
      {"bh", Make<TUnBh>(), "x.bh", Built(vsktest::Bh), true, false, true, true},
      {"arc", Make<TUnArc>(), "x.arc", Built(vsktest::Arc), true, false, true, true},
      {"zoo", Make<TUnZoo>(), "x.zoo", Built(vsktest::Zoo), true, false, true, true},
      {"gzip", Make<TUnGZip>(), "x.bin.gz", gzipOne, false, false, true, true},
      {"compress", Make<TUnGZip>(), "x.bin.Z",
       [](const fs::path& Dir, const fs::path& Archive, const std::vector<Stored>& Entries) {
         WriteFile(Dir / "x.bin", Entries.at(0).data);
         // compress says 2 when its output is no smaller.
         ASSERT_LE(RunTool("compress -c x.bin > " + ShellQuote(Archive.string()), Dir).exitCode, 2);
       },
       false, false, false},
      {"tar", Make<TUnTar>(), "x.tar",
       [tarTool](const fs::path& Dir, const fs::path& Archive, const std::vector<Stored>& Entries) {
         // A tar's headers carry a check: a hostile name is built by hand.
         if (Names(Entries).find("aa/up.txt") == std::string::npos) return tarTool(Dir, Archive, Entries);
         std::string tar;
         for (const auto& e : Entries) tar += vsktest::TarEntry(e.name, e.data);
         WriteFile(Archive, tar + vsktest::kTarEnd);
       },
       true, true, false, true},
      {"tar.gz", Make<TUnGZip>(), "x.tar.gz",
       [tarTool](const fs::path& Dir, const fs::path& Archive, const std::vector<Stored>& Entries) {
         tarTool(Dir, Dir / "x.tar", Entries);
         ASSERT_EQ(RunTool("gzip -n -c x.tar > " + ShellQuote(Archive.string()), Dir).exitCode, 0);
       },
       true, true, true, false, true},
      {"uu", Make<TUUDecode>(), "x.uue",
       [](const fs::path& Dir, const fs::path& Archive, const std::vector<Stored>& Entries) {
         WriteFile(Dir / "x.bin", Entries.at(0).data);
         ASSERT_EQ(RunTool("uuencode x.bin " + ShellQuote(Entries[0].name) + " > " + ShellQuote(Archive.string()), Dir)
                       .exitCode,
                   0);
       },
       false, false, false, true},
      {"cab", Make<TUnCab>(), "x.cab", Tool("gcab -c {out}")},
      {"ace", Make<TUnACE>(), "x.ace",
       [](const fs::path&, const fs::path& Archive, const std::vector<Stored>& Entries) {
         std::vector<vsktest::AceEntry> ace;
         for (const auto& e : Entries) ace.push_back({.name = e.name, .data = e.data, .lz77 = false});
         vsktest::WriteAce(Archive.string(), ace);
       },
       true, false, true, true},
      {"rar", Make<TUnRar>(), "x.rar", Built(vsktest::Rar5), true, false, true, true},
  };
}

// What a run told its caller, and whether what it told adds up.
struct TCounter {
  explicit TCounter(TUnBase& R) : Reader(R) {
    R.OnBegin = [this](TZipCommon&, const TReportedEntry&, const std::string& File, int) {
      ++Open[File];
      return true;
    };
    R.OnEnd = [this](TZipCommon&, const TReportedEntry& Entry, const std::string& File, bool Pass) {
      EXPECT_GT(Open[File], 0) << "an end without its begin: " << File;
      --Open[File];
      Ends.push_back({File, Pass, Entry.Outcome});
      if (Pass) ++Passed;
    };
    R.OnError = [this](TZipCommon& Sender, const std::string& File, const std::string&, const std::string&, int Code) {
      Errors.push_back({File, Code, Sender.Reported().Outcome});
      // What is told of an entry comes before its end.
      for (const auto& e : Ends) EXPECT_NE(e.File, File) << "told after its end: " << Code;
    };
    R.OnNestedTarFile = [](TZipCommon&, const std::string&) { return true; };
    R.OnNextVolume = [](TZipCommon&, const std::string& Volume, const std::string&,
                        bool Exists) -> std::optional<std::string> {
      if (!Exists) return std::nullopt;
      return Volume;
    };
  }
  // Every begin has had its end.
  void ExpectBalanced(const std::string& Describe) const {
    for (const auto& [file, open] : Open) EXPECT_EQ(open, 0) << file << "\n" << Describe;
  }
  std::string Describe() const {
    std::string s;
    for (const auto& e : Ends)
      s += "end " + e.File + (e.Pass ? " passed" : " failed") + " outcome " + std::to_string(e.Outcome) + "\n";
    for (const auto& e : Errors) s += "error " + std::to_string(e.Code) + " " + e.File + "\n";
    return s;
  }
  int Count(int Code) const {
    int n = 0;
    for (const auto& e : Errors) n += e.Code == Code;
    return n;
  }

  TUnBase& Reader;
  std::map<std::string, int> Open;
  struct TEnd {
    std::string File;
    bool Pass;
    TEntryOutcome Outcome;
  };
  std::vector<TEnd> Ends;
  struct TError {
    std::string File;
    int Code;
    TEntryOutcome Outcome;
  };
  std::vector<TError> Errors;
  int Passed = 0;
};

// The last end of an entry whose output (or name) ends in Leaf.
const TCounter::TEnd* FindEnd(const TCounter& C, const std::string& Leaf) {
  const TCounter::TEnd* found = nullptr;
  for (const auto& e : C.Ends)
    if (e.File.size() >= Leaf.size() && e.File.compare(e.File.size() - Leaf.size(), Leaf.size(), Leaf) == 0)
      found = &e;
  return found;
}

// Changes a byte of Data where the archive stores it as it is (late in it,
// so that an entry before it shares no block of data with it); with no
// Data, a byte in the middle of the archive.
void Damage(const fs::path& Archive, const std::string& Data) {
  std::string bytes = ReadFile(Archive);
  if (Data.empty()) {
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    WriteFile(Archive, bytes);
    return;
  }
  const auto at = bytes.find(Data.substr(60000, 16));
  ASSERT_NE(at, std::string::npos) << "the entry's data are not stored as they are in " << Archive;
  bytes[at + 8] = static_cast<char>(bytes[at + 8] ^ 0x5A);
  WriteFile(Archive, bytes);
}

TEST(Verdicts, EveryReaderEndsWhatItBegins) {
  for (const char* tool : {"zip", "jlha", "arj", "gzip", "compress", "tar", "uuencode", "gcab"})
    ASSERT_TRUE(vsktest::HaveTool(tool)) << tool << " is needed";
  ASSERT_TRUE(TUnRar::LibraryPresent());
  TempDir dir;
  const std::string bad = vsktest::RandomBytes(65536, 21), big = vsktest::RandomBytes(3 << 20, 22);
  int n = 0;
  for (const TFormat& f : Formats()) {
    SCOPED_TRACE(f.Name);
    const fs::path base = dir / std::to_string(n++);
    fs::create_directories(base);

    // Good, damaged and refused entries: a link stands where link.txt goes.
    std::vector<Stored> entries;
    if (f.Folders) entries.push_back({"d/", ""});
    if (f.Many) entries.push_back({"d/good.txt", "good\n"});
    entries.push_back({"bad.bin", bad});
    if (f.Many) entries.push_back({"link.txt", "refused\n"});
    const fs::path archive = base / f.File;
    f.Pack(base, archive, entries);
    // A tar's data deflated: its gzip layer is damaged where it may be.
    if (f.Checked) Damage(archive, f.Nested ? std::string() : bad);
    for (const bool test : {false, true}) {
      SCOPED_TRACE(test ? "tested" : "extracted");
      const fs::path out = base / (test ? "never" : "out");
      if (!test) {
        fs::create_directories(out);
        fs::create_symlink("/nonexistent", out / "link.txt");
      }
      auto reader = f.Make();
      TCounter c(*reader);
      reader->SetArchiveFile(archive.string());
      reader->Configure({.ExtractDir = out.string(),
                         .CreateStoredDirs = true,
                         .ConfirmOverwrites = false,
                         .FileSpec = std::vector<std::string>{"*.*"}});
      const int result = test ? reader->TestArchive() : reader->Extract();
      c.ExpectBalanced(c.Describe());
      EXPECT_EQ(result, c.Passed) << c.Describe();
      if (f.Many && !(f.Nested && f.Checked)) {
        const auto* good = FindEnd(c, "good.txt");
        ASSERT_TRUE(good) << c.Describe();
        EXPECT_TRUE(good->Pass);
        if (!test) {
          const auto* link = FindEnd(c, "link.txt");
          ASSERT_TRUE(link) << c.Describe();
          EXPECT_FALSE(link->Pass);
          EXPECT_EQ(link->Outcome, eoRefusedName);
        }
      }
      if (f.Checked) {
        // The damaged one fails; extracted, it is kept at its free name
        // for salvage, and said to be so.
        const auto* damaged = FindEnd(c, f.Nested ? "x.tar" : "bad.bin");
        ASSERT_TRUE(damaged) << c.Describe();
        EXPECT_FALSE(damaged->Pass);
        // What is on the disk agrees with the outcome: kept damaged, new
        // and with no date of the archive's, or nothing at all (a reader
        // whose library checks before it hands data out keeps nothing).
        const fs::path kept = damaged->File;
        const bool there = !test && fs::exists(kept);
        EXPECT_EQ(damaged->Outcome, there ? eoKeptDamaged : eoFailedCheck) << c.Describe();
        if (there) {
          EXPECT_LT(std::chrono::abs(fs::last_write_time(kept) - fs::file_time_type::clock::now()),
                    std::chrono::minutes(5));
        }
        if (!test && f.Name != "cab") {
          EXPECT_TRUE(there) << "a damaged entry is kept for salvage";
        }
      }
      EXPECT_FALSE(fs::exists(base / "never"));
    }

    // A cancel in the midst of the big entry: told once, as that entry's,
    // which ends; the entry before it counts, the one after never begins.
    std::vector<Stored> three;
    if (f.Many) three.push_back({"a.txt", "first\n"});
    three.push_back({"big.bin", big});
    if (f.Many) three.push_back({"z.txt", "last\n"});
    const fs::path cancelArchive = base / ("c" + f.File);
    f.Pack(base, cancelArchive, three);
    for (const bool test : {false, true}) {
      SCOPED_TRACE(test ? "tested, cancelled" : "extracted, cancelled");
      auto reader = f.Make();
      TCounter c(*reader);
      reader->SetArchiveFile(cancelArchive.string());
      reader->Configure({.ExtractDir = (base / "cancelled").string(), .FileSpec = std::vector<std::string>{"*.*"}});
      bool cancelled = false;
      reader->OnProgress = [&](TZipCommon& Sender, Byte ByFile, Byte) {
        if (!cancelled && ByFile > 10 && ByFile < 90) {
          cancelled = true;
          Sender.SetCancel(true);
        }
      };
      const int result = test ? reader->TestArchive() : reader->Extract();
      ASSERT_TRUE(cancelled) << c.Describe();
      c.ExpectBalanced(c.Describe());
      EXPECT_EQ(result, c.Passed) << c.Describe();
      EXPECT_EQ(c.Count(msg::UserCanceled), 1) << c.Describe();
      for (const auto& e : c.Errors)
        if (e.Code == msg::UserCanceled) {
          EXPECT_EQ(e.Outcome, eoCancelled) << c.Describe();
        }
      EXPECT_FALSE(FindEnd(c, "z.txt")) << c.Describe();
      EXPECT_FALSE(fs::exists(base / "cancelled/big.bin"));
    }

    // A name that leads out of the destination: refused before anything is
    // asked, its outcome readable when it is told.
    if (f.DotDot) {
      SCOPED_TRACE("a name out of the destination");
      std::vector<Stored> hostile{{"../up.txt", "up\n"}};
      const fs::path hostileArchive = base / ("h" + f.File);
      f.Pack(base, hostileArchive, hostile);
      auto reader = f.Make();
      TCounter c(*reader);
      reader->SetArchiveFile(hostileArchive.string());
      reader->Configure({.ExtractDir = (base / "h/out").string(), .FileSpec = std::vector<std::string>{"*.*"}});
      reader->Extract();
      c.ExpectBalanced(c.Describe());
      ASSERT_EQ(c.Count(msg::InvalidFileName), 1) << c.Describe();
      for (const auto& e : c.Errors)
        if (e.Code == msg::InvalidFileName) {
          EXPECT_EQ(e.Outcome, eoRefusedName);
        }
      EXPECT_TRUE(c.Ends.empty()) << c.Describe();
      EXPECT_FALSE(fs::exists(base / "h/up.txt"));
    }
  }
}

// An entry its decoder gives up on (compressed data whose header sets
// reserved flag bits) fails as a data error: nothing failed to be written.
TEST(Verdicts, AnEntryItsDecoderGivesUpOnIsADataError) {
  ASSERT_TRUE(vsktest::HaveTool("compress"));
  TempDir dir;
  WriteFile(dir / "x.txt", vsktest::TextBytes(20000, 3));
  ASSERT_EQ(RunTool("compress -c x.txt > x.txt.Z", dir.path()).exitCode, 0);
  std::string z = ReadFile(dir / "x.txt.Z");
  z[2] = static_cast<char>(z[2] | 0x20);
  WriteFile(dir / "x.txt.Z", z);
  for (const bool test : {false, true}) {
    SCOPED_TRACE(test ? "tested" : "extracted");
    TUnGZip g;
    TCounter c(g);
    g.SetArchiveFile((dir / "x.txt.Z").string());
    g.Configure({.ExtractDir = (dir / "out").string(), .FileSpec = std::vector<std::string>{"*.*"}});
    EXPECT_EQ(test ? g.TestArchive() : g.Extract(), 0);
    c.ExpectBalanced(c.Describe());
    ASSERT_EQ(c.Ends.size(), 1u) << c.Describe();
    EXPECT_FALSE(c.Ends[0].Pass);
    EXPECT_EQ(c.Ends[0].Outcome, eoFailedCheck) << c.Describe();
    EXPECT_EQ(c.Count(25139), 1) << c.Describe();
    EXPECT_FALSE(fs::exists(dir / "out/x.txt"));
  }
}

// The RAR library's own error about an entry (the decoder under it fails on
// the PPMd file that spans this set) is told before that entry's end, and
// the entry's outcome is read as a data error when it is told.
TEST(Verdicts, TheRarLibrarysErrorComesBeforeTheEnd) {
  ASSERT_TRUE(TUnRar::LibraryPresent());
  TempDir dir;
  const std::string part = "rar_multivolume.part000";
  for (int i = 1; i <= 4; ++i)
    fs::copy_file(std::string(BREVANE_FIXTURES_DIR) + "/rar/" + part + std::to_string(i) + ".rar",
                  dir / (part + std::to_string(i) + ".rar"));
  for (const bool test : {false, true}) {
    SCOPED_TRACE(test ? "tested" : "extracted");
    TUnRar r;
    TCounter c(r);
    r.SetArchiveFile((dir / (part + "1.rar")).string());
    r.Configure({.ExtractDir = (dir / "out").string(), .FileSpec = std::vector<std::string>{"*.*"}});
    const int result = test ? r.TestArchive() : r.Extract();
    c.ExpectBalanced(c.Describe());
    EXPECT_EQ(result, c.Passed) << c.Describe();
    const auto* ppmd = FindEnd(c, "ppmd_lzss_conversion_test.txt");
    ASSERT_TRUE(ppmd) << c.Describe();
    EXPECT_FALSE(ppmd->Pass);
    bool told = false;
    for (const auto& e : c.Errors)
      if (e.File.find("ppmd_lzss_conversion_test.txt") != std::string::npos) {
        told = true;
        EXPECT_EQ(e.Outcome, eoFailedCheck) << e.Code;
      }
    EXPECT_TRUE(told) << c.Describe();
  }
}

// A full disk stops the run, and its count is what was written and passed
// before: the caller is told of the files that are there.
TEST(Verdicts, AFullDiskCountsWhatWasWritten) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  TempDir dir;
  WriteFile(dir / "src/a.txt", "first\n");
  WriteFile(dir / "src/big.bin", vsktest::RandomBytes(256 << 10, 5));
  WriteFile(dir / "src/z.txt", "last\n");
  ASSERT_EQ(RunTool("zip -q ../x.zip a.txt big.bin z.txt", dir / "src").exitCode, 0);
  const vsktest::SmallFileSystem small(dir / "small", "64k");
  if (!small.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
  TUnZip z;
  TCounter c(z);
  z.SetArchiveFile((dir / "x.zip").string());
  z.Configure({.ExtractDir = (dir / "small").string(), .FileSpec = std::vector<std::string>{"*.*"}});
  EXPECT_EQ(z.Extract(), 1) << c.Describe();
  EXPECT_EQ(c.Count(msg::DiskFull), 1) << c.Describe();
  c.ExpectBalanced(c.Describe());
  EXPECT_EQ(ReadFile(dir / "small/a.txt"), "first\n");
  EXPECT_FALSE(fs::exists(dir / "small/big.bin"));
}

}  // namespace
}  // namespace vsk
