// Converting archives written by Debian's archivers into ZIP, JAR, tar and
// tar.gz, checked with the peer tools against the original files.

#include "archive/tools/arc2arc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::ReadFile;
using vsktest::RunTool;
using vsktest::ShellQuote;

using TTree = std::map<std::string, std::string>;

// Regular files below Root by relative name, with their contents.
TTree ReadTree(const fs::path& Root) {
  TTree t;
  // recursive_directory_iterator throws on a path that does not exist, so such a folder yields an
  // empty tree instead; a restore that produced nothing then fails as a content mismatch rather
  // than as an exception.
  if (!fs::exists(Root)) return t;
  // Only regular files are kept, so empty folders never affect a comparison; generic_string gives
  // '/' separators, so keys look like "sub/deep/c.txt" and match the names the tests erase or look
  // up.
  for (const auto& e : fs::recursive_directory_iterator(Root))
    if (e.is_regular_file()) t[fs::relative(e.path(), Root).generic_string()] = ReadFile(e.path());
  return t;
}

// "in.zip" -> "in_zip": each input gets outputs of its own.
std::string Stem(std::string Name) {
  // Every dot is replaced, not just the last: "in.tar" becomes "in_tar", so the target
  // "out/in_tar.zip" cannot clash with "out/in_zip.zip" made from in.zip.
  std::replace(Name.begin(), Name.end(), '.', '_');
  return Name;
}

// is_directory is checked first, so an absent path or a plain file gives false before is_empty is
// reached; a temporary folder deleted by the converter therefore fails the checks that use this.
bool IsEmptyDir(const fs::path& P) { return fs::is_directory(P) && fs::is_empty(P); }

// Each test starts from a fresh TempDir holding a source tree, a snapshot of it and an empty
// temporary folder given to the converter; conv and the recorder vectors keep their settings
// across Convert calls within one test.
class Arc2ArcTest : public ::testing::Test {
 protected:
  // original is read right after the three files are written, so files the tests later add or
  // overwrite in src (only.txt, a new b.bin or a.txt) are not in it, and comparisons still use the
  // first contents.
  void SetUp() override {
    src = dir / "src";
    fs::create_directories(src / "sub/deep");
    vsktest::WriteFile(src / "a.txt", vsktest::TextBytes(30000, 1));
    vsktest::WriteFile(src / "sub/b.bin", vsktest::RandomBytes(7000, 2));
    vsktest::WriteFile(src / "sub/deep/c.txt", vsktest::TextBytes(1500, 3));
    original = ReadTree(src);
    // tmp must exist before SetTempDir; Convert expects it to be empty again after every run,
    // whether or not the run succeeded.
    fs::create_directories(tmp);
    conv.SetTempDir(tmp.string());
  }

  // Runs Command in the source folder; "{out}" stands for the archive.
  std::string Pack(const std::string& Name, std::string Command) {
    // The archive goes into dir, outside src, so a command that packs everything in src, such as
    // the arj '*' one, never picks up its own output.
    const std::string out = (dir / Name).string();
    // Only the first "{out}" is replaced; a command without it makes find return npos, and replace
    // then throws std::out_of_range.
    Command.replace(Command.find("{out}"), 5, ShellQuote(out));
    const auto r = RunTool(Command, src);
    // EXPECT rather than ASSERT: a failed packing is reported with the command and its output, and
    // the path is still returned.
    EXPECT_EQ(r.exitCode, 0) << Command << "\n" << r.output;
    return out;
  }

  // Binds every event of the converter to the log.
  void Record() {
    // note builds one handler per tag; each tag is a string literal, so the captured pointer stays
    // valid as long as conv keeps the handler.
    auto note = [this](const char* Tag) { return [this, Tag](TZipCommon&) { log.push_back(Tag); }; };
    conv.OnExtractActivate = note("extract-activate");
    conv.OnExtractDeactivate = note("extract-deactivate");
    conv.OnCompressActivate = note("compress-activate");
    conv.OnCompressDeactivate = note("compress-deactivate");
    conv.OnIntegrityActivate = note("test-activate");
    conv.OnIntegrityDeactivate = note("test-deactivate");
    // Only the file name is logged, so "sub/b.bin" appears as "extract b.bin"; the handler returns
    // true on every call.
    conv.OnExtractBegin = [this](TZipCommon&, const TReportedEntry&, const std::string& F, int) {
      log.push_back("extract " + fs::path(F).filename().string());
      return true;
    };
    // A false Pass is logged as "CRC FAILED name", which the damaged-input test counts.
    conv.OnExtractEnd = [this](TZipCommon&, const TReportedEntry&, const std::string& F, bool Pass) {
      log.push_back(std::string(Pass ? "extracted " : "CRC FAILED ") + fs::path(F).filename().string());
    };
    conv.OnCompressBegin = [this](TZipCommon&, const TReportedEntry&, const std::string& F, int) {
      log.push_back("compress " + fs::path(F).filename().string());
      return true;
    };
    conv.OnCompressEnd = [this](TZipCommon&, const TReportedEntry&, const std::string& F, bool) {
      log.push_back("compressed " + fs::path(F).filename().string());
    };
    // The integrity events log F as passed in, without taking the filename; the expected logs show
    // bare names arriving here, e.g. "test one-gz.tar".
    conv.OnIntegrityBegin = [this](TZipCommon&, const std::string& F) { log.push_back("test " + F); };
    conv.OnIntegrityStatus = [this](TZipCommon&, const std::string& F, bool Pass) {
      log.push_back((Pass ? "passed " : "failed ") + F);
    };
    conv.OnIntegrityEnd = [this](TZipCommon&, const std::string& F) { log.push_back("tested " + F); };
    // removed keeps the full string for the checks on the last removal; a trailing '/' marks the
    // temporary folder and logs as "remove folder", so expected sequences do not depend on its
    // generated name.
    conv.OnRemoveTempfile = [this](TZipCommon&, const std::string& F) {
      removed.push_back(F);
      log.push_back(F.back() == '/' ? "remove folder" : "remove " + fs::path(F).filename().string());
    };
    conv.OnElapsedTime = [this](TZipCommon&, float) { log.push_back("elapsed"); };
    // Only the code is kept; tests compare these codes as plain numbers.
    conv.OnError = [this](TZipCommon&, const std::string&, const std::string&, const std::string&, int Code) {
      errors.push_back(Code);
    };
  }

