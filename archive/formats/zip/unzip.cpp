/*
 * Extracts the selected entries of a zip, a jar or a spanned zip set into the outputs the reader
 * base opens. ExtractArchive first builds FItems from the central directory (following it across
 * disks through GoToDisk), or from the local headers when only those were found. It then may start
 * TInflateAhead to inflate entries in worker threads, and hands each item to ExtractItem.
 * ExtractItem re-reads the local header, settles names, sizes and CRC from the central record and
 * the data descriptor, and either writes the output through Decode (stored, inflate or legacy
 * methods) or takes the blocks decoded ahead through WriteDecoded. ArchiveStream, FCurrentDisk,
 * the two views, FRetired and the progress totals are shared by all of these, so a disk change
 * must go through GoToDisk, which re-points both views.
 */
#include "archive/formats/zip/unzip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "archive/codecs/wholedeflate.h"
#include "archive/core/codecstreams.h"
#include "archive/core/diskmanager.h"
#include "archive/core/fileprims.h"
#include "base/pump.h"
#include "base/keeper/keeper.h"
#include "archive/core/selection.h"
#include "archive/core/workers.h"
#include "archive/core/zipcrypt.h"
#include "archive/formats/zip/legacy.h"
#include "archive/formats/zip/zipdescriptor.h"
#include "platform/volume.h"

