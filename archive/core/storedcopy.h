#pragma once
// The copy of an entry stored without compression: read from the archive,
// deciphered on the way when the entry is encrypted, and written to the
// entry's sink, with progress and the cancel flag.

#include "base/types.h"

namespace vsk {

class TEntrySink;
class TStream32;
class TZipCommon;

// What the copy needs of the entry.
struct TStoredInfo {
  Int64 StoredSize = 0;
  UInt16 Flags = 0;  // bit 0: encrypted

  bool Encrypted() const { return (Flags & 1u) != 0; }
};

inline constexpr Int32 kStoredCopyChunk = 32768;

// Copies Info.StoredSize bytes from the current position of In to Out, in
// 32 KiB chunks; the written bytes update the run's check of kind CrcKind.
// An encrypted entry is deciphered as it is read, by the component's
// cipher (its DecodeBlock; none in the base). Lowers the component's bytes
// left, reports progress after each chunk and stops when the cancel flag is
// set or the input runs out. Returns the bytes not copied (0 on success).
// Write failures raise as the sink's writes do.
Int64 CopyStoredData(TZipCommon& Component, TStream32& In, TEntrySink& Out, const TStoredInfo& Info, int CrcKind);

}  // namespace vsk
