// Arbitrary bytes extracted as a cabinet through the cabinet reader and the
// library it loads: once in test mode, once into a scratch folder that must
// end up holding everything written.

#include <cstdint>
#include <optional>
#include <string>

#include "archive/formats/cab/uncab.h"
#include "fuzz/fuzzfile.h"

namespace {

void Configure(vsk::TUnCab& u, const std::string& archive) {
  u.SetArchiveFile(archive);
  u.Configure({.ConfirmOverwrites = false, .FileSpec = std::vector<std::string>{"*.*"}});
  // A set's next cabinet is never there.
  u.OnNextVolume = [](vsk::TZipCommon&, const std::string&, const std::string&, bool) -> std::optional<std::string> {
    return std::nullopt;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzReader<vsk::TUnCab>(data, size, ".cab", Configure);
}
