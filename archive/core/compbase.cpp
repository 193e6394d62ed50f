/*
 * Builds a new archive from the old one plus files found on disk, for add, refresh, move, delete
 * and read runs, and saves comment edits to an archive without a run. Compress drives a run
 * through CompressArchive and RunBody, which open a scratch output, load the old directory, Gather
 * found files into FEntries with a state each, and call WriteEntries to copy kept entries,
 * compress new ones and drop the rest. The format's FinishArchive then writes the directory, and
 * CommitOutput puts the result in place. FEntries and FNameIndex are shared by every stage and
 * must stay in step, since the index maps a stored name to an entry's position. After a commit,
 * moved sources are deleted, checked first against a read-back of the archive when
 * VerifyBeforeDelete is set.
 */
#include "archive/core/compbase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "base/dates.h"
#include "base/paths.h"
#include "archive/core/deflateahead.h"
#include "archive/core/diskmanager.h"
#include "archive/core/numbers.h"
#include "base/pump.h"
#include "archive/core/readall.h"
#include "archive/core/selection.h"
#include "base/tempstream.h"
#include "archive/core/workers.h"
#include "archive/core/paths.h"
#include "base/textcase.h"

namespace vsk {

namespace {

// Every read, write, copy and progress step here moves at most this many bytes (1 MiB): a 2.5 MiB
// write goes out as blocks of 1, 1 and 0.5 MiB.
constexpr Int32 kIoChunk = 1 << 20;
// Files up to this size are deflated in memory first and stored when that
// does not make them smaller.
constexpr Int64 kSmallFile = kSmallDeflateSize;

// The extension of a file name with its dot; a leading dot (a hidden
// name) is no extension.
std::string ExtOf(const std::string& file) {
  const std::string ext = PathExtension(file);
  // When the extension is as long as the whole name, the name's only dot is its first character,
  // as in ".profile", so an empty extension is returned.
  return ext.size() == file.size() ? std::string() : ext;
}

// The folder every FileSpec entry lies in (for sdExplorer_Auto).
std::string CommonFolder(const std::vector<std::string>& specs) {
  std::string common;
  bool first = true;
  for (const auto& s : specs) {
    std::string dir = PathFolderPart(ForwardSlashes(s));
    // Relative folders are made absolute against the current directory and normalized, so one
    // folder written two ways compares equal; a bare file name has an empty folder, which empties
    // the result for good.
    if (!dir.empty() && dir[0] != '/') {
      std::error_code ec;
      dir = AppendSlash(std::filesystem::absolute(dir, ec).lexically_normal().string());
    }
    if (first) {
      common = dir;
      first = false;
      continue;
    }
    // The shared prefix is counted character by character and then cut back to its folder part, so
    // "/a/bc/" and "/a/bd/" share "/a/b" and leave "/a/".
    std::size_t n = 0;
    while (n < common.size() && n < dir.size() && common[n] == dir[n]) ++n;
    common = PathFolderPart(common.substr(0, n));
  }
  return common;
}

// What a move checks the source against later.
void NoteFound(TCompEntry& E, const TFileObject& F) {
  // Records the identity the scan gave the source and the folder it lay in, and clears SrcRead so
  // that no identity from an earlier file stays in the entry.
  E.SrcFound = SourceIdOf(F);
  E.SrcRead = {};
  E.SrcDirDev = F.DirDev;
  E.SrcDirIno = F.DirIno;
  E.SrcLinked = F.Linked;
}

// DOS times have two-second steps, and archivers round odd seconds either
// way: times one step apart are the same time.
bool SameDosTime(UInt32 a, UInt32 b) {
  if (a == b) return true;
  // The difference is in days, so the bound is 2.5 seconds: stamps 10:00:04 and 10:00:06 are one
  // step apart and equal, while 10:00:04 and 10:00:08 differ.
  const double d = DosDateTimeToDateTime(a) - DosDateTimeToDateTime(b);
  return d <= 2.5 / 86400 && d >= -2.5 / 86400;
}

}  // namespace

// A new component recurses into folders and, through ReplacedFate, drops a replaced archive at
// once rather than sending it to the Trash.
TCompBase::TCompBase() {
  RecurseDirs = true;
  DeleteOptions = doFinal;
}

TCompBase::~TCompBase() = default;

// ---- properties

void TCompBase::SetArchiveFile(const std::string& Value) {
  // An empty name leaves no archive; the cancel flag and the known position of the old directory
  // are reset with it, as SetArchivePath resets them for a new name.
  if (Value.empty()) {
    *CancelRef() = false;
    FCentralPos = -1;
    FArchiveFile.clear();
    return;
  }
  SetArchivePath(AbsoluteArchivePath(Value));
}

std::string TCompBase::AbsoluteArchivePath(const std::string& Value) {
  std::string name = ForwardSlashes(Value);
  // A relative name is made absolute against the current directory now and normalized, so a later
  // change of the current directory does not change which archive is meant.
  if (!name.empty() && name[0] != '/') {
    std::error_code ec;
    name = std::filesystem::absolute(name, ec).lexically_normal().string();
  }
  return name;
}

void TCompBase::SetArchivePath(std::string name) {
  *CancelRef() = false;
  FCentralPos = -1;
  // An archive that exists under a name without extension is changed
  // under that name, not written anew beside it.
  struct stat st;
  // Example: "backup" with no regular file of that name becomes "backup" plus FDefaultExt; an
  // existing regular file "backup" is used as it is, while a folder of that name still gets the
  // extension.
  const bool existingFile = stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (ExtOf(PathFilePart(name)).empty() && !existingFile) name += FDefaultExt;
  FArchiveFile = name;
}

void TCompBase::SetCancel(bool Value) {
  // After the commit the new archive is already in place, so a later cancel request is ignored and
  // the run still reports its entries and removes moved sources.
  if (Value && FCommitted) return;
  TZipCommon::SetCancel(Value);
}

bool TCompBase::SetCompressMethod(TCompressMethod Value) {
  if (!FSupportedMethods.Contains(Value)) return false;
  FCompressMethod = Value;
  return true;
}

void TCompBase::SetDefaultExt(const std::string& Value) {
  std::string e = Value;
  // Example: "zipx" becomes ".zipx", is cut to four characters ".zip" and upper-cased to ".ZIP";
  // an empty value or a lone dot falls back to FOwnExt as it stands.
  if (e.empty() || e == ".") {
    e = FOwnExt;
  } else {
    if (e[0] != '.') e.insert(0, 1, '.');
    if (e.size() > 4) e.resize(4);
    e = AsciiUpperCase(e);
  }
  if (e == FDefaultExt) return;
  const std::string old = FDefaultExt;
  FDefaultExt = e;
  if (FArchiveFile.empty()) return;
  const std::string ext = ExtOf(PathFilePart(FArchiveFile));
  // The archive name follows only where it has no extension or carries the old default compared
  // case-blind: with old ".ABC" and new ".XYZ", "a" and "a.abc" both become "a.XYZ", while "a.txt"
  // stays.
  if (ext.empty())
    FArchiveFile += e;
  else if (!old.empty() && AsciiUpperCase(ext) == AsciiUpperCase(old))
    FArchiveFile = FArchiveFile.substr(0, FArchiveFile.size() - ext.size()) + e;
}

namespace {

// The first block of the open file Handle holds text: no byte below 32 but
// tab, line ends, form feed, backspace, bell and escape. An empty file is
// no text.
bool LooksLikeText(int Handle) {
  Byte block[4096];
  // pread reads at offset 0 without moving the descriptor's file offset, so this test does not
  // disturb the stream that reads the source afterwards.
  const ssize_t n = pread(Handle, block, sizeof block, 0);
  if (n <= 0) return false;
  // Bytes 7 through 13 and 27 are the allowed control bytes; any other byte below 32 in the first
  // 4096 makes the file binary, while bytes of 128 and above count as text.
  return std::none_of(block, block + n, [](Byte b) { return b < 32 && !(b >= 7 && b <= 13) && b != 27; });
}

}  // namespace

// ---- helpers for the formats

Int64 TCompBase::OutputPosition() { return FPendingLen > 0 ? FPendingAt + FPendingLen : FOutput->Position(); }

void TCompBase::Write(const void* Buffer, Int64 Count) {
  // A copy from the old archive that is still pending belongs in front of these bytes, so it is
  // written out first.
  FlushCopy();
  auto* p = static_cast<const Byte*>(Buffer);
  while (Count > 0) {
    const Int32 n = static_cast<Int32>(std::min<Int64>(Count, kIoChunk));
    WriteBlock(Output(), p, false, n, kCrcNone);
    p += n;
    Count -= n;
  }
}

TStream32& TCompBase::Output() {
  if (!FOutput) RaiseError(WriteFailureName(), "", "0", msg::ErrorWritingToFile);
  return *FOutput;
}

bool TCompBase::ReadOld(Int64 Offset, void* Buffer, Int64 Count) {
  // The range test never adds Offset and Count, so no sum can overflow: Offset 90 and Count 20
  // with FOldSize 100 fail because 20 > 100 - 90. A bad range gives false here, whereas
  // CopyFromOld raises.
  if (!FOld || FOld->Handle() < 0 || Offset < 0 || Count < 0 || Offset > FOldSize || Count > FOldSize - Offset)
    return false;
  return ReadAllAt(FOld->Handle(), Offset, Buffer, Count, kIoChunk);
}

void TCompBase::CopyFromOld(Int64 Offset, Int64 Count) {
  // The shared buffer is grown to one chunk on first use; the stored, deflated and ahead writers
  // read through the same buffer.
  if (FBuffer.size() < static_cast<std::size_t>(kIoChunk)) FBuffer.resize(kIoChunk);
  if (!FOld || Offset < 0 || Count < 0 || Offset > FOldSize || Count > FOldSize - Offset ||
      FOld->Seek(Offset, soBeginning) != Offset)
    RaiseError(ArchiveFile(), "", "0", msg::ErrorWritingToFile);
  // Every chunk continues from the single seek above; a short read of the old archive raises
  // instead of leaving a gap in the output.
  while (Count > 0) {
    const Int32 n = static_cast<Int32>(std::min<Int64>(Count, kIoChunk));
    if (FOld->Read(FBuffer.data(), n) != n) RaiseError(ArchiveFile(), "", "0", msg::ErrorWritingToFile);
    WriteBlock(Output(), FBuffer.data(), false, n, kCrcNone);
    Count -= n;
    ProcessMessages();
  }
}

void TCompBase::CheckOutputLimit(Int64 End) {
  // End is the offset one past the last byte written; it must stay below FLimit, and a negative
  // End is refused the same way.
  if (End < 0 || static_cast<UInt64>(End) >= FLimit)
    RaiseError(ArchiveFile(), "the archive would reach 4 GiB", "0", msg::MaxFileSizeExceeded);
}

void TCompBase::IndexName(int Index) {
  // emplace leaves an existing key untouched, so when two entries share a name the index keeps
  // pointing at the first one, which is the entry DecideFoundFile then finds.
  FNameIndex.emplace(FEntries[static_cast<std::size_t>(Index)].Name, Index);
}

void TCompBase::MarkOldEntries() {
  // In a delete run, each old entry whose name matches FileSpec is marked to drop and counted into
  // the total that OnDeleteFile reports against. Unlike IndexName, operator[] overwrites here, so
  // a name the old archive holds twice is indexed to its later entry.
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    TCompEntry& e = FEntries[i];
    if (Switch == swDelete && MatchFileName(e.Name, FileSpec, {})) {
      e.State = esDrop;
      ++FMarkedForDelete;
    }
    FNameIndex[e.Name] = static_cast<int>(i);
  }
}

