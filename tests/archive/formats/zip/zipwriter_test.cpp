// The zip writer: what it writes is accepted and restored by the usual
// archivers and by our reader; changes to archives of other archivers keep
// their other entries; failures and cancels leave the target as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <tuple>

#include "base/checksum.h"
#include "base/dates.h"
#include "archive/codecs/wholedeflate.h"
#include "tests/archive/formats/zip/zipwrite_support.h"
#include "tests/support/rawdeflate.h"

namespace vsktest {
namespace {

using vsk::Byte;
using vsk::TZip;

std::string Spec(const fs::path& dir) { return (dir / "*").string(); }

// Each test gets a fresh environment and temporary folder; members are built in declaration order,
// so tmp exists before src and archive are derived from it.
class ZipWriterTest : public ::testing::Test {
 protected:
  IsolatedEnvironment env;
  TempDir tmp;
  fs::path src = tmp / "src";
  fs::path archive = tmp / "out.zip";
};

TEST_F(ZipWriterTest, NewArchivePassesEveryCheckerAndRestoresExactly) {
  const Tree tree = SampleTree();
  MakeTree(src, tree);
  Writer w(archive);
  std::vector<std::string> read;
  // The read callback records every entry the writer reports, so its count can be compared with
  // the number of files added.
  w.z.OnRead = [&](vsk::TZipCommon&, const vsk::TReportedEntry& Entry, vsk::Int64, int) { read.push_back(Entry.Name); };
  // Add returns the number of entries written in this run; here that is every file of the tree.
  EXPECT_EQ(w.Add({Spec(src)}), static_cast<int>(tree.size()));
  EXPECT_TRUE(w.errors.empty());
  EXPECT_EQ(read.size(), tree.size());
  ExpectToolsAccept(archive);
  EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "unzip"), tree));
  EXPECT_TRUE(SameTree(LibraryTree(archive, tmp / "lib"), tree));

  const ZipLayout z = ParseZip(ReadFile(archive));
  ASSERT_TRUE(z.ok);
  ASSERT_EQ(z.records.size(), tree.size());
  for (const auto& r : z.records) {
    // 0x0314 puts the Unix host value 3 in the high byte and version 2.0 (0x14) in the low byte.
    EXPECT_EQ(r.c.VersionMadeBy, 0x0314) << r.name;
    struct stat st;
    ASSERT_EQ(stat((src / r.name).c_str(), &st), 0);
    // The high 16 bits of the external attributes carry the Unix mode; it must equal the mode stat
    // reports for the source file.
    EXPECT_EQ(r.c.ExternalAttr >> 16, st.st_mode & 0xFFFF) << r.name;
    EXPECT_EQ(r.c.VersionNeeded, 20) << r.name;
    // The low byte holds the DOS attributes; 0x20 is the archive bit.
    EXPECT_EQ(r.c.ExternalAttr & 0xFF, 0x20u) << r.name;
    // The local header must repeat the central record's CRC and packed size.
    EXPECT_EQ(r.l.Crc32, r.c.Crc32) << r.name;
    EXPECT_EQ(r.l.PackedSize, r.c.PackedSize) << r.name;
  }
  // An empty file is stored with a zero CRC and zero sizes.
  const auto* empty = FindRecord(z, "empty.dat");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->c.Method, 0);
  EXPECT_EQ(empty->c.Crc32, 0u);
  EXPECT_EQ(empty->c.PackedSize, 0u);
  EXPECT_EQ(empty->c.UnpackedSize, 0u);
  // small-random.bin is stored because deflating it would not save space; the text files are
  // deflated.
  EXPECT_EQ(FindRecord(z, "small-random.bin")->c.Method, 0);
  EXPECT_EQ(FindRecord(z, "small-text.txt")->c.Method, 8);
  EXPECT_EQ(FindRecord(z, "readme.txt")->c.Method, 8);
  EXPECT_EQ(FindRecord(z, "readme.txt")->c.Flags, 0);
  // A name holding UTF-8 bytes sets flag bit 11 (0x800); a pure ASCII name such as the nested one
  // leaves it clear.
  const auto* utf = FindRecord(z, "docs/Gr\xC3\xBC\xC3\x9F" "e.txt");
  ASSERT_TRUE(utf);
  EXPECT_EQ(utf->c.Flags & 0x800, 0x800);
  EXPECT_EQ(FindRecord(z, "docs/deep/nested.txt")->c.Flags & 0x800, 0);
}

