// Extracting and testing ZIP archives written by other archivers.

#include "archive/formats/zip/unzip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "archive/core/diskmanager.h"
#include "archive/formats/lister/vorsk.h"
#include "archive/tools/zipcheck.h"
#include "tests/archive/formats/zip/legacy_encoders.h"
#include "tests/archive/formats/zip/zipbuilder.h"
#include "tests/support/fakevolume.h"
#include "tests/support/listing.h"
#include "tests/support/readerrun.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::Aim;
using vsktest::ExpectSameTree;
using vsktest::ReadFile;
using vsktest::Record;
using vsktest::RunInto;
using vsktest::RunLog;
using vsktest::RunTool;
using vsktest::ShellQuote;
using vsktest::TempDir;
using vsktest::WriteFile;

// Runs one TUnZip over archive into dest and returns the RunLog that Record and RunInto fill with
// the result, error codes and per-entry verdicts. An empty password leaves the Passwords option
// untouched, so callers without one exercise the no-password path. test is passed on to RunInto,
// and the tests that set it expect the destination folder never to be created.
RunLog ExtractAll(const std::string& archive, const fs::path& dest, const std::string& password = {},
               bool test = false) {
  TUnZip z;
  RunLog r;
  Record(z, r);
  Aim(z, archive, dest);
  if (!password.empty()) z.Configure({.Passwords = std::vector<std::string>{password}});
  RunInto(z, r, test);
  return r;
}

// Writes five files, which is why the extraction tests expect a result of 5: text and random data
// of different sizes, one in a subfolder, a zero-length file and a name without an extension. The
// fixed seeds write the same bytes on every run, so extracted trees can be compared byte for byte.
void MakeTree(const fs::path& root) {
  WriteFile(root / "src/readme.txt", vsktest::TextBytes(50000, 1));
  WriteFile(root / "src/data.bin", vsktest::RandomBytes(70000, 2));
  WriteFile(root / "src/sub/notes.txt", vsktest::TextBytes(200000, 3));
  WriteFile(root / "src/empty.txt", "");
  WriteFile(root / "src/noext", "no extension here\n");
}

TEST(UnZip, ArchivesOfZip30AtEveryLevel) {
  TempDir dir;
  MakeTree(dir.path());
  // -0 stores every entry and -1, -6 and -9 deflate at rising levels, so both the stored and the
  // deflate paths are read. Each level gets its own archive and output folder.
  for (const std::string level : {"-0", "-1", "-6", "-9"}) {
    const auto arc = (dir / ("a" + level + ".zip")).string();
    ASSERT_EQ(RunTool("zip -q -r " + level + " " + ShellQuote(arc) + " src", dir.path()).exitCode, 0);
    const auto out = dir / ("out" + level);
    const auto r = ExtractAll(arc, out);
    EXPECT_EQ(r.result, 5) << level;
    EXPECT_TRUE(r.errors.empty()) << level;
    for (auto& [n, pass] : r.verdicts) EXPECT_TRUE(pass) << n;
    ExpectSameTree(dir / "src", out / "src");
    // Dates come back from the archive.
    // Within the two seconds a DOS time can hold.
    const auto delta = fs::last_write_time(out / "src/readme.txt") - fs::last_write_time(dir / "src/readme.txt");
    EXPECT_LE(std::abs(std::chrono::duration_cast<std::chrono::seconds>(delta).count()), 2) << level;

    // Test mode goes through the same entries without writing, so the result is still 5 and
    // "unused" must not appear.
    const auto t = ExtractAll(arc, dir / "unused", {}, true);
    EXPECT_EQ(t.result, 5);
    EXPECT_FALSE(fs::exists(dir / "unused"));
    int files = 0;
    // Test mode also reports folder entries such as src/ and src/sub/, each with a verdict. Only
    // names not ending in '/' are counted, and they must again total 5.
    for (auto& [n, pass] : t.verdicts) {
      EXPECT_TRUE(pass) << n;
      files += n.back() != '/';
    }
    EXPECT_EQ(files, 5);
  }
}

