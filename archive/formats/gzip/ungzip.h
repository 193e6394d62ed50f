#pragma once
// Extracting and testing gzip files (the 1F 8B form and the older 1F 9E
// one, also several members written one after another) and Unix "compress"
// files. An archive gives one output file, checked against every member's
// CRC-32 and size. This reader writes that file whole; a reader that also
// unpacks an archive the file holds (TUnGZip, a tar inside) builds on it
// through the protected operations about an inner archive.

#include <functional>
#include <memory>
#include <string>

#include "archive/core/unbase.h"
#include "archive/filters/gzipheader.h"

namespace vsk {

// The output name of a member. Name is the stored name, or the archive's
// name without its last extension when none is stored. An extension ".tgz"
// becomes ".tar"; otherwise an extension equal to the archive's own is
// dropped and a text member (Text) gets ".txt". On a FAT16 volume every "."
// in front of the extension becomes "_".
std::string GzipOutputName(const std::string& Name, const std::string& ArchiveName, bool Text, bool Fat16);
// The name a member is listed and extracted under: its stored name
// (translated from the OEM code page with TranslateOem), or the archive's
// name when it stores none or an empty one, put through GzipOutputName for
// the volume whose file system is FileSystem.
std::string GzipMemberName(const TGzipHeader& Header, const std::string& ArchiveName, bool TranslateOem,
                           const std::string& FileSystem);

class TUnGZipFile : public TUnBase {
 public:
  TUnGZipFile();
  ~TUnGZipFile() override;

 protected:
  using TPull = std::function<Int32(Byte* Buffer, Int32 Count)>;
  void ExtractArchive() override;
  // The text of a gzip or MS-GZ file may be written with CR LF line ends.
  bool TranslatesText() const override;
  // Whether the output, whose first decoded block is First, is an archive
  // of its own that is to be unpacked too (the owner agreed); it is then
  // written as it is, whatever the text translation. None in this reader.
  virtual bool TakesInnerArchive(const Byte* First, Int32 Count);
  // A test run tests such an archive as it is decoded, from First and then
  // what Pull gives, and writes nothing of it; the files tested.
  virtual int TestInnerArchive(const TPull& Pull, const Byte* First, Int32 Count);
  // Once the output OutputFile has passed, unpacks the archive in it from
  // File, open on what was written.
  virtual void UnpackInnerArchive(const std::string& OutputFile, std::unique_ptr<TFileStream32> File);

 private:
  struct TEntry {
    TGzipHeader Header;
    std::string Name;  // the output name before it is prepared
    UInt32 DosDateTime = 0;
    Int64 Packed = 0;
    Int64 Unpacked = 0;
    UInt32 StoredCrc = 0;  // the trailer at the end of the file
  };
  enum class THeaderRead { Ok, NotGzip, Truncated, Bad };
  class TInflater;

  // Up to Count bytes at Position; the bytes read.
  Int32 ReadAt(Int64 Position, void* Buffer, Int32 Count);
  bool ReadEntry(TEntry& Entry);
  THeaderRead ReadHeader(Int64 Position, TGzipHeader& Header);
  // The library code that refuses a member before anything is written, 0
  // when it can be decoded.
  int Refusal(const TGzipHeader& Header) const;
  void ExtractEntry(const TEntry& Entry);
  bool InflateMembers(const TEntry& Entry, UInt32& LastCrc);
  bool DecodeCompress();
  // Nothing but zero bytes from Position to the end of the archive.
  bool ZerosFrom(Int64 Position);
  // Puts a decoded block into the output; the first one is checked first.
  void WriteOutput(const Byte* Buffer, Int32 Count);
  // The first block decoded tells whether the output holds an archive to
  // unpack; a test run reads that archive as it is decoded.
  void CheckFirstBlock(const Byte* Buffer, Int32 Count);
  // Writes what Pull decodes through the output routine in blocks; when the
  // first block shows an archive that a test run is to test, it is tested
  // from the rest of what Pull gives.
  void PumpOutput(const TPull& Pull);

  // The run as it stood when it started.
  Byte FSavedAction = kActionExtract;
  // The first-block check.
  bool FFirstBlockSeen = false;
  bool FDoInner = false;
  // A test run tests the inner archive as it is decoded; it did, with this
  // many files.
  bool FStreamInner = false;
  bool FStreamTested = false;
  int FStreamFiles = 0;
  // The sink of the entry in work.
  TEntrySink* FOut = nullptr;
  std::unique_ptr<Byte[]> FOutput;
};

}  // namespace vsk
