// The writer base through the zip writer: properties, the decision per
// found file, its events, moves, cancels and failures, and that nothing is
// ever lost from the target.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "archive/formats/gzip/gzipwriter.h"
#include "base/dates.h"
#include "tests/archive/formats/zip/zipwrite_support.h"

namespace vsktest {
namespace {

using vsk::TReportedEntry;
using vsk::TZip;
using vsk::TZipCommon;

// Adds the "*" wildcard to a folder. Subfolders are reached only where recursion is on, as it is
// in every test that leaves RecurseDirs unset.
std::string Spec(const fs::path& dir) { return (dir / "*").string(); }

// Entry names come from the parsed records and are sorted, so the comparisons do not depend on the
// order in which the writer stored them.
std::vector<std::string> Names(const fs::path& archive) {
  std::vector<std::string> n;
  for (const auto& r : ParseZip(ReadFile(archive)).records) n.push_back(r.name);
  std::sort(n.begin(), n.end());
  return n;
}

// Files other than the archives in a folder: scratch files must not stay.
std::vector<std::string> Leftovers(const fs::path& dir) {
  // Reads only the top level of the folder, and the extension comparison is case-sensitive.
  // Scratch files inside subfolders would go unseen.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".zip") out.push_back(e.path().filename().string());
  return out;
}

// Sets both the access time and the modification time to t whole seconds. The ASSERT leaves only
// this helper, and the test continues with a recorded failure.
void SetMTime(const fs::path& p, std::time_t t) {
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

// Each test gets an isolated environment and its own temporary folder. src and archive are paths
// in that folder that exist only once a test creates them, and env.root() is where trashed files
// turn up.
class CompBaseTest : public ::testing::Test {
 protected:
  IsolatedEnvironment env;
  TempDir tmp;
  fs::path src = tmp / "src";
  fs::path archive = tmp / "out.zip";
};

TEST_F(CompBaseTest, ArchiveNameAndDefaultExtension) {
  TZip z;
  EXPECT_EQ(z.DefaultExt(), ".ZIP");
  // A name with no extension gets the default one appended.
  z.SetArchiveFile((tmp / "backup").string());
  EXPECT_EQ(z.ArchiveFile(), (tmp / "backup.ZIP").string());
  // The new default is upper-cased, given a leading dot and cut to three letters, so "abcde"
  // becomes ".ABC". An archive name that carried the old default switches to the new one.
  z.SetDefaultExt("abcde");
  EXPECT_EQ(z.DefaultExt(), ".ABC");
  EXPECT_EQ(z.ArchiveFile(), (tmp / "backup.ABC").string());
  // A lone dot counts as no extension, so the default falls back to ".ZIP".
  z.SetDefaultExt(".");
  EXPECT_EQ(z.DefaultExt(), ".ZIP");
  z.SetArchiveFile((tmp / "keep.dat").string());
  z.SetDefaultExt("JAR");
  EXPECT_EQ(z.ArchiveFile(), (tmp / "keep.dat").string()) << "another extension than the old default stays";
  // ".jar" matches the old default "JAR" regardless of case, so setting "ZIP" renames the file to
  // swap.ZIP.
  z.SetArchiveFile((tmp / "swap.jar").string());
  z.SetDefaultExt("ZIP");
  EXPECT_EQ(z.ArchiveFile(), (tmp / "swap.ZIP").string());
  z.SetDefaultExt("JAR");
  // A name that only starts with a dot counts as having no extension, so ".JAR" is added after it.
  z.SetArchiveFile((tmp / ".hidden").string());
  EXPECT_EQ(z.ArchiveFile(), (tmp / ".hidden.JAR").string());
  {
    // A relative name is resolved against the current folder and normalised at the time it is set.
    // It still points into tmp after the folder is changed back.
    const fs::path old = fs::current_path();
    fs::current_path(tmp.path());
    z.SetArchiveFile("sub/../rel.zip");
    fs::current_path(old);
  }
  EXPECT_EQ(z.ArchiveFile(), (tmp / "rel.zip").string());
  // The zip writer ignores a request for another type and keeps both its type and its default
  // extension.
  z.SetArcType(vsk::atTar);
  EXPECT_EQ(z.ArcType(), vsk::atZip);
  EXPECT_EQ(z.DefaultExt(), ".ZIP");
  // An existing archive whose name has no extension keeps its name.
  vsktest::WriteFile(tmp / "existing", "PK");
  // The file exists (written with "PK" just above), so no extension is added to its name.
  z.SetArchiveFile((tmp / "existing").string());
  EXPECT_EQ(z.ArchiveFile(), (tmp / "existing").string());
}

TEST_F(CompBaseTest, StoredPathForms) {
  MakeTree(src, {{"a.txt", "a"}, {"sub/b.txt", "b"}});
  {
    Writer w(archive);
    // sdRelativeStoreStart keeps the name of the folder given in the spec, so every entry starts
    // with "src/".
    w.z.Configure({.StoredDirNames = vsk::sdRelativeStoreStart});
    EXPECT_EQ(w.Add({Spec(src)}), 2);
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"src/a.txt", "src/sub/b.txt"}));
  }
  fs::remove(archive);
  {
    Writer w(archive);
    w.z.Configure({.StoredDirNames = vsk::sdAbsoluteNoRoot});
    EXPECT_EQ(w.Add({Spec(src)}), 2);
    // sdAbsoluteNoRoot stores the full source path without its root; substr(1) removes the leading
    // "/" from the expected name.
    EXPECT_EQ(Names(archive)[0], (src / "a.txt").string().substr(1));
  }
  fs::remove(archive);
  {
    // Two files of one stored name: the first one stands, no duplicate entry.
    MakeTree(src, {{"other/a.txt", "second a"}});
    Writer w(archive);
    w.z.Configure({.StoredDirNames = vsk::sdNone});
    EXPECT_EQ(w.Add({Spec(src)}), 2);
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "b.txt"}));
    // Removes the second a.txt so that the later blocks see only the two original files.
    fs::remove_all(src / "other");
  }
  fs::remove(archive);
  {
    Writer w(archive);
    w.z.Configure({.StoredDirNames = vsk::sdExplorer_UserDefineDefaultDir});
    // Without a DefaultDir this mode adds nothing, reports 25271 and creates no archive. Once
    // DefaultDir names src, the stored names are taken relative to it, giving "sub/b.txt".
    EXPECT_EQ(w.Add({Spec(src / "sub")}), 0);
    EXPECT_TRUE(w.HasError(25271));
    EXPECT_FALSE(fs::exists(archive));
    w.z.DefaultDir = src.string() + "/";
    EXPECT_EQ(w.Add({Spec(src / "sub")}), 1);
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"sub/b.txt"}));
  }
  fs::remove(archive);
  {
    Writer w(archive);
    // With recursion off and single files given, sdExplorer_Auto sets DefaultDir to their common
    // folder with a trailing slash. The two b.txt files therefore keep distinct stored names.
    w.z.Configure({.RecurseDirs = false, .StoredDirNames = vsk::sdExplorer_Auto});
    // Single files from a tree keep their folders below the common one.
    MakeTree(src, {{"other/b.txt", "other b"}});
    EXPECT_EQ(w.Add({(src / "a.txt").string(), (src / "sub" / "b.txt").string(), (src / "other" / "b.txt").string()}),
              3);
    // The common folder the writer chose stays visible in DefaultDir after the run.
    EXPECT_EQ(w.z.DefaultDir, src.string() + "/");
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "other/b.txt", "sub/b.txt"}));
    fs::remove_all(src / "other");
  }
  fs::remove(archive);
  {
    Writer w(archive);
    // "*.txt" excludes both text files in every folder, so keep.dat is the only entry.
    w.z.Configure({.ExcludeSpec = std::vector<std::string>{"*.txt"}});
    MakeTree(src, {{"keep.dat", "k"}});
    EXPECT_EQ(w.Add({Spec(src)}), 1);
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"keep.dat"}));
  }
}

