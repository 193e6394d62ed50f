#pragma once
// Where the LZ decoders of this folder take packed bytes from and put decoded
// bytes to. The decoders know nothing of archives: a source hands out the
// entry's packed bytes until they are used up, a sink takes the output. The
// reader-side pair binds them to the archive (deciphered by the component
// where an entry asks for it) and to the entry's sink, which keeps the
// running check and raises on a failed write.

#include "base/types.h"

namespace vsk {

class TEntrySink;
class TStream32;
class TZipCommon;

// Packed bytes of one entry; Read returns 0 once they are used up.
class TCodecSource {
 public:
  virtual ~TCodecSource() = default;
  virtual Int32 Read(Byte* Buffer, Int32 Count) = 0;
};

// Decoded bytes of one entry; Write raises the library's errors on failure.
class TCodecSink {
 public:
  virtual ~TCodecSink() = default;
  virtual void Write(const Byte* Buffer, Int32 Count) = 0;
};

// PackedSize bytes from the current position of Input; with Decode the
// component deciphers each block (the password forms of ARJ and BH).
class TReaderSource : public TCodecSource {
 public:
  TReaderSource(TZipCommon& Reader, TStream32* Input, Int64 PackedSize, bool Decode = false)
      : FReader(Reader), FInput(Input), FLeft(PackedSize < 0 ? 0 : PackedSize), FDecode(Decode) {}
  Int32 Read(Byte* Buffer, Int32 Count) override;
  Int64 Left() const { return FLeft; }

 private:
  TZipCommon& FReader;
  TStream32* FInput;
  Int64 FLeft;
  bool FDecode;
};

// Writes into the entry's sink Out, updating the run's check of kind
// CrcKind; each block lowers the archive's bytes left and reports progress
// for the entry.
class TReaderSink : public TCodecSink {
 public:
  TReaderSink(TZipCommon& Reader, TEntrySink& Out, int CrcKind) : FReader(Reader), FOut(Out), FCrcKind(CrcKind) {}
  void Write(const Byte* Buffer, Int32 Count) override;
  Int64 Written() const { return FWritten; }

 private:
  TZipCommon& FReader;
  TEntrySink& FOut;
  int FCrcKind;
  Int64 FWritten = 0;
};

}  // namespace vsk