  // Clearing the three recorders makes each log describe one run; FileSpec, OutArcMethod,
  // IntegrityCheck and the handlers are not reset and carry over to later calls.
  bool Convert(const std::string& Input, TOutArcType Type, const std::string& Output) {
    log.clear();
    errors.clear();
    removed.clear();
    conv.SetArchiveFile(Input);
    conv.OutArcType = Type;
    conv.NewArchive = Output;
    const bool converted = conv.Activate();
    // Checked even when Activate returns false, so failed and refused runs must also leave the
    // temporary folder empty.
    EXPECT_TRUE(IsEmptyDir(tmp)) << "temporary files left behind";
    return converted;
  }

  // Restores Archive with the peer tool of Type into a fresh folder.
  TTree Restore(const std::string& Archive, TOutArcType Type) {
    // The counter gives each restore its own folder (restored1, restored2, ...), so files from an
    // earlier restore never mix into a later tree.
    const fs::path out = dir / ("restored" + std::to_string(++restores));
    fs::create_directories(out);
    // ZIP and JAR are both read by unzip; -t tests checksums first, so a bad entry fails here even
    // if extraction succeeds.
    if (Type == tyZip || Type == tyJar) {
      const auto t = RunTool("unzip -t " + ShellQuote(Archive));
      EXPECT_EQ(t.exitCode, 0) << t.output;
      EXPECT_EQ(RunTool("unzip -q " + ShellQuote(Archive) + " -d " + ShellQuote(out.string())).exitCode, 0);
    } else if (Type == tyCab) {
      const auto t = RunTool("cabextract -t " + ShellQuote(Archive));
      EXPECT_EQ(t.exitCode, 0) << t.output;
      EXPECT_EQ(RunTool("cabextract -q -d " + ShellQuote(out.string()) + " " + ShellQuote(Archive)).exitCode, 0);
    } else if (Type == tyTar) {
      const auto t = RunTool("tar tvf " + ShellQuote(Archive));
      EXPECT_EQ(t.exitCode, 0) << t.output;
      EXPECT_EQ(RunTool("tar xf " + ShellQuote(Archive) + " -C " + ShellQuote(out.string())).exitCode, 0);
    } else {
      // This branch serves tyTarGzip and any other type: gzip -t checks the compressed stream
      // before tar lists and extracts it.
      EXPECT_EQ(RunTool("gzip -t " + ShellQuote(Archive)).exitCode, 0);
      const auto t = RunTool("tar tvzf " + ShellQuote(Archive));
      EXPECT_EQ(t.exitCode, 0) << t.output;
      EXPECT_EQ(RunTool("tar xzf " + ShellQuote(Archive) + " -C " + ShellQuote(out.string())).exitCode, 0);
    }
    return ReadTree(out);
  }

  // Members initialize in declaration order, so dir exists before tmp is computed from it; src is
  // set only in SetUp. The trash folder used by later tests lies under env's root.
  vsktest::IsolatedEnvironment env;
  vsktest::TempDir dir;
  fs::path src;
  fs::path tmp = dir / "tmp";
  TTree original;
  TArc2Arc conv;
  std::vector<std::string> log;
  std::vector<std::string> removed;
  std::vector<int> errors;
  int restores = 0;
};

