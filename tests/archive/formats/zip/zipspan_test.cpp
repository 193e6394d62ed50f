// Spanning an archive over removable disks of a fake volume service: disk
// bounds, labels, the prompts, and that the set reads back through the
// library's reader and, joined, through unzip.

#include <gtest/gtest.h>

#include <map>

#include "archive/core/diskmanager.h"
#include "base/keeper/keeper.h"
#include "base/messages.h"
#include "tests/archive/formats/zip/zipwrite_support.h"
#include "tests/archive/formats/zip/spandrive.h"
#include "tests/support/fakevolume.h"

namespace vsktest {
namespace {

using vsk::Int64;
using vsk::TReportedEntry;
using vsk::TZip;
using vsk::TZipCommon;

std::string Spec(const fs::path& dir) { return (dir / "*").string(); }

// The set as split files (name.z01, ..., name.zip), joined into one archive by zip.
fs::path JoinWithZip(const std::vector<std::string>& parts, const fs::path& dir) {
  fs::create_directories(dir);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    char ext[32];
    std::snprintf(ext, sizeof ext, ".z%02zu", i + 1);
    WriteFile(dir / ("set" + std::string(ext)), parts[i]);
  }
  WriteFile(dir / "set.zip", parts.back());
  EXPECT_TRUE(HaveTool("zip"));
  const auto r = RunTool("zip -q -s 0 set.zip --out joined.zip", dir);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return dir / "joined.zip";
}

struct Located {
  int disk;
  Int64 offset;
  std::size_t headerLength;
};

// The directory of a set read across its disks; each entry's start disk and
// offset, and the length of its local header with name and extra field.
std::vector<Located> LocalHeaders(const std::vector<std::string>& parts, vsk::TZipEndRecord& end) {
  const std::string& last = parts.back();
  const auto e = last.rfind(std::string("PK\x05\x06"));
  end = vsk::TZipEndRecord::Parse(reinterpret_cast<const vsk::Byte*>(&last[e]));
  std::string dir;
  for (std::size_t d = end.CentralDirDisk; d < parts.size(); ++d)
    dir += d == end.CentralDirDisk ? parts[d].substr(end.CentralDirOffset) : parts[d];
  std::vector<Located> out;
  std::size_t p = 0;
  for (int i = 0; i < end.EntriesTotal; ++i) {
    const auto c = vsk::TZipCentralRecord::Parse(reinterpret_cast<const vsk::Byte*>(&dir[p]));
    EXPECT_EQ(c.Signature, 0x02014B50u);
    const std::string& part = parts[c.DiskNumberStart];
    const auto l = vsk::TZipLocalHeader::Parse(reinterpret_cast<const vsk::Byte*>(&part[c.LocalHeaderOffset]));
    out.push_back({c.DiskNumberStart, c.LocalHeaderOffset, 30u + l.FileNameLength + l.ExtraFieldLength});
    EXPECT_EQ(l.Signature, 0x04034B50u);
    p += 46 + c.FileNameLength + c.ExtraFieldLength + c.FileCommentLength;
  }
  return out;
}

class ZipSpanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(disk);
    fs::create_directories(scratch);
  }
  Tree SpreadTree() {
    Tree t;
    for (int i = 0; i < 6; ++i) t["part" + std::to_string(i) + ".bin"] = RandomBytes(45000, i + 1);
    t["notes/readme.txt"] = TextBytes(30000, 7);
    return t;
  }
  void Prepare(TZip& z) {
    z.Configure({.TempDir = scratch.string()});
  }
  // Writes T across the disks of D: its parts and labels hold the set then.
  void Span(Drive& D, const Tree& T) {
    MakeTree(src, T);
    Writer w(target);
    Prepare(w.z);
    D.Attach(w.z);
    EXPECT_EQ(w.Add({Spec(src)}), static_cast<int>(T.size()));
    EXPECT_TRUE(w.errors.empty());
    D.TakeLast();
  }
  IsolatedEnvironment env;
  TempDir tmp;
  fs::path src = tmp / "src";
  fs::path disk = tmp / "floppy";
  fs::path scratch = tmp / "scratch";
  fs::path target = disk / "set.zip";
};

