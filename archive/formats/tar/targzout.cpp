/*
 * Builds a gzip member from a tar as the tar is written, and reads gzip files back. Each tar write
 * goes to the tar's own stream, and Write passes it on through Hand and Start to Deflate. Start
 * writes the header lazily and picks either one serial zlib stream or a block sink. A write that
 * is not at the end of what was handed, or a SetSize that cuts below it, sets FRewritten. Finish
 * then truncates the gzip and deflates the whole tar again, writes the trailer and patches the
 * time into the header. GunzipToScratch inflates concatenated members and records any trailing
 * non-member bytes in a TGzTail.
 */
#include "archive/formats/tar/targzout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "archive/core/numbers.h"
#include "archive/core/workers.h"
#include "archive/codecs/blockdeflate.h"
#include "base/errors.h"
#include "base/keeper/runfolder.h"
#include "base/messages.h"
#include "base/pump.h"
#include "base/records/ziprecords.h"

namespace vsk {

namespace {

// One MiB: the most given to one serial write, and the size of every read buffer here.
constexpr Int32 kChunk = 1 << 20;
// Input bytes per zlib deflate block of the tar: larger than the default,
// since each block primes its dictionary with the 32 KiB before it, and a
// tar is one long stream.
constexpr Int32 kTarDeflateBlock = 512 * 1024;
// The gzip FNAME flag: a zero-terminated member name follows the ten header bytes.
constexpr Byte kGzipFlagName = 0x08;

// Any write failure other than a full disk is reported as a generic write error.
int WriteFailure(const EVskError& e) { return e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile; }

}  // namespace

TTarGzOutput::TTarGzOutput(TStream32& Tar, const std::string& GzName, const std::string& MemberName,
                           TDeflateType Type, unsigned Threads, const bool* Cancel, TDeflateEngine Engine)
    : FTar(Tar),
      FGz(fmCreate, GzName),
      FMemberName(MemberName),
      FType(Type),
      FEngine(Engine),
      FCancel(Cancel),
      FThreads(std::max(Threads, 1u)) {}

TTarGzOutput::~TTarGzOutput() = default;

void TTarGzOutput::Start() {
  // Start does nothing once a sink or a serial stream exists, or once a failure is recorded, so
  // Hand and Finish can call it every time.
  if (FSink || FSerial || FError) return;
  if (FGz.Handle() < 0) {
    FError = msg::ErrorCreatingFile;
    return;
  }
  // The magic bytes, method 8 (deflate) and FNAME come first; the time bytes 4 to 7 stay zero
  // until Finish patches them.
  Byte head[10] = {0x1F, 0x8B, 8, kGzipFlagName, 0, 0, 0, 0, 0, 0};
  FGz.WriteBuffer(head, sizeof head);
  // The size plus one also writes the NUL that ends the name.
  FGz.WriteBuffer(FMemberName.c_str(), static_cast<Int64>(FMemberName.size()) + 1);
  // Only zlib on one thread uses a single continuous stream; libdeflate on one thread still goes
  // through the block sink, with a null pool.
  if (FThreads == 1 && FEngine == deZlib) {
    FSerial = std::make_unique<TCompressStream>(FGz, FType, kRawDeflateBits, kCrc32);
    FSerial->Cancel = FCancel;
    if (FSerial->Error()) FError = FSerial->Error();
    return;
  }
  // The pool is made once and kept when Finish restarts the member.
  if (!FPool && FThreads > 1) FPool = std::make_unique<TWorkerPool>(FThreads);
  FSink = std::make_unique<TBlockDeflateSink>(FPool.get(), FType, FGz,
                                              FEngine == deZlib ? kTarDeflateBlock : kWholeBlockSize, FEngine);
  FSink->Cancel = FCancel;
}

int TTarGzOutput::Deflate(const void* Buffer, Int64 Count) {
  // The sink takes the whole count at once; the serial path splits the count because its Write
  // takes an Int32.
  if (FSink) return FSink->Feed(Buffer, static_cast<std::size_t>(Count));
  auto* p = static_cast<const Byte*>(Buffer);
  while (Count > 0) {
    const Int32 n = static_cast<Int32>(std::min<Int64>(Count, kChunk));
    if (FSerial->Write(p, n) != n) {
      // On a short write a cancel is reported first, then the stream's own error, with
      // DecompressionError as the fallback.
      if (FCancel && *FCancel) return msg::UserCanceled;
      return FSerial->Error() ? FSerial->Error() : msg::DecompressionError;
    }
    p += n;
    Count -= n;
  }
  return 0;
}

void TTarGzOutput::Hand(const void* Buffer, Int64 Count) {
  // After the first failure no more tar bytes are deflated, but Write still writes them to the
  // tar.
  if (FError) return;
  try {
    Start();
    if (!FError) FError = Deflate(Buffer, Count);
  } catch (const EVskError& e) {
    FError = WriteFailure(e);
  }
}

Int32 TTarGzOutput::Write(const void* Buffer, Int32 Count) {
  const Int64 at = FTar.Position();
  const Int32 n = FTar.Write(Buffer, Count);
  // A failed or empty tar write hands nothing on and returns the tar's result.
  if (n <= 0) return n;
  // Only bytes written exactly at the end of what was handed keep the member in step. For example,
  // with FHanded at 10240, a write at 9728 sets FRewritten, which never clears, so no later bytes
  // are handed on.
  if (at == FHanded && !FRewritten) {
    Hand(Buffer, n);
    FHanded += n;
  } else {
    FRewritten = true;
  }
  return n;
}

void TTarGzOutput::SetSize(Int64 NewSize) {
  if (NewSize < FHanded) FRewritten = true;
  FTar.SetSize(NewSize);
}

int TTarGzOutput::Finish(UInt32 MTime) {
  try {
    if (FRewritten && !FError) {
      // What was handed on is no longer the tar: deflate it anew from its start.
      FSink.reset();
      FSerial.reset();
      // Truncates and rewinds the gzip file; because the sink and the stream were reset, Start
      // writes a fresh header.
      FGz.SetSize(0);
      FGz.Seek(0, soBeginning);
      Start();
      std::vector<Byte> buffer(static_cast<std::size_t>(kChunk));
      if (FTar.Seek(0, soBeginning) != 0) FError = msg::ErrorReadingFile;
      while (!FError) {
        // A cancel returns here without setting FError.
        if (FCancel && *FCancel) return msg::UserCanceled;
        const Int32 n = FTar.Read(buffer.data(), kChunk);
        if (n < 0) FError = msg::ErrorReadingFile;
        if (n <= 0) break;
        FError = Deflate(buffer.data(), n);
        // Lets pending messages be handled between chunks.
        ProcessMessages();
      }
    }
    // This covers a tar that received no bytes: an empty member is still made.
    Start();
    if (FError) return FError;
    if (FSink) {
      if (const int rc = FSink->Finish()) return FError = rc;
      FCrc = FSink->Crc();
      FTotal = FSink->TotalIn();
    } else {
      if (const int rc = FSerial->Finish()) return FError = rc;
      FCrc = FSerial->FinalCrc();
      FTotal = FSerial->TotalIn();
    }
    Byte tail[8];
    PutLE32(tail, FCrc);
    // The gzip size field holds the total modulo 2^32; the cast truncates it.
    PutLE32(tail + 4, static_cast<UInt32>(FTotal));
    FGz.WriteBuffer(tail, sizeof tail);
    // The time is known only now (it may be the newest of the files).
    Byte time[4];
    PutLE32(time, MTime);
    // The time goes at offset 4, which leaves the position at 8, so Append seeks to the end first.
    FGz.Seek(4, soBeginning);
    FGz.WriteBuffer(time, sizeof time);
  } catch (const EVskError& e) {
    return FError = WriteFailure(e);
  }
  return 0;
}

int TTarGzOutput::Append(int Handle, Int64 From, Int64 Size) {
  try {
    FGz.Seek(0, soEnd);
    // The buffer is min(Size, kChunk); when Size is zero the buffer is empty and the loop never
    // runs.
    std::vector<Byte> buffer(static_cast<std::size_t>(std::min<Int64>(Size, kChunk)));
    while (Size > 0) {
      if (FCancel && *FCancel) return msg::UserCanceled;
      const ssize_t n = ::pread(Handle, buffer.data(), static_cast<std::size_t>(std::min<Int64>(Size, kChunk)), From);
      // A pread that returns 0, because the file is shorter than Size, also counts as a read
      // failure.
      if (n <= 0) return msg::ErrorReadingFile;
      FGz.WriteBuffer(buffer.data(), n);
      From += n;
      Size -= n;
    }
  } catch (const EVskError& e) {
    return WriteFailure(e);
  }
  return 0;
}

TGzTail& TGzTail::operator=(TGzTail&& Other) noexcept {
  // Without this guard, a self-move would close the handle it keeps.
  if (this == &Other) return *this;
  if (Handle >= 0) ::close(Handle);
  // Other is left at -1, so only one object closes the descriptor.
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
  // Assigning a fresh TGzTail closes any handle the old one held.
  Tail = TGzTail();
  const int in = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    Error = msg::ErrorOpeningFile;
    return nullptr;
  }
  // Closes the input on every return; Tail gets a duplicate descriptor so it can outlive this one.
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
  // windowBits 15+16 makes zlib accept only a gzip wrapper and check each member's trailer.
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
        // else follows the last member is no part of the tar.
        if (!inMember) {
          // Only the first magic byte is looked at; if the bytes after it do not begin a member,
          // inflate fails and the result is DecompressionError.
          if (z.next_in[0] != 0x1F) {
            // A file that does not begin with a member is no gzip file: its
            // content is not taken for an empty tar and replaced.
            if (!anyMember) {
              Error = msg::BadFileHeader;
              return nullptr;
            }
            // The offset of the first byte not used: the bytes read so far minus those left
            // unread. For example, 1048576 read with 100 unread gives 1048476.
            tailAt = read - static_cast<Int64>(z.avail_in);
            done = true;
            break;
          }
          inMember = anyMember = true;
        }
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        // Output is written before rc is checked, so the output of successive members is joined in
        // order.
        out->WriteBuffer(output.data(), static_cast<Int64>(output.size() - z.avail_out));
        if (rc == Z_STREAM_END) {
          inMember = false;
          // The reset keeps next_in and avail_in, so the next member is inflated from the same
          // buffer.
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
  // The end of the file came inside a member.
  if (inMember) {
    Error = msg::DecompressionError;
    return nullptr;
  }
  struct stat st;
  // The tail size comes from fstat, so it covers everything from tailAt to the end, including
  // bytes that were never read.
  if (tailAt >= 0 && fstat(in, &st) == 0 && st.st_size > tailAt) {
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