// For tyTarGzip, names ending ".tgz" or ".tar.gz" in either case map to ".tar"; a bare ".tar.gz"
// of 7 characters, a plain ".gz" and other names come back unchanged, as does any name for other
// types.
TEST(Arc2ArcNames, DerivedNamesOfTheGzipOutput) {
  EXPECT_EQ(TArc2Arc::DerivedName("/x/a.tgz", tyTarGzip), "/x/a.tar");
  EXPECT_EQ(TArc2Arc::DerivedName("/x/a.TGZ", tyTarGzip), "/x/a.tar");
  EXPECT_EQ(TArc2Arc::DerivedName("/x/a.tar.gz", tyTarGzip), "/x/a.tar");
  EXPECT_EQ(TArc2Arc::DerivedName("/x/A.TAR.GZ", tyTarGzip), "/x/A.TAR");
  EXPECT_EQ(TArc2Arc::DerivedName(".tar.gz", tyTarGzip), ".tar.gz");  // not longer than 7
  EXPECT_EQ(TArc2Arc::DerivedName("/x/a.gz", tyTarGzip), "/x/a.gz");
  EXPECT_EQ(TArc2Arc::DerivedName("/x/a.zip", tyTarGzip), "/x/a.zip");
  EXPECT_EQ(TArc2Arc::DerivedName("/x/a.tgz", tyTar), "/x/a.tgz");
  EXPECT_EQ(TArc2Arc::DerivedName("/x/a.tar.gz", tyZip), "/x/a.tar.gz");
  EXPECT_TRUE(TArc2Arc::OutputTypeSupported(tyZip) && TArc2Arc::OutputTypeSupported(tyJar) &&
              TArc2Arc::OutputTypeSupported(tyTar) && TArc2Arc::OutputTypeSupported(tyTarGzip) &&
              TArc2Arc::OutputTypeSupported(tyCab));
}

TEST_F(Arc2ArcTest, EveryInputToEveryOutput) {
  for (const char* tool : {"zip", "unzip", "tar", "gzip", "jlha", "arj", "gcab", "cabextract"}) ASSERT_TRUE(vsktest::HaveTool(tool)) << tool;
  struct TInput {
    std::string Name;
    std::string Command;
    bool WholeTree;
  };
  // WholeTree is false only for gzip, which compresses a.txt alone; the arj mask is quoted so the
  // shell passes '*' to arj instead of expanding it.
  const std::vector<TInput> inputs = {
      {"in.zip", "zip -q -r -X {out} a.txt sub", true},
      {"in.tar", "tar cf {out} a.txt sub", true},
      {"in.lzh", "jlha a {out} a.txt sub", true},
      {"in.arj", "arj a -y -r {out} '*'", true},
      {"in.gz", "gzip -c a.txt > {out}", false},
      {"in.cab", "gcab -cz {out} a.txt sub/b.bin sub/deep/c.txt", true},
  };
  struct TOutput {
    TOutArcType Type;
    std::string Ext;
  };
  // The tar.gz target ends in "-gz.tgz"; by DerivedName the tar becomes "in_zip-gz.tar" and the
  // gzip output "in_zip-gz.tar.gz", which is what made is built from below.
  const std::vector<TOutput> outputs = {
      {tyZip, ".zip"}, {tyJar, ".jar"}, {tyTar, ".tar"}, {tyTarGzip, "-gz.tgz"}, {tyCab, ".cab"}};
  Record();
  for (const auto& in : inputs) {
    const std::string input = Pack(in.Name, in.Command);
    const std::string before = ReadFile(input);
    for (const auto& out : outputs) {
      SCOPED_TRACE(in.Name + " -> " + out.Ext);
      const std::string target = (dir / ("out/" + Stem(in.Name) + out.Ext)).string();
      EXPECT_TRUE(Convert(input, out.Type, target));
      // gtest evaluates the streamed message only when the check fails, so errors.front() is
      // reached only with a non-empty vector.
      EXPECT_TRUE(errors.empty()) << errors.front();
      const std::string made = out.Type == tyTarGzip ? (dir / ("out/" + Stem(in.Name) + "-gz.tar.gz")).string()
                                                     : target;
      ASSERT_TRUE(fs::exists(made));
      if (out.Type == tyTarGzip) {
        // After a tar.gz run NewArchive holds the .tar.gz path actually produced.
        EXPECT_EQ(conv.NewArchive, made);
        EXPECT_TRUE(fs::exists(dir / ("out/" + Stem(in.Name) + "-gz.tar"))) << "the tar stays beside";
      }
      TTree got = Restore(made, out.Type);
      // A JAR gets a manifest the input never held, so it is dropped before comparing.
      if (out.Type == tyJar) got.erase("META-INF/MANIFEST.MF");
      const TTree want = in.WholeTree ? original : TTree{{"a.txt", original.at("a.txt")}};
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want) << "contents differ";
      // One removal per extracted file and one for the folder, last.
      ASSERT_EQ(removed.size(), want.size() + 1);
      EXPECT_EQ(removed.back().back(), '/');
      // rfind at position 0 matches only at the start, so the folder's reported name must begin
      // with "vsk".
      EXPECT_EQ(removed.back().rfind("vsk", 0), 0u);
    }
    // Read once before the five conversions and compared after all of them.
    EXPECT_EQ(ReadFile(input), before) << "the input is never changed";
  }
}