int TCompBase::FindName(const std::string& Name) const {
  const auto it = FNameIndex.find(Name);
  return it == FNameIndex.end() ? -1 : it->second;
}

void TCompBase::AddOwnFile(UInt64 Dev, UInt64 Ino) { FOwnFiles.push_back({Dev, Ino}); }

bool TCompBase::IsOwnFile(UInt64 Dev, UInt64 Ino) const {
  return std::any_of(FOwnFiles.begin(), FOwnFiles.end(),
                     [&](const TOwnFile& f) { return f.Dev == Dev && f.Ino == Ino; });
}

void TCompBase::AddReplacedBeside(UInt64 Dev, UInt64 Ino, const std::string& Name, std::function<bool()> IsOwn) {
  FReplacedBeside.push_back({Dev, Ino, Name, std::move(IsOwn)});
}

bool TCompBase::RefusedAsReplaced(const std::string& Name, UInt64 Dev, UInt64 Ino) {
  for (const TReplacedBeside& b : FReplacedBeside) {
    // The first record with the same device and inode decides: if its IsOwn says the file is the
    // run's own output, it joins the own files and is not refused; otherwise the run is marked
    // failed and the file refused, naming what it was replaced as.
    if (b.Dev != Dev || b.Ino != Ino) continue;
    if (b.IsOwn && b.IsOwn()) {
      AddOwnFile(Dev, Ino);
      return false;
    }
    ReportError(Name, b.Name, "0", msg::SameInputOutput);
    FRunFailed = true;
    return true;
  }
  return false;
}

bool TCompBase::OpenSourceFile(const std::string& Name, TSourceFile& Out, UInt64 MaxSize, const char* TooBig) {
  Byte err = 0;
  // The source is opened with no sharing restriction; a failed open, a failed fstat, or anything
  // but a regular file, such as a folder, pipe or device, is reported as an opening error.
  Out.Stream = std::make_unique<TFileStream32>(Name, fmOpenRead | fmShareDenyNone, err);
  if (err != 0 || fstat(Out.Stream->Handle(), &Out.St) != 0 || !S_ISREG(Out.St.st_mode)) {
    ReportError(Name, msg::ErrorOpeningFile);
    return false;
  }
  // One put there since it was gathered is still no source.
  if (RefusedAsReplaced(Name, Out.St.st_dev, Out.St.st_ino) || IsOwnFile(Out.St.st_dev, Out.St.st_ino)) return false;
  // A size equal to MaxSize is already refused, with the TooBig text in the report.
  if (static_cast<UInt64>(Out.St.st_size) >= MaxSize) {
    ReportError(Name, TooBig, "0", msg::MaxFileSizeExceeded);
    return false;
  }
  return true;
}

std::unique_ptr<TFileStream32> TCompBase::OpenOldInput(Byte& Error) {
  if (FLayer) return FLayer->OpenOld(Error);
  return std::make_unique<TFileStream32>(TargetFile(), fmOpenRead | fmShareDenyWrite, Error);
}

bool TCompBase::InStoreList(const std::string& Path) const {
  // The extension is compared upper-cased with its dot, and ResetRun gives every StoreFilesOfType
  // entry a leading dot, so "txt" matches "notes.TXT"; a name without extension never matches.
  const std::string ext = AsciiUpperCase(ExtOf(PathFilePart(Path)));
  if (ext.empty()) return false;
  return std::any_of(StoreFilesOfType.begin(), StoreFilesOfType.end(),
                     [&](const std::string& t) { return AsciiUpperCase(t) == ext; });
}

std::vector<std::string> TCompBase::ReadBackNames() {
  // What the committed archive holds, loaded by the format as an old
  // archive is (listed only, as a read run lists it). The run's list is
  // done with: the new archive is in place and reported.
  std::vector<std::string> names;
  // Switch is set to swRead for the load so that the format lists the archive as a read run would,
  // and it is restored afterwards; the run's entries and index are cleared first because the load
  // fills them anew.
  const TSwitch saved = Switch;
  Switch = swRead;
  FEntries.clear();
  FNameIndex.clear();
  FPrefixLength = 0;
  FCentralPos = -1;
  try {
    Byte err = 0;
    FOld = OpenOldInput(err);
    if (FOld && err == 0) {
      FOldSize = FOld->GetSize();
      if (FOldSize == 0 || LoadOldDirectory())
        for (const auto& e : FEntries)
          if (e.State != esDrop) names.push_back(e.Name);
    } else {
      ReportError(TargetFile(), msg::ErrorOpeningFile);
    }
  } catch (const EVskError&) {
    // A failure while loading yields an empty list, so DeleteSources with VerifyBeforeDelete then
    // keeps every moved source.
    names.clear();
  }
  Switch = saved;
  FOld.reset();
  FEntries.clear();
  FNameIndex.clear();
  return names;
}

// ---- the run

void TCompBase::ResetRun() {
  // Counters, entry lists, own-file and replaced records, deferred ends and any pending copy all
  // start empty, so nothing from a previous run reaches the next.
  FAdded = FDropped = FRenamed = FMarkedForDelete = 0;
  FSomethingToDo = false;
  FRunFailed = false;
  FCommitted = false;
  FilesProcessed = 0;
  FEntries.clear();
  FNameIndex.clear();
  FMoved.clear();
  FRemover.reset();
  ProgressEntryTotal = 0;
  ProgressArchiveTotal = ProgressBytesLeft = 0;
  PackedTotal = UnpackedTotal = 0;
  MaxFileDate = 0;
  FPrefixLength = 0;
  FCentralPos = -1;
  FArchiveComment.clear();
  FLoadedForComments = false;
  FDirectoryModified = false;
  FOwnFiles.clear();
  FReplacedBeside.clear();
  FDeferredEnds.clear();
  FPendingFrom = -1;
  FPendingLen = 0;
  FOld.reset();
  FOldSize = 0;
  // A store method makes the run's deflate type dtDeflateS, which DeflateEntry treats as storing
  // every file and WriteEntries as a reason not to deflate ahead.
  FRunDeflateType = FCompressMethod == cmStore ? dtDeflateS : DeflateType;
  for (auto& t : StoreFilesOfType)
    if (!t.empty() && t[0] != '.') t.insert(0, 1, '.');
}

