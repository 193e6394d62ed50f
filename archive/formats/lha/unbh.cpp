/*
 * Lists and extracts the entries of a BH archive. Scan walks the headers from ArcOffset, moving to
 * each header's NextOffset, and keeps the selected entries and their size totals in FItems.
 * ExtractArchive hands that list, the scan and a per-entry step to ExtractListed. ExtractItem
 * decides whether an entry is deciphered, gets a password and seeks to the data; Decode then picks
 * a stored copy, the LZH decoder or Inflate by method. The entry's flags, CRC and date are kept in
 * members so that CheckPassword can test the cipher header, and once PasswordFailed is set, later
 * enciphered entries are skipped.
 */
#include "archive/formats/lha/unbh.h"

#include <algorithm>
#include <vector>

#include "archive/core/codecstreams.h"
#include "archive/core/fileprims.h"
#include "archive/core/selection.h"
#include "archive/core/storedcopy.h"
#include "archive/core/zipcrypt.h"
#include "archive/codecs/codecio.h"

namespace vsk {

namespace {

// Size of Inflate's output buffer; each read asks for at most this many bytes.
constexpr Int32 kInflateBlock = 32768;
// Names of this length and longer are not listed.
constexpr UInt16 kMaxNameLength = 256;
// Writers before this version encipher without a 12-byte cipher header.
constexpr Byte kFirstVersionWithCipherHeader = 3;

constexpr Byte kMethodStored = 0;
constexpr Byte kMethodLzh13 = 1;
// Not decoded under this code: ExtractItem maps it to kMethodDeflate first.
constexpr Byte kMethodDeflateOld = 2;
constexpr Byte kMethodLzh15 = 3;
constexpr Byte kMethodDeflate = 8;

// Method 2 is missing here because callers map it to 8 before asking.
bool IsSupportedMethod(Byte m) { return m == kMethodStored || m == kMethodLzh13 || m == kMethodLzh15 || m == kMethodDeflate; }

// Only enciphered entries from version 3 on carry the header; an enciphered entry with
// VersionMadeBy 2 gives false.
bool HasCipherHeader(const TBhHeader& h) { return h.Encrypted() && h.VersionMadeBy >= kFirstVersionWithCipherHeader; }

// The packed bytes that are entry data, without a cipher header.
Int64 DataBytes(const TBhHeader& h) {
  const Int64 packed = h.PackedSize;
  // A packed size smaller than the cipher header gives 0 rather than a negative count.
  return HasCipherHeader(h) ? std::max<Int64>(packed - static_cast<Int64>(kBhEncryptionHeaderSize), 0) : packed;
}

}  // namespace

TUnBh::TUnBh() = default;

TUnBh::~TUnBh() = default;

bool TUnBh::CheckPassword(const Byte* Header) {
  Byte plain[kZipEncryptionHeaderSize];
  // Uses the flags, CRC and low 16 bits of the date-time that ExtractItem stored before any
  // password is asked for.
  return Crypt->CheckEncryptionHeader(Header, plain, FEntryFlags, FEntryCrc, FPassword,
                                      static_cast<UInt16>(FEntryDosDateTime));
}

void TUnBh::DecodeBlock(bool Decode, void* Buffer, Int32 Count) {
  // Nothing is done unless deciphering is asked for and Count is positive.
  if (Decode && Count > 0) Crypt->DecryptZipBuffer(Buffer, static_cast<std::size_t>(Count));
}

TBhStatus TUnBh::ReadHeader(Int64 Offset, TBhHeader& H, Int32& Got) {
  // A failed seek or a read error comes back as 0 bytes, so Parse sees a short read rather than a
  // negative count.
  const auto read = [this](Int64 Pos, void* Buffer, Int32 Count) -> Int32 {
    if (Count <= 0 || ArchiveStream->Seek(Pos, soBeginning) != Pos) return 0;
    const Int32 n = ArchiveStream->Read(Buffer, Count);
    return n < 0 ? 0 : n;
  };
  Byte fixed[kBhFixedSize] = {};
  Got = read(Offset, fixed, kBhFixedSize);
  // Parse gets the archive size and the reader, so it can fetch header bytes past the fixed part.
  return TBhHeader::Parse(fixed, Got, Offset, ArchiveStream->GetSize(), read, H);
}

void TUnBh::Scan() {
  Int64 pos = ArcOffset;
  while (!GetCancel()) {
    TItem item;
    Int32 got = 0;
    const TBhStatus status = ReadHeader(pos, item.Header, got);
    if (status == TBhStatus::EndOfArchive) break;
    if (status != TBhStatus::Ok) {
      // Cut off inside a header: the entries before it still come out.
      ReportError(ArchiveFile(), msg::BadFileHeader);
      break;
    }
    const TBhHeader& h = item.Header;
    // The next offset is taken before the filters below, so skipped entries do not stop the walk.
    pos = h.NextOffset();
    if (h.NameLength >= kMaxNameLength) continue;
    item.Name = OemToAnsiName(h.Name, TranslateOemChar);
    // Names empty after translation or not selected are dropped, and the totals count only the
    // entries kept.
    if (item.Name.empty() || !SelectsEntry(item.Name)) continue;
    NewestEntryDate = std::max(NewestEntryDate, h.DosDateTime);
    // The totals leave out the cipher header.
    PackedTotal += static_cast<double>(DataBytes(h));
    UnpackedTotal += static_cast<double>(h.UnpackedSize);
    FItems.push_back(std::move(item));
  }
}

void TUnBh::ExtractArchive() {
  ExtractListed(
      FItems, [this] { Scan(); }, [this](const TItem& Item) { ExtractItem(Item); }, [this] { FLzh.reset(); });
}

bool TUnBh::TakeUncheckedPassword() {
  // The order is: a password already held, then the first one found earlier, then the user.
  if (!FPassword.empty()) return true;
  const std::vector<std::string>& known = PasswordsFound();
  if (!known.empty() && !known.front().empty()) {
    FPassword = known.front();
    return true;
  }
  // The timer is held for as long as the user is asked.
  TTimerPause pause(Timer);
  if (!OnGetPassword) {
    ReportError(ArchiveFile(), "OnGetPassword", "0", msg::RequiredEventNotAssigned);
    return false;
  }
  const std::optional<std::string> answer = AskPassword(std::string());
  if (!answer || answer->empty() || GetCancel()) {
    ReportError(FReported.OutputName, msg::InvalidPassword);
    return false;
  }
  FPassword = *answer;
  return true;
}

void TUnBh::ExtractItem(const TItem& Item) {
  const TBhHeader& h = Item.Header;
  // Method 2 is decoded exactly as method 8.
  const Byte method = h.Method == kMethodDeflateOld ? kMethodDeflate : h.Method;
  // An old writer's stored entry is copied as it is, even when flagged.
  const bool oldForm = h.Encrypted() && !HasCipherHeader(h);
  // Only an old-form stored entry skips deciphering: an enciphered stored entry from version 2 is
  // copied raw, while an LZH entry of the same writer is deciphered.
  const bool decipher = h.Encrypted() && !(oldForm && method == kMethodStored);
  TEntryInfo info;
  info.Name = Item.Name;
  info.UnpackedSize = h.UnpackedSize;
  info.DosDateTime = h.DosDateTime;
  info.Encrypted = decipher;
  info.Directory = h.IsDirectory();
  info.MethodSupported = IsSupportedMethod(method);
  TReaderEntry entry = StartEntry(info);
  if (!entry) return;
  if (info.Directory) {
    CreateEntryFolder();
    entry.End(true);
    return;
  }

  // With a cipher header, a packed size below it means the header is damaged.
  if (HasCipherHeader(h) && h.PackedSize < kBhEncryptionHeaderSize) {
    ReportError(FReported.OutputName, msg::BadFileHeader);
    SkipEntryData(h.UnpackedSize);
    return;
  }
  if (ArchiveStream->Seek(h.DataOffset(), soBeginning) != h.DataOffset()) {
    ReportError(ArchiveFile(), msg::ErrorReadingFile);
    SkipEntryData(h.UnpackedSize);
    return;
  }
  // Kept for CheckPassword, which has only the header bytes to go on.
  FEntryFlags = h.Flags;
  FEntryCrc = h.Crc32;
  FEntryDosDateTime = h.DosDateTime;
  // After one failure no password is asked for again, so this and each later enciphered entry is
  // skipped.
  if (decipher && !PasswordFailed) {
    if (HasCipherHeader(h)) {
      if (!GetEntryPassword()) PasswordFailed = true;
    } else if (TakeUncheckedPassword()) {
      // The keys come straight from the password, which is not verified before decoding.
      Crypt->InitZipKeys(FPassword);
    } else {
      PasswordFailed = true;
    }
  }
  if (decipher && PasswordFailed) {
    SkipEntryData(h.UnpackedSize);
    FReported.OutputName = FReported.Name;
    entry.End(false);
    return;
  }

  TEntrySink* sink = entry.Open();
  if (!sink) {
    SkipEntryData(h.UnpackedSize);
    entry.End(false);
    return;
  }
  // CRC and translation start afresh so they cover only this entry's data.
  Crc->Reset();
  ResetTranslation();
  ProgressEntryTotal = h.UnpackedSize;
  // The size passed excludes the cipher header, so decoders stop at the entry's end.
  DecodeEntry([&] { Decode(method, *sink, DataBytes(h), h.UnpackedSize, decipher); });
  sink->Close(h.DosDateTime, h.Attributes);
  entry.Check(kCrc32, h.Crc32);
}

void TUnBh::Decode(Byte Method, TEntrySink& Out, Int64 Size, Int64 Unpacked, bool Decipher) {
  switch (Method) {
    case kMethodStored: {
      // More than the header's size is never written.
      TStoredInfo info;
      // E.g. a packed size of 500 with an unpacked size of 400 copies 400 bytes.
      info.StoredSize = std::min(Size, Unpacked);
      // The flag tells the stored copy whether to decipher.
      info.Flags = Decipher ? 1 : 0;
      CopyStoredData(*this, *ArchiveStream, Out, info, kCrc32);
      return;
    }
    case kMethodLzh13:
    case kMethodLzh15: {
      // The window is the decoder's large one, so every distance a 15-bit
      // dictionary can name is honoured; deciphering is the source's task.
      const TLzhSettings settings = Method == kMethodLzh13 ? TLzhSettings{13, 4, 0} : TLzhSettings{15, 5, 5};
      // One decoder serves every LZH entry of the run, and Init resets it for each.
      if (!FLzh) FLzh = std::make_unique<TLzhDecoder>();
      FLzh->Init(settings);
      TReaderSource in(*this, ArchiveStream.get(), Size, Decipher);
      TReaderSink out(*this, Out, kCrc32);
      // Only a bad Huffman code is reported; other results pass silently.
      if (FLzh->Decode(in, out, Unpacked, CancelRef()) == TLzhDecoder::TResult::BadCode)
        ReportError(FReported.OutputName, msg::BadHuffmanCode);
      return;
    }
    case kMethodDeflate:
      Inflate(Out, Size, Unpacked, Decipher);
      return;
    default:
      RaiseError(FReported.OutputName, "", "0", msg::UnsupportedMethod);
  }
}

void TUnBh::Inflate(TEntrySink& Out, Int64 Size, Int64 Unpacked, bool Decipher) {
  // The stream is limited to Size packed bytes and keeps no CRC of its own; the CRC is taken as
  // Out receives the bytes.
  TDecompressStream ds(*ArchiveStream, kRawDeflateBits, Size, kCrcNone);
  ds.CryptFlag = Decipher;
  ds.Crypt = Crypt;
  ds.Cancel = CancelRef();
  std::vector<Byte> buf(kInflateBlock);
  Int64 done = 0;
  // Stops after Unpacked bytes, on cancel or when the stream gives nothing more.
  while (done < Unpacked && !GetCancel()) {
    const Int32 want = static_cast<Int32>(std::min<Int64>(Unpacked - done, kInflateBlock));
    const Int32 n = ds.Read(buf.data(), want);
    if (n <= 0) break;
    Out.Write(buf.data(), n, kCrc32);
    done += n;
    ProgressBytesLeft -= n;
    // The bytes left never drop below zero, even when an entry yields more than expected.
    if (ProgressBytesLeft < 0) ProgressBytesLeft = 0;
    ProgressRoutine(done);
  }
  // Finish is called even when the loop stopped early.
  ds.Finish();
}

}  // namespace vsk
