// tar.gz runs of the tar writer: the archive and its tar are never taken
// for sources, a tar of the name that the run did not make goes to the
// trash, an existing tar.gz keeps its entries, and sources of a move stay
// until the .gz is committed. Results are checked with GNU tar and gzip.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/formats/tar/tarwriter.h"

#include <zlib.h>

#include <optional>

#include "archive/formats/targz/untargz.h"
#include "base/messages.h"
#include "tests/archive/formats/zip/zipwrite_support.h"
#include "tests/support/tarbuild.h"

namespace vsktest {
namespace {

using TarWriter = Writer<vsk::TTar>;

std::string Spec(const fs::path& dir) { return (dir / "*").string(); }

// GNU tar's names of a tar.gz, sorted.
std::vector<std::string> GzNames(const fs::path& gz) {
  auto names = GnuTarLines("tzf", gz);
  std::sort(names.begin(), names.end());
  return names;
}

// gzip accepts the .gz, and the tar beside it is what it holds.
void ExpectPair(const fs::path& tar) {
  const fs::path gz = tar.string() + ".gz";
  const auto t = RunTool("gzip -t " + ShellQuote(gz.string()));
  EXPECT_EQ(t.exitCode, 0) << t.output;
  const auto d = RunTool("gzip -dc " + ShellQuote(gz.string()));
  EXPECT_TRUE(d.output == ReadFile(tar)) << "the tar beside the .gz differs from the one inside";
}

std::vector<std::string> Scratch(const fs::path& dir) {
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("vsk", 0) == 0) left.push_back(e.path().string());
  return left;
}

class TarGzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveTool("gzip")) << "gzip missing";
    ASSERT_TRUE(HaveTool("tar")) << "GNU tar missing";
  }
  IsolatedEnvironment env;
  TempDir tmp;
  fs::path src = tmp / "src";
  fs::path trash = env.root() / "home/.local/share/Trash/files";

  // A tar.gz writer of dir/x.tar.gz that answers every question with yes.
  std::unique_ptr<TarWriter> Make(const fs::path& dir) {
    auto w = std::make_unique<TarWriter>(dir / "x.tar.gz");
    EXPECT_TRUE(w->z.SetCompressMethod(vsk::cmTarGzip));
    w->z.SetArchiveFile((dir / "x.tar.gz").string());
    w->z.OnFileExists = [](vsk::TZipCommon&, const std::string&, vsk::TDateTime) { return vsk::omOverwrite; };
    w->z.OnReplaceFile = [](vsk::TZipCommon&, const std::string&, const std::string&, vsk::TDateTime,
                            vsk::TDateTime, vsk::UInt32, vsk::UInt32, int, int) { return true; };
    w->z.OnRenameDupeFile = [](vsk::TZipCommon&, const std::string&) -> std::optional<std::string> {
      return std::nullopt;
    };
    return w;
  }
};

// The deflate stream after the gzip header of the member Gz, inflated by
// zlib: Whole when it ends exactly where the 8-byte trailer begins, so the
// file is one member.
std::string MemberStream(const std::string& Gz, bool& Whole) {
  Whole = false;
  if (Gz.size() < 18 || static_cast<unsigned char>(Gz[3]) != 0x08) return {};
  const std::size_t start = Gz.find('\0', 10) + 1;
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Gz.data() + start));
  z.avail_in = static_cast<uInt>(Gz.size() - start);
  std::string out;
  std::vector<unsigned char> buf(1 << 16);
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    r = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
  }
  Whole = r == Z_STREAM_END && z.avail_in == 8;
  inflateEnd(&z);
  return out;
}

