/*
 * Exercises TZipCommon, the shared base that readers and writers build on. The base reports and
 * raises errors under a cancel rule, times runs, resolves extract paths, writes and reads blocks
 * with CRC, translation and deciphering, and names stored entries, volumes, temporary files and
 * file types. TCommon re-exposes protected options so each test can set them directly. TErrorLog
 * records every OnError call as (file, extra, code), so tests can count reports and inspect them
 * in order. Some tests first write a small file only so that SetArchiveFile detects an archive
 * type, because attribute text and deciphering depend on ArcType.
 */
#include "archive/core/zipcommon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "archive/core/diskmanager.h"
#include "archive/formats/zip/unzip.h"
#include "platform/mime.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::ReadFile;
using vsktest::TempDir;
using vsktest::WriteFile;

// The base with the options its own services read made settable here: in
// the base they are protected, and readers and writers take them through
// their settings.
class TCommon : public TZipCommon {
 public:
  using TZipCommon::AsciiTranslation;
  using TZipCommon::ExcludeSpec;
  using TZipCommon::Password;
  using TZipCommon::SetExtractDir;
  using TZipCommon::SetTempDir;
  using TZipCommon::StoredDirNames;
  using TZipCommon::UseStoredDirs;
};

// The handler captures this. A log must therefore stay in place and alive for as long as the
// component it is attached to can report.
struct TErrorLog {
  std::vector<std::tuple<std::string, std::string, int>> items;
  void Attach(TZipCommon& c) {
    c.OnError = [this](TZipCommon&, const std::string& f, const std::string& x, const std::string&, int code) {
      items.emplace_back(f, x, code);
    };
  }
};

// RaiseError reports through OnError and then throws. ReportError only reports. That is why one
// raise and one report leave two entries.
TEST(ZipCommon, RaiseAndReportFollowTheCancelRule) {
  TZipCommon c;
  TErrorLog log;
  log.Attach(c);
  try {
    c.RaiseError<EWriteError>("a.zip", "", "0", 25160);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Code, 25160);
    // Code 25160 carries the message "Disk full" in the thrown exception.
    EXPECT_STREQ(e.what(), "Disk full");
  }
  c.ReportError("a.zip", "x", "0", 25110);
  ASSERT_EQ(log.items.size(), 2u);
  EXPECT_EQ(std::get<2>(log.items[1]), 25110);

  // Cancelling reports 25443 once; afterwards every code becomes 25443 and
  // raising unwinds the run instead of letting the failing code go on.
  c.SetCancel(true);
  // SetCancel(true) itself adds one report, 25443, which makes the third entry.
  ASSERT_EQ(log.items.size(), 3u);
  EXPECT_EQ(std::get<2>(log.items[2]), 25443);
  c.ReportError("a.zip", "", "0", 25151);
  // Once cancelled, a report made with 25151 is still logged, but as 25443.
  EXPECT_EQ(std::get<2>(log.items[3]), 25443);
  // The plain RaiseError form now throws ECancelUnwind instead of the usual error type, and the
  // line below shows it still logs 25443.
  EXPECT_THROW(c.RaiseError("a.zip", "", "0", 25110), ECancelUnwind);
  EXPECT_EQ(std::get<2>(log.items[4]), 25443);

  // A shared flag is seen by every component pointing at it.
  TZipCommon other;
  // other points at c's flag through CancelRef. It sees the cancel set above without ever calling
  // SetCancel.
  other.ShareCancel(c.CancelRef());
  EXPECT_TRUE(other.GetCancel());
}

TEST(ZipCommon, ElapsedTimeLeavesOutHandlers) {
  Int64 now = 1000;
  TZipCommon c;
  // The timer reads an injected clock, so the test controls time exactly.
  c.Timer = TvskTimer([&] { return now; });
  c.OnError = [&](TZipCommon&, const std::string&, const std::string&, const std::string&, int) { now += 5000; };
  c.Timer.Start();
  now += 1500;
  c.ReportError("f", "", "0", 25110);  // the handler "takes" five seconds
  try {
    c.RaiseError("f", "", "0", 25110);  // and again, leaving by exception
  } catch (const E_RAISE&) {
  }
  now += 500;
  c.Timer.Stop();
  // The clock moves 1500 + 5000 + 5000 + 500 = 12000 units in all. The expected 2.0 counts only
  // the 1500 + 500 spent outside the two handlers. The raise path, which leaves by exception, must
  // also leave out its handler's time.
  EXPECT_FLOAT_EQ(c.Timer.Elapsed(), 2.0f);
}