TEST(UnZip, EncryptedEntriesFromZipAnd7z) {
  TempDir dir;
  MakeTree(dir.path());
  const auto z = (dir / "z.zip").string(), s = (dir / "s.zip").string();
  // Debian's zip 3.0 can crash on some lengths of an encrypted archive's
  // path: it is given the short name in its folder.
  ASSERT_EQ(RunTool("zip -q -r -P secret z.zip src", dir.path()).exitCode, 0);
  // -mem=ZipCrypto makes 7z use the traditional ZIP encryption that zip -P writes, so both
  // archives test the same decryption from two writers.
  ASSERT_EQ(RunTool("7z a -tzip -psecret -mem=ZipCrypto -bd " + ShellQuote(s) + " src >/dev/null", dir.path()).exitCode,
            0);
  for (const auto& arc : {z, s}) {
    const auto out = dir / ("out-" + fs::path(arc).stem().string());
    const auto r = ExtractAll(arc, out, "secret");
    EXPECT_EQ(r.result, 5) << arc;
    ExpectSameTree(dir / "src", out / "src");
  }

  const std::string wrong = vsktest::WrongZipPassword(z, "src/readme.txt");
  // The callback below returns this value on its first call, so it must be a real, non-empty
  // answer.
  ASSERT_FALSE(wrong.empty());

  // A wrong password, then the right one, through OnGetPassword.
  TUnZip u;
  RunLog r;
  Record(u, r);
  u.SetArchiveFile(z);
  // Only readme.txt is selected, so the password is asked for one entry and the counts below stay
  // small.
  u.Configure({.ExtractDir = (dir / "asked").string(), .FileSpec = std::vector<std::string>{"src/readme.txt"}});
  int asked = 0;
  // The first call answers with the wrong password and every later call with "secret"; asked
  // counts the calls.
  u.OnGetPassword = [&](TZipCommon&, const std::string&, const std::string&) -> std::optional<std::string> {
    return ++asked == 1 ? wrong : "secret";
  };
  EXPECT_EQ(u.Extract(), 1);
  // Two calls: after the rejected answer the reader asks again for the same entry instead of
  // skipping it.
  EXPECT_EQ(asked, 2);
  // Of the two attempts, only the rejected one is expected to log an error, and only once.
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), 26517), 1);
  EXPECT_EQ(ReadFile(dir / "asked/src/readme.txt"), ReadFile(dir / "src/readme.txt"));
  // The run found the password; the option stays as it was set.
  ASSERT_FALSE(u.PasswordsFound().empty());
  EXPECT_EQ(u.PasswordsFound().front(), "secret");
  EXPECT_TRUE(u.Settings().Passwords->empty());

  // A refused password skips that entry and every later encrypted one.
  TUnZip v;
  RunLog r2;
  Record(v, r2);
  v.SetArchiveFile(z);
  v.Configure({.ExtractDir = (dir / "refused").string(), .FileSpec = std::vector<std::string>{"*.*"}});
  int calls = 0;
  // Returning std::nullopt refuses to supply a password.
  v.OnGetPassword = [&](TZipCommon&, const std::string&, const std::string&) -> std::optional<std::string> {
    ++calls;
    return std::nullopt;
  };
  // Nothing is extracted, and calls stays at 1, so after a refusal the remaining encrypted entries
  // are skipped without asking again.
  EXPECT_EQ(v.Extract(), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fs::exists(dir / "refused/src/data.bin"));
}

