#pragma once
// The gzip compression filter under a container format (the tar writer's
// tar.gz). A stream written through TGzipOutput passes every byte to its
// own output (the container) and, as it is written, to deflate workers
// whose blocks go straight into a scratch gzip file beside the ".gz"
// target: the container is compressed in the same pass that makes it. The
// blocks join into one deflate stream, so the file is one gzip member. Only
// when the container is rewritten behind what was handed on (an entry cut
// back after a failure) is it read again at the end.

#include <memory>
#include <string>

#include "archive/core/codecstreams.h"
#include "archive/core/deflateengine.h"
#include "base/tempstream.h"

namespace vsk {

class TWorkerPool;
class TBlockDeflateSink;

class TGzipOutput : public TStream32 {
 public:
  // Inner: the container's output (the stream is not owned). GzName: the
  // ".gz" the member is committed to; MemberName goes into its header.
  TGzipOutput(TStream32& Inner, const std::string& GzName, const std::string& MemberName, TDeflateType Type,
               unsigned Threads, const bool* Cancel, TDeflateEngine Engine = deLibdeflate);
  ~TGzipOutput() override;

  Int32 Read(void* Buffer, Int32 Count) override { return FInner.Read(Buffer, Count); }
  Int32 Write(const void* Buffer, Int32 Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override { return FInner.Seek(Offset, Origin); }
  Int64 GetSize() override { return FInner.GetSize(); }
  void SetSize(Int64 NewSize) override;
  int LastOSError() const override { return FInner.LastOSError(); }

  // The scratch gzip file's handle (-1 when it could not be made).
  int Handle() const { return FGz.Handle(); }
  // Ends the member with MTime in its header: deflates what is left (all
  // of the container again when it was rewritten) and writes the trailer.
  // 0 or the code of the failure.
  int Finish(UInt32 MTime);
  // Puts Size bytes of the file Handle, from From on, behind the finished
  // member; 0 or the code of the failure.
  int Append(int Handle, Int64 From, Int64 Size);
  // What the commit is to find at the ".gz"'s name (TTempFileStream::Agree).
  void Agree(const keeper::TFileId& Agreed) { FGz.Agree(Agreed); }
  // Puts the finished member at the ".gz"'s name; raises EWriteError.
  void Commit() { FGz.Commit(); }
  // The last commit stopped because another file took the name.
  bool TargetChanged() const { return FGz.TargetChanged(); }

  UInt32 Crc() const { return FCrc; }
  Int64 TotalIn() const { return FTotal; }

 private:
  void Start();
  void Hand(const void* Buffer, Int64 Count);
  int Deflate(const void* Buffer, Int64 Count);

  TStream32& FInner;
  TTempFileStream FGz;
  std::string FMemberName;
  TDeflateType FType;
  TDeflateEngine FEngine;
  const bool* FCancel;
  unsigned FThreads;
  // zlib on one thread: one deflate stream on the writer's thread; else
  // blocks, on the workers or (libdeflate's on one thread) on that thread.
  std::unique_ptr<TCompressStream> FSerial;
  std::unique_ptr<TWorkerPool> FPool;
  std::unique_ptr<TBlockDeflateSink> FSink;
  Int64 FHanded = 0;    // bytes handed to the workers, from the start
  bool FRewritten = false;
  int FError = 0;       // the first failure of the gzip side
  UInt32 FCrc = 0;
  Int64 FTotal = 0;
};

}  // namespace vsk
