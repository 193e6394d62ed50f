/*
 * Writes tar archives for TTar: each new entry is a GNU header (after a long-name record when its
 * name passes the 100-byte field) followed by the file's data padded to whole blocks.
 * LoadOldDirectory walks the old archive with the shared TTarWalker and stores, for each entry,
 * the offsets of the records in front of its header, the header itself and the end of its data in
 * FGroups. CopyOldEntry either hands an esCopy entry to the base or rebuilds it from that group.
 * FHeader holds the last header written until FinishEntry turns it into the entry's record.
 * FinishArchive then closes the archive with zero blocks.
 */
#include "archive/formats/tar/tarwriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

#include "base/dates.h"
#include "archive/core/numbers.h"
#include "archive/core/selection.h"
#include "base/tempstream.h"

namespace vsk {

namespace {

// One block: headers, long names, pax data and file data are all padded to whole multiples of it.
constexpr Int64 kBlock = static_cast<Int64>(kTarHeaderSize);
// File data is copied through a buffer of this many bytes (1 MiB) at a time.
constexpr Int32 kChunk = 1 << 20;
// Tar files are written in records of 20 blocks.
constexpr Int64 kRecord = 20 * kBlock;
// The largest size an 11-digit octal field holds.
constexpr Int64 kMaxOctalSize = 077777777777ll;
// Offsets in the ustar header layout: the 100-byte name field, and the 155-byte prefix that starts
// at byte 345.
constexpr std::size_t kNameField = 100;
constexpr std::size_t kPrefixAt = 345;
constexpr std::size_t kPrefixSize = 155;

bool AllZero(const Byte* P, std::size_t N) {
  return std::all_of(P, P + N, [](Byte b) { return b == 0; });
}

UInt32 DosOf(Int64 UnixSeconds) { return DateTimeToDosDateTime(UnixTimeToDateTime(UnixSeconds)); }

// Fits a 64-bit size into the 32-bit fields of TCompEntry::Times: -5 gives 0, and 5368709120 (5
// GiB) gives 0xFFFFFFFF.
UInt32 Clamp32(Int64 V) { return V < 0 ? 0 : V > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<UInt32>(V); }

bool EndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// The pax records without those that name the entry ("path", and the real
// name of a sparse file), so that a renamed entry is not extracted under
// its old name. A malformed rest is kept as it stands.
std::string PaxWithoutPath(std::string_view All) {
  // Each pax record is "LEN key=value\n", where LEN counts the whole record, its own digits
  // included: "12 path=a/b\n" is 12 bytes, its body starts with "path=", and it is dropped.
  std::string kept;
  std::size_t pos = 0;
  while (pos < All.size()) {
    std::size_t i = pos, length = 0;
    // Stops adding digits once the value passes the input's size, so a long run of digits cannot
    // overflow length.
    while (i < All.size() && All[i] >= '0' && All[i] <= '9' && length <= All.size()) {
      length = length * 10 + static_cast<std::size_t>(All[i] - '0');
      ++i;
    }
    // Stops at the first record that has no digits or no space after them, has an empty body, or
    // runs past the end.
    if (i == pos || i >= All.size() || All[i] != ' ' || length <= i - pos + 1 || length > All.size() - pos) break;
    const std::string_view record = All.substr(pos, length);
    const std::string_view body = record.substr(i - pos + 1);
    if (!body.starts_with("path=") && !body.starts_with("GNU.sparse.name=")) kept.append(record);
    pos += length;
  }
  // Zero padding of the record block ends the records.
  if (pos < All.size() && !AllZero(reinterpret_cast<const Byte*>(All.data()) + pos, All.size() - pos))
    kept.append(All.substr(pos));
  return kept;
}

}  // namespace

TTar::TTar() {
  FOwnExt = FDefaultExt = ".TAR";
  FArcType = atTar;
  FSupportedMethods = {cmTarred, cmTarGzip};
  FCompressMethod = cmTarred;
  StoredDirNames = sdRelative;
  RecurseDirs = true;
  // Tar keeps no offsets: the archive may pass 4 GiB (each file stays below).
  FLimit = ~UInt64{0};
}

// The value asked for is ignored; only the compress method decides.
void TTar::SetArcType(TArcType) { FArcType = FCompressMethod == cmTarGzip ? atTarGZip : atTar; }

// ---- new entries

TCompBase::TFormatTraits TTar::Traits() const {
  TFormatTraits t;
  // Tar entries carry no DOS attributes; the rule holds for plain tars.
  t.EntryAttributes = ArcType() != atTar;
  // A tar counts no entries: it holds any number.
  t.MaxEntries = SIZE_MAX;
  // Its sizes are eleven octal digits.
  t.FileSizeLimit = static_cast<UInt64>(kMaxOctalSize) + 1;
  // FileSizeLimit is 077777777777 + 1 = 8589934592 bytes (8 GiB), the first size that eleven octal
  // digits cannot hold.
  return t;
}

// Folders get a trailing "/", and "\" becomes "/": the folder "a\b" is stored as "a/b/".
std::string TTar::EncodeEntryName(const TCompEntry& E) const {
  std::string name = E.Name;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (E.IsDir && !EndsWithSlash(name)) name += '/';
  return name;
}

// Folders always keep their own time. daMaxFileDate converts MaxFileDate from a DOS date-time to
// Unix seconds.
Int64 TTar::EntryTime(const TCompEntry& E, Int64 FileTime) const {
  if (E.IsDir) return FileTime;
  switch (DateAttribute) {
    case daFileDate:
      return FileTime;
    case daSysDate:
      return static_cast<Int64>(std::time(nullptr));
    case daMaxFileDate:
      return DateTimeToUnix(DosDateTimeToDateTime(static_cast<UInt32>(MaxFileDate)));
  }
  return FileTime;
}

// Writes Count zero bytes, at most one block per Write; a Count of zero or less writes nothing.
void TTar::WritePadding(Int64 Count) {
  static const Byte zeros[kBlock] = {};
  while (Count > 0) {
    const Int64 n = std::min(Count, kBlock);
    Write(zeros, n);
    Count -= n;
  }
}

// The name is written with its terminating NUL, so its record's data is Name.size() + 1 bytes
// before padding.
void TTar::WriteLongName(const std::string& Name) {
  Byte head[kTarHeaderSize];
  TarBuildLongNameHeader(Name.size(), head);
  Write(head, kBlock);
  Write(Name.c_str(), static_cast<Int64>(Name.size()) + 1);
  WritePadding(TarPaddedSize(static_cast<Int64>(Name.size()) + 1) - static_cast<Int64>(Name.size()) - 1);
}

bool TTar::WriteEntryData(TCompEntry& E) {
  CurrentFileName = E.Name;
  E.RawName = EncodeEntryName(E);
  // The user and group names are cut here, so later runs also see the cut value.
  if (UnixUName.size() > 32) UnixUName.resize(32);
  if (UnixGName.size() > 32) UnixGName.resize(32);

  TSourceFile source;
  struct stat& st = source.St;
  if (E.IsDir) {
    // A folder has no stream to open; stat alone checks that it still is a folder.
    if (stat(E.FileName.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      ReportError(E.FileName, msg::ErrorOpeningFile);
      return false;
    }
  } else if (!OpenSourceFile(E.FileName, source, Traits().FileSizeLimit, "file of 8 GiB or more")) {
    return false;
  }
  TFileStream32* src = source.Stream.get();
  const Int64 size = E.IsDir ? 0 : static_cast<Int64>(st.st_size);
  E.FileSize = static_cast<UInt64>(size);
  E.FileMode = st.st_mode;

  TTarNewHeader h;
  h.Name = E.RawName;
  // Only the permission bits of the source are kept; the type bits come from the entry.
  h.Mode = (E.IsDir ? S_IFDIR : S_IFREG) | (st.st_mode & 0777);
  h.Uid = UnixUID;
  h.Gid = UnixGID;
  h.Size = size;
  h.MTime = EntryTime(E, st.st_mtime);
  h.TypeFlag = E.IsDir ? kTarTypeDirectory : kTarTypeFile;
  h.UName = UnixUName;
  h.GName = UnixGName;
  // The header is built into FHeader because FinishEntry reads it back from there.
  TarBuildHeader(h, FHeader);
  // The long-name record has to come before the header it belongs to.
  if (E.RawName.size() > kNameField) WriteLongName(E.RawName);
  Write(FHeader, kBlock);

  if (!E.IsDir) {
    ProgressEntryTotal = size;
    if (FCopyBuffer.size() < static_cast<std::size_t>(kChunk)) FCopyBuffer.resize(kChunk);
    Int64 done = 0;
    // Copies exactly the size written in the header; a short read would leave that header wrong,
    // so the entry fails.
    while (done < size) {
      if (GetCancel()) return false;
      const Int32 want = static_cast<Int32>(std::min<Int64>(size - done, kChunk));
      const Int32 n = src->Read(FCopyBuffer.data(), want);
      if (n <= 0) {
        // The file shrank while it was read: its header is wrong now.
        ReportError(E.FileName, msg::ErrorReadingFile);
        return false;
      }
      Write(FCopyBuffer.data(), n);
      done += n;
      ProgressBytesLeft -= n;
      ProgressRoutine(done);
    }
    if (GetCancel()) return false;
    // Pads the data up to a whole block, so the next header starts on a block boundary.
    WritePadding(TarPaddedSize(size) - size);
    NoteSourceRead(E, src->Handle(), st);
  }
  return true;
}

void TTar::FinishEntry(TCompEntry& E) {
  // Has to run before the base's FinishEntry, while FHeader still holds this entry's header.
  MakeCentralRecord(E);
  TCompBase::FinishEntry(E);
}

void TTar::MakeCentralRecord(TCompEntry& E) {
  E.Head.assign(FHeader, FHeader + kTarHeaderSize);
  TTarHeader h;
  h.Parse(FHeader);
  const UInt32 size = Clamp32(h.Size);
  // Packed and unpacked sizes are both the stored size; attribute 0x10 marks folders and 0x20
  // files.
  E.Times = {size, size, DosOf(h.MTime), h.TypeFlag == kTarTypeDirectory ? 0x10u : 0x20u};
}

void TTar::DescribeEntry(const TCompEntry& E) {
  auto& r = FReported;
  r.Name = E.Name;
  r.FileDate = ConvertDosDate(E.Times.DosDateTime);
  r.PackedSize = E.Times.PackedSize;
  r.UnpackedSize = E.Times.UnpackedSize;
  TTarHeader h;
  // A head that is not exactly one block is not parsed, and the default checksum is reported.
  if (E.Head.size() == kTarHeaderSize) h.Parse(E.Head.data());
  r.CRC = h.Checksum;
  r.Encrypted = false;
  r.MethodNumber = 0;
  TMethodQuery q;
  q.ArcType = atTar;
  r.MethodText = CompressMethodName(q);
  r.ExternalAttr = faArchive;
  r.InternalAttr = 0;
  r.Ratio = static_cast<Byte>(CompressRatio(r.PackedSize, r.UnpackedSize));
  r.Comment.clear();
}

// ---- the old archive

bool TTar::ReadRecordData(Int64 Header, Int64 Size, std::vector<Byte>& Data) {
  // The size is checked against kTarMaxExtendedData before the buffer is sized; the data starts
  // one block after the header.
  if (Size < 0 || Size > static_cast<Int64>(kTarMaxExtendedData)) return false;
  Data.resize(static_cast<std::size_t>(Size));
  return Size == 0 || ReadOld(Header + kBlock, Data.data(), Size);
}

bool TTar::LoadOldDirectory() {
  FGroups.clear();
  FMarkedForDelete = 0;
  // On refusal every list is cleared, so no half-loaded directory is used by the update.
  const auto refuse = [this](Int64 At) {
    ReportError(ArchiveFile(), "at offset " + std::to_string(At), "0", msg::BadFileHeader);
    FEntries.clear();
    FNameIndex.clear();
    FGroups.clear();
    return false;
  };

  // Adapts ReadOld to the walker: either the full Count or 0.
  const auto read = [this](Int64 Pos, void* Buffer, Int32 Count) -> Int32 {
    return ReadOld(Pos, Buffer, Count) ? Count : 0;
  };
  TTarWalker walker(FOldSize, read);
  TTarEntry old;
  Int64 pos = 0;
  for (;;) {
    if (GetCancel()) return false;
    const TTarStatus status = walker.Next(pos, old);
    // At the end blocks, records that no header followed are refused rather than dropped.
    if (status == TTarStatus::End) {
      // Records in front of nothing would be lost by an update.
      if (!old.Records.empty()) return refuse(old.Records.back().Offset);
      break;
    }
    if (status != TTarStatus::Ok) return refuse(walker.FailedAt());
    // Every record is copied whole, and the data of the entry with it.
    for (const TTarRecord& r : old.Records)
      if ((r.TypeFlag == kTarTypeGnuLongName || r.TypeFlag == kTarTypePaxEntry ||
           r.TypeFlag == kTarTypeSolarisExtended) &&
          r.Size > static_cast<Int64>(kTarMaxExtendedData))
        return refuse(r.Offset);
    // An entry whose data reaches past the old file's end is refused.
    if (old.NextOffset > FOldSize) return refuse(old.HeaderOffset);

    TCompEntry e;
    e.Name = OemToAnsiName(old.Name, TranslateOemChar);
    // "./a" names the same file as "a"; the stored bytes stay as they are.
    while (e.Name.size() > 2 && e.Name.compare(0, 2, "./") == 0) e.Name.erase(0, 2);
    e.RawName = old.Name;
    e.Head.assign(old.Block.begin(), old.Block.end());
    e.IsOld = true;
    e.IsDir = old.IsDirectory();
    e.Times = {Clamp32(old.Size), Clamp32(old.Sparse ? old.StoredSize : old.Size), DosOf(old.MTime),
               e.IsDir ? 0x10u : 0x20u};
    e.OldOffset = old.Offset;
    // OldLength covers the records in front of the entry, its header and its padded data.
    e.OldLength = old.NextOffset - old.Offset;
    e.State = esCopy;
    UnpackedTotal += static_cast<double>(old.NextOffset - old.Offset);
    std::vector<Int64> records;
    for (const TTarRecord& r : old.Records) records.push_back(r.Offset);
    // Keyed by old.Offset, the same value as e.OldOffset, which CopyOldEntry uses for the lookup.
    FGroups[old.Offset] = {std::move(records), old.HeaderOffset, old.NextOffset};
    FEntries.push_back(std::move(e));
    pos = old.NextOffset;
  }

  MarkOldEntries();
  return true;
}

bool TTar::CopyRecord(Int64 At) {
  Byte head[kTarHeaderSize];
  if (!ReadOld(At, head, kBlock)) return false;
  TTarHeader h;
  h.Parse(head);
  // A GNU long name is dropped; CopyOldEntry writes a new one when the new name needs it.
  if (h.TypeFlag == kTarTypeGnuLongName) return true;  // the new name replaces it
  if (h.TypeFlag == kTarTypePaxEntry || h.TypeFlag == kTarTypeSolarisExtended) {
    std::vector<Byte> data;
    if (!ReadRecordData(At, h.Size, data)) return false;
    const std::string kept = PaxWithoutPath(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // A pax record that is left with nothing is dropped whole.
    if (kept.empty()) return true;
    // Rewrites the 12-byte size field at offset 124 as eleven octal digits, then restores the
    // checksum.
    std::memset(head + 124, 0, 12);
    const std::string digits = IntToOctalField(kept.size(), 11);
    std::memcpy(head + 124, digits.data(), 11);
    TarStoreChecksum(head);
    Write(head, kBlock);
    Write(kept.data(), static_cast<Int64>(kept.size()));
    WritePadding(TarPaddedSize(static_cast<Int64>(kept.size())) - static_cast<Int64>(kept.size()));
    return true;
  }
  // Any other record is copied as its header followed by its padded data.
  CopyFromOld(At, kBlock + TarPaddedSize(h.Size));
  return true;
}

bool TTar::CopyOldEntry(TCompEntry& E) {
  // Only an entry in another state is rebuilt from its FGroups record.
  if (E.State == esCopy) return TCompBase::CopyOldEntry(E);
  const auto it = FGroups.find(E.OldOffset);
  if (it == FGroups.end()) {
    ReportError(ArchiveFile(), E.Name, "0", msg::ErrorWritingToFile);
    return false;
  }
  const TOldGroup& g = it->second;
  for (const Int64 at : g.Records) {
    if (!CopyRecord(at)) {
      ReportError(ArchiveFile(), E.Name, "0", msg::ErrorWritingToFile);
      return false;
    }
  }
  Byte head[kTarHeaderSize];
  if (!ReadOld(g.Header, head, kBlock)) {
    ReportError(ArchiveFile(), E.Name, "0", msg::ErrorWritingToFile);
    return false;
  }
  // The new name is encoded the same way EncodeEntryName encodes new entries.
  std::string name = E.NewName;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (E.IsDir && !EndsWithSlash(name)) name += '/';
  if (name.size() > kNameField) WriteLongName(name);
  std::memset(head, 0, kNameField);
  // The name field keeps the first 100 bytes; a longer name is carried by the long-name record
  // written just before.
  std::memcpy(head, name.data(), std::min(name.size(), kNameField));
  // A POSIX header puts its prefix in front of the name.
  if (std::memcmp(head + 257, "ustar\0", 6) == 0) std::memset(head + kPrefixAt, 0, kPrefixSize);
  TarStoreChecksum(head, true);
  Write(head, kBlock);
  // Copies everything between the old header and the end of the old data, padding included.
  CopyFromOld(g.Header + kBlock, g.End - g.Header - kBlock);
  E.RawName = name;
  // Head takes the rewritten header so that DescribeEntry reports the new one.
  E.Head.assign(head, head + kTarHeaderSize);
  return true;
}

// ---- finishing

bool TTar::FinishArchive() {
  ProgressEntryTotal = 0;
  ProgressArchiveTotal = ProgressBytesLeft = 0;
  // Two zero blocks end the archive, and the file is then padded to a whole record: at 3 blocks,
  // end is 5, (20 - 5) % 20 = 15, so 17 blocks are written and the archive is 20 blocks long.
  const Int64 end = OutputPosition() + 2 * kBlock;
  WritePadding(2 * kBlock + (kRecord - end % kRecord) % kRecord);
  return false;
}

}  // namespace vsk
