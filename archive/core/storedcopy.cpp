/*
 * Copies a stored entry's bytes from the archive stream into its sink chunk by chunk, deciphering
 * each chunk through the component and keeping the component's progress and cancel state current
 * as it goes.
 */
#include "archive/core/storedcopy.h"

#include <algorithm>
#include <memory>

#include "base/checksum.h"
#include "archive/core/entrysink.h"
#include "archive/core/zipcommon.h"

namespace vsk {

Int64 CopyStoredData(TZipCommon& Component, TStream32& In, TEntrySink& Out, const TStoredInfo& Info, int CrcKind) {
  // A negative stored size counts as zero, so nothing is read.
  Int64 remaining = std::max<Int64>(Info.StoredSize, 0);
  if (remaining == 0) return 0;
  // An encrypted entry is deciphered as it is read, by the component's own cipher.
  const bool decode = Info.Encrypted();
  // The buffer is no larger than the entry: 100 bytes get a 101-byte buffer, and anything from
  // 32768 bytes up gets 32769.
  const Int32 chunk = static_cast<Int32>(std::min<Int64>(remaining, kStoredCopyChunk));
  std::unique_ptr<Byte[]> buf(new Byte[static_cast<std::size_t>(chunk) + 1]);
  while (remaining > 0) {
    const Int32 want = static_cast<Int32>(std::min<Int64>(remaining, chunk));
    const Int32 got = In.Read(buf.get(), want);
    // A read that gives nothing, or more than was asked, ends the copy, and the bytes not yet
    // copied are returned.
    if (got <= 0 || got > want) break;
    if (decode) Component.DecodeBlock(true, buf.get(), got);
    remaining -= got;
    Component.ProgressBytesLeft -= got;
    Out.Write(buf.get(), got, CrcKind);
    // Progress is given the bytes copied so far, not the bytes left.
    Component.DoProgress(Info.StoredSize - remaining);
    if (Component.GetCancel()) break;
  }
  return remaining;
}

}  // namespace vsk
