/*
 * Compresses each file a scan finds into its own single-member gzip file: a header carrying the
 * input's name and a time, raw deflate data, then the CRC-32 and size trailer. Compress resets the
 * run's state, prepares the output drive and calls RunJob, which scans, finds the newest file
 * date, then for each file asks OnBegin, runs Decide and calls WriteMember. WriteMember writes
 * into a temporary stream that replaces only the output Decide agreed to, deflating by worker
 * blocks, one whole-file buffer or a serial stream. FMadeNames and FMadeFiles live for the whole
 * run so that two inputs never land on one output.
 */
#include "archive/formats/gzip/gzipwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <vector>

#include "base/paths.h"
#include "base/dates.h"
#include "archive/core/diskmanager.h"
#include "archive/core/movesource.h"
#include "archive/core/numbers.h"
#include "base/pump.h"
#include "base/tempstream.h"
#include "archive/core/workers.h"
#include "archive/codecs/blockdeflate.h"
#include "archive/codecs/wholedeflate.h"
#include "archive/core/paths.h"

namespace vsk {

namespace {

// Read size for the serial and whole-file routes; the whole-file route also caps each read at
// this.
constexpr Int32 kChunk = 1 << 20;
// FNAME bit of the header's flag byte: a zero-terminated name follows the ten fixed bytes.
constexpr Byte kGzipFlagName = 0x08;

// Swaps the extension rather than adding one, so a.txt and a.doc both map to a.gz, the clash
// Decide refuses.
std::string ReplaceExtension(const std::string& path, const std::string& ext) { return WithoutExtension(path) + ext; }

// Compares folders by device and inode, so two spellings of one folder (relative, absolute,
// through a link) count as the same; an empty folder means the current one.
bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.empty() ? "." : a.c_str(), &sa) == 0 && stat(b.empty() ? "." : b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

TGZip::TGZip() {
  FOwnExt = FDefaultExt = ".gz";
  FArcType = atGZip;
  FSupportedMethods = {cmDeflate};
  FCompressMethod = cmDeflate;
  ConfirmOverwrites = true;
  DeleteOptions = doAllowUndo;
}

// A name with no extension gets the default one: "out" becomes "out.gz", while "out.tar" stays as
// given.
void TGZip::SetArchiveFile(const std::string& Value) {
  *CancelRef() = false;
  ArcSize = 0;
  if (Value.empty()) {
    FArchiveFile.clear();
    return;
  }
  std::string name = ForwardSlashes(Value);
  if (WithoutExtension(name).size() == name.size()) name += FDefaultExt;
  FArchiveFile = name;
}

std::string TGZip::OutputFolder() const {
  if (!DefaultDir.empty()) return AppendSlash(ForwardSlashes(DefaultDir));
  const std::string folder = PathFolderPart(ArchiveFile());
  if (!folder.empty()) return folder;
  std::error_code ec;
  return AppendSlash(std::filesystem::current_path(ec).string());
}

// With exUnderScore the name's last character becomes "_", e.g. "a.txt" gives "a.tx_"; with exNone
// the input's own name is kept whenever the output goes to another folder.
std::string TGZip::OutputName(const std::string& Folder, const std::string& Input) const {
  std::string out = Folder + PathFilePart(Input);
  switch (Extension) {
    case exNone:
      // Beside its input the output would be the input itself.
      if (SameFolder(Folder, PathFolderPart(Input))) out = ReplaceExtension(out, FDefaultExt);
      break;
    case exAppendGZ:
      out = ReplaceExtension(out, FDefaultExt);
      break;
    case exUnderScore:
      if (!PathFilePart(out).empty()) out.back() = '_';
      break;
  }
  return out;
}

// With daMaxFileDate every member gets the newest DOS date RunJob found; a time before 1970 or
// past 0xFFFFFFFF seconds becomes 0.
Int64 TGZip::MemberTime(Int64 FileTime) const {
  Int64 t = FileTime;
  if (DateAttribute == daSysDate)
    t = static_cast<Int64>(std::time(nullptr));
  else if (DateAttribute == daMaxFileDate)
    t = DateTimeToUnix(DosDateTimeToDateTime(static_cast<UInt32>(MaxFileDate)));
  // MTIME holds 32 bits; 0 stands for "no time".
  return t < 0 || t > 0xFFFFFFFFll ? 0 : t;
}

// Returns the number of members written; 0 when there is no archive, folder or file spec, for
// swRead and for the unsupported swDelete. Exceptions from the job end the run quietly, and
// ConfirmOverwrites is put back so a change made during the run does not outlast it.
int TGZip::Compress() {
  FWritten = 0;
  FMadeNames.clear();
  FMadeFiles.clear();
  FilesProcessed = 0;
  if ((ArchiveFile().empty() && DefaultDir.empty()) || FileSpec.empty()) return 0;
  if (Switch == swDelete) {
    ReportError(ArchiveFile(), msg::UnsupportedArcType);
    return 0;
  }
  if (Switch == swRead) return 0;
  *CancelRef() = false;
  const bool confirm = ConfirmOverwrites;
  TRunScope run(*this);
  try {
    if (DiskManager->PrepareDrive(OutputFolder(), 0, true)) {
      run.Activate();
      RunJob();
    }
  } catch (const ECancelUnwind&) {
  } catch (...) {
  }
  ConfirmOverwrites = confirm;
  run.End();
  return FWritten;
}

void TGZip::RunJob() {
  TvskFileScan scan;
  scan.SetFileSpec(FileSpec);
  // A name without a folder is looked for in the default folder, or the
  // current one, and below it; never from the root of the file system.
  scan.SetRootDir(DefaultDir);
  scan.Attributes = Attributes;
  scan.AttributesEx = AttributesEx;
  scan.RecurseDirs = RecurseDirs;
  scan.IncludeHiddenDirs = IncludeHiddenDirs;
  scan.OnScanFile = [this](TvskFileScan& s, const std::string& name, int count, double size) {
    if (GetCancel()) s.Cancel();
    Fire(OnFileScanStatus, name, count, size);
  };
  scan.OnRecurseDir = [this](TvskFileScan& s, const std::string& dir) {
    if (GetCancel()) s.Cancel();
    Fire(OnRecurseDir, dir);
  };
  scan.Scan();
  if (GetCancel()) return;
  ProgressArchiveTotal = ProgressBytesLeft = scan.FilesSize();
  const TFilesList& list = scan.FilesList();
  // Taken over all found files before any is written, so daMaxFileDate gives each member the same
  // time.
  MaxFileDate = 0;
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].Time > static_cast<UInt32>(MaxFileDate)) MaxFileDate = static_cast<Int32>(list[i].Time);

