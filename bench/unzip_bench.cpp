// Extracting a generated ZIP (text and binary, 256 MB unless
// BREVANE_BENCH_MB says otherwise):
//  (a) in-process: TUnZip testing every entry against zlib's own inflate
//      plus crc32 over the same entries;
//  (b) whole process: our extractor on one thread against `unzip -o -q` and `7z x -mmt1`.
// Ratios are printed at the end (ours / theirs in throughput for (a), in
// time for (b)).

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/formats/lister/vorsk.h"
#include "archive/formats/zip/unzip.h"
#include "base/records/ziprecords.h"
#include "bench/benchenv.h"
#include "bench/selfdir.h"

namespace fs = std::filesystem;

namespace {

// Used both as the amount of data generated and in the work folder's name.
std::size_t TotalBytes() { return BenchBytes(256); }

fs::path WorkDir() {
  static const fs::path dir = [] {
    // The size in MiB is part of the name, so a run with another size builds its own tree and
    // archive instead of reusing one made for a different size.
    fs::path d = fs::temp_directory_path() / ("vskbench-unzip-" + std::to_string(TotalBytes() >> 20));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Single-quotes a path or argument for the shell commands below, so spaces in it do not split it.
std::string Shell(const std::string& s) { return "'" + s + "'"; }

// A tree of 4 MiB files, alternately prose and bytes of limited entropy,
// zipped once by zip -6.
const std::string& Archive() {
  static const std::string arc = [] {
    const fs::path tree = WorkDir() / "tree";
    const std::string zip = (WorkDir() / "data.zip").string();
    // An archive already present is reused as it stands; the tree is only written when the archive
    // is missing.
    if (fs::exists(zip)) return zip;
    // A fixed seed gives the same contents each time the tree is built.
    std::mt19937 rng(5);
    static const char* const words[] = {"archive", "entry",  "the",  "of",     "compressed", "header", "volume", "and",
                                        "data",    "stream", "block", "name", "to",         "size",   "a",      "crc"};
    // Files are written until the total reaches TotalBytes, in whole files; for 256 MiB that is 64
    // files, i from 0 to 63.
    const std::size_t fileSize = 4u << 20;
    for (std::size_t done = 0, i = 0; done < TotalBytes(); done += fileSize, ++i) {
      std::string s;
      s.reserve(fileSize);
      // Even i gives prose of the 16 words, with a newline after about one word in 11; odd i gives
      // bytes from two draws, rng() % 64 plus 0, 16, 32 or 48, so values stay within 0 to 111.
      if (i % 2 == 0) {
        while (s.size() < fileSize) {
          s += words[rng() % 16];
          s += rng() % 11 == 0 ? '\n' : ' ';
        }
      } else {
        while (s.size() < fileSize) s += static_cast<char>(rng() % 64 + (rng() % 4) * 16);
      }
      // Cuts off the part of the last word that ran past fileSize, so each file is exactly 4 MiB.
      s.resize(fileSize);
      // Files are spread over eight folders, d0 to d7, by i % 8.
      fs::create_directories(tree / ("d" + std::to_string(i % 8)));
      std::ofstream(tree / ("d" + std::to_string(i % 8)) / ("f" + std::to_string(i) + (i % 2 ? ".bin" : ".txt")),
                    std::ios::binary)
          .write(s.data(), static_cast<std::streamsize>(s.size()));
    }
    // zip runs from inside the tree so the stored names are relative to it; the process aborts if
    // zip fails, since every benchmark reads this archive.
    const std::string cmd = "cd " + Shell(tree.string()) + " && zip -q -r -6 " + Shell(zip) + " .";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return zip;
  }();
  return arc;
}

void BM_UnZipTestInProcess(benchmark::State& state) {
  const std::string& arc = Archive();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    vsk::TUnZip z;
    z.SetArchiveFile(arc);
    z.Configure({.FileSpec = std::vector<std::string>{"*.*"}});
    bool ok = true;
    // A fresh reader is built each iteration, and ok stays true only if every entry's test passed.
    z.OnEnd = [&](vsk::TZipCommon&, const vsk::TReportedEntry&, const std::string&, bool pass) { ok &= pass; };
    z.TestArchive();
    if (!ok) state.SkipWithError("CRC failure");
    // UnpackedTotal feeds the throughput that main compares with zlib's.
    bytes += static_cast<std::int64_t>(z.UnpackedTotal);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_UnZipTestInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// zlib's inflate and crc32 over the same entries, found through the lister.
void BM_RawZlibInflateCrc(benchmark::State& state) {
  const std::string& arc = Archive();
  struct Entry {
    std::int64_t offset, packed, unpacked;
  };
  // The lister runs once, outside the timed loop, so only reading and inflating are measured.
  std::vector<Entry> entries;
  vsk::TVorsk v;
  v.SetArchiveFile(arc);
  v.FileSpec = {"*.*"};
  v.OnRead = [&](vsk::TZipCommon&, const vsk::TReportedEntry& e, vsk::Int64 offset, int) {
    entries.push_back({offset, e.PackedSize, e.UnpackedSize});
  };
  v.Activate();
  std::ifstream in(arc, std::ios::binary);
  std::vector<unsigned char> packed, out(65536);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& e : entries) {
      unsigned char h[30];
      in.seekg(e.offset);
      in.read(reinterpret_cast<char*>(h), 30);
      // Data starts after the 30-byte local header, its name (length at byte 26) and its extra
      // field (length at byte 28); name length 9 and extra length 0 put it at offset + 39.
      in.seekg(e.offset + 30 + vsk::GetLE16(h + 26) + vsk::GetLE16(h + 28));
      packed.resize(static_cast<std::size_t>(e.packed));
      in.read(reinterpret_cast<char*>(packed.data()), e.packed);
      z_stream z{};
      // Negative window bits select raw deflate, since ZIP entries carry no zlib header.
      inflateInit2(&z, -MAX_WBITS);
      z.next_in = packed.data();
      z.avail_in = static_cast<uInt>(packed.size());
      uLong crc = crc32(0, nullptr, 0);
      int r;
      // The 64 KiB output buffer is reused each pass; the CRC covers only the bytes produced in
      // that pass, and the loop ends once inflate returns anything but Z_OK, Z_STREAM_END
      // included.
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        r = inflate(&z, Z_NO_FLUSH);
        crc = crc32(crc, out.data(), static_cast<uInt>(out.size() - z.avail_out));
      } while (r == Z_OK);
      inflateEnd(&z);
      // Keeps the CRC work from being dropped as unused.
      benchmark::DoNotOptimize(crc);
      bytes += e.unpacked;
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RawZlibInflateCrc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void RunProcess(benchmark::State& state, const std::string& command) {
  const fs::path out = WorkDir() / "out";
  for (auto _ : state) {
    // Emptying and remaking the output folder is left out of the time, and each run extracts into
    // an empty folder.
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
  }
}

void BM_OursWholeProcess(benchmark::State& state) {
  // One thread, to match 7z's -mmt1.
  RunProcess(state, Shell(SelfDir() + "/vskunzip") + " -j 1 " + Shell(Archive()) + " " + Shell((WorkDir() / "out").string()));
}
BENCHMARK(BM_OursWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_UnzipWholeProcess(benchmark::State& state) {
  RunProcess(state, "unzip -o -q " + Shell(Archive()) + " -d " + Shell((WorkDir() / "out").string()));
}
BENCHMARK(BM_UnzipWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_7zWholeProcess(benchmark::State& state) {
  // 7z's console output is discarded.
  RunProcess(state, "7z x -mmt1 -y -bd " + Shell(Archive()) + " -o" + Shell((WorkDir() / "out").string()) +
                        " >/dev/null");
}
BENCHMARK(BM_7zWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Keeps each benchmark's mean real time per iteration, to print ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the adjusted real time per benchmark name; a later run with the same name replaces the
  // earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.iterations > 0) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Matches by prefix because reported names carry suffixes such as the minimum time; 0 means no
  // run was found, and main then skips that ratio.
  double Get(const std::string& prefix) const {
    for (const auto& [name, t] : times)
      if (name.rfind(prefix, 0) == 0) return t;
    return 0;
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Get("BM_UnZipTestInProcess"), zlib = reporter.Get("BM_RawZlibInflateCrc");
  const double proc = reporter.Get("BM_OursWholeProcess"), unzip = reporter.Get("BM_UnzipWholeProcess"),
               sevenz = reporter.Get("BM_7zWholeProcess");
  // Times are per iteration over the same entries, so the throughput ratio is zlib's time over
  // ours: 400 ms against 500 ms prints 0.800.
  if (ours > 0 && zlib > 0) std::printf("in-process throughput, ours / zlib inflate+crc32: %.3f\n", zlib / ours);
  if (proc > 0 && unzip > 0) std::printf("whole-process time, ours / unzip -o -q: %.3f\n", proc / unzip);
  if (proc > 0 && sevenz > 0) std::printf("whole-process time, ours / 7z x -mmt1: %.3f\n", proc / sevenz);
  benchmark::Shutdown();
  return 0;
}