TEST_F(Arc2ArcTest, EventsFireInOrder) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  // Written after the snapshot, so only.txt is not in original and is the sole entry of one.zip.
  vsktest::WriteFile(src / "only.txt", "one file\n");
  const std::string input = Pack("one.zip", "zip -q -X {out} only.txt");
  Record();
  Convert(input, tyTar, (dir / "one.tar").string());
  EXPECT_TRUE(errors.empty());
  // Checked exactly: extraction, compression, the integrity test of the new archive, then cleanup,
  // with the elapsed event between the file removal and the folder removal.
  const std::vector<std::string> want = {
      "extract-activate", "extract only.txt", "extracted only.txt", "extract-deactivate",
      "compress-activate", "compress only.txt", "compressed only.txt", "compress-deactivate",
      "test-activate", "test only.txt", "passed only.txt", "tested only.txt", "test-deactivate",
      "remove only.txt", "elapsed", "remove folder"};
  EXPECT_EQ(log, want);

  // With tar.gz the gzip step ends the compression, and the result is tested.
  Convert(input, tyTarGzip, (dir / "one-gz.tgz").string());
  EXPECT_TRUE(errors.empty());
  const std::vector<std::string> wantGz = {
      "extract-activate", "extract only.txt", "extracted only.txt", "extract-deactivate",
      "compress-activate", "compress only.txt", "compressed only.txt",
      "compress one-gz.tar", "compressed one-gz.tar.gz", "compress-deactivate",
      "test-activate", "test one-gz.tar", "passed one-gz.tar", "tested one-gz.tar", "test-deactivate",
      "remove only.txt", "elapsed", "remove folder"};
  EXPECT_EQ(log, wantGz);

  // No status handler: no test runs although IntegrityCheck is on.
  conv.OnIntegrityStatus = nullptr;
  Convert(input, tyZip, (dir / "one.zip.out").string());
  EXPECT_EQ(std::count(log.begin(), log.end(), "test-activate"), 0);
  // IntegrityCheck off: no test either.
  Record();
  conv.IntegrityCheck = false;
  Convert(input, tyZip, (dir / "two.zip").string());
  EXPECT_EQ(std::count(log.begin(), log.end(), "test-activate"), 0);
  EXPECT_TRUE(fs::exists(dir / "two.zip"));
}

TEST_F(Arc2ArcTest, NestedTarOfATgzInput) {
  ASSERT_TRUE(vsktest::HaveTool("tar"));
  // tar czf makes a gzip-compressed tar, so the converter meets a tar inside the gzip layer and
  // asks OnNestedTarFile about it.
  const std::string input = Pack("in.tgz", "tar czf {out} a.txt sub");
  Record();
  bool asked = false;
  conv.OnNestedTarFile = [&](TZipCommon&, const std::string&) {
    asked = true;
    return true;
  };
  Convert(input, tyZip, (dir / "from-tgz.zip").string());
  EXPECT_TRUE(asked);
  EXPECT_TRUE(errors.empty());
  // The intermediate tar is not part of the new archive.
  EXPECT_TRUE(Restore((dir / "from-tgz.zip").string(), tyZip) == original);
}

TEST_F(Arc2ArcTest, MasksSelectEntries) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  const std::string input = Pack("in.zip", "zip -q -r -X {out} a.txt sub");
  Record();
  // The mask matches in subfolders too: sub/deep/c.txt is kept with a.txt, and only sub/b.bin is
  // left out, as want shows.
  conv.FileSpec = {"*.txt"};
  Convert(input, tyTar, (dir / "txt.tar").string());
  TTree want = original;
  want.erase("sub/b.bin");
  EXPECT_TRUE(Restore((dir / "txt.tar").string(), tyTar) == want);
}

TEST_F(Arc2ArcTest, DamagedInputReportsTheFailedCheck) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  // 4000 'b' bytes replace the random b.bin; with zip -0 they are stored as is, so a run of 200
  // 'b' can be found in the archive bytes.
  vsktest::WriteFile(src / "sub/b.bin", std::string(4000, 'b'));
  const std::string input = Pack("bad.zip", "zip -q -0 -r -X {out} a.txt sub");
  std::string bytes = ReadFile(input);
  const auto at = bytes.find(std::string(200, 'b'));
  ASSERT_NE(at, std::string::npos);
  // One changed byte inside the stored data keeps the archive readable but makes b.bin's checksum
  // fail on extraction, while a.txt and c.txt stay intact.
  bytes[at + 100] = 'X';
  vsktest::WriteFile(input, bytes);

  Record();
  Convert(input, tyZip, (dir / "fromBad.zip").string());
  EXPECT_EQ(std::count(log.begin(), log.end(), "CRC FAILED b.bin"), 1) << ::testing::PrintToString(log);
  EXPECT_EQ(std::count(log.begin(), log.end(), "extracted a.txt"), 1);
  EXPECT_TRUE(IsEmptyDir(tmp));
  // The damaged file is not given a sound checksum in the new archive, so
  // its test cannot pass it; the others are converted and tested.
  for (const auto& line : log) EXPECT_FALSE(line.starts_with("passed") && line.ends_with("b.bin")) << line;
  EXPECT_EQ(std::count(log.begin(), log.end(), "passed a.txt"), 1) << ::testing::PrintToString(log);
  TTree want = original;
  want.erase("sub/b.bin");
  // The restored tree must equal the original without sub/b.bin, so unzip finds no b.bin in the
  // new archive.
  EXPECT_TRUE(Restore((dir / "fromBad.zip").string(), tyZip) == want);

  // Without an end handler the failure still reaches OnError.
  conv.OnExtractEnd = nullptr;
  Convert(input, tyZip, (dir / "fromBad2.zip").string());
  EXPECT_EQ(std::count(errors.begin(), errors.end(), 25151), 1);
}