TEST(ZipCommon, MissingRequiredEventNamesIt) {
  TZipCommon c;
  TErrorLog log;
  log.Attach(c);
  // Unassigned, the question gets the answer given for nobody: here a cancel.
  EXPECT_TRUE(c.AskRequired(c.OnGetZipLastDisk, "OnGetZipLastDisk", true));
  ASSERT_EQ(log.items.size(), 1u);
  EXPECT_EQ(std::get<1>(log.items[0]), "OnGetZipLastDisk");
  EXPECT_EQ(std::get<2>(log.items[0]), 25270);

  std::string vol = "x.z01";
  // OpenNextVolume with no OnNextVolume assigned fails and logs the name "OnNextVolumeFile".
  EXPECT_FALSE(c.OpenNextVolume(vol, 1));
  EXPECT_EQ(std::get<1>(log.items[1]), "OnNextVolumeFile");

  // Assigned, its own answer is given, and the call is counted.
  c.OnGetZipLastDisk = [](TZipCommon&) { return false; };
  // Once the event is assigned, its own answer wins, HandlerCalls rises by exactly one, and no new
  // error is logged.
  const unsigned long calls = c.HandlerCalls;
  EXPECT_FALSE(c.AskRequired(c.OnGetZipLastDisk, "OnGetZipLastDisk", true));
  EXPECT_EQ(c.HandlerCalls, calls + 1);
  EXPECT_EQ(log.items.size(), 2u);
}

TEST(ZipCommon, PrepareFileNameNeverLeavesTheDestination) {
  TempDir dir;
  TCommon c;
  TErrorLog log;
  log.Attach(c);
  c.SetExtractDir(dir.str());
  const std::string root = dir.str() + "/";
  // SetExtractDir appends a trailing slash. The prefix check below therefore cannot match a
  // sibling folder whose name merely begins with the same characters.
  EXPECT_EQ(c.ExtractDir(), root);

  struct Case {
    std::string name;
    std::string expect;  // empty: refused
  };
  // Backslashes become slashes. A leading root, a drive ("C:" with or without a backslash) and a
  // server and share ("//srv/share") are dropped, and "." segments vanish. Any ".." is refused,
  // even "a/.." which would land on the root itself. An embedded NUL, or a name with nothing left
  // after stripping ("/"), is also refused.
  const Case cases[] = {
      {"a/b.txt", root + "a/b.txt"},
      {"a\\b.txt", root + "a/b.txt"},
      {"/etc/x", root + "etc/x"},
      {"C:\\x", root + "x"},
      {"C:x", root + "x"},
      {"\\\\srv\\share\\x", root + "x"},
      {"//srv/share/d/x", root + "d/x"},
      {"./a/./b", root + "a/b"},
      {"../x", ""},
      {"a/../../x", ""},
      {"a/..", ""},
      {"..\\..\\x", ""},
      {std::string("a\0b", 3), ""},
      {"/", ""},
  };
  for (const auto& k : cases) {
    // Each refusal must add exactly one report, so the log size is taken before each case.
    const std::size_t before = log.items.size();
    const bool ok = c.PrepareFileName(k.name);
    if (k.expect.empty()) {
      EXPECT_FALSE(ok) << k.name;
      ASSERT_EQ(log.items.size(), before + 1) << k.name;
      EXPECT_EQ(std::get<2>(log.items.back()), 25244);
    } else {
      EXPECT_TRUE(ok) << k.name;
      EXPECT_EQ(c.CurrentFileName, k.expect) << k.name;
      // Every accepted name must start with the extract folder.
      EXPECT_EQ(c.CurrentFileName.compare(0, root.size(), root), 0);
    }
  }

  // Without stored folders only the last segment is kept: "deep/dir/f.txt" becomes root + "f.txt".
  c.UseStoredDirs = false;
  ASSERT_TRUE(c.PrepareFileName("deep/dir/f.txt"));
  EXPECT_EQ(c.CurrentFileName, root + "f.txt");
}

