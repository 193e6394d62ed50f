/*
 * Implements the stream family over POSIX descriptors and memory blocks. TStream32 builds
 * exact-count ReadBuffer and WriteBuffer, the size lookup and chunked copying on the virtual Read,
 * Write and Seek of its descendants, and raises when a transfer comes up short. THandleStream32
 * moves bytes through a descriptor and keeps the last system error and whether its position went
 * bad; TFileStream32 adds opening by name and closing. TCustomMemoryStream32 works inside a fixed
 * block, and TMemoryStream32 grows its own block in rounded steps as writes pass its end.
 */
#include "base/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "base/keeper/keeper.h"
#include "base/messages.h"
#include "base/pump.h"

namespace vsk {

namespace {

// A full device and an exhausted quota are both reported as Disk full.
bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT; }

// Target of a seek, or -1 when it is negative or overflows.
Int64 SeekTarget(Int64 base, Int64 offset) {
  // Overflow is tested before adding: base 10 with offset -11 gives -1, and base 10 with offset 5
  // gives 15.
  if ((offset > 0 && base > std::numeric_limits<Int64>::max() - offset) ||
      (offset < 0 && base < std::numeric_limits<Int64>::min() - offset))
    return -1;
  const Int64 r = base + offset;
  return r < 0 ? -1 : r;
}

}  // namespace

// ---- TStream32

