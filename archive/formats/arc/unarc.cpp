/*
 * Extracts and tests ARC and PAK entries in two stages. Scan walks the headers from ArcOffset and
 * keeps each selected file entry in FItems, adding up its sizes and dates. ExtractListed then runs
 * ExtractItem on every kept entry. ExtractItem opens the entry's sink and decodes through Decode,
 * which copies stored data itself and hands every other method to DecodeStream; the entry passes
 * only when the size is exact and the CRC-16 matches. The decoders are made when an entry first
 * needs one and are freed in the run's closing callback.
 */
#include "archive/formats/arc/unarc.h"

#include <algorithm>

#include "archive/core/fileprims.h"
#include "archive/core/selection.h"
#include "archive/core/storedcopy.h"
#include "archive/formats/arc/arccrunch.h"
#include "archive/formats/arc/arcio.h"
#include "archive/formats/arc/arclzw.h"
#include "archive/formats/arc/arcsqueeze.h"
#include "archive/codecs/codecio.h"

namespace vsk {

namespace {

constexpr Byte kStoredOld = 1;
constexpr Byte kStored = 2;
constexpr Byte kPacked = 3;
constexpr Byte kSqueezed = 4;
constexpr Byte kCrunched = 5;
constexpr Byte kCrunchedPacked = 6;
constexpr Byte kCrunchedNewHash = 7;
constexpr Byte kCrunchedDynamic = 8;
constexpr Byte kSquashed = 9;

constexpr int kIncorrectNumberOfBits = 25134;
constexpr int kInvalidDecodeTree = 25152;

// Written files carry no attributes of their own: the plain archive bit.
constexpr UInt32 kPlainAttributes = 0x20;

// Methods 1 to 9 inclusive count as supported; 0 or 10 and above do not.
bool Supported(Byte Method) { return Method >= kStoredOld && Method <= kSquashed; }

}  // namespace

TUnArc::TUnArc() = default;

TUnArc::~TUnArc() = default;

void TUnArc::Scan() {
  Int64 pos = ArcOffset;
  while (!GetCancel()) {
    Byte raw[TArcHeader::Size] = {};
    Int32 got = 0;
    // A failed seek leaves got at 0, and a negative read is clamped to 0 below, so Parse sees no
    // header and the walk stops.
    if (ArchiveStream->Seek(pos, soBeginning) == pos) got = ArchiveStream->Read(raw, static_cast<Int32>(sizeof raw));
    if (got < 0) got = 0;
    TItem item;
    if (!TArcHeader::Parse(raw, static_cast<std::size_t>(got), FPak, item.Header)) {
      // The end marker, or anything that is not a header, ends the walk; a
      // header cut short is a damaged archive.
      if (TArcHeader::IsEntry(raw, static_cast<std::size_t>(got)))
        ReportError(ArchiveFile(), msg::BadFileHeader);
      break;
    }
    const TArcHeader& h = item.Header;
    item.Offset = pos;
    // Always forward: every header is at least 25 bytes.
    pos = h.NextOffset(pos);
    // Directory headers still move pos forward but are neither selected nor counted.
    if (h.IsDirectory()) continue;
    item.Name = OemToAnsiName(h.Name, TranslateOemChar);
    if (!SelectsEntry(item.Name)) continue;
    // The newest date and both totals cover only the entries that were selected.
    NewestEntryDate = std::max(NewestEntryDate, h.DosDateTime());
    PackedTotal += static_cast<double>(h.PackedSize);
    UnpackedTotal += static_cast<double>(h.UnpackedSize);
    FItems.push_back(std::move(item));
  }
}

void TUnArc::ExtractArchive() {
  // Set before ExtractListed runs Scan, because Scan parses every header in the PAK or ARC form
  // chosen here.
  FPak = ArcType() == atPak || ArcType() == atPakExe;
  ExtractListed(
      FItems, [this] { Scan(); }, [this](const TItem& Item) { ExtractItem(Item); },
      [this] {
        // The closing callback drops all three decoders, so the next run builds them again.
        FSqueeze.reset();
        FCrunch.reset();
        FLzw.reset();
      });
}

void TUnArc::ExtractItem(const TItem& Item) {
  const TArcHeader& h = Item.Header;
  TEntryInfo info;
  info.Name = Item.Name;
  info.UnpackedSize = h.UnpackedSize;
  info.DosDateTime = h.DosDateTime();
  info.MethodSupported = Supported(h.Method);
  ProgressEntryTotal = h.UnpackedSize;
  TReaderEntry entry = StartEntry(info);
  if (!entry) return;

  TEntrySink* sink = entry.Open();
  if (!sink) {
    // Without a sink nothing is decoded; the entry's unpacked size goes to SkipEntryData instead.
    SkipEntryData(h.UnpackedSize);
    return;
  }
  Crc->Reset();
  ResetTranslation();
  bool exact = false;
  DecodeEntry([&] { exact = Decode(Item, *sink); });
  sink->Close(h.DosDateTime(), kPlainAttributes);
  // The verdict needs both an exact decode and a CRC-16 equal to the header's.
  entry.End(exact && entry.Matches(kCrc16, h.Crc16));
}

bool TUnArc::Decode(const TItem& Item, TEntrySink& Out) {
  const TArcHeader& h = Item.Header;
  const Int64 unpacked = h.UnpackedSize;
  const Int64 at = Item.Offset + static_cast<Int64>(h.HeaderSize);
  // If the data cannot be reached, only an entry with zero packed and zero unpacked size counts as
  // exact.
  if (ArchiveStream->Seek(at, soBeginning) != at) return unpacked == 0 && h.PackedSize == 0;
  if (h.Method == kStoredOld || h.Method == kStored) {
    // More than the entry's size is never written.
    TStoredInfo info;
    // With a packed size of 120 and an unpacked size of 100, 100 bytes are copied. With 80 and
    // 100, 80 are copied, and the result is false because StoredSize is not 100.
    info.StoredSize = std::min<Int64>(h.PackedSize, unpacked);
    const Int64 missing = CopyStoredData(*this, *ArchiveStream, Out, info, kCrc16);
    return missing == 0 && info.StoredSize == unpacked;
  }
  TReaderSink sink(*this, Out, kCrc16);
  return DecodeStream(Item, sink) && sink.Written() == unpacked;
}

bool TUnArc::DecodeStream(const TItem& Item, TCodecSink& Sink) {
  const TArcHeader& h = Item.Header;
  TReaderSource source(*this, ArchiveStream.get(), h.PackedSize);
  TArcInput in(source);
  const bool expand = h.Method != kCrunched && h.Method != kSquashed;
  TArcOutput out(Sink, h.UnpackedSize, expand, CancelRef());
  TArcResult result = TArcResult::Ok;
  switch (h.Method) {
    case kPacked:
      // Method 3 hands each input byte to out until Get returns a negative value or out asks to
      // stop.
      for (int b = in.Get(); b >= 0 && !out.Stop(); b = in.Get()) out.Put(static_cast<Byte>(b));
      break;
    case kSqueezed:
      if (!FSqueeze) FSqueeze = std::make_unique<TArcSqueezeDecoder>();
      result = FSqueeze->Decode(in, out);
      break;
    case kCrunched:
    case kCrunchedPacked:
    case kCrunchedNewHash:
      if (!FCrunch) FCrunch = std::make_unique<TArcCrunchDecoder>();
      // Methods 5, 6 and 7 share one decoder; only method 7 asks for the new hash.
      result = FCrunch->Decode(in, out, h.Method == kCrunchedNewHash);
      break;
    default:
      // The default branch takes method 8 with 12 bits and the dynamic flag, and any other method
      // with 13 bits and without it.
      if (!FLzw) FLzw = std::make_unique<TArcLzwDecoder>();
      result = h.Method == kCrunchedDynamic ? FLzw->Decode(in, out, 12, true) : FLzw->Decode(in, out, 13, false);
      break;
  }
  // Flushed before the checks, so everything buffered reaches the sink and Overrun sees all of it.
  out.Flush();
  // A failed result is reported against the output name that was reported for the entry.
  if (result == TArcResult::BadTree) ReportError(FReported.OutputName, kInvalidDecodeTree);
  if (result == TArcResult::StackOverflow) ReportError(FReported.OutputName, msg::StackOverflow);
  if (result == TArcResult::BadBits) ReportError(FReported.OutputName, kIncorrectNumberOfBits);
  return result == TArcResult::Ok && !out.Overrun() && !out.Cancelled();
}

}  // namespace vsk
