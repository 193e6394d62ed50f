// The lister's walk of the ZIP family: by the central directory when
// detection found one, else by the local headers.

#include <cstdio>
#include <vector>

#include "base/dates.h"
#include "archive/core/diskmanager.h"
#include "archive/core/zipcrypt.h"
#include "archive/formats/lister/vorsk.h"
#include "archive/formats/lister/walker.h"
#include "base/records/ziprecords.h"

namespace vsk {

namespace {

// One piece of state steers the walk: Central_, chosen in FirstHeader, decides the fixed header
// size and whether every later record goes to StepCentral or StepLocal.
class TZipListWalker : public TListWalker {
 public:
  // Returns the position of the first header, or -1 to end the walk with no entries.
  Int64 FirstHeader(TVorsk& L) override {
    if (L.ArcType() == atZipMV) {
      // A spanned set is walked by its central directory: the disk manager changes to the disk at
      // Step 0, the whole disk becomes the walk's range, and the walk starts at the directory
      // offset in the end record.
      L.DiskManager->Step = 0;
      if (!L.DiskManager->ChangeDisk(L.StreamRef())) return -1;
      L.EndOffset = L.ArcSize;
      L.VolumeSwitched();
      Central_ = (L.ZipRecFlags & kZipCentralFound) != 0;
      return static_cast<Int64>(L.ZipEndRec.CentralDirOffset);
    }
    // An end record that declares no entries and an empty directory is a
    // whole archive with nothing in it (what deleting every entry leaves).
    if (L.ZipRecFlags == kZipEndFound && L.ZipEndRec.EntriesTotal == 0 && L.ZipEndRec.CentralDirSize == 0) return -1;
    // A missing central directory or end record is put to OnCorruptZipHeader, and an answer of
    // true ends the walk.
    if ((L.ZipRecFlags & (kZipCentralFound | kZipEndFound)) != (kZipCentralFound | kZipEndFound)) {
      // Nobody to ask: the walk goes on (reported).
      if (L.AskRequired(L.OnCorruptZipHeader, "OnCorruptZipHeader", false, L.ZipRecFlags)) return -1;
    }
    // Without a central directory the flags are reset to local-only, so the end-found bit no
    // longer counts in later checks.
    if (!(L.ZipRecFlags & kZipCentralFound)) L.ZipRecFlags = kZipLocalFound;
    Central_ = (L.ZipRecFlags & kZipCentralFound) != 0;
    Int64 start = L.ArcOffset;
    // A local walk that opens on a data-descriptor signature skips those 4 bytes. The spanning
    // writer puts that marker at the front of a set that needs more than one disk.
    if (!Central_) {
      Byte sig[4];
      if (L.ReadAt(start, sig, 4) == 4 && GetLE32(sig) == kZipDescriptorSignature) start += 4;
    }
    return start;
  }

  Int32 FixedSize(TVorsk&) override {
    return static_cast<Int32>(Central_ ? TZipCentralRecord::Size : TZipLocalHeader::Size);
  }

  // Works on a copy of the header so that it can be deciphered in place. A short read or a
  // signature of the wrong kind ends the walk at EndOffset, and a bad header is reported only when
  // no entry has been listed yet.
  Int64 Step(TVorsk& L, const Byte* Header, Int32 Got) override {
    const Int32 need = FixedSize(L);
    std::vector<Byte> h(Header, Header + Got);
    bool encrypted = false;
    const int kind = Central_ ? kZipCentralKind : kZipLocalKind;
    if (Got < need || ClassifyZipSignature(GetLE32(h.data()), kind, encrypted) != kind) {
      if (L.NumFiles == 0) L.ReportError(L.ArchiveFile(), msg::BadFileHeader);
      return L.EndOffset;
    }
    // The fixed part is deciphered here, before ReadName deciphers the name that follows it.
    if (encrypted) L.Crypt->DecryptZipHeader(h.data(), kind);
    return Central_ ? StepCentral(L, h.data(), encrypted) : StepLocal(L, h.data(), encrypted);
  }

 private:
  // A short read shortens the name to the bytes actually read, and a failed read leaves it empty.
  std::string ReadName(TVorsk& L, Int64 Pos, UInt16 Length, bool Encrypted) {
    std::string name(Length, '\0');
    const Int32 got = L.ReadAt(Pos, name.data(), Length);
    name.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
    if (Encrypted) L.Crypt->DecryptZipHeaderCont(name.data(), name.size());
    return name;
  }

  void CommonProperties(TVorsk& L, UInt16 Flags, UInt16 Method, UInt32 DosDateTime, UInt32 Crc, UInt32 Packed,
                        UInt32 Unpacked) {
    auto& entry = Entry(L);
    entry.Encrypted = (Flags & kZipFlagEncrypted) != 0;
    // Encrypted sizes leave out the encryption header. A Packed smaller than that header is kept
    // as it is, so the unsigned subtraction cannot wrap. For example, a Packed of
    // kZipEncryptionHeaderSize + 100 lists as 100.
    entry.PackedSize =
        entry.Encrypted && Packed >= kZipEncryptionHeaderSize ? Packed - kZipEncryptionHeaderSize : Packed;
    entry.UnpackedSize = Unpacked;
    entry.CRC = Crc;
    entry.MethodNumber = Method;
    entry.FileDate = L.ConvertDosDate(DosDateTime);
  }

