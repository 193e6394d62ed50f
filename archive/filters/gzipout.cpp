/*
 * Mirrors every write to the inner container stream and, while the bytes arrive in order from
 * position zero, deflates them into a scratch gzip file. Start writes the header once and picks
 * the compressor: one zlib stream on a single thread, else a block sink, with a worker pool only
 * for more than one thread. A write out of order, or a shrink below the handed bytes, sets
 * FRewritten. Finish then compresses the whole container again before writing the trailer and the
 * modification time. Append copies raw bytes after the finished member.
 */
#include "archive/filters/gzipout.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "archive/core/numbers.h"
#include "archive/core/workers.h"
#include "archive/codecs/blockdeflate.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/pump.h"
#include "base/records/ziprecords.h"

namespace vsk {

namespace {

// One MiB: each serial write and each reread of the container takes at most this, so a count
// always fits Int32.
constexpr Int32 kChunk = 1 << 20;
// Input bytes per zlib deflate block of the container: larger than the
// default, since each block primes its dictionary with the 32 KiB before
// it, and a container is one long stream.
constexpr Int32 kStreamDeflateBlock = 512 * 1024;
// Gzip FNAME flag: the fixed header is followed by the zero-terminated member name.
constexpr Byte kGzipFlagName = 0x08;

// A full disk keeps its own code; every other write exception becomes the generic write error.
int WriteFailure(const EVskError& e) { return e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile; }

}  // namespace

TGzipOutput::TGzipOutput(TStream32& Inner, const std::string& GzName, const std::string& MemberName,
                         TDeflateType Type, unsigned Threads, const bool* Cancel, TDeflateEngine Engine)
    : FInner(Inner),
      FGz(fmCreate, GzName),
      FMemberName(MemberName),
      FType(Type),
      FEngine(Engine),
      FCancel(Cancel),
      FThreads(std::max(Threads, 1u)) {}

TGzipOutput::~TGzipOutput() = default;

void TGzipOutput::Start() {
  // Returns at once when a compressor exists or a failure is recorded, so Hand can call it before
  // every block. The zero MTIME bytes at offsets 4..7 are patched by Finish.
  if (FSink || FSerial || FError) return;
  if (FGz.Handle() < 0) {
    FError = msg::ErrorCreatingFile;
    return;
  }
  Byte head[10] = {0x1F, 0x8B, 8, kGzipFlagName, 0, 0, 0, 0, 0, 0};
  FGz.WriteBuffer(head, sizeof head);
  // The +1 writes the terminating zero that the FNAME field needs.
  FGz.WriteBuffer(FMemberName.c_str(), static_cast<Int64>(FMemberName.size()) + 1);
  if (FThreads == 1 && FEngine == deZlib) {
    FSerial = std::make_unique<TCompressStream>(FGz, FType, kRawDeflateBits, kCrc32);
    FSerial->Cancel = FCancel;
    if (FSerial->Error()) FError = FSerial->Error();
    return;
  }
  if (!FPool && FThreads > 1) FPool = std::make_unique<TWorkerPool>(FThreads);
  FSink = std::make_unique<TBlockDeflateSink>(FPool.get(), FType, FGz,
                                              FEngine == deZlib ? kStreamDeflateBlock : kWholeBlockSize, FEngine);
  FSink->Cancel = FCancel;
}

int TGzipOutput::Deflate(const void* Buffer, Int64 Count) {
  if (FSink) return FSink->Feed(Buffer, static_cast<std::size_t>(Count));
  auto* p = static_cast<const Byte*>(Buffer);
  while (Count > 0) {
    const Int32 n = static_cast<Int32>(std::min<Int64>(Count, kChunk));
    // A short serial write means a cancel when the flag is set, otherwise the stream's own error
    // or a generic code.
    if (FSerial->Write(p, n) != n) {
      if (FCancel && *FCancel) return msg::UserCanceled;
      return FSerial->Error() ? FSerial->Error() : msg::DecompressionError;
    }
    p += n;
    Count -= n;
  }
  return 0;
}

void TGzipOutput::Hand(const void* Buffer, Int64 Count) {
  // After the first failure, later blocks are dropped while the container writes still succeed;
  // the failure surfaces at Finish.
  if (FError) return;
  try {
    Start();
    if (!FError) FError = Deflate(Buffer, Count);
  } catch (const EVskError& e) {
    FError = WriteFailure(e);
  }
}

Int32 TGzipOutput::Write(const void* Buffer, Int32 Count) {
  const Int64 at = FInner.Position();
  const Int32 n = FInner.Write(Buffer, Count);
  if (n <= 0) return n;
  // Only a write that starts exactly where the handed bytes end is compressed. For example, with
  // 100 bytes handed, a write at position 40 sets FRewritten, and no later write is handed.
  if (at == FHanded && !FRewritten) {
    Hand(Buffer, n);
    FHanded += n;
  } else {
    FRewritten = true;
  }
  return n;
}

void TGzipOutput::SetSize(Int64 NewSize) {
  // Shrinking below the handed bytes cuts data that was already compressed, so the container must
  // be compressed again.
  if (NewSize < FHanded) FRewritten = true;
  FInner.SetSize(NewSize);
}

int TGzipOutput::Finish(UInt32 MTime) {
  try {
    if (FRewritten && !FError) {
      // What was handed on is no longer the container: deflate it anew from its start.
      FSink.reset();
      FSerial.reset();
      FGz.SetSize(0);
      FGz.Seek(0, soBeginning);
      Start();
      std::vector<Byte> buffer(static_cast<std::size_t>(kChunk));
      if (FInner.Seek(0, soBeginning) != 0) FError = msg::ErrorReadingFile;
      while (!FError) {
        // Each reread block checks the cancel flag first; a read below 0 records a read error, and
        // 0 ends the container.
        if (FCancel && *FCancel) return msg::UserCanceled;
        const Int32 n = FInner.Read(buffer.data(), kChunk);
        if (n < 0) FError = msg::ErrorReadingFile;
        if (n <= 0) break;
        FError = Deflate(buffer.data(), n);
        ProcessMessages();
      }
    }
    // This also covers a container that never received a write: its member still gets a header.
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
    // ISIZE is the input length modulo 2^32, as gzip requires; a 5 GiB container stores 1 GiB.
    PutLE32(tail + 4, static_cast<UInt32>(FTotal));
    FGz.WriteBuffer(tail, sizeof tail);
    // The time is known only now (it may be the newest of the files).
    Byte time[4];
    PutLE32(time, MTime);
    // Offset 4 is the MTIME field of the header that Start wrote.
    FGz.Seek(4, soBeginning);
    FGz.WriteBuffer(time, sizeof time);
  } catch (const EVskError& e) {
    return FError = WriteFailure(e);
  }
  return 0;
}

int TGzipOutput::Append(int Handle, Int64 From, Int64 Size) {
  try {
    // Reads with pread, so Handle's file offset is left as it was. A read of 0 bytes, as with Size
    // running past the file's end, ends with a read error.
    FGz.Seek(0, soEnd);
    std::vector<Byte> buffer(static_cast<std::size_t>(std::min<Int64>(Size, kChunk)));
    while (Size > 0) {
      if (FCancel && *FCancel) return msg::UserCanceled;
      const ssize_t n = ::pread(Handle, buffer.data(), static_cast<std::size_t>(std::min<Int64>(Size, kChunk)), From);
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

}  // namespace vsk