// Entries of one name: the later one takes the earlier one's place in the
// temporary folder, so the new archive cannot hold both. The entry left out
// is named, and the run is no success; an existing output stays.
TEST_F(Arc2ArcTest, EntriesOfOneNameAreReportedLeftOut) {
  ASSERT_TRUE(vsktest::HaveTool("zip") && vsktest::HaveTool("tar"));
  // c.txt's name has the same length as a.txt, so the byte patch below renames it without moving
  // any offsets in the zip.
  vsktest::WriteFile(src / "c.txt", "the second a.txt, longer");
  const std::string zip = Pack("twice.zip", "zip -q -X {out} a.txt c.txt sub/b.bin");
  // Two replacements are expected, matching the local header and central directory where a zip
  // stores each name.
  ASSERT_EQ(vsktest::PatchFile(zip, "c.txt", "a.txt"), 2);
  const std::string tar = Pack("twice.tar", "tar cf {out} a.txt sub/b.bin");
  vsktest::WriteFile(src / "a.txt", "a.txt again");
  // tar rf appends a second a.txt after the first, with the contents written just above.
  ASSERT_EQ(RunTool("tar rf " + ShellQuote(tar) + " a.txt", src).exitCode, 0);

  Record();
  std::vector<std::string> leftOut;
  // The handler also checks that Sender is conv itself; each report is kept as "name: reason".
  conv.OnEntryLeftOut = [&](TZipCommon& Sender, const std::string& Name, const std::string& Reason) {
    EXPECT_EQ(&Sender, &conv);
    leftOut.push_back(Name + ": " + Reason);
  };
  // Types the converter cannot write are skipped; the enum's numeric value keeps each output name
  // apart.
  for (const TOutArcType type : {tyBh, tyCab, tyLzh, tyZip, tyTar, tyTarGzip, tyJar}) {
    SCOPED_TRACE(type);
    if (!TArc2Arc::OutputTypeSupported(type)) continue;
    leftOut.clear();
    const std::string out = (dir / ("from-zip" + std::to_string(type) + ".out")).string();
    // The run returns false while errors stays empty: the duplicate is reported only through
    // OnEntryLeftOut, once, naming a.txt.
    EXPECT_FALSE(Convert(zip, type, out));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(leftOut, std::vector<std::string>{std::string("a.txt: ") + kLeftOutSameName});
  }
  leftOut.clear();
  Convert(tar, tyZip, (dir / "from-tar.zip").string());
  EXPECT_EQ(leftOut, std::vector<std::string>{std::string("a.txt: ") + kLeftOutSameName});
  // The new archive holds the later entry.
  EXPECT_EQ(Restore((dir / "from-tar.zip").string(), tyZip).at("a.txt"), "a.txt again");

  // Over an existing output the old one stays; without the handler the
  // entry is reported as an error with the reason.
  conv.OnEntryLeftOut = nullptr;
  // old.zip holds plain text, not a zip; even with overwrite answered, the failing run must leave
  // it as it was.
  const std::string old = (dir / "old.zip").string();
  vsktest::WriteFile(old, "an older output");
  conv.OnFileExists = [](TZipCommon&, const std::string&) { return omOverwrite; };
  std::vector<std::string> details;
  // Replaces Record's error handler so each error's file name and extra text are kept along with
  // the code.
  conv.OnError = [&](TZipCommon&, const std::string& F, const std::string& X, const std::string&, int Code) {
    details.push_back(F + ": " + X);
    errors.push_back(Code);
  };
  EXPECT_FALSE(Convert(zip, tyZip, old));
  EXPECT_EQ(ReadFile(old), "an older output");
  ASSERT_FALSE(errors.empty());
  // Without the left-out handler the same case arrives as error 25136, with the entry as file name
  // and the reason as text.
  EXPECT_EQ(errors.front(), 25136);
  EXPECT_EQ(details.front(), std::string("a.txt: ") + kLeftOutSameName);
}

TEST_F(Arc2ArcTest, ZipToLzhForLhasa) {
  ASSERT_TRUE(vsktest::HaveTool("zip") && vsktest::HaveTool("lhasa"));
  const std::string input = Pack("in.zip", "zip -q -r -X {out} a.txt sub");
  const std::string out = (dir / "out.lzh").string();
  // No recorders are bound here; lhasa tests the result, then extracts it into its own folder,
  // which must match the original tree.
  Convert(input, tyLzh, out);
  const auto t = vsktest::RunTool("lhasa t " + vsktest::ShellQuote(out));
  EXPECT_EQ(t.exitCode, 0) << t.output;
  const fs::path x = dir / "lzh-x";
  fs::create_directories(x);
  EXPECT_EQ(vsktest::RunTool("lhasa x " + vsktest::ShellQuote(out), x).exitCode, 0);
  EXPECT_EQ(ReadTree(x), original);
}