TEST(UnZip, DataDescriptorsAndStubs) {
  TempDir dir;
  MakeTree(dir.path());
  const auto bsd = (dir / "b.zip").string();
  // bsdtar writes its sizes in data descriptors after each entry's data, so this archive exercises
  // reading them.
  ASSERT_EQ(RunTool("bsdtar --format zip -cf " + ShellQuote(bsd) + " src", dir.path()).exitCode, 0);
  const auto r = ExtractAll(bsd, dir / "bsd");
  EXPECT_EQ(r.result, 5);
  ExpectSameTree(dir / "src", dir / "bsd/src");

  // A stub in front: the directory offsets ignore it unless zip -A fixed them.
  const auto plain = (dir / "p.zip").string();
  ASSERT_EQ(RunTool("zip -q -r " + ShellQuote(plain) + " src", dir.path()).exitCode, 0);
  // The 20000 random bytes after "MZ" shift every record by 20002 bytes, while zip's directory
  // offsets still count from the start of the zip data. Extraction must still find all 5 files.
  const std::string stub = "MZ" + vsktest::RandomBytes(20000, 9);
  WriteFile(dir / "stub.exe", stub + ReadFile(plain));
  const auto r2 = ExtractAll((dir / "stub.exe").string(), dir / "stub");
  EXPECT_EQ(r2.result, 5);
  ExpectSameTree(dir / "src", dir / "stub/src");
  WriteFile(dir / "fixed.exe", stub + ReadFile(plain));
  // zip -A adjusts the offsets to include the stub, so this second copy checks that offsets which
  // already include the stub are not shifted a second time.
  ASSERT_EQ(RunTool("zip -q -A fixed.exe", dir.path()).exitCode, 0);
  const auto r3 = ExtractAll((dir / "fixed.exe").string(), dir / "fixed");
  EXPECT_EQ(r3.result, 5);
  ExpectSameTree(dir / "src", dir / "fixed/src");

  // Without its directory the archive is read by its local headers,
  // descriptors included.
  std::string data = ReadFile(bsd);
  // Truncates at the first central record signature, dropping the directory and the end record.
  // Only local headers and their descriptors remain for the reader to walk.
  data.resize(data.find(std::string("PK\x01\x02", 4)));
  WriteFile(dir / "cut.zip", data);
  const auto r4 = ExtractAll((dir / "cut.zip").string(), dir / "cut");
  EXPECT_EQ(r4.result, 5);
  ExpectSameTree(dir / "src", dir / "cut/src");
}

TEST(UnZip, CrcDamageFailsOnlyTheDamagedEntry) {
  TempDir dir;
  const std::string a = vsktest::TextBytes(5000, 1), b = vsktest::TextBytes(5000, 2);
  std::string zip = vsktest::BuildZip({{"a.txt", a}, {"b.txt", b}});
  // BuildZip stores data as given, so a.txt's bytes start after the 30-byte local header and its
  // 5-byte name. 30 + 5 + 100 flips bits in the 101st data byte, leaving the headers and b.txt
  // untouched.
  zip[30 + 5 + 100] ^= 0x55;  // inside a.txt's data
  WriteFile(dir / "d.zip", zip);
  const auto r = ExtractAll((dir / "d.zip").string(), dir / "out");
  EXPECT_EQ(r.result, 1);  // only the sound entry counts
  // Verdicts are keyed by the full output path; a.txt fails its CRC check and b.txt passes.
  EXPECT_FALSE(r.verdicts.at((dir / "out/a.txt").string()));
  EXPECT_TRUE(r.verdicts.at((dir / "out/b.txt").string()));
  EXPECT_EQ(ReadFile(dir / "out/b.txt"), b);

  // Without OnEnd the failure is reported as 25151.
  TUnZip z;
  std::vector<int> errors;
  // No Record here, so only OnError is hooked and the error codes are collected directly.
  z.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int c) {
    errors.push_back(c);
  };
  z.SetArchiveFile((dir / "d.zip").string());
  z.Configure({.FileSpec = std::vector<std::string>{"*.*"}});
  EXPECT_EQ(z.TestArchive(), 1);
  EXPECT_EQ(errors, std::vector<int>{25151});
}

