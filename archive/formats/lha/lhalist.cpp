// The lister's walk of LHA/LZH archives: one header after the other from
// the start (or 128 bytes further on behind a zero prefix) to the end mark.

#include "base/dates.h"
#include "archive/formats/lha/lhaheader.h"
#include "archive/formats/lister/vorsk.h"
#include "archive/formats/lister/walker.h"

namespace vsk {

namespace {

// Bytes skipped when an archive begins with a zero byte.
constexpr Int64 kZeroPrefix = 128;

class TLhaListWalker : public TListWalker {
 public:
  // Only the first byte is tested. If it can't be read, the walk starts at ArcOffset.
  Int64 FirstHeader(TVorsk& L) override {
    Byte first = 0;
    if (L.ReadAt(L.ArcOffset, &first, 1) == 1 && first == 0) return L.ArcOffset + kZeroPrefix;
    return L.ArcOffset;
  }

  Int32 FixedSize(TVorsk&) override { return kLhaFixedSize; }

  Int64 Step(TVorsk& L, const Byte* Header, Int32 Got) override {
    auto& entry = Entry(L);
    TLhaHeader h;
    const auto read = [&L](Int64 Pos, void* Buffer, Int32 Count) { return L.ReadAt(Pos, Buffer, Count); };
    const TLhaStatus status = TLhaHeader::Parse(Header, Got, L.ArcOffset, L.EndOffset, read, h);
    // An unknown header level is reported as a bad header and then ends the walk. Other parse
    // failures end it silently.
    if (status == TLhaStatus::UnknownLevel) L.ReportError(L.ArchiveFile(), msg::BadFileHeader);
    if (status != TLhaStatus::Ok) return L.EndOffset;

    L.TakeName(h.StoredName());
    L.SetComment(reinterpret_cast<const Byte*>(h.Comment.data()), h.Comment.size());
    entry.PackedSize = h.PackedSize;
    entry.UnpackedSize = h.UnpackedSize;
    // LHA keeps a CRC-16; the CRC field carries it as is.
    entry.CRC = h.Crc16;
    entry.Encrypted = false;
    // The method number is the fourth character of the method ID, so "-lh5-" gives '5'.
    entry.MethodNumber = static_cast<Byte>(h.Method[3]);
    entry.MethodText = L.GetCompressMethodName({.Method = h.MethodLetter()});
    // Level headers with Unix time are converted from Unix time, the others from DOS date-time.
    entry.FileDate = h.HasUnixTime() ? UnixTimeToDateTime(h.TimeStamp) : L.ConvertDosDate(h.TimeStamp);
    entry.ExternalAttr = h.Attribute;
    entry.InternalAttr = h.Attribute;
    // LHA stores no versions, so both are reported as 0.
    entry.VersionMadeBy = entry.VersionNeeded = 0;
    L.ReportEntry(L.MatchesMasks(), h.IsDirectory(), h.Offset);
    return h.NextOffset();
  }
};

}  // namespace

std::unique_ptr<TListWalker> MakeLhaListWalker() { return std::make_unique<TLhaListWalker>(); }

}  // namespace vsk