// Data that deflate does not make smaller are stored, on one thread and
// deflated ahead on several, with and without a password; the text flag
// marks text only.
TEST_F(ZipWriterTest, IncompressibleEntriesAreStoredAndOnlyTextIsFlaggedText) {
  // Two random files (300000 bytes and 3 << 20 = 3 MiB) cannot shrink, the text can, and the zeros
  // compress well but are still not text.
  const Tree tree = {{"r300k.bin", RandomBytes(300000, 51)},
                     {"r3m.bin", RandomBytes(3 << 20, 52)},
                     {"t.txt", TextBytes(300000, 53)},
                     {"zeros.bin", std::string(300000, '\0')}};
  MakeTree(src, tree);
  // Four runs in all: one and four threads, each with and without a password.
  for (const int threads : {1, 4}) {
    for (const std::string password : {"", "pw"}) {
      // The old archive is removed so each Writer makes a new archive instead of updating the last
      // one.
      fs::remove(archive);
      Writer w(archive);
      w.z.Configure({.Password = password, .ThreadCount = threads});
      EXPECT_EQ(w.Add({Spec(src)}), 4);
      const ZipLayout z = ParseZip(ReadFile(archive));
      ASSERT_TRUE(z.ok);
      const std::string how = std::to_string(threads) + " threads, password '" + password + "'";
      for (const char* name : {"r300k.bin", "r3m.bin"}) {
        const auto* r = FindRecord(z, name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->c.Method, 0) << name << ", " << how;
        // A stored entry's packed size is its own size, plus the 12-byte encryption header when a
        // password is set; for example r300k.bin packs to 300000 or 300012.
        EXPECT_EQ(r->c.PackedSize, r->c.UnpackedSize + (password.empty() ? 0 : 12)) << name << ", " << how;
        EXPECT_EQ(r->c.InternalAttr, 0) << name;
      }
      EXPECT_EQ(FindRecord(z, "t.txt")->c.Method, 8) << how;
      // Internal attribute bit 0 marks text: t.txt has it set, while zeros.bin, though
      // compressible, keeps 0.
      EXPECT_EQ(FindRecord(z, "t.txt")->c.InternalAttr, 1) << how;
      EXPECT_EQ(FindRecord(z, "zeros.bin")->c.InternalAttr, 0) << how;
      ExpectToolsAccept(archive, password);
      // Each combination restores into its own folder, named after the how string.
      EXPECT_TRUE(SameTree(LibraryTree(archive, tmp / ("lib" + how), password), tree)) << how;
    }
  }
}

// Each deflate type through either engine, on one thread and ahead on four:
// with libdeflate a source of up to the whole-buffer limit is one
// libdeflate stream at the type's level and a larger one zlib's stream;
// with zlib every entry is zlib's stream as before. Every checker accepts
// the archives, enciphered too, and the library restores them exactly.
TEST_F(ZipWriterTest, BothEnginesAtTheWholeBufferLimitPassEveryChecker) {
  const auto limit = static_cast<std::size_t>(vsk::kWholeDeflateBytes);
  // Three text sizes straddle the whole-buffer limit (limit - 1, limit, limit + 1), so both sides
  // of the size rule are exercised.
  const Tree tree = {{"below.txt", TextBytes(limit - 1, 61)},
                     {"limit.txt", TextBytes(limit, 62)},
                     {"above.txt", TextBytes(limit + 1, 63)},
                     {"small.txt", TextBytes(300, 64)},
                     {"tiny.txt", std::string(200, 'q')},
                     {"noise.bin", RandomBytes(1 << 20, 65)},
                     {"empty.dat", ""}};
  MakeTree(src, tree);
  // zlibLevel is the level of the zlib stream an entry is compared against, wholeLevel that of the
  // libdeflate one; for dtDeflateX they differ, 9 against 7.
  struct Run {
    vsk::TDeflateEngine engine;
    vsk::TDeflateType type;
    int zlibLevel, wholeLevel;
    const char* password;
  };
  for (const Run& run : {Run{vsk::deLibdeflate, vsk::dtDeflateF, 1, 1, ""}, Run{vsk::deLibdeflate, vsk::dtDeflateN, 6, 6, ""},
                         Run{vsk::deLibdeflate, vsk::dtDeflateX, 9, 7, ""}, Run{vsk::deLibdeflate, vsk::dtDeflateN, 6, 6, "pw"},
                         Run{vsk::deZlib, vsk::dtDeflateN, 6, 6, ""}}) {
    const std::string how = std::string(run.engine == vsk::deZlib ? "zlib" : "libdeflate") + " level " +
                            std::to_string(run.zlibLevel) + (*run.password ? " enciphered" : "");
    SCOPED_TRACE(how);
    std::string serial;
    for (const int threads : {1, 4}) {
      fs::remove(archive);
      Writer w(archive);
      w.z.Configure(
          {.Password = run.password, .DeflateType = run.type, .ThreadCount = threads, .DeflateEngine = run.engine});
      EXPECT_EQ(w.Add({Spec(src)}), static_cast<int>(tree.size()));
      EXPECT_TRUE(w.errors.empty());
      const std::string made = ReadFile(archive);
      // The single-thread archive is kept as the reference; the four-thread archive must match it
      // byte for byte, and enciphered runs skip that comparison.
      if (threads == 1) {
        serial = made;
      } else if (!*run.password) {
        EXPECT_TRUE(made == serial) << "the workers' archive differs from the serial one";
      }
    }
    // These checks see the archive of the last pass, the four-thread one.
    ExpectToolsAccept(archive, run.password);
    EXPECT_TRUE(SameTree(LibraryTree(archive, tmp / ("lib " + how), run.password), tree));
    // The packed bytes below are compared with reference streams only for runs without a password.
    if (*run.password) continue;
    const ZipLayout z = ParseZip(serial);
    ASSERT_TRUE(z.ok);
    for (const auto& r : z.records) {
      const std::string& data = tree.at(r.name);
      // An entry's data starts after the 30 fixed bytes of its local header, its name and its
      // local extra field; for tiny.txt at offset 0 with no extra field that is byte 38.
      const std::string packed = serial.substr(r.c.LocalHeaderOffset + 30 + r.l.FileNameLength + r.l.ExtraFieldLength,
                                               r.c.PackedSize);
      if (r.c.Method == 0) {
        EXPECT_EQ(packed, data) << r.name;
        continue;
      }
      // Only libdeflate with a source up to the limit produces one libdeflate stream; above.txt at
      // limit + 1, and every entry under zlib, must equal zlib's stream at the zlib level.
      const bool whole = run.engine == vsk::deLibdeflate && data.size() <= limit;
      EXPECT_TRUE(packed == (whole ? RawLibDeflate(data, run.wholeLevel) : RawDeflate(data, run.zlibLevel))) << r.name;
    }
    EXPECT_EQ(FindRecord(z, "noise.bin")->c.Method, 0);
    EXPECT_EQ(FindRecord(z, "above.txt")->c.Method, 8);
  }
}

