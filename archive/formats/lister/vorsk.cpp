/*
 * Lists an archive by opening it as a regular file, choosing the walker for its detected type and
 * driving that walker header by header. The walk stops at the end offset, on a cancel, or at a
 * step that makes no progress. Walkers read through ReadAt, fill the shared reported entry and
 * hand each entry back through ReportEntry or FillEntry. Those update the totals and fire the read
 * events or feed the list object. Once the stream is open, Activate walks and then calls Close,
 * which fires the totals and closing events.
 */
#include "archive/formats/lister/vorsk.h"

#include <sys/stat.h>

#include <cstring>

#include "base/dates.h"
#include "base/paths.h"
#include "archive/core/diskmanager.h"
#include "archive/core/regularfile.h"
#include "archive/core/numbers.h"
#include "base/pump.h"
#include "archive/core/selection.h"
#include "archive/formats/lister/walker.h"

namespace vsk {

TVorsk::TVorsk() {
  RecurseDirs = true;
  SetZipCmntBufSize(32000);
}

TVorsk::~TVorsk() = default;

bool TVorsk::PrepareFileName(const std::string& Name) {
  // Always accepts the name; only its translated form is kept as the reported Name.
  FReported.Name = OemToAnsiName(Name, TranslateOemChar);
  return true;
}

void TVorsk::ResetEntry() {
  // The volume the walk is on stays what it is.
  std::string volume = std::move(FReported.VolumeName);
  // Every other field goes back to its default, and the date to the conversion of DOS date 0
  // rather than an empty value.
  FReported = TReportedEntry{};
  FReported.FileDate = DosDateTimeToDateTime(0);
  FReported.VolumeName = std::move(volume);
}

Int32 TVorsk::ReadAt(Int64 Pos, void* Buffer, Int32 Count) {
  if (!FStream || Pos < 0 || Count <= 0) return 0;
  // Headers and names are small and close together: serve them from a
  // read-ahead window instead of two system calls each.
  if (FWindowStream != FStream.get()) {
    // Walk and VolumeSwitched clear FWindowStream, so the window is refilled from the new stream
    // instead of serving the old one's bytes.
    FWindowStream = FStream.get();
    FWindowSize = 0;
  }
  if (Count > kWindowSize / 2) {
    if (FStream->Seek(Pos, soBeginning) != Pos) return 0;
    return FStream->Read(Buffer, Count);
  }
  // A miss refills up to 64 KiB from Pos; with the window at 1000 holding 65536 bytes, a 30-byte
  // read at 66520 needs bytes up to 66550, which is past 66536, so it reloads from 66520.
  if (Pos < FWindowPos || Pos + Count > FWindowPos + FWindowSize) {
    if (FStream->Seek(Pos, soBeginning) != Pos) return 0;
    FWindow.resize(kWindowSize);
    const Int32 n = FStream->Read(FWindow.data(), kWindowSize);
    FWindowPos = Pos;
    FWindowSize = n < 0 ? 0 : n;
  }
  const Int64 avail = FWindowPos + FWindowSize - Pos;
  // After a refill near the end of the file, the count is capped by what the refill got, so the
  // caller may receive fewer than Count bytes, or 0.
  const Int32 n = static_cast<Int32>(std::min<Int64>(Count, avail < 0 ? 0 : avail));
  if (n > 0) std::memcpy(Buffer, FWindow.data() + (Pos - FWindowPos), static_cast<std::size_t>(n));
  return n;
}

void TVorsk::TakeName(const std::string& Raw, bool Translate) {
  FReported.Name = OemToAnsiName(Raw, Translate && TranslateOemChar);
  // OnReadFile fires as soon as a name is taken, before any mask result decides whether the entry
  // is reported.
  Fire(OnReadFile, FReported.Name);
}

namespace {

// The lister excludes no entries: FileSpec alone selects them.
const std::vector<std::string> kNoExclusions;

}  // namespace

bool TVorsk::MatchesMasks() const { return MatchFileName(FReported.Name, FileSpec, kNoExclusions); }

bool TVorsk::SelectedEntry() const {
  return IsEntrySelected(FReported.Name, FileSpec, kNoExclusions, RecurseDirs);
}

void TVorsk::CountEntry(Int64 Packed, Int64 Unpacked) {
  ++NumFiles;
  PackedTotal += static_cast<double>(Packed);
  UnpackedTotal += static_cast<double>(Unpacked);
}

void TVorsk::FillEntry(Int64 Offset, Int64 RatioPacked) {
  // Messages are pumped before the cancel check, so a cancel made during the walk stops this
  // entry's report.
  ProcessMessages();
  if (GetCancel()) return;
  if (ListMode == 1) {
    if (ListObject) ListObject->AddEntry(*this);
    return;
  }
  if (!OnRead) return;
  // RAR passes 0 for a file missing its later volumes, so its ratio uses 0 packed bytes rather
  // than PackedSize.
  const Int64 packed = RatioPacked >= 0 ? RatioPacked : FReported.PackedSize;
  FReported.Ratio = static_cast<Byte>(CompressRatio(packed, FReported.UnpackedSize));
  Fire(OnReadBegin);
  Fire(OnRead, FReported, Offset, NumFiles);
  Fire(OnReadEnd);
}

void TVorsk::ReportEntry(bool Matched, bool IsDirectory, Int64 Offset, Int64 RatioPacked) {
  if (!Matched) return;
  // A directory never enters NumFiles or the totals, even when ShowEmptyDirs reports it.
  if (!IsDirectory) {
    CountEntry(FReported.PackedSize, FReported.UnpackedSize);
    FillEntry(Offset, RatioPacked);
  } else if (ShowEmptyDirs) {
    FillEntry(Offset, RatioPacked);
  }
}

void TVorsk::SetComment(const Byte* Data, std::size_t Count) {
  // Clipped to 32767 bytes, then cut at the first NUL, so bytes after an embedded NUL are dropped.
  FReported.Comment.assign(reinterpret_cast<const char*>(Data), std::min(Count, kCommentBufSize - 1));
  const auto nul = FReported.Comment.find('\0');
  if (nul != std::string::npos) FReported.Comment.resize(nul);
}

UInt32 TVorsk::ArchiveAttributes() const {
  const Int32 a = FileDosAttributes(ArchiveFile());
  // A failed lookup (negative) and a plain faNormal file both give 0.
  return a < 0 || a == faNormal ? 0 : static_cast<UInt32>(a);
}

bool TVorsk::Activate() {
  *CancelRef() = false;
  FReported.VolumeName = ArchiveFile();
  try {
    // Only a regular file is listed: a FIFO named like an archive would
    // block the lister until someone wrote to it.
    if (!IsRegularFile(ArchiveFile())) RaiseError(ArchiveFile(), "", "0", msg::FileNotFound);
    if (!OnRead) RaiseError(ArchiveFile(), "OnRead", "0", msg::RequiredEventNotAssigned);

    if (ArcType() == atZip && ArcOffset == 0) {
      // No directory found: the archive may be one disk of a spanned set.
      if (!DiskManager->PrepareDrive(FolderOrDot(ArchiveFile()), 0, false)) return true;
      if (DiskManager->DriveType == DRIVE_REMOVABLE) FArcType = atZipMV;
    }

    auto s = std::make_unique<TRegularFileStream>(ArchiveFile());
    // An open failure is reported, not raised, and no OnActivate or closing event fires.
    if (!s->IsOpen()) {
      ReportError(ArchiveFile(), msg::ErrorOpeningFile);
      return true;
    }
    FStream = std::move(s);
  } catch (const ECancelUnwind&) {
    return true;
  } catch (...) {
    return false;
  }

  bool result = true;
  try {
    Fire(OnActivate);
    Timer.Start();
    // A type without a walker yields null; Walk then only resets state, and Close reports empty
    // totals.
    auto walker = MakeListWalker(ArcType());
    Walk(walker.get());
  } catch (const ECancelUnwind&) {
  } catch (...) {
    result = false;
  }
  try {
    Close();
  } catch (const ECancelUnwind&) {
  } catch (...) {
    result = false;
  }
  return result;
}

void TVorsk::Walk(TListWalker* Walker) {
  // Totals, counters and the window restart for each walk; EndOffset stays the first volume's size
  // until a walker switches volumes.
  ArcSize = FStream->GetSize();
  EndOffset = ArcSize;
  FWindowStream = nullptr;
  PackedTotal = UnpackedTotal = 0;
  NumFiles = 0;
  FVolumeSwitches = 0;
  ResetEntry();
  if (!Walker) return;
  const Int64 first = Walker->FirstHeader(*this);
  // A negative first offset makes the bounds check below end the walk before any read.
  CurrentOffset = first < 0 ? EndOffset : first;
  std::vector<Byte> header;
  while (!GetCancel() && FStream) {
    const Int32 fixed = Walker->FixedSize(*this);
    // The fixed header must end before EndOffset: with EndOffset 1000 and a 30-byte header, offset
    // 970 stops the walk, while 969 is read.
    if (fixed <= 0 || CurrentOffset < 0 || CurrentOffset >= EndOffset || fixed >= EndOffset - CurrentOffset) break;
    ArcOffset = CurrentOffset;
    header.resize(static_cast<std::size_t>(fixed));
    const Int32 got = ReadAt(CurrentOffset, header.data(), fixed);
    if (got <= 0) break;
    CurrentOffset += got;
    // Cleared per header so an entry without a comment does not carry the previous one's.
    FReported.Comment.clear();
    // A step that switched volumes may return an offset below ArcOffset in the new file, such as
    // the first block after the new main header.
    const int volumes = FVolumeSwitches;
    const Int64 next = Walker->Step(*this, header.data(), got);
    if (next >= EndOffset) break;
    // A header offset that does not move forward would walk for ever.
    if (volumes == FVolumeSwitches && next <= ArcOffset) break;
    CurrentOffset = next;
  }
}

void TVorsk::Close() {
  Timer.Stop();
  // The stream is released before the totals fire.
  FStream.reset();
  if (OnTotals) {
    const int ratio = CompressRatio(PackedTotal, UnpackedTotal);
    Fire(OnTotals, UnpackedTotal, PackedTotal, ratio, NumFiles);
  }
  Fire(OnDeactivate);
  Fire(OnElapsedTime, Timer.Elapsed());
}

}  // namespace vsk
