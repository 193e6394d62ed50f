// The canary rows of the readers whose archives no Debian tool writes: BH,
// ARC and ZOO built here with stored entries, ACE with the test encoder,
// RAR 5 volume sets and cabinet sets with the test builders.

#include <gtest/gtest.h>

#include "archive/formats/ace/unace.h"
#include "archive/formats/arc/unarc.h"
#include "archive/formats/cab/uncab.h"
#include "archive/formats/lha/bhheader.h"
#include "archive/formats/lha/unbh.h"
#include "archive/formats/rar/unrar.h"
#include "archive/formats/zoo/unzoo.h"
#include "archive/formats/zoo/zooheader.h"
#include "archive/tools/makesfx.h"
#include "base/checksum.h"
#include "base/messages.h"
#include "platform/dynlib.h"
#include "tests/canary/readerrows.h"
#include "tests/libs/ace/aceencoder.h"
#include "tests/support/archivebytes.h"
#include "tests/support/cabbuild.h"
#include "tests/support/rar5build.h"
#include "tests/support/storedbuild.h"
#include "tests/support/testutil.h"

namespace {

using namespace vsktest;
namespace msg = vsk::msg;
using vsk::UInt32;

// The two entries stored by Build.
TPack Stores(const TBuild& Build) {
  return [Build](const fs::path& Dir, const std::string& Name) {
    WriteFile(Dir / Name, Build({{"chosen.bin", kChosen}, {"other.txt", kOther}}));
  };
}

TEST(CanaryRows, BhArcZoo) {
  for (const auto& rows : {FamilyRows({"bh", Reader<vsk::TUnBh>(), "x.bh", Stores(Bh)}),
                           FamilyRows({"arc", Reader<vsk::TUnArc>(), "x.arc", Stores(Arc)}),
                           FamilyRows({"zoo", Reader<vsk::TUnZoo>(), "x.zoo", Stores(Zoo)})})
    CheckCanaryRows(rows);
}

// A volume set holding an entry named like another of its volumes, and
// after.txt: opened at a later volume, the decoy named like an earlier one;
// or opened at its first, the decoy named like a later one past a gap in
// the set, or like a later one of a set whose first volume is a
// self-extractor's program. Extracted into the set's own folder, every
// volume stays and after.txt comes out.
struct SetRow {
  std::string row;
  std::function<std::unique_ptr<vsk::TUnBase>()> make;
  // Writes the set below Dir/set from the decoy's name and after.txt's
  // bytes; returns the volume to open.
  std::function<std::string(const fs::path& Set, const std::string& After)> build;
  bool checked = true;  // the set's data are checked: a failure can be made
  // What the run reports: the refused decoy, and the volume missing in a
  // gap, asked for and declined.
  std::vector<int> reported = {msg::SameInputOutput};
};

CanaryRow SetVolumes(const SetRow& S) {
  std::vector<Ending> endings = {Ending::Success, Ending::Cancel, Ending::Kill};
  if (S.checked) endings.push_back(Ending::Failure);
  return ReaderRow(
      S.row,
      [S](const fs::path& Dir, Canaries& C) {
        const std::string after = TextBytes(20000, 5);
        fs::create_directories(Dir / "set");
        const std::string opened = S.build(Dir / "set", after);
        for (const auto& e : fs::directory_iterator(Dir / "set")) C.Watch(e.path());
        ReaderJob j;
        j.make = S.make;
        j.archive = fs::path("set") / opened;
        j.dest = "set";
        for (const auto& e : fs::directory_iterator(Dir / "set"))
          if (ReadFile(e.path()).find(after.substr(10000, 16)) != std::string::npos)
            j.damage = {{fs::path("set") / e.path().filename(), OffsetOf(e.path(), after.substr(10000, 16))}};
        j.written = {{"set/after.txt", after}};
        j.reported = S.reported;
        return j;
      },
      endings);
}

TEST(CanaryRows, AceSetsAndArchives) {
  CheckCanaryRows(FamilyRows({"ace", Reader<vsk::TUnACE>(), "x.ace", [](const fs::path& Dir, const std::string& Name) {
                                WriteAce((Dir / Name).string(), {{.name = "chosen.bin", .data = kChosen},
                                                                 {.name = "other.txt", .data = kOther}});
                              }}));
  CheckCanaryRow(SetVolumes(
      {"ace set opened at a later volume", Reader<vsk::TUnACE>(), [](const fs::path& Set, const std::string& After) {
         const auto names = WriteAce((Set / "set.ace").string(),
                                     {{.name = "big.bin", .data = RandomBytes(100000, 3), .lz77 = false},
                                      {.name = "set.ace", .data = "not the first volume\n", .lz77 = false},
                                      {.name = "after.txt", .data = After, .lz77 = false}},
                                     {.volumeSize = 40000});
         // The volume holding the decoy's header.
         for (const auto& n : names)
           if (ReadFile(n).find("not the first volume") != std::string::npos) {
             EXPECT_NE(n, names.front());
             return fs::path(n).filename().string();
           }
         return std::string();
       }}));
  // An ACE set Stem.ace, .c00, .c01...: an entry named like its third
  // volume, after.txt, and a file going on over the volumes.
  const auto aceSet = [](const fs::path& Set, const std::string& Stem, const std::string& After) {
    const auto names = WriteAce((Set / (Stem + ".ace")).string(),
                                {{.name = Stem + ".c01", .data = "not the third volume\n", .lz77 = false},
                                 {.name = "after.txt", .data = After, .lz77 = false},
                                 {.name = "big.bin", .data = RandomBytes(100000, 4), .lz77 = false}},
                                {.volumeSize = 40000});
    EXPECT_GE(names.size(), 3u);
    return names;
  };
  CheckCanaryRows({SetVolumes({"ace set opened at the first volume, a gap before a later one",
                               Reader<vsk::TUnACE>(),
                               [=](const fs::path& Set, const std::string& After) {
                                 fs::remove(aceSet(Set, "g", After).at(1));
                                 return std::string("g.ace");
                               },
                               true,
                               {msg::SameInputOutput, msg::UserCanceled}}),
                   SetVolumes({"ace self-extractor set, an entry named like a later volume", Reader<vsk::TUnACE>(),
                               [=](const fs::path& Set, const std::string& After) {
                                 const std::string first = aceSet(Set, "w", After).at(0);
                                 const std::string stub =
                                     vsk::ProgramDataDir() + "/" + vsk::TMakeSFX::StubFileName(vsk::atAce);
                                 WriteFile(Set / "w.exe", ReadFile(stub) + ReadFile(first));
                                 fs::remove(first);
                                 return std::string("w.exe");
                               }})});
}

// RAR 5 sets of three volumes built here, opened at the second: the third
// holds an entry named like the first.
std::function<std::string(const fs::path&, const std::string&)> RarSet(std::vector<std::string> Names) {
  return [Names](const fs::path& Set, const std::string& After) {
    using vsktest::Rar5File;
    const std::vector<std::string> volumes = {
        kRar5Marker + Rar5Main(1) + Rar5File(2, "first.txt", "first") + Rar5End(true),
        kRar5Marker + Rar5Main(3, 1) + Rar5File(2, "mid.txt", "mid") + Rar5End(true),
        kRar5Marker + Rar5Main(3, 2) + Rar5File(2, Names[0], "not the first volume\n") +
            Rar5File(2, "after.txt", After) + Rar5End(false)};
    for (int i = 0; i < 3; ++i)
      WriteFile(Set / Names[static_cast<std::size_t>(i)], volumes[static_cast<std::size_t>(i)]);
    return Names[1];
  };
}

// RAR 5 sets whose first volume holds an entry named like the third, then
// after.txt; the second is not there (still to come), the first is opened.
std::function<std::string(const fs::path&, const std::string&)> RarGap(std::vector<std::string> Names) {
  return [Names](const fs::path& Set, const std::string& After) {
    using vsktest::Rar5File;
    WriteFile(Set / Names[0], kRar5Marker + Rar5Main(1) + Rar5File(2, Names[2], "not the third volume\n") +
                                  Rar5File(2, "after.txt", After) + Rar5End(true));
    WriteFile(Set / Names[2], kRar5Marker + Rar5Main(3, 2) + Rar5File(2, "last.txt", "last") + Rar5End(false));
    return Names[0];
  };
}

TEST(CanaryRows, RarAndCabinetSets) {
  ASSERT_TRUE(vsk::TUnRar::LibraryPresent());
  CheckCanaryRows(FamilyRows({"rar", Reader<vsk::TUnRar>(), "x.rar", Stores(Rar5)}));
  CheckCanaryRows({SetVolumes({"rar set opened at part 2", Reader<vsk::TUnRar>(),
                                   RarSet({"x.part1.rar", "x.part2.rar", "x.part3.rar"})}),
                   SetVolumes({"old-style rar set opened at .r00", Reader<vsk::TUnRar>(),
                                   RarSet({"y.rar", "y.r00", "y.r01"})})});
  const std::vector<int> declined = {msg::SameInputOutput, msg::UserCanceled};
  CheckCanaryRows({SetVolumes({"rar set opened at part 1, a gap before part 3", Reader<vsk::TUnRar>(),
                               RarGap({"w.part1.rar", "w.part2.rar", "w.part3.rar"}), true, declined}),
                   SetVolumes({"old-style rar set opened at .rar, a gap before .r01", Reader<vsk::TUnRar>(),
                               RarGap({"g.rar", "g.r00", "g.r01"}), true, declined})});
  // Stored cabinets without block checksums: no damage shows.
  CheckCanaryRow(SetVolumes({"cabinet set opened at the second", Reader<vsk::TUnCab>(),
                                 [](const fs::path& Set, const std::string& After) {
                                   const std::string decoy = "not the first cabinet\n";
                                   CabSpec one, two;
                                   one.folders = {{TextBytes(20000, 8)}};
                                   one.files = {{.name = "first.txt", .size = 20000}};
                                   one.nextCab = "set2.cab";
                                   two.folders = {{decoy + After}};
                                   two.files = {{.name = "set1.cab", .size = static_cast<UInt32>(decoy.size())},
                                                {.name = "after.txt",
                                                 .size = static_cast<UInt32>(After.size()),
                                                 .offset = static_cast<UInt32>(decoy.size())}};
                                   two.prevCab = "set1.cab";
                                   two.index = 1;
                                   WriteFile(Set / "set1.cab", BuildCab(one));
                                   WriteFile(Set / "set2.cab", BuildCab(two));
                                   return std::string("set2.cab");
                                 },
                                 false}));
}

}  // namespace
