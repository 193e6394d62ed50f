/*
 * Builds canary rows that run one archive reader over a prepared folder to each ending and check
 * what that ending promises. `FamilyRows` packs the two fixed entries with a family's packer and
 * derives rows from a shared job recipe. `ReaderRow` runs a row's setup, which returns a
 * `ReaderJob`, and hands that job to `RunJob` through a shared pointer. `RunJob` damages the
 * listed parts for a failure, answers the reader's questions from the job, and triggers a kill or
 * cancel once. It then compares the run log with the job's expected errors and written files.
 */
#include "tests/canary/readerrows.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "base/messages.h"
#include "tests/support/testutil.h"

namespace vsktest {

namespace {

using vsk::Byte;
using vsk::TReportedEntry;
using vsk::TZipCommon;

// Flips one byte by XOR with 0x5A, so the byte always changes. A negative `At` counts from the
// end: -1 is the last byte. The read position is kept because `get` moves past the byte before it
// is rewritten.
void Damage(const fs::path& File, long At) {
  std::fstream f(File, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f) << File;
  f.seekg(At, At < 0 ? std::ios::end : std::ios::beg);
  const auto pos = f.tellg();
  const char c = static_cast<char>(f.get());
  f.seekp(pos);
  f.put(static_cast<char>(c ^ 0x5A));
}

bool Has(const std::vector<int>& Codes, int Code) { return std::find(Codes.begin(), Codes.end(), Code) != Codes.end(); }

// The run of Job to the ending E, and what that ending promises.
void RunJob(const ReaderJob& J, const fs::path& Dir, Ending E, Canaries& C) {
  if (E == Ending::Failure) {
    ASSERT_FALSE(J.damage.empty()) << "a row run to a failure damages a part";
    // Every damaged part is agreed first, so the canary check does not count this deliberate
    // change against the run.
    for (const auto& [file, at] : J.damage) {
      // Changed on purpose: no longer a canary.
      C.Agree(Dir / file);
      Damage(Dir / file, at);
    }
  }
  auto reader = J.make();
  vsk::TUnBase& r = *reader;
  RunLog log;
  Record(r, log);
  Aim(r, Dir / J.archive, Dir / J.dest, J.spec);
  r.Configure({.ConfirmOverwrites = J.confirm});
  // Overwrites and agrees only files listed in `yes`; any other existing output is skipped.
  r.OnFileExists = [&](TZipCommon&, const std::string& File) {
    const bool yes = std::any_of(J.yes.begin(), J.yes.end(), [&](const fs::path& Y) { return Dir / Y == File; });
    if (yes) C.Agree(File);
    return vsk::TExistsAnswer{yes ? vsk::omOverwrite : vsk::omSkip, {}};
  };
  // A volume that is not on disk is declined, which is how the gap rows reach their expected
  // cancel report.
  r.OnNextVolume = [](TZipCommon&, const std::string& Volume, const std::string&,
                      bool Exists) -> std::optional<std::string> {
    if (!Exists) return std::nullopt;
    return Volume;
  };
  r.OnNestedTarFile = [](TZipCommon&, const std::string&) { return true; };
  // The kill or cancel comes inside the first entry's data where progress
  // shows it, else at the first verdict or error.
  bool hit = false;
  // `hit` makes it fire at most once. Outside the kill and cancel endings it does nothing.
  auto trigger = [&](TZipCommon& Sender) {
    if (hit || (E != Ending::Kill && E != Ending::Cancel)) return;
    hit = true;
    if (E == Ending::Kill) KillHere();
    Sender.SetCancel(true);
  };
  r.OnProgress = [&](TZipCommon& Sender, Byte ByFile, Byte) {
    // Only progress strictly between 0 and 100 counts, so the stop lands inside an entry's data
    // rather than at its start or end.
    if (ByFile > 0 && ByFile < 100) trigger(Sender);
  };
  // Wraps the handlers `Record` installed: the log is updated before the trigger can stop the run.
  r.OnEnd = [&, end = r.OnEnd](TZipCommon& Sender, const TReportedEntry& Entry, const std::string& Name, bool Pass) {
    end(Sender, Entry, Name, Pass);
    trigger(Sender);
  };
  r.OnError = [&, error = r.OnError](TZipCommon& Sender, const std::string& File, const std::string& Extended,
                                     const std::string& Volume, int Code) {
    error(Sender, File, Extended, Volume, Code);
    trigger(Sender);
  };
  RunInto(r, log, false);
  // Only files written count: as many as passed their verdict, never a
  // failed or refused one.
  const auto passed = std::count_if(log.verdicts.begin(), log.verdicts.end(), [](const auto& V) { return V.second; });
  if (E == Ending::Success || E == Ending::Failure) {
    // Extra results beyond the passed verdicts mean a refused or failed file was counted as
    // written.
    EXPECT_LE(log.result, passed) << log.Describe();
  }
  switch (E) {
    case Ending::Success: {
      // Both lists are sorted so expected errors match as a multiset, in any order.
      std::vector<int> want = J.reported, got = log.errors;
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << log.Describe();
      EXPECT_EQ(log.result, passed) << log.Describe();
      for (const auto& [file, bytes] : J.written)
        EXPECT_TRUE(fs::is_regular_file(Dir / file) && ReadFile(Dir / file) == bytes) << file;
      break;
    }
    case Ending::Cancel:
      EXPECT_TRUE(hit) << "the run never reached its cancel point";
      EXPECT_TRUE(Has(log.errors, vsk::msg::UserCanceled)) << log.Describe();
      break;
    case Ending::Failure:
      // Damage must show, either as a failure or as an error the job did not expect.
      EXPECT_TRUE(log.failures > 0 ||
                  std::any_of(log.errors.begin(), log.errors.end(), [&](int Code) { return !Has(J.reported, Code); }))
          << log.Describe();
      break;
    case Ending::Kill:
      break;
  }
}

}  // namespace

const std::string kChosen = TextBytes(900000, 11);
const std::string kOther = "the archive's other entry\n";

TPack Tool(const std::string& Command) {
  return [Command](const fs::path& Dir, const std::string&) {
    WriteFile(Dir / "src/chosen.bin", kChosen);
    WriteFile(Dir / "src/other.txt", kOther);
    Make(Command, Dir / "src");
  };
}

std::vector<CanaryRow> FamilyRows(const Family& F) {
  auto job = [F](const fs::path& Dir) {
    F.pack(Dir, F.name);
    ReaderJob j;
    j.make = F.make;
    j.archive = F.name;
    j.dest = "out";
    // A negative `damageAt` damages the middle of the packed archive: a 1000-byte archive is
    // damaged at offset 500.
    j.damage = {{F.name, F.damageAt >= 0 ? F.damageAt : static_cast<long>(fs::file_size(Dir / F.name) / 2)}};
    j.written = {{"out/chosen.bin", kChosen}};
    return j;
  };
  std::vector<CanaryRow> rows;
  rows.push_back(ReaderRow(
      F.row + ", one entry selected",
      [job](const fs::path& Dir, Canaries& C) {
        ReaderJob j = job(Dir);
        C.Watch(Dir / j.archive);
        C.Plant(Dir / "out/other.txt");
        j.spec = {"chosen.bin"};
        return j;
      },
      F.endings));
  // When the overwrite is not asked about, the read-only `other.txt` cannot be opened and
  // `ErrorOpeningFile` is expected. When it is asked and agreed to, `other.txt` is written with
  // `kOther`.
  for (const bool confirm : {false, true})
    rows.push_back(ReaderRow(
        F.row + (confirm ? ", read-only file agreed to" : ", read-only file unasked"),
        [job, confirm](const fs::path& Dir, Canaries& C) {
          ReaderJob j = job(Dir);
          C.Watch(Dir / j.archive);
          C.Plant(Dir / "out/other.txt", 0444);
          j.confirm = confirm;
          j.yes = {"out/other.txt"};
          if (confirm)
            j.written["out/other.txt"] = kOther;
          else
            j.reported = {vsk::msg::ErrorOpeningFile};
          return j;
        },
        F.endings));
  return rows;
}

CanaryRow ReaderRow(std::string Name, std::function<ReaderJob(const fs::path& Dir, Canaries& C)> Setup,
                    std::vector<Ending> Endings) {
  // Setup and run are separate lambdas, so the job that setup builds reaches run through this
  // shared object.
  auto job = std::make_shared<ReaderJob>();
  CanaryRow row;
  row.name = std::move(Name);
  row.endings = std::move(Endings);
  row.setup = [job, Setup](const fs::path& Dir, Canaries& C) { *job = Setup(Dir, C); };
  row.run = [job](const fs::path& Dir, Ending E, Canaries& C) { RunJob(*job, Dir, E, C); };
  return row;
}

void Make(const std::string& Command, const fs::path& Cwd) {
  const auto r = RunTool(Command, Cwd);
  EXPECT_EQ(r.exitCode, 0) << Command << "\n" << r.output;
}

// `Last` picks the final match. A missing needle fails the expectation and gives offset 0.
long OffsetOf(const fs::path& File, const std::string& Needle, bool Last) {
  const std::string bytes = ReadFile(File);
  const auto at = Last ? bytes.rfind(Needle) : bytes.find(Needle);
  EXPECT_NE(at, std::string::npos) << Needle << " not in " << File;
  return at == std::string::npos ? 0 : static_cast<long>(at);
}

}  // namespace vsktest
