// Canary rows for the answers about an existing output: a rename answer
// differing only in letter case, a relative rename answer, and a file
// saved at the output's name while the entry is decoded. The file asked
// about, the process's current folder and the late file stay as they were
// however the run ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/formats/zip/unzip.h"
#include "base/keeper/keeper.h"
#include "tests/support/canary.h"
#include "tests/support/readerrun.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::Canaries;
using vsktest::CanaryRow;
using vsktest::Ending;
using vsktest::KillHere;
using vsktest::ReadFile;
using vsktest::RunLog;
using vsktest::WriteFile;

const std::string& Data() {
  static const std::string data = vsktest::RandomBytes(4 << 20, 21);
  return data;
}

// Dir/x.zip holding a.bin, stored; the archive watched.
void Pack(const fs::path& Dir, Canaries& C) {
  WriteFile(Dir / "src/a.bin", Data());
  ASSERT_EQ(vsktest::RunTool("zip -q -X -0 ../x.zip a.bin", Dir / "src").exitCode, 0);
  fs::remove_all(Dir / "src");
  C.Watch(Dir / "x.zip");
}

// Extracts Dir/x.zip into Dir/out asking about existing outputs, answered
// by Answer; the ending is reached inside a.bin's data, after Midway ran.
void Extract(const fs::path& Dir, Ending E, Canaries& C,
             const std::function<vsk::TExistsAnswer()>& Answer,
             const std::function<void()>& Midway = {}) {
  if (E == Ending::Failure) {
    C.Agree(Dir / "x.zip");
    std::fstream f(Dir / "x.zip", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(2 << 20);
    f.put('\x5a');
  }
  TUnZip reader;
  RunLog log;
  vsktest::Record(reader, log);
  vsktest::Aim(reader, Dir / "x.zip", Dir / "out");
  reader.Configure({.ConfirmOverwrites = true});
  reader.OnFileExists = [&](TZipCommon&, const std::string&) { return Answer(); };
  bool midway = false;
  reader.OnProgress = [&](TZipCommon& Sender, Byte ByFile, Byte) {
    if (ByFile >= 10 && !midway) {
      midway = true;
      if (Midway) Midway();
    }
    if (ByFile < 50) return;
    if (E == Ending::Kill) KillHere();
    if (E == Ending::Cancel) Sender.SetCancel(true);
  };
  vsktest::RunInto(reader, log, false);
  EXPECT_TRUE(midway);
  if (E == Ending::Success) {
    EXPECT_TRUE(log.errors.empty()) << log.Describe();
  }
}

// A row over a.bin and a canary at out/a.bin (and one in the current
// folder, which the run is in): the question about it is answered with a
// rename to Answer (relative to the row's folder when Absolute), and a
// success writes Written.
CanaryRow RenameRow(const std::string& Name, const std::string& Answer, bool Absolute, const std::string& Written) {
  CanaryRow row;
  row.name = Name;
  row.setup = [](const fs::path& Dir, Canaries& C) {
    Pack(Dir, C);
    C.Plant(Dir / "out/a.bin");
    C.Plant(Dir / "cwd/keep/a2.bin");
  };
  row.run = [=](const fs::path& Dir, Ending E, Canaries& C) {
    const fs::path was = fs::current_path();
    fs::current_path(Dir / "cwd");
    Extract(Dir, E, C, [&] { return vsk::TExistsAnswer{omOverwrite, Absolute ? (Dir / Answer).string() : Answer}; });
    fs::current_path(was);
    if (E == Ending::Success) {
      EXPECT_EQ(ReadFile(Dir / Written), Data());
    }
  };
  return row;
}

TEST(CanaryRows, RenameAnswers) {
  const CanaryRow caseOnly = RenameRow("zip, a rename answer differing only in case", "out/A.BIN", true, "out/A.BIN");
  const CanaryRow relative = RenameRow("zip, a relative rename answer", "keep/a2.bin", false, "out/keep/a2.bin");

  // The canary stands aside when the entry begins (its name is free then)
  // and comes back at the output's name while the entry is decoded.
  CanaryRow late;
  late.name = "zip, a file saved at the output's name meanwhile";
  late.setup = [](const fs::path& Dir, Canaries& C) {
    Pack(Dir, C);
    C.Plant(Dir / "out/a.bin");
  };
  late.run = [](const fs::path& Dir, Ending E, Canaries& C) {
    fs::rename(Dir / "out/a.bin", Dir / "aside");
    Extract(
        Dir, E, C,
        [] { return vsk::TExistsAnswer{omSkip, {}}; },
        [&] { fs::rename(Dir / "aside", Dir / "out/a.bin"); });
  };
  vsktest::CheckCanaryRows({caseOnly, relative, late});
}

// Without unnamed files (some FUSE and network file systems) the output is
// staged in the run's hidden folder in the destination: the canaries stay,
// and a run that ends leaves nothing of its own there. (What a kill leaves
// goes with the next run that stages there: the keeper's own tests.)
TEST(CanaryRows, StagingWithoutUnnamedFiles) {
  CanaryRow row;
  row.name = "zip over an agreed file, no unnamed files";
  row.setup = [](const fs::path& Dir, Canaries& C) {
    Pack(Dir, C);
    C.Plant(Dir / "out/b.bin");
    WriteFile(Dir / "out/a.bin", "agreed to");
  };
  row.run = [](const fs::path& Dir, Ending E, Canaries& C) {
    keeper::TFsCaps caps;
    caps.Unnamed = false;
    keeper::SetCapsForTest(caps);
    vsktest::IsolatedEnvironment env;
    Extract(Dir, E, C, [] { return vsk::TExistsAnswer{omOverwrite, {}}; });
    keeper::SetCapsForTest({});
    if (E == Ending::Success) {
      EXPECT_EQ(ReadFile(Dir / "out/a.bin"), Data());
    }
    // Nothing of the run stays beside the user's files.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir / "out")) ++entries;
    EXPECT_EQ(entries, 2);
  };
  vsktest::CheckCanaryRow(row);
}

}  // namespace
}  // namespace vsk