int TCompBase::Compress() {
  ResetRun();
  // The name is saved here and restored after the run, whatever the outcome.
  const std::string saved = ArchiveFile();
  *CancelRef() = false;
  bool completed = false;
  try {
    bool start = true;
    if (!FileSpec.empty() && Switch != swDelete) {
      // With sdExplorer_Auto the default folder becomes the folder all FileSpec entries share,
      // e.g. "/h/a/x.txt" and "/h/b/y.txt" give "/h/".
      if (StoredDirNames == sdExplorer_Auto) {
        DefaultDir = CommonFolder(FileSpec);
      } else if (StoredDirNames == sdExplorer_UserDefineDefaultDir && DefaultDir.empty()) {
        // A user-defined default folder that is empty is reported, and the run is not started.
        ReportError(ArchiveFile(), "DefaultDir", "0", 25271);
        start = false;
      }
    }
    if (Switch == swDelete) DefaultDir.clear();
    if (start && !ArchiveFile().empty() && !GetCancel()) {
      // The drive holding the archive is prepared first, writable for every switch but swRead; a
      // refusal skips the run.
      if (DiskManager->PrepareDrive(FolderOrDot(ArchiveFile()), 0, Switch != swRead)) {
        CompressArchive();
        // A committed run counts as completed even if something failed or was cancelled
        // afterwards; an uncommitted one counts only with no failure and no cancel.
        completed = FCommitted || (!FRunFailed && !GetCancel());
      }
    }
  } catch (const ECancelUnwind&) {
  } catch (...) {
  }
  // The scratch output, the old archive and the remover are released on every path, including
  // after an exception caught above.
  DiscardOutput();
  FOld.reset();
  FRemover.reset();
  FArchiveFile = saved;
  if (!completed) FAdded = FDropped = 0;
  // Example: a delete run dropping 3 entries returns 3, a read run returns 0, and an add run
  // adding 5 files returns 5; an incomplete run returns 0.
  const int result = Switch == swDelete ? FDropped : Switch == swRead ? 0 : FAdded;
  FEntries.clear();
  FNameIndex.clear();
  return result;
}

bool TCompBase::PrepareTarget() {
  const std::string target = TargetFile();
  // A negative result, like a plain writable file, lets the run go ahead without asking.
  const Int32 attr = FileDosAttributes(target);
  // Hidden names are as writable as any other here; read-only files,
  // folders and special files are not.
  if (attr < 0 || (attr & (faReadOnly | faSysFile | faDirectory)) == 0) return true;
  // Nobody to ask leaves the archive as it is (reported).
  if (!AskRequired(OnNonWriteableArchive, "OnNonWriteableArchive", false, target) || GetCancel()) return false;
  // Once the handler agrees, a folder or a system file is still refused, each with its own code;
  // only a read-only file goes on.
  if (attr & (faDirectory | faSysFile)) {
    ReportError(target, attr & faDirectory ? 25107 : 25106);
    return false;
  }
  // The target itself is left as it is: the new archive takes its place by
  // a rename, which needs only the folder writable, and keeps its mode; a
  // run that fails or is cancelled leaves it read-only as it was.
  return true;
}

bool TCompBase::OpenOutput() {
  if (CompressionMethod == cmInMemory) {
    FOutputOwner = std::make_unique<TMemoryStream32>();
  } else {
    // Spanned disks get the finished archive copied from local scratch
    // space; otherwise the scratch file lies beside the target so that the
    // commit is one rename.
    const std::string bound =
        FRunTraits.AwayFromTarget ? JoinPath(TempDir(), PathFilePart(ArchiveFile())) : ArchiveFile();
    auto t = std::make_unique<TTempFileStream>(fmCreate, bound, TempDir(), FRunTraits.NamedOutput);
    // The scratch file takes ReplacedFate for the archive it will replace.
    t->Replaced = ReplacedFate();
    struct stat st;
    if (t->Handle() < 0 || fstat(t->Handle(), &st) != 0) {
      ReportError(ArchiveFile(), msg::ErrorCreatingFile);
      return false;
    }
    // The scratch file's device and inode join the own files, so a scan of the archive's folder
    // does not take the growing output as a source.
    AddOwnFile(st.st_dev, st.st_ino);
    FTemp = t.get();
    FOutputOwner = std::move(t);
  }
  // A layer may wrap the scratch stream; a null wrap leaves no output and fails the run.
  FOutput = FLayer ? FLayer->Wrap(FOutputOwner.get()) : FOutputOwner.get();
  if (!FOutput) {
    FRunFailed = true;
    return false;
  }
  return true;
}

keeper::TReplaced TCompBase::ReplacedFate() const {
  // The archive a run replaces goes as DeleteOptions says: to the Trash,
  // or at once when the user chose final deletion.
  return DeleteOptions == doFinal ? keeper::rpDrop : keeper::rpTrash;
}

bool TCompBase::CommitOutput() { return FLayer ? FLayer->Commit() : CommitScratch(); }

bool TCompBase::CommitScratch() {
  std::unique_ptr<TTempFileStream> fromMemory;
  TTempFileStream* committing = FTemp;
  try {
    // A scratch file on disk is committed directly into the archive's place.
    if (FTemp) {
      FTemp->Commit();
      return true;
    }
    // Otherwise the output lives in memory (cmInMemory): its bytes are written to a new scratch
    // file beside the archive, which is then committed the same way.
    auto* mem = static_cast<TMemoryStream32*>(FOutputOwner.get());
    fromMemory = std::make_unique<TTempFileStream>(fmCreate, ArchiveFile(), TempDir());
    fromMemory->Replaced = ReplacedFate();
    committing = fromMemory.get();
    if (committing->Handle() < 0) throw EWriteError(msg::ErrorWritingToFile);
    committing->WriteBuffer(mem->Memory(), mem->GetSize());
    committing->Commit();
    return true;
  } catch (const EVskError& e) {
    // committing names whichever scratch file was being committed, so an archive name taken over
    // by another file is reported as such, and a full disk keeps its own code; any other failure
    // is a writing error.
    if (committing && committing->TargetChanged())
      ReportError(ArchiveFile(), "another file took the archive's name during the run: kept", "0",
                  msg::ErrorWritingToFile);
    else
      ReportError(ArchiveFile(), e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile);
  }
  return false;
}

void TCompBase::DiscardOutput() {
  // A second call finds FTemp null and only clears the pointers; RunBody calls this after a commit
  // and Compress after every run.
  if (FTemp) FTemp->Discard();
  FTemp = nullptr;
  FOutputOwner.reset();
  FOutput = nullptr;
}

void TCompBase::CompressArchive() {
  // The format's traits are fixed for the run here; OpenOutput, Gather, WriteEntries and
  // CompressFile read FRunTraits.
  FRunTraits = Traits();
  struct stat st;
  const bool exists = stat(TargetFile().c_str(), &st) == 0;
  FArchiveIsNew = !exists;
  // A read run only lists an existing archive; a missing one is not treated as an error here.
  if (Switch == swRead) {
    if (exists) ReadOnlyRun();
    return;
  }
  if (!FArchiveIsNew) {
    if (OverwriteMode == omSkip) return;
    if (!PrepareTarget()) return;
  } else if (Switch == swDelete) {
    // Deleting from an archive that does not exist is reported, and nothing is created.
    ReportError(ArchiveFile(), 26859);
    return;
  }
  // The archive itself is registered as an own file, so gathering in its folder skips it.
  if (exists) AddOwnFile(st.st_dev, st.st_ino);
  TRunScope run(*this);
  run.Activate();
  // Entries whose OnEnd was deferred and not yet fired are ended as failed whether RunBody raises
  // or returns early; after a full run the list is already empty.
  try {
    RunBody();
  } catch (...) {
    FRunFailed = true;
    EndDeferredAsFailed();
    throw;
  }
  EndDeferredAsFailed();
}

void TCompBase::RunBody() {
  if (!OpenOutput()) {
    FRunFailed = true;
    return;
  }
  if (!FArchiveIsNew) {
    Byte err = 0;
    FOld = OpenOldInput(err);
    if (!FOld || err != 0) {
      if (err != 0) ReportError(TargetFile(), msg::ErrorOpeningFile);
      FRunFailed = true;
      return;
    }
    FOldSize = FOld->GetSize();
    // An empty old file has no directory to load and counts as an empty archive.
    if (FOldSize != 0 && !LoadOldDirectory()) {
      FRunFailed = true;
      return;
    }
  }
  // Gathering fails on a cancel, a refused replaced file or nothing to do; the loaded entries are
  // cleared before returning.
  if (Switch != swDelete && !Gather()) {
    FEntries.clear();
    FNameIndex.clear();
    return;
  }
  if (GetCancel()) return;
  const auto kept = std::count_if(FEntries.begin(), FEntries.end(), [](const TCompEntry& e) { return e.State != esDrop; });
  // Entries that are not dropped are counted against the format's entry limit before any data is
  // written.
  if (static_cast<std::size_t>(kept) > FRunTraits.MaxEntries) {
    ReportError(ArchiveFile(), "more than 65535 entries", "0", msg::MaxFileSizeExceeded);
    FRunFailed = true;
    return;
  }
  WriteEntries();
  if (GetCancel() || FRunFailed) return;
  if (FAdded == 0 && FDropped == 0 && FRenamed == 0) return;  // the target stays as it was

  const bool allDropped =
      Switch == swDelete && std::none_of(FEntries.begin(), FEntries.end(), [](const TCompEntry& e) {
        return e.State != esDrop;
      });
  if (allDropped) {
    // What stands in front of the entries (a self-extractor's program)
    // stays: the empty archive follows it.
    FlushCopy();
    // The pending copy is flushed first so that no later copy of old bytes lands past the
    // truncation.
    const Int64 keep = std::min<Int64>(FPrefixLength, FOutput->GetSize());
    FOutput->SetSize(keep);
    FOutput->Seek(keep, soBeginning);
  }
  // FinishArchive returns true when it has already put the archive in place itself, in which case
  // no commit follows.
  const bool placed = FinishArchive();
  // Deferred OnEnd events fire before the commit, reporting success only when the run has neither
  // failed nor been cancelled; a cancel from a handler still stops the commit below.
  EndDeferred(!FRunFailed && !GetCancel());
  if (GetCancel() || FRunFailed) {
    FRunFailed = true;
    return;
  }
  // The old archive is closed before the scratch output takes its place.
  FOld.reset();
  if (!placed && !CommitOutput()) {
    FRunFailed = true;
    return;
  }
  FCommitted = true;
  DiscardOutput();
  ReportNewEntries();
  DeleteSources();
}