TEST_F(ZipSpanTest, AnArchiveThatFitsTakesOneLabelledDisk) {
  const Tree tree = {{"a.txt", TextBytes(5000, 1)}, {"b.bin", RandomBytes(3000, 2)}};
  MakeTree(src, tree);
  Drive drive(target, 1440 * 1024);
  Writer w(target);
  Prepare(w.z);
  drive.Attach(w.z);
  EXPECT_EQ(w.Add({Spec(src)}), 2);
  EXPECT_TRUE(drive.asked.empty()) << "a blank disk with room is taken as it is";
  EXPECT_EQ(drive.vs.Info.Label, "PKBACK# 001");
  const std::string bytes = ReadFile(target);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04"));
  ExpectToolsAccept(target);
  EXPECT_TRUE(SameTree(LibraryTree(target, tmp / "lib"), tree));
  EXPECT_TRUE(fs::is_empty(scratch)) << "the scratch archive is gone";
}

TEST_F(ZipSpanTest, ASetOverSeveralDisksReadsBackAndJoins) {
  const Tree tree = SpreadTree();
  Drive drive(target, 100000);
  Span(drive, tree);
  ASSERT_GE(drive.parts.size(), 3u);
  for (std::size_t i = 0; i < drive.parts.size(); ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "PKBACK# %03zu", i + 1);
    EXPECT_EQ(drive.labels[i], want);
    const Int64 bound = 100000 - (i == 0 ? 10000 : 0);
    EXPECT_LE(static_cast<Int64>(drive.parts[i].size()), bound) << "disk " << i + 1;
  }
  // Disks 2 and on as they are written; then, the last part placed, each
  // disk before it again, down to the first, whose part takes the name last.
  const std::size_t n = drive.parts.size();
  ASSERT_EQ(drive.asked.size(), 2 * n - 2);
  for (std::size_t i = 0; i + 1 < n; ++i) EXPECT_EQ(drive.asked[i], std::to_string(i + 2));
  for (std::size_t i = 0; i + 1 < n; ++i) EXPECT_EQ(drive.asked[n - 1 + i], std::to_string(n - 1 - i));
  for (const auto& [n, d] : drive.disks)
    for (const auto& [name, bytes] : d.files) EXPECT_EQ(name, target.filename()) << "disk " << n;
  EXPECT_EQ(drive.parts[0].substr(0, 4), std::string("PK\x07\x08")) << "span marker";

  vsk::TZipEndRecord end;
  for (const auto& h : LocalHeaders(drive.parts, end))
    EXPECT_LE(h.offset + static_cast<Int64>(h.headerLength),
              static_cast<Int64>(drive.parts[static_cast<std::size_t>(h.disk)].size()))
        << "a local header never runs on to the next disk";
  EXPECT_EQ(end.DiskNumber, drive.parts.size() - 1);

  // The library's reader, asking for each disk in turn.
  const fs::path out = tmp / "lib";
  vsk::TUnZip u;
  drive.Insert(static_cast<int>(drive.parts.size()));
  u.SetArchiveFile(target.string());
  EXPECT_EQ(u.ArcType(), vsk::atZipMV);
  u.Configure({.ExtractDir = out.string(), .CreateStoredDirs = true, .FileSpec = std::vector<std::string>{"*.*"}});
  std::vector<int> wanted;
  u.OnGetZipLastDisk = [&](TZipCommon&) {
    drive.Insert(static_cast<int>(drive.parts.size()));
    return false;
  };
  u.OnGetZipFirstDisk = [&](TZipCommon&) {
    wanted.push_back(1);
    drive.Insert(1);
    return false;
  };
  u.OnGetZipNextDisk = [&](TZipCommon&, const std::string& volume) {
    wanted.push_back(std::stoi(volume));
    drive.Insert(std::stoi(volume));
    return false;
  };
  std::vector<int> errors;
  u.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int c) {
    errors.push_back(c);
  };
  u.Extract();
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(SameTree(ReadTree(out), tree));

  const fs::path joined = JoinWithZip(drive.parts, tmp / "join");
  ExpectToolsAccept(joined);
  EXPECT_TRUE(SameTree(UnzipTree(joined, tmp / "unzip"), tree));
}