Int64 TStream32::GetSize() {
  // The current position is saved and restored around the seek to the end that reports the size.
  const Int64 pos = Seek(0, soCurrent);
  const Int64 size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// Streams that cannot change their size ignore the request.
void TStream32::SetSize(Int64) {}

Int64 TStream32::Seek(Int64, TSeekOrigin) {
  throw EStreamError(0, std::string(ClassName()) + ".Seek not implemented");
}

void TStream32::ReadBuffer(void* Buffer, Int64 Count) {
  auto* p = static_cast<Byte*>(Buffer);
  while (Count > 0) {
    // Read takes Int32 counts, so a large request goes in pieces of at most 1 GiB; a zero or
    // negative result raises, leaving the bytes already read in Buffer.
    const Int32 chunk = static_cast<Int32>(std::min<Int64>(Count, 1 << 30));
    const Int32 n = Read(p, chunk);
    if (n <= 0) throw EReadError(0, kStreamReadError);
    p += n;
    Count -= n;
  }
}

void TStream32::WriteBuffer(const void* Buffer, Int64 Count) {
  auto* p = static_cast<const Byte*>(Buffer);
  while (Count > 0) {
    const Int32 chunk = static_cast<Int32>(std::min<Int64>(Count, 1 << 30));
    const Int32 n = Write(p, chunk);
    if (n <= 0) {
      // The descendant's last system error tells a full medium apart from other failures.
      if (IsDiskFull(LastOSError())) throw EWriteError(msg::DiskFull);
      throw EWriteError(0, kStreamWriteError);
    }
    p += n;
    Count -= n;
  }
}

Int64 TStream32::CopyFrom(TStream32& Source, Int64 Count, const bool* CancelFlag, TStreamNotify NotifyProc) {
  // Count 0 rewinds Source and copies all of it; an empty source then copies nothing.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  Notify = std::move(NotifyProc);
  const bool notCancelled = false;
  const bool* cancel = CancelFlag ? CancelFlag : &notCancelled;
  // The buffer is one chunk, at most CopyChunkSize and at least one byte: Count 100000 with the
  // default 61440 copies 61440 bytes, then 38560.
  const Int32 chunk = static_cast<Int32>(std::min<Int64>(std::max<Int64>(Count, 1), CopyChunkSize()));
  std::vector<Byte> buf(static_cast<std::size_t>(chunk));
  Int64 left = Count;
  // The cancel flag is read before each chunk, and messages are pumped between chunks.
  while (left > 0 && !*cancel) {
    ProcessMessages();
    const Int32 n = static_cast<Int32>(std::min<Int64>(left, chunk));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return Count;
}

// ---- THandleStream32

Int64 THandleStream32::GetSize() {
  struct stat st;
  // Without a descriptor, or when fstat fails, the size is 0.
  if (FHandle < 0 || fstat(FHandle, &st) != 0) return 0;
  return st.st_size;
}

void THandleStream32::SetSize(Int64 NewSize) {
  // Only a file of the run's own is cut: a scratch file, or one it made.
  if (NewSize < 0 || Seek(NewSize, soBeginning) < 0 || !keeper::TruncateOwn(FHandle, NewSize))
    RaiseLastOSError(errno ? errno : EINVAL);
}

Int32 THandleStream32::Read(void* Buffer, Int32 Count) {
  // Nothing is read at an invalid position; an error goes to FLastError, and the bytes read before
  // it, or before end of file, are returned.
  if (FHandle < 0 || FBadPosition || Count <= 0) return 0;
  auto* p = static_cast<Byte*>(Buffer);
  Int32 done = 0;
  while (done < Count) {
    const ssize_t n = ::read(FHandle, p + done, static_cast<std::size_t>(Count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      FLastError = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<Int32>(n);
  }
  return done;
}

Int32 THandleStream32::Write(const void* Buffer, Int32 Count) {
  if (FHandle < 0) {
    FLastError = EBADF;
    return 0;
  }
  if (FBadPosition || Count <= 0) return 0;
  auto* p = static_cast<const Byte*>(Buffer);
  Int32 done = 0;
  while (done < Count) {
    const ssize_t n = ::write(FHandle, p + done, static_cast<std::size_t>(Count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      FLastError = errno;
      break;
    }
    // write returning 0 is counted as a full medium, so WriteBuffer reports Disk full.
    if (n == 0) {
      FLastError = ENOSPC;
      break;
    }
    done += static_cast<Int32>(n);
  }
  return done;
}

Int64 THandleStream32::Seek(Int64 Offset, TSeekOrigin Origin) {
  if (FHandle < 0) return -1;
  const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  // Asking for the position while it is invalid returns -1 rather than the descriptor's real
  // offset.
  if (whence == SEEK_CUR && Offset == 0 && FBadPosition) return -1;
  const off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (r < 0) {
    FLastError = errno;
    // A failed seek marks the position invalid until the next successful one.
    FBadPosition = true;
    return -1;
  }
  FBadPosition = false;
  return r;
}

// ---- TFileStream32

TFileStream32::TFileStream32(const std::string& FileName, UInt16 Mode, Byte& Error) : THandleStream32(-1) {
  Error = OpenFile(FileName, Mode);
}

TFileStream32::TFileStream32(const std::string& FileName, UInt16 Mode) : THandleStream32(-1) {
  const Byte err = OpenFile(FileName, Mode);
  // The throwing form maps a failed create to EFCreateError and every other error to EFOpenError.
  if (err == kStreamCreateFailed) throw EFCreateError(msg::ErrorCreatingFile);
  if (err != 0) throw EFOpenError(msg::ErrorOpeningFile);
}

Byte TFileStream32::OpenFile(const std::string& FileName, UInt16 Mode) {
  // A handle already held is closed first, so OpenFile can reopen a stream.
  CloseHandle();
  FFileName = FileName;
  FBadPosition = false;
  Byte error = 0;
  if (Mode == fmCreate) {
    // A new file, or one of the run's own emptied: never a user's file.
    FHandle = keeper::OpenOwnForWrite(FileName);
    if (FHandle < 0) error = kStreamCreateFailed;
  } else {
    // Only the low two access bits choose the flags, and 3 also opens read-write; the sharing bits
    // are ignored.
    static const int access[4] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDWR};
    FHandle = ::open(FileName.c_str(), access[Mode & 3] | O_CLOEXEC);
    if (FHandle >= 0) {
      // A folder opens read-only on Linux; it is no file to stream.
      struct stat st;
      if (fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        errno = EISDIR;
      }
    }
    if (FHandle < 0) error = kStreamOpenFailed;
  }
  // The errno of the failed open, or EISDIR from the folder check, becomes the last error.
  FLastError = FHandle < 0 ? errno : 0;
  return error;
}

TFileStream32::~TFileStream32() { CloseHandle(); }

std::unique_ptr<TFileStream32> TFileStream32::Take(int Handle) {
  std::unique_ptr<TFileStream32> s(new TFileStream32());
  // The stream owns Handle from now on, and its destructor closes it.
  s->FHandle = Handle;
  return s;
}

void TFileStream32::CloseHandle() {
  if (FHandle >= 0) ::close(FHandle);
  // Reset to -1, so a second call does nothing.
  FHandle = -1;
}

// ---- TCustomMemoryStream32

void TCustomMemoryStream32::SetPointer(void* Ptr, Int64 ASize) {
  FMemory = static_cast<Byte*>(Ptr);
  // A negative size counts as an empty block.
  FSize = ASize < 0 ? 0 : ASize;
}

Int32 TCustomMemoryStream32::Read(void* Buffer, Int32 Count) {
  if (FPosition < 0 || Count <= 0 || FPosition >= FSize) return 0;
  const Int32 n = static_cast<Int32>(std::min<Int64>(Count, FSize - FPosition));
  std::memcpy(Buffer, FMemory + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

Int64 TCustomMemoryStream32::Seek(Int64 Offset, TSeekOrigin Origin) {
  const Int64 base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FSize;
  // An invalid position stays invalid for a relative seek; any other target goes through
  // SeekTarget, where -1 leaves the stream invalid. Positions past the end are allowed, but read
  // and write nothing.
  if (Origin == soCurrent && FPosition < 0) return -1;
  FPosition = SeekTarget(base, Offset);
  return FPosition;
}

Int32 TCustomMemoryStream32::Write(const void* Buffer, Int32 Count) {
  if (FPosition < 0 || Count <= 0 || FPosition >= FSize) return 0;
  const Int32 n = static_cast<Int32>(std::min<Int64>(Count, FSize - FPosition));
  std::memcpy(FMemory + FPosition, Buffer, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

// ---- TMemoryStream32

namespace {
// Growth step of TMemoryStream32; it is a power of two, so rounding up can use a mask.
constexpr Int64 kMemoryDelta = 8192;
}

TMemoryStream32::~TMemoryStream32() { Clear(); }

void TMemoryStream32::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

Byte* TMemoryStream32::Realloc(Int64& NewCapacity) {
  // Only a positive capacity other than the current size is rounded up: 10000 becomes (10000 +
  // 8191) & ~8191 = 16384.
  if (NewCapacity > 0 && NewCapacity != FSize) {
    if (NewCapacity > std::numeric_limits<Int64>::max() - kMemoryDelta)
      throw EStreamError(msg::OutOfMemoryExpanding);
    NewCapacity = (NewCapacity + (kMemoryDelta - 1)) & ~(kMemoryDelta - 1);
  }
  // The same capacity keeps the block; a capacity of 0 frees it.
  if (NewCapacity == FCapacity) return FMemory;
  if (NewCapacity == 0) {
    std::free(FMemory);
    return nullptr;
  }
  void* p = std::realloc(FMemory, static_cast<std::size_t>(NewCapacity));
  // On failure realloc leaves the old block in place, and SetCapacity never assigns FMemory, so
  // the stream stays as it was.
  if (!p) throw EStreamError(msg::OutOfMemoryExpanding);
  return static_cast<Byte*>(p);
}

void TMemoryStream32::SetCapacity(Int64 NewCapacity) {
  if (NewCapacity < 0) throw EStreamError(msg::OutOfMemoryExpanding);
  // Realloc takes NewCapacity by reference, so FCapacity records the rounded value.
  FMemory = Realloc(NewCapacity);
  FCapacity = NewCapacity;
}

void TMemoryStream32::SetSize(Int64 NewSize) {
  if (NewSize < 0) throw ERangeError(0, kRangeCheckError);
  const Int64 old = FSize;
  // Capacity follows the size down as well as up; bytes gained are zeroed, and a position past the
  // new end is pulled back to it.
  SetCapacity(NewSize);
  FSize = NewSize;
  if (NewSize > old) std::memset(FMemory + old, 0, static_cast<std::size_t>(NewSize - old));
  if (FPosition > NewSize) FPosition = NewSize;
}

Int32 TMemoryStream32::Write(const void* Buffer, Int32 Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  // An end that would overflow Int64 writes nothing.
  if (FPosition > std::numeric_limits<Int64>::max() - Count) return 0;
  const Int64 end = FPosition + Count;
  if (end > FSize) {
    if (end > FCapacity) SetCapacity(end);
    // A position seeked past the end leaves a gap, which is zeroed: with size 10, position 20 and
    // 5 bytes written, bytes 10 to 19 become 0 and the size becomes 25.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<std::size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = end;
  return Count;
}

}  // namespace vsk