void TCompBase::ReadOnlyRun() {
  Byte err = 0;
  FOld = OpenOldInput(err);
  if (!FOld || err != 0) {
    if (err != 0) ReportError(TargetFile(), msg::ErrorOpeningFile);
    return;
  }
  // OnRead is required: a read run without it reports the missing handler and lists nothing.
  if (!OnRead) {
    ReportError(ArchiveFile(), "OnRead", "0", msg::RequiredEventNotAssigned);
    return;
  }
  FOldSize = FOld->GetSize();
  TRunScope run(*this);
  run.Activate();
  if (FOldSize != 0 && LoadOldDirectory()) {
    for (std::size_t i = 0; i < FEntries.size() && !GetCancel(); ++i) {
      DescribeEntry(FEntries[i]);
      // Each entry is described, then OnRead gets its old offset and index; a cancel stops the
      // listing between entries.
      Fire(OnRead, FReported, FEntries[i].OldOffset, static_cast<int>(i));
      ProcessMessages();
    }
  }
}

// ---- gathering

bool TCompBase::Gather() {
  TvskFileScan scan;
  scan.SetFileSpec(FileSpec);
  // A name without a folder is looked for in the default folder, or the
  // current one, and below it; never from the root of the file system.
  scan.SetRootDir(DefaultDir);
  scan.Attributes = Attributes;
  if (StoreEmptySubDirs) scan.Attributes.Include(fsDirectory);
  scan.AttributesEx = AttributesEx;
  scan.RecurseDirs = RecurseDirs;
  scan.IncludeHiddenDirs = IncludeHiddenDirs;
  // Both scan callbacks pass a cancel on to the scan, so a long scan stops at the next file or
  // folder it reaches.
  scan.OnScanFile = [this](TvskFileScan& s, const std::string& name, int count, double size) {
    if (GetCancel()) s.Cancel();
    Fire(OnFileScanStatus, name, count, size);
  };
  scan.OnRecurseDir = [this](TvskFileScan& s, const std::string& dir) {
    if (GetCancel()) s.Cancel();
    Fire(OnRecurseDir, dir);
  };
  scan.Scan();
  if (GetCancel()) return false;
  // The total size found sets both progress figures; bytes written later are subtracted from
  // ProgressBytesLeft.
  ProgressArchiveTotal = ProgressBytesLeft = scan.FilesSize();

  const TFilesList& list = scan.FilesList();
  // The folders of a move's sources are held from now on: what is deleted
  // at the end is deleted where it was found.
  if (Switch == swMove) {
    // Each found file's path and folder identity go to the remover now; folders themselves are not
    // held.
    FRemover = std::make_unique<TSourceRemover>(DeleteOptions);
    for (int i = 0; i < list.Count(); ++i)
      if (!S_ISDIR(list[i].Mode))
        FRemover->Hold({list[i].FileName, list[i].DirDev, list[i].DirIno, {}, {}, list[i].Linked});
  }
  for (int i = 0; i < list.Count(); ++i) {
    if (GetCancel()) return false;
    const TFileObject& f = list[i];
    const bool dir = S_ISDIR(f.Mode);
    // Folders are kept only with StoreEmptySubDirs and only when they are empty; a folder with
    // files appears through its files' stored names.
    if (dir && (!StoreEmptySubDirs || DirHasEntries(f.FileName))) continue;
    // A file the run puts an output in place of is no source: taking it
    // would lose it. The run is refused before anything is written.
    if (RefusedAsReplaced(f.FileName, f.Dev, f.Ino)) return false;
    // The run's own files (the archive, its scratch outputs) by the identity
    // the scan found; the open of each source checks again.
    if (IsOwnFile(f.Dev, f.Ino)) continue;
    // Leading slashes are stripped unless names are stored absolute, so "/x/y" is stored as "x/y".
    std::string stored = ForwardSlashes(StoredName(f.FileName, f.BaseDir));
    while (!stored.empty() && stored[0] == '/' && StoredDirNames != sdAbsolute) stored.erase(0, 1);
    if (dir && !stored.empty() && stored.back() != '/') stored += '/';
    // A name that strips to nothing, or a lone slash for a root folder, is not stored.
    if (stored.empty() || stored == "/") continue;
    // Exclusion is tested on both the whole stored name and its file part, so a mask naming only a
    // file can match it in any folder.
    if (!ExcludeSpec.empty() && (IsExcluded(stored, f.BaseDir) || IsExcluded(PathFilePart(stored), f.BaseDir))) continue;
    if (stored.size() > kMaxNameLength) {
      ReportError(f.FileName, "name longer than 65535 bytes", "0", msg::MaxFileSizeExceeded);
      continue;
    }
    if (!dir && f.Size >= FRunTraits.FileSizeLimit) {
      // The limit is shown rounded up to whole GiB: a limit of 3.5 GiB reads as 4.
      ReportError(f.FileName, "file of " + std::to_string((FRunTraits.FileSizeLimit + (1u << 30) - 1) >> 30) + " GiB or more",
                  "0", msg::MaxFileSizeExceeded);
      continue;
    }
    // MaxFileDate tracks the newest DOS time among files that passed the checks above, compared as
    // unsigned values.
    if (f.Time > static_cast<UInt32>(MaxFileDate)) MaxFileDate = static_cast<Int32>(f.Time);
    DecideFoundFile(f, stored, dir);
  }
  // DecideFoundFile sets FSomethingToDo on every outcome except a refresh of a name the archive
  // lacks and a repeat of a name this run already took; when it stays unset, nothing to do is
  // reported and no data is written.
  if (!FSomethingToDo) {
    ReportError(ArchiveFile(), msg::NothingToDo);
    return false;
  }
  return true;
}

void TCompBase::AppendFound(const TFileObject& F, const std::string& Stored, bool IsDir) {
  TCompEntry e;
  e.Name = Stored;
  e.FileName = F.FileName;
  e.IsDir = IsDir;
  e.FileSize = IsDir ? 0 : F.Size;
  e.FileTime = F.Time;
  e.FileAttr = F.Attr;
  e.FileMode = F.Mode;
  e.State = esCompress;
  // Both header sizes start as the file size cast to 32 bits; the DOS time and attributes are
  // taken as found.
  const auto size = static_cast<UInt32>(e.FileSize);
  e.Times = {size, size, F.Time, F.Attr};
  NoteFound(e, F);
  FEntries.push_back(std::move(e));
  IndexName(static_cast<int>(FEntries.size() - 1));
  FSomethingToDo = true;
}

void TCompBase::DecideFoundFile(const TFileObject& F, const std::string& Stored, bool IsDir) {
  // found holds the file's size, time and attributes in the form an old entry's Times has, for the
  // comparison below.
  const auto size = static_cast<UInt32>(IsDir ? 0 : F.Size);
  const TNeutralHeader found{size, size, F.Time, F.Attr};
  const int i = FindName(Stored);
  // A name new to the archive is added, except by a refresh, which only updates entries the
  // archive already holds.
  if (i < 0) {
    if (Switch != swRefresh) AppendFound(F, Stored, IsDir);
    return;
  }
  // The same stored name twice in one run would give two entries of one
  // name: the first one stands. The same file found again (by two masks)
  // is nothing more to say; another file (two folders with sdNone) is not
  // added, and is named so (a move keeps it).
  if (const TCompEntry& first = FEntries[static_cast<std::size_t>(i)]; first.State != esCopy) {
    // The same file means the same path, or the same device and inode as the first entry's source.
    const bool sameFile = first.FileName == F.FileName || (first.SrcFound.Dev == F.Dev && first.SrcFound.Ino == F.Ino);
    if (!sameFile && !IsDir)
      ReportError(F.FileName, "stored as " + Stored + " like " + first.FileName + ": not added", "0",
                  msg::InvalidFileName);
    return;
  }

  const TNeutralHeader old = FEntries[static_cast<std::size_t>(i)].Times;
  // Of the attributes only read-only and folder mean anything here: the
  // archive bit is never set by Unix archivers and hidden follows the name,
  // so comparing those would make every entry they wrote look changed.
  constexpr UInt32 kCompared = faReadOnly | faDirectory;
  // Unchanged means the same unpacked size, times within one DOS step, and, when the format keeps
  // attributes, the same read-only and folder bits. Example: an entry at 10:00:04 and a file at
  // 10:00:06 of equal size are equal.
  const bool equal = old.UnpackedSize == found.UnpackedSize && SameDosTime(old.DosDateTime, found.DosDateTime) &&
                     (!FRunTraits.EntryAttributes || (old.Attributes & kCompared) == (F.Attr & kCompared));
  bool replace = false;
  if (!equal) {
    // A refresh replaces a changed entry without asking; other switches ask OnReplaceFile, whose
    // default answer is no.
    if (Switch == swRefresh) {
      replace = true;
    } else {
      const int attr = FRunTraits.EntryAttributes ? static_cast<int>(old.Attributes & 0xBF) : static_cast<int>(F.Attr);
      replace = AskRequired(OnReplaceFile, "OnReplaceFile", false, FEntries[static_cast<std::size_t>(i)].Name,
                            F.FileName, ConvertDosDate(old.DosDateTime), ConvertDosDate(found.DosDateTime),
                            old.UnpackedSize, found.UnpackedSize, attr, static_cast<int>(F.Attr));
    }
  } else if (Switch == swRefresh) {
    // An unchanged entry is nothing to refresh, yet counts as something done, so a refresh of an
    // up-to-date archive is not reported as nothing to do.
    FSomethingToDo = true;
    return;
  }
  if (replace) {
    TCompEntry& e = FEntries[static_cast<std::size_t>(i)];
    // The old name, header and times are saved so that RestoreOldEntry can put the old entry back
    // if compressing the new file fails.
    e.Saved = {e.Name, e.RawName, e.Head, e.Times, e.IsDir};
    // Replacing counts the old entry as dropped once the new one is written; Refreshing does not.
    e.Replacing = Switch != swRefresh;
    e.Refreshing = Switch == swRefresh;
    e.FileName = F.FileName;
    e.IsDir = IsDir;
    e.FileSize = IsDir ? 0 : F.Size;
    e.FileTime = F.Time;
    e.FileAttr = F.Attr;
    e.FileMode = F.Mode;
    NoteFound(e, F);
    e.Times = found;
    e.State = esCompress;
    FSomethingToDo = true;
    return;
  }
  // An entry left in place, unchanged or with its replacement declined, may instead be renamed, so
  // the found file is added beside it under the stored name; without a rename the found file is
  // left out.
  if (AskRenameDupe(i)) {
    ++FRenamed;
    AppendFound(F, Stored, IsDir);
  }
  FSomethingToDo = true;
}