TEST_F(ZipWriterTest, DeflateTypesSetTheirFlagsAndStoringDoesNotStick) {
  MakeTree(src, {{"a.txt", TextBytes(5000)}});
  // Flag bits 1 and 2 carry the deflate option: 2 for dtDeflateX, 4 for dtDeflateF, neither for
  // dtDeflateN.
  const std::pair<vsk::TDeflateType, int> cases[] = {
      {vsk::dtDeflateX, 2}, {vsk::dtDeflateF, 4}, {vsk::dtDeflateN, 0}};
  for (auto [type, flag] : cases) {
    fs::remove(archive);
    Writer w(archive);
    w.z.Configure({.DeflateType = type});
    EXPECT_EQ(w.Add({Spec(src)}), 1);
    const auto z = ParseZip(ReadFile(archive));
    ASSERT_EQ(z.records.size(), 1u);
    EXPECT_EQ(z.records[0].c.Method, 8);
    EXPECT_EQ(z.records[0].c.Flags & 6, flag);
    ExpectUnzipTest(archive);
  }
  fs::remove(archive);
  Writer s(archive);
  // dtDeflateS stores the entry (method 0) and sets neither option bit.
  s.z.Configure({.DeflateType = vsk::dtDeflateS});
  EXPECT_EQ(s.Add({Spec(src)}), 1);
  auto z = ParseZip(ReadFile(archive));
  EXPECT_EQ(z.records[0].c.Method, 0);
  EXPECT_EQ(z.records[0].c.Flags & 6, 0);

  // cmStore stores this run only; the deflate type is left as it was.
  fs::remove(archive);
  Writer m(archive);
  ASSERT_TRUE(m.z.SetCompressMethod(vsk::cmStore));
  EXPECT_EQ(m.Add({Spec(src)}), 1);
  EXPECT_EQ(ParseZip(ReadFile(archive)).records[0].c.Method, 0);
  // Settings still hold dtDeflateN after a stored run.
  EXPECT_EQ(*m.z.Settings().DeflateType, vsk::dtDeflateN);
  ASSERT_TRUE(m.z.SetCompressMethod(vsk::cmDeflate));
  fs::remove(archive);
  // The same writer, back on cmDeflate, deflates again on a new archive.
  EXPECT_EQ(m.Add({Spec(src)}), 1);
  EXPECT_EQ(ParseZip(ReadFile(archive)).records[0].c.Method, 8);
  // cmFuse is refused, and the method set before stays in force.
  EXPECT_FALSE(m.z.SetCompressMethod(vsk::cmFuse));
  EXPECT_EQ(m.z.CompressMethod(), vsk::cmDeflate);
}

TEST_F(ZipWriterTest, StoreFilesOfTypeWithoutDot) {
  MakeTree(src, {{"a.txt", TextBytes(5000)}, {"b.doc", TextBytes(5000)}});
  Writer w(archive);
  w.z.Configure({.StoreFilesOfType = std::vector<std::string>{"txt"}});
  EXPECT_EQ(w.Add({Spec(src)}), 2);
  // The extension given without a dot is kept with a leading dot, and a.txt is stored by it.
  EXPECT_EQ(*w.z.Settings().StoreFilesOfType, std::vector<std::string>{".txt"});
  const auto z = ParseZip(ReadFile(archive));
  EXPECT_EQ(FindRecord(z, "a.txt")->c.Method, 0);
  EXPECT_EQ(FindRecord(z, "b.doc")->c.Method, 8);
  ExpectUnzipTest(archive);
}