TEST_F(CompBaseTest, AnEqualFileIsKeptUnlessTheOldEntryGetsANewName) {
  MakeTree(src, {{"a.txt", TextBytes(3000, 1)}, {"b.txt", "b"}});
  Writer w(archive);
  ASSERT_EQ(w.Add({Spec(src)}), 2);
  const std::string before = ReadFile(archive);
  const auto mtime = fs::last_write_time(archive);

  // Unassigned rename event: reported, old entries kept, nothing rewritten.
  EXPECT_EQ(w.Add({Spec(src)}), 0);
  EXPECT_TRUE(w.HasError(25270));
  EXPECT_NE(std::find(w.errorTexts.begin(), w.errorTexts.end(), "OnRenameDupeFile"), w.errorTexts.end());
  // Identical bytes and an unchanged modification time show that the archive was not rewritten at
  // all.
  EXPECT_EQ(ReadFile(archive), before);
  EXPECT_EQ(fs::last_write_time(archive), mtime);

  // A name already in the archive is asked again; a free one is taken.
  std::vector<std::string> answers = {"b.txt", "a-old.txt"};
  std::size_t asked = 0;
  // Answers only for a.txt, returning the answers in order and repeating the last once they run
  // out. "b.txt" is already taken and gets asked again; "a-old.txt" is free, so there are two
  // calls.
  w.z.OnRenameDupeFile = [&](TZipCommon&, const std::string& name) -> std::optional<std::string> {
    if (name != "a.txt") return std::nullopt;
    return answers[std::min(asked++, answers.size() - 1)];
  };
  w.errors.clear();
  // Only the re-added a.txt counts. The old entry is kept under its new name, and b.txt, which
  // gets no answer, is left as it was.
  EXPECT_EQ(w.Add({Spec(src)}), 1);
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"a-old.txt", "a.txt", "b.txt"}));
  ExpectUnzipTest(archive);
  // a.txt and a-old.txt hold the same 3000 bytes: the renamed old entry plus the file added again.
  EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "x"),
                       {{"a.txt", TextBytes(3000, 1)}, {"a-old.txt", TextBytes(3000, 1)}, {"b.txt", "b"}}));
}