  const std::string folder = OutputFolder();
  for (int i = 0; i < list.Count(); ++i) {
    ProcessMessages();
    if (GetCancel()) return;
    const TFileObject& f = list[i];
    // Folders make no member; FilesProcessed still follows the list index, folders included.
    if (S_ISDIR(f.Mode)) continue;
    FilesProcessed = i + 1;
    const std::string input = f.FileName;
    const std::string output = OutputName(folder, input);
    CurrentFileName = PathFilePart(input);
    const bool take = Ask(OnBegin, true, FReported, input, i);
    if (GetCancel()) return;
    if (!take) continue;

    struct stat st;
    TDecision result;
    keeper::TFileId agreed;
    if (stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      ReportError(input, msg::ErrorOpeningFile);
      result = TDecision::Fail;
    } else {
      result = Decide(input, output, st.st_mtime, agreed);
    }
    if (result == TDecision::StopJob || GetCancel()) return;
    bool written = false;
    if (result == TDecision::Write) {
      written = WriteMember(f, output, agreed);
      if (GetCancel()) return;
      if (written) ++FWritten;
    }
    // A skipped output counts as done for OnEnd, like a written one.
    Fire(OnEnd, FReported, output, written || result == TDecision::Skip);
  }
}

// Checks by name and by device and inode, so another spelling or a hard link of an output already
// made in this run is caught too.
bool TGZip::MadeInThisRun(const std::string& Output) const {
  if (FMadeNames.count(Output)) return true;
  struct stat st;
  return stat(Output.c_str(), &st) == 0 && FMadeFiles.count({st.st_dev, st.st_ino}) != 0;
}

