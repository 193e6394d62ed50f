#pragma once
// Writing a finished zip archive across removable disks. Every disk holds
// one file of the archive's name and is labelled "PKBACK# " + its number;
// the first disk starts with the span marker when the archive does not fit
// on it. A local header with its name and extra field, a directory record
// and the end record are never split across disks; entry data are. A
// directory that does not fit continues on the next disk.
//
// Each disk's part is written under a scratch name on its disk (in the
// keeper's staging folder there, which a later run on that disk sweeps).
// Only once the last part is written do the parts take the archive's name:
// the last disk's first, then each disk asked for again, down to the first,
// whose old archive is kept until then and goes to the Trash. A set that
// stops early, by a cancel or a failure, leaves every disk's names as they
// were. A disk with little room beside the old archive takes what room
// there is.

#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "base/keeper/keeper.h"
#include "base/tempstream.h"
#include "base/records/ziprecords.h"

namespace vsk {

class TZip;

// An entry of the finished archive.
struct TSpanEntry {
  TZipCentralRecord Central;  // plain; disk and offset are filled in on the way
  std::string RawName, Extra, Comment;
  bool EncryptedHeaders = false;
  Int64 Offset = 0;  // its local header in the finished archive
  Int64 Length = 0;  // header, name, extra field, data and descriptor
};

class TDiskSpanObj {
 public:
  // Kept free on every disk (on disk 1 besides LeaveSpaceOnFirstDisk).
  static constexpr Int64 kDiskReserve = 10000;

  // OldArchive: the archive this run updates, which the first disk's part
  // replaces (not Present for a new archive); any other file at the
  // archive's name on a disk is asked about.
  TDiskSpanObj(TZip& Owner, TStream32& Archive, std::vector<TSpanEntry> Entries, std::string Comment,
               const keeper::TFileId& OldArchive);
  ~TDiskSpanObj();
  TDiskSpanObj(const TDiskSpanObj&) = delete;
  TDiskSpanObj& operator=(const TDiskSpanObj&) = delete;

  // Asks for the disks and writes the whole archive. False after a cancel,
  // a refused prompt, a missing event, a label that cannot be written or a
  // bad record (reported through the owner).
  bool Write();
  // Disks used so far (1-based number of the current disk).
  int DiskCount() const { return FDisk; }

 private:
  bool WriteAll();
  bool MakeDiskReady(bool First);
  bool NextDisk();
  // Writes a record that must stay on one disk, moving on when it does not fit.
  bool WriteRecord(const void* Buffer, Int64 Count, bool& MovedOn);
  bool WriteRaw(const void* Buffer, Int64 Count);
  // Copies bytes of the finished archive, over as many disks as they need.
  bool CopyData(Int64 From, Int64 Count);
  std::string Target() const;
  std::string Folder() const;
  // Puts every part at the archive's name once the set is written, asking
  // for each disk again (the last one is in the drive); false when that
  // stopped (reported, with the disks that hold the new set by then).
  bool PlaceParts();
  bool PlacePart(TParkableTempFile& Part, int Disk);

  TZip& FOwner;
  TStream32& FArchive;
  std::vector<TSpanEntry> FEntries;
  std::string FComment;
  std::unique_ptr<TParkableTempFile> FFile;  // the part of the disk in the drive
  // The parts of the disks written before it, parked on their disks.
  struct TPart {
    std::unique_ptr<TParkableTempFile> File;
    UInt32 Serial = 0;  // its disk's serial number
    int Disk = 0;
  };
  std::vector<TPart> FParts;
  keeper::TFileId FOldArchive;
  int FDisk = 0;
  bool FHavePrevious = false;
  UInt32 FPreviousSerial = 0;
  Int64 FLeft = 0;  // bytes this disk still takes
  Int64 FPos = 0;   // position in this disk's file
  std::vector<Byte> FBuffer;
};

}  // namespace vsk