TEST_F(CompBaseTest, ReplaceDecisionAndItsEvent) {
  MakeTree(src, {{"a.txt", "old content"}});
  // Fixed times give known values for the dates the replace event reports.
  SetMTime(src / "a.txt", 1500000000);
  Writer w(archive);
  ASSERT_EQ(w.Add({Spec(src)}), 1);
  WriteFile(src / "a.txt", "the new and longer content");
  SetMTime(src / "a.txt", 1600000000);

  struct Asked {
    std::string name, newName;
    vsk::TDateTime date, newDate;
    vsk::UInt32 size, newSize;
    int attr, newAttr;
  };
  std::vector<Asked> asked;
  bool answer = false;
  // Records every call's arguments and answers with whatever answer holds at the time.
  w.z.OnReplaceFile = [&](TZipCommon&, const std::string& n, const std::string& nn, vsk::TDateTime d,
                          vsk::TDateTime nd, vsk::UInt32 s, vsk::UInt32 ns, int a, int na) {
    asked.push_back({n, nn, d, nd, s, ns, a, na});
    return answer;
  };
  // A handler is assigned, even though it gives no name, so that the run reaches the replace
  // decision.
  w.z.OnRenameDupeFile = [](TZipCommon&, const std::string&) { return std::optional<std::string>(); };
  EXPECT_EQ(w.Add({Spec(src)}), 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].name, "a.txt");
  EXPECT_EQ(asked[0].newName, (src / "a.txt").string());
  // 11 is the length of "old content" and 26 the length of "the new and longer content". The old
  // name is the stored name, and the new name is the full source path.
  EXPECT_EQ(asked[0].size, 11u);
  EXPECT_EQ(asked[0].newSize, 26u);
  EXPECT_EQ(asked[0].attr, 0x20);
  EXPECT_EQ(asked[0].newAttr, 0x20);
  // Both sides go through local DOS time, the form the entry keeps, so the tolerance only covers
  // floating-point rounding.
  EXPECT_NEAR(asked[0].date, vsk::DosDateTimeToDateTime(vsk::FileTimeToLocalDos(1500000000)), 1e-9);
  EXPECT_NEAR(asked[0].newDate, vsk::DosDateTimeToDateTime(vsk::FileTimeToLocalDos(1600000000)), 1e-9);

  // A yes replaces the entry, and the old one is reported to OnDeleteFile by its stored name.
  answer = true;
  std::vector<std::string> deleted;
  w.z.OnDeleteFile = [&](TZipCommon&, const std::string& n, int, int) { deleted.push_back(n); };
  EXPECT_EQ(w.Add({Spec(src)}), 1);
  EXPECT_EQ(deleted, std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "x"), {{"a.txt", "the new and longer content"}}));
}

TEST_F(CompBaseTest, RefreshTakesOnlyChangedFilesOfTheArchive) {
  MakeTree(src, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
  Writer w(archive);
  ASSERT_EQ(w.Add({Spec(src)}), 3);
  const auto before = ParseZip(ReadFile(archive));
  WriteFile(src / "b.txt", "b changed");
  WriteFile(src / "new.txt", "not in the archive");
  // swRefresh updates only files already in the archive that have changed. Only b.txt qualifies;
  // new.txt is not taken, so the count is 1.
  EXPECT_EQ(w.Add({Spec(src)}, vsk::swRefresh), 1);
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  const auto after = ParseZip(ReadFile(archive));
  // The refreshed entry keeps its place.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after.records[i].name, before.records[i].name);
  EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "x"), {{"a.txt", "a"}, {"b.txt", "b changed"}, {"c.txt", "c"}}));

  // Refreshing with nothing but a file the archive lacks adds nothing, reports NothingToDo and
  // leaves every byte as it was.
  const std::string kept = ReadFile(archive);
  EXPECT_EQ(w.Add({(src / "new.txt").string()}, vsk::swRefresh), 0);
  EXPECT_TRUE(w.HasError(vsk::msg::NothingToDo));
  EXPECT_EQ(ReadFile(archive), kept);
}