// Every disk of a set read under the archive's one name is the archive's as
// it is read: a file named like the archive, on a disk in the middle of the
// set, extracted into the drive's folder, is refused and that disk stays;
// the other files come out. Each disk is a file of its own, shelved while
// it is out of the drive.
TEST_F(ZipSpanTest, NoFileReplacesADiskOfTheSetItIsReadFrom) {
  Tree tree;
  for (int i = 0; i < 3; ++i) tree["a" + std::to_string(i) + ".bin"] = RandomBytes(45000, i + 20);
  tree[target.filename().string()] = "not a disk of the set";
  for (int i = 0; i < 3; ++i) tree["z" + std::to_string(i) + ".bin"] = RandomBytes(45000, i + 30);
  Drive drive(target, 100000);
  Span(drive, tree);
  ASSERT_GE(drive.parts.size(), 3u);
  const int count = static_cast<int>(drive.parts.size());
  vsk::TZipEndRecord end;
  int decoyDisk = -1;
  const auto headers = LocalHeaders(drive.parts, end);
  for (const auto& h : headers) {
    const std::string& part = drive.parts[static_cast<std::size_t>(h.disk)];
    if (part.compare(static_cast<std::size_t>(h.offset) + 30, target.filename().string().size(),
                     target.filename().string()) == 0)
      decoyDisk = h.disk + 1;
  }
  ASSERT_GT(decoyDisk, 1);
  ASSERT_LT(decoyDisk, count);

  for (const auto& e : fs::directory_iterator(disk)) fs::remove_all(e.path());
  const fs::path shelf = tmp / "shelf";
  for (int n = 1; n <= count; ++n) WriteFile(shelf / std::to_string(n), drive.parts[static_cast<std::size_t>(n - 1)]);
  int in = 0;
  const auto insert = [&](int n) {
    if (n == in) return;
    if (in > 0) fs::rename(target, shelf / std::to_string(in));
    fs::rename(shelf / std::to_string(n), target);
    drive.vs.Info.Label = drive.labels[static_cast<std::size_t>(n - 1)];
    in = n;
  };
  insert(count);
  vsk::TUnZip u;
  u.SetArchiveFile(target.string());
  ASSERT_EQ(u.ArcType(), vsk::atZipMV);
  u.Configure({.ExtractDir = disk.string(),
               .ConfirmOverwrites = false,
               .OverwriteMode = vsk::omOverwrite,
               .FileSpec = std::vector<std::string>{"*.*"}});
  u.OnGetZipLastDisk = [&](TZipCommon&) {
    insert(count);
    return false;
  };
  u.OnGetZipFirstDisk = [&](TZipCommon&) {
    insert(1);
    return false;
  };
  u.OnGetZipNextDisk = [&](TZipCommon&, const std::string& volume) {
    insert(std::stoi(volume));
    return false;
  };
  std::vector<std::pair<int, std::string>> errors;
  u.OnError = [&](TZipCommon&, const std::string& f, const std::string&, const std::string&, int c) {
    errors.emplace_back(c, f);
  };
  EXPECT_EQ(u.Extract(), static_cast<int>(tree.size()) - 1);
  EXPECT_EQ(errors, (std::vector<std::pair<int, std::string>>{{vsk::msg::SameInputOutput, target.string()}}));
  insert(count);
  fs::rename(target, shelf / std::to_string(count));
  for (int n = 1; n <= count; ++n)
    EXPECT_TRUE(ReadFile(shelf / std::to_string(n)) == drive.parts[static_cast<std::size_t>(n - 1)]) << "disk " << n;
  for (const auto& [name, bytes] : tree) {
    if (name != target.filename().string()) {
      EXPECT_TRUE(ReadFile(disk / name) == bytes) << name;
    }
  }
}

