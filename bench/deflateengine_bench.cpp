// zlib against libdeflate on a real tree, as whole processes side by side:
// ZIP creation on one core and on every core (dtDeflateN, and the program's
// default level dtDeflateX), ZIP extraction on one core and on every core,
// and tar.gz creation, each through zlib's streams only (the writers and
// readers as they were, -z) and through libdeflate, beside the peer tools
// (zip -r -6, 7z a -tzip -mx5 -mmt=N, unzip, 7z x, tar | pigz -6 -p N).
//
// The tree is the machine's Qt libraries, /usr/share/doc and /usr/include
// (regular files only), up to BREVANE_BENCH_MB (default 210), copied once
// into $TMPDIR/vskbench-engines. Every command runs once in each of
// BREVANE_BENCH_ROUNDS rounds (default 3), all in turn, so that other work
// on the machine slows them alike; each row reports its median time, the
// size of its output and the peak memory of its largest process. The
// ratios the targets name are printed at the end. N is
// BREVANE_BENCH_THREADS (default: the cores).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/benchenv.h"
#include "bench/benchtree.h"
#include "bench/selfdir.h"

namespace fs = std::filesystem;

namespace {

int Threads() {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, BenchSetting("BREVANE_BENCH_THREADS", cores));
}

fs::path WorkDir() {
  static const fs::path dir = BenchWorkDir("vskbench-engines");
  return dir;
}

fs::path OutDir() {
  static const fs::path dir = BenchOutDir("vskbench-engines");
  return dir;
}

TBenchTreeSize& TreeSize() {
  static TBenchTreeSize size;
  return size;
}