TEST_F(ZipWriterTest, EncryptedEntriesOpenWithTheirPassword) {
  const Tree tree = SampleTree();
  MakeTree(src, tree);
  Writer w(archive);
  w.z.Configure({.Password = "s3cret"});
  EXPECT_EQ(w.Add({Spec(src)}), static_cast<int>(tree.size()));
  ExpectToolsAccept(archive, "s3cret");
  EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "unzip", "s3cret"), tree));
  EXPECT_TRUE(SameTree(LibraryTree(archive, tmp / "lib", "s3cret"), tree));
  // unzip must reject the archive when given the wrong password.
  const auto wrong = RunTool(Tool("unzip -t -P wrong " + ShellQuote(archive.string())));
  EXPECT_NE(wrong.exitCode, 0);
  const auto z = ParseZip(ReadFile(archive));
  for (const auto& r : z.records) {
    if (r.c.UnpackedSize == 0) {
      EXPECT_EQ(r.c.Flags & 1, 0) << "an empty file is never encrypted";
    } else {
      // Every non-empty entry has flag bit 0 set and at least the 12 header bytes of encryption
      // data.
      EXPECT_EQ(r.c.Flags & 1, 1) << r.name;
      EXPECT_GE(r.c.PackedSize, 12u) << r.name;
    }
  }
  // With the file stored, 112 packed bytes are 100 bytes of data behind the 12-byte header.
  EXPECT_EQ(FindRecord(z, "small-random.bin")->c.PackedSize, 112u) << "stored behind its 12-byte header";
}

TEST_F(ZipWriterTest, EncipheredHeadersReadBackThroughTheLibrary) {
  const Tree tree = SampleTree();
  MakeTree(src, tree);
  for (const std::string password : {"", "pw"}) {
    fs::remove(archive);
    Writer w(archive);
    // Headers are enciphered both with an empty password and with one.
    w.z.EncryptHeaders = true;
    w.z.Configure({.Password = password});
    EXPECT_EQ(w.Add({Spec(src)}), static_cast<int>(tree.size()));
    const std::string bytes = ReadFile(archive);
    // The archive must not begin with the plain local-header signature, and no central-record
    // signature may appear in the clear.
    EXPECT_EQ(bytes.substr(0, 4), std::string("PL\x03\x04"));
    EXPECT_EQ(bytes.find("readme.txt"), std::string::npos) << "names are enciphered";
    EXPECT_NE(bytes.find(std::string("PK\x05\x06")), std::string::npos) << "the end record stays plain";
    EXPECT_EQ(bytes.find(std::string("PK\x01\x02")), std::string::npos);
    std::vector<int> errors;
    // Errors the library reports while reading are collected so that none may occur.
    EXPECT_TRUE(SameTree(LibraryTree(archive, tmp / ("lib" + password), password, &errors), tree));
    EXPECT_TRUE(errors.empty());
  }
  // Adding to such an archive keeps its old entries readable.
  WriteFile(tmp / "more" / "late.txt", "late entry");
  // This writer updates the archive left by the last pass of the loop, the one enciphered with
  // "pw", and must use that same password.
  Writer w2(archive);
  w2.z.EncryptHeaders = true;
  w2.z.Configure({.Password = "pw"});
  EXPECT_EQ(w2.Add({(tmp / "more" / "*").string()}), 1);
  Tree want = tree;
  want["late.txt"] = "late entry";
  EXPECT_TRUE(SameTree(LibraryTree(archive, tmp / "lib2", "pw"), want));
}

TEST_F(ZipWriterTest, DeletingEntries) {
  MakeTree(src, {{"a.txt", TextBytes(3000, 1)}, {"b.txt", TextBytes(4000, 2)}, {"c.txt", TextBytes(5000, 3)}});
  Writer w(archive);
  ASSERT_EQ(w.Add({Spec(src)}), 3);
  const auto before = ParseZip(ReadFile(archive));
  const auto* a = FindRecord(before, "a.txt");
  // a.txt, which has no local extra field, is written first, so removing it moves every later
  // entry back by 30 fixed bytes plus its name and packed data.
  const vsk::UInt32 firstSize = 30 + a->c.FileNameLength + a->c.PackedSize;

  Writer d(archive);
  std::vector<std::tuple<std::string, int, int>> deleted;
  // The delete callback receives each name with its running number and the total to be deleted.
  d.z.OnDeleteFile = [&](vsk::TZipCommon&, const std::string& name, int count, int max) {
    deleted.push_back({name, count, max});
  };
  // In delete mode the specs are masks matched against names inside the archive, not paths on
  // disk.
  EXPECT_EQ(d.Add({"a.txt"}, vsk::swDelete), 1);
  EXPECT_EQ(deleted, (std::vector<std::tuple<std::string, int, int>>{{"a.txt", 1, 1}}));
  const auto after = ParseZip(ReadFile(archive));
  ASSERT_EQ(after.records.size(), 2u);
  for (const char* n : {"b.txt", "c.txt"})
    EXPECT_EQ(FindRecord(after, n)->c.LocalHeaderOffset, FindRecord(before, n)->c.LocalHeaderOffset - firstSize);
  ExpectToolsAccept(archive);

  // Masks that match nothing change nothing.
  const std::string kept = ReadFile(archive);
  EXPECT_EQ(d.Add({"*.none"}, vsk::swDelete), 0);
  EXPECT_EQ(ReadFile(archive), kept);

  deleted.clear();
  EXPECT_EQ(d.Add({"*.txt"}, vsk::swDelete), 2);
  EXPECT_EQ(deleted, (std::vector<std::tuple<std::string, int, int>>{{"b.txt", 1, 2}, {"c.txt", 2, 2}}));
  // Once every entry is gone, only the 22-byte end record is left: its signature and 18 zero
  // bytes.
  EXPECT_EQ(ReadFile(archive), std::string("PK\x05\x06") + std::string(18, '\0'));
  const auto empty = RunTool(Tool("unzip -t " + ShellQuote(archive.string())));
  // unzip reports an empty zipfile with exit code 1, while 7z accepts it.
  EXPECT_EQ(empty.exitCode, 1) << empty.output;
  EXPECT_NE(empty.output.find("zipfile is empty"), std::string::npos) << empty.output;
  EXPECT_EQ(RunTool("7z t " + ShellQuote(archive.string())).exitCode, 0);

  fs::remove(archive);
  Writer n(archive);
  // Deleting from an archive that does not exist adds nothing, reports error 26859 and creates no
  // file.
  EXPECT_EQ(n.Add({"*.txt"}, vsk::swDelete), 0);
  EXPECT_TRUE(n.HasError(26859));
  EXPECT_FALSE(fs::exists(archive));
}