TEST_F(CompBaseTest, AFailedReplacementKeepsTheOldEntry) {
  // 3 << 20 is 3 MiB of random bytes, and big.bin is stored uncompressed because "bin" is named in
  // StoreFilesOfType.
  MakeTree(src, {{"big.bin", RandomBytes(3 << 20, 1)}, {"small.txt", "small"}});
  Writer w(archive);
  w.z.Configure({.StoreFilesOfType = std::vector<std::string>{"bin"}});
  ASSERT_EQ(w.Add({Spec(src)}), 2);
  const Tree old = ReadTree(src);
  // The new content is five bytes longer and differs, so the refresh sees the file as changed.
  WriteFile(src / "big.bin", RandomBytes((3 << 20) + 5, 2));

  // Refused in OnBegin.
  w.z.OnBegin = [](TZipCommon&, const TReportedEntry&, const std::string&, int) { return false; };
  EXPECT_EQ(w.Add({Spec(src)}, vsk::swRefresh), 0);
  EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "x1"), old));

  // Cut short while it is read: a failure, and the old entry stays.
  w.z.OnBegin = nullptr;
  bool cut = false;
  // The first progress call cuts big.bin to 1 MiB while it is being read, so the read ends short
  // of the size found.
  w.z.OnProgress = [&](TZipCommon&, vsk::Byte, vsk::Byte) {
    if (!cut) truncate((src / "big.bin").c_str(), 1 << 20);
    cut = true;
  };
  w.z.OnReplaceFile = [](TZipCommon&, const std::string&, const std::string&, vsk::TDateTime, vsk::TDateTime,
                         vsk::UInt32, vsk::UInt32, int, int) { return true; };
  WriteFile(src / "small.txt", "small, changed");
  // Only small.txt counts. big.bin fails with ErrorReadingFile and keeps its old 3 MiB entry, so
  // the archive still tests as sound.
  EXPECT_EQ(w.Add({Spec(src)}), 1);
  EXPECT_TRUE(w.HasError(vsk::msg::ErrorReadingFile));
  Tree want = old;
  want["small.txt"] = "small, changed";
  ExpectUnzipTest(archive);
  EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "x2"), want));
}

TEST_F(CompBaseTest, MoveDeletesSourcesOnlyAfterTheCommit) {
  MakeTree(src, {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"big.bin", RandomBytes(3 << 20, 3)}});
  {
    // A file cut short is not added and not deleted.
    Writer w(archive);
    w.z.Configure({.StoreFilesOfType = std::vector<std::string>{"bin"}});
    bool cut = false;
    // Only big.bin is cut, and only on its first progress call.
    w.z.OnProgress = [&](TZipCommon& s, vsk::Byte, vsk::Byte) {
      if (!cut && s.CurrentFileName == "big.bin") {
        truncate((src / "big.bin").c_str(), 1 << 20);
        cut = true;
      }
    };
    // Two files are added and deleted. The cut file is neither stored nor deleted, and folders are
    // never removed.
    EXPECT_EQ(w.Add({Spec(src)}, vsk::swMove), 2);
    EXPECT_TRUE(cut);
    EXPECT_FALSE(fs::exists(src / "a.txt"));
    EXPECT_FALSE(fs::exists(src / "sub/b.txt"));
    EXPECT_TRUE(fs::exists(src / "sub")) << "folders stay";
    EXPECT_TRUE(fs::exists(src / "big.bin"));
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
  }
  fs::remove(archive);
  MakeTree(src, {{"c.txt", "c"}});
  {
    // The commit fails (the target became a folder): every source stays.
    Writer w(archive);
    // Creating a folder under the target path during OnEnd turns the archive path into a folder,
    // so the final write fails.
    w.z.OnEnd = [&](TZipCommon&, const TReportedEntry&, const std::string&, bool) {
      fs::create_directories(archive / "in-the-way");
    };
    EXPECT_EQ(w.Add({Spec(src)}, vsk::swMove), 0);
    EXPECT_TRUE(w.HasError(vsk::msg::ErrorWritingToFile));
    EXPECT_TRUE(fs::exists(src / "c.txt"));
    EXPECT_TRUE(fs::exists(src / "big.bin"));
    EXPECT_TRUE(fs::is_directory(archive));
    // A failed commit still removes its scratch file from the target's folder.
    EXPECT_TRUE(Leftovers(tmp.path()).empty());
    fs::remove_all(archive);
  }
  {
    // Verified against the committed archive; deleted through the trash.
    Writer w(archive);
    // VerifyBeforeDelete checks the committed archive before any source is removed. doAllowUndo
    // sends the sources to the trash, which is why both names are found somewhere under
    // env.root().
    w.z.Configure({.VerifyBeforeDelete = true, .DeleteOptions = vsk::doAllowUndo});
    EXPECT_EQ(w.Add({Spec(src)}, vsk::swMove), 2);
    EXPECT_FALSE(fs::exists(src / "c.txt"));
    EXPECT_FALSE(fs::exists(src / "big.bin"));
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"big.bin", "c.txt"}));
    std::size_t trashed = 0;
    for (auto it = fs::recursive_directory_iterator(env.root()); it != fs::recursive_directory_iterator(); ++it)
      if (it->path().filename() == "c.txt" || it->path().filename() == "big.bin") ++trashed;
    EXPECT_EQ(trashed, 2u);
  }
}