// Qt's libraries first (the large files), then documentation and headers.
const fs::path& Tree() {
  static const fs::path tree = [] {
    const fs::path t = WorkDir() / "tree";
    const std::uintmax_t limit = BenchBytes(210);
    TBenchTreeSize& size = TreeSize();
    if (!fs::exists(WorkDir() / ".complete")) {
      fs::remove_all(t);
      std::error_code ec;
      for (fs::directory_iterator it("/usr/lib/x86_64-linux-gnu", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("libQt6", 0) != 0 || it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        fs::create_directories(t / "qt6-libs");
        if (fs::copy_file(it->path(), t / "qt6-libs" / name, fs::copy_options::overwrite_existing, ec)) {
          size.Bytes += fs::file_size(t / "qt6-libs" / name, ec);
          ++size.Files;
        }
      }
      CopyBenchTree("/usr/share/doc", t / "doc", size, limit);
      CopyBenchTree("/usr/include", t / "include", size, limit);
      std::FILE* f = std::fopen((WorkDir() / ".complete").c_str(), "w");
      if (f) std::fclose(f);
    } else {
      std::error_code ec;
      for (fs::recursive_directory_iterator it(t, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) {
          size.Bytes += it->file_size(ec);
          ++size.Files;
        }
    }
    return t;
  }();
  return tree;
}

// The ZIP the extraction rows read: zip -r -6's, made once.
const fs::path& ExtractSource() {
  static const fs::path zip = [] {
    const fs::path z = WorkDir() / "tree-zip6.zip";
    if (!fs::exists(z)) {
      const std::string cmd = "cd " + BenchShellQuote(Tree().string()) + " && zip -r -6 -q " +
                              BenchShellQuote(z.string()) + " .";
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    return z;
  }();
  return zip;
}

struct TRow {
  std::string Name, Command;
  fs::path Output;  // its size is reported; empty: none
  std::vector<double> Seconds;
  long PeakKb = 0;
  std::uintmax_t Bytes = 0;
  bool Failed = false;
};

std::vector<TRow>& Rows() {
  static std::vector<TRow> rows;
  return rows;
}

void Add(std::string Name, std::string Command, fs::path Output = {}) {
  TRow r;
  r.Name = std::move(Name);
  r.Command = std::move(Command);
  r.Output = std::move(Output);
  Rows().push_back(std::move(r));
}

TRow* Find(const std::string& Name) {
  for (auto& r : Rows())
    if (r.Name == Name) return &r;
  return nullptr;
}

void AddRows() {
  const std::string tree = BenchShellQuote(Tree().string());
  const std::string out = OutDir().string();
  const std::string n = std::to_string(Threads());
  const std::string zipcli = BenchShellQuote(SelfDir() + "/zipcli");
  const std::string unzip = BenchShellQuote(SelfDir() + "/vskunzip");
  const std::string targz = BenchShellQuote(SelfDir() + "/vsktargz");
  const std::string src = BenchShellQuote(ExtractSource().string());
  auto zip = [&](const std::string& name, const std::string& options) {
    const fs::path o = fs::path(out) / (name + ".zip");
    Add(name, zipcli + " " + options + " " + BenchShellQuote(o.string()) + " " + tree + " >/dev/null", o);
  };
  auto tgz = [&](const std::string& name, const std::string& options) {
    const fs::path o = fs::path(out) / name / "x.tar.gz";
    Add(name,
        "mkdir -p " + BenchShellQuote(o.parent_path().string()) + " && " + targz + " " + options + " " +
            BenchShellQuote(o.string()) + " " + tree,
        o);
  };
  auto extract = [&](const std::string& name, const std::string& command) {
    Add(name, command + " " + BenchShellQuote(out + "/" + name));
  };
  zip("zip_1core_zlib", "-6 -t1 -z");
  zip("zip_1core_libdeflate", "-6 -t1");
  Add("zip_r_6", "cd " + tree + " && zip -r -6 -q " + BenchShellQuote(out + "/zip_r_6.zip") + " .",
      fs::path(out) / "zip_r_6.zip");
  zip("zip_Ncores_zlib", "-6 -t0 -z");
  zip("zip_Ncores_libdeflate", "-6 -t0");
  zip("zip_default_Ncores_zlib", "-9 -t0 -z");
  zip("zip_default_Ncores_libdeflate", "-9 -t0");
  Add("7z_tzip_mx5",
      "cd " + tree + " && 7z a -tzip -mx5 -mmt=" + n + " -bd -bso0 -bsp0 " + BenchShellQuote(out + "/7z_tzip_mx5.zip") +
          " . >/dev/null",
      fs::path(out) / "7z_tzip_mx5.zip");
  extract("unzip_1core_zlib", unzip + " -j 1 -z " + src);
  extract("unzip_1core_libdeflate", unzip + " -j 1 " + src);
  extract("unzip_Ncores_zlib", unzip + " -j 0 -z " + src);
  extract("unzip_Ncores_libdeflate", unzip + " -j 0 " + src);
  extract("unzip_qq", "unzip -qq -o " + src + " -d");
  Add("7z_x", "7z x -y -bd -mmt=" + n + " " + src + " -o" + BenchShellQuote(out + "/7z_x") + " >/dev/null");
  tgz("targz_1core_zlib", "-6 -t1 -z");
  tgz("targz_1core_libdeflate", "-6 -t1");
  tgz("targz_Ncores_zlib", "-6 -t0 -z");
  tgz("targz_Ncores_libdeflate", "-6 -t0");
  Add("tar_pigz_6", "cd " + tree + " && tar cf - . | pigz -6 -p " + n + " > " + BenchShellQuote(out + "/pigz.tar.gz"),
      fs::path(out) / "pigz.tar.gz");
}

// Runs Command through the shell; its time, and the peak memory of the
// largest process it waited for.
double RunTimed(const std::string& Command, long& PeakKb) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", Command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage use {};
  if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return -1;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PeakKb = use.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Every round runs every row once, in turn, from an empty output folder.
void MeasureAll() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int round = 0; round < BenchRounds(3); ++round) {
    for (TRow& r : Rows()) {
      std::error_code ec;
      fs::remove_all(OutDir(), ec);
      fs::create_directories(OutDir(), ec);
      long peak = 0;
      const double s = RunTimed(r.Command, peak);
      if (s < 0) {
        r.Failed = true;
        std::fprintf(stderr, "failed: %s\n", r.Command.c_str());
        continue;
      }
      r.Seconds.push_back(s);
      r.PeakKb = std::max(r.PeakKb, peak);
      if (!r.Output.empty()) r.Bytes = fs::file_size(r.Output, ec);
    }
  }
  std::error_code ec;
  fs::remove_all(OutDir(), ec);
}

void BM_Row(benchmark::State& state, const std::string& Name) {
  MeasureAll();
  const TRow& r = *Find(Name);
  for (auto _ : state) {
    if (r.Failed || r.Seconds.empty()) {
      state.SkipWithError(("failed: " + r.Command).c_str());
      return;
    }
    state.SetIterationTime(Median(r.Seconds));
  }
  state.counters["peak_MB"] = static_cast<double>(r.PeakKb) / 1024;
  if (r.Bytes) state.counters["out_MB"] = static_cast<double>(r.Bytes) / (1 << 20);
}

void Ratio(const char* What, const char* Ours, const char* Theirs, double Target) {
  const TRow* a = Find(Ours);
  const TRow* b = Find(Theirs);
  if (!a || !b || a->Seconds.empty() || b->Seconds.empty()) return;
  const double t = Median(a->Seconds) / Median(b->Seconds);
  std::printf("%-44s %-30s / %-24s time %.3f", What, Ours, Theirs, t);
  if (Target > 0) std::printf(" (target %.2f)", Target);
  if (a->Bytes && b->Bytes)
    std::printf(", size %.4f", static_cast<double>(a->Bytes) / static_cast<double>(b->Bytes));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Tree();
  ExtractSource();
  AddRows();
  for (const TRow& r : Rows())
    benchmark::RegisterBenchmark(r.Name.c_str(), BM_Row, r.Name)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\ntree: %.1f MB in %zu files; %d threads; %d rounds, medians\n",
              static_cast<double>(TreeSize().Bytes) / (1 << 20), TreeSize().Files, Threads(), BenchRounds(3));
  Ratio("ZIP creation, one core:", "zip_1core_libdeflate", "zip_r_6", 0.55);
  Ratio("ZIP creation, all cores:", "zip_Ncores_libdeflate", "7z_tzip_mx5", 0.35);
  Ratio("ZIP creation at the default level:", "zip_default_Ncores_libdeflate", "7z_tzip_mx5", 0.7);
  Ratio("ZIP extraction, one core, against zlib:", "unzip_1core_libdeflate", "unzip_1core_zlib", 0.7);
  Ratio("tar.gz creation, all cores:", "targz_Ncores_libdeflate", "tar_pigz_6", 0.75);
  Ratio("libdeflate against zlib:", "zip_1core_libdeflate", "zip_1core_zlib", 0);
  Ratio("", "zip_Ncores_libdeflate", "zip_Ncores_zlib", 0);
  Ratio("", "zip_default_Ncores_libdeflate", "zip_default_Ncores_zlib", 0);
  Ratio("", "unzip_Ncores_libdeflate", "unzip_Ncores_zlib", 0);
  Ratio("", "targz_1core_libdeflate", "targz_1core_zlib", 0);
  Ratio("", "targz_Ncores_libdeflate", "targz_Ncores_zlib", 0);
  Ratio("Before (zlib) against the peers:", "zip_1core_zlib", "zip_r_6", 0);
  Ratio("", "zip_Ncores_zlib", "7z_tzip_mx5", 0);
  Ratio("", "zip_default_Ncores_zlib", "7z_tzip_mx5", 0);
  Ratio("", "targz_Ncores_zlib", "tar_pigz_6", 0);
  Ratio("Extraction against the peers:", "unzip_1core_libdeflate", "unzip_qq", 0);
  Ratio("", "unzip_Ncores_libdeflate", "7z_x", 0);
  benchmark::Shutdown();
  return 0;
}
