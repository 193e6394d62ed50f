/*
 * Every write hands its bytes to the subclass's Put first, then updates the running check and the
 * byte count; Close and End reach the entry only when there is one.
 */
#include "archive/core/entrysink.h"

#include "archive/core/unbase.h"

namespace vsk {

TEntrySink::~TEntrySink() = default;

void TEntrySink::Write(const void* Buffer, Int32 Count, int CrcKind) {
  if (Count <= 0) return;
  Put(Buffer, Count);
  FOwner.Crc->Update(CrcKind, Buffer, static_cast<std::size_t>(Count));
  FWritten += Count;
}

void TEntrySink::Close(UInt32 DosDateTime, UInt32 Attributes) {
  if (FEntry) FEntry->Close(Handle(), DosDateTime, Attributes);
}

bool TEntrySink::End(bool Pass, bool ReportFailure) { return FEntry && FEntry->End(Pass, ReportFailure); }

void TFileSink::Put(const void* Buffer, Int32 Count) {
  FOwner.WriteBlock(FHandle, Buffer, true, Count, kCrcNone);
}

}  // namespace vsk