TEST_F(CompBaseTest, ACancelledRunLeavesTheTargetUntouched) {
  MakeTree(src, {{"a.txt", TextBytes(200000, 1)}, {"b.txt", TextBytes(200000, 2)}});
  Writer w(archive);
  ASSERT_EQ(w.Add({(src / "a.txt").string()}), 1);
  const std::string before = ReadFile(archive);
  // Cancels at the first progress call, before anything is committed.
  w.z.OnProgress = [](TZipCommon& s, vsk::Byte, vsk::Byte) { s.SetCancel(true); };
  EXPECT_EQ(w.Add({Spec(src)}, vsk::swMove), 0);
  EXPECT_TRUE(w.HasError(vsk::msg::UserCanceled));
  EXPECT_EQ(ReadFile(archive), before);
  EXPECT_TRUE(fs::exists(src / "a.txt"));
  EXPECT_TRUE(fs::exists(src / "b.txt"));
  EXPECT_TRUE(Leftovers(tmp.path()).empty());

  // With no archive beforehand, the progress handler still cancels, and the run creates no archive
  // and leaves no scratch file behind.
  fs::remove(archive);
  EXPECT_EQ(w.Add({Spec(src)}), 0);
  EXPECT_FALSE(fs::exists(archive));
  EXPECT_TRUE(Leftovers(tmp.path()).empty());

  // Cancelled while scanning.
  w.z.OnProgress = nullptr;
  // A cancel during the file scan also leaves no archive.
  w.z.OnFileScanStatus = [](TZipCommon& s, const std::string&, int, double) { s.SetCancel(true); };
  EXPECT_EQ(w.Add({Spec(src)}), 0);
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(CompBaseTest, TheArchiveNeverAddsItself) {
  MakeTree(src, {{"a.txt", "a"}});
  const fs::path inside = src / "self.zip";
  // The archive lies inside the folder it adds from.
  Writer w(inside);
  EXPECT_EQ(w.Add({Spec(src)}), 1);
  // A symlink to the archive is skipped as well; neither name appears among the entries.
  fs::create_symlink(inside, src / "link.zip");
  WriteFile(src / "b.txt", "b");
  w.z.OnRenameDupeFile = [](TZipCommon&, const std::string&) { return std::optional<std::string>(); };
  // a.txt is already present and the rename handler gives no name, so the old entry stays and only
  // b.txt is added. The loop below expects no .tmp file to remain beside the archive.
  EXPECT_EQ(w.Add({Spec(src)}), 1);
  EXPECT_EQ(Names(inside), (std::vector<std::string>{"a.txt", "b.txt"}));
  for (const auto& e : fs::directory_iterator(src))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(CompBaseTest, EventsAndOptionsOfARun) {
  MakeTree(src, {{"a.txt", "a"}, {"b.txt", "b"}, {"sub/c.log", "c"}});
  SetMTime(src / "a.txt", 1400000000);
  SetMTime(src / "b.txt", 1700000000);
  SetMTime(src / "sub/c.log", 1300000000);
  Writer w(archive);
  int activate = 0, deactivate = 0, elapsed = 0;
  std::vector<std::string> begun, ended, dirs;
  w.z.OnActivate = [&](TZipCommon&) { ++activate; };
  w.z.OnDeactivate = [&](TZipCommon&) { ++deactivate; };
  w.z.OnElapsedTime = [&](TZipCommon&, float) { ++elapsed; };
  // Returning false for b.txt skips it: it is begun but never ended and never stored.
  w.z.OnBegin = [&](TZipCommon&, const TReportedEntry&, const std::string& n, int) {
    begun.push_back(n);
    return n != "b.txt";
  };
  w.z.OnEnd = [&](TZipCommon&, const TReportedEntry&, const std::string& n, bool pass) {
    ended.push_back(n);
    EXPECT_TRUE(pass);
  };
  w.z.OnRecurseDir = [&](TZipCommon&, const std::string& d) { dirs.push_back(d); };
  // An empty answer keeps the name. For sub/c.log the test expects only the file part of the
  // answer to be used, so the entry becomes sub/c.txt.
  w.z.OnRenameFile = [](TZipCommon&, const std::string& n) {
    return n == "sub/c.log" ? std::string("elsewhere/c.txt") : std::string();
  };
  // daMaxFileDate gives every entry the newest date among the files found. That is b.txt's
  // 1700000000, even though OnBegin refused b.txt.
  w.z.Configure({.DateAttribute = vsk::daMaxFileDate});
  EXPECT_EQ(w.Add({Spec(src)}), 2);
  EXPECT_EQ(activate, 1);
  EXPECT_EQ(deactivate, 1);
  // Activate, deactivate and elapsed time each fire once per run, however many files there are.
  EXPECT_EQ(elapsed, 1);
  EXPECT_EQ(begun, (std::vector<std::string>{"a.txt", "b.txt", "sub/c.log"}));
  EXPECT_EQ(ended, (std::vector<std::string>{"a.txt", "sub/c.txt"}));
  // Two folder events are reported for this run.
  EXPECT_EQ(dirs.size(), 2u);
  const auto z = ParseZip(ReadFile(archive));
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "sub/c.txt"}));
  const vsk::UInt32 newest = vsk::FileTimeToLocalDos(1700000000);
  for (const auto& r : z.records) EXPECT_EQ(r.c.DosDateTime, newest) << r.name;

  // omSkip leaves an existing archive alone.
  const std::string before = ReadFile(archive);
  // omSkip leaves the existing archive untouched even though a new file, d.txt, is waiting.
  w.z.Configure({.OverwriteMode = vsk::omSkip});
  w.z.OnBegin = nullptr;
  WriteFile(src / "d.txt", "d");
  EXPECT_EQ(w.Add({Spec(src)}), 0);
  EXPECT_EQ(ReadFile(archive), before);
}