// Through libdeflate's blocks or zlib's stream, on one thread or four, the
// tar.gz is one gzip member that gzip, 7z, bsdtar, GNU tar and our own
// reader take whole.
TEST_F(TarGzTest, OneMemberOnEveryThreadCountAndEngine) {
  ASSERT_TRUE(HaveTool("7z")) << "7z missing";
  ASSERT_TRUE(HaveTool("bsdtar")) << "bsdtar missing";
  Tree tree = {{"text.txt", TextBytes(3 << 20, 71)},
               {"noise.bin", RandomBytes(2 << 20, 72)},
               {"zeros.bin", std::string(1536 << 10, '\0')}};
  for (int i = 0; i < 50; ++i) tree["small/f" + std::to_string(i) + ".txt"] = TextBytes(3000 + 17 * i, 100 + i);
  MakeTree(src, tree);
  for (const auto engine : {vsk::deLibdeflate, vsk::deZlib}) {
    for (const int threads : {1, 4}) {
      const std::string how = std::string(engine == vsk::deZlib ? "zlib" : "libdeflate") + std::to_string(threads);
      SCOPED_TRACE(how);
      const fs::path dir = tmp / how;
      fs::create_directories(dir);
      auto w = Make(dir);
      w->z.Configure({.ThreadCount = threads, .DeflateEngine = engine});
      EXPECT_EQ(w->Add({Spec(src)}), static_cast<int>(tree.size()));
      EXPECT_TRUE(w->errors.empty());
      const fs::path gz = dir / "x.tar.gz";
      ExpectPair(dir / "x.tar");
      bool whole = false;
      EXPECT_TRUE(MemberStream(ReadFile(gz), whole) == ReadFile(dir / "x.tar"));
      EXPECT_TRUE(whole) << "not one member";
      auto r = RunTool("7z t " + ShellQuote(gz.string()));
      EXPECT_EQ(r.exitCode, 0) << r.output;
      r = RunTool("bsdtar -tzf " + ShellQuote(gz.string()));
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_NE(r.output.find("small/f49.txt"), std::string::npos);
      GnuTarExtract("xzf", gz, dir / "gnu");
      EXPECT_TRUE(SameTree(ReadTree(dir / "gnu"), tree));
      vsk::TUnGZip ours;
      ours.SetArchiveFile(gz.string());
      ours.Configure({.ExtractDir = (dir / "ours").string(), .FileSpec = std::vector<std::string>{"*.*"}});
      // The tar inside is what is compared: it is not unpacked.
      ours.OnNestedTarFile = [](vsk::TZipCommon&, const std::string&) { return false; };
      std::vector<int> errors;
      ours.OnError = [&](vsk::TZipCommon&, const std::string&, const std::string&, const std::string&, int c) {
        errors.push_back(c);
      };
      EXPECT_EQ(ours.Extract(), 1);
      EXPECT_TRUE(errors.empty());
      EXPECT_TRUE(ReadFile(dir / "ours/x.tar") == ReadFile(dir / "x.tar"));
    }
  }
}

// The archive lies in the folder being moved into it, beside a tar of its
// name that another program made: that tar is a source the run would put
// its tar in place of, so the run is refused. Without it the move goes,
// and plain adds run there again: the tar beside the .gz that holds what
// the .gz holds is the archive's own and no source.
TEST_F(TarGzTest, MoveOfTheFolderHoldingTheArchive) {
  const Tree tree = {{"a.txt", TextBytes(30000, 1)}, {"b/c.bin", RandomBytes(4000, 2)}};
  MakeTree(src, tree);
  ASSERT_EQ(RunTool("tar cf x.tar a.txt", src).exitCode, 0);
  const std::string unrelated = ReadFile(src / "x.tar");

  auto refused = Make(src);
  EXPECT_EQ(refused->Add({Spec(src)}, vsk::swMove), 0);
  EXPECT_TRUE(refused->HasError(vsk::msg::SameInputOutput));
  EXPECT_EQ(refused->errorFiles, std::vector<std::string>{(src / "x.tar").string()});
  EXPECT_EQ(ReadFile(src / "x.tar"), unrelated);
  EXPECT_FALSE(fs::exists(src / "x.tar.gz"));
  EXPECT_TRUE(SameTree(ReadTree(src), [&] {
    Tree t = tree;
    t["x.tar"] = unrelated;
    return t;
  }()));
  EXPECT_FALSE(fs::exists(trash));
  fs::remove(src / "x.tar");

  auto w = Make(src);
  EXPECT_EQ(w->Add({Spec(src)}, vsk::swMove), 2);
  EXPECT_TRUE(w->errors.empty());
  EXPECT_EQ(w->z.ArchiveFile(), (src / "x.tar.gz").string());
  EXPECT_EQ(GzNames(src / "x.tar.gz"), (std::vector<std::string>{"a.txt", "b/c.bin"}));
  ExpectPair(src / "x.tar");
  EXPECT_FALSE(fs::exists(src / "a.txt"));
  EXPECT_FALSE(fs::exists(src / "b/c.bin"));
  EXPECT_TRUE(Scratch(src).empty());

  // Plain adds: neither the .gz nor its tar goes into the next archive.
  for (const std::string name : {"d.txt", "e.txt"}) {
    WriteFile(src / name, name);
    auto again = Make(src);
    EXPECT_EQ(again->Add({Spec(src)}), 1) << name;
    EXPECT_TRUE(again->errors.empty());
    ExpectPair(src / "x.tar");
  }
  EXPECT_EQ(GzNames(src / "x.tar.gz"), (std::vector<std::string>{"a.txt", "b/c.bin", "d.txt", "e.txt"}));
  EXPECT_TRUE(fs::exists(src / "d.txt"));
  EXPECT_TRUE(Scratch(src).empty());
}

