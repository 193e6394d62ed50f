// Arbitrary bytes extracted as a gzip or compress file, a tar inside always
// unpacked: once in test mode (whose tar goes to the scratch folder as its
// temporary folder), once into the scratch folder, which must end up
// holding everything written.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/formats/targz/untargz.h"
#include "fuzz/fuzzfile.h"

namespace {

void Configure(vsk::TUnGZip& g, const std::string& archive) {
  g.SetArchiveFile(archive);
  g.Configure({.TempDir = FuzzScratchFolder(), .CreateStoredDirs = true, .FileSpec = std::vector<std::string>{"*.*"}});
  g.OnNestedTarFile = [](vsk::TZipCommon&, const std::string&) { return true; };
  g.OnFileExists = [](vsk::TZipCommon&, const std::string&) { return vsk::TExistsAnswer{vsk::omOverwrite, {}}; };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzReader<vsk::TUnGZip>(data, size, ".gz", Configure);
}