TEST_F(ZipSpanTest, ADirectoryThatDoesNotFitGoesOnToTheNextDisk) {
  Tree tree;
  for (int i = 0; i < 400; ++i)
    tree["a-rather-long-folder-name/and-a-long-file-name-number-" + std::to_string(i) + ".bin"] =
        RandomBytes(150, i + 1);
  MakeTree(src, tree);
  Drive drive(target, 40000);
  Writer w(target);
  Prepare(w.z);
  drive.Attach(w.z);
  EXPECT_EQ(w.Add({Spec(src)}), 400);
  EXPECT_TRUE(w.errors.empty());
  drive.TakeLast();
  vsk::TZipEndRecord end;
  LocalHeaders(drive.parts, end);
  EXPECT_LT(end.CentralDirDisk, end.DiskNumber) << "the directory starts before the last disk";
  EXPECT_LT(end.EntriesOnDisk, end.EntriesTotal);

  // The library's reader follows the directory across its disks.
  const fs::path out = tmp / "lib";
  vsk::TUnZip u;
  drive.Insert(static_cast<int>(drive.parts.size()));
  u.SetArchiveFile(target.string());
  u.Configure({.ExtractDir = out.string(), .FileSpec = std::vector<std::string>{"*.*"}});
  u.OnGetZipLastDisk = [&](TZipCommon&) {
    drive.Insert(static_cast<int>(drive.parts.size()));
    return false;
  };
  u.OnGetZipFirstDisk = [&](TZipCommon&) {
    drive.Insert(1);
    return false;
  };
  u.OnGetZipNextDisk = [&](TZipCommon&, const std::string& volume) {
    drive.Insert(std::stoi(volume));
    return false;
  };
  EXPECT_EQ(u.Extract(), 400);
  EXPECT_TRUE(SameTree(ReadTree(out), tree));

  const fs::path joined = JoinWithZip(drive.parts, tmp / "join");
  ExpectUnzipTest(joined);
  EXPECT_TRUE(SameTree(UnzipTree(joined, tmp / "unzip"), tree));
}

TEST_F(ZipSpanTest, SpaceLeftOnTheFirstDiskAndTheSameDiskAgain) {
  const Tree tree = SpreadTree();
  MakeTree(src, tree);
  Drive drive(target, 100000);
  drive.vs.Free = 55000;
  Writer w(target);
  Prepare(w.z);
  w.z.LeaveSpaceOnFirstDisk = 50000;
  drive.Attach(w.z);
  std::vector<std::pair<Int64, Int64>> cleared;
  w.z.OnClearDisk = [&](TZipCommon&, const std::string&, Int64 required, Int64 free, Int64) {
    cleared.push_back({required, free});
    drive.vs.Free = 200000;
    return false;
  };
  // The small first disk stays in at the first prompt; after it, the full
  // disk is left in once and is asked for again.
  drive.keepSameDisk = true;
  w.z.OnProgress = [&](TZipCommon&, vsk::Byte, vsk::Byte) {
    if (drive.asked.size() == 1) drive.keepSameDisk = true;
  };
  EXPECT_EQ(w.Add({Spec(src)}), static_cast<int>(tree.size()));
  drive.TakeLast();
  ASSERT_GE(cleared.size(), 1u);
  EXPECT_EQ(cleared[0], (std::pair<Int64, Int64>{60000, 55000}));
  EXPECT_LE(static_cast<Int64>(drive.parts[0].size()), 200000 - 60000) << "the space asked for stays free";
  ASSERT_GE(drive.asked.size(), 2u);
  EXPECT_EQ(drive.asked[0], "1") << "the first disk was too small";
  EXPECT_EQ(drive.asked[1], "2");
  EXPECT_EQ(drive.asked[2], "2") << "the same disk again is refused";
  const fs::path joined = JoinWithZip(drive.parts, tmp / "join");
  ExpectUnzipTest(joined);
  EXPECT_TRUE(SameTree(UnzipTree(joined, tmp / "unzip"), tree));
}

