#pragma once
// The gzip decompression filter under a container format (the tar writer
// starting from the tar inside an old tar.gz): every member of a gzip file
// inflated into one unnamed scratch file.

#include <memory>
#include <string>
#include <utility>

#include "base/stream.h"

namespace vsk {

// Bytes of a gzip file behind its last member that begin no member (zero
// padding, or whatever was appended): where they are, in the file open as
// Handle (owned; -1 when there are none).
struct TGzTail {
  TGzTail() = default;
  TGzTail(TGzTail&& Other) noexcept { *this = std::move(Other); }
  TGzTail& operator=(TGzTail&& Other) noexcept;
  ~TGzTail();
  int Handle = -1;
  Int64 From = 0, Size = 0;
};

// Inflates the gzip file Name (all its members) into a scratch file in
// Folder that has no name (it goes when the stream is freed). Null with
// Error set to the code of the failure (25443 after a cancel). Bytes after
// the last member are not inflated: Tail says where they are.
std::unique_ptr<TFileStream32> GunzipToScratch(const std::string& Name, const std::string& Folder,
                                               const bool* Cancel, int& Error, TGzTail& Tail);

}  // namespace vsk