TEST_F(CompBaseTest, AReadOnlyTargetNeedsConsent) {
  MakeTree(src, {{"a.txt", "a"}});
  Writer w(archive);
  ASSERT_EQ(w.Add({Spec(src)}), 1);
  // Read-only for owner and group, with no write bit.
  fs::permissions(archive, fs::perms::owner_read | fs::perms::group_read);
  WriteFile(src / "b.txt", "b");
  w.z.OnRenameDupeFile = [](TZipCommon&, const std::string&) { return std::optional<std::string>(); };
  // With no OnNonWriteableArchive handler, nothing is added and 25270 is reported.
  EXPECT_EQ(w.Add({Spec(src)}), 0);
  EXPECT_TRUE(w.HasError(25270));
  bool asked = false;
  w.z.OnNonWriteableArchive = [&](TZipCommon&, const std::string& name) {
    EXPECT_EQ(name, archive.string());
    asked = true;
    return true;
  };
  EXPECT_EQ(w.Add({Spec(src)}), 1);
  EXPECT_TRUE(asked);
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "b.txt"}));
  // The archive keeps its mode, also when an update is cancelled or fails.
  const auto mode = [&] { return fs::status(archive).permissions() & fs::perms::all; };
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
  EXPECT_EQ(mode(), readOnly);
  const std::string before = ReadFile(archive);
  WriteFile(src / "c.txt", TextBytes(300000, 9));
  w.z.OnProgress = [](TZipCommon& s, vsk::Byte, vsk::Byte) { s.SetCancel(true); };
  EXPECT_EQ(w.Add({Spec(src)}), 0);
  EXPECT_EQ(mode(), readOnly);
  w.z.OnProgress = nullptr;
  // Replacing the archive with a folder in OnEnd makes the commit fail. The comma runs both calls
  // in order.
  w.z.OnEnd = [&](TZipCommon&, const TReportedEntry&, const std::string&, bool) {
    fs::remove(archive), fs::create_directory(archive);
  };
  EXPECT_EQ(w.Add({Spec(src)}), 0);
  ASSERT_TRUE(fs::is_directory(archive));
  // Puts back the earlier bytes and the read-only mode. A normal run then adds c.txt and restores
  // that mode afterwards.
  fs::remove(archive);
  WriteFile(archive, before);
  fs::permissions(archive, readOnly);
  w.z.OnEnd = nullptr;
  EXPECT_EQ(w.Add({Spec(src)}), 1);
  EXPECT_EQ(mode(), readOnly);
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(CompBaseTest, UpdatingOneFileOfManyCopiesTheRest) {
  Tree tree;
  // 10000 files spread over 50 folders, where i % 50 picks the folder, with sizes from 40 to 129
  // bytes. File 7 lands in d7.
  for (int i = 0; i < 10000; ++i) tree["d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".txt"] = TextBytes(40 + i % 90, i);
  MakeTree(src, tree);
  Writer w(archive);
  ASSERT_EQ(w.Add({Spec(src)}), 10000);
  WriteFile(src / "d7/f7.txt", "changed");
  tree["d7/f7.txt"] = "changed";
  EXPECT_EQ(w.Add({Spec(src)}, vsk::swRefresh), 1);
  ExpectUnzipTest(archive);
  EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "x"), tree));
}