// A plain copy of each entry's records, offsets left out.
std::map<std::string, std::string> RecordsWithoutOffsets(const ZipLayout& z) {
  std::map<std::string, std::string> out;
  // r is a copy, so zeroing its offset leaves the parsed layout untouched.
  for (auto r : z.records) {
    r.c.LocalHeaderOffset = 0;
    Byte h[46];
    r.c.Serialize(h);
    // The key is the entry's name; the value is its serialized 46-byte central header with the
    // extra field and comment appended.
    out[r.name] = std::string(reinterpret_cast<char*>(h), 46) + r.extra + r.comment;
  }
  return out;
}

// name becomes the test's suffix, tool is what HaveTool must find, and command writes the archive
// to $OUT.
struct ForeignTool {
  const char* name;
  const char* tool;
  const char* command;  // run in the source folder, writes $OUT
};

class ForeignArchiveTest : public ZipWriterTest, public ::testing::WithParamInterface<ForeignTool> {};

TEST_P(ForeignArchiveTest, UpdateFreshenDeleteAndRenameKeepTheOtherEntries) {
  const ForeignTool& t = GetParam();
  ASSERT_TRUE(HaveTool(t.tool)) << t.tool << " missing";
  const Tree first = SampleTree();
  Tree tree = first;
  MakeTree(src, tree);
  // OUT is set in the same shell line before the command, and the command runs inside src, so
  // entry names are relative.
  auto made = RunTool("OUT=" + ShellQuote(archive.string()) + "; " + Tool(t.command), src);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  ExpectUnzipTest(archive);
  const auto original = RecordsWithoutOffsets(ParseZip(ReadFile(archive)));
  // check tests the archive with unzip, compares its extraction with want, and requires every
  // entry whose content still equals the first tree to keep its central record byte for byte.
  auto check = [&](const Tree& want, const std::string& step) {
    SCOPED_TRACE(step);
    ExpectUnzipTest(archive);
    EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / ("x-" + step)), want));
    // Entries that were not touched keep their records, extra fields included.
    const auto now = RecordsWithoutOffsets(ParseZip(ReadFile(archive)));
    for (const auto& [name, rec] : original)
      if (want.count(name) && want.at(name) == first.at(name)) {
        ASSERT_TRUE(now.count(name)) << name;
        EXPECT_EQ(now.at(name), rec) << name;
      }
  };
  const fs::path more = tmp / "more";
  MakeTree(more, {{"added.txt", TextBytes(2000, 9)}});

  // One writer serves every step; callbacks set on it later stay in force.
  Writer w(archive);
  EXPECT_EQ(w.Add({Spec(more)}), 1);
  Tree want = tree;
  want["added.txt"] = TextBytes(2000, 9);
  check(want, "update");

  // Refresh takes the changed file and adds nothing new.
  WriteFile(src / "readme.txt", TextBytes(9000, 11));
  WriteFile(src / "brand-new.txt", "not in the archive");
  // At least the changed readme.txt must be taken; that brand-new.txt was not added is shown by
  // check, since want does not hold it.
  EXPECT_GE(w.Add({Spec(src)}, vsk::swRefresh), 1);
  // The extra file is removed so the whole-folder Add in the rename step does not pick it up.
  fs::remove(src / "brand-new.txt");
  want["readme.txt"] = TextBytes(9000, 11);
  tree["readme.txt"] = want["readme.txt"];
  check(want, "freshen");

  EXPECT_EQ(w.Add({"data.bin"}, vsk::swDelete), 1);
  want.erase("data.bin");
  // Removed from disk too, so a later Add of the whole folder cannot bring it back.
  fs::remove(src / "data.bin");
  check(want, "delete");

  // A new file of an entry's name, the old entry kept under another name.
  const std::string oldNested = tree.at("docs/deep/nested.txt");
  WriteFile(src / "docs/deep/nested.txt", "the new nested file");
  // Declining every replacement leaves the rename callback to decide what happens to the old entry
  // of the same name.
  w.z.OnReplaceFile = [](vsk::TZipCommon&, const std::string&, const std::string&, vsk::TDateTime, vsk::TDateTime,
                         vsk::UInt32, vsk::UInt32, int, int) { return false; };
  // Only nested.txt gets a new name for its old entry; every other name answers nullopt.
  w.z.OnRenameDupeFile = [](vsk::TZipCommon&, const std::string& name) -> std::optional<std::string> {
    if (name != "docs/deep/nested.txt") return std::nullopt;
    return "docs/deep/nested-old.txt";
  };
  // Exactly one entry is expected: the new nested.txt, with its old entry kept as nested-old.txt.
  EXPECT_EQ(w.Add({Spec(src)}), 1);
  want["docs/deep/nested.txt"] = "the new nested file";
  want["docs/deep/nested-old.txt"] = oldNested;
  tree["docs/deep/nested.txt"] = want["docs/deep/nested.txt"];
  check(want, "rename");
  EXPECT_TRUE(w.errors.empty());
}

