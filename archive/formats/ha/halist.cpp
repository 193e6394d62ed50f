// The lister's walk of HA archives. Each pass reads from one byte before an
// entry, so the fixed fields begin at the second byte read.

#include <vector>

#include "archive/formats/ha/harecord.h"
#include "archive/formats/lister/vorsk.h"
#include "archive/formats/lister/walker.h"

namespace vsk {

namespace {

// Fills the lister's entry from each HA header. Step returns the next position to read, or
// EndOffset to stop.
class THaListWalker : public TListWalker {
 public:
  // Starts one byte early, so the fixed fields begin at the second byte read.
  Int64 FirstHeader(TVorsk& L) override { return L.ArcOffset + THaEntry::FirstEntry - 1; }

  // The fixed size plus that leading byte.
  Int32 FixedSize(TVorsk&) override { return static_cast<Int32>(THaEntry::FixedSize + 1); }

  Int64 Step(TVorsk& L, const Byte* Header, Int32 Got) override {
    auto& entry = Entry(L);
    THaEntry e;
    // An empty read or an unparseable fixed part ends the walk.
    if (Got < 1 || !THaEntry::ParseFixed(Header + 1, static_cast<std::size_t>(Got - 1), e)) return L.EndOffset;
    // The names start where the fixed read stopped.
    const Int64 namesAt = L.CurrentOffset;
    // The buffer is reused across entries. Near the archive's end the read may return fewer bytes,
    // and a negative result is parsed as zero bytes.
    Names_.resize(THaEntry::NamesBufferSize);
    const Int32 got = L.ReadAt(namesAt, Names_.data(), static_cast<Int32>(Names_.size()));
    if (!THaEntry::ParseNames(Names_.data(), static_cast<std::size_t>(got < 0 ? 0 : got), e)) return L.EndOffset;
    L.TakeName(e.Name);
    entry.MethodNumber = e.Method();
    entry.MethodText = L.GetCompressMethodName({.Method = e.Method()});
    entry.VersionMadeBy = entry.VersionNeeded = e.Version();
    entry.PackedSize = e.PackedSize;
    entry.UnpackedSize = e.UnpackedSize;
    entry.CRC = e.Crc32;
    entry.Encrypted = false;
    entry.FileDate = L.ConvertDosDate(e.Time);
    // HA stores no attributes, so every entry is given 0x20.
    entry.ExternalAttr = 0x20;
    entry.InternalAttr = 0x20;
    L.ReportEntry(L.MatchesMasks(), false, L.ArcOffset);
    // Keeps the one-byte lead for the next pass.
    return e.NextEntry(namesAt) - 1;
  }

 private:
  std::vector<Byte> Names_;
};

}  // namespace

std::unique_ptr<TListWalker> MakeHaListWalker() { return std::make_unique<THaListWalker>(); }

}  // namespace vsk