// "Yes" adds to what the tar.gz held, "No" leaves it and the tar beside it
// alone, delete takes entries out, and a damaged tar.gz is not replaced.
TEST_F(TarGzTest, AnExistingTarGzKeepsItsEntries) {
  MakeTree(tmp / "old", {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}});
  ASSERT_EQ(RunTool("tar czf ../x.tar.gz a.txt b.txt", tmp / "old").exitCode, 0);
  WriteFile(tmp / "x.tar", "my own tar");
  MakeTree(src, {{"c.txt", "gamma\n"}});
  const std::string before = ReadFile(tmp / "x.tar.gz");

  auto no = Make(tmp.path());
  no->z.OnFileExists = [](vsk::TZipCommon&, const std::string&, vsk::TDateTime) { return vsk::omSkip; };
  EXPECT_EQ(no->Add({Spec(src)}), 0);
  EXPECT_EQ(ReadFile(tmp / "x.tar.gz"), before);
  EXPECT_EQ(ReadFile(tmp / "x.tar"), "my own tar");

  auto yes = Make(tmp.path());
  EXPECT_EQ(yes->Add({Spec(src)}), 1);
  EXPECT_TRUE(yes->errors.empty());
  EXPECT_EQ(GzNames(tmp / "x.tar.gz"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  GnuTarExtract("xzf", tmp / "x.tar.gz", tmp / "out");
  EXPECT_TRUE(SameTree(ReadTree(tmp / "out"), {{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}, {"c.txt", "gamma\n"}}));
  ExpectPair(tmp / "x.tar");
  EXPECT_EQ(ReadFile(trash / "x.tar"), "my own tar");

  auto del = Make(tmp.path());
  EXPECT_EQ(del->Add({"b.txt"}, vsk::swDelete), 1);
  EXPECT_EQ(GzNames(tmp / "x.tar.gz"), (std::vector<std::string>{"a.txt", "c.txt"}));
  ExpectPair(tmp / "x.tar");

  // Cut short: the tar inside cannot be read, so nothing is replaced.
  const std::string good = ReadFile(tmp / "x.tar.gz");
  WriteFile(tmp / "x.tar.gz", good.substr(0, good.size() / 2));
  const std::string cut = ReadFile(tmp / "x.tar.gz"), tar = ReadFile(tmp / "x.tar");
  WriteFile(src / "d.txt", "delta");
  auto bad = Make(tmp.path());
  EXPECT_EQ(bad->Add({Spec(src)}), 0);
  EXPECT_FALSE(bad->errors.empty());
  EXPECT_EQ(ReadFile(tmp / "x.tar.gz"), cut);
  EXPECT_EQ(ReadFile(tmp / "x.tar"), tar);
  EXPECT_TRUE(Scratch(tmp.path()).empty());

  // A tar of the name that is a link: the link is replaced as a link and
  // goes to the trash; the file it names is neither written nor trashed.
  fs::remove(tmp / "x.tar.gz");
  fs::remove(tmp / "x.tar");
  WriteFile(tmp / "elsewhere/real.tar", "kept by the user");
  fs::create_symlink(tmp / "elsewhere/real.tar", tmp / "x.tar");
  auto linked = Make(tmp.path());
  EXPECT_EQ(linked->Add({Spec(src)}), 2);
  EXPECT_TRUE(linked->errors.empty());
  EXPECT_FALSE(fs::is_symlink(tmp / "x.tar"));
  ExpectPair(tmp / "x.tar");
  EXPECT_EQ(ReadFile(tmp / "elsewhere/real.tar"), "kept by the user");
  int links = 0;
  for (const auto& e : fs::directory_iterator(trash))
    if (fs::is_symlink(e.symlink_status()) && fs::read_symlink(e.path()) == tmp / "elsewhere/real.tar") ++links;
  EXPECT_EQ(links, 1) << "the link itself is in the trash";
  EXPECT_FALSE(fs::exists(trash / "real.tar"));

  // A file of the name that is no gzip file at all is not taken for an
  // empty tar and replaced.
  WriteFile(tmp / "x.tar.gz", "notes, not an archive");
  auto other = Make(tmp.path());
  EXPECT_EQ(other->Add({Spec(src)}), 0);
  EXPECT_FALSE(other->errors.empty());
  EXPECT_EQ(ReadFile(tmp / "x.tar.gz"), "notes, not an archive");
}

// A cancel in the gzip step leaves every source, and neither the .gz nor a
// new tar; a source that shrinks while read is left out and the .gz is
// still the tar beside it.
TEST_F(TarGzTest, SourcesStayUntilTheGzIsCommitted) {
  const Tree tree = {{"a.txt", TextBytes(3 << 20, 3)}, {"b.bin", RandomBytes(5000, 4)}};
  MakeTree(src, tree);
  auto w = Make(tmp.path());
  w->z.OnBegin = [&](vsk::TZipCommon& s, const vsk::TReportedEntry&, const std::string& name, int) {
    if (name == (tmp / "x.tar").string()) s.SetCancel(true);
    return true;
  };
  EXPECT_EQ(w->Add({Spec(src)}, vsk::swMove), 0);
  EXPECT_TRUE(SameTree(ReadTree(src), tree));
  EXPECT_FALSE(fs::exists(tmp / "x.tar.gz"));
  EXPECT_FALSE(fs::exists(tmp / "x.tar"));
  EXPECT_TRUE(Scratch(tmp.path()).empty());

  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    MakeTree(src, tree);
    auto shrink = Make(tmp.path());
    shrink->z.Configure({.ThreadCount = threads});
    bool cut = false;
    shrink->z.OnProgress = [&](vsk::TZipCommon&, vsk::Byte, vsk::Byte) {
      if (!cut && shrink->z.CurrentFileName == "a.txt") {
        cut = true;
        ASSERT_EQ(truncate((src / "a.txt").c_str(), 100), 0);
      }
    };
    EXPECT_EQ(shrink->Add({Spec(src)}, vsk::swMove), 1);
    EXPECT_TRUE(cut);
    EXPECT_TRUE(shrink->HasError(vsk::msg::ErrorReadingFile));
    EXPECT_EQ(GzNames(tmp / "x.tar.gz"), std::vector<std::string>{"b.bin"});
    ExpectPair(tmp / "x.tar");
    EXPECT_TRUE(fs::exists(src / "a.txt")) << "a source that was not archived stays";
    EXPECT_FALSE(fs::exists(src / "b.bin"));
    fs::remove(tmp / "x.tar.gz");
  }
}