// Four archivers: zip writing to a file, zip writing to a pipe, 7z and bsdtar; the first field
// names each instance.
INSTANTIATE_TEST_SUITE_P(
    Archivers, ForeignArchiveTest,
    ::testing::Values(ForeignTool{"zip", "zip", "zip -q -r \"$OUT\" ."},
                      ForeignTool{"zip_stream", "zip", "zip -q -r -fd - . | cat > \"$OUT\""},
                      ForeignTool{"sevenzip", "7z", "7z a -bd -tzip \"$OUT\" . >/dev/null"},
                      ForeignTool{"bsdtar", "bsdtar", "bsdtar -a -cf \"$OUT\" ."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipWriterTest, StubInFrontAndGapsBetweenEntriesSurviveAnUpdate) {
  MakeTree(src, {{"a.txt", TextBytes(3000, 1)}, {"b.txt", TextBytes(4000, 2)}});
  const fs::path plain = tmp / "plain.zip";
  {
    Writer w(plain);
    ASSERT_EQ(w.Add({Spec(src)}), 2);
  }
  std::string zip = ReadFile(plain);
  // A gap of foreign bytes between the entries, offsets adjusted.
  auto z = ParseZip(zip);
  ASSERT_EQ(z.records.size(), 2u);
  // The later of the two local headers is where the gap goes.
  const vsk::UInt32 second = std::max(z.records[0].c.LocalHeaderOffset, z.records[1].c.LocalHeaderOffset);
  const std::string gap(777, 'g');
  zip.insert(second, gap);
  // Adds delta to the little-endian 32-bit value at position at inside zip.
  auto fix = [&](std::size_t at, vsk::UInt32 delta) {
    vsk::PutLE32(reinterpret_cast<Byte*>(&zip[at]), vsk::GetLE32(reinterpret_cast<Byte*>(&zip[at])) + delta);
  };
  // Parsing the unchanged bytes (gap taken out again) gives the old central directory offset; in
  // zip that directory now starts gap.size() bytes later.
  z = ParseZip(zip.substr(0, second) + zip.substr(second + gap.size()));
  std::size_t p = z.end.CentralDirOffset + gap.size();
  for (const auto& r : z.records) {
    // Our writer puts no extra field or comment in these records, so each is 46 bytes plus its
    // name; the local-header offset field is at byte 42.
    if (r.c.LocalHeaderOffset == second) fix(p + 42, static_cast<vsk::UInt32>(gap.size()));
    p += 46 + r.name.size();
  }
  // The end record takes the last 22 bytes, and its central directory offset is at byte 16.
  fix(zip.size() - 22 + 16, static_cast<vsk::UInt32>(gap.size()));
  // And a stub in front whose offsets were not adjusted.
  const std::string stub = RandomBytes(1500, 8);
  WriteFile(archive, stub + zip);
  const auto before = RunTool(Tool("unzip -t " + ShellQuote(archive.string())));
  // Exit code 1 is unzip's warning code, which it may give for bytes in front of the archive.
  ASSERT_LE(before.exitCode, 1) << before.output;

  MakeTree(tmp / "more", {{"c.txt", "third"}});
  Writer w(archive);
  EXPECT_EQ(w.Add({Spec(tmp / "more")}), 1);
  const std::string after = ReadFile(archive);
  // The update must keep the 1500-byte stub unchanged at the start.
  EXPECT_EQ(after.substr(0, stub.size()), stub);
  ExpectUnzipTest(archive);
  EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "x"),
                       {{"a.txt", TextBytes(3000, 1)}, {"b.txt", TextBytes(4000, 2)}, {"c.txt", "third"}}));
  EXPECT_TRUE(SameTree(LibraryTree(archive, tmp / "lib"),
                       {{"a.txt", TextBytes(3000, 1)}, {"b.txt", TextBytes(4000, 2)}, {"c.txt", "third"}}));
}

