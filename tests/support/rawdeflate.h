#pragma once
// zlib's and libdeflate's own raw deflate data (no header, no trailer), the
// packed forms the tests build deflated entries from and compare with.

#include <string>

namespace vsktest {

std::string RawDeflate(const std::string& Data, int Level = 6);
// libdeflate's stream of Data, made in one call at Level.
std::string RawLibDeflate(const std::string& Data, int Level = 6);

}  // namespace vsktest