namespace vsk {

namespace {

// Same as the ahead decoder's block, so the loops here and WriteDecoded work in blocks of one
// size.
constexpr Int32 kBlock = kAheadBlock;

bool EndsWithSeparator(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// The methods Decode dispatches: 0 is copied, 8 inflated, and 1 to 6 go to DecodeLegacy.
bool IsSupportedMethod(UInt16 m) { return m <= 6 || m == 8; }

// The same name, whichever separators and ASCII letter case each uses.
bool SameEntryName(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  auto fold = [](char c) {
    if (c == '\\') return '/';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < A.size(); ++i)
    if (fold(A[i]) != fold(B[i])) return false;
  return true;
}

}  // namespace

// TakeFromLister replaces this comment buffer size with the lister's.
TUnZip::TUnZip() { SetZipCmntBufSize(32000); }

// ExtractArchive needs ZipEndRec for a spanned set's disk numbers and directory offset; TUnJar's
// version takes only the buffer size.
void TUnZip::TakeFromLister(const TZipCommon& Lister) {
  SetZipCmntBufSize(Lister.ZipCmntBufSize());
  ZipEndRec = Lister.ZipEndRec;
}

void TUnJar::TakeFromLister(const TZipCommon& Lister) { SetZipCmntBufSize(Lister.ZipCmntBufSize()); }

// Relies on FEntryFlags, FEntryCrc and FEntryDosDateTime having been set by ExtractItem for the
// current entry; only the low 16 bits of the DOS date-time are passed.
bool TUnZip::CheckPassword(const Byte* Header) {
  Byte plain[kZipEncryptionHeaderSize];
  return Crypt->CheckEncryptionHeader(Header, plain, FEntryFlags, FEntryCrc, FPassword,
                                      static_cast<UInt16>(FEntryDosDateTime));
}

// A failed or empty read (Count of 0 or less) is never run through the decryptor, so the key state
// moves only over bytes really read.
void TUnZip::DecodeBlock(bool Decode, void* Buffer, Int32 Count) {
  if (Decode && Count > 0) Crypt->DecryptZipBuffer(Buffer, static_cast<std::size_t>(Count));
}

// The name is cut to the bytes actually read, so a truncated archive gives a shorter name, and
// only those bytes are decrypted.
std::string TUnZip::ReadName(TArchiveView& View, Int64 Position, UInt16 Length, bool Encrypted) {
  std::string name(Length, '\0');
  if (Length == 0) return name;
  name.resize(static_cast<std::size_t>(View.ReadAt(Position, name.data(), Length)));
  if (Encrypted) Crypt->DecryptZipHeaderCont(name.data(), name.size());
  return name;
}

// Both views read whatever ArchiveStream holds now, so this must follow every change of the
// stream, including the moment it is empty after GoToDisk retires it.
void TUnZip::ViewArchive() {
  FDirView.SetSource(ArchiveStream.get());
  FLocalView.SetSource(ArchiveStream.get());
}

// For an encrypted entry the encryption header is not counted as packed data; a packed size
// smaller than that header is counted whole rather than wrapping below zero.
void TUnZip::AddItem(const TItem& Item, UInt32 DosDateTime, UInt16 Flags, UInt32 Packed, UInt32 Unpacked) {
  FItems.push_back(Item);
  if (DosDateTime > NewestEntryDate) NewestEntryDate = DosDateTime;
  const bool enc = (Flags & kZipFlagEncrypted) != 0;
  PackedTotal += static_cast<double>(enc && Packed >= kZipEncryptionHeaderSize ? Packed - kZipEncryptionHeaderSize : Packed);
  UnpackedTotal += static_cast<double>(Unpacked);
}

void TUnZip::WalkCentral(Int64 Position) {
  TTimerPause pause(Timer);
  Byte h[TZipCentralRecord::Size];
  // Disk numbers here are 1-based like FCurrentDisk: an end record on disk index 2 gives lastDisk
  // 3.
  const int lastDisk = ZipEndRec.DiskNumber + 1;
  while (!GetCancel()) {
    bool enc = false;
    // A short read or a record of another kind ends this disk's part of the directory;
    // ClassifyZipSignature sets enc when the record's header is encrypted.
    const bool got = FDirView.ReadAt(Position, h, static_cast<Int32>(sizeof h)) == static_cast<Int32>(sizeof h) &&
                     ClassifyZipSignature(GetLE32(h), kZipCentralKind, enc) == kZipCentralKind;
    if (!got) {
      // A spanned directory goes on at the start of the next disk.
      if (ArcType() == atZipMV && FCurrentDisk < lastDisk && GoToDisk(FCurrentDisk + 1, 0)) {
        Position = 0;
        continue;
      }
      break;
    }
    if (enc) Crypt->DecryptZipHeader(h, kZipCentralKind);
    const auto r = TZipCentralRecord::Parse(h);
    // Names flagged as UTF-8 are never translated from the OEM code page.
    const std::string name =
        OemToAnsiName(ReadName(FDirView, Position + 46, r.FileNameLength, enc), TranslateOemChar && !(r.Flags & kZipFlagUtf8));
    // Unselected records are skipped but still stepped over below.
    if (SelectsEntry(name)) {
      TItem item;
      // Stored 1-based so ExtractArchive can pass it straight to GoToDisk.
      item.Disk = static_cast<UInt16>(r.DiskNumberStart + 1);
      item.LocalOffset = static_cast<Int64>(r.LocalHeaderOffset) + ZipOffsetShift;
      item.ExternalAttr = r.ExternalAttr;
      item.HaveCentral = true;
      item.Central = r;
      item.Name = name;
      bool keep = true;
      // On a single file the local header must exist at the recorded offset or the entry is
      // reported and dropped; in a spanned set it may lie on another disk than the one open, so it
      // is not checked here.
      if (ArcType() != atZipMV) {
        Byte sig[4];
        bool e2 = false;
        keep = FLocalView.ReadAt(item.LocalOffset, sig, 4) == 4 &&
               ClassifyZipSignature(GetLE32(sig), kZipLocalKind, e2) == kZipLocalKind;
        if (!keep) ReportError(ArchiveFile(), name, "0", msg::BadFileHeader);
      }
      if (keep) AddItem(item, r.DosDateTime, r.Flags, r.PackedSize, r.UnpackedSize);
    }
    // A central record is 46 fixed bytes plus its name, extra field and comment: a name of 8 bytes
    // with no extra or comment puts the next record 54 bytes on.
    Position += 46 + r.FileNameLength + r.ExtraFieldLength + r.FileCommentLength;
  }
}

// Used without a central directory; an answer of true from OnCorruptZipHeader ends it before
// anything is listed.
void TUnZip::WalkLocal(Int64 Position) {
  if (Ask(OnCorruptZipHeader, false, ZipRecFlags)) return;
  Byte h[TZipLocalHeader::Size];
  auto readAt = [&](Int64 pos) {
    return FLocalView.ReadAt(pos, h, static_cast<Int32>(sizeof h)) == static_cast<Int32>(sizeof h);
  };
  if (!readAt(Position)) return;
  // An archive that begins with the descriptor signature has its first local header 4 bytes on.
  if (GetLE32(h) == kZipDescriptorSignature) {
    Position += 4;
    if (!readAt(Position)) return;
  }
  while (!GetCancel()) {
    bool enc = false;
    if (ClassifyZipSignature(GetLE32(h), kZipLocalKind, enc) != kZipLocalKind) break;
    if (enc) Crypt->DecryptZipHeader(h, kZipLocalKind);
    const auto r = TZipLocalHeader::Parse(h);
    const std::string name =
        OemToAnsiName(ReadName(FLocalView, Position + 30, r.FileNameLength, enc), TranslateOemChar && !(r.Flags & kZipFlagUtf8));
    const Int64 dataStart = Position + 30 + r.FileNameLength + r.ExtraFieldLength;
    TItem item;
    item.LocalOffset = Position;
    item.Local = r;
    // The next header is assumed right after the packed data unless a data descriptor gives the
    // sizes below.
    Int64 next = dataStart + r.PackedSize;
    UInt32 packed = r.PackedSize, unpacked = r.UnpackedSize;
    // Sizes that follow the data: find them in the descriptor.
    if ((r.Flags & kZipFlagDataDescriptor) && r.PackedSize == 0 &&
        FindDataDescriptor(*ArchiveStream, dataStart, ArcSize, item.Descriptor, next)) {
      item.HaveDescriptor = true;
      packed = item.Descriptor.PackedSize;
      unpacked = item.Descriptor.UnpackedSize;
    }
    // Nameless entries are not listed, but the walk goes on past them.
    if (!name.empty() && SelectsEntry(name))
      AddItem(item, r.DosDateTime, r.Flags, packed, unpacked);
    // A next position not beyond this header ends the walk, so it can never read the same header
    // twice.
    if (next <= Position || !readAt(next)) break;
    Position = next;
  }
}

// Disk is 1-based; Header is an offset where a record signature must be found on the new disk, or
// negative when the disk only has to open (an entry carrying on from the previous disk).
bool TUnZip::GoToDisk(int Disk, Int64 Header) {
  if (Disk == FCurrentDisk && ArchiveStream) return true;
  auto present = [&](bool& labelled) {
    labelled = false;
    TVolumeInfo info;
    if (VolumeService().GetVolumeInfo(ArchiveFile(), info)) {
      // A label with a disk number decides: a different number means the wrong disk is in and the
      // owner is asked.
      const int n = DiskNumberFromLabel(info.Label);
      if (n > 0) {
        labelled = true;
        if (n != Disk) return false;
      }
    }
    Byte err = 0;
    TFileStream32 f(ArchiveFile(), fmOpenRead | fmShareDenyNone, err);
    if (err != 0) return false;
    if (Header < 0) return true;
    Byte sig[4];
    return f.Seek(Header, soBeginning) == Header && f.Read(sig, 4) == 4 &&
           (GetLE32(sig) == kZipDescriptorSignature || IsRecordSignature(GetLE32(sig)));
  };
  // The stream in use stays alive: a decompressor may still point at it.
  if (ArchiveStream) FRetired.push_back(std::move(ArchiveStream));
  ViewArchive();
  bool asked = false;
  for (;;) {
    bool labelled = false;
    // Without labels the disk in the drive cannot tell its number: ask once.
    if (present(labelled) && (labelled || asked || FCurrentDisk == 0)) break;
    // Nobody to ask cancels, as does the answer.
    const bool cancel = Disk == 1 ? AskRequired(OnGetZipFirstDisk, "OnGetZipFirstDisk", true)
                                  : AskRequired(OnGetZipNextDisk, "OnGetZipNextDisk", true, std::to_string(Disk));
    // Every false return sets the cancel flag and leaves ArchiveStream empty, so callers stop
    // rather than read from it.
    if (cancel) {
      *CancelRef() = true;
      return false;
    }
    asked = true;
  }
  Byte err = 0;
  auto s = std::make_unique<TFileStream32>(ArchiveFile(), fmOpenRead | fmShareDenyNone, err);
  if (err != 0) {
    ReportError(ArchiveFile(), msg::ErrorOpeningFile);
    *CancelRef() = true;
    return false;
  }
  ArcSize = s->GetSize();
  // The disks of a set share one name: each is the archive's as it is read,
  // and no output may replace it.
  NoteArchiveStream(s.get());
  ArchiveStream = std::move(s);
  ViewArchive();
  // FCurrentDisk changes only on success.
  FCurrentDisk = Disk;
  return true;
}

void TUnZip::ExtractArchive() {
  FItems.clear();
  FRetired.clear();
  FCurrentDisk = 0;
  ViewArchive();
  // The first stream of a spanned set comes from DiskManager, and FCurrentDisk is set to the end
  // record's disk, 1-based.
  if (ArcType() == atZipMV) {
    DiskManager->Step = 0;
    if (!DiskManager->ChangeDisk(ArchiveStream)) return;
    NoteArchiveStream(ArchiveStream.get());
    FCurrentDisk = ZipEndRec.DiskNumber + 1;
    // The directory may begin on an earlier disk than the end record's.
    if (ZipEndRec.CentralDirDisk < ZipEndRec.DiskNumber &&
        !GoToDisk(ZipEndRec.CentralDirDisk + 1, static_cast<Int64>(ZipEndRec.CentralDirOffset)))
      return;
    WalkCentral(static_cast<Int64>(ZipEndRec.CentralDirOffset));
  } else if (ZipRecFlags & kZipCentralFound) {
    WalkCentral(ArcOffset);
  } else if (ZipRecFlags & kZipLocalFound) {
    WalkLocal(ArcOffset);
  }
  // The totals are those of the selected items only, as AddItem summed them.
  ProgressArchiveTotal = ProgressBytesLeft = UnpackedTotal;
  // Resets FAhead on every way out, including a disk-full error ExtractItem lets through, so ahead
  // work never outlives this loop.
  struct TStopAhead {
    std::unique_ptr<TInflateAhead>& Ahead;
    ~TStopAhead() { Ahead.reset(); }
  } stopAhead{FAhead};
  StartAhead();
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (GetCancel()) break;
    // Checks the item's local header signature on its disk; a refused or missing disk has set
    // cancel and ends the loop.
    if (ArcType() == atZipMV && !GoToDisk(FItems[i].Disk, FItems[i].LocalOffset)) break;
    if (FAhead) FAhead->Advance(i);
    ExtractItem(FItems[i], i);
    // Streams retired while this item was read go only now, when no decompressor still points at
    // them.
    FRetired.clear();
  }
  FAhead.reset();
  FItems.clear();
  FDirView.SetSource(nullptr);
  FLocalView.SetSource(nullptr);
}

// Central values take precedence over local ones and descriptor sizes over both; StartAhead and
// ExtractItem use the same plan, so ExtractItem can compare an ahead result with it.
TAheadEntry TUnZip::EntryPlan(const TItem& Item, const TZipLocalHeader& Local) {
  TAheadEntry e;
  e.LocalOffset = Item.LocalOffset;
  e.Flags = Item.HaveCentral ? Item.Central.Flags : Local.Flags;
  e.Method = Item.HaveCentral ? Item.Central.Method : Local.Method;
  e.Packed = Item.HaveCentral ? Item.Central.PackedSize : Local.PackedSize;
  e.Unpacked = Item.HaveCentral ? Item.Central.UnpackedSize : Local.UnpackedSize;
  if (Item.HaveDescriptor) {
    e.Packed = Item.Descriptor.PackedSize;
    e.Unpacked = Item.Descriptor.UnpackedSize;
  }
  return e;
}

void TUnZip::StartAhead() {
  FAhead.reset();
  const unsigned threads = EffectiveThreadCount(ThreadCount);
  // Ahead decoding needs at least two threads and two items, a single-file archive, a plain
  // extract and no line-end translation.
  if (threads < 2 || FItems.size() < 2 || ArcType() == atZipMV || Action != kActionExtract || TranslatesLineEnds())
    return;
  const auto* file = dynamic_cast<const THandleStream32*>(ArchiveStream.get());
  struct stat st;
  if (!file || file->Handle() < 0 || fstat(file->Handle(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ExtractDir().empty())
    return;
  // The output is decoded into unnamed files beside the destination: in it,
  // or in the nearest folder above it that exists yet.
  std::string folder = ExtractDir();
  // Example: ExtractDir "/out/new/sub/" with only "/out" present becomes "/out/new/", then
  // "/out/"; a relative name with no slash left gives up.
  while (!DirectoryExists(folder)) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const auto slash = folder.find_last_of('/');
    if (slash == std::string::npos) return;
    folder.resize(slash + 1);
  }
  std::vector<TAheadEntry> entries;
  entries.reserve(FItems.size());
  bool any = false;
  for (const auto& item : FItems) {
    entries.push_back(EntryPlan(item, item.Local));
    // Nothing is started unless at least one entry can be decoded ahead.
    any = any || CanDecodeAhead(entries.back());
  }
  // The jobs date the outputs too, unless each is dated as it is closed.
  TAheadDating dating;
  UInt32 fixed = 0;
  // When OutputDate gives a date, the workers date the outputs: one fixed date under
  // daMaxFileDate, else each entry's local date.
  if (OutputDate(0, fixed)) {
    dating.Rule = DateAttribute == daMaxFileDate ? TAheadDating::adFixed : TAheadDating::adLocal;
    dating.Fixed = fixed;
  }
  if (any)
    FAhead = std::make_unique<TInflateAhead>(file->Handle(), std::move(entries), threads, folder, dating, DeflateEngine);
}

// The local header is read again because the data start depends on its own name and extra lengths,
// which may differ from the central record's.
void TUnZip::ExtractItem(const TItem& Item, std::size_t Index) {
  Byte h[TZipLocalHeader::Size];
  bool encHeader = false;
  if (FLocalView.ReadAt(Item.LocalOffset, h, static_cast<Int32>(sizeof h)) != static_cast<Int32>(sizeof h) ||
      ClassifyZipSignature(GetLE32(h), kZipLocalKind, encHeader) != kZipLocalKind) {
    ReportError(ArchiveFile(), msg::BadFileHeader);
    return;
  }
  if (encHeader) Crypt->DecryptZipHeader(h, kZipLocalKind);
  const auto local = TZipLocalHeader::Parse(h);
  const std::string raw = ReadName(FLocalView, Item.LocalOffset + 30, local.FileNameLength, encHeader);
  const Int64 dataStart = Item.LocalOffset + 30 + local.FileNameLength + local.ExtraFieldLength;

  const TAheadEntry plan = EntryPlan(Item, local);
  const UInt16 flags = plan.Flags;
  const UInt16 method = plan.Method;
  const Int64 packed = plan.Packed;
  const Int64 unpacked = plan.Unpacked;
  UInt32 storedCrc = local.Crc32;
  // A local CRC of 0 is replaced by the central one when that entry has packed data, and a data
  // descriptor's CRC replaces both.
  if (storedCrc == 0 && Item.HaveCentral && Item.Central.PackedSize != 0) storedCrc = Item.Central.Crc32;
  if (Item.HaveDescriptor) storedCrc = Item.Descriptor.Crc32;

  const bool enc = (flags & kZipFlagEncrypted) != 0;
  TEntryInfo info;
  const std::string localName = OemToAnsiName(raw, TranslateOemChar && !(local.Flags & kZipFlagUtf8));
  // The entry is written under the name that was listed and selected. A
  // local header naming another file marks a crafted archive: reported.
  info.Name = Item.HaveCentral ? Item.Name : localName;
  if (Item.HaveCentral && !SameEntryName(Item.Name, localName))
    ReportError(Item.Name, localName, "0", msg::BadFileHeader);
  const std::string& shown = Item.HaveCentral ? Item.Name : raw;
  info.UnpackedSize = unpacked;
  info.DosDateTime = Item.HaveCentral ? Item.Central.DosDateTime : local.DosDateTime;
  info.Encrypted = enc;
  // A name ending in a separator is a folder in every zip, whatever its attributes.
  info.Directory = (Item.ExternalAttr & 0x10) != 0 || EndsWithSeparator(shown);
  info.MethodSupported = IsSupportedMethod(method);
  // Made on Unix (host 3 in the central record): the file's mode is in the
  // high half of the external attributes.
  const UInt32 mode = Item.ExternalAttr >> 16;
  const bool unixMade = Item.HaveCentral && (Item.Central.VersionMadeBy >> 8) == 3;
  // Only permission bits of regular files (or of modes without a type) are kept: 0100644 gives
  // 0644.
  if (unixMade && ((mode & 0170000) == 0100000 || (mode & 0170000) == 0)) info.UnixMode = mode & 0777;
  // A symbolic link stored as such (zip -y): its data are the target's name.
  if (unixMade && (mode & 0170000) == 0120000 && !info.Directory) RefuseLink(info);
  TReaderEntry entry = StartEntry(info);
  if (!entry) return;
  UInt32 attr = Item.ExternalAttr;
  // Jar entries get folder or file attributes from the name alone, ignoring the stored ones.
  if (ArcType() == atJar || ArcType() == atJarExe) attr = EndsWithSeparator(shown) ? 0x10 : 0x20;
  if (info.Directory) {
    CreateEntryFolder();
    entry.End(true);
    return;
  }

  // An encrypted entry too short to hold the encryption header is skipped as a bad header.
  if (enc && packed < static_cast<Int64>(kZipEncryptionHeaderSize)) {
    ReportError(FReported.OutputName, msg::BadFileHeader);
    SkipEntryData(unpacked);
    entry.End(false);
    return;
  }
  // The data are read from the stream itself, unless decoded ahead.
  if (enc) ArchiveStream->Seek(dataStart, soBeginning);
  FEntryFlags = local.Flags;
  // With the descriptor flag set the local CRC is used even when it is 0; this is the value
  // CheckPassword sees.
  FEntryCrc = local.Crc32 != 0 || (local.Flags & kZipFlagDataDescriptor) ? local.Crc32 : storedCrc;
  FEntryDosDateTime = local.DosDateTime;
  // After the first password failure, every later encrypted entry is skipped without asking again.
  if (enc && !PasswordFailed && !GetEntryPassword()) PasswordFailed = true;
  if (enc && PasswordFailed) {
    SkipEntryData(unpacked);
    FReported.OutputName = FReported.Name;
    entry.End(false);
    return;
  }
  // The encryption header is not part of the data passed to the decoders.
  const Int64 data = enc ? packed - static_cast<Int64>(kZipEncryptionHeaderSize) : packed;
  // The user can still cancel while a large entry is being decoded ahead.
  std::shared_ptr<TDecodedEntry> ahead =
      FAhead && !enc ? FAhead->Take(Index, [this] {
        ProcessMessages();
        return !GetCancel();
      }) : nullptr;
  // Short of space, the outputs held ahead go, and the rest is done as one
  // thread does it.
  if (FAhead && FAhead->SpaceShort()) FAhead.reset();
  // A result whose data start, method or sizes differ from this header's plan is dropped and the
  // entry decoded here.
  if (ahead && (ahead->DataStart != dataStart || ahead->Method != method || ahead->Packed != data ||
                ahead->Unpacked != unpacked))
    ahead.reset();
  if (!ahead && !enc) ArchiveStream->Seek(dataStart, soBeginning);
  // Adopting makes the ahead file itself the output; otherwise a new output is opened.
  TEntrySink* sink = ahead ? entry.Adopt(ahead->File, ahead->Dated, ahead->DatedAs) : nullptr;
  const bool adopted = sink != nullptr;
  if (!sink) sink = entry.Open();
  if (!sink) {
    SkipEntryData(unpacked);
    entry.End(false);
    return;
  }
  Crc->Reset();
  ResetTranslation();
  ProgressEntryTotal = unpacked;
  int err = 0;
  try {
    // Only a full disk escapes; other errors were reported where raised, and -1 keeps them from
    // being reported again, as only errors above 0 are.
    err = ahead ? WriteDecoded(*sink, *ahead, adopted) : Decode(*sink, method, flags, data, unpacked, enc);
  } catch (const EVskError& e) {
    if (e.Code == msg::DiskFull) throw;
    err = -1;  // reported where it was raised
  }
  if (err > 0) ReportError(FReported.OutputName, err);
  Crc->Crc32 ^= 0xFFFFFFFFu;
  sink->Close(local.DosDateTime, attr);
  entry.Check(kCrc32, storedCrc);
}

int TUnZip::Decode(TEntrySink& Out, UInt16 Method, UInt16 Flags, Int64 Packed, Int64 Unpacked, bool Encrypted) {
  switch (Method) {
    case 0:
      return CopyStored(Out, Packed, Encrypted);
    case 8:
      return Inflate(Out, Packed, Unpacked, Encrypted);
    default:
      return DecodeLegacy(Out, Method, Flags, Packed, Unpacked, Encrypted);
  }
}

// Without adoption, blocks are copied from the ahead file with kCrcNone, since each block carries
// the CRC after it; with adoption, only CRC, progress and errors advance.
int TUnZip::WriteDecoded(TEntrySink& Out, const TDecodedEntry& Entry, bool Adopted) {
  // The loops of CopyStored and Inflate, with the blocks already decoded: a
  // cancel between blocks ends the entry as it ends theirs, and an adopted
  // output is cut back to the blocks reported.
  const bool stored = Entry.Method == 0;
  std::vector<Byte> buf(Adopted ? 0 : kBlock);
  Int64 done = 0;
  int lastError = 0;
  auto cancelled = [&] {
    if (Adopted) {
      ForgetOutputDate(Out.Handle());
      if (!keeper::TruncateOwn(Out.Handle(), static_cast<off_t>(done)))
        ReportError(FReported.OutputName, msg::ErrorWritingToFile);
    }
    // A cancelled stored entry ends without error, as CopyStored does; an inflated one returns the
    // error known after its last block.
    return stored ? 0 : lastError;
  };
  for (const auto& b : Entry.Blocks) {
    if (GetCancel()) return cancelled();
    if (!Adopted) {
      if (pread(Entry.File, buf.data(), static_cast<std::size_t>(b.Size), static_cast<off_t>(done)) != b.Size)
        return msg::ErrorReadingFile;
      Out.Write(buf.data(), b.Size, kCrcNone);
    }
    Crc->Crc32 = b.CrcAfter;
    done += b.Size;
    lastError = b.ErrorAfter;
    ProgressBytesLeft -= b.Size;
    ProgressRoutine(done);
    if (!stored) ProcessMessages();
  }
  if (GetCancel()) return cancelled();
  return Entry.Error;
}

// Copies Packed bytes, decrypting as it goes; a failed read in a spanned set moves to the next
// disk without a header check and carries on.
int TUnZip::CopyStored(TEntrySink& Out, Int64 Packed, bool Encrypted) {
  std::vector<Byte> buf(kBlock);
  Int64 left = Packed, done = 0;
  while (left > 0 && !GetCancel()) {
    const Int32 want = static_cast<Int32>(std::min<Int64>(left, kBlock));
    const Int32 n = ReadArchive(buf.data(), want);
    DecodeBlock(Encrypted, buf.data(), n);
    if (n <= 0) {
      // The entry goes on on the next disk of a spanned set.
      if (ArcType() == atZipMV && GoToDisk(FCurrentDisk + 1, -1)) continue;
      return msg::ErrorReadingFile;
    }
    Out.Write(buf.data(), n, kCrc32);
    left -= n;
    done += n;
    ProgressBytesLeft -= n;
    ProgressRoutine(done);
  }
  return 0;
}

int TUnZip::Inflate(TEntrySink& Out, Int64 Packed, Int64 Unpacked, bool Encrypted) {
  // Inflated whole when the sizes allow; the blocks then go out as the
  // stream's loop below would write them. An entry of a spanned set may go
  // on on the next disk: that one always streams.
  if (DeflateEngine == deLibdeflate && ArcType() != atZipMV) {
    TWholeScratch whole;
    if (InflateWholeFrom(*ArchiveStream, Packed, Unpacked, Encrypted ? Crypt : nullptr, whole, kWholeInflateBytes)) {
      Byte* out = whole.Out(static_cast<std::size_t>(Unpacked));
      for (Int64 done = 0; done < Unpacked && !GetCancel();) {
        const Int32 n = static_cast<Int32>(std::min<Int64>(Unpacked - done, kBlock));
        Out.Write(out + done, n, kCrc32);
        done += n;
        ProgressBytesLeft -= n;
        ProgressRoutine(done);
        ProcessMessages();
      }
      return 0;
    }
  }
  TDecompressStream ds(*ArchiveStream, kRawDeflateBits, Packed, kCrcNone);
  ds.CryptFlag = Encrypted;
  ds.Crypt = Crypt;
  ds.Cancel = CancelRef();
  std::vector<Byte> buf(kBlock);
  Int64 done = 0;
  while (done < Unpacked && !GetCancel()) {
    const Int32 want = static_cast<Int32>(std::min<Int64>(Unpacked - done, kBlock));
    const Int32 n = ds.Read(buf.data(), want);
    if (n <= 0) {
      // Goes to the next disk only when the input ran out before the end of the deflate stream;
      // any other stop ends the entry with ds.Error().
      if (ArcType() == atZipMV && ds.InputExhausted() && !ds.EndOfStream() &&
          GoToDisk(FCurrentDisk + 1, -1)) {
        ds.SwitchSource(*ArchiveStream);
        continue;
      }
      break;
    }
    Out.Write(buf.data(), n, kCrc32);
    done += n;
    ProgressBytesLeft -= n;
    ProgressRoutine(done);
    ProcessMessages();
  }
  const int err = ds.Error();
  ds.Finish();
  return err;
}

// Adapts the archive and the output to the legacy decoders: the source never reads past Packed and
// decrypts each block; the sink checksums and reports progress.
int TUnZip::DecodeLegacy(TEntrySink& Out, UInt16 Method, UInt16 Flags, Int64 Packed, Int64 Unpacked,
                         bool Encrypted) {
  struct TSource : TLegacySource {
    TUnZip& Z;
    Int64 Left;
    bool Enc;
    TSource(TUnZip& z, Int64 left, bool enc) : Z(z), Left(left), Enc(enc) {}
    Int32 Read(Byte* Buffer, Int32 Count) override {
      if (Left <= 0 || Z.GetCancel()) return 0;
      const Int32 want = static_cast<Int32>(std::min<Int64>(Left, Count));
      const Int32 n = Z.ReadArchive(Buffer, want);
      Z.DecodeBlock(Enc, Buffer, n);
      if (n > 0) Left -= n;
      // A failed read looks like the end of input to the decoder.
      return n < 0 ? 0 : n;
    }
  } source(*this, Packed, Encrypted);
  struct TSink : TLegacySink {
    TUnZip& Z;
    TEntrySink& Out;
    Int64 Done = 0;
    TSink(TUnZip& z, TEntrySink& out) : Z(z), Out(out) {}
    void Write(const Byte* Buffer, Int32 Count) override {
      Out.Write(Buffer, Count, kCrc32);
      Done += Count;
      Z.ProgressBytesLeft -= Count;
      Z.ProgressRoutine(Done);
    }
  } sink(*this, Out);
  switch (Method) {
    case 1:
      return Unshrink(source, sink, Unpacked, CancelRef());
    case 2:
    case 3:
    case 4:
    case 5:
      // Methods 2 to 5 give Unreduce a factor of 1 to 4.
      return Unreduce(source, sink, Method - 1, Unpacked, CancelRef());
    case 6:
      return Explode(source, sink, Flags, Unpacked, CancelRef());
    default:
      return msg::UnsupportedMethod;
  }
}

}  // namespace vsk