TEST(UnZip, ShrunkReducedAndImplodedEntries) {
  TempDir dir;
  const std::string text = vsktest::TextBytes(100000, 4), bin = vsktest::RandomBytes(20000, 6);
  std::vector<vsktest::ZipEntrySpec> entries;
  auto add = [&](const std::string& name, const std::string& data, vsk::UInt16 method, vsk::UInt16 flags,
                 const std::string& packed) {
    // Method and flags go into both headers; 0x20 matches the default external attribute.
    vsktest::ZipEntrySpec e{name, data, method, 0x20, flags};
    e.packed = packed;
    // hasPacked makes BuildZip store packed while the CRC and unpacked size still come from data,
    // so each entry must decode back to data.
    e.hasPacked = true;
    entries.push_back(e);
  };
  // Method 1 is shrink; methods 2 to 5 are reduce with compression factors 1 to 4.
  add("shrunk.txt", text, 1, 0, vsktest::Shrink(text));
  for (int f = 1; f <= 4; ++f) add("reduced" + std::to_string(f) + ".txt", text, static_cast<UInt16>(1 + f), 0,
                                   vsktest::Reduce(text, f));
  // For method 6, flag bit 1 selects the 8K sliding dictionary and bit 2 adds a third Shannon-Fano
  // tree for literals. The values 0, 2, 4 and 6 cover all four combinations.
  for (UInt16 flags : {0, 2, 4, 6}) add("imploded" + std::to_string(flags) + ".txt", text, 6, flags,
                                        vsktest::Implode(text, flags));
  // Random bytes with both flag bits set add an entry whose literals hardly compress.
  add("imploded.bin", bin, 6, 6, vsktest::Implode(bin, 6));
  WriteFile(dir / "l.zip", vsktest::BuildZip(entries));
  const auto r = ExtractAll((dir / "l.zip").string(), dir / "out");
  // 1 shrunk + 4 reduced + 5 imploded entries give 10.
  EXPECT_EQ(r.result, static_cast<int>(entries.size()));
  EXPECT_TRUE(r.errors.empty());
  for (const auto& e : entries) EXPECT_TRUE(ReadFile(dir / "out" / e.name) == e.data) << e.name;
}

TEST(UnZip, HostileNamesNeverLeaveTheDestination) {
  TempDir dir, outside;
  fs::create_directories(dir / "out");
  // A symlink inside the destination points to a second temp folder. Writing through it would land
  // outside the destination, which the is_empty check below rules out.
  fs::create_directory_symlink(outside.path(), dir / "out/link");
  const std::string zip = vsktest::BuildZip({{"../escape.txt", "x"},
                                             {"a/../../escape2.txt", "x"},
                                             {"/etc/abs.txt", "abs"},
                                             {"C:\\win\\drive.txt", "drive"},
                                             {"\\\\srv\\share\\unc.txt", "unc"},
                                             {std::string("nul\0.txt", 8), "x"},
                                             {"link/through.txt", "x"},
                                             {"ok.txt", "fine"}});
  WriteFile(dir / "h.zip", zip);
  const auto r = ExtractAll((dir / "h.zip").string(), dir / "out");
  EXPECT_EQ(ReadFile(dir / "out/ok.txt"), "fine");
  // Absolute, drive and UNC prefixes are dropped and the rest of the name lands under out.
  // "/etc/abs.txt" becomes out/etc/abs.txt, the drive name becomes out/win/drive.txt with
  // backslashes taken as separators, and the UNC name keeps only unc.txt.
  EXPECT_EQ(ReadFile(dir / "out/etc/abs.txt"), "abs");
  EXPECT_EQ(ReadFile(dir / "out/win/drive.txt"), "drive");
  EXPECT_EQ(ReadFile(dir / "out/unc.txt"), "unc");
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir / "escape2.txt"));
  EXPECT_TRUE(fs::is_empty(outside.path()));
  // Three of the names are rejected with 25244 rather than rewritten.
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), 25244), 3);
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), 25235), 1);  // the link is not followed
}

TEST(UnZip, OutputNeverOverwritesTheArchive) {
  TempDir dir;
  const std::string zip = vsktest::BuildZip({{"self.zip", "would destroy the archive"}, {"b.txt", "b"}});
  WriteFile(dir / "self.zip", zip);
  // The destination is the archive's own folder, so the entry self.zip would be written over the
  // archive being read.
  const auto r = ExtractAll((dir / "self.zip").string(), dir.path());
  EXPECT_EQ(ReadFile(dir / "self.zip"), zip);
  EXPECT_EQ(ReadFile(dir / "b.txt"), "b");
  // Extraction goes on after the refused entry, and 25191 is logged for it.
  EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), 25191), r.errors.end());
}