// An update whose first disk has little room beside the old archive: the
// set takes the room there is, nothing is asked, and the old archive stays
// at its name until every disk is written and every other part placed;
// then it goes to the Trash (whatever DeleteOptions says). A write that
// fails on the third disk and a cancelled prompt for it leave the old
// archive where it was, out of the Trash, and no disk with a part at the
// archive's name. A cancel, or a commit that fails, once the later disks'
// parts are placed leaves the first disk as it was and says which disks
// hold the new set.
TEST_F(ZipSpanTest, TheOldArchiveStaysUntilTheWholeSetIsPlaced) {
  const Tree tree = SpreadTree();
  MakeTree(src, tree);
  const fs::path trash = env.root() / "home/.local/share/Trash/files";
  enum class End { Success, WriteProtected, Cancelled, CommitFails, CancelWhilePlacing };
  for (const End end : {End::Success, End::WriteProtected, End::Cancelled, End::CommitFails, End::CancelWhilePlacing}) {
    SCOPED_TRACE(static_cast<int>(end));
    fs::remove_all(disk);
    fs::create_directories(disk);
    fs::remove_all(trash.parent_path());
    MakeTree(tmp / "old", {{"kept.txt", TextBytes(20000, 9)}});
    ASSERT_EQ(RunTool("zip -q " + ShellQuote(target.string()) + " kept.txt", tmp / "old").exitCode, 0);
    const std::string old = ReadFile(target);
    Drive drive(target, 100000);
    drive.vs.Free = 60000;
    Writer w(target);
    Prepare(w.z);
    drive.Attach(w.z);
    drive.keepSameDisk = true;
    int asked = 0;
    w.z.OnDiskSpanFileExists = [&](TZipCommon&, const std::string&, vsk::TDateTime) {
      ++asked;
      return vsk::omOverwrite;
    };
    bool placing = false;
    const auto attached = w.z.OnInsertDisk;
    w.z.OnInsertDisk = [&](TZipCommon& S, const std::string& Volume) {
      // The parts are placed once a disk is asked for a second time.
      if (std::find(drive.asked.begin(), drive.asked.end(), Volume) != drive.asked.end()) placing = true;
      if (Volume == "3" && !placing && end == End::Cancelled) return true;
      if (Volume == "1" && placing && end == End::CancelWhilePlacing) return true;
      const bool cancel = attached(S, Volume);
      if (Volume == "3" && !placing && end == End::WriteProtected) drive.vs.WriteProtected = true;
      if (Volume == "1" && placing) {
        EXPECT_EQ(ReadFile(target), old) << "the old archive is still there when its disk is back";
        if (end == End::CommitFails) vsk::keeper::SetCapsForTest({.FlushFails = true});
      }
      return cancel;
    };
    const int added = w.Add({Spec(src)});
    vsk::keeper::SetCapsForTest({});
    EXPECT_EQ(asked, 0);
    drive.TakeLast();
    if (drive.current != 1) drive.Swap(1);
    if (end == End::Success) {
      EXPECT_EQ(added, static_cast<int>(tree.size()));
      EXPECT_TRUE(w.errors.empty());
      ASSERT_GE(drive.parts.size(), 3u);
      EXPECT_LE(static_cast<Int64>(drive.parts[0].size()), 60000 - 10000);
      EXPECT_EQ(ReadFile(trash / "set.zip"), old);
      const fs::path joined = JoinWithZip(drive.parts, tmp / "join");
      ExpectUnzipTest(joined);
      Tree want = tree;
      want["kept.txt"] = TextBytes(20000, 9);
      EXPECT_TRUE(SameTree(UnzipTree(joined, tmp / "unzip"), want));
      continue;
    }
    EXPECT_EQ(added, 0);
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_FALSE(fs::exists(trash / "set.zip"));
    for (const auto& [n, d] : drive.disks) {
      if (n < 1) continue;
      const bool part = d.files.count("set.zip") != 0;
      if (n == 1) {
        EXPECT_EQ(d.files.at("set.zip"), old);
      } else {
        EXPECT_EQ(part, placing) << "disk " << n;
      }
    }
    if (placing) {
      EXPECT_NE(std::find_if(w.errorTexts.begin(), w.errorTexts.end(),
                             [](const std::string& t) { return t.find("disks 2 to") != std::string::npos; }),
                w.errorTexts.end());
    }
    EXPECT_TRUE(SameTree(ReadTree(src), tree));
  }
}

