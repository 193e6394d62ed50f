#pragma once
// Where a reader puts the decoded bytes of one entry: the object opening
// the entry's output gives (TReaderEntry::Open). Writing updates the
// entry's running check and puts the bytes in the staged output; a test
// run, or an entry no password opened, gets a sink that counts and checks
// the bytes and writes nothing. Closing sets the output's date and
// attributes; the end gives the verdict, which places the output or drops
// it. There are no modes: what a sink does is what it is.

#include "base/types.h"

namespace vsk {

class TReaderEntry;
class TZipCommon;

class TEntrySink {
 public:
  virtual ~TEntrySink();
  TEntrySink(const TEntrySink&) = delete;
  TEntrySink& operator=(const TEntrySink&) = delete;

  // Takes Count decoded bytes: written (a file sink; text translated when
  // the run asks for it), then the running check of kind CrcKind (kCrcNone:
  // none) updated with them. A failed write raises as the library's writes
  // do: the entry ends, and a full disk ends the run.
  void Write(const void* Buffer, Int32 Count, int CrcKind);
  // The staged output the bytes go to; -1 for a sink that only counts.
  virtual int Handle() const = 0;
  // Bytes taken so far.
  Int64 Written() const { return FWritten; }
  // Sets the output's date and attributes (extracting); the output stays
  // open for the verdict.
  void Close(UInt32 DosDateTime, UInt32 Attributes);
  // Ends the entry with its verdict (TReaderEntry::End); false for a sink
  // of no entry.
  bool End(bool Pass, bool ReportFailure = true);

 protected:
  // Entry: the entry the sink is the output of; null for a sink that only
  // takes bytes (no date, no verdict).
  TEntrySink(TZipCommon& Owner, TReaderEntry* Entry) : FOwner(Owner), FEntry(Entry) {}
  virtual void Put(const void* Buffer, Int32 Count) = 0;
  TZipCommon& FOwner;

 private:
  friend class TReaderEntry;
  TReaderEntry* FEntry;
  Int64 FWritten = 0;
};

// Writes into the entry's staged output.
class TFileSink final : public TEntrySink {
 public:
  TFileSink(TZipCommon& Owner, TReaderEntry* Entry, int Handle) : TEntrySink(Owner, Entry), FHandle(Handle) {}
  int Handle() const override { return FHandle; }

 private:
  void Put(const void* Buffer, Int32 Count) override;
  int FHandle;
};

// Counts and checks, and writes nothing: a test run, or an entry whose
// password failed (its check fails).
class TCountingSink final : public TEntrySink {
 public:
  TCountingSink(TZipCommon& Owner, TReaderEntry* Entry) : TEntrySink(Owner, Entry) {}
  int Handle() const override { return -1; }

 private:
  void Put(const void*, Int32) override {}
};

}  // namespace vsk