TEST(UnZip, UnsupportedMethodLeavesNoFileAndTheRunGoesOn) {
  TempDir dir;
  // The reader decodes neither method 9 nor method 7; BuildZip stores these bytes raw under those
  // method numbers.
  const std::string zip = vsktest::BuildZip({{"m9.bin", "xxxx", 9}, {"m7.bin", "yyyy", 7}, {"ok.txt", "ok"}});
  WriteFile(dir / "m.zip", zip);
  const auto r = ExtractAll((dir / "m.zip").string(), dir / "out");
  EXPECT_EQ(r.result, 1);
  EXPECT_FALSE(fs::exists(dir / "out/m9.bin"));
  EXPECT_FALSE(fs::exists(dir / "out/m7.bin"));
  EXPECT_EQ(ReadFile(dir / "out/ok.txt"), "ok");
  // One 25326 per undecodable entry.
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), 25326), 2);
  // Each undecodable entry fails its verdict, so a test reports it failed
  // rather than leaving it out.
  EXPECT_EQ(r.verdicts, (std::map<std::string, bool>{{(dir / "out/m9.bin").string(), false},
                                                     {(dir / "out/m7.bin").string(), false},
                                                     {(dir / "out/ok.txt").string(), true}}));
  TZipCheck check;
  std::vector<std::string> status;
  // TZipCheck reports archive names, not output paths, in archive order; the handler prefixes each
  // with + or - by verdict.
  check.OnStatus = [&](TZipCommon&, const std::string& n, bool pass) { status.push_back((pass ? "+" : "-") + n); };
  check.SetArchiveFile((dir / "m.zip").string());
  check.Configure({.FileSpec = std::vector<std::string>{"*.*"}});
  check.Activate();
  EXPECT_EQ(status, (std::vector<std::string>{"-m9.bin", "-m7.bin", "+ok.txt"}));
}

// What zip leaves after deleting every entry: the end record alone.
TEST(UnZip, EmptyArchiveListsTestsAndExtractsAsEmpty) {
  // zip is needed to produce the archive; without it the test stops here.
  ASSERT_TRUE(vsktest::HaveTool("zip")) << "zip missing";
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  // Adding one file and deleting it again leaves the archive zip writes when it has no entries.
  ASSERT_EQ(RunTool("zip -q e.zip a.txt && zip -q -d e.zip a.txt", dir.path()).exitCode, 0);
  const std::string arc = (dir / "e.zip").string();
  // 22 bytes is exactly one end record with no comment, the same size BuildZip appends.
  ASSERT_EQ(fs::file_size(arc), 22u);
  int corrupt = 0;
  // Counts every call and answers false; an empty archive is expected to raise none.
  const auto onCorrupt = [&corrupt](TZipCommon&, Byte) {
    ++corrupt;
    return false;
  };

  TVorsk lister;
  lister.OnCorruptZipHeader = onCorrupt;
  const auto listed = vsktest::ListArchive(lister, arc);
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ(listed.type, atZip);
  EXPECT_TRUE(listed.entries.empty());
  EXPECT_TRUE(listed.errors.empty());

  // Both extraction and test must open the archive, report 0 files, and log neither errors nor
  // verdicts.
  for (const bool test : {false, true}) {
    TUnZip z;
    RunLog r;
    Record(z, r);
    z.OnCorruptZipHeader = onCorrupt;
    z.SetArchiveFile(arc);
    z.Configure({.ExtractDir = (dir / "out").string(), .FileSpec = std::vector<std::string>{"*.*"}});
    EXPECT_EQ(test ? z.TestArchive() : z.Extract(), 0);
    EXPECT_TRUE(r.errors.empty()) << test;
    EXPECT_TRUE(r.verdicts.empty()) << test;
  }

  TZipCheck check;
  check.OnCorruptZipHeader = onCorrupt;
  int verdicts = 0, errors = 0;
  check.OnStatus = [&verdicts](TZipCommon&, const std::string&, bool) { ++verdicts; };
  check.OnError = [&errors](TZipCommon&, const std::string&, const std::string&, const std::string&, int) { ++errors; };
  check.SetArchiveFile(arc);
  check.Configure({.FileSpec = std::vector<std::string>{"*.*"}});
  // TZipCheck also returns 0 and reports nothing.
  EXPECT_EQ(check.Activate(), 0);
  EXPECT_EQ(verdicts + errors, 0);
  EXPECT_EQ(corrupt, 0) << "nothing is missing from an empty archive";
}

