/*
 * Writes the entries of an existing ZIP archive out again as a spanned set on removable disks.
 * WriteAll copies each entry's local header and data from the source stream, then writes the
 * central directory and the end record, moving on to a new disk whenever the space left runs out.
 * Each disk's part is a parkable temporary file that NextDisk parks under a scratch name. Once the
 * end record is written, PlaceParts asks for the disks again and commits each part in turn.
 * MakeDiskReady handles the prompts for each disk, the label, any file already at the name, and
 * free space. Write wraps the whole run and drops any parts not placed.
 */
#include "archive/formats/zip/zipspan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "base/dates.h"
#include "archive/core/diskmanager.h"
#include "archive/core/paths.h"
#include "base/pump.h"
#include "archive/core/zipcrypt.h"
#include "archive/formats/zip/zipwriter.h"
#include "platform/volume.h"

namespace vsk {

namespace {

// Size of each copy step in CopyData: 1 MiB.
constexpr Int32 kChunk = 1 << 20;

// lstat, so a symbolic link at the name counts as a file there in its own right.
bool FileExists(const std::string& name, struct stat& st) { return lstat(name.c_str(), &st) == 0; }

}  // namespace

// OldArchive identifies the file that this run replaces on the first disk, which is accepted there
// without asking.
TDiskSpanObj::TDiskSpanObj(TZip& Owner, TStream32& Archive, std::vector<TSpanEntry> Entries, std::string Comment,
                           const keeper::TFileId& OldArchive)
    : FOwner(Owner),
      FArchive(Archive),
      FEntries(std::move(Entries)),
      FComment(std::move(Comment)),
      FOldArchive(OldArchive) {}

TDiskSpanObj::~TDiskSpanObj() = default;

std::string TDiskSpanObj::Target() const { return FOwner.ArchiveFile(); }

// "x" gives ".", "/x" gives "/", and "a/b" gives "a".
std::string TDiskSpanObj::Folder() const {
  const std::string& t = FOwner.ArchiveFile();
  const auto p = t.find_last_of('/');
  return p == std::string::npos ? std::string(".") : p == 0 ? std::string("/") : t.substr(0, p);
}

// A cancel ends the run silently, while a library error is reported as a write error. Either way
// the result is false.
bool TDiskSpanObj::Write() {
  bool ok = false;
  try {
    ok = WriteAll();
  } catch (const ECancelUnwind&) {
  } catch (const EVskError&) {
    FOwner.ReportError(Target(), msg::ErrorWritingToFile);
  }
  // Parts not placed are dropped (a part whose disk is out of the drive
  // is not found under its scratch name on another: its staging folder
  // there goes with the next run that stages on that disk).
  FFile.reset();
  FParts.clear();
  return ok;
}

// The reserve is kDiskReserve on every disk, plus LeaveSpaceOnFirstDisk (a negative value counts
// as 0) on the first one only.
bool TDiskSpanObj::MakeDiskReady(bool First) {
  if (!FOwner.OnInsertDisk) {
    FOwner.ReportError(Target(), "OnInsertDisk", "0", msg::RequiredEventNotAssigned);
    return false;
  }
  TDiskManager& dm = *FOwner.DiskManager;
  const Int64 reserve = kDiskReserve + (First ? std::max<Int64>(FOwner.LeaveSpaceOnFirstDisk, 0) : 0);
  const std::string folder = Folder();
  struct stat st;
  // A blank disk with room enough already in the drive is taken as it is;
  // after a full disk the next one is always asked for.
  bool prompt = !(First && VolumeService().IsReady(folder) && !FileExists(Target(), st) &&
                  dm.PrepareDrive(folder, reserve) && dm.FreeSpace >= reserve);
  // What the disk's part takes the place of: nothing, or the file agreed to.
  keeper::TFileId agreed;
  while (prompt) {
    const bool cancel = FOwner.Ask(FOwner.OnInsertDisk, true, std::to_string(FDisk));
    if (cancel || FOwner.GetCancel()) {
      FOwner.SetCancel(true);
      return false;
    }
    if (!dm.PrepareDrive(folder, reserve)) return false;
    // The disk just filled is still in the drive.
    if (FHavePrevious && dm.Serial == FPreviousSerial) continue;
    // On the first disk the archive this run replaces, at the end; any
    // other file at the name is asked about.
    agreed = {};
    if (FileExists(Target(), st)) {
      const keeper::TFileId standing = keeper::TFileId::Of(st);
      // On the first disk, a file with the old archive's identity is taken without asking.
      if (!(First && standing == FOldArchive)) {
        if (!FOwner.OnDiskSpanFileExists) {
          FOwner.ReportError(Target(), "OnFileExists", "0", msg::RequiredEventNotAssigned);
          return false;
        }
        const TOverwriteMode mode = FOwner.Ask(FOwner.OnDiskSpanFileExists, omOverwrite, Target(),
                                               DosDateTimeToDateTime(FileTimeToLocalDos(st.st_mtim)));
        if (FOwner.GetCancel()) return false;
        // omSkip asks for another disk, while any other answer agrees to replace the file.
        if (mode == omSkip) continue;
      }
      // Agreed to, it is replaced once the whole set is written.
      agreed = standing;
    }
    // Asks to clear the disk until its free space covers the reserve, preparing the drive again
    // after each answer.
    while (dm.FreeSpace < reserve) {
      if (!FOwner.OnClearDisk) {
        FOwner.ReportError(Target(), "OnClearDisk", "0", msg::RequiredEventNotAssigned);
        return false;
      }
      const bool cancel = FOwner.Ask(FOwner.OnClearDisk, true, folder, reserve, dm.FreeSpace, dm.TotalSpace);
      if (cancel || FOwner.GetCancel()) {
        FOwner.SetCancel(true);
        return false;
      }
      if (!dm.PrepareDrive(folder, reserve)) return false;
    }
    prompt = false;
  }
  const std::string label = SpanVolumeLabel(FDisk);
  if (dm.Label != label && !VolumeService().SetLabel(folder, label)) {
    FOwner.ReportError(Target(), 25154);
    return false;
  }
  // The drive is prepared again after labelling, and FLeft below comes from the FreeSpace this
  // leaves.
  if (!dm.PrepareDrive(folder, reserve)) return false;
  FFile = std::make_unique<TParkableTempFile>(Target());
  if (FFile->Handle() < 0) {
    FOwner.ReportError(Target(), msg::ErrorCreatingFile);
    return false;
  }
  // A file of the set's name that the disk's part replaces goes to the
  // Trash of the disk, once the part stands in its place.
  FFile->Agree(agreed);
  FFile->Replaced = keeper::rpTrash;
  FPreviousSerial = dm.Serial;
  FHavePrevious = true;
  FPos = 0;
  // Only the first disk keeps its reserve out of FLeft, and a disk with no room left fails.
  FLeft = dm.FreeSpace - (First ? reserve : 0);
  return FLeft > 0;
}

// Keeps the part together with the serial and number of its disk, which PlaceParts uses to ask for
// that disk and recognise it.
bool TDiskSpanObj::NextDisk() {
  // The part waits on its disk, under a scratch name, until the whole set
  // is written.
  FFile->Park(true);
  FParts.push_back({std::move(FFile), FPreviousSerial, FDisk});
  ++FDisk;
  return MakeDiskReady(false);
}

// Resumes the parked part and commits it over the archive's name. If another file has taken that
// name in the meantime, this is reported separately and that file stays.
bool TDiskSpanObj::PlacePart(TParkableTempFile& Part, int Disk) {
  try {
    if (!Part.Resume()) throw EWriteError(msg::ErrorWritingToFile);
    Part.Commit();
  } catch (const EVskError& e) {
    if (Part.TargetChanged())
      FOwner.ReportError(Target(), "disk " + std::to_string(Disk) + ": another file took the archive's name: it stays",
                         "0", msg::ErrorWritingToFile);
    else
      FOwner.ReportError(Target(), e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile);
    return false;
  }
  return true;
}

// Disks go in reverse: the last one, still in the drive, is placed directly, then the parked parts
// from the highest disk down.
bool TDiskSpanObj::PlaceParts() {
  // The last disk is in the drive; the others are asked for again, down
  // to the first, whose archive stays until every other part is placed.
  const int last = FDisk;
  if (!PlacePart(*FFile, last)) return false;
  FFile.reset();
  TDiskManager& dm = *FOwner.DiskManager;
  // Reports which disks hold the new set. For example, with last = 3, a failure on disk 2 reports
  // disks 3 to 3.
  const auto placedFrom = [&](int Disk) {
    if (Disk <= last)
      FOwner.ReportError(Target(),
                         "the new set stands on disks " + std::to_string(Disk) + " to " + std::to_string(last) +
                             " only; the disks before them are as they were",
                         "0", msg::ErrorWritingToFile);
    return false;
  };
  while (!FParts.empty()) {
    TPart& part = FParts.back();
    for (;;) {
      const bool cancel = FOwner.Ask(FOwner.OnInsertDisk, true, std::to_string(part.Disk));
      if (cancel || FOwner.GetCancel()) {
        FOwner.SetCancel(true);
        return placedFrom(part.Disk + 1);
      }
      if (!dm.PrepareDrive(Folder(), 0)) return placedFrom(part.Disk + 1);
      // Only a disk with the recorded serial ends the questions. Any other disk in the drive is
      // asked about again.
      if (dm.Serial == part.Serial) break;
    }
    if (!PlacePart(*part.File, part.Disk)) return placedFrom(part.Disk + 1);
    FParts.pop_back();
  }
  return true;
}

// Does not check FLeft itself: WriteRecord and CopyData do that before calling. FLeft and FPos
// change only after a successful write.
bool TDiskSpanObj::WriteRaw(const void* Buffer, Int64 Count) {
  if (Count <= 0) return true;
  try {
    FFile->WriteBuffer(Buffer, Count);
  } catch (const EStreamError& e) {
    FOwner.ReportError(Target(), e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile);
    return false;
  }
  FLeft -= Count;
  FPos += Count;
  return true;
}

// A record is never split across disks. It moves whole to the next disk, and a record that does
// not fit even there fails. MovedOn tells the caller about the move.
bool TDiskSpanObj::WriteRecord(const void* Buffer, Int64 Count, bool& MovedOn) {
  MovedOn = false;
  if (Count > FLeft) {
    if (!NextDisk()) return false;
    MovedOn = true;
    if (Count > FLeft) {
      FOwner.ReportError(Target(), 25156);
      return false;
    }
  }
  return WriteRaw(Buffer, Count);
}

// Data can span disks: each step is bounded by Count, FLeft and kChunk, and a full disk moves on
// first. The seek is skipped when Count is 0.
bool TDiskSpanObj::CopyData(Int64 From, Int64 Count) {
  if (FBuffer.size() < static_cast<std::size_t>(kChunk)) FBuffer.resize(kChunk);
  if (Count > 0 && FArchive.Seek(From, soBeginning) != From) {
    FOwner.ReportError(Target(), msg::ErrorReadingFile);
    return false;
  }
  while (Count > 0) {
    if (FOwner.GetCancel()) return false;
    if (FLeft <= 0 && !NextDisk()) return false;
    const Int32 n = static_cast<Int32>(std::min<Int64>({Count, FLeft, kChunk}));
    if (FArchive.Read(FBuffer.data(), n) != n) {
      FOwner.ReportError(Target(), msg::ErrorReadingFile);
      return false;
    }
    if (!WriteRaw(FBuffer.data(), n)) return false;
    Count -= n;
    ProcessMessages();
  }
  return true;
}

bool TDiskSpanObj::WriteAll() {
  FOwner.ProgressEntryTotal = 0;
  // Progress counts one unit per entry, plus one for the directory and the end record.
  FOwner.ProgressArchiveTotal = FOwner.ProgressBytesLeft = static_cast<double>(FEntries.size() + 1);
  FDisk = 1;
  if (!MakeDiskReady(true)) return false;

  // An estimate of the whole set. If it exceeds the first disk's room, the set opens with the
  // 4-byte marker that the lister skips.
  Int64 total = static_cast<Int64>(TZipEndRecord::Size + FComment.size());
  for (const auto& e : FEntries)
    total += e.Length + static_cast<Int64>(TZipCentralRecord::Size + e.RawName.size() + e.Extra.size() +
                                           e.Comment.size());
  bool moved = false;
  if (total > FLeft) {
    Byte marker[4];
    PutLE32(marker, kZipDescriptorSignature);
    if (!WriteRaw(marker, 4)) return false;
  }

  std::vector<Byte> header;
  for (auto& e : FEntries) {
    if (FOwner.GetCancel()) return false;
    Byte h[TZipLocalHeader::Size];
    bool enc = false;
    // Checks the entry's local header. A deciphered copy gives the name and extra lengths, but the
    // bytes copied stay as they stand in the source.
    if (e.Central.Signature != kZipCentralSignature || FArchive.Seek(e.Offset, soBeginning) != e.Offset ||
        FArchive.Read(h, sizeof h) != static_cast<Int32>(sizeof h) ||
        ClassifyZipSignature(GetLE32(h), kZipLocalKind, enc) != kZipLocalKind) {
      FOwner.ReportError(Target(), e.RawName, "0", msg::BadFileHeader);
      return false;
    }
    Byte plain[TZipLocalHeader::Size];
    std::memcpy(plain, h, sizeof h);
    if (enc) FOwner.Crypt->DecryptZipHeader(plain, kZipLocalKind);
    const auto l = TZipLocalHeader::Parse(plain);
    const Int64 headerLen = static_cast<Int64>(TZipLocalHeader::Size) + l.FileNameLength + l.ExtraFieldLength;
    // e.Length covers the header and the data, so a header longer than it is refused.
    if (headerLen > e.Length) {
      FOwner.ReportError(Target(), e.RawName, "0", msg::BadFileHeader);
      return false;
    }
    header.resize(static_cast<std::size_t>(headerLen));
    if (FArchive.Seek(e.Offset, soBeginning) != e.Offset || FArchive.Read(header.data(), static_cast<Int32>(headerLen)) != headerLen) {
      FOwner.ReportError(Target(), e.RawName, "0", msg::ErrorReadingFile);
      return false;
    }
    // Moves on before taking the disk and offset, so the central record points where the header is
    // written. DiskNumberStart is 0-based.
    if (headerLen > FLeft && !NextDisk()) return false;
    e.Central.DiskNumberStart = static_cast<UInt16>(FDisk - 1);
    e.Central.LocalHeaderOffset = static_cast<UInt32>(FPos);
    if (!WriteRecord(header.data(), headerLen, moved)) return false;
    if (!CopyData(e.Offset + headerLen, e.Length - headerLen)) return false;
    FOwner.ProgressBytesLeft -= 1;
    FOwner.DoProgress(0);
    ProcessMessages();
  }
  if (FOwner.GetCancel()) return false;

  // The directory's disk and offset come from its first record. If that record moved on, they
  // point to offset 0 of the new disk. onDisk counts the records on the disk the end record will
  // share, and restarts at each move.
  int dirDisk = FDisk - 1, onDisk = 0;
  Int64 dirOffset = FPos, dirSize = 0;
  bool first = true;
  std::string rec;
  for (const auto& e : FEntries) {
    Byte h[TZipCentralRecord::Size];
    TZipCentralRecord c = e.Central;
    // For encrypted headers, the fixed part and the name are enciphered, while the extra field and
    // the comment stay plain.
    c.Signature = ZipHeaderSignature(kZipCentralKind, e.EncryptedHeaders);
    c.Serialize(h);
    std::string name = e.RawName;
    if (e.EncryptedHeaders) {
      FOwner.Crypt->EncryptZipHeader(h, kZipCentralKind);
      FOwner.Crypt->EncryptZipHeaderCont(name.data(), name.size());
    }
    rec.assign(reinterpret_cast<const char*>(h), sizeof h);
    rec += name;
    rec += e.Extra;
    rec += e.Comment;
    const Int64 at = FPos;
    if (!WriteRecord(rec.data(), static_cast<Int64>(rec.size()), moved)) return false;
    if (moved) onDisk = 0;
    if (first) {
      dirDisk = FDisk - 1;
      dirOffset = moved ? 0 : at;
      first = false;
    }
    ++onDisk;
    dirSize += static_cast<Int64>(rec.size());
  }
  TZipEndRecord end;
  end.Signature = kZipEndSignature;
  end.CentralDirSize = static_cast<UInt32>(dirSize);
  end.CentralDirOffset = static_cast<UInt32>(dirOffset);
  end.CentralDirDisk = static_cast<UInt16>(dirDisk);
  end.EntriesTotal = static_cast<UInt16>(FEntries.size());
  end.CommentLength = static_cast<UInt16>(FComment.size());
  // A zeroed placeholder, followed by the comment. The end record is serialized into it once its
  // fields are known.
  rec.assign(TZipEndRecord::Size, '\0');
  rec += FComment;
  // The end record must go where it is written: if it moves on, no
  // directory record lies on its disk.
  if (static_cast<Int64>(rec.size()) > FLeft) {
    if (!NextDisk()) return false;
    onDisk = 0;
    // With no entries, the empty directory is put on the end record's disk, at its position.
    if (FEntries.empty()) {
      dirDisk = FDisk - 1;
      end.CentralDirDisk = static_cast<UInt16>(dirDisk);
    }
  }
  if (FEntries.empty()) end.CentralDirOffset = static_cast<UInt32>(FPos);
  // DiskNumber is 0-based, and EntriesOnDisk counts the directory records on this last disk.
  end.DiskNumber = static_cast<UInt16>(FDisk - 1);
  end.EntriesOnDisk = static_cast<UInt16>(onDisk);
  end.Serialize(reinterpret_cast<Byte*>(rec.data()));
  if (!WriteRecord(rec.data(), static_cast<Int64>(rec.size()), moved)) return false;
  // Parts are placed only once the whole set, end record included, is written.
  if (!PlaceParts()) return false;
  FOwner.ProgressBytesLeft = 0;
  FOwner.DoProgress(0);
  return true;
}

}  // namespace vsk
