/*
 * Makes raw deflate streams with zlib and with libdeflate for the tests to build deflated entries
 * from and compare with. Each function compresses all of Data in one call and reports setup or
 * completion failures as non-fatal test failures.
 */
#include "tests/support/rawdeflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

namespace vsktest {

std::string RawDeflate(const std::string& Data, int Level) {
  z_stream z{};
  // A negative window size (-MAX_WBITS) selects raw deflate with no zlib header or Adler-32
  // trailer; 8 is the memory level.
  EXPECT_EQ(deflateInit2(&z, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound holds the whole stream, so one call with Z_FINISH ends it.
  std::string out(deflateBound(&z, static_cast<uLong>(Data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  z.avail_in = static_cast<uInt>(Data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string RawLibDeflate(const std::string& Data, int Level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(Level);
  EXPECT_NE(c, nullptr);
  std::string out(libdeflate_deflate_compress_bound(c, Data.size()), '\0');
  // Compress returns 0 when the output does not fit, which the bound rules out, so the resize
  // keeps exactly the stream's length.
  out.resize(libdeflate_deflate_compress(c, Data.data(), Data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

}  // namespace vsktest