// bsdtar run in a folder names it "./" at the top of the archive: that is
// the destination itself, neither an error nor anything to make.
TEST(UnZip, TopFolderDotOfBsdtarNamesTheDestination) {
  ASSERT_TRUE(vsktest::HaveTool("bsdtar")) << "bsdtar missing";
  TempDir dir;
  WriteFile(dir / "src/a.txt", "a");
  WriteFile(dir / "src/sub/b.txt", "bb");
  const std::string arc = (dir / "dot.zip").string();
  // Runs inside src on ".", so every stored name begins with "./". The assertion below confirms
  // this before the reader is judged.
  ASSERT_EQ(RunTool("bsdtar -c --format zip -f " + ShellQuote(arc) + " .", dir / "src").exitCode, 0);
  ASSERT_NE(ReadFile(arc).find("./sub/"), std::string::npos);

  // With stored dirs used and created, sub/b.txt keeps its folder; without them it is flattened
  // into the destination as b.txt. Either way the "./" entry must be neither an error nor a
  // created folder.
  for (const bool dirs : {true, false}) {
    TUnZip z;
    RunLog r;
    Record(z, r);
    const auto out = dir / (dirs ? "out" : "flat");
    z.SetArchiveFile(arc);
    z.Configure({.ExtractDir = out.string(),
                 .UseStoredDirs = dirs,
                 .CreateStoredDirs = dirs,
                 .FileSpec = std::vector<std::string>{"*.*"}});
    // Two files; the folder entries add nothing to the count.
    EXPECT_EQ(z.Extract(), 2);
    EXPECT_TRUE(r.errors.empty()) << dirs;
    for (auto& [n, pass] : r.verdicts) EXPECT_TRUE(pass) << n;
    EXPECT_EQ(ReadFile(out / (dirs ? "sub/b.txt" : "b.txt")), "bb");
    EXPECT_EQ(ReadFile(out / "a.txt"), "a");
  }
  const auto t = ExtractAll(arc, dir / "unused", {}, true);
  EXPECT_EQ(t.result, 2);
  EXPECT_TRUE(t.errors.empty());
}

TEST(UnZip, OverwriteDecisionsAndFolders) {
  TempDir dir;
  const std::string zip = vsktest::BuildZip({{"a.txt", "new a"},
                                             {"b.txt", "new b"},
                                             {"c.txt", "new c"},
                                             {"folder/", "", 0, 0x00},
                                             {"d.txt", "new d"}});
  WriteFile(dir / "o.zip", zip);
  const auto out = dir / "out";
  // Every file entry except folder/ already exists with "old", so OnFileExists is asked for each
  // of them.
  for (auto n : {"a.txt", "b.txt", "c.txt", "d.txt"}) WriteFile(out / n, "old");

  TUnZip z;
  RunLog r;
  Record(z, r);
  z.SetArchiveFile((dir / "o.zip").string());
  z.Configure({.ExtractDir = out.string(),
               .CreateStoredDirs = true,
               .ConfirmOverwrites = true,
               .FileSpec = std::vector<std::string>{"*.*"}});
  int asked = 0;
  z.OnFileExists = [&](TZipCommon&, const std::string& name) {
    ++asked;
    const auto file = fs::path(name).filename().string();
    // Default answer: overwrite under the same name.
    TExistsAnswer answer{omOverwrite, {}};
    if (file == "a.txt") answer.Mode = omOverwrite;
    if (file == "b.txt") answer.Mode = omSkip;
    // Renaming c.txt to d.txt, which also exists, makes the reader ask again for the new name.
    if (file == "c.txt") answer.NewName = (out / "d.txt").string();  // exists too: asked again
    // The calls come in this order: a.txt (1), b.txt (2), c.txt (3), then c.txt under the name
    // d.txt (4), which is sent on to c2.txt. The real d.txt comes fifth and is overwritten by the
    // default answer.
    if (file == "d.txt" && name.find("d.txt") != std::string::npos && asked == 4)
      answer.NewName = (out / "c2.txt").string();
    return answer;
  };
  z.Extract();
  EXPECT_EQ(ReadFile(out / "a.txt"), "new a");
  EXPECT_EQ(ReadFile(out / "b.txt"), "old");
  EXPECT_EQ(ReadFile(out / "c2.txt"), "new c");
  EXPECT_TRUE(fs::is_directory(out / "folder"));

  // omSkip without confirmation extracts nothing, even into an empty folder.
  TUnZip s;
  s.SetArchiveFile((dir / "o.zip").string());
  s.Configure(
      {.ExtractDir = (dir / "empty").string(), .OverwriteMode = omSkip, .FileSpec = std::vector<std::string>{"*.*"}});
  EXPECT_EQ(s.Extract(), 0);
  EXPECT_FALSE(fs::exists(dir / "empty/a.txt"));

  // An empty FileSpec extracts nothing; a missing archive name is 25192.
  TUnZip e;
  RunLog re;
  Record(e, re);
  e.SetArchiveFile((dir / "o.zip").string());
  EXPECT_EQ(e.Extract(), 0);
  // m has no archive file set.
  TUnZip m;
  RunLog rm;
  Record(m, rm);
  int activated = 0;
  m.OnActivate = [&](TZipCommon&) { ++activated; };
  // The missing name is reported as 25192 before the run starts, so OnActivate is never called.
  EXPECT_EQ(m.Extract(), 0);
  EXPECT_EQ(rm.errors, std::vector<int>{25192});
  EXPECT_EQ(activated, 0);
}