// A move over disks with VerifyBeforeDelete asks for the last disk and
// reads the directory back from it: a source whose record is not found
// there (its name is changed on that disk once the set is written) stays,
// and is named; the others go.
TEST_F(ZipSpanTest, AMoveDeletesOnlyWhatTheLastDiskHolds) {
  const Tree tree = SpreadTree();
  MakeTree(src, tree);
  Drive drive(target, 100000);
  Writer w(target);
  Prepare(w.z);
  drive.Attach(w.z);
  w.z.Configure({.VerifyBeforeDelete = true});
  bool changed = false;
  int last = 0;
  w.z.OnRead = [&](TZipCommon&, const TReportedEntry&, Int64, int) {
    if (changed) return;
    // The first disk is in the drive; the last one is out, as written.
    last = drive.disks.rbegin()->first;
    ASSERT_GT(last, 1);
    std::string& bytes = drive.disks[last].files["set.zip"];
    const auto at = bytes.rfind("part3.bin");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'P';
    changed = true;
  };
  EXPECT_EQ(w.Add({Spec(src)}, vsk::swMove), static_cast<int>(tree.size()));
  ASSERT_TRUE(changed);
  EXPECT_EQ(drive.asked.back(), std::to_string(last));
  for (const auto& [name, bytes] : tree) EXPECT_EQ(fs::exists(src / name), name == "part3.bin") << name;
  EXPECT_TRUE(ReadFile(src / "part3.bin") == tree.at("part3.bin"));
  ASSERT_TRUE(w.HasError(vsk::msg::ErrorDeletingFiles));
  EXPECT_NE(std::find(w.errorFiles.begin(), w.errorFiles.end(), (src / "part3.bin").string()), w.errorFiles.end());
}

TEST_F(ZipSpanTest, ARefusedOrMissingPromptFailsAndKeepsTheSources) {
  const Tree tree = SpreadTree();
  MakeTree(src, tree);
  {
    Drive drive(target, 100000);
    Writer w(target);
    Prepare(w.z);
    EXPECT_EQ(w.Add({Spec(src)}, vsk::swMove), 0);
    EXPECT_TRUE(w.HasError(25270));
    EXPECT_NE(std::find(w.errorTexts.begin(), w.errorTexts.end(), "OnInsertDisk"), w.errorTexts.end());
    EXPECT_TRUE(SameTree(ReadTree(src), tree));
  }
  fs::remove_all(disk);
  fs::create_directories(disk);
  {
    Drive drive(target, 100000);
    Writer w(target);
    Prepare(w.z);
    w.z.OnInsertDisk = [](TZipCommon&, const std::string&) { return true; };
    EXPECT_EQ(w.Add({Spec(src)}, vsk::swMove), 0);
    EXPECT_TRUE(w.HasError(vsk::msg::UserCanceled));
    EXPECT_TRUE(SameTree(ReadTree(src), tree));
    EXPECT_TRUE(fs::is_empty(scratch));
  }
  fs::remove_all(disk);
  fs::create_directories(disk);
  {
    // A disk that already holds the archive: asked, then overwritten.
    WriteFile(target, "an old set");
    Drive drive(target, 1440 * 1024);
    Writer w(target);
    Prepare(w.z);
    w.z.OnInsertDisk = [](TZipCommon&, const std::string&) { return false; };
    EXPECT_EQ(w.Add({Spec(src)}), 0) << "not a zip: refused before any disk is asked for";
    fs::remove(target);
    int asked = 0;
    w.z.OnProgress = [&](TZipCommon&, vsk::Byte, vsk::Byte) {
      if (!fs::exists(target) && asked == 0) WriteFile(target, "left on the disk");
    };
    w.z.OnDiskSpanFileExists = [&](TZipCommon&, const std::string& name, vsk::TDateTime) {
      EXPECT_EQ(name, target.string());
      ++asked;
      return vsk::omOverwrite;
    };
    w.errors.clear();
    EXPECT_EQ(w.Add({Spec(src)}, vsk::swMove), static_cast<int>(tree.size()));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w.errors.empty());
    ExpectUnzipTest(target);
    EXPECT_FALSE(fs::exists(src / "part0.bin")) << "moved once the set was written";
  }
}

}  // namespace
}  // namespace vsktest