TGZip::TDecision TGZip::Decide(const std::string& Input, const std::string& Output, Int64 InputTime,
                               keeper::TFileId& Agreed) {
  Agreed = {};
  // Unasked, every output that stands is replaced.
  TOverwriteMode mode = omOverwrite;
  // Two inputs of one output name (a.txt and a.doc, or x.txt in two
  // folders): the first one's member stays, the second input is refused
  // and kept.
  if (MadeInThisRun(Output)) {
    ReportError(Input, "its output " + Output + " was made from another file in this run", "0",
                msg::ErrorCreatingFile);
    return TDecision::Fail;
  }
  struct stat ost;
  // lstat names the entry at the output path itself, a symbolic link included, so the identity
  // agreed to is that of the link and not of its target.
  if (lstat(Output.c_str(), &ost) != 0) return TDecision::Write;
  // The member takes the place of this very file, once agreed to.
  const keeper::TFileId standing = keeper::TFileId::Of(ost);

  // An input is never compressed over itself, under whatever name.
  struct stat in, out;
  if (stat(Input.c_str(), &in) == 0 && stat(Output.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino) {
    ReportError(Input, Output, "0", msg::SameInputOutput);
    return TDecision::Fail;
  }
  if (ConfirmOverwrites) {
    if (!OnFileExists) {
      ReportError(Output, "OnFileExists", "0", msg::RequiredEventNotAssigned);
      return TDecision::StopJob;
    }
    mode = Ask(OnFileExists, omOverwrite, Output, UnixTimeToDateTime(InputTime));
    if (GetCancel()) return TDecision::StopJob;
  }
  if (mode == omSkip) return TDecision::Skip;

  const Int32 attr = FileDosAttributes(Output);
  // A read-only output needs OnNonWriteableArchive's consent; a folder or system file at that name
  // stops the whole job even after consent.
  if (attr >= 0 && (attr & (faReadOnly | faSysFile | faDirectory)) != 0) {
    if (!AskRequired(OnNonWriteableArchive, "OnNonWriteableArchive", false, Output) || GetCancel())
      return TDecision::StopJob;
    if (attr & (faDirectory | faSysFile)) {
      ReportError(Output, attr & faDirectory ? 25107 : 25106);
      return TDecision::StopJob;
    }
    // Left as it is: the member replaces it by a rename and keeps its mode.
  }
  Agreed = standing;
  return TDecision::Write;
}

// Returns true only when the member was committed; the Move switch then removes the source,
// checked against the identity taken after reading so that a file swapped in meanwhile is not
// deleted.
bool TGZip::WriteMember(const TFileObject& Found, const std::string& Output, const keeper::TFileId& Agreed) {
  const std::string& Input = Found.FileName;
  // Members have no size limit.
  TSourceFile source;
  if (!OpenSourceFile(Input, source, UINT64_MAX, "")) return false;
  TFileStream32& in = *source.Stream;
  const struct stat& st = source.St;
  TTempFileStream out(fmCreate, Output, TempDir());
  if (out.Handle() < 0) {
    ReportError(Output, msg::ErrorOpeningFile);
    return false;
  }
  // The member replaces only the output agreed to, which goes (to the
  // Trash with doAllowUndo) once the member stands in its place.
  out.Agree(Agreed);
  out.Replaced = ReplacedFate();
  const Int64 mtime = MemberTime(st.st_mtime);
  const std::string name = PathFilePart(Input);
  Int64 total = 0;
  UInt32 crc = 0;
  TSourceId read;
  try {
    // Magic bytes, method 8 (deflate), FNAME set, four time bytes filled in below, then XFL and OS
    // left at 0.
    Byte head[10] = {0x1F, 0x8B, 8, kGzipFlagName, 0, 0, 0, 0, 0, 0};
    PutLE32(head + 4, static_cast<UInt32>(mtime));
    out.WriteBuffer(head, sizeof head);
    out.WriteBuffer(name.c_str(), static_cast<Int64>(name.size()) + 1);

    ProgressEntryTotal = st.st_size;
    const unsigned threads = EffectiveThreadCount(ThreadCount);
    int rc = -1;
    // Blocks on worker threads when the input exceeds one block; otherwise libdeflate over the
    // whole file if it fits. A result of -1 means that route gave up and the serial stream takes
    // over.
    if (threads > 1 && st.st_size > kDeflateBlockSize) {
      rc = DeflateInBlocks(in, out, threads, total, crc);
    } else {
      if (DeflateEngine == deLibdeflate && st.st_size <= kWholeDeflateBytes)
        rc = DeflateWholeFile(in, out, st.st_size, total, crc);
      // Grown past the buffer since it was found: streamed after all.
      if (rc < 0 && in.Seek(0, soBeginning) != 0) rc = msg::ErrorReadingFile;
      if (rc < 0) rc = DeflateSerially(in, out, total, crc);
    }
    if (GetCancel()) return false;
    if (rc != 0) {
      ReportError(rc == msg::ErrorReadingFile ? Input : Output, rc);
      return false;
    }
    Byte tail[8];
    PutLE32(tail, crc);
    // ISIZE is the byte count modulo 2^32, so the cast keeps only the low 32 bits.
    PutLE32(tail + 4, static_cast<UInt32>(total));
    out.WriteBuffer(tail, sizeof tail);
    read = SourceIdAfterRead(in.Handle(), st);

    // The output's modification time is made to match the header's time, and its access time is
    // set to now; with no time (0) the file keeps the time of its creation.
    if (mtime != 0) {
      struct timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_NOW;
      times[1].tv_sec = static_cast<time_t>(mtime);
      times[1].tv_nsec = 0;
      futimens(out.Handle(), times);
    }
    struct stat made;
    // Identity and name are recorded before Commit, so MadeInThisRun sees this output when later
    // inputs are checked.
    if (fstat(out.Handle(), &made) == 0) FMadeFiles.insert({made.st_dev, made.st_ino});
    FMadeNames.insert(Output);
    out.Commit();
  } catch (const EVskError& e) {
    if (out.TargetChanged())
      ReportError(Output, "another file took the output's name during the run: it stays", "0",
                  msg::ErrorWritingToFile);
    else
      ReportError(Output, e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile);
    return false;
  }

  ReportGzipMember(*this, FReported, Output, mtime, total, crc);
  if (Switch == swMove) {
    TSourceRemover remover(DeleteOptions);
    const TMoveResult r =
        remover.Remove({Input, Found.DirDev, Found.DirIno, SourceIdOf(Found), read, Found.Linked});
    if (r != TMoveResult::mrDeleted) ReportError(Input, TSourceRemover::Reason(r), "0", msg::ErrorDeletingFiles);
  }
  return true;
}

// Returns 0 or a message code; the CRC-32 comes from the compress stream itself, and Total counts
// input bytes for the trailer.
int TGZip::DeflateSerially(TStream32& In, TStream32& Out, Int64& Total, UInt32& Crc) {
  std::vector<Byte> buffer(static_cast<std::size_t>(kChunk));
  TCompressStream cs(Out, DeflateType, kRawDeflateBits, kCrc32);
  cs.Cancel = CancelRef();
  cs.BytesLeft = &ProgressBytesLeft;
  int rc = cs.Error();
  while (rc == 0) {
    if (GetCancel()) return msg::UserCanceled;
    const Int32 n = In.Read(buffer.data(), kChunk);
    if (n < 0) return msg::ErrorReadingFile;
    if (n == 0) break;
    // A short write means the stream failed or was cancelled; the stream's own error code is
    // preferred.
    if (cs.Write(buffer.data(), n) != n) {
      if (GetCancel()) return msg::UserCanceled;
      return cs.Error() ? cs.Error() : msg::DecompressionError;
    }
    Total += n;
    ProgressRoutine(Total);
  }
  if (GetCancel()) return msg::UserCanceled;
  if (rc == 0) rc = cs.Finish();
  Crc = cs.FinalCrc();
  return rc;
}

// Reads up to Size+1 bytes: with Size 100 it asks for 101, and getting all 101 shows the file
// grew. The buffer then grows to kWholeDeflateBytes+1, and filling that too returns -1 for the
// serial fallback.
int TGZip::DeflateWholeFile(TStream32& In, TStream32& Out, Int64 Size, Int64& Total, UInt32& Crc) {
  // The file and one byte more, which shows that it grew past the buffer.
  TWholeScratch buffers;
  const Int64 room = kWholeDeflateBytes + 1;
  Byte* data = buffers.In(static_cast<std::size_t>(std::min(Size + 1, room)));
  Int64 got = 0;
  for (Int64 have = std::min(Size + 1, room);;) {
    if (GetCancel()) return msg::UserCanceled;
    if (got == have) {
      if (have == room) {
        // Gives back the progress already subtracted, since the serial pass reads and counts these
        // bytes again.
        ProgressBytesLeft += static_cast<double>(got);
        return -1;
      }
      have = room;
      data = buffers.In(static_cast<std::size_t>(have));
    }
    const Int32 n = In.Read(data + got, static_cast<Int32>(std::min<Int64>(have - got, kChunk)));
    if (n < 0) return msg::ErrorReadingFile;
    if (n == 0) break;
    got += n;
    ProgressBytesLeft -= static_cast<double>(n);
    ProgressRoutine(got);
  }
  const auto count = static_cast<std::size_t>(got);
  const std::size_t bound = DeflateWholeBound(count);
  Byte* packed = buffers.Out(bound);
  const Int64 made = DeflateWhole(DeflateType, data, count, packed, bound);
  // A deflate result of zero or less is reported as lack of memory.
  if (made <= 0) return msg::OutOfMemory;
  Out.WriteBuffer(packed, made);
  Total = got;
  Crc = Crc32Of(data, count);
  return 0;
}

// Each finished block lowers the bytes left and raises Total, which ends as the input size written
// to the trailer.
int TGZip::DeflateInBlocks(TStream32& In, TStream32& Out, unsigned Threads, Int64& Total, UInt32& Crc) {
  TWorkerPool pool(Threads);
  TBlockDeflater blocks(pool, DeflateType);
  blocks.Cancel = CancelRef();
  blocks.OnBlock = [this, &Total](Int64 n) {
    ProgressBytesLeft -= static_cast<double>(n);
    Total += n;
    ProgressRoutine(Total);
  };
  const int rc = blocks.Run(In, Out);
  Crc = blocks.Crc();
  return rc;
}

}  // namespace vsk
