// Cabinets: extracting a generated 64 MiB MSZIP cabinet with TUnCab (in this
// process and as a whole process of bench/tools/vskunzip) against the whole
// cabextract process doing the same, and writing it with our
// MSZIP writer against the whole "gcab -cz" process. Prints our times as
// ratios of theirs, the cabinet sizes, and the LZX (window 21) cabinet of
// the text part beside the MSZIP one.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/formats/cab/makecab.h"
#include "archive/formats/cab/uncab.h"
#include "bench/ratioreporter.h"
#include "bench/selfdir.h"

namespace {

namespace fs = std::filesystem;
// The generated data totals this many bytes, split evenly over kFiles files: 64 MiB / 8 = 8 MiB
// each.
constexpr std::size_t kDataSize = 64u << 20;
constexpr int kFiles = 8;

// One temporary folder per process, made on first use by mkdtemp, which fills in the XXXXXX in
// place; the run aborts if it cannot be made, as every benchmark writes below it.
const fs::path& Folder() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "vskcabbench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

// Wraps a path in single quotes for the shell commands built below.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Eight files: the first four text, the others bytes of limited entropy.
const fs::path& Sources() {
  // Built once on the first call; later calls return the same folder without writing again.
  static const fs::path src = [] {
    const fs::path dir = Folder() / "src";
    fs::create_directories(dir / "text");
    fs::create_directories(dir / "bytes");
    static const char* const words[] = {"archive", "entry", "the", "of", "compressed", "header", "volume", "and",
                                        "cabinet", "folder", "block", "data"};
    // A fixed seed, so each run writes the same sources.
    std::mt19937 rng(7);
    for (int i = 0; i < kFiles; ++i) {
      std::string out;
      out.reserve(kDataSize / kFiles);
      // A word may run past the size, so the text is cut back to exactly 8 MiB after the loop.
      while (out.size() < kDataSize / kFiles) {
        if (i < kFiles / 2) {
          out += words[rng() % 12];
          out += rng() % 11 == 0 ? '\n' : ' ';
        } else {
          // Each byte is 0 to 63 plus 0, 16, 32 or 48, so values stay within 0 to 111.
          out += static_cast<char>(rng() % 64 + (rng() % 4) * 16);
        }
      }
      out.resize(kDataSize / kFiles);
      std::ofstream(dir / (i < kFiles / 2 ? "text" : "bytes") / ("f" + std::to_string(i) + ".dat"), std::ios::binary)
          << out;
    }
    return dir;
  }();
  return src;
}

// Output is discarded; the result is std::system's status, so any nonzero value is taken as
// failure.
int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Deletes any earlier cabinet first; callers compare the result of Compress with the number of
// files expected, 8 for the sources or 4 for the text part.
int MakeCab(const fs::path& cab, const fs::path& from, vsk::TCompressMethod method) {
  fs::remove(cab);
  vsk::TMakeCab w;
  w.SetArchiveFile(cab.string());
  w.SetCompressMethod(method);
  w.SetLzxLevel(21);
  w.Configure({.FileSpec = std::vector<std::string>{(from / "*.*").string()}});
  return w.Compress();
}

// The extraction benchmarks all read gcab's cabinet, made once; a failing gcab aborts the run.
const fs::path& MsZipCabinet() {
  static const fs::path cab = [] {
    const fs::path c = Folder() / "gcab.cab";
    if (Run("cd " + Quote(Sources()) + " && gcab -cz " + Quote(c) + " text/* bytes/*") != 0) std::abort();
    return c;
  }();
  return cab;
}

void Bytes(benchmark::State& state) {
  // Counts the whole 64 MiB per iteration, so 5 iterations give 335544320 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDataSize));
}

void UnCabExtract(benchmark::State& state) {
  const fs::path out = Folder() / "ours";
  for (auto _ : state) {
    fs::remove_all(out);
    vsk::TUnCab u;
    u.SetArchiveFile(MsZipCabinet().string());
    u.Configure({.ExtractDir = out.string(), .FileSpec = std::vector<std::string>{"*.*"}});
    // A result other than kFiles marks the benchmark as failed.
    if (u.Extract() != kFiles) state.SkipWithError("extraction failed");
  }
  Bytes(state);
}

// The same through the whole process of our command-line driver, as
// cabextract is timed.
void UnCabProcess(benchmark::State& state) {
  const fs::path out = Folder() / "ours-process";
  const std::string ours = Quote(SelfDir() + "/vskunzip");
  for (auto _ : state) {
    fs::remove_all(out);
    if (Run(ours + " -j 1 " + Quote(MsZipCabinet()) + " " + Quote(out)) != 0) state.SkipWithError("vskunzip failed");
  }
  Bytes(state);
}

void CabextractProcess(benchmark::State& state) {
  const fs::path out = Folder() / "theirs";
  for (auto _ : state) {
    fs::remove_all(out);
    if (Run("cabextract -q -d " + Quote(out) + " " + Quote(MsZipCabinet())) != 0)
      state.SkipWithError("cabextract failed");
  }
  Bytes(state);
}

// Filled by the writing benchmarks after their loops and printed by main once all have run.
std::map<std::string, std::uintmax_t>& Sizes() {
  static std::map<std::string, std::uintmax_t> sizes;
  return sizes;
}

void MakeCabMsZip(benchmark::State& state) {
  const fs::path cab = Folder() / "ours.cab";
  for (auto _ : state)
    if (MakeCab(cab, Sources(), vsk::cmMsZip) != kFiles) state.SkipWithError("writing failed");
  // The size of the cabinet the last iteration wrote.
  Sizes()["MakeCabMsZip"] = fs::file_size(cab);
  Bytes(state);
}

void GcabMsZipProcess(benchmark::State& state) {
  const fs::path cab = Folder() / "theirs.cab";
  for (auto _ : state) {
    fs::remove(cab);
    if (Run("cd " + Quote(Sources()) + " && gcab -cz " + Quote(cab) + " text/* bytes/*") != 0)
      state.SkipWithError("gcab failed");
  }
  Sizes()["GcabMsZipProcess"] = fs::file_size(cab);
  Bytes(state);
}

// Extraction runs five iterations, writing three.
BENCHMARK(CabextractProcess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(UnCabExtract)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(UnCabProcess)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(GcabMsZipProcess)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(MakeCabMsZip)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // So gcab's cabinet is not made inside the timed loop of an extraction benchmark.
  MsZipCabinet();  // made before anything is timed
  // Each pair names ours first and theirs second, the two timed benchmarks whose times are set
  // against each other.
  TRatioReporter reporter({{"UnCabExtract", "CabextractProcess"}, {"UnCabProcess", "CabextractProcess"}, {"MakeCabMsZip", "GcabMsZipProcess"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, size] : Sizes()) std::printf("%s: %ju bytes\n", name.c_str(), size);
  // The size ratio is printed only when both writers ran.
  if (Sizes().count("MakeCabMsZip") && Sizes().count("GcabMsZipProcess"))
    std::printf("MSZIP size ours / gcab = %.3f\n",
                static_cast<double>(Sizes()["MakeCabMsZip"]) / static_cast<double>(Sizes()["GcabMsZipProcess"]));

  // The text part alone, MSZIP against LZX with the largest window.
  const fs::path text = Sources() / "text";
  const fs::path mszip = Folder() / "text-mszip.cab", lzx = Folder() / "text-lzx21.cab";
  // The text folder holds kFiles / 2 = 4 files; the line is printed only when both cabinets hold
  // all four.
  if (MakeCab(mszip, text, vsk::cmMsZip) == kFiles / 2 && MakeCab(lzx, text, vsk::cmLzx) == kFiles / 2)
    std::printf("text: MSZIP %ju bytes, LZX 21 %ju bytes, LZX / MSZIP = %.3f\n", fs::file_size(mszip),
                fs::file_size(lzx), static_cast<double>(fs::file_size(lzx)) / static_cast<double>(fs::file_size(mszip)));
  std::error_code ec;
  // The error_code form, so a failed cleanup does not throw at exit.
  fs::remove_all(Folder(), ec);
  return 0;
}
