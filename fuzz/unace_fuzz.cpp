// Arbitrary bytes extracted as an ACE archive through the ACE reader (and
// the library it loads by name): once testing, once into a scratch folder.
// A next volume is never offered (no handler), so a run stops there.

#include <cstdint>
#include <optional>
#include <string>

#include "archive/formats/ace/unace.h"
#include "fuzz/fuzzfile.h"
#include "platform/dynlib.h"

namespace {

void Configure(vsk::TUnACE& u, const std::string& archive) {
  u.SetArchiveFile(archive);
  u.Configure({.CreateStoredDirs = true, .FileSpec = std::vector<std::string>{"*.*"}});
  u.OnGetPassword = [](vsk::TZipCommon&, const std::string&, const std::string&) -> std::optional<std::string> {
    return "x";
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader frees the library after a run; one reference held here keeps
  // it mapped, since the fuzzer keeps counting in its code.
  static const vsk::TLibHandle kept = vsk::LoadLibraryQuiet("unacev2.so");
  if (kept == nullptr) abort();
  return FuzzReader<vsk::TUnACE>(data, size, ".ace", Configure);
}