bool TCompBase::AskRenameDupe(int Index) {
  if (!OnRenameDupeFile) {
    ReportError(ArchiveFile(), "OnRenameDupeFile", "0", msg::RequiredEventNotAssigned);
    return false;
  }
  TCompEntry& e = FEntries[static_cast<std::size_t>(Index)];
  // At most 100 answers are tried: no answer, an empty one or the same name ends without renaming,
  // while a name already used or longer than kMaxNameLength asks again.
  for (int attempt = 0; attempt < 100 && !GetCancel(); ++attempt) {
    const std::optional<std::string> answer = Ask(OnRenameDupeFile, std::optional<std::string>(), e.Name);
    if (!answer) return false;
    const std::string newName = ForwardSlashes(*answer);
    if (newName.empty() || newName == e.Name) return false;
    if (FindName(newName) >= 0 || newName.size() > kMaxNameLength) continue;
    // The old entry takes the new name in the index, freeing its former name for the found file
    // that AppendFound adds next.
    FNameIndex.erase(e.Name);
    e.NewName = newName;
    e.State = esRename;
    FNameIndex[newName] = Index;
    return true;
  }
  return false;
}

// ---- writing

void TCompBase::FlushCopy() {
  if (FPendingLen <= 0) return;
  // The pending range is cleared before copying, so OutputPosition reads the real stream position
  // and a raise from CopyFromOld leaves no stale range behind.
  const Int64 from = FPendingFrom, len = FPendingLen;
  FPendingFrom = -1;
  FPendingLen = 0;
  CopyFromOld(from, len);
}

bool TCompBase::CopyOldEntry(TCompEntry& E) {
  if (E.State != esCopy) return false;
  CopyKept(E);
  return true;
}

void TCompBase::CopyKept(TCompEntry& E) {
  // Kept entries are not copied at once: one whose old bytes follow the pending range joins it, so
  // entries at old offsets 100 (50 bytes) and 150 (30 bytes) become one copy of 80 bytes from 100;
  // any other starts a new range after flushing.
  const Int64 len = E.OldLength;
  // OutputPosition counts the pending bytes, so the new offset is where the entry will land once
  // the range is flushed.
  E.NewOffset = OutputPosition();
  E.NewLength = len;
  CheckOutputLimit(E.NewOffset + len);
  if (FPendingLen > 0 && FPendingFrom + FPendingLen == E.OldOffset) {
    FPendingLen += len;
  } else {
    FlushCopy();
    FPendingAt = E.NewOffset;
    FPendingFrom = E.OldOffset;
    FPendingLen = len;
  }
}

void TCompBase::RestoreOldEntry(TCompEntry& E) {
  // A name changed by AskRenameFile is taken out of the index, and the saved name points at this
  // entry again, by its position in FEntries.
  if (E.Name != E.Saved.Name) {
    FNameIndex.erase(E.Name);
    FNameIndex[E.Saved.Name] = static_cast<int>(&E - FEntries.data());
  }
  E.Name = E.Saved.Name;
  E.RawName = E.Saved.RawName;
  E.Head = E.Saved.Head;
  E.Times = E.Saved.Times;
  E.IsDir = E.Saved.IsDir;
  E.FileName.clear();
  E.Replacing = E.Refreshing = false;
  E.State = esCopy;
}

void TCompBase::WriteEntries() {
  FDropped = 0;
  // A prefix in front of the old entries, such as a self-extractor's program, starts the output as
  // a pending copy from offset 0.
  if (FPrefixLength > 0) {
    FPendingAt = FOutput->Position();
    FPendingFrom = 0;
    FPendingLen = FPrefixLength;
  }
  // Worker threads deflate the coming entries while this thread writes;
  // they stop and are joined whenever the pass ends.
  FAheadOn = FRunTraits.DeflatesAhead && FRunDeflateType != dtDeflateS && EffectiveThreadCount(ThreadCount) > 1;
  // Deflating ahead needs a format that allows it, a run that deflates and more than one effective
  // thread; FAheadNext is the next entry to consider queuing.
  FAheadNext = 0;
  // TAheadEnd resets the ahead workers and the whole-file scratch on every way out of this method,
  // whether by return or by throw.
  struct TAheadEnd {
    std::unique_ptr<TDeflateAhead>& Ahead;
    std::unique_ptr<TWholeScratch>& Scratch;
    ~TAheadEnd() {
      Ahead.reset();
      Scratch.reset();
    }
  } aheadEnd{FAhead, FWholeScratch};
  try {
    for (std::size_t i = 0; i < FEntries.size(); ++i) {
      if (GetCancel()) return;
      FilesProcessed = static_cast<Int32>(i + 1);
      // Before each entry, later entries are queued to the workers as far as their room allows.
      QueueAhead(i);
      TCompEntry& e = FEntries[i];
      switch (e.State) {
        case esCompress: {
          // A pending copy goes out before new data, so the new entry starts at the true output
          // position.
          FlushCopy();
          e.NewOffset = OutputPosition();
          const bool ok = CompressFile(e);
          // An entry cut short by a cancel is not counted as processed.
          if (GetCancel()) {
            --FilesProcessed;
            return;
          }
          if (ok) {
            e.NewLength = OutputPosition() - e.NewOffset;
            e.Added = true;
            ++FAdded;
            if (e.Replacing) {
              ++FDropped;
              Fire(OnDeleteFile, e.Saved.Name, FDropped, FMarkedForDelete);
            }
            // Moved files are remembered with their found and read identities, for DeleteSources
            // after the commit.
            if (Switch == swMove && !e.IsDir)
              FMoved.push_back({{e.FileName, e.SrcDirDev, e.SrcDirIno, e.SrcFound, e.SrcRead, e.SrcLinked}, e.Name});
          } else {
            // A failed entry is cut off the output; a replaced or refreshed one gets its old data
            // back by a copy, and a new one is dropped.
            FOutput->SetSize(e.NewOffset);
            FOutput->Seek(e.NewOffset, soBeginning);
            if (e.Replacing || e.Refreshing) {
              RestoreOldEntry(e);
              if (!CopyOldEntry(e)) {
                FRunFailed = true;
                return;
              }
            } else {
              e.State = esDrop;
            }
          }
          break;
        }
        case esCopy:
          if (!CopyOldEntry(e)) {
            FRunFailed = true;
            return;
          }
          break;
        case esDrop:
          ++FDropped;
          Fire(OnDeleteFile, e.Name, FDropped, FMarkedForDelete);
          break;
        case esRename:
          // The entry's bytes go through CopyOldEntry; its new span is measured around the copy
          // and checked against the limit, and only then does it take NewName.
          FlushCopy();
          e.NewOffset = OutputPosition();
          if (!CopyOldEntry(e)) {
            FRunFailed = true;
            return;
          }
          e.NewLength = OutputPosition() - e.NewOffset;
          CheckOutputLimit(e.NewOffset + e.NewLength);
          e.Name = e.NewName;
          break;
      }
      ProcessMessages();
    }
    FlushCopy();
  } catch (const EVskError&) {
    // Reported where it was raised: the output or the old archive failed.
    FRunFailed = true;
  }
}