TEST(ZipCommon, RelativeExtractDirIsTakenFromTheCurrentFolder) {
  TempDir dir;
  const auto old = fs::current_path();
  fs::current_path(dir.path());
  TCommon c;
  c.SetExtractDir("out");
  fs::current_path(old);
  // The relative folder is resolved when SetExtractDir runs. The current folder is restored before
  // ExtractDir is read, so a later resolution would point elsewhere. The expected value uses the
  // canonical form of the temp folder.
  EXPECT_EQ(c.ExtractDir(), (fs::canonical(dir.path()) / "out").string() + "/");
}

TEST(ZipCommon, AsciiTranslationKeepsTheCrcOfTheOriginal) {
  TempDir dir;
  TCommon c;
  c.AsciiTranslation = true;
  TMemoryStream32 out;
  // The first block ends in CR and the second starts with LF. The expected output has one CRLF
  // there, not CR CR LF, and the bare LFs later become CRLF.
  std::string a = "one\r", b = "\ntwo\nthree";  // the CR ends the first block
  // The CRC accumulates across WriteBlock calls, so it is reset before the first block.
  c.Crc->Reset();
  c.WriteBlock(out, a.data(), true, static_cast<Int32>(a.size()), kCrc32);
  c.WriteBlock(out, b.data(), true, static_cast<Int32>(b.size()), kCrc32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.Memory()), static_cast<std::size_t>(out.GetSize())),
            "one\r\ntwo\r\nthree");
  const std::string all = a + b;
  // The CRC is that of the untranslated input a + b, not of the bytes written.
  EXPECT_EQ(c.Crc->Crc32Final(), Crc32Of(all.data(), all.size()));
}

TEST(ZipCommon, WriteFailuresRaise) {
  TZipCommon c;
  c.FilesProcessed = 2;
  char b[4] = "abc";
  try {
    // Writing 3 bytes to handle -1 raises 25136 and lowers FilesProcessed from 2 to 1.
    c.WriteBlock(-1, b, true, 3, kCrc32);  // no file: nothing is written
    FAIL();
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.Code, 25136);
  }
  EXPECT_EQ(c.FilesProcessed, 1);
  // A zero-length write returns 0 without raising, even with no file.
  EXPECT_EQ(c.WriteBlock(-1, b, true, 0, kCrc32), 0);

  // /dev/full accepts an open but fails every write, so the write raises EWriteError 25160 and
  // FilesProcessed drops again, to 0.
  TFileStream32 full("/dev/full", fmOpenWrite);
  try {
    c.WriteBlock(full, b, true, 3, kCrc32);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Code, 25160);
  }
  EXPECT_EQ(c.FilesProcessed, 0);
}

TEST(ZipCommon, BlocksReadAreDecipheredInTheComponentsCipherAcrossBlocks) {
  const std::string plain = "hello, enciphered world";
  std::string enc = plain;
  TZipCrypt keys;
  keys.InitZipKeys("xy");
  keys.EncryptZipBuffer(enc.data(), enc.size());
  const auto read = [&enc](TZipCommon& c) {
    TMemoryStream32 in;
    in.WriteBuffer(enc.data(), static_cast<Int64>(enc.size()));
    in.SetPosition(0);
    // Four spare bytes guard against over-reading; the buffer is trimmed to the bytes actually
    // read.
    std::string out(enc.size() + 4, '\0');
    Int32 got = 0;
    // The 23-byte text is read in blocks of 5, 5, 5, 5 and 3. The loop stops once ReadBlock
    // returns 0 or less.
    for (Int32 n; (n = c.ReadBlock(in, out.data() + got, 5)) > 0;) {
      c.DecodeBlock(true, out.data() + got, n);
      got += n;
    }
    out.resize(static_cast<std::size_t>(got));
    return out;
  };
  // The zip reader's keys go on from block to block.
  TUnZip zip;
  zip.Crypt->InitZipKeys("xy");
  // TUnZip carries its key state from block to block, so the split reads still yield the plain
  // text.
  EXPECT_EQ(read(zip), plain);

  // The base has no cipher, whatever the archive's type and password.
  TempDir dir;
  // These bytes are there only so that SetArchiveFile detects the type; the ASSERT below confirms
  // atArj.
  WriteFile(dir / "a.arj", std::string("\x60\xEA") + std::string(40, '\0'));
  TCommon c;
  c.SetArchiveFile((dir / "a.arj").string());
  ASSERT_EQ(c.ArcType(), atArj);
  c.Password = "xy";
  c.Crypt->InitZipKeys("xy");
  // Even with a password and initialised keys, the base leaves the bytes enciphered.
  EXPECT_EQ(read(c), enc);
}

