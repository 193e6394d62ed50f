/*
 * Writes zip and jar archives and reads back old ones. A new entry's local header is begun by
 * StartLocalHeader, filled in by CompleteLocalHeader once the data are deflated, and turned by
 * FinishEntry into a central record kept as serialized bytes in the entry's Head. Loading finds
 * the end record and reads the directory, or walks the local headers when there is none;
 * FinishLoading then marks deletions and indexes names. Head is the state shared by every stage:
 * CopyOldEntry patches it, and WriteDirectory or SpanDisks, on removable drives, writes it out.
 */
#include "archive/formats/zip/zipwriter.h"

#include <algorithm>
#include <cstring>

#include "archive/core/diskmanager.h"
#include "archive/core/numbers.h"
#include "archive/core/paths.h"
#include "archive/core/selection.h"
#include "archive/core/zipcrypt.h"
#include "archive/formats/zip/zipdescriptor.h"
#include "archive/formats/zip/zipspan.h"

namespace vsk {

namespace {

constexpr UInt16 kVersion20 = 20;
// Made by 2.0 on a Unix host when the entry's mode is known, so that readers
// restore its permissions and take a name flagged UTF-8 as UTF-8 (some read
// names of MS-DOS entries as CP437 whatever the flag says).
constexpr UInt16 kMadeByUnix = (3 << 8) | kVersion20;
// The window searched for the end record: the record and the longest comment.
constexpr Int64 kEndWindow = 65535 + TZipEndRecord::Size;
// Signature of the 64-bit end locator; LoadFromDirectory only checks for it, to refuse 64-bit
// archives.
constexpr UInt32 kZip64LocatorSignature = 0x07064B50u;
// "PK00": the marker some archivers put in front of a split archive that
// fits on one disk.
constexpr UInt32 kSingleSpanMarker = 0x30304B50u;

// Gives the compression option bits (bits 1 and 2 of the general purpose flags) for the run's
// deflate type; a value outside the switch gets 0, the same as dtDeflateN.
UInt16 DeflateFlagBits(TDeflateType t) {
  switch (t) {
    case dtDeflateS:
      return 6;
    case dtDeflateF:
      return 4;
    case dtDeflateN:
      return 0;
    case dtDeflateX:
      return 2;
  }
  return 0;
}

// Either separator marks a directory name; an empty string is never one.
bool EndsWithSlash(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

}  // namespace

TZip::TZip() : TZip(atZip, ".ZIP") {}

// FOwnType and FOwnExt are kept apart from FArcType so that SetArcType can always restore them.
TZip::TZip(TArcType OwnType, const char* OwnExt) : FOwnType(OwnType) {
  FOwnExt = OwnExt;
  FDefaultExt = OwnExt;
  FArcType = OwnType;
  FSupportedMethods = {cmStore, cmDeflate};
  FCompressMethod = cmDeflate;
}

TJar::TJar() : TZip(atJar, ".JAR") {}

// The argument is ignored: the type and default extension go back to the object's own, so a zip or
// jar never takes on another format.
void TZip::SetArcType(TArcType) {
  FArcType = FOwnType;
  SetDefaultExt(FOwnExt);
}

// On a removable drive the archive is built elsewhere, and FinishArchive then hands it to
// SpanDisks.
bool TZip::BuildsAwayFromTarget() const { return DiskManager->DriveType == DRIVE_REMOVABLE; }

TCompBase::TFormatTraits TZip::Traits() const {
  TFormatTraits t;
  t.Comments = true;
  t.DeflatesAhead = true;
  t.AwayFromTarget = BuildsAwayFromTarget();
  return t;
}

// ---- new entries

bool TZip::WriteEntryData(TCompEntry& E) {
  // RawName is set before deflating because the header callbacks take the name length and the
  // written name from it; FNameUtf8 is read later for the UTF-8 flag.
  E.RawName = AnsiToOemName(E.Name, TranslateOemChar, '/', FNameUtf8);
  // DeflateEntry runs the callback with no result to begin the header and with a result to
  // complete it; each call writes it through WriteLocalHeader.
  return DeflateEntry(E, [this](TCompEntry& En, const TEntryResult* Done) { WriteHeader(En, Done); });
}

void TZip::WriteHeader(TCompEntry& E, const TEntryResult* Done) {
  if (Done)
    CompleteLocalHeader(E, *Done);
  else
    StartLocalHeader(E);
  WriteLocalHeader(E);
}

// A provisional header: it assumes deflate (8) for files and stored (0) for directories, takes its
// size from the entry, and leaves the CRC and packed size at zero until CompleteLocalHeader runs.
void TZip::StartLocalHeader(TCompEntry& E) {
  FLocal = {};
  FLocal.Signature = ZipHeaderSignature(kZipLocalKind, EncryptHeaders);
  FLocal.VersionNeeded = kVersion20;
  FLocal.Flags = FNameUtf8 ? kZipFlagUtf8 : 0;
  FLocal.Method = E.IsDir ? 0 : 8;
  FLocal.DosDateTime = static_cast<UInt32>(FileDateByAttribute(static_cast<Int32>(E.FileTime)));
  FLocal.UnpackedSize = static_cast<UInt32>(E.FileSize);
  FLocal.FileNameLength = static_cast<UInt16>(E.RawName.size());
  FText = false;
}

// ExtraFieldLength is zeroed because WriteLocalHeader writes only the header and the name, with no
// extra field.
void TZip::CompleteLocalHeader(TCompEntry& E, const TEntryResult& R) {
  FLocal.ExtraFieldLength = 0;
  FLocal.FileNameLength = static_cast<UInt16>(E.RawName.size());
  FLocal.UnpackedSize = static_cast<UInt32>(R.Uncompressed);
  FLocal.PackedSize = static_cast<UInt32>(R.Compressed);
  // Empty data always get CRC 0, whatever R.Crc holds.
  FLocal.Crc32 = R.Uncompressed == 0 ? 0 : R.Crc;
  UInt16 flags = FNameUtf8 ? kZipFlagUtf8 : 0;
  if (R.Encrypted) flags |= kZipFlagEncrypted;
  if (R.Deflated) {
    FLocal.Method = 8;
    // Option bits go with deflate only; a stored entry carries none.
    flags |= DeflateFlagBits(FRunDeflateType);
  } else {
    FLocal.Method = 0;
  }
  FLocal.Flags = flags;
  FText = R.Text;
}

// The name is encrypted in a copy, so that E.RawName stays plain for the central record.
// Encryption follows the signature StartLocalHeader chose from EncryptHeaders.
void TZip::WriteLocalHeader(TCompEntry& E) {
  Byte h[TZipLocalHeader::Size];
  FLocal.Serialize(h);
  std::string name = E.RawName;
  if (FLocal.Signature == kZipLocalSignatureEnc) {
    Crypt->EncryptZipHeader(h, kZipLocalKind);
    Crypt->EncryptZipHeaderCont(name.data(), name.size());
  }
  Write(h, sizeof h);
  Write(name.data(), static_cast<Int64>(name.size()));
}

// Every field comes from FLocal, so this must run after the entry's own CompleteLocalHeader and
// before the next entry's StartLocalHeader.
void TZip::MakeCentralRecord(TCompEntry& E) {
  TZipCentralRecord c;
  c.Signature = kZipCentralSignature;
  // The Unix host byte is used only when a mode is known (nonzero).
  c.VersionMadeBy = E.FileMode != 0 ? kMadeByUnix : kVersion20;
  c.VersionNeeded = kVersion20;
  c.Flags = FLocal.Flags;
  c.Method = FLocal.Method;
  c.DosDateTime = FLocal.DosDateTime;
  c.Crc32 = FLocal.Crc32;
  c.PackedSize = FLocal.PackedSize;
  c.UnpackedSize = FLocal.UnpackedSize;
  c.FileNameLength = FLocal.FileNameLength;
  c.InternalAttr = FText ? 1 : 0;
  // Low byte of the attributes, mode in the high half: mode 0x81A4 with attribute 0x20 gives
  // 0x81A40020.
  c.ExternalAttr = (E.FileAttr & 0xFF) | ((E.FileMode & 0xFFFFu) << 16);
  // Truncated to 32 bits here; WriteDirectory and SpanDisks take the offset from NewOffset again.
  c.LocalHeaderOffset = static_cast<UInt32>(E.NewOffset);
  E.Head.assign(TZipCentralRecord::Size, 0);
  c.Serialize(E.Head.data());
  E.EncryptedHeaders = EncryptHeaders;
  E.Extra.clear();
  E.Comment.clear();
  E.Times = {c.UnpackedSize, c.PackedSize, c.DosDateTime, c.ExternalAttr};
}

void TZip::FinishEntry(TCompEntry& E) {
  MakeCentralRecord(E);
  // Success is reported when the running CRC matches the header's CRC, or when the entry is empty.
  Fire(OnEnd, FReported, E.Name, Crc->Crc32 == FLocal.Crc32 || FLocal.UnpackedSize == 0);
}

// With a Head of the wrong size only Name is set; the other fields of FReported keep the last
// entry's values.
void TZip::DescribeEntry(const TCompEntry& E) {
  auto& r = FReported;
  r.Name = E.Name;
  if (E.Head.size() != TZipCentralRecord::Size) return;
  const auto c = TZipCentralRecord::Parse(E.Head.data());
  r.VersionMadeBy = c.VersionMadeBy;
  r.VersionNeeded = c.VersionNeeded;
  r.Encrypted = (c.Flags & kZipFlagEncrypted) != 0;
  // The encryption header is not counted in the packed size, unless the recorded size is smaller
  // than that header.
  r.PackedSize = r.Encrypted && c.PackedSize >= kZipEncryptionHeaderSize ? c.PackedSize - kZipEncryptionHeaderSize
                                                                         : c.PackedSize;
  r.UnpackedSize = c.UnpackedSize;
  r.CRC = c.Crc32;
  r.MethodNumber = c.Method;
  TMethodQuery q;
  q.ArcType = ArcType();
  q.Method = c.Method;
  q.Flags = c.Flags;
  q.ExternalAttr = c.ExternalAttr;
  r.MethodText = GetCompressMethodName(q);
  r.ExternalAttr = c.ExternalAttr;
  r.InternalAttr = c.InternalAttr;
  r.Ratio = static_cast<Byte>(CompressRatio(r.PackedSize, r.UnpackedSize));
  // A zero DOS date stays 0 and is not converted.
  r.FileDate = c.DosDateTime > 0 ? ConvertDosDate(c.DosDateTime) : 0;
  r.Comment = E.Comment;
}

// ---- the old archive

Int64 TZip::FindEndRecord(TZipEndRecord& End) {
  // For a 100-byte file the window is all 100 bytes at base 0; for a larger file it is the last
  // 65535 plus the record size.
  const Int64 window = std::min<Int64>(FOldSize, kEndWindow);
  if (window < static_cast<Int64>(TZipEndRecord::Size)) return -1;
  std::vector<Byte> tail(static_cast<std::size_t>(window));
  const Int64 base = FOldSize - window;
  if (!ReadOld(base, tail.data(), window)) return -1;
  // Of several candidates the one whose comment runs exactly to the end of
  // the file wins; failing that, the one nearest the end.
  Int64 fallback = -1;
  TZipEndRecord fallbackRec;
  // The scan runs backwards from the last place a record fits, so the first candidate met is the
  // one nearest the end.
  for (Int64 i = window - static_cast<Int64>(TZipEndRecord::Size); i >= 0; --i) {
    const Byte* p = &tail[static_cast<std::size_t>(i)];
    // A cheap first-byte test before the full signature check.
    if (p[0] != 'P') continue;
    bool enc = false;
    if (ClassifyZipSignature(GetLE32(p), kZipEndKind, enc) != kZipEndKind) continue;
    Byte rec[TZipEndRecord::Size];
    std::memcpy(rec, p, sizeof rec);
    if (enc) Crypt->DecryptZipHeader(rec, kZipEndKind);
    const auto r = TZipEndRecord::Parse(rec);
    // A record at base+i with a 10-byte comment matches only when base+i, plus the record size,
    // plus 10 equals the file size.
    if (base + i + static_cast<Int64>(TZipEndRecord::Size) + r.CommentLength == FOldSize) {
      End = r;
      return base + i;
    }
    if (fallback < 0) {
      fallback = base + i;
      fallbackRec = r;
    }
  }
  // With no candidate, fallback stays -1 and End gets a default record.
  End = fallbackRec;
  return fallback;
}

// On failure the entries and the name index are cleared, so a half-read list is never used.
bool TZip::LoadOldDirectory() {
  FArchiveComment.clear();
  FMarkedForDelete = 0;
  TZipEndRecord end;
  const Int64 endPos = FindEndRecord(end);
  const bool ok = endPos >= 0 ? LoadFromDirectory(endPos, end) : LoadFromLocalHeaders();
  if (!ok) {
    FEntries.clear();
    FNameIndex.clear();
    return false;
  }
  FinishLoading();
  return true;
}

bool TZip::LoadFromDirectory(Int64 EndPos, const TZipEndRecord& End) {
  // Any disk number other than 0 means a multi-disk archive, which is refused.
  if (End.DiskNumber != 0 || End.CentralDirDisk != 0) {
    ReportError(ArchiveFile(), "spanned archive", "0", msg::UnsupportedArcType);
    return false;
  }
  Byte sig[4];
  // The 20-byte 64-bit locator sits directly before the end record.
  if (EndPos >= 20 && ReadOld(EndPos - 20, sig, 4) && GetLE32(sig) == kZip64LocatorSignature) {
    ReportError(ArchiveFile(), "64-bit archive", "0", msg::UnsupportedArcType);
    return false;
  }
  // The comment is clipped to the bytes that actually follow the record.
  const Int64 commentLen =
      std::min<Int64>(End.CommentLength, FOldSize - EndPos - static_cast<Int64>(TZipEndRecord::Size));
  FArchiveComment.resize(static_cast<std::size_t>(commentLen));
  if (commentLen > 0) ReadOld(EndPos + static_cast<Int64>(TZipEndRecord::Size), FArchiveComment.data(), commentLen);

  auto centralAt = [&](Int64 pos) {
    bool enc = false;
    return pos >= 0 && pos + 4 <= EndPos && ReadOld(pos, sig, 4) &&
           ClassifyZipSignature(GetLE32(sig), kZipCentralKind, enc) == kZipCentralKind;
  };
  // Offsets may count from the start of zip data that was moved behind a
  // prefix: the directory then ends right before the end record.
  Int64 start = End.CentralDirOffset, shift = 0;
  // If the directory is not at its recorded offset but right before the end record, the difference
  // is a shift added to every local offset: recorded 1000 and found at 1200 gives 200.
  if (!centralAt(start)) {
    const Int64 moved = EndPos - static_cast<Int64>(End.CentralDirSize);
    if (centralAt(moved)) {
      shift = moved - start;
      start = moved;
    } else if (End.EntriesTotal == 0) {
      start = EndPos;
    } else {
      ReportError(ArchiveFile(), 25259);
      return false;
    }
  }
  FCentralPos = start;
  std::vector<Byte> dir(static_cast<std::size_t>(EndPos - start));
  if (!dir.empty() && !ReadOld(start, dir.data(), static_cast<Int64>(dir.size()))) {
    ReportError(ArchiveFile(), msg::ErrorReadingFile);
    return false;
  }
  std::size_t p = 0;
  int count = 0;
  // Parsing stops at the first record that has no central signature or is cut short; the count is
  // checked afterwards.
  while (p + TZipCentralRecord::Size <= dir.size()) {
    bool enc = false;
    if (ClassifyZipSignature(GetLE32(&dir[p]), kZipCentralKind, enc) != kZipCentralKind) break;
    Byte h[TZipCentralRecord::Size];
    std::memcpy(h, &dir[p], sizeof h);
    if (enc) Crypt->DecryptZipHeader(h, kZipCentralKind);
    auto c = TZipCentralRecord::Parse(h);
    const std::size_t need =
        TZipCentralRecord::Size + c.FileNameLength + c.ExtraFieldLength + c.FileCommentLength;
    // A record whose name, extra field and comment run past the directory buffer ends the parse.
    if (need > dir.size() - p) break;
    const char* q = reinterpret_cast<const char*>(&dir[p + TZipCentralRecord::Size]);
    std::string raw(q, c.FileNameLength);
    if (enc) Crypt->DecryptZipHeaderCont(raw.data(), raw.size());
    std::string extra(q + c.FileNameLength, c.ExtraFieldLength);
    std::string comment(q + c.FileNameLength + c.ExtraFieldLength, c.FileCommentLength);
    p += need;
    if (!AddOldEntry(c, std::move(raw), std::move(extra), std::move(comment), enc,
                     static_cast<Int64>(c.LocalHeaderOffset) + shift))
      return false;
    ++count;
  }
  // Fewer records than the end record claims is an error; more are accepted.
  if (count < End.EntriesTotal) {
    ReportError(ArchiveFile(), msg::BadFileHeader);
    return false;
  }
  return true;
}

bool TZip::AddOldEntry(TZipCentralRecord C, std::string Raw, std::string Extra, std::string Comment, bool Enc,
                       Int64 Offset) {
  TCompEntry e;
  // Names flagged UTF-8 are never OEM-translated.
  e.Name = OemToAnsiName(Raw, TranslateOemChar && !(C.Flags & kZipFlagUtf8));
  // "./a" names the same file as "a"; the stored bytes stay as they are.
  while (e.Name.size() > 2 && e.Name.compare(0, 2, "./") == 0) e.Name.erase(0, 2);
  Byte h[TZipLocalHeader::Size];
  bool localEnc = false;
  // The directory's offset must lead to a readable local header, or the entry is reported as bad.
  if (!ReadOld(Offset, h, sizeof h) || ClassifyZipSignature(GetLE32(h), kZipLocalKind, localEnc) != kZipLocalKind) {
    ReportError(ArchiveFile(), e.Name, "0", msg::BadFileHeader);
    return false;
  }
  if (localEnc) Crypt->DecryptZipHeader(h, kZipLocalKind);
  const auto l = TZipLocalHeader::Parse(h);
  // The data start is taken from the local header's own name and extra lengths, which may differ
  // from the central record's.
  const Int64 dataEnd = Offset + static_cast<Int64>(TZipLocalHeader::Size) + l.FileNameLength + l.ExtraFieldLength +
                        static_cast<Int64>(C.PackedSize);
  if (dataEnd > FOldSize) {
    ReportError(ArchiveFile(), e.Name, "0", msg::BadFileHeader);
    return false;
  }
  Int64 end = dataEnd;
  // The descriptor is 16 bytes with its signature and 12 without (CRC and two sizes).
  if ((C.Flags | l.Flags) & kZipFlagDataDescriptor) {
    // The descriptor travels with the entry, with or without its signature.
    Byte d[4];
    if (dataEnd + 16 <= FOldSize && ReadOld(dataEnd, d, 4) && GetLE32(d) == kZipDescriptorSignature)
      end += 16;
    else if (dataEnd + 12 <= FOldSize)
      end += 12;
  }
  // The stored signature is made plain; encryption is kept in EncryptedHeaders, and WriteDirectory
  // picks the signature again from it.
  C.Signature = kZipCentralSignature;
  e.Head.assign(TZipCentralRecord::Size, 0);
  C.Serialize(e.Head.data());
  e.Times = {C.UnpackedSize, C.PackedSize, C.DosDateTime, C.ExternalAttr};
  e.RawName = std::move(Raw);
  e.Extra = std::move(Extra);
  e.Comment = std::move(Comment);
  e.EncryptedHeaders = Enc;
  e.IsOld = true;
  e.IsDir = (C.ExternalAttr & 0x10) != 0 || EndsWithSlash(e.RawName);
  e.OldOffset = Offset;
  // OldLength covers header, name, extra field, data and descriptor, which is the span
  // CopyOldEntry copies.
  e.OldLength = end - Offset;
  e.State = esCopy;
  FEntries.push_back(std::move(e));
  return true;
}

// The fallback when no end record is found: local headers are walked from the start of the file,
// one entry after another.
bool TZip::LoadFromLocalHeaders() {
  Int64 pos = 0;
  Byte h[TZipLocalHeader::Size];
  // A leading 4-byte marker, either the descriptor signature or "PK00", is skipped.
  if (ReadOld(0, h, 4) && (GetLE32(h) == kZipDescriptorSignature || GetLE32(h) == kSingleSpanMarker)) pos = 4;
  while (ReadOld(pos, h, sizeof h)) {
    bool enc = false;
    if (ClassifyZipSignature(GetLE32(h), kZipLocalKind, enc) != kZipLocalKind) break;
    if (enc) Crypt->DecryptZipHeader(h, kZipLocalKind);
    const auto l = TZipLocalHeader::Parse(h);
    std::string raw(l.FileNameLength, '\0');
    if (!ReadOld(pos + static_cast<Int64>(TZipLocalHeader::Size), raw.data(), l.FileNameLength)) break;
    if (enc) Crypt->DecryptZipHeaderCont(raw.data(), raw.size());
    const Int64 dataStart = pos + static_cast<Int64>(TZipLocalHeader::Size) + l.FileNameLength + l.ExtraFieldLength;
    TZipCentralRecord c;
    c.VersionMadeBy = kVersion20;
    c.VersionNeeded = l.VersionNeeded;
    c.Flags = l.Flags;
    c.Method = l.Method;
    c.DosDateTime = l.DosDateTime;
    c.Crc32 = l.Crc32;
    c.PackedSize = l.PackedSize;
    c.UnpackedSize = l.UnpackedSize;
    c.FileNameLength = l.FileNameLength;
    // 0x10 is the bit AddOldEntry reads as a directory; any other name gets 0x20.
    c.ExternalAttr = EndsWithSlash(raw) ? 0x10 : 0x20;
    c.LocalHeaderOffset = static_cast<UInt32>(pos);
    Int64 next = dataStart + l.PackedSize;
    // When the sizes follow the data, the descriptor is searched for, and it gives the real sizes
    // and the position of the next header.
    if ((l.Flags & kZipFlagDataDescriptor) && l.PackedSize == 0) {
      TZipDataDescriptor d;
      if (!FindDataDescriptor(*FOld, dataStart, FOldSize, d, next)) {
        ReportError(ArchiveFile(), OemToAnsiName(raw, TranslateOemChar), "0", msg::BadFileHeader);
        return false;
      }
      c.Crc32 = d.Crc32;
      c.PackedSize = d.PackedSize;
      c.UnpackedSize = d.UnpackedSize;
    }
    // next <= pos would stop the walk from moving forward, so it is rejected like an overrun.
    if (next > FOldSize || next <= pos) {
      ReportError(ArchiveFile(), OemToAnsiName(raw, TranslateOemChar), "0", msg::BadFileHeader);
      return false;
    }
    if (!AddOldEntry(c, std::move(raw), {}, {}, enc, pos)) return false;
    // FindDataDescriptor's end is the reliable one for entries whose sizes follow the data.
    FEntries.back().OldLength = std::max(FEntries.back().OldLength, next - pos);
    // The next header is looked for right after this entry's span.
    pos = FEntries.back().OldOffset + FEntries.back().OldLength;
  }
  // A file with no local header at its start is not taken as a zip.
  if (FEntries.empty()) {
    ReportError(ArchiveFile(), 25259);
    return false;
  }
  // The end of the last entry stands in as the directory position.
  FCentralPos = pos;
  return true;
}

void TZip::FinishLoading() {
  // The prefix is the smallest of the directory position and every entry offset: entries at 512
  // and 2000 with the directory at 3000 give 512.
  FPrefixLength = FCentralPos >= 0 ? FCentralPos : 0;
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    TCompEntry& e = FEntries[i];
    FPrefixLength = std::min(FPrefixLength, e.OldOffset);
    // On a delete run, matching entries are marked esDrop and counted.
    if (Switch == swDelete && MatchFileName(e.Name, FileSpec, {})) {
      e.State = esDrop;
      ++FMarkedForDelete;
    }
    IndexName(static_cast<int>(i));
  }
}

bool TZip::CopyOldEntry(TCompEntry& E) {
  // Entries in esCopy are copied byte for byte by the base class; any other is rewritten here with
  // a header for E.NewName.
  if (E.State == esCopy) return TCompBase::CopyOldEntry(E);
  Byte h[TZipLocalHeader::Size];
  bool enc = false;
  if (!ReadOld(E.OldOffset, h, sizeof h) || ClassifyZipSignature(GetLE32(h), kZipLocalKind, enc) != kZipLocalKind) {
    ReportError(ArchiveFile(), E.Name, "0", msg::ErrorWritingToFile);
    return false;
  }
  if (enc) Crypt->DecryptZipHeader(h, kZipLocalKind);
  auto l = TZipLocalHeader::Parse(h);
  // The old name length is kept so that the rest of the old entry can still be found after the
  // header is changed.
  const Int64 oldName = l.FileNameLength;
  bool utf8 = false;
  std::string raw = AnsiToOemName(E.NewName, TranslateOemChar, '/', utf8);
  // Clears the UTF-8 flag and sets it again from the new name's conversion, keeping every other
  // flag.
  const auto flagUtf8 = [&](UInt16 flags) {
    return static_cast<UInt16>((flags & ~kZipFlagUtf8) | (utf8 ? kZipFlagUtf8 : 0));
  };
  l.FileNameLength = static_cast<UInt16>(raw.size());
  l.Flags = flagUtf8(l.Flags);
  l.Serialize(h);
  std::string name = raw;
  if (enc) {
    Crypt->EncryptZipHeader(h, kZipLocalKind);
    Crypt->EncryptZipHeaderCont(name.data(), name.size());
  }
  Write(h, sizeof h);
  Write(name.data(), static_cast<Int64>(name.size()));
  // What follows the old name: an OldLength of 1000 and a 20-byte name leave 1000 - 20 - the
  // header size.
  const Int64 rest = E.OldLength - static_cast<Int64>(TZipLocalHeader::Size) - oldName;
  if (rest < 0) {
    ReportError(ArchiveFile(), E.Name, "0", msg::ErrorWritingToFile);
    return false;
  }
  CopyFromOld(E.OldOffset + static_cast<Int64>(TZipLocalHeader::Size) + oldName, rest);
  // The central record gets the same name length and flags, so the directory agrees with the
  // rewritten header.
  auto c = TZipCentralRecord::Parse(E.Head.data());
  c.FileNameLength = l.FileNameLength;
  c.Flags = flagUtf8(c.Flags);
  c.Serialize(E.Head.data());
  E.RawName = std::move(raw);
  return true;
}

// ---- finishing

void TZip::WriteEmptyArchive() {
  // An end record with zero counts and no comment.
  Byte rec[TZipEndRecord::Size] = {};
  PutLE32(rec, kZipEndSignature);
  Write(rec, sizeof rec);
}

void TZip::WriteDirectory() {
  const Int64 start = OutputPosition();
  std::string buf;
  int count = 0;
  for (const auto& e : FEntries) {
    // The same filter as SpanDisks, so that both write the same entries.
    if (e.State == esDrop || e.Head.size() != TZipCentralRecord::Size) continue;
    auto c = TZipCentralRecord::Parse(e.Head.data());
    c.Signature = ZipHeaderSignature(kZipCentralKind, e.EncryptedHeaders);
    c.LocalHeaderOffset = static_cast<UInt32>(e.NewOffset);
    c.DiskNumberStart = 0;
    c.FileNameLength = static_cast<UInt16>(e.RawName.size());
    c.ExtraFieldLength = static_cast<UInt16>(e.Extra.size());
    c.FileCommentLength = static_cast<UInt16>(e.Comment.size());
    Byte h[TZipCentralRecord::Size];
    c.Serialize(h);
    std::string name = e.RawName;
    if (e.EncryptedHeaders) {
      Crypt->EncryptZipHeader(h, kZipCentralKind);
      Crypt->EncryptZipHeaderCont(name.data(), name.size());
    }
    buf.append(reinterpret_cast<const char*>(h), sizeof h);
    buf += name;
    buf += e.Extra;
    buf += e.Comment;
    ++count;
    // The buffer is flushed at each mebibyte to bound memory.
    if (buf.size() >= (1u << 20)) {
      Write(buf.data(), static_cast<Int64>(buf.size()));
      buf.clear();
    }
  }
  Write(buf.data(), static_cast<Int64>(buf.size()));
  // The entry limit is checked only once the records are written.
  if (count > kMaxEntries) RaiseError(ArchiveFile(), "more than 65535 entries", "0", msg::MaxFileSizeExceeded);
  const Int64 dirEnd = OutputPosition();
  // Room for the end record and the comment is checked before either is written.
  CheckOutputLimit(dirEnd + static_cast<Int64>(TZipEndRecord::Size + FArchiveComment.size()));
  TZipEndRecord end;
  end.Signature = kZipEndSignature;
  end.EntriesOnDisk = end.EntriesTotal = static_cast<UInt16>(count);
  end.CentralDirSize = static_cast<UInt32>(dirEnd - start);
  end.CentralDirOffset = static_cast<UInt32>(start);
  end.CommentLength = static_cast<UInt16>(FArchiveComment.size());
  Byte rec[TZipEndRecord::Size];
  end.Serialize(rec);
  Write(rec, sizeof rec);
  Write(FArchiveComment.data(), static_cast<Int64>(FArchiveComment.size()));
}

// Returns true only on the spanning path, whether it succeeds or not.
bool TZip::FinishArchive() {
  // A comment edit: the directory of the loaded entries.
  if (FLoadedForComments) {
    // When the run was loaded for comments, only the directory of the loaded entries is written.
    WriteDirectory();
    return false;
  }
  // A delete that dropped every entry leaves the empty archive.
  const bool allDropped =
      Switch == swDelete &&
      std::none_of(FEntries.begin(), FEntries.end(), [](const TCompEntry& e) { return e.State != esDrop; });
  if (allDropped) WriteEmptyArchive();
  ProgressEntryTotal = 0;
  ProgressArchiveTotal = ProgressBytesLeft = 0;
  // With nothing processed, or everything dropped, no directory is written here.
  if (FilesProcessed == 0 || allDropped) return false;
  if (BuildsAwayFromTarget()) {
    if (!SpanDisks()) {
      // A failed span marks the run failed and counts nothing as added.
      FRunFailed = true;
      FAdded = 0;
    }
    return true;
  }
  WriteDirectory();
  return false;
}

bool TZip::SpanDisks() {
  // The old archive may be the file on the first disk: it is closed first,
  // and known by what it was as the run read it.
  const keeper::TFileId old = FOld && !FArchiveIsNew ? keeper::IdentityOf(FOld->Handle()) : keeper::TFileId{};
  FOld.reset();
  std::vector<TSpanEntry> list;
  for (const auto& e : FEntries) {
    if (e.State == esDrop || e.Head.size() != TZipCentralRecord::Size) continue;
    TSpanEntry s;
    s.Central = TZipCentralRecord::Parse(e.Head.data());
    s.Central.FileNameLength = static_cast<UInt16>(e.RawName.size());
    s.Central.ExtraFieldLength = static_cast<UInt16>(e.Extra.size());
    s.Central.FileCommentLength = static_cast<UInt16>(e.Comment.size());
    s.RawName = e.RawName;
    s.Extra = e.Extra;
    s.Comment = e.Comment;
    s.EncryptedHeaders = e.EncryptedHeaders;
    // Offset and length are positions in the built archive, which TDiskSpanObj copies from.
    s.Offset = e.NewOffset;
    s.Length = e.NewLength;
    list.push_back(std::move(s));
  }
  TDiskSpanObj span(*this, *FOutput, std::move(list), FArchiveComment, old);
  const bool ok = span.Write();
  // FSpanDisks is 0 after a failure; SpannedNamesOnLastDisk reads it.
  FSpanDisks = ok ? span.DiskCount() : 0;
  return ok;
}

std::vector<std::string> TZip::SpannedNamesOnLastDisk() {
  // The directory is read back from the set's last disk (the first is in
  // the drive once the set is written): asked for, and known by the number
  // its end record gives. Records on an earlier disk are not read, and
  // their sources stay.
  std::vector<std::string> names;
  if (FSpanDisks > 1) {
    // Ask returns true for a cancel; a cancel or an unprepared drive gives an empty list.
    const bool cancel = Ask(OnInsertDisk, true, std::to_string(FSpanDisks));
    if (cancel || GetCancel() || !DiskManager->PrepareDrive(FolderOrDot(ArchiveFile()), 0)) return names;
  }
  Byte err = 0;
  FOld = std::make_unique<TFileStream32>(ArchiveFile(), fmOpenRead | fmShareDenyNone, err);
  FOldSize = err == 0 ? FOld->GetSize() : 0;
  TZipEndRecord end;
  Int64 endPos = err == 0 ? FindEndRecord(end) : -1;
  // DiskNumber counts from 0, so a set of 3 needs DiskNumber 2; the max handles a FSpanDisks of 0.
  if (endPos >= 0 && end.DiskNumber + 1 != std::max(FSpanDisks, 1)) endPos = -1;
  // A directory that began on an earlier disk continues at offset 0 of this disk's file.
  Int64 pos = endPos < 0 ? endPos : end.CentralDirDisk == end.DiskNumber ? static_cast<Int64>(end.CentralDirOffset) : 0;
  // Records are read until the end record or until a record cannot be read or classified.
  while (pos >= 0 && pos + static_cast<Int64>(TZipCentralRecord::Size) <= endPos) {
    Byte h[TZipCentralRecord::Size];
    bool enc = false;
    if (!ReadOld(pos, h, sizeof h) || ClassifyZipSignature(GetLE32(h), kZipCentralKind, enc) != kZipCentralKind) break;
    if (enc) Crypt->DecryptZipHeader(h, kZipCentralKind);
    const auto c = TZipCentralRecord::Parse(h);
    std::string raw(c.FileNameLength, '\0');
    if (!ReadOld(pos + static_cast<Int64>(sizeof h), raw.data(), c.FileNameLength)) break;
    if (enc) Crypt->DecryptZipHeaderCont(raw.data(), raw.size());
    std::string name = OemToAnsiName(raw, TranslateOemChar && !(c.Flags & kZipFlagUtf8));
    while (name.size() > 2 && name.compare(0, 2, "./") == 0) name.erase(0, 2);
    names.push_back(std::move(name));
    pos += static_cast<Int64>(sizeof h) + c.FileNameLength + c.ExtraFieldLength + c.FileCommentLength;
  }
  FOld.reset();
  // The open error is reported only after FOld is released, and the list is empty then.
  if (err != 0) ReportError(ArchiveFile(), msg::ErrorOpeningFile);
  return names;
}

std::vector<std::string> TZip::ReadBackNames() {
  if (BuildsAwayFromTarget()) return SpannedNamesOnLastDisk();
  // What the committed file holds, read through the same checks as an old archive.
  TZip probe(FOwnType, FOwnExt.c_str());
  probe.TranslateOemChar = TranslateOemChar;
  probe.OnError = OnError;
  probe.SetArchiveFile(ArchiveFile());
  std::vector<std::string> names;
  // A negative result from opening gives an empty list.
  if (probe.OpenOldArchive() < 0) return names;
  for (const auto& e : probe.Entries()) names.push_back(e.Name);
  return names;
}

}  // namespace vsk