void TCompBase::QueueAhead(std::size_t From) {
  if (!FAheadOn) return;
  if (FAhead) FAhead->Forget(From);
  // FAheadNext only moves forward, so an entry is offered at most once; when the workers lack
  // room, queuing stops at that entry and resumes at the next call.
  FAheadNext = std::max(FAheadNext, From);
  for (; FAheadNext < FEntries.size(); ++FAheadNext) {
    const TCompEntry& e = FEntries[FAheadNext];
    if (!WillDeflate(e)) continue;
    const auto size = static_cast<Int64>(e.FileSize);
    // The workers are created on the first entry that will be deflated, with the effective thread
    // count and the run's deflate type.
    if (!FAhead)
      FAhead = std::make_unique<TDeflateAhead>(EffectiveThreadCount(ThreadCount), FRunDeflateType, TempDir(),
                                               DeflateEngine);
    if (!FAhead->HasRoom(size)) break;
    FAhead->Queue(FAheadNext, e.FileName, size);
  }
}

bool TCompBase::WillDeflate(const TCompEntry& E) const {
  // Only files marked to compress, with data and outside StoreFilesOfType, are deflated; folders,
  // empty files and listed types are stored.
  return E.State == esCompress && !E.IsDir && E.FileSize > 0 && !InStoreList(E.FileName);
}

std::shared_ptr<TDeflatedEntry> TCompBase::TakeAhead(const TCompEntry& E, UInt64 Dev, UInt64 Ino) {
  // An entry outside FEntries has no index for the workers, so it is done here instead.
  if (!FAhead || FEntries.empty() || &E < FEntries.data() || &E >= FEntries.data() + FEntries.size()) return nullptr;
  // While the worker deflates the entry, its blocks are shown as the
  // writer's own loop would show them, once it is known to read this file.
  FAheadShown = 0;
  auto a = FAhead->Take(static_cast<std::size_t>(&E - FEntries.data()), [&](const TAheadProgress& P) {
    const Int64 done = P.Done.load(std::memory_order_acquire);
    // Progress is shown only for a file over kSmallFile whose worker reports the same device,
    // inode and size as the file opened here, in steps of at most kIoChunk; FAheadShown holds how
    // far it got, and the callback returns false once a cancel is set.
    if (done > FAheadShown && FEntrySize > kSmallFile && P.Dev.load(std::memory_order_relaxed) == Dev &&
        P.Ino.load(std::memory_order_relaxed) == Ino && P.StatSize.load(std::memory_order_relaxed) == FEntrySize) {
      while (FAheadShown < done && !GetCancel()) {
        const Int64 n = std::min<Int64>(done - FAheadShown, kIoChunk);
        FAheadShown += n;
        ProgressBytesLeft -= static_cast<double>(n);
        ProgressRoutine(FAheadShown);
      }
    }
    ProcessMessages();
    return !GetCancel();
  });
  // What the worker read must be the file opened here, at its size now.
  if (!a || a->Dev != Dev || a->Ino != Ino || a->StatSize != FEntrySize || a->Total < FEntrySize) {
    // The entry is done here after all, and shows its progress anew.
    ProgressBytesLeft += static_cast<double>(FAheadShown);
    // The bytes shown while waiting were added back to ProgressBytesLeft on the line above;
    // resetting FAheadShown lets the writer's own loop show every block.
    FAheadShown = 0;
    return nullptr;
  }
  return a;
}

bool TCompBase::WriteAhead(TCompEntry& E, const TDeflatedEntry& A, TEntryResult& R) {
  FlushCopy();
  const Int64 in = A.Total, out = A.OutputSize();
  // The result for a small file is read whole into memory and written in one call, encrypted if
  // the entry is; its progress is given once, at the end.
  if (FEntrySize <= kSmallFile) {
    std::vector<Byte> data(static_cast<std::size_t>(out));
    if (!A.ReadOutput(0, data.data(), out)) {
      ReportError(E.FileName, msg::ErrorReadingFile);
      return false;
    }
    if (!data.empty()) EncryptAndWrite(Output(), data.data(), true, static_cast<Int32>(out), kCrcNone, R.Encrypted);
  } else {
    // Written in step with the input it stands for, with the progress the
    // deflating loop gives after each block of input.
    try {
      Int64 taken = 0, written = 0;
      while (taken < in) {
        if (GetCancel()) return false;
        const Int64 n = std::min<Int64>(in - taken, kIoChunk);
        taken += n;
        // Output is written in proportion to the input taken: with 3 MiB in and 1.5 MiB out, the
        // first 1 MiB of input releases 0.5 MiB of output, and the last step writes up to the full
        // output. long double keeps out * taken from overflowing.
        const Int64 upTo =
            taken == in ? out : static_cast<Int64>(static_cast<long double>(out) * taken / static_cast<long double>(in));
        while (written < upTo) {
          const Int32 m = static_cast<Int32>(std::min<Int64>(upTo - written, kIoChunk));
          if (!A.ReadOutput(written, FBuffer.data(), m)) {
            ReportError(E.FileName, msg::ErrorReadingFile);
            return false;
          }
          // Encryption runs on the buffer in place before the write, chunk by chunk in output
          // order.
          if (R.Encrypted) Crypt->EncryptZipBuffer(FBuffer.data(), static_cast<std::size_t>(m));
          FOutput->WriteBuffer(FBuffer.data(), m);
          written += m;
        }
        // Blocks shown while waiting for the worker are not shown twice.
        if (taken > FAheadShown) {
          ProgressBytesLeft -= static_cast<double>(n);
          ProgressRoutine(taken);
        }
      }
      if (GetCancel()) return false;
    } catch (const EStreamError& e) {
      // A write failure is reported as a full disk or a writing error and raised again, which ends
      // the whole pass in WriteEntries.
      ReportError(ArchiveFile(), e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile);
      throw E_RAISE(msg::ErrorWritingToFile);
    }
  }
  // The entry's results come from the worker: the input size, the CRC, and whether the data is
  // deflated.
  R.Uncompressed = in;
  R.Crc = A.Crc;
  R.Deflated = A.Deflated;
  if (FEntrySize <= kSmallFile) {
    ProgressBytesLeft -= static_cast<double>(in);
    ProgressRoutine(in);
  }
  return true;
}

bool TCompBase::AskRenameFile(TCompEntry& E) {
  if (!OnRenameFile || E.IsDir) return false;
  const int index = static_cast<int>(&E - FEntries.data());
  for (int attempt = 0; attempt < 100 && !GetCancel(); ++attempt) {
    const std::string answer = Ask(OnRenameFile, std::string(), E.Name);
    // Only the file part of the answer counts, kept in the entry's folder: "docs/a.txt" answered
    // with "x/b.txt" becomes "docs/b.txt"; an empty part or the same name ends without renaming,
    // and a taken or too long one asks again, up to 100 times.
    const std::string part = PathFilePart(ForwardSlashes(answer));
    if (part.empty()) return false;
    const std::string candidate = PathFolderPart(E.Name) + part;
    if (candidate == E.Name) return false;
    if (FindName(candidate) >= 0 || candidate.size() > kMaxNameLength) continue;
    // The old name is removed from the index only if it points at this entry, so an entry of the
    // same name indexed elsewhere keeps its place.
    if (FindName(E.Name) == index) FNameIndex.erase(E.Name);
    E.Name = candidate;
    FNameIndex[candidate] = index;
    return true;
  }
  return false;
}

bool TCompBase::CompressFile(TCompEntry& E) {
  CurrentFileName = E.Name;
  // OnBegin may decline the entry, though its default is yes; a declined or cancelled entry
  // returns false, and WriteEntries treats it as failed.
  const bool take = Ask(OnBegin, true, FReported, E.Name, static_cast<int>(FilesProcessed));
  if (!take || GetCancel()) return false;
  if (E.State != esRename) AskRenameFile(E);
  CurrentFileName = E.Name;
  E.NewOffset = OutputPosition();
  if (!WriteEntryData(E)) return false;
  // Formats with EndsAtFinish get OnEnd only after FinishArchive, through EndDeferred; the others
  // finish each entry at once.
  if (FRunTraits.EndsAtFinish)
    FDeferredEnds.push_back(E.Name);
  else
    FinishEntry(E);
  return true;
}

void TCompBase::EndDeferred(bool Ok) {
  // The list is moved out before any handler runs, so a second call, such as EndDeferredAsFailed
  // after a completed run, finds nothing to end again.
  const std::vector<std::string> ended = std::move(FDeferredEnds);
  FDeferredEnds.clear();
  // A cancel from one of these handlers stops the run before its commit:
  // the entries after it are not in any archive, and say so.
  for (const auto& name : ended) Fire(OnEnd, FReported, name, Ok && !GetCancel() && !FRunFailed);
}

void TCompBase::EndDeferredAsFailed() {
  // Exceptions from the handlers are swallowed here, because this runs on failure paths where
  // another exception may already be on its way.
  try {
    EndDeferred(false);
  } catch (...) {
  }
}