TEST_F(Arc2ArcTest, RefusalsWriteNothing) {
  ASSERT_TRUE(vsktest::HaveTool("zip") && vsktest::HaveTool("gcab"));
  const std::string input = Pack("in.zip", "zip -q -r -X {out} a.txt sub");
  Record();

  // The output is the input: by the same name, or through the derived tar.
  const std::string before = ReadFile(input);
  // Activate is called directly so the exception can be caught; errors is cleared by hand instead
  // of by Convert.
  conv.SetArchiveFile(input);
  conv.OutArcType = tyZip;
  conv.NewArchive = input;
  errors.clear();
  try {
    conv.Activate();
    ADD_FAILURE() << "no exception";
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.Code, 25191);
  }
  // The refusal is both thrown and passed to OnError, with the same code.
  EXPECT_EQ(errors, std::vector<int>{25191});
  const std::string tar = Pack("same.tar", "tar cf {out} a.txt");
  conv.SetArchiveFile(tar);
  conv.OutArcType = tyTarGzip;
  conv.NewArchive = (dir / "same.tgz").string();
  // Adding to same.tgz would go through its derived tar, same.tar, which is the input itself; that
  // is refused too. OutArcMethod is put back so later runs create new archives.
  conv.OutArcMethod = amAddToArc;
  EXPECT_THROW(conv.Activate(), E_RAISE);
  conv.OutArcMethod = amCreateNew;
  EXPECT_EQ(ReadFile(input), before);
  EXPECT_FALSE(fs::exists(dir / "same.tar.gz"));

  // An input type without a reader.
  const std::string ha = (dir / "in.ha").string();
  // The bytes only need to be classified as atHA, which the assertion below checks before
  // converting.
  vsktest::WriteFile(ha, std::string("HA\x01\x00", 4) + std::string(40, 'x'));
  conv.SetArchiveFile(ha);
  ASSERT_EQ(conv.ArcType(), atHA);
  conv.OutArcType = tyZip;
  conv.NewArchive = (dir / "cab.zip").string();
  errors.clear();
  try {
    conv.Activate();
    ADD_FAILURE() << "no exception";
  } catch (const E_RAISE& e) {
    // Refused with 25243: no output is made and the temporary folder stays empty.
    EXPECT_EQ(e.Code, 25243);
  }
  EXPECT_FALSE(fs::exists(dir / "cab.zip"));
  EXPECT_TRUE(IsEmptyDir(tmp));
}

TEST_F(Arc2ArcTest, ExistingOutput) {
  ASSERT_TRUE(vsktest::HaveTool("zip") && vsktest::HaveTool("unzip"));
  const std::string input = Pack("in.zip", "zip -q -r -X {out} a.txt sub");
  vsktest::WriteFile(dir / "old.txt", "kept from before\n");
  const std::string out = (dir / "out.zip").string();
  // -j stores old.txt without its folder, so the archive holds the entry "old.txt".
  ASSERT_EQ(RunTool("zip -q -j " + ShellQuote(out) + " " + ShellQuote((dir / "old.txt").string())).exitCode, 0);
  const std::string old = ReadFile(out);
  Record();

  // No handler while asking is on: nothing happens.
  Convert(input, tyZip, out);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ReadFile(out), old);

  // Declined.
  std::vector<std::string> asked;
  TOverwriteMode answer = omSkip;
  // answer is captured by reference, so changing it changes what the next run is told.
  conv.OnFileExists = [&](TZipCommon&, const std::string& F) {
    asked.push_back(F);
    return answer;
  };
  Convert(input, tyZip, out);
  EXPECT_EQ(asked, std::vector<std::string>{out});
  EXPECT_EQ(ReadFile(out), old);

  // A run that fails leaves the old archive in place: the input holds
  // nothing the selection takes.
  answer = omOverwrite;
  // No entry matches "*.none", so the run fails; the old archive stays and is not tested in place
  // of a new one. FileSpec is cleared afterwards so later runs take every entry.
  conv.FileSpec = {"*.none"};
  Convert(input, tyZip, out);
  EXPECT_EQ(ReadFile(out), old);
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(std::count(log.begin(), log.end(), "test-activate"), 0) << "the old archive passed for the new one";
  conv.FileSpec.clear();

  // Accepted: replaced by the new content alone.
  Convert(input, tyZip, out);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(Restore(out, tyZip) == original);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().rfind("vsk", 0), 0u) << "staging left: " << e.path();

  // Adding keeps what the archive held.
  conv.OutArcMethod = amAddToArc;
  // old.txt is added again because the overwrite dropped it; with amAddToArc the converted entries
  // join it.
  ASSERT_EQ(RunTool("zip -q -j " + ShellQuote(out) + " " + ShellQuote((dir / "old.txt").string())).exitCode, 0);
  Convert(input, tyZip, out);
  TTree want = original;
  want["old.txt"] = "kept from before\n";
  EXPECT_TRUE(Restore(out, tyZip) == want);

  // A tar.gz is asked about by its .gz: declined, nothing is made.
  conv.OutArcMethod = amCreateNew;
  // g.tar.gz is the name DerivedName gives for g.tgz's output, and that path is what the handler
  // is asked about.
  ASSERT_EQ(RunTool("tar czf g.tar.gz old.txt", dir.path()).exitCode, 0);
  const std::string oldGz = ReadFile(dir / "g.tar.gz");
  answer = omSkip;
  asked.clear();
  Convert(input, tyTarGzip, (dir / "g.tgz").string());
  EXPECT_EQ(asked, std::vector<std::string>{(dir / "g.tar.gz").string()});
  EXPECT_EQ(ReadFile(dir / "g.tar.gz"), oldGz);
  // Declining stops the run before the tar is written.
  EXPECT_FALSE(fs::exists(dir / "g.tar"));
  EXPECT_TRUE(log.empty());
  // Accepted: the new content alone.
  answer = omOverwrite;
  Convert(input, tyTarGzip, (dir / "g.tgz").string());
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(Restore((dir / "g.tar.gz").string(), tyTarGzip) == original);
  // An accepted tar.gz run leaves g.tar beside the .gz.
  EXPECT_TRUE(fs::exists(dir / "g.tar"));
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().rfind("vsk", 0), 0u) << "staging left: " << e.path();
}