// Runs in Dir and goes back to the folder it was run from.
struct InFolder {
  // before is initialised before the constructor body changes folder, so the destructor returns to
  // the right place even when an assertion ends the scope early.
  fs::path before = fs::current_path();
  explicit InFolder(const fs::path& Dir) { fs::current_path(Dir); }
  ~InFolder() { fs::current_path(before); }
};

TEST_F(CompBaseTest, ABareNameIsLookedForInTheCurrentOrDefaultFolderOnly) {
  MakeTree(tmp / "here", {{"zz.dat", "1"}, {"sub/zz.dat", "2"}, {"other.txt", "o"}});
  MakeTree(tmp / "beside", {{"zz.dat", "3"}});
  std::vector<std::string> walked;
  {
    InFolder in(tmp / "here");
    Writer w(archive);
    w.z.OnRecurseDir = [&](TZipCommon&, const std::string& d) { walked.push_back(d); };
    // The bare name is matched in the current folder and its subfolders, giving two entries that
    // are both moved. The same name in "beside" and other.txt are left untouched.
    EXPECT_EQ(w.Add({"zz.dat"}, vsk::swMove), 2);
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"sub/zz.dat", "zz.dat"}));
    EXPECT_FALSE(fs::exists(tmp / "here/zz.dat"));
    EXPECT_FALSE(fs::exists(tmp / "here/sub/zz.dat"));
    EXPECT_TRUE(fs::exists(tmp / "here/other.txt"));
    EXPECT_EQ(ReadFile(tmp / "beside/zz.dat"), "3");
    // rfind with position 0 is a prefix test: every walked folder lies under "here".
    for (const auto& d : walked) EXPECT_EQ(d.rfind((tmp / "here").string(), 0), 0u) << d;

    // The writer's default folder, where set, is where a bare name is looked for.
    fs::remove(archive);
    w.z.Configure({.StoredDirNames = vsk::sdExplorer_UserDefineDefaultDir});
    // With DefaultDir set, the bare name is looked for there instead. beside holds a single
    // zz.dat, so one entry is added with that file's content.
    w.z.DefaultDir = (tmp / "beside").string();
    EXPECT_EQ(w.Add({"zz.dat"}), 1);
    EXPECT_EQ(Names(archive), (std::vector<std::string>{"zz.dat"}));
    EXPECT_TRUE(SameTree(UnzipTree(archive, tmp / "x"), {{"zz.dat", "3"}}));
  }
  // The gzip writer, one member per file, the same.
  MakeTree(tmp / "here", {{"zz.dat", "4"}});
  fs::create_directories(tmp / "gz");
  InFolder in(tmp / "here");
  vsk::TGZip g;
  g.SetArchiveFile((tmp / "gz/zz.dat.gz").string());
  // The gzip writer takes its switch and file spec through Configure and writes one member per
  // file.
  g.Configure({.Switch = vsk::swMove, .FileSpec = std::vector<std::string>{"zz.dat"}});
  EXPECT_EQ(g.Compress(), 1);
  std::vector<fs::path> made;
  for (const auto& e : fs::directory_iterator(tmp / "gz")) made.push_back(e.path());
  ASSERT_EQ(made.size(), 1u);
  // The only file produced decompresses with the system gzip to the source's "4".
  EXPECT_EQ(RunTool("gzip -dc " + ShellQuote(made[0].string())).output, "4");
  EXPECT_FALSE(fs::exists(tmp / "here/zz.dat"));
  EXPECT_EQ(ReadFile(tmp / "beside/zz.dat"), "3");
}