bool TCompBase::DeflateEntry(TCompEntry& E, const THeaderWriter& Header) {
  CurrentFileName = E.Name;
  if (E.RawName.size() > kMaxNameLength) {
    ReportError(E.FileName, "name longer than 65535 bytes", "0", msg::MaxFileSizeExceeded);
    return false;
  }
  TEntryResult r;
  Crc->Reset();
  // A folder's header is written twice: started at NewOffset, then, after seeking back, completed
  // with an empty result and a zero CRC.
  if (E.IsDir) {
    Crc->Crc32 = 0;
    // A folder has no data: its started header is completed at once.
    Header(E, nullptr);
    FOutput->Seek(E.NewOffset, soBeginning);
    Header(E, &r);
    return true;
  }

  TSourceFile source;
  if (!OpenSourceFile(E.FileName, source)) return false;
  TFileStream32& src = *source.Stream;
  const struct stat& st = source.St;
  // The size is taken from the opened file, not from the scan, so a file changed since gathering
  // is measured as it is now.
  FEntrySize = source.Size();
  E.FileSize = static_cast<UInt64>(FEntrySize);
  E.FileMode = st.st_mode;
  // Encryption needs a password, data, and an archive type that supports it; storing covers empty
  // files, the store method and StoreFilesOfType.
  const bool encrypt = !Password.empty() && FEntrySize > 0 && ArcTypeCanEncrypt(ArcType());
  const bool store = FEntrySize == 0 || FRunDeflateType == dtDeflateS || InStoreList(E.FileName);
  ProgressEntryTotal = FEntrySize;
  if (FBuffer.size() < static_cast<std::size_t>(kIoChunk)) FBuffer.resize(kIoChunk);

  // Deflated ahead: the worker's single reading gave both the data and the
  // CRC the encryption header carries.
  const std::shared_ptr<TDeflatedEntry> ahead = store || !FAhead ? nullptr : TakeAhead(E, st.st_dev, st.st_ino);
  // A cancel during the wait for a worker ends the entry here.
  if (FAhead && GetCancel()) return false;

  r.Text = LooksLikeText(src.Handle());
  Header(E, nullptr);
  // cutAt lies just after the started header, in front of any encryption header; a stored copy
  // restarts there, and the compressed size is counted from it.
  const Int64 cutAt = OutputPosition();
  // A source that fits one buffer is read once and deflated in one piece
  // here, as a worker would have done it, and written as its result is.
  std::unique_ptr<TDeflatedEntry> whole;
  // Only sources up to the engine's whole-source limit take this path. DeflateWholeSource returns
  // a positive error code, a negative value when the file has outgrown the limit, or zero; a zero
  // result that read less than the file's size counts as a read error.
  if (!store && !ahead && FEntrySize <= WholeSourceLimit(DeflateEngine)) {
    if (!FWholeScratch) FWholeScratch = std::make_unique<TWholeScratch>();
    whole = std::make_unique<TDeflatedEntry>();
    FAheadShown = 0;
    const int rc = DeflateWholeSource(src, FEntrySize, DeflateEngine, FRunDeflateType, *FWholeScratch, *whole);
    if (rc > 0) {
      ReportError(E.FileName, rc);
      return false;
    }
    if (rc < 0) {
      // It grew past the buffer since it was found: streamed after all.
      whole.reset();
      if (src.Seek(0, soBeginning) != 0) {
        ReportError(E.FileName, msg::ErrorReadingFile);
        return false;
      }
    } else if (whole->Total < FEntrySize) {
      ReportError(E.FileName, msg::ErrorReadingFile);
      return false;
    }
  }
  const TDeflatedEntry* packed = ahead ? ahead.get() : whole.get();
  UInt32 headerCrc = 0;
  std::array<Byte, kZipEncryptionHeaderSize> encHead{};
  // With a worker's or whole-file result the CRC is already known, so the encryption header is
  // made from it without reading the file again.
  if (encrypt && packed) {
    headerCrc = packed->Crc;
    encHead = Crypt->MakeEncryptionHeader(Password, headerCrc);
    Write(encHead.data(), static_cast<Int64>(encHead.size()));
  } else if (encrypt) {
    // The encryption header carries the CRC, so the file is read twice.
    UInt32 c = 0xFFFFFFFFu;
    Int64 total = 0;
    for (;;) {
      if (GetCancel()) return false;
      const Int32 n = src.Read(FBuffer.data(), kIoChunk);
      if (n <= 0) break;
      UpdateCrc32(FBuffer.data(), static_cast<std::size_t>(n), c);
      total += n;
      ProcessMessages();
    }
    if (total < FEntrySize || src.Seek(0, soBeginning) != 0) {
      ReportError(E.FileName, msg::ErrorReadingFile);
      return false;
    }
    // Standard CRC-32: the value starts as all ones and is inverted at the end.
    headerCrc = c ^ 0xFFFFFFFFu;
    encHead = Crypt->MakeEncryptionHeader(Password, headerCrc);
    Write(encHead.data(), static_cast<Int64>(encHead.size()));
  }
  r.Encrypted = encrypt;
  const Int64 dataAt = OutputPosition();
  // Deflated into no fewer bytes than the file: stored at once.
  const bool storeAhead =
      packed && (packed->Store || (packed->Deflated && packed->OutputSize() >= packed->Total && packed->Total > 0));
  if (storeAhead) {
    // The progress of the deflating pass, as the writer's own loop gives
    // it (blocks shown while waiting are not shown twice); then the stored
    // copy counts the file again.
    for (Int64 taken = 0; taken < packed->Total;) {
      const Int64 n = std::min<Int64>(packed->Total - taken, kIoChunk);
      taken += n;
      // Blocks already shown while waiting for the worker are skipped; the stored copy then counts
      // the whole file again.
      if (taken <= FAheadShown) continue;
      ProgressBytesLeft -= static_cast<double>(n);
      ProgressRoutine(taken);
    }
    ProgressBytesLeft += static_cast<double>(packed->Total);
    if (src.Seek(0, soBeginning) != 0) {
      ReportError(E.FileName, msg::ErrorReadingFile);
      return false;
    }
  }
  bool ok = store || storeAhead ? CompressStored(E, src, r)
            : packed            ? WriteAhead(E, *packed, r)
                                : CompressDeflated(E, src, r);
  // Data deflated here into no fewer bytes than the input is replaced by a stored copy; with
  // encryption the cut goes back to cutAt, so the encryption header is written again.
  if (ok && r.Deflated && r.Uncompressed > 0 && OutputPosition() - dataAt >= r.Uncompressed)
    ok = StoreInstead(E, src, r, encrypt ? cutAt : dataAt, encrypt ? encHead.data() : nullptr);
  if (!ok) return false;
  NoteSourceRead(E, src.Handle(), st);
  if (encrypt && r.Crc != headerCrc) {
    // Changed between the two readings: the header's check byte is wrong.
    ReportError(E.FileName, msg::ErrorReadingFile);
    return false;
  }
  const Int64 end = OutputPosition();
  // The compressed size counts from cutAt, so it includes the encryption header.
  r.Compressed = end - cutAt;
  // Either size at or past FLimit fails the entry, before the output as a whole is checked.
  if (static_cast<UInt64>(r.Uncompressed) >= FLimit || static_cast<UInt64>(r.Compressed) >= FLimit) {
    ReportError(E.FileName, "file of 4 GiB or more", "0", msg::MaxFileSizeExceeded);
    return false;
  }
  CheckOutputLimit(end);
  Crc->Crc32 = r.Crc;
  // The header is written again at NewOffset with the results, and the position then returns to
  // the end of the data.
  FOutput->Seek(E.NewOffset, soBeginning);
  Header(E, &r);
  FOutput->Seek(end, soBeginning);
  return true;
}

bool TCompBase::StoreInstead(TCompEntry& E, TStream32& Src, TEntryResult& R, Int64 CutAt, const Byte* Header) {
  // Both streams go back: the output is cut at CutAt, discarding the deflated data, and the source
  // is read again from its start.
  FlushCopy();
  FOutput->SetSize(CutAt);
  FOutput->Seek(CutAt, soBeginning);
  if (Src.Seek(0, soBeginning) != 0) {
    ReportError(E.FileName, msg::ErrorReadingFile);
    return false;
  }
  if (R.Encrypted && Header) {
    // The cipher starts afresh for the stored copy: the keys are set as
    // the header left them, and the header is written again.
    Crypt->InitZipKeys(Password);
    Byte plain[kZipEncryptionHeaderSize];
    std::memcpy(plain, Header, sizeof plain);
    // Decrypting the written header bytes feeds the cipher the same plain bytes that encryption
    // fed it, which brings the keys to where they stood after the header; only the encrypted
    // header is written again.
    Crypt->DecryptZipBuffer(plain, sizeof plain);
    Write(Header, kZipEncryptionHeaderSize);
  }
  // The file is read again: its bytes count again in the progress.
  ProgressBytesLeft += static_cast<double>(R.Uncompressed);
  // The result is cleared except for the text flag and the encryption flag, which the stored copy
  // keeps.
  const bool text = R.Text, encrypted = R.Encrypted;
  R = TEntryResult{};
  R.Text = text;
  R.Encrypted = encrypted;
  return CompressStored(E, Src, R);
}

bool TCompBase::CompressStored(TCompEntry& E, TStream32& Src, TEntryResult& R) {
  // The CRC-32 is computed over the plain data as it is read, and each block is then written,
  // encrypted if the entry is.
  UInt32 c = 0xFFFFFFFFu;
  Int64 total = 0;
  for (;;) {
    if (GetCancel()) return false;
    const Int32 n = Src.Read(FBuffer.data(), kIoChunk);
    if (n <= 0) break;
    UpdateCrc32(FBuffer.data(), static_cast<std::size_t>(n), c);
    FlushCopy();
    EncryptAndWrite(Output(), FBuffer.data(), true, n, kCrcNone, R.Encrypted);
    total += n;
    ProgressBytesLeft -= n;
    ProgressRoutine(total);
  }
  if (GetCancel()) return false;
  // A file that shrank since it was opened fails; one that grew is stored whole as read, e.g. 1200
  // bytes read from a 1000-byte file give Uncompressed 1200.
  if (total < FEntrySize) {
    ReportError(E.FileName, msg::ErrorReadingFile);
    return false;
  }
  R.Uncompressed = total;
  R.Crc = c ^ 0xFFFFFFFFu;
  R.Deflated = false;
  return true;
}