// An existing tar.gz output beside a file at its tar's name: both are
// asked about, and declining either leaves both. Only the very files
// agreed to are replaced (to the Trash): a file saved at the output's name
// after the answer stays, and the run says it failed.
TEST_F(Arc2ArcTest, OnlyTheFilesAgreedToAreReplaced) {
  ASSERT_TRUE(vsktest::HaveTool("tar") && vsktest::HaveTool("gzip"));
  const std::string input = Pack("in.tar", "tar cf {out} a.txt sub");
  // The trash lies under env's isolated home, so replaced files can be read back from it.
  const fs::path trash = env.root() / "home/.local/share/Trash/files";
  vsktest::WriteFile(dir / "old.txt", "kept from before\n");
  ASSERT_EQ(RunTool("tar czf g.tar.gz old.txt", dir.path()).exitCode, 0);
  // A file at the tar's name that no conversion made, so it too must be agreed to before being
  // replaced.
  vsktest::WriteFile(dir / "g.tar", "someone's tar");
  const std::string oldGz = ReadFile(dir / "g.tar.gz");
  Record();
  std::vector<std::string> asked;
  std::string decline;
  conv.OnFileExists = [&](TZipCommon&, const std::string& F) {
    asked.push_back(fs::path(F).filename().string());
    // Declines only the file named by decline; with decline empty no filename matches, so both are
    // accepted.
    return fs::path(F).filename() == decline ? omSkip : omOverwrite;
  };
  for (const char* no : {"g.tar.gz", "g.tar"}) {
    SCOPED_TRACE(no);
    asked.clear();
    decline = no;
    Convert(input, tyTarGzip, (dir / "g.tgz").string());
    // The .gz is asked about first; declining it ends the run without asking about g.tar.
    EXPECT_EQ(asked, (decline == "g.tar" ? std::vector<std::string>{"g.tar.gz", "g.tar"}
                                         : std::vector<std::string>{"g.tar.gz"}));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ReadFile(dir / "g.tar.gz"), oldGz);
    EXPECT_EQ(ReadFile(dir / "g.tar"), "someone's tar");
  }

  decline.clear();
  asked.clear();
  Convert(input, tyTarGzip, (dir / "g.tgz").string());
  EXPECT_EQ(asked, (std::vector<std::string>{"g.tar.gz", "g.tar"}));
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(Restore((dir / "g.tar.gz").string(), tyTarGzip) == original);
  // The tar left beside the .gz is exactly what the .gz decompresses to.
  EXPECT_TRUE(RunTool("gzip -dc " + ShellQuote((dir / "g.tar.gz").string())).output == ReadFile(dir / "g.tar"));
  // Both replaced files sit in the trash under their own names.
  EXPECT_EQ(ReadFile(trash / "g.tar"), "someone's tar");
  EXPECT_EQ(ReadFile(trash / "g.tar.gz"), oldGz);

  // The handler puts new contents at the path after being asked; the run must then fail, keep that
  // file and trash nothing.
  conv.OnFileExists = [&](TZipCommon&, const std::string& F) {
    fs::remove(F);
    vsktest::WriteFile(F, "saved after the answer");
    return omOverwrite;
  };
  const std::string out = (dir / "z.zip").string();
  vsktest::WriteFile(out, "asked about");
  Convert(input, tyZip, out);
  EXPECT_FALSE(errors.empty());
  EXPECT_EQ(ReadFile(out), "saved after the answer");
  EXPECT_FALSE(fs::exists(trash / "z.zip"));
}

