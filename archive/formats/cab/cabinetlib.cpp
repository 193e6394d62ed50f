/*
 * Loads the cabinet library at run time and binds its reading (FDI) and writing (FCI) entry points
 * by name into one process-wide table, which can be rebound to another file. It also gives the
 * library its malloc/free allocators and a file handler whose handles are the OS handles of
 * TFileStream32 objects it owns in FStreams, from Open until Close. FDI and FCI error codes are
 * turned into the program's message numbers and readable reasons.
 */
#include "archive/formats/cab/cabinetlib.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>

#include "base/keeper/keeper.h"
#include "base/keeper/runfolder.h"
#include "base/messages.h"
#include "platform/dynlib.h"

namespace vsk {

namespace {

// The library loaded on first use, before any BindCabinetLibrary call takes effect.
constexpr const char* kCabinetLibraryName = "cabinet.so";

// The library in use and its bound entries; Lib is freed on each rebind and at destruction.
struct TBinding {
  TLibHandle Lib = nullptr;
  TCabinetLibrary Entries;

  // Entries are cleared before loading, so a file that fails to load leaves every entry empty
  // rather than pointing into the freed library.
  void Bind(const std::string& FileName) {
    FreeLibrary(Lib);
    Entries = {};
    Lib = LoadLibraryQuiet(FileName);
    if (!Lib) return;
    // Each entry is cast to the function-pointer type of its own field, so one lambda serves all
    // nine.
    const auto bind = [this](auto& Entry, const char* Name) {
      Entry = reinterpret_cast<std::remove_reference_t<decltype(Entry)>>(GetProcAddress(Lib, Name));
    };
    bind(Entries.FDICreate, "FDICreate");
    bind(Entries.FDIIsCabinet, "FDIIsCabinet");
    bind(Entries.FDICopy, "FDICopy");
    bind(Entries.FDIDestroy, "FDIDestroy");
    bind(Entries.FCICreate, "FCICreate");
    bind(Entries.FCIAddFile, "FCIAddFile");
    bind(Entries.FCIFlushCabinet, "FCIFlushCabinet");
    bind(Entries.FCIFlushFolder, "FCIFlushFolder");
    bind(Entries.FCIDestroy, "FCIDestroy");
  }
  ~TBinding() { FreeLibrary(Lib); }
};

TBinding& Binding() {
  static TBinding binding;
  static std::once_flag once;
  // call_once loads the default only on the first call. A BindCabinetLibrary issued before any
  // other use therefore loads the default first, then replaces it.
  std::call_once(once, [] { binding.Bind(kCabinetLibraryName); });
  return binding;
}

}  // namespace

// The reference always names the same table, but a later rebind changes the pointers it holds.
const TCabinetLibrary& CabinetLibrary() { return Binding().Entries; }

void BindCabinetLibrary(const std::string& FileName) { Binding().Bind(FileName); }

void* CabAlloc(size_t Size) { return std::malloc(Size); }

void CabFree(void* Memory) { std::free(Memory); }

// ---- TStreamCabinetFileHandler

TFileStream32* TStreamCabinetFileHandler::Find(intptr_t Handle) const {
  // Linear search by OS handle; nullptr for a handle this handler did not open.
  for (const auto& s : FStreams)
    if (s->Handle() == Handle) return s.get();
  return nullptr;
}

intptr_t TStreamCabinetFileHandler::Open(const std::string& FileName, int OFlag, int, int& Err, void*) {
  UInt16 mode = fmOpenRead;
  // Create wins over read-write, which wins over write-only; with none of them the file is opened
  // for reading.
  if (OFlag & CAB_O_CREAT)
    mode = fmCreate;
  else if (OFlag & CAB_O_RDWR)
    mode = fmOpenReadWrite;
  else if (OFlag & CAB_O_WRONLY)
    mode = fmOpenWrite;
  // The share mode is added only when opening an existing file: RDWR|EXCL gives
  // fmOpenReadWrite|fmShareExclusive.
  if (mode != fmCreate) mode |= (OFlag & CAB_O_EXCL) ? fmShareExclusive : fmShareDenyNone;
  Byte error = 0;
  auto stream = std::make_unique<TFileStream32>(FileName, mode, error);
  if (error != 0 || stream->Handle() < 0) {
    Err = -1;
    return -1;
  }
  Err = 0;
  const intptr_t handle = stream->Handle();
  FStreams.push_back(std::move(stream));
  return handle;
}

unsigned TStreamCabinetFileHandler::Read(intptr_t Handle, void* Buffer, unsigned Count, int& Err, void*) {
  TFileStream32* s = Find(Handle);
  if (!s) {
    Err = -1;
    return static_cast<unsigned>(-1);
  }
  // The stream takes an Int32, so Count is capped: 0xFFFFFFFF asks for at most 2147483647 bytes.
  const auto want = static_cast<Int32>(std::min<unsigned>(Count, std::numeric_limits<Int32>::max()));
  const Int32 got = s->Read(Buffer, want);
  // A short read with no OS error is the end of the file and returns the bytes got; only an OS
  // error returns -1 as unsigned.
  if (got < want && s->LastOSError() != 0) {
    Err = s->LastOSError();
    return static_cast<unsigned>(-1);
  }
  return static_cast<unsigned>(got);
}

unsigned TStreamCabinetFileHandler::Write(intptr_t Handle, const void* Buffer, unsigned Count, int& Err, void*) {
  TFileStream32* s = Find(Handle);
  if (!s) {
    Err = -1;
    return 0;
  }
  const auto want = static_cast<Int32>(std::min<unsigned>(Count, std::numeric_limits<Int32>::max()));
  const Int32 put = s->Write(Buffer, want);
  // Anything short of the full Count fails. With no OS error the cause is taken to be ENOSPC, and
  // the bytes written (0 if negative) are returned.
  if (put < 0 || static_cast<unsigned>(put) != Count) {
    Err = s->LastOSError() != 0 ? s->LastOSError() : ENOSPC;
    return put < 0 ? 0 : static_cast<unsigned>(put);
  }
  return Count;
}

int TStreamCabinetFileHandler::Close(intptr_t Handle, int& Err, void*) {
  const auto it = std::find_if(FStreams.begin(), FStreams.end(), [Handle](const auto& s) { return s->Handle() == Handle; });
  if (it == FStreams.end()) {
    Err = -1;
    return 0;
  }
  // Erasing the entry destroys the stream it owns.
  FStreams.erase(it);
  return 0;
}

Int64 TStreamCabinetFileHandler::Seek(intptr_t Handle, Int64 Distance, int SeekType, int& Err, void*) {
  TFileStream32* s = Find(Handle);
  if (!s) {
    Err = -1;
    return -1;
  }
  // 1 is from the current position, 2 from the end, and any other value from the start.
  const TSeekOrigin origin = SeekType == 1 ? soCurrent : SeekType == 2 ? soEnd : soBeginning;
  const Int64 pos = s->Seek(Distance, origin);
  // A seek from the start that lands anywhere but Distance also sets Err, with EINVAL when no OS
  // error is known; the position is still returned.
  if (pos < 0 || (SeekType == 0 && pos != Distance)) Err = s->LastOSError() != 0 ? s->LastOSError() : EINVAL;
  return pos;
}

int TStreamCabinetFileHandler::Delete(const std::string& FileName, int& Err, void*) {
  // Only what the run made: the library's scratch files, or its own output.
  if (keeper::RemoveScratchFile(FileName) || keeper::RemoveOwn(FileName)) return 0;
  // errno is whatever the removals left; EPERM when they set none.
  Err = errno != 0 ? errno : EPERM;
  return -1;
}

// ---- ECabinetError

ECabinetError::ECabinetError(int Oper, int Type)
    : EVskError(0, "Cabinet error " + std::to_string(Oper) + " (type " + std::to_string(Type) + ")"),
      ErfOper(Oper),
      ErfType(Type) {}

// Maps FDI operation codes to message numbers; codes not listed share one message.
int FdiErrorCode(int Oper) {
  switch (Oper) {
    case FDIERROR_CABINET_NOT_FOUND: return msg::ErrorOpeningFile;
    case FDIERROR_NOT_A_CABINET:
    case FDIERROR_RESERVE_MISMATCH: return msg::BadFileHeader;
    case FDIERROR_UNKNOWN_CABINET_VERSION: return msg::UnsupportedArcType;
    case FDIERROR_CORRUPT_CABINET: return 25140;
    case FDIERROR_ALLOC_FAIL: return msg::OutOfMemory;
    case FDIERROR_BAD_COMPR_TYPE: return msg::UnsupportedMethod;
    case FDIERROR_MDI_FAIL: return msg::DecompressionError;
    case FDIERROR_TARGET_FILE: return msg::ErrorWritingToFile;
    case FDIERROR_WRONG_CABINET: return 25135;
    case FDIERROR_USER_ABORT: return msg::UserCanceled;
    case FDIERROR_EOF: return msg::ErrorReadingFile;
    default: return 25355;
  }
}

// For a code not listed, the reason is ECabinetError's text alone, e.g. Oper 99, Type 2 gives
// "Cabinet error 99 (type 2)".
std::string FdiErrorReason(int Oper, int Type) {
  std::string reason;
  switch (Oper) {
    case FDIERROR_CABINET_NOT_FOUND: reason = "the cabinet cannot be opened"; break;
    case FDIERROR_NOT_A_CABINET: reason = "not a cabinet"; break;
    case FDIERROR_UNKNOWN_CABINET_VERSION: reason = "a cabinet of an unknown version"; break;
    case FDIERROR_CORRUPT_CABINET: reason = "the cabinet is damaged"; break;
    case FDIERROR_ALLOC_FAIL: reason = "out of memory"; break;
    case FDIERROR_BAD_COMPR_TYPE: reason = "an unknown compression type"; break;
    case FDIERROR_MDI_FAIL: reason = "the data do not decompress"; break;
    case FDIERROR_TARGET_FILE: reason = "an output cannot be written"; break;
    case FDIERROR_RESERVE_MISMATCH: reason = "the reserved sizes differ from the set's"; break;
    case FDIERROR_WRONG_CABINET: reason = "the next cabinet is not of this set"; break;
    case FDIERROR_USER_ABORT: reason = "stopped by its caller"; break;
    case FDIERROR_EOF: reason = "the cabinet ends too soon"; break;
    default: reason = ECabinetError(Oper, Type).what(); return reason;
  }
  // A nonzero Type is taken as a system error: FDIERROR_TARGET_FILE with ENOSPC gives "an output
  // cannot be written: " plus that error's system message.
  if (Type != 0) reason += ": " + std::system_category().message(Type);
  return reason;
}

// Both a cabinet write failure and a compressor failure map to the write-error message.
int FciErrorCode(int Oper) {
  switch (Oper) {
    case FCIERR_OPEN_SRC: return msg::ErrorOpeningFile;
    case FCIERR_READ_SRC: return msg::ErrorReadingFile;
    case FCIERR_ALLOC_FAIL: return msg::OutOfMemory;
    case FCIERR_TEMP_FILE: return msg::ErrorCreatingFile;
    case FCIERR_BAD_COMPR_TYPE: return msg::UnsupportedMethod;
    case FCIERR_CAB_FILE:
    case FCIERR_MCI_FAIL: return msg::ErrorWritingToFile;
    case FCIERR_USER_ABORT: return msg::UserCanceled;
    case FCIERR_CAB_FORMAT_LIMIT: return msg::MaxFileSizeExceeded;
    default: return 25355;
  }
}

// Built like FdiErrorReason: a known code gets its phrase plus any system message for Type.
std::string FciErrorReason(int Oper, int Type) {
  std::string reason;
  switch (Oper) {
    case FCIERR_OPEN_SRC: reason = "a file to add cannot be opened"; break;
    case FCIERR_READ_SRC: reason = "a file to add cannot be read"; break;
    case FCIERR_ALLOC_FAIL: reason = "out of memory"; break;
    case FCIERR_TEMP_FILE: reason = "a temporary file cannot be made or written"; break;
    case FCIERR_BAD_COMPR_TYPE: reason = "an unknown compression type"; break;
    case FCIERR_CAB_FILE: reason = "the cabinet cannot be written"; break;
    case FCIERR_USER_ABORT: reason = "stopped by its caller"; break;
    case FCIERR_MCI_FAIL: reason = "the compressor failed"; break;
    case FCIERR_CAB_FORMAT_LIMIT: reason = "more than a cabinet can hold"; break;
    default: reason = ECabinetError(Oper, Type).what(); return reason;
  }
  if (Type != 0) reason += ": " + std::system_category().message(Type);
  return reason;
}

}  // namespace vsk