TEST_F(CompBaseTest, MoveKeepsWhatItReachedThroughLinksOrWhatChangedSinceRead) {
  MakeTree(src, {{"a.txt", "a"}, {"late.txt", TextBytes(300000, 5)}});
  MakeTree(tmp / "elsewhere", {{"deep/b.txt", "b"}, {"c.txt", "c"}});
  // Links to a folder and to a file, both pointing into "elsewhere".
  fs::create_directory_symlink(tmp / "elsewhere", src / "linked");
  fs::create_symlink(tmp / "elsewhere/c.txt", src / "c-link.txt");
  Writer w(archive);
  // Changed after it was read, before the archive is committed.
  w.z.OnEnd = [&](TZipCommon&, const TReportedEntry&, const std::string& n, bool) {
    if (n == "late.txt") WriteFile(src / "late.txt", "rewritten");
  };
  // Five entries: a.txt, c-link.txt, late.txt, and the two files reached through linked.
  EXPECT_EQ(w.Add({Spec(src)}, vsk::swMove), 5);
  EXPECT_EQ(Names(archive),
            (std::vector<std::string>{"a.txt", "c-link.txt", "late.txt", "linked/c.txt", "linked/deep/b.txt"}));
  EXPECT_FALSE(fs::exists(src / "a.txt"));
  // late.txt was rewritten after it was read, so the move keeps it. The link targets and the file
  // link itself stay too.
  EXPECT_EQ(ReadFile(src / "late.txt"), "rewritten");
  EXPECT_EQ(ReadFile(tmp / "elsewhere/deep/b.txt"), "b");
  EXPECT_EQ(ReadFile(tmp / "elsewhere/c.txt"), "c");
  EXPECT_TRUE(fs::is_symlink(src / "c-link.txt"));
  // Each source kept is named with its reason.
  int kept = 0;
  // Each kept source is reported with 25180. The test expects the text for the three sources
  // reached through links to contain "linked" and the text for late.txt not to.
  for (std::size_t i = 0; i < w.errors.size(); ++i) {
    if (w.errors[i] != 25180) continue;
    ++kept;
    const bool viaLink = w.errorTexts[i].find("linked") != std::string::npos;
    EXPECT_EQ(viaLink, w.errorFiles[i] != (src / "late.txt").string()) << w.errorFiles[i];
  }
  EXPECT_EQ(kept, 4);
  ExpectUnzipTest(archive);

  // A folder renamed during the run: its files are deleted where they are.
  fs::remove(archive);
  MakeTree(tmp / "moved", {{"sub/x.txt", "x"}});
  Writer m(archive);
  // Once x.txt has been read, its folder is renamed. The move still deletes the file at its new
  // place and reports nothing.
  m.z.OnEnd = [&](TZipCommon&, const TReportedEntry&, const std::string&, bool) {
    if (fs::exists(tmp / "moved/sub")) fs::rename(tmp / "moved/sub", tmp / "moved/renamed");
  };
  EXPECT_EQ(m.Add({Spec(tmp / "moved")}, vsk::swMove), 1);
  EXPECT_TRUE(m.errors.empty());
  EXPECT_FALSE(fs::exists(tmp / "moved/renamed/x.txt"));
}

TEST_F(CompBaseTest, MoreThan65535EntriesIsRefusedWithItsReason) {
  // An archive of 65534 empty stored entries, written here, and two files.
  std::string local, central;
  vsk::TZipLocalHeader l;
  l.Signature = vsk::kZipLocalSignature;
  l.VersionNeeded = 10;
  l.DosDateTime = 0x5A210000;
  vsk::TZipCentralRecord c;
  c.Signature = vsk::kZipCentralSignature;
  c.VersionMadeBy = 0x031E;
  c.VersionNeeded = 10;
  c.DosDateTime = l.DosDateTime;
  c.ExternalAttr = 0x81A40000;
  // Each local header is 30 bytes and each central record 46, each followed by the name, so b is
  // sized for the larger one. LocalHeaderOffset is the length of the local data so far.
  for (int i = 0; i < 65534; ++i) {
    const std::string name = "e" + std::to_string(i);
    l.FileNameLength = c.FileNameLength = static_cast<vsk::UInt16>(name.size());
    c.LocalHeaderOffset = static_cast<vsk::UInt32>(local.size());
    vsk::Byte b[46];
    l.Serialize(b);
    local.append(reinterpret_cast<const char*>(b), 30).append(name);
    c.Serialize(b);
    central.append(reinterpret_cast<const char*>(b), 46).append(name);
  }
  vsk::TZipEndRecord e;
  e.Signature = vsk::kZipEndSignature;
  // The 22-byte end record places the central directory right after the local data.
  e.EntriesOnDisk = e.EntriesTotal = 65534;
  e.CentralDirSize = static_cast<vsk::UInt32>(central.size());
  e.CentralDirOffset = static_cast<vsk::UInt32>(local.size());
  vsk::Byte b[22];
  e.Serialize(b);
  WriteFile(archive, local + central + std::string(reinterpret_cast<const char*>(b), 22));
  const std::string before = ReadFile(archive);
  MakeTree(src, {{"x.txt", "x"}, {"y.txt", "y"}});
  Writer w(archive);
  // Two more files would make 65536 entries. The run is refused, and the unchanged bytes show that
  // nothing was written.
  EXPECT_EQ(w.Add({Spec(src)}), 0);
  ASSERT_EQ(w.errors, std::vector<int>{vsk::msg::MaxFileSizeExceeded});
  EXPECT_NE(w.errorTexts.back().find("more than 65535 entries"), std::string::npos) << w.errorTexts.back();
  EXPECT_EQ(ReadFile(archive), before);
}

}  // namespace
}  // namespace vsktest