  // Local headers carry no attributes, so both are zero and VersionMadeBy repeats VersionNeeded.
  // The next header lies past the name, the extra field and the packed data.
  Int64 StepLocal(TVorsk& L, const Byte* Header, bool Encrypted) {
    auto& entry = Entry(L);
    const auto r = TZipLocalHeader::Parse(Header);
    const Int64 nameAt = L.CurrentOffset;
    const std::string raw = ReadName(L, nameAt, r.FileNameLength, Encrypted);
    // The second argument is true when the UTF-8 flag is clear.
    L.TakeName(raw, !(r.Flags & kZipFlagUtf8));
    CommonProperties(L, r.Flags, r.Method, r.DosDateTime, r.Crc32, r.PackedSize, r.UnpackedSize);
    entry.VersionMadeBy = entry.VersionNeeded = r.VersionNeeded;
    entry.ExternalAttr = 0;
    entry.InternalAttr = 0;
    entry.MethodText = L.GetCompressMethodName({.Method = r.Method, .Flags = r.Flags});
    // The entry is selected by the masks and is never reported as a folder, at the offset of its
    // own header.
    L.ReportEntry(L.MatchesMasks(), false, L.ArcOffset, r.PackedSize);
    return nameAt + r.FileNameLength + static_cast<Int64>(r.PackedSize) + r.ExtraFieldLength;
  }

  Int64 StepCentral(TVorsk& L, const Byte* Header, bool Encrypted) {
    auto& entry = Entry(L);
    const auto r = TZipCentralRecord::Parse(Header);
    const Int64 nameAt = L.CurrentOffset;
    const std::string raw = ReadName(L, nameAt, r.FileNameLength, Encrypted);
    // Folders: the directory attribute, or a name ending in a separator
    // (archivers on other systems often set no DOS attributes).
    const bool isDir =
        (r.ExternalAttr & 0x10) != 0 || (!raw.empty() && (raw.back() == '/' || raw.back() == '\\'));
    // A name carrying the directory attribute is passed as if UTF-8 were flagged.
    L.TakeName(raw, !(r.ExternalAttr & 0x10) && !(r.Flags & kZipFlagUtf8));
    // Outside spanned sets, each entry reports a bad header when detection found no local header.
    if (L.ArcType() != atZipMV && !(L.ZipRecFlags & kZipLocalFound))
      L.ReportError(L.ArchiveFile(), entry.Name, "0", msg::BadFileHeader);
    if (r.FileCommentLength != 0) {
      std::vector<Byte> comment(r.FileCommentLength);
      // The entry's comment lies after its name and extra field.
      const Int32 got =
          L.ReadAt(nameAt + r.FileNameLength + r.ExtraFieldLength, comment.data(), r.FileCommentLength);
      L.SetComment(comment.data(), static_cast<std::size_t>(got < 0 ? 0 : got));
    }
    CommonProperties(L, r.Flags, r.Method, r.DosDateTime, r.Crc32, r.PackedSize, r.UnpackedSize);
    entry.VersionMadeBy = r.VersionMadeBy;
    entry.VersionNeeded = r.VersionNeeded;
    entry.InternalAttr = r.InternalAttr;
    // Only the low 16 bits, the DOS attributes, are kept. The directory (0x10) and volume-label
    // (0x08) bits then leave the method text empty.
    entry.ExternalAttr = r.ExternalAttr & 0xFFFF;
    entry.MethodText = (r.ExternalAttr & 0x18) ? std::string()
                                                 : L.GetCompressMethodName({.Method = r.Method, .Flags = r.Flags,
                                                                            .ExternalAttr = r.ExternalAttr});
    if (L.ArcType() == atZipMV) {
      char disk[8];
      // DiskNumberStart is 0-based. Disk 0 is labelled "001", after the span prefix.
      std::snprintf(disk, sizeof disk, "%.3d", r.DiskNumberStart + 1);
      entry.VolumeName = std::string(kSpanLabelPrefix) + disk;
    }
    // The local header offset is shifted by ZipOffsetShift. The next record follows the name, the
    // extra field and the comment.
    L.ReportEntry(L.SelectedEntry(), isDir, static_cast<Int64>(r.LocalHeaderOffset) + L.ZipOffsetShift,
                  r.PackedSize);
    return nameAt + r.FileNameLength + r.ExtraFieldLength + r.FileCommentLength;
  }

  bool Central_ = false;
};

}  // namespace

std::unique_ptr<TListWalker> MakeZipListWalker() { return std::make_unique<TZipListWalker>(); }

}  // namespace vsk
