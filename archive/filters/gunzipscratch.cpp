/*
 * Inflates every gzip member of a file, one after another, through a single zlib stream into one
 * unnamed scratch file. The stream is reset at each member's end. The cancel flag is checked and
 * messages are pumped once per read chunk. A write failure of the scratch stream arrives as
 * EVskError and becomes an error code. Bytes after the last member are handed back through TGzTail
 * as a duplicated descriptor with their offset and length.
 */
#include "archive/filters/gunzipscratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "base/errors.h"
#include "base/keeper/runfolder.h"
#include "base/messages.h"
#include "base/pump.h"

namespace vsk {

namespace {

constexpr Int32 kChunk = 1 << 20;

// Keeps a full disk apart from other write failures, which all become the generic write error.
int WriteFailure(const EVskError& e) { return e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile; }

}  // namespace

TGzTail& TGzTail::operator=(TGzTail&& Other) noexcept {
  if (this == &Other) return *this;
  // The handle held so far is closed before Other's is taken; Other is left at -1 so its
  // destructor closes nothing.
  if (Handle >= 0) ::close(Handle);
  Handle = std::exchange(Other.Handle, -1);
  From = Other.From;
  Size = Other.Size;
  return *this;
}

TGzTail::~TGzTail() {
  if (Handle >= 0) ::close(Handle);
}

std::unique_ptr<TFileStream32> GunzipToScratch(const std::string& Name, const std::string& Folder,
                                               const bool* Cancel, int& Error, TGzTail& Tail) {
  Error = 0;
  // Drops any tail left from an earlier call, closing its handle.
  Tail = TGzTail();
  const int in = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    Error = msg::ErrorOpeningFile;
    return nullptr;
  }
  struct TCloser {
    int Fd;
    ~TCloser() { ::close(Fd); }
  } closeIn{in};
  // Nameless from the start: nothing is left behind whatever happens.
  const int fd = keeper::OpenScratch(Folder.empty() ? std::string(".") : Folder);
  if (fd < 0) {
    Error = msg::ErrorCreatingFile;
    return nullptr;
  }
  auto out = TFileStream32::Take(fd);

  z_stream z{};
  // Window bits 15 plus 16 make zlib expect and check the gzip header and trailer of each member.
  if (inflateInit2(&z, 15 + 16) != Z_OK) {
    Error = msg::OutOfMemory;
    return nullptr;
  }
  struct TEnd {
    z_stream& Z;
    ~TEnd() { inflateEnd(&Z); }
  } endZ{z};
  std::vector<Byte> input(static_cast<std::size_t>(kChunk)), output(static_cast<std::size_t>(kChunk));
  bool inMember = false, done = false, anyMember = false;
  Int64 read = 0, tailAt = -1;
  try {
    while (!done) {
      if (Cancel && *Cancel) {
        Error = msg::UserCanceled;
        return nullptr;
      }
      const ssize_t got = ::read(in, input.data(), input.size());
      if (got < 0) {
        Error = msg::ErrorReadingFile;
        return nullptr;
      }
      if (got == 0) break;
      read += got;
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(got);
      while (z.avail_in > 0) {
        // Another member follows only where the next bytes begin one; what
        // else follows the last member is no part of the container.
        if (!inMember) {
          if (z.next_in[0] != 0x1F) {
            // A file that does not begin with a member is no gzip file: its
            // content is not taken for an empty container and replaced.
            if (!anyMember) {
              Error = msg::BadFileHeader;
              return nullptr;
            }
            // The file offset of the first unconsumed byte: after 1048576 bytes read with 100
            // still unconsumed, the tail starts at 1048476.
            tailAt = read - static_cast<Int64>(z.avail_in);
            done = true;
            break;
          }
          inMember = anyMember = true;
        }
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        out->WriteBuffer(output.data(), static_cast<Int64>(output.size() - z.avail_out));
        if (rc == Z_STREAM_END) {
          inMember = false;
          // Readies the same stream for the next member without setting it up again.
          inflateReset(&z);
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
          Error = msg::DecompressionError;
          return nullptr;
        }
      }
      ProcessMessages();
    }
  } catch (const EVskError& e) {
    Error = WriteFailure(e);
    return nullptr;
  }
  // The input ended inside a member, so the file is taken as truncated.
  if (inMember) {
    Error = msg::DecompressionError;
    return nullptr;
  }
  struct stat st;
  if (tailAt >= 0 && fstat(in, &st) == 0 && st.st_size > tailAt) {
    // A duplicate is needed because closeIn closes the input descriptor on every return.
    Tail.Handle = fcntl(in, F_DUPFD_CLOEXEC, 0);
    Tail.From = tailAt;
    Tail.Size = st.st_size - tailAt;
    if (Tail.Handle < 0) {
      Error = msg::ErrorReadingFile;
      return nullptr;
    }
  }
  return out;
}

}  // namespace vsk