// The tar's name beside the archive is looked at before anything is
// written: a source standing there (README.gz from README and notes.txt,
// README's question answered yes) and a folder there refuse the run, and
// nothing is written, trashed or moved.
TEST_F(TarGzTest, TheTarsNameIsCheckedBeforeAnythingIsWritten) {
  const Tree tree = {{"README", "read me\n"}, {"notes.txt", TextBytes(20000, 5)}};
  MakeTree(src, tree);
  TarWriter w(src / "README.gz");
  ASSERT_TRUE(w.z.SetCompressMethod(vsk::cmTarGzip));
  w.z.SetArchiveFile((src / "README.gz").string());
  std::vector<std::string> asked;
  w.z.OnFileExists = [&](vsk::TZipCommon&, const std::string& name, vsk::TDateTime) {
    asked.push_back(name);
    return vsk::omOverwrite;
  };
  EXPECT_EQ(w.Add({(src / "README").string(), (src / "notes.txt").string()}, vsk::swMove), 0);
  EXPECT_EQ(asked, std::vector<std::string>{(src / "README").string()});
  EXPECT_TRUE(w.HasError(vsk::msg::SameInputOutput));
  EXPECT_EQ(w.errorFiles, std::vector<std::string>{(src / "README").string()});
  EXPECT_TRUE(SameTree(ReadTree(src), tree));
  EXPECT_FALSE(fs::exists(trash));

  WriteFile(tmp / "x.tar/inside/f.txt", "mine");
  auto folder = Make(tmp.path());
  EXPECT_EQ(folder->Add({(src / "notes.txt").string()}, vsk::swMove), 0);
  EXPECT_EQ(folder->errors, std::vector<int>{25107});
  EXPECT_EQ(folder->errorFiles, std::vector<std::string>{(tmp / "x.tar").string()});
  EXPECT_FALSE(fs::exists(tmp / "x.tar.gz"));
  EXPECT_EQ(ReadFile(tmp / "x.tar/inside/f.txt"), "mine");
  EXPECT_TRUE(SameTree(ReadTree(src), tree));
  EXPECT_TRUE(Scratch(tmp.path()).empty());
}