bool TCompBase::CompressDeflated(TCompEntry& E, TStream32& Src, TEntryResult& R) {
  FlushCopy();
  Int64 total = 0;
  try {
    // A raw deflate stream writes into the output and keeps the CRC; it shares the cancel flag and
    // the progress figure, and encrypts when the entry is encrypted.
    TCompressStream cs(*FOutput, FRunDeflateType, kRawDeflateBits, kCrc32);
    cs.CryptFlag = R.Encrypted;
    cs.Crypt = Crypt;
    cs.Cancel = CancelRef();
    cs.BytesLeft = &ProgressBytesLeft;
    int rc = cs.Error();
    while (rc == 0) {
      if (GetCancel()) return false;
      const Int32 n = Src.Read(FBuffer.data(), kIoChunk);
      if (n <= 0) break;
      // A short write means the stream failed: its error code is used, or DecompressionError when
      // it gives none; a cancel inside it ends the entry without a report.
      if (cs.Write(FBuffer.data(), n) != n) {
        if (GetCancel()) return false;
        rc = cs.Error() ? cs.Error() : msg::DecompressionError;
        break;
      }
      total += n;
      ProgressRoutine(total);
    }
    if (rc == 0 && GetCancel()) return false;
    if (rc == 0 && total < FEntrySize) {
      ReportError(E.FileName, msg::ErrorReadingFile);
      return false;
    }
    // Finish flushes the last deflated bytes; any error from writing or finishing is reported
    // against the file.
    if (rc == 0) rc = cs.Finish();
    if (rc != 0) {
      ReportError(E.FileName, rc);
      return false;
    }
    R.Crc = cs.FinalCrc();
  } catch (const EStreamError& e) {
    // The output failed: the run cannot go on.
    ReportError(ArchiveFile(), e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile);
    // Raised again so that a failure of the output stops the whole run.
    throw E_RAISE(msg::ErrorWritingToFile);
  }
  R.Uncompressed = total;
  R.Deflated = true;
  return true;
}

// ---- after writing

void TCompBase::ReportNewEntries() {
  const bool allDropped =
      std::none_of(FEntries.begin(), FEntries.end(), [](const TCompEntry& e) { return e.State != esDrop; });
  if (allDropped && Switch == swDelete) return;
  // The totals sum the packed and unpacked header sizes of the kept entries.
  PackedTotal = UnpackedTotal = 0;
  for (const auto& e : FEntries) {
    if (e.State == esDrop) continue;
    const TNeutralHeader& h = e.Times;
    PackedTotal += h.PackedSize;
    UnpackedTotal += h.UnpackedSize;
  }
  // A delete run reports totals only; other runs describe each added entry to OnRead, which may
  // stop the listing by returning false.
  if (Switch == swDelete) return;
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    const TCompEntry& e = FEntries[i];
    if (!e.Added || e.State == esDrop) continue;
    DescribeEntry(e);
    if (!Fire(OnRead, FReported, e.NewOffset, static_cast<int>(i))) return;
  }
}

void TCompBase::DeleteSources() {
  if (FMoved.empty()) return;
  std::vector<std::string> present;
  // With VerifyBeforeDelete the committed archive is read back and its names sorted for binary
  // search; a source whose stored name is missing is kept and reported.
  if (VerifyBeforeDelete) {
    present = ReadBackNames();
    std::sort(present.begin(), present.end());
  }
  if (!FRemover) FRemover = std::make_unique<TSourceRemover>(DeleteOptions);
  for (const auto& m : FMoved) {
    if (VerifyBeforeDelete && !std::binary_search(present.begin(), present.end(), m.Stored)) {
      ReportError(m.Source.Path, "not found in the archive read back: kept", "0", msg::ErrorDeletingFiles);
      continue;
    }
    // Each source goes to the remover with its recorded identities; any result but deleted is
    // reported with the remover's reason.
    const TMoveResult r = FRemover->Remove(m.Source);
    if (r != TMoveResult::mrDeleted) ReportError(m.Source.Path, TSourceRemover::Reason(r), "0", msg::ErrorDeletingFiles);
  }
  FMoved.clear();
  FRemover.reset();
}

// ---- comments without a run

int TCompBase::OpenOldArchive() {
  // Loads an archive's directory for editing comments without a run; this needs a format with
  // comments. Switch is swAdd during the load and then restored, and the old file stays open for
  // SaveDirectoryChanges; the result is the entry count, or -1.
  if (!Traits().Comments) {
    ReportError(ArchiveFile(), msg::UnsupportedArcType);
    return -1;
  }
  const TSwitch saved = Switch;
  ResetRun();
  Switch = swAdd;
  Byte err = 0;
  FOld = std::make_unique<TFileStream32>(ArchiveFile(), fmOpenRead | fmShareDenyWrite, err);
  bool ok = err == 0;
  if (ok) {
    FOldSize = FOld->GetSize();
    try {
      // An empty file counts as an archive with no entries; any exception while loading counts as
      // a failure.
      ok = FOldSize == 0 || LoadOldDirectory();
    } catch (...) {
      ok = false;
    }
  } else {
    ReportError(ArchiveFile(), msg::ErrorOpeningFile);
  }
  Switch = saved;
  if (!ok) {
    FOld.reset();
    FEntries.clear();
    FNameIndex.clear();
    return -1;
  }
  FLoadedForComments = true;
  return static_cast<int>(FEntries.size());
}

std::string TCompBase::GetArchiveComment() {
  if (!Traits().Comments) {
    ReportError(ArchiveFile(), msg::UnsupportedArcType);
    return {};
  }
  return FArchiveComment;
}

bool TCompBase::SetArchiveComment(const std::string& Comment) {
  if (!Traits().Comments) {
    ReportError(ArchiveFile(), msg::UnsupportedArcType);
    return false;
  }
  if (Comment.size() > kMaxNameLength) {
    ReportError(ArchiveFile(), "comment longer than 65535 bytes", "0", msg::MaxFileSizeExceeded);
    return false;
  }
  // An unchanged comment does not mark the directory modified, so SaveDirectoryChanges has nothing
  // to write for it.
  if (Comment == FArchiveComment) return true;
  FArchiveComment = Comment;
  FDirectoryModified = true;
  return true;
}

std::string TCompBase::GetEntryComment(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FEntries.size())) return {};
  return FEntries[static_cast<std::size_t>(Index)].Comment;
}

bool TCompBase::SetEntryComment(int Index, const std::string& Comment) {
  if (!Traits().Comments) {
    ReportError(ArchiveFile(), msg::UnsupportedArcType);
    return false;
  }
  // An index out of range fails without a report.
  if (Index < 0 || Index >= static_cast<int>(FEntries.size())) return false;
  if (Comment.size() > kMaxNameLength) {
    ReportError(ArchiveFile(), "comment longer than 65535 bytes", "0", msg::MaxFileSizeExceeded);
    return false;
  }
  TCompEntry& e = FEntries[static_cast<std::size_t>(Index)];
  if (e.Comment == Comment) return true;
  e.Comment = Comment;
  FDirectoryModified = true;
  return true;
}

bool TCompBase::SaveDirectoryChanges() {
  if (!Traits().Comments) {
    ReportError(ArchiveFile(), msg::UnsupportedArcType);
    return false;
  }
  // Nothing loaded or nothing changed counts as success, unless a cancel is set.
  if (!FLoadedForComments || !FDirectoryModified || GetCancel()) return !GetCancel();
  if (!FOld) {
    ReportError(ArchiveFile(), msg::ErrorOpeningFile);
    return false;
  }
  bool ok = false;
  try {
    // A new scratch file beside the archive receives the copy and is committed in its place;
    // FOutput points at this local stream only until the end of the block.
    TTempFileStream out(fmCreate, ArchiveFile(), TempDir());
    out.Replaced = ReplacedFate();
    if (out.Handle() < 0) {
      ReportError(ArchiveFile(), msg::ErrorCreatingFile);
    } else {
      FOutput = &out;
      // The entries stay where they are: everything in front of the old
      // directory is copied as it stands.
      const Int64 keep = FCentralPos >= 0 ? FCentralPos : FOldSize;
      // Without a known directory position the whole old file is copied.
      CopyFromOld(0, keep);
      for (auto& e : FEntries) {
        // Each entry keeps its offset and length, so FinishArchive writes a directory pointing at
        // the same places.
        e.NewOffset = e.OldOffset;
        e.NewLength = e.OldLength;
      }
      FinishArchive();
      FilesProcessed = static_cast<Int32>(FEntries.size());
      // The old file is closed before the commit replaces it.
      FOld.reset();
      out.Commit();
      ok = true;
    }
  } catch (const ECancelUnwind&) {
  } catch (const EVskError&) {
    ReportError(ArchiveFile(), msg::ErrorWritingToFile);
  }
  FOutput = nullptr;
  FOld.reset();
  FLoadedForComments = false;
  FDirectoryModified = false;
  return ok;
}

}  // namespace vsk
