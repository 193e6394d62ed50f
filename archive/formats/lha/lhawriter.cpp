/*
 * Writes LHA archives whose headers are all level 0. TLhaLevel0::Build turns the working header
 * FWork into bytes (FHeader). New entries write a provisional header, then LZH-encode the data
 * (lh5 or lh6) or store it, and RewriteHeader puts the finished header back at its offset. Old
 * entries are parsed at any level and either copied as they are or, when renamed, given a new
 * level-0 header. FinishArchive writes the one-byte end mark that SoundEnd checks in the old
 * archive.
 */
#include "archive/formats/lha/lhawriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/dates.h"
#include "archive/core/numbers.h"
#include "archive/core/selection.h"
#include "archive/formats/lha/lzhencode.h"
#include "base/records/ziprecords.h"

namespace vsk {

namespace {

constexpr Int32 kChunk = 1 << 20;
constexpr Byte kDirAttribute = 0x10;

bool EndsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// The level-0 image of an entry's working header: the 22 fixed bytes and
// the CRC-16, without the name.
constexpr std::size_t kHeadImage = kLhaFixedSize + 2;

}  // namespace

// Layout: 0 header size (fixed part plus name), 1 checksum, 2 method, 7 packed, 11 unpacked, 15
// DOS time, 19 attribute, 20 level, 21 name length, 22 name, then the CRC-16. The name is cut to
// kLhaMaxLevel0Name. For example, a 5-byte name gives a 29-byte header with h[0] = 27.
std::vector<Byte> TLhaLevel0::Build() const {
  const std::size_t n = std::min(Name.size(), kLhaMaxLevel0Name);
  std::vector<Byte> h(kLhaFixedSize + n + 2, 0);
  h[0] = static_cast<Byte>(kLhaFixedSize + n);
  std::memcpy(&h[2], Method.data(), Method.size());
  PutLE32(&h[7], PackedSize);
  PutLE32(&h[11], UnpackedSize);
  PutLE32(&h[15], DosDateTime);
  h[19] = Attribute;
  h[20] = 0;  // level
  h[21] = static_cast<Byte>(n);
  std::memcpy(&h[kLhaFixedSize], Name.data(), n);
  PutLE16(&h[kLhaFixedSize + n], Crc16);
  unsigned sum = 0;
  // The checksum is the low byte of the sum of every byte after the first two, the same span
  // ChecksumHolds adds up.
  for (std::size_t i = 2; i < h.size(); ++i) sum += h[i];
  h[1] = static_cast<Byte>(sum);
  return h;
}

TLha::TLha() {
  FOwnExt = FDefaultExt = ".LHA";
  FArcType = atLha;
  FSupportedMethods = {cmStore, cmFrozen5, cmFrozen6};
  FCompressMethod = cmFrozen6;
  StoredDirNames = sdRelative;
  RecurseDirs = true;
}

// The type is fixed: any requested type still gives atLha.
void TLha::SetArcType(TArcType) { FArcType = atLha; }

// ---- new entries

std::string TLha::EncodeEntryName(const TCompEntry& E) const {
  std::string name = AnsiToOemName(E.Name, TranslateOemChar, '\\');
  if (E.IsDir && !EndsWithSeparator(name)) name += '\\';
  return name;
}

// The name is unchanged, so the rebuilt header has the same length and exactly overwrites the
// provisional one. The output position returns to the end afterwards.
void TLha::RewriteHeader(Int64 Offset) {
  const Int64 end = OutputPosition();
  FHeader = FWork.Build();
  FOutput->Seek(Offset, soBeginning);
  Write(FHeader.data(), static_cast<Int64>(FHeader.size()));
  FOutput->Seek(end, soBeginning);
}

bool TLha::StoreFile(TCompEntry& E, TStream32& Src, Int64 Size) {
  if (Src.Seek(0, soBeginning) != 0) {
    ReportError(E.FileName, msg::ErrorReadingFile);
    return false;
  }
  if (FCopyBuffer.size() < static_cast<std::size_t>(kChunk)) FCopyBuffer.resize(kChunk);
  // The CRC-16 is restarted because the stored copy replaces whatever the encoder read.
  Crc->Crc16 = 0;
  Int64 done = 0;
  while (done < Size) {
    if (GetCancel()) return false;
    const Int32 want = static_cast<Int32>(std::min<Int64>(Size - done, kChunk));
    const Int32 n = ReadBlock(Src, FCopyBuffer.data(), want);
    if (n <= 0) break;
    Crc->Update(kCrc16, FCopyBuffer.data(), static_cast<std::size_t>(n));
    Write(FCopyBuffer.data(), n);
    done += n;
    ProgressBytesLeft -= n;
    ProgressRoutine(done);
  }
  if (GetCancel()) return false;
  if (done != Size) {
    // The file shrank while it was read.
    ReportError(E.FileName, msg::ErrorReadingFile);
    return false;
  }
  return true;
}

bool TLha::WriteEntryData(TCompEntry& E) {
  CurrentFileName = E.Name;
  E.RawName = EncodeEntryName(E);
  // The length limit applies to the encoded OEM name, which is what the header stores.
  if (E.RawName.size() > kLhaMaxLevel0Name) {
    ReportError(E.FileName, "name longer than 233 bytes", "0", msg::InvalidFileName);
    return false;
  }
  FWork = TLhaLevel0{};
  FWork.Name = E.RawName;
  // Crc->Crc16 is zeroed per entry; its value at the end becomes the header CRC.
  Crc->Crc16 = 0;
  const Int64 headerAt = OutputPosition();

  if (E.IsDir) {
    struct stat st;
    // A directory must still exist as a directory. It is written as a header only, method "-lhd-",
    // taking E.FileTime without the attribute conversion.
    if (stat(E.FileName.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      ReportError(E.FileName, msg::ErrorOpeningFile);
      return false;
    }
    FWork.Method = {'-', 'l', 'h', 'd', '-'};
    FWork.DosDateTime = E.FileTime;
    FWork.Attribute = kDirAttribute;
    FHeader = FWork.Build();
    Write(FHeader.data(), static_cast<Int64>(FHeader.size()));
    return true;
  }

  TSourceFile source;
  if (!OpenSourceFile(E.FileName, source)) return false;
  TFileStream32& src = *source.Stream;
  const struct stat& st = source.St;
  const Int64 size = source.Size();
  E.FileSize = static_cast<UInt64>(size);
  E.FileMode = st.st_mode;
  ProgressEntryTotal = size;

  FWork.UnpackedSize = static_cast<UInt32>(size);
  FWork.DosDateTime = static_cast<UInt32>(FileDateByAttribute(static_cast<Int32>(E.FileTime)));
  FWork.Attribute = static_cast<Byte>(E.FileAttr & 0xFF);
  // An empty file gets a header with zero sizes and no data.
  if (size == 0) {
    FHeader = FWork.Build();
    Write(FHeader.data(), static_cast<Int64>(FHeader.size()));
    NoteSourceRead(E, src.Handle(), st);
    return true;
  }

  const bool store = FCompressMethod == cmStore || InStoreList(E.FileName);
  FWork.Method[3] = FCompressMethod == cmFrozen5 ? '5' : '6';
  // The provisional header has packed size and CRC 0 until RewriteHeader.
  FHeader = FWork.Build();
  Write(FHeader.data(), static_cast<Int64>(FHeader.size()));
  const Int64 dataAt = OutputPosition();

  bool unpackable = true;
  Int64 read = 0;
  if (!store) {
    const TLzhEncodeSettings& settings = FCompressMethod == cmFrozen5 ? kLzhEncodeLh5 : kLzhEncodeLh6;
    if (!EncodeLzh(*this, *FOutput, src, settings, false, unpackable, size, &read) || GetCancel()) return false;
    // Encoded output is only accepted if the whole file was read.
    if (!unpackable && read != size) {
      ReportError(E.FileName, msg::ErrorReadingFile);
      return false;
    }
  }
  const Int64 written = OutputPosition() - headerAt;
  // The written count starts at the header, so packed data is kept only if header plus data is
  // smaller than the file. For example, 100 bytes with a 30-byte header and 75 packed bytes give
  // 105, so the file is stored.
  if (!unpackable && written < size) {
    FWork.PackedSize = static_cast<UInt32>(OutputPosition() - dataAt);
  } else {
    // Truncates back to the data start and switches the method to '0' before storing.
    FOutput->SetSize(dataAt);
    FOutput->Seek(dataAt, soBeginning);
    FWork.Method[3] = '0';
    // The bytes the encoder read count again for the stored copy.
    ProgressBytesLeft += static_cast<double>(read);
    if (!StoreFile(E, src, size)) return false;
    FWork.PackedSize = static_cast<UInt32>(size);
  }
  FWork.Crc16 = Crc->Crc16;
  CheckOutputLimit(OutputPosition());
  RewriteHeader(headerAt);
  NoteSourceRead(E, src.Handle(), st);
  return true;
}

void TLha::MakeCentralRecord(TCompEntry& E) {
  // Kept as the fixed part and the CRC-16 (the name is the entry's RawName).
  E.Head.assign(kHeadImage, 0);
  std::memcpy(E.Head.data(), FHeader.data(), kLhaFixedSize);
  PutLE16(E.Head.data() + kLhaFixedSize, FWork.Crc16);
  E.Times = {FWork.UnpackedSize, FWork.PackedSize, FWork.DosDateTime, FWork.Attribute};
}

void TLha::FinishEntry(TCompEntry& E) {
  // FWork.Crc16 was set from Crc->Crc16 for new entries, so the check compares the two.
  MakeCentralRecord(E);
  Fire(OnEnd, FReported, E.Name, Crc->Crc16 == FWork.Crc16);
}

void TLha::DescribeEntry(const TCompEntry& E) {
  auto& r = FReported;
  r.Name = E.Name;
  r.PackedSize = E.Times.PackedSize;
  r.UnpackedSize = E.Times.UnpackedSize;
  r.FileDate = E.Times.DosDateTime ? ConvertDosDate(E.Times.DosDateTime) : 0;
  r.ExternalAttr = E.Times.Attributes & 0xFF;
  // The method letter sits at byte 5 (the fourth method character). A head of another size reports
  // method '0' and CRC 0.
  const char letter = E.Head.size() == kHeadImage ? static_cast<char>(E.Head[5]) : '0';
  r.CRC = E.Head.size() == kHeadImage ? GetLE16(E.Head.data() + kLhaFixedSize) : 0;
  r.MethodNumber = static_cast<UInt16>(static_cast<Byte>(letter));
  TMethodQuery q;
  q.ArcType = atLha;
  q.Method = static_cast<Byte>(letter);
  q.IsDirectory = E.IsDir;
  r.MethodText = CompressMethodName(q);
  r.Encrypted = false;
  r.InternalAttr = 0;
  r.VersionMadeBy = r.VersionNeeded = 0;
  r.Ratio = static_cast<Byte>(CompressRatio(r.PackedSize, r.UnpackedSize));
  r.Comment.clear();
}

// ---- the old archive

TLzhFamilyWriter::TOldHeader TLha::ReadOldEntry(Int64 Pos, TCompEntry& E) {
  const auto read = [this](Int64 At, void* Buffer, Int32 Count) { return ReadOldAt(At, Buffer, Count); };
  Byte fixed[kLhaFixedSize] = {};
  const Int32 got = read(Pos, fixed, kLhaFixedSize);
  TLhaHeader h;
  const TLhaStatus status = TLhaHeader::Parse(fixed, got, Pos, FOldSize, read, h);
  if (status == TLhaStatus::EndOfArchive) return TOldHeader::End;
  // Parse failures, overruns and bad level-0 or level-1 checksums all mark the entry damaged.
  if (status != TLhaStatus::Ok || h.NextOffset() > FOldSize || !ChecksumHolds(Pos, h)) return TOldHeader::Damaged;
  E.IsDir = h.IsDirectory();
  E.Name = OemToAnsiName(h.StoredName(), TranslateOemChar);
  E.RawName = h.StoredName();
  // Unix times are turned into local DOS times, so Times always holds a DOS date-time.
  const UInt32 time = h.HasUnixTime() ? FileTimeToLocalDos(static_cast<Int64>(h.TimeStamp)) : h.TimeStamp;
  UInt32 attr = h.Attribute;
  if (E.IsDir) attr |= kDirAttribute;
  E.Times = {h.UnpackedSize, h.PackedSize, time, attr};
  E.Head.assign(kHeadImage, 0);
  std::memcpy(E.Head.data(), fixed, kLhaFixedSize);
  // The parsed packed size is written into the image, whatever the header level.
  PutLE32(E.Head.data() + 7, h.PackedSize);
  PutLE16(E.Head.data() + kLhaFixedSize, h.Crc16);
  E.OldLength = h.NextOffset() - Pos;
  return TOldHeader::Entry;
}

bool TLha::ChecksumHolds(Int64 Pos, const TLhaHeader& H) {
  // Levels 0 and 1 carry a checksum of the base header's bytes after the
  // first two; level 2 headers are checked by their own CRC when they have one.
  if (H.Level > 1) return true;
  // The largest level-0 or level-1 base header: a size byte of 255 plus the two leading bytes.
  Byte base[257];
  if (ReadOldAt(Pos, base, 1) != 1) return false;
  // For example, a size byte of 27 means 29 bytes are read and bytes 2 to 28 are summed.
  const Int32 size = base[0] + 2;
  if (ReadOldAt(Pos, base, size) != size) return false;
  unsigned sum = 0;
  for (Int32 i = 2; i < size; ++i) sum += base[i];
  return static_cast<Byte>(sum) == base[1];
}

bool TLha::SoundEnd(Int64 At) {
  // The end mark is one 0 byte; what follows it may only be zeros.
  Byte buf[4096];
  // Reads in 4 KiB blocks. A failed read or any non-zero byte fails the check; reaching FOldSize
  // passes it.
  for (Int64 pos = At; pos < FOldSize;) {
    const Int32 n = ReadOldAt(pos, buf, static_cast<Int32>(sizeof buf));
    if (n <= 0 || std::any_of(buf, buf + n, [](Byte b) { return b != 0; })) return false;
    pos += n;
  }
  return true;
}

bool TLha::CopyOldEntry(TCompEntry& E) {
  // Entries copied as they are go through the base copy; only renamed ones get a new level-0
  // header here.
  if (E.State == esCopy) return TCompBase::CopyOldEntry(E);
  const auto read = [this](Int64 At, void* Buffer, Int32 Count) { return ReadOldAt(At, Buffer, Count); };
  Byte fixed[kLhaFixedSize] = {};
  const Int32 got = read(E.OldOffset, fixed, kLhaFixedSize);
  TLhaHeader h;
  if (TLhaHeader::Parse(fixed, got, E.OldOffset, FOldSize, read, h) != TLhaStatus::Ok) {
    ReportError(ArchiveFile(), E.Name, "0", msg::ErrorWritingToFile);
    return false;
  }
  TCompEntry named = E;
  named.Name = E.NewName;
  const std::string raw = EncodeEntryName(named);
  if (raw.size() > kLhaMaxLevel0Name) {
    ReportError(E.NewName, "name longer than 233 bytes", "0", msg::InvalidFileName);
    return false;
  }
  // The entry keeps its method, sizes, time, attribute and CRC; headers of
  // levels 1 and 2 become level 0, whose time is a DOS date-time.
  FWork = TLhaLevel0{};
  std::copy(h.Method.begin(), h.Method.end(), FWork.Method.begin());
  FWork.PackedSize = h.PackedSize;
  FWork.UnpackedSize = h.UnpackedSize;
  FWork.DosDateTime = h.HasUnixTime() ? FileTimeToLocalDos(static_cast<Int64>(h.TimeStamp)) : h.TimeStamp;
  // A level-0 header keeps its attribute. Other levels get 0x10 for a directory, else 0x20.
  FWork.Attribute = h.Level == 0 ? h.Attribute : h.IsDirectory() ? kDirAttribute : 0x20;
  FWork.Name = raw;
  FWork.Crc16 = h.Crc16;
  FHeader = FWork.Build();
  Write(FHeader.data(), static_cast<Int64>(FHeader.size()));
  // Copies only the data; the old header and any extended headers are replaced by the level-0
  // header.
  CopyFromOld(h.DataOffset(), h.PackedSize);
  E.RawName = raw;
  MakeCentralRecord(E);
  return true;
}

bool TLha::FinishArchive() {
  ProgressEntryTotal = 0;
  ProgressArchiveTotal = ProgressBytesLeft = 0;
  // A single 0 byte ends the archive; ReadOldEntry reports it as the end, and SoundEnd then checks
  // for trailing zeros.
  const Byte endMark = 0;
  Write(&endMark, 1);
  return false;
}

}  // namespace vsk