TEST(ZipCommon, NamesAndAttributes) {
  TCommon c;
  TempDir dir;
  WriteFile(dir / "a.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  c.SetArchiveFile((dir / "a.zip").string());
  ASSERT_EQ(c.ArcType(), atZip);
  // The expected texts for three attribute values. The second argument fills the places of absent
  // letters; 0x27 sets all four, so no fill shows.
  EXPECT_EQ(c.AttrToString(0x21, '_'), "ar__");
  EXPECT_EQ(c.AttrToString(0x10, '_'), "d___");
  EXPECT_EQ(c.AttrToString(0x27, '-'), "arsh");

  c.StoredDirNames = sdRelativeStoreStart;
  // sdRelativeStoreStart keeps the last folder of the start path. Without the trailing slash the
  // cut lands one character earlier, which leaves a leading "/".
  EXPECT_EQ(c.StoredName("/data/docs/a/b.txt", "/data/docs/"), "docs/a/b.txt");
  EXPECT_EQ(c.StoredName("/data/docs/a/b.txt", "/data/docs"), "/docs/a/b.txt");
  EXPECT_EQ(c.StoredName("x/y", "a"), "x/y");  // a negative cut is clamped at 0
  c.StoredDirNames = sdRelative;
  EXPECT_EQ(c.StoredName("/data/docs/a.txt", "/data/"), "docs/a.txt");
  // sdRelative strips the base only when it is a prefix; otherwise the full path is kept.
  EXPECT_EQ(c.StoredName("/other/a.txt", "/data/"), "/other/a.txt");
  c.StoredDirNames = sdNone;
  EXPECT_EQ(c.StoredName("/data/docs/a.txt", ""), "a.txt");
  c.StoredDirNames = sdAbsoluteNoRoot;
  // sdAbsoluteNoRoot drops the drive, root or server and share, and keeps the separators as given.
  // sdAbsoluteNoDrv drops only the drive and keeps the root.
  EXPECT_EQ(c.StoredName("C:\\data\\a.txt", ""), "data\\a.txt");
  EXPECT_EQ(c.StoredName("/data/a.txt", ""), "data/a.txt");
  EXPECT_EQ(c.StoredName("\\\\srv\\share\\d\\a.txt", ""), "d\\a.txt");
  c.StoredDirNames = sdAbsoluteNoDrv;
  EXPECT_EQ(c.StoredName("C:\\data\\a.txt", ""), "\\data\\a.txt");
  EXPECT_EQ(c.StoredName("ab:c", ""), "ab:c");  // only a leading X: is a drive

  c.ExcludeSpec = {"*.tmp"};
  // Matching ignores case: "*.tmp" excludes "junk.TMP".
  EXPECT_TRUE(c.IsExcluded("junk.TMP", ""));
  EXPECT_FALSE(c.IsExcluded("keep.txt", ""));

  // nvChangeExt writes the number over the end of the extension: 1 gives ca1, 12 gives c12, 123
  // gives 123. A name with no extension gets the number appended.
  EXPECT_EQ(NumberedName("x.cab", 1, nvChangeExt, false), "x.ca1");
  EXPECT_EQ(NumberedName("x.cab", 12, nvChangeExt, false), "x.c12");
  EXPECT_EQ(NumberedName("x.cab", 123, nvChangeExt, false), "x.123");
  EXPECT_EQ(NumberedName("dir/x", 5, nvChangeExt, false), "dir/x5");
  // nvChangeFilename writes the number over the end of the name and keeps its length: "archive"
  // with 12 becomes "archi12". With the flag set, the long name ends at eight characters as
  // "longarc3". A number longer than the name replaces it: "ab" with 123 becomes "123".
  EXPECT_EQ(NumberedName("archive.cab", 12, nvChangeFilename, false), "archi12.cab");
  EXPECT_EQ(NumberedName("longarchivename.cab", 3, nvChangeFilename, true), "longarc3.cab");
  EXPECT_EQ(NumberedName("ab.cab", 123, nvChangeFilename, false), "123.cab");
}

// Entries made on Unix show their mode in the types that store it; any
// other type or host shows the DOS attributes.
TEST(ZipCommon, AttributeTextByTypeAndHost) {
  TempDir dir;
  WriteFile(dir / "x.rar", std::string("Rar!\x1A\x07\x00", 7) + std::string(30, '\0'));
  WriteFile(dir / "a.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  TZipCommon c;
  c.SetArchiveFile((dir / "x.rar").string());
  ASSERT_EQ(c.ArcType(), atRar);
  // For rar with host 3 the Unix mode is shown; the setuid bit appears as "s" in the owner's
  // execute place. Host 2 shows the DOS letters, and zip shows them even with host 3.
  EXPECT_EQ(c.AttrToString(040755, '-', 3), "drwxr-xr-x");
  EXPECT_EQ(c.AttrToString(0104754, '-', 3), "-rwsr-xr--");
  EXPECT_EQ(c.AttrToString(0x21, '_', 2), "ar__");
  c.SetArchiveFile((dir / "a.zip").string());
  ASSERT_EQ(c.ArcType(), atZip);
  EXPECT_EQ(c.AttrToString(0x21, '_', 3), "ar__");
}

TEST(ZipCommon, VolumeNamesAndNextVolume) {
  TempDir dir;
  const auto rar = (dir / "x.rar").string();
  WriteFile(rar, std::string("Rar!\x1A\x07\x00", 7) + std::string(30, '\0'));
  TZipCommon c;
  c.SetArchiveFile(rar);
  ASSERT_EQ(c.ArcType(), atRar);
  EXPECT_EQ(c.VolLetter, 'q');
  // The second argument numbers the old-style extension: 0 gives r00 and 1 gives r01.
  EXPECT_EQ(c.GetNextVolumeName(rar, 0), (dir / "x.r00").string());
  EXPECT_EQ(c.GetNextVolumeName(rar, 1), (dir / "x.r01").string());
  EXPECT_EQ(c.GetNextVolumeName((dir / "x.part1.rar").string(), 0), (dir / "x.part2.rar").string());
  EXPECT_EQ(c.GetNextVolumeName((dir / "x.part01.rar").string(), 0), (dir / "x.part02.rar").string());
  // Four digits, as current archivers write them; the number grows past
  // the width when it must.
  EXPECT_EQ(c.GetNextVolumeName((dir / "x.part0001.rar").string(), 0), (dir / "x.part0002.rar").string());
  // For ".partN" names the number comes from the name, not the argument. It keeps its zero-padded
  // width and grows when it must, so part9 becomes part10.
  EXPECT_EQ(c.GetNextVolumeName((dir / "x.part0002.rar").string(), 1), (dir / "x.part0003.rar").string());
  EXPECT_EQ(c.GetNextVolumeName((dir / "x.part9.rar").string(), 8), (dir / "x.part10.rar").string());
  // ".part" with no number after it is no volume number.
  EXPECT_EQ(c.GetNextVolumeName((dir / "x.partial.rar").string(), 1), (dir / "x.partial.r01").string());
  EXPECT_EQ(c.GetNextVolumeName("", 0), "");

  // The next volume is found whatever the case of its extension.
  WriteFile(dir / "x.R01", "vol");
  // The request is for x.r01, but only x.R01 exists. On success vol is rewritten to the name
  // found, VolNum rises by one, and the handler is asked once with exists true and id "1".
  std::string vol = (dir / "x.r01").string();
  int asked = 0;
  c.OnNextVolume = [&](TZipCommon&, const std::string& volume, const std::string& id,
                       bool exists) -> std::optional<std::string> {
    ++asked;
    EXPECT_TRUE(exists);
    EXPECT_EQ(id, "1");
    return volume;
  };
  const int before = c.VolNum;
  EXPECT_TRUE(c.OpenNextVolume(vol, 1));
  EXPECT_EQ(vol, (dir / "x.R01").string());
  EXPECT_EQ(c.VolNum, before + 1);
  EXPECT_EQ(asked, 1);

  // A cancel sets the cancel flag; a name over 999 is refused.
  c.OnNextVolume = [](TZipCommon&, const std::string&, const std::string&, bool) -> std::optional<std::string> {
    return std::nullopt;
  };
  std::string missing = (dir / "nothere.r05").string();
  // A handler answering nullopt makes the call fail and sets the cancel flag.
  EXPECT_FALSE(c.OpenNextVolume(missing, 5));
  EXPECT_TRUE(c.GetCancel());
  // Volume number 1000 is refused outright.
  EXPECT_FALSE(c.OpenNextVolume(missing, 1000));
}

TEST(ZipCommon, TempFilesAndFolders) {
  TempDir dir;
  // In the run's own hidden folder there, which the next run sweeps after a kill.
  const std::string name = GetTempFileName(dir.str());
  // The file lies in a hidden ".vsk-run." folder inside the given folder. Its name starts with
  // "vsk", ends in ".tmp", already exists, and differs on each call.
  EXPECT_EQ(fs::path(name).parent_path().parent_path(), dir.path());
  EXPECT_EQ(fs::path(name).parent_path().filename().string().substr(0, 9), ".vsk-run.");
  EXPECT_EQ(fs::path(name).extension(), ".tmp");
  EXPECT_EQ(fs::path(name).filename().string().substr(0, 3), "vsk");
  EXPECT_TRUE(fs::exists(name));
  EXPECT_NE(GetTempFileName(dir.str()), name);
  // A missing folder falls back to the system temporary folder.
  vsktest::ScopedEnv tmp("TMPDIR", dir.str());
  // TMPDIR is set only here, so the calls above used the given folder and not the system temporary
  // folder.
  EXPECT_EQ(fs::path(GetTempFileName((dir / "missing").string())).parent_path().parent_path(), dir.path());

  TCommon c;
  int asked = 0;
  // The hook stands in for the question put to the user. Answering true creates both missing
  // levels of the path.
  SetQuestionHook([&](const std::string& text) {
    ++asked;
    EXPECT_EQ(text, "Directory does not exist... Create?\r\n\r\n" + (dir / "new/sub").string());
    return true;
  });
  c.SetTempDir((dir / "new/sub").string());
  // The hook captures locals by reference, so it is cleared before they go out of scope.
  SetQuestionHook({});
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fs::is_directory(dir / "new/sub"));
  EXPECT_EQ(c.TempDir(), (dir / "new/sub").string());
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

TEST(ZipCommon, FileTypeNamesFromTheMimeDatabase) {
  vsktest::TempDir dir;
  vsktest::WriteFile(dir / "mime/globs2", "# comment\n50:application/zip:*.zip\n50:application/x-tar:*.tar\n"
                                          "55:application/x-compressed-tar:*.tar.gz\n50:text/x-Makefile:Makefile:cs\n");
  vsktest::WriteFile(dir / "mime/application/zip.xml",
                     "<mime-type type=\"application/zip\">\n  <comment>Zip archive</comment>\n"
                     "  <comment xml:lang=\"de\">Zip-Archiv</comment>\n</mime-type>\n");
  vsktest::WriteFile(dir / "mime/application/x-compressed-tar.xml", "  <comment>Tar archive (gzip)</comment>\n");
  // XDG_DATA_HOME points at a private MIME database, and XDG_DATA_DIRS at a missing folder, so no
  // system database affects the results.
  vsktest::ScopedEnv home("XDG_DATA_HOME", dir.str());
  vsktest::ScopedEnv sys("XDG_DATA_DIRS", (dir / "none").string());
  // Globs match without regard to case ("Archive.ZIP" finds *.zip) unless a line carries the "cs"
  // flag, as Makefile's does; that is why "makefile" finds no type.
  EXPECT_EQ(GetFileTypeName("/x/Archive.ZIP"), "Zip archive");
  EXPECT_EQ(GetFileTypeName("a.tar.gz"), "Tar archive (gzip)");
  EXPECT_EQ(MimeTypeOfName("Makefile"), "text/x-Makefile");
  EXPECT_EQ(MimeTypeOfName("makefile"), "");
  // A type without a comment, or no type at all: the extension's name.
  EXPECT_EQ(GetFileTypeName("data.tar"), "TAR File");
  EXPECT_EQ(GetFileTypeName("notes.xyz"), "XYZ File");
  EXPECT_EQ(GetFileTypeName("README"), " File");
}

}  // namespace
}  // namespace vsk
