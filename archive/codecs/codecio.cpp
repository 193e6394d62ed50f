/*
 * Reads an entry's packed bytes in pieces no larger than what is left, decoding each through the
 * reader, and writes output to the entry's sink with progress.
 */
#include "archive/codecs/codecio.h"

#include <algorithm>

#include "archive/core/entrysink.h"
#include "archive/core/zipcommon.h"

namespace vsk {

Int32 TReaderSource::Read(Byte* Buffer, Int32 Count) {
  if (FLeft <= 0 || Count <= 0) return 0;
  const Int32 want = static_cast<Int32>(std::min<Int64>(FLeft, Count));
  const Int32 got = FInput ? FInput->Read(Buffer, want) : 0;
  // A failed or oversized read ends the entry: FLeft drops to 0, so every later Read returns 0.
  if (got <= 0 || got > want) {
    FLeft = 0;
    return 0;
  }
  FReader.DecodeBlock(FDecode, Buffer, got);
  FLeft -= got;
  return got;
}

void TReaderSink::Write(const Byte* Buffer, Int32 Count) {
  if (Count <= 0) return;
  FOut.Write(Buffer, Count, FCrcKind);
  FWritten += Count;
  FReader.ProgressBytesLeft -= Count;
  if (FReader.ProgressBytesLeft < 0) FReader.ProgressBytesLeft = 0;
  FReader.ProgressRoutine(FWritten);
}

}  // namespace vsk