// A file or folder that takes the tar's name while the run commits
// (another program saving there), whether a file was agreed to there or
// the name was free, is never replaced, trashed or written over by a
// restore. The archive was written and that is the run's result (a move
// deletes what is in it); the tar that could not take its name is
// reported apart, and nothing is said to be "kept".
TEST_F(TarGzTest, ANameTakenDuringTheCommitStaysAndIsReportedApart) {
  for (const bool agreed : {true, false}) {
    for (const bool folder : {false, true}) {
      const std::string how = std::string(agreed ? "agreed" : "free") + (folder ? "-folder" : "-file");
      SCOPED_TRACE(how);
      const fs::path dir = tmp / how;
      const Tree tree = {{"a.txt", TextBytes(40000, 11)}, {"b.bin", RandomBytes(3000, 12)}};
      MakeTree(dir / "src", tree);
      if (agreed) WriteFile(dir / "x.tar", "agreed to");
      auto w = Make(dir);
      const fs::path saved = folder ? dir / "x.tar/saved.txt" : dir / "x.tar";
      w->z.OnBegin = [&](vsk::TZipCommon&, const vsk::TReportedEntry&, const std::string& name, int) {
        if (name != (dir / "x.tar").string()) return true;
        fs::remove(dir / "x.tar");
        WriteFile(saved, "saved meanwhile");
        return true;
      };
      EXPECT_EQ(w->Add({Spec(dir / "src")}, vsk::swMove), 2);
      ASSERT_EQ(w->errors, std::vector<int>{vsk::msg::ErrorWritingToFile});
      EXPECT_EQ(w->errorFiles[0], (dir / "x.tar").string());
      EXPECT_NE(w->errorTexts[0].find("the archive was written"), std::string::npos) << w->errorTexts[0];
      EXPECT_EQ(w->errorTexts[0].find("kept"), std::string::npos) << w->errorTexts[0];
      EXPECT_EQ(ReadFile(saved), "saved meanwhile");
      EXPECT_EQ(fs::is_directory(dir / "x.tar"), folder);
      EXPECT_EQ(GzNames(dir / "x.tar.gz"), (std::vector<std::string>{"a.txt", "b.bin"}));
      EXPECT_EQ(RunTool("gzip -t " + ShellQuote((dir / "x.tar.gz").string())).exitCode, 0);
      EXPECT_FALSE(fs::exists(dir / "src/a.txt")) << "in the archive: moved";
      EXPECT_FALSE(fs::exists(dir / "src/b.bin"));
      EXPECT_FALSE(fs::exists(trash)) << "nothing of the user's went to the trash";
      EXPECT_TRUE(Scratch(dir).empty());
    }
  }
}

}  // namespace
}  // namespace vsktest