// A tar made by an earlier conversion is not the tar of a later tar.gz of
// that name: it goes to the trash, and so does that one's tar when the
// tar.gz is made again.
TEST_F(Arc2ArcTest, TarThenTarGzKeepsTheFirstOutput) {
  ASSERT_TRUE(vsktest::HaveTool("tar") && vsktest::HaveTool("gzip"));
  const std::string input = Pack("in.tar", "tar cf {out} a.txt sub");
  const fs::path trash = env.root() / "home/.local/share/Trash/files";
  Record();
  // A plain tar conversion first writes r.tar, the later tar.gz's derived tar name.
  Convert(input, tyTar, (dir / "r.tar").string());
  EXPECT_TRUE(errors.empty());
  const std::string first = ReadFile(dir / "r.tar");
  EXPECT_TRUE(Restore((dir / "r.tar").string(), tyTar) == original);

  conv.OnFileExists = [](TZipCommon&, const std::string&) { return omOverwrite; };
  // Each tar.gz run trashes the r.tar present before it; the second finds r.tar already in the
  // trash, which is kept, so its tar lands as r.2.tar.
  for (const char* trashed : {"r.tar", "r.2.tar"}) {
    SCOPED_TRACE(trashed);
    // Read before each run: first the plain conversion's tar, then the tar the first tar.gz run
    // left.
    const std::string before = ReadFile(dir / "r.tar");
    Convert(input, tyTarGzip, (dir / "r.tar.gz").string());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(Restore((dir / "r.tar.gz").string(), tyTarGzip) == original);
    EXPECT_EQ(ReadFile(trash / trashed), before);
    EXPECT_TRUE(RunTool("gzip -dc " + ShellQuote((dir / "r.tar.gz").string())).output == ReadFile(dir / "r.tar"));
  }
  EXPECT_EQ(ReadFile(trash / "r.tar"), first);
}

TEST_F(Arc2ArcTest, GzipOutputNames) {
  ASSERT_TRUE(vsktest::HaveTool("tar"));
  const std::string input = Pack("in.tar", "tar cf {out} a.txt sub");
  Record();
  // "n.zip" has neither tar.gz ending, so DerivedName keeps it: the tar is written to n.zip and
  // the gzip output to n.zip.gz, which becomes NewArchive.
  Convert(input, tyTarGzip, (dir / "n.zip").string());
  EXPECT_TRUE(fs::exists(dir / "n.zip"));
  EXPECT_TRUE(fs::exists(dir / "n.zip.gz"));
  EXPECT_EQ(conv.NewArchive, (dir / "n.zip.gz").string());
  EXPECT_TRUE(Restore((dir / "n.zip.gz").string(), tyTarGzip) == original);
  Convert(input, tyTarGzip, (dir / "m.tar.gz").string());
  EXPECT_TRUE(fs::exists(dir / "m.tar"));
  EXPECT_TRUE(Restore((dir / "m.tar.gz").string(), tyTarGzip) == original);
}

TEST_F(Arc2ArcTest, HostileNamesStayInsideAndCancelCleansUp) {
  ASSERT_TRUE(vsktest::HaveTool("tar"));
  // A tar holding "../escape.txt" and an absolute name.
  vsktest::WriteFile(dir / "escape.txt", "outside\n");
  // With P, tar keeps the leading "../" and the absolute path of a.txt in the entry names instead
  // of stripping them.
  const std::string input =
      Pack("hostile.tar", "tar cPf {out} ../escape.txt " + ShellQuote((src / "a.txt").string()) + " sub");
  // Removed after packing, so its reappearance in dir or tmp can only come from extraction.
  fs::remove(dir / "escape.txt");
  Record();
  Convert(input, tyTar, (dir / "safe.tar").string());
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_FALSE(fs::exists(tmp / "escape.txt"));
  // At least one entry is reported with 25244, while the remaining entries are still converted, as
  // sub/b.bin shows.
  EXPECT_NE(std::count(errors.begin(), errors.end(), 25244), 0);
  const auto listing = RunTool("tar tf " + ShellQuote((dir / "safe.tar").string()));
  EXPECT_EQ(listing.exitCode, 0);
  EXPECT_EQ(listing.output.find(".."), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("sub/b.bin"), std::string::npos) << listing.output;
  // rfind at 0 checks the first listed name, the search for "\n/" every later one.
  EXPECT_EQ(listing.output.rfind('/', 0), std::string::npos) << "no absolute names";
  EXPECT_EQ(listing.output.find("\n/"), std::string::npos) << "no absolute names";

  // Cancelled while extracting: nothing is written, everything is removed.
  conv.OnExtractBegin = [this](TZipCommon&, const TReportedEntry&, const std::string&, int Count) {
    if (Count == 1) conv.SetCancel(true);
    return true;
  };
  Convert(input, tyZip, (dir / "cancelled.zip").string());
  EXPECT_FALSE(fs::exists(dir / "cancelled.zip"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "compress-activate"), 0);
  // Cleanup still runs and ends with the folder removal, compression never starts, and Convert has
  // already required tmp to end empty.
  EXPECT_EQ(log.back(), "remove folder");
}

}  // namespace
}  // namespace vsk
