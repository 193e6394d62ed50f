// Arbitrary bytes as a settings hive: reading it never fails badly, and
// what a writer makes of it reads back to the very same text, so a hive
// (its comments and the lines it cannot read among them) does not drift
// from write to write.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vsk::reghive::Node first;
  if (!vsk::reghive::ParseHive(text, first)) return 0;
  const std::string written = vsk::reghive::SerializeHive(first, "HKEY_CURRENT_USER");
  vsk::reghive::Node again;
  if (!vsk::reghive::ParseHive(written, again)) std::abort();
  if (vsk::reghive::SerializeHive(again, "HKEY_CURRENT_USER") != written) std::abort();
  return 0;
}