TEST(UnZip, SpannedSetFedAsDisks) {
  TempDir dir;
  MakeTree(dir.path());
  WriteFile(dir / "src/big.bin", vsktest::RandomBytes(300000, 5));
  const auto arc = (dir / "split.zip").string();
  // 64 KiB pieces: split.z01, split.z02, ..., split.zip (the last).
  ASSERT_EQ(RunTool("zip -q -r -s 64k " + ShellQuote(arc) + " src", dir.path()).exitCode, 0);
  std::vector<fs::path> parts;
  // Pieces are named split.z01, split.z02 and so on, zero-padded below 10; the loop stops at the
  // first missing number.
  for (int i = 1; fs::exists(dir / ("split.z" + std::string(i < 10 ? "0" : "") + std::to_string(i))); ++i)
    parts.push_back(dir / ("split.z" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
  parts.push_back(arc);
  // big.bin's 300000 random bytes hardly compress, so the archive must span at least three 64 KiB
  // pieces.
  ASSERT_GE(parts.size(), 3u);

  // The "drive": one file name whose content is the disk in it.
  vsktest::FakeVolumeService fake;
  const auto drive = (dir / "drive").string();
  fs::create_directories(drive);
  const auto disk = drive + "/split.zip";
  // n is 1-based. The lambda copies piece n over the single file in the drive and sets the fake
  // volume's label to SpanVolumeLabel(n), as if disk n were inserted.
  auto insert = [&](std::size_t n) {
    fs::copy_file(parts[n - 1], disk, fs::copy_options::overwrite_existing);
    fake.Info.Label = SpanVolumeLabel(static_cast<int>(n));
  };
  insert(1);

  TUnZip z;
  RunLog r;
  Record(z, r);
  z.SetArchiveFile(disk);
  z.Configure({.ExtractDir = (dir / "out").string(), .FileSpec = std::vector<std::string>{"*.*"}});
  int lastAsked = 0;
  std::vector<std::string> asked;
  // The last disk, which holds the central directory, is asked for exactly once.
  z.OnGetZipLastDisk = [&](TZipCommon&) {
    ++lastAsked;
    insert(parts.size());
    return false;
  };
  z.OnGetZipFirstDisk = [&](TZipCommon&) {
    asked.push_back("1");
    insert(1);
    return false;
  };
  // n carries the disk number as text; the handler inserts that piece.
  z.OnGetZipNextDisk = [&](TZipCommon&, const std::string& n) {
    asked.push_back(n);
    insert(static_cast<std::size_t>(std::stoi(n)));
    return false;
  };
  z.SetArchiveFile(disk);  // detection of the first disk
  // MakeTree's 5 files plus big.bin.
  EXPECT_EQ(z.Extract(), 6);
  EXPECT_EQ(lastAsked, 1);
  EXPECT_FALSE(asked.empty());
  for (auto& [n, pass] : r.verdicts) EXPECT_TRUE(pass) << n;
  EXPECT_TRUE(r.errors.empty());
  // Every disk is asked for once, in order.
  for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], std::to_string(i + 1));
  ExpectSameTree(dir / "src", dir / "out/src");
}

}  // namespace
}  // namespace vsk
