#pragma once
// Which deflate code a component's deflated entries go through.

#include "base/types.h"

namespace vsk {

// deLibdeflate: entries that fit a bounded buffer are deflated and inflated
// whole by libdeflate (archive/codecs/wholedeflate.h), and a tar.gz is
// deflated in libdeflate blocks joined into one stream; the rest streams
// through zlib. deZlib: everything streams through zlib, as the writers
// did before libdeflate came in (the baseline the benchmarks compare with).
enum TDeflateEngine : Byte { deLibdeflate, deZlib };

}  // namespace vsk
