// Arbitrary bytes extracted as a ZIP archive: once in test mode, once into a
// scratch folder that must end up holding everything written.
//
// Then the same bytes make a valid archive whose sizes, data and length are
// damaged (cut) as its first bytes say: entries inflated whole by libdeflate must
// give exactly the files, verdicts and errors of zlib's stream, and no
// buffer beyond the whole-buffer bound (libFuzzer's malloc limit catches a
// larger one).

#include <libdeflate.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/formats/zip/unzip.h"
#include "fuzz/fuzzfile.h"
#include "tests/archive/formats/zip/zipbuilder.h"

namespace {

void Configure(vsk::TUnZip& z, const std::string& archive) {
  z.SetArchiveFile(archive);
  z.Configure({.CreateStoredDirs = true,
               .Passwords = std::vector<std::string>{"pw"},
               .FileSpec = std::vector<std::string>{"*.*"}});
  z.OnGetPassword = [](vsk::TZipCommon&, const std::string&, const std::string&) -> std::optional<std::string> {
    return "secret";
  };
  z.OnGetZipLastDisk = [](vsk::TZipCommon&) { return true; };
  z.OnGetZipFirstDisk = [](vsk::TZipCommon&) { return true; };
  z.OnGetZipNextDisk = [](vsk::TZipCommon&, const std::string&) { return true; };
}

std::string ZlibStream(const std::string& Data, int Level) {
  z_stream z{};
  deflateInit2(&z, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(Data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  z.avail_in = static_cast<uInt>(Data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string LibdeflateStream(const std::string& Data, int Level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(Level);
  std::string out(libdeflate_deflate_compress_bound(c, Data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, Data.data(), Data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// What a run reported and, when it extracted, what it wrote.
std::string RunLog(const std::string& Archive, vsk::TDeflateEngine Engine, int Threads, bool Test) {
  std::string log;
  vsk::TUnZip z;
  Configure(z, Archive);
  z.Configure({.ThreadCount = Threads, .DeflateEngine = Engine});
  z.OnError = [&](vsk::TZipCommon&, const std::string& f, const std::string&, const std::string&, int code) {
    log += "error " + std::to_string(code) + " " + std::filesystem::path(f).filename().string() + "\n";
  };
  z.OnEnd = [&](vsk::TZipCommon&, const vsk::TReportedEntry&, const std::string& f, bool pass) {
    log += "end " + std::filesystem::path(f).filename().string() + " " + std::to_string(pass) + "\n";
  };
  if (Test) {
    log += "tested " + std::to_string(z.TestArchive()) + "\n";
    return log;
  }
  z.Configure({.ExtractDir = FuzzScratchFolder()});
  log += "extracted " + std::to_string(z.Extract()) + "\n";
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(FuzzScratchFolder(), ec)) {
    std::ifstream f(e.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(f)), {});
    log += e.path().filename().string() + " " + std::to_string(std::hash<std::string>{}(data)) + "\n";
    std::filesystem::remove_all(e.path(), ec);
  }
  return log;
}

void FuzzDamagedSizes(const uint8_t* data, size_t size) {
  if (size < 8) return;
  const uint8_t* c = data;
  const std::string payload(reinterpret_cast<const char*>(data + 8), size - 8);
  // Two deflated entries (one by each deflater) around a stored one; the
  // payload repeated, so the streams hold matches.
  const std::size_t split = payload.size() * c[0] / 256;
  const std::string a = payload.substr(0, split) + payload.substr(0, split / 2);
  const std::string b = payload.substr(split) + payload.substr(split);
  const std::vector<vsktest::ZipEntrySpec> specs = {
      {"a.txt", a, 8, 0x20, 0, ZlibStream(a, 1 + c[1] % 9), true},
      {"s.bin", payload.substr(0, c[1])},
      {"b.txt", b, 8, 0x20, 0, LibdeflateStream(b, 1 + c[1] % 12), true},
  };
  std::string zip = vsktest::BuildZip(specs);
  const std::size_t pick = c[2] & 1 ? 2 : 0;
  const auto& hit = specs[pick];
  std::size_t dataAt = 30 + hit.name.size();
  for (std::size_t i = 0; i < pick; ++i)
    dataAt += 30 + specs[i].name.size() + (specs[i].hasPacked ? specs[i].packed.size() : specs[i].data.size());
  const auto packed = static_cast<vsk::Int64>(hit.packed.size());
  const auto unpacked = static_cast<vsk::Int64>(hit.data.size());
  const int scale = c[5] & 0x80 ? 4099 : 1;
  vsk::Int64 newPacked = c[2] & 2 ? packed + static_cast<int8_t>(c[3]) * scale : -1;
  vsk::Int64 newUnpacked = c[2] & 4 ? unpacked + static_cast<int8_t>(c[4]) * scale : -1;
  if (c[5] & 1) newUnpacked = 0x7FFFFFFF;
  if (c[5] & 2) newPacked = 0x7FFFFFFF;
  vsktest::PatchZipSizes(zip, hit.name, newPacked < 0 ? -1 : newPacked, newUnpacked < 0 ? -1 : newUnpacked);
  if (c[6] != 0) zip.resize(zip.size() * c[6] / 256);
  // The entry's data cut short where they stand, the rest of the archive
  // moved up behind them.
  if (c[7] != 0 && !hit.packed.empty() && dataAt + hit.packed.size() <= zip.size())
    zip.erase(dataAt + hit.packed.size() * c[7] / 256, hit.packed.size() - hit.packed.size() * c[7] / 256);

  const std::string name = FuzzFileName("-sizes.zip");
  WriteFuzzFile(name, reinterpret_cast<const uint8_t*>(zip.data()), zip.size());
  for (const bool test : {true, false}) {
    const std::string zlib = RunLog(name, vsk::deZlib, 1, test);
    if (RunLog(name, vsk::deLibdeflate, 1, test) != zlib) abort();
    if (!test && RunLog(name, vsk::deLibdeflate, 3, test) != zlib) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader<vsk::TUnZip>(data, size, ".zip", Configure);
  FuzzDamagedSizes(data, size);
  return 0;
}
