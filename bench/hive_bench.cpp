// The settings' hive at 20,000 sibling keys: reading it whole, and one
// InfoTip built beside it (the tooltip reads its settings from it once).
// Both grow linearly with the hive, so each row is printed per key too.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/zip100k.h"
#include "platform/registry.h"
#include "shellext/infotiptext.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 20000;

// A registry folder of its own holding a hive of kKeys keys below one
// parent, and the tooltip's settings.
const fs::path& HiveFolder() {
  static const fs::path folder = [] {
    const fs::path dir = fs::temp_directory_path() / ("vskbench-hive-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream out(dir / "HKCU.reg", std::ios::binary | std::ios::trunc);
    out << "; Brevane registry hive HKEY_CURRENT_USER\n";
    out << "\n[Software\\Brevane\\ShellExtensions]\n";
    for (const char* name : {"itArcTypeInfo", "itDateInfo", "itPackedSizeInfo", "itUnpackedSizeInfo", "itNumFilesInfo",
                             "itRatioInfo", "itShowListingInfo"})
      out << "\"" << name << "\"=dword:00000001\n";
    out << "\"MaxFilesInfo\"=dword:0000000a\n";
    for (int i = 0; i < kKeys; ++i) out << "\n[Software\\Many\\Key" << i << "]\n\"Value\"=\"" << i << "\"\n";
    setenv("BREVANE_REGISTRY_DIR", dir.c_str(), 1);
    vskbench::WriteStoredZip((dir / "tip.zip").string(), 12);
    return dir;
  }();
  return folder;
}

void BM_HiveRead20000Keys(benchmark::State& state) {
  HiveFolder();
  for (auto _ : state) {
    vsk::TRegistry reg(vsk::HKEY_CURRENT_USER);
    if (!reg.KeyExists("\\Software\\Many\\Key" + std::to_string(kKeys - 1))) state.SkipWithError("key missing");
  }
  state.counters["per_key"] =
      benchmark::Counter(kKeys, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HiveRead20000Keys)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TooltipBeside20000KeyHive(benchmark::State& state) {
  const std::string zip = (HiveFolder() / "tip.zip").string();
  vsk::TVorsk lister;
  for (auto _ : state) {
    if (hovelin::BuildTipText(zip, lister).find("Files in Archive: 12") == std::string::npos)
      state.SkipWithError("wrong text");
  }
}
BENCHMARK(BM_TooltipBeside20000KeyHive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(HiveFolder(), ec);
  return 0;
}