TEST_F(ZipWriterTest, ArchiveAndEntryComments) {
  ASSERT_TRUE(HaveTool("zip"));
  MakeTree(src, {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  // zip -z reads the archive comment from standard input.
  auto r = RunTool("zip -q " + ShellQuote(archive.string()) + " a.txt b.txt && echo 'made by zip' | zip -q -z " +
                       ShellQuote(archive.string()),
                   src);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  Writer w(archive);
  // OpenOldArchive returns the number of entries read, here a.txt and b.txt.
  ASSERT_EQ(w.z.OpenOldArchive(), 2);
  EXPECT_EQ(w.z.GetArchiveComment(), "made by zip");
  // Setting the same comment and saving succeeds; the archive is then opened again before the real
  // changes.
  EXPECT_TRUE(w.z.SetArchiveComment("made by zip"));
  EXPECT_TRUE(w.z.SaveDirectoryChanges());
  EXPECT_EQ(w.z.OpenOldArchive(), 2);
  EXPECT_TRUE(w.z.SetArchiveComment("new archive comment"));
  // Entry order is not assumed; the index of b.txt is looked up.
  const int b = w.z.Entries()[0].Name == "b.txt" ? 0 : 1;
  EXPECT_TRUE(w.z.SetEntryComment(b, "about b"));
  EXPECT_EQ(w.z.GetEntryComment(b), "about b");
  // The comment length field has 16 bits, so 70000 characters, over 65535, are refused with error
  // 25256.
  EXPECT_FALSE(w.z.SetArchiveComment(std::string(70000, 'c')));
  EXPECT_TRUE(w.HasError(25256));
  // Saving after the refused comment still writes the earlier comment changes.
  EXPECT_TRUE(w.z.SaveDirectoryChanges());
  ExpectToolsAccept(archive);
  r = RunTool(Tool("unzip -z " + ShellQuote(archive.string())));
  EXPECT_NE(r.output.find("new archive comment"), std::string::npos) << r.output;
  // zipnote prints each entry's comment, where b.txt's new one must appear.
  r = RunTool(Tool("zipnote " + ShellQuote(archive.string())));
  EXPECT_NE(r.output.find("about b"), std::string::npos) << r.output;

  // A later run keeps both comments.
  MakeTree(tmp / "more", {{"c.txt", "gamma"}});
  // A later Add through the same writer must keep both comments.
  EXPECT_EQ(w.Add({Spec(tmp / "more")}), 1);
  const auto z = ParseZip(ReadFile(archive));
  EXPECT_EQ(z.comment, "new archive comment");
  EXPECT_EQ(FindRecord(z, "b.txt")->comment, "about b");
  ExpectUnzipTest(archive);
}

TEST_F(ZipWriterTest, LimitsOfTheFormatAreRefused) {
  // A file of 4 GiB is refused; the others go in.
  MakeTree(src, {{"small.txt", "small"}});
  {
    const int fd = ::open((src / "huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // A sparse file of 4 << 30 = 4294967296 bytes, one more than a 32-bit size field can hold.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(4) << 30), 0);
    ::close(fd);
  }
  Writer w(archive);
  EXPECT_EQ(w.Add({Spec(src)}), 1);
  // It is refused with the same error code as the comments that are too long.
  EXPECT_TRUE(w.HasError(25256));
  EXPECT_EQ(ParseZip(ReadFile(archive)).records.size(), 1u);
  fs::remove(src / "huge.bin");

  // More than 65535 entries: the run is refused and the archive stays.
  {
    // 65535 empty entries are built by hand, the most a 16-bit entry count can hold, so adding one
    // more must fail.
    std::string big, dir;
    for (int i = 0; i < 65535; ++i) {
      const std::string name = "f" + std::to_string(i);
      vsk::TZipLocalHeader l;
      l.Signature = 0x04034B50;
      l.VersionNeeded = 20;
      l.FileNameLength = static_cast<vsk::UInt16>(name.size());
      // h has 46 bytes so it can hold either header; only the first 30 bytes, the local header,
      // are appended.
      Byte h[46];
      l.Serialize(h);
      vsk::TZipCentralRecord c;
      c.Signature = 0x02014B50;
      c.VersionMadeBy = c.VersionNeeded = 20;
      c.FileNameLength = l.FileNameLength;
      c.ExternalAttr = 0x20;
      // The offset is taken before this entry's local header is appended.
      c.LocalHeaderOffset = static_cast<vsk::UInt32>(big.size());
      big.append(reinterpret_cast<char*>(h), 30);
      big += name;
      c.Serialize(h);
      dir.append(reinterpret_cast<char*>(h), 46);
      dir += name;
    }
    vsk::TZipEndRecord e;
    e.Signature = 0x06054B50;
    e.EntriesOnDisk = e.EntriesTotal = 65535;
    e.CentralDirSize = static_cast<vsk::UInt32>(dir.size());
    e.CentralDirOffset = static_cast<vsk::UInt32>(big.size());
    Byte h[22];
    e.Serialize(h);
    WriteFile(tmp / "full.zip", big + dir + std::string(reinterpret_cast<char*>(h), 22));
  }
  const std::string full = ReadFile(tmp / "full.zip");
  Writer f(tmp / "full.zip");
  // Adding small.txt would make 65536 entries, so the run adds nothing and the archive must remain
  // byte for byte the same.
  EXPECT_EQ(f.Add({Spec(src)}), 0);
  EXPECT_TRUE(f.HasError(25256));
  EXPECT_EQ(ReadFile(tmp / "full.zip"), full);
}

// A writer whose archives may not reach 50000 bytes.
struct SmallZip : vsk::TZip {
  // The limit is set in the constructor, so it holds before the first Add.
  SmallZip() { FLimit = 50000; }
};

TEST_F(ZipWriterTest, AnArchivePastTheLimitIsRefusedAndTheTargetStays) {
  // The two random files are stored at about 60000 bytes together, past the 50000-byte limit,
  // though each fits alone.
  MakeTree(src, {{"a.bin", RandomBytes(30000, 1)}, {"b.bin", RandomBytes(30000, 2)}});
  MakeTree(tmp / "old", {{"old.txt", "old"}});
  {
    Writer w(archive);
    ASSERT_EQ(w.Add({Spec(tmp / "old")}), 1);
  }
  const std::string before = ReadFile(archive);
  Writer<SmallZip> w(archive);
  // The whole run is refused, so neither file goes in and the old archive stays as it was.
  EXPECT_EQ(w.Add({Spec(src)}), 0);
  EXPECT_TRUE(w.HasError(25256));
  EXPECT_EQ(ReadFile(archive), before);
  // No temporary file may be left behind: every plain file in the folder ends in .zip.
  for (const auto& e : fs::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().extension(), e.is_directory() ? "" : ".zip") << e.path();

  // One file past the limit on its own is refused, the rest goes in.
  WriteFile(src / "b.bin", RandomBytes(60000, 2));
  EXPECT_EQ(w.Add({Spec(src)}), 1);
  EXPECT_TRUE(w.HasError(25256));
  EXPECT_NE(FindRecord(ParseZip(ReadFile(archive)), "a.bin"), nullptr);
  EXPECT_EQ(FindRecord(ParseZip(ReadFile(archive)), "b.bin"), nullptr);
}

TEST_F(ZipWriterTest, ReadSwitchReportsEveryEntry) {
  MakeTree(src, {{"a.txt", TextBytes(3000, 1)}, {"b/c.txt", TextBytes(100, 2)}});
  Writer w(archive);
  ASSERT_EQ(w.Add({Spec(src)}), 2);
  const auto z = ParseZip(ReadFile(archive));
  std::map<std::string, vsk::Int64> seen;
  // Each reported entry comes with its local-header offset, which must match the parsed layout,
  // and with its method text.
  w.z.OnRead = [&](vsk::TZipCommon&, const vsk::TReportedEntry& Entry, vsk::Int64 offset, int) {
    seen[Entry.Name] = offset;
    EXPECT_EQ(Entry.MethodText, "DeflateN");
  };
  const std::string before = ReadFile(archive);
  // A read run with no specs reports every entry, counts nothing and leaves the archive unchanged.
  EXPECT_EQ(w.Add({}, vsk::swRead), 0);
  EXPECT_EQ(ReadFile(archive), before);
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : z.records) EXPECT_EQ(seen[r.name], r.c.LocalHeaderOffset);
  w.z.OnRead = nullptr;
  w.Add({}, vsk::swRead);
  // A read run without an OnRead callback gives error 25270.
  EXPECT_TRUE(w.HasError(25270));
}

TEST_F(ZipWriterTest, EmptyFoldersInMemoryAndJar) {
  MakeTree(src, {{"a.txt", "a"}, {"empty/", ""}, {"full/b.txt", "b"}});
  Writer w(archive);
  w.z.Configure({.StoreEmptySubDirs = true, .CompressionMethod = vsk::cmInMemory});
  // Three entries: a.txt, the empty folder and full/b.txt; full/ gets no record of its own.
  EXPECT_EQ(w.Add({Spec(src)}), 3);
  const auto z = ParseZip(ReadFile(archive));
  const auto* d = FindRecord(z, "empty/");
  ASSERT_TRUE(d);
  // Bit 0x10 of the DOS attributes marks a directory, and the folder entry is stored.
  EXPECT_EQ(d->c.ExternalAttr & 0x10, 0x10u);
  EXPECT_EQ(d->c.Method, 0);
  EXPECT_EQ(FindRecord(z, "full/"), nullptr);
  ExpectToolsAccept(archive);
  EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "x"), {{"a.txt", "a"}, {"empty/", ""}, {"full/b.txt", "b"}}));

  Writer<vsk::TJar> j(tmp / "lib");
  // A name given without an extension gets .JAR added.
  EXPECT_EQ(j.z.ArchiveFile(), (tmp / "lib.JAR").string());
  j.z.SetArcType(vsk::atZip);
  // The archive type of a jar writer cannot be changed to plain zip.
  EXPECT_EQ(j.z.ArcType(), vsk::atJar);
  // Configure is not called here, so only the two files are counted and the empty folder is not
  // stored.
  EXPECT_EQ(j.Add({Spec(src)}), 2);
  ExpectUnzipTest(tmp / "lib.JAR");
}

}  // namespace
}  // namespace vsktest
