#include "archive/core/unbase.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "base/dates.h"
#include "base/paths.h"
#include "base/tempstream.h"
#include "archive/core/arctype.h"
#include "archive/core/diskmanager.h"
#include "archive/core/fileprims.h"
#include "archive/core/selection.h"
#include "base/pump.h"
#include "base/textcase.h"

namespace vsk {

TUnBase::TUnBase() { RecurseDirs = true; }

TUnBase::~TUnBase() = default;

int TUnBase::Extract() { return Run(kActionExtract); }

int TUnBase::TestArchive() { return Run(kActionTest); }

bool TUnBase::OpensOwnArchive() const { return ArcTypeRow(ArcType()).OpensOwnArchive; }

int TUnBase::Run(Byte RunAction) {
  *CancelRef() = false;
  Action = RunAction;
  FilesProcessed = 0;
  FReported.Encrypted = PasswordFailed = false;
  NewestEntryDate = 0;
  PackedTotal = UnpackedTotal = 0;
  ProgressArchiveTotal = ProgressBytesLeft = 0;
  ProgressEntryTotal = 0;
  // What the run learns stays its own: the options are left as they are.
  FPassword.clear();
  FPasswordsFound = Passwords;
  FTranslating = AsciiTranslation && TranslatesText();
  FEntryOverwrite = OverwriteMode;
  FArchiveIds.clear();
  FEntry = nullptr;
  FWritten = 0;
  FReported.Outcome = eoPending;
  FReported.OutcomeReason.clear();
  FReported.KeptAs.clear();
  FWalk.Close();
  const std::string saved = ArchiveFile();
  // A reader that writes into a folder of its choosing when none was given
  // (the archive's) has it only for the run.
  const std::string savedDir = FExtractDir;

  TRunScope run(*this);
  try {
    if (ArchiveFile().empty()) RaiseError(ArchiveFile(), "", "0", msg::FileNotFound);
    if (DiskManager->PrepareDrive(FolderOrDot(ArchiveFile()), 0, false)) {
      run.Activate();
      bool open = true;
      if (!OpensOwnArchive()) {
        Byte err = 0;
        auto s = std::make_unique<TFileStream32>(ArchiveFile(), fmOpenRead | fmShareDenyNone, err);
        if (err != 0) {
          ReportError(ArchiveFile(), msg::ErrorOpeningFile);
          open = false;
        } else {
          NoteArchiveStream(s.get());
          ArchiveStream = std::move(s);
        }
      } else {
        // Its library opens the archive, yet no output may replace it.
        NoteArchiveVolume(ArchiveFile());
      }
      if (open) {
        CurrentFileName.clear();
        // The time the run reports is that of the entries.
        Timer.Start();
        ExtractArchive();
      }
    }
  } catch (...) {
    // The caller learns of failures through OnError and the count.
  }
  try {
    // An entry the run was cut off in (its reader kept it) leaves nothing,
    // and gets its verdict.
    if (FEntry) FEntry->Abandon();
  } catch (...) {
  }
  // What was written and passed before anything stopped the run counts,
  // also when a full disk stopped it.
  FilesProcessed = FWritten;
  run.End();
  FArchiveFile = saved;
  FExtractDir = savedDir;
  ArchiveStream.reset();
  FArchiveIds.clear();
  FWalk.Close();
  return FilesProcessed;
}

TReaderEntry& TReaderEntry::operator=(TReaderEntry&& Other) noexcept {
  if (this == &Other) return *this;
  try {
    Abandon();
  } catch (...) {
  }
  FBase = Other.FBase;
  FDirectory = Other.FDirectory;
  FOutput = std::move(Other.FOutput);
  FSink = std::move(Other.FSink);
  if (FSink) FSink->FEntry = this;
  FPartsPass = Other.FPartsPass;
  FWriteFailed = Other.FWriteFailed;
  FUnixMode = Other.FUnixMode;
  FStagedCalls = Other.FStagedCalls;
  FDatedHandle = Other.FDatedHandle;
  FDatedAs = Other.FDatedAs;
  Other.FBase = nullptr;
  Other.FOutput.reset();
  if (FBase && FBase->FEntry == &Other) FBase->FEntry = this;
  return *this;
}

TReaderEntry::~TReaderEntry() {
  if (!FBase) return;
  // Forgotten, or an error cuts the run off: the entry fails, and nothing
  // of it is left. Its OnEnd comes after the error that ended it.
  try {
    Abandon();
  } catch (...) {
  }
  FBase = nullptr;
}

TEntrySink* TReaderEntry::Open() {
  if (!FBase) return nullptr;
  if (FSink) return FSink.get();
  int handle = -1;
  if (!FBase->OpenSink(*this, handle)) return nullptr;
  if (handle >= 0)
    FSink = std::make_unique<TFileSink>(*FBase, this, handle);
  else
    FSink = std::make_unique<TCountingSink>(*FBase, this);
  return FSink.get();
}

TEntrySink* TReaderEntry::Adopt(int& File, bool Dated, UInt32 DosDateTime) {
  int handle = -1;
  if (!FBase || !FBase->AdoptSink(*this, handle, File, Dated, DosDateTime)) return nullptr;
  FSink = std::make_unique<TFileSink>(*FBase, this, handle);
  return FSink.get();
}

void TReaderEntry::Close(int Handle, UInt32 DosDateTime, UInt32 Attributes) {
  if (FBase) FBase->CloseSink(*this, Handle, DosDateTime, Attributes);
}

bool TReaderEntry::Matches(Byte Kind, UInt32 StoredCrc) const {
  if (!FBase) return false;
  const UInt32 reg = Kind == kCrc16 ? FBase->Crc->Crc16 : FBase->Crc->Crc32;
  return StoredCrc == reg || StoredCrc == (reg ^ 0xFFFFFFFFu);
}

bool TReaderEntry::End(bool Pass, bool ReportFailure) {
  if (!FBase) return false;
  return FBase->EndEntry(*this, Pass, ReportFailure);
}

void TReaderEntry::Fail(TEntryOutcome Outcome) {
  if (!FBase) return;
  FOutput.reset();
  FBase->FReported.Outcome = Outcome;
  FBase->EndEntry(*this, false, true);
}

void TReaderEntry::CutShort() {
  if (FBase) Fail(FBase->GetCancel() ? eoCancelled : eoFailedCheck);
}

void TReaderEntry::Abandon() {
  if (!FBase) return;
  if (FDirectory) {
    // A folder has no verdict of its own to give.
    if (FBase->FEntry == this) FBase->FEntry = nullptr;
    FBase = nullptr;
    return;
  }
  // Cut off by an error raised while it was decoded: a failed write said
  // so where it was raised (eoCannotWrite), so what is left is its data.
  const TEntryOutcome now = FBase->FReported.Outcome;
  Fail(now != eoPending && now != eoWritten ? now : FBase->GetCancel() ? eoCancelled : eoFailedCheck);
}

TReaderEntry TUnBase::StartEntry(const TEntryInfo& Info) {
  // An entry its reader still holds (a split file whose rest did not come)
  // ends before the next begins.
  if (FEntry) FEntry->Abandon();
  FLookedUp.Valid = false;
  FReported.Outcome = eoPending;
  FReported.OutcomeReason.clear();
  FReported.KeptAs.clear();
  FReported.Name = Info.Name;
  FReported.Encrypted = Info.Encrypted;
  FReported.UnpackedSize = Info.UnpackedSize;
  FReported.DosDateTime = Info.DosDateTime;
  if (Testing()) {
    FReported.OutputName = FReported.Name;
  } else {
    // A name refused here is reported by the naming itself: the outcome
    // is set first, so its OnError reads it.
    FReported.Outcome = eoRefusedName;
    if (!PrepareFileName(FReported.Name)) {
      SkipEntryData(Info.UnpackedSize);
      return {};
    }
    FReported.Outcome = eoPending;
    FReported.OutputName = CurrentFileName;
  }
  if (Info.RefusalCode != 0) {
    FReported.Outcome = Info.LinkReason                                  ? eoRefusedLink
                        : Info.RefusalCode == msg::EncryptedNotSupported ? eoEncrypted
                        : Info.RefusalCode == msg::SameInputOutput       ? eoRefusedVolume
                                                                         : eoRefusedName;
    if (Info.LinkReason) FReported.OutcomeReason = Info.LinkReason;
    ReportError(FReported.OutputName, Info.RefusalDetail, "0", Info.RefusalCode);
    SkipEntryData(Info.UnpackedSize);
    return {};
  }
  TReaderEntry entry;
  entry.FBase = this;
  entry.FDirectory = Info.Directory;
  entry.FUnixMode = Info.UnixMode & 0777;
  FEntry = &entry;
  if (!BeginEntry(Info.Directory)) {
    FEntry = nullptr;
    entry.FBase = nullptr;
    if (FReported.Outcome == eoPending) FReported.Outcome = GetCancel() ? eoCancelled : eoSkipped;
    SkipEntryData(Info.UnpackedSize);
    // An output refused after OnBegin gets its verdict, as it would when
    // the refusal came at its opening.
    if (FReported.Outcome == eoRefusedName || FReported.Outcome == eoRefusedVolume ||
        FReported.Outcome == eoCannotWrite)
      FireEnd(false, false);
    return {};
  }
  if (!Info.MethodSupported && !Info.Directory) {
    // Known before any output exists: nothing is created for the entry (an
    // existing file of its name stays), and the entries after it still come.
    FReported.Outcome = eoUnsupported;
    ReportError(Info.UnsupportedFile.empty() ? FReported.OutputName : Info.UnsupportedFile, Info.UnsupportedCode);
    SkipEntryData(Info.UnpackedSize);
    entry.Fail(eoUnsupported);
    return {};
  }
  return entry;
}

void TUnBase::RefuseLink(TEntryInfo& Info, const std::string& Target, const char* Reason) const {
  if (Testing()) return;
  Info.RefusalCode = msg::UnknownFileType;
  Info.RefusalDetail = Target.empty() ? std::string(Reason) : std::string(Reason) + " to " + Target;
  Info.LinkReason = Reason;
}

void TUnBase::ReportError(const std::string& FileName, const std::string& ExtendedMsg, const std::string& VolumeID,
                          int ECode) {
  const int error = errno;
  if (FEntry && FEntry->FOutput && (ECode == msg::ErrorWritingToFile || ECode == msg::DiskFull)) {
    // A write of the output failed: the entry leaves nothing.
    FEntry->FWriteFailed = true;
    FReported.Outcome = eoCannotWrite;
    if (FReported.OutcomeReason.empty() && error != 0) FReported.OutcomeReason = std::strerror(error);
  }
  TZipCommon::ReportError(FileName, ExtendedMsg, VolumeID, ECode);
}

void TUnBase::SetCancel(bool Value) {
  // The cancel's report tells of the entry in work, which it ends as
  // cancelled; between entries, of none.
  if (Value && !GetCancel()) {
    const bool inWork = FEntry && !FEntry->FDirectory;
    FReported.Outcome = inWork ? eoCancelled : eoPending;
    if (!inWork) FReported.OutcomeReason.clear();
  }
  TZipCommon::SetCancel(Value);
}

void TUnBase::CannotWrite(int Error, int Code) {
  FReported.Outcome = eoCannotWrite;
  FReported.OutcomeReason = Error != 0 ? std::strerror(Error) : std::string();
  ReportError(FReported.OutputName, Code);
}

bool TUnBase::RefusesTarget(int Folder, const std::string& Leaf, bool& Exists) {
  struct stat st;
  Exists = fstatat(Folder, Leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!Exists) return false;
  if (IsArchiveFile(st.st_dev, st.st_ino)) {
    FReported.Outcome = eoRefusedVolume;
    ReportError(FReported.OutputName, msg::SameInputOutput);
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    // A link, a folder or a device at the name: nothing is made there.
    FReported.Outcome = eoRefusedName;
    ReportError(FReported.OutputName, msg::ErrorOpeningFile);
    return true;
  }
  if (ReadOnlyUnasked(st)) {
    CannotWrite(EACCES, msg::ErrorOpeningFile);
    return true;
  }
  return false;
}

bool TUnBase::ReadOnlyUnasked(const struct stat& St) const {
  // Decided by the mode bits, not by access(): the owner's write bit is
  // the read-only attribute, and root may write anything.
  return !ConfirmOverwrites && S_ISREG(St.st_mode) && (St.st_mode & S_IWUSR) == 0;
}

bool TUnBase::PlaceOutput(TReaderEntry& Entry, bool Pass) {
  if (!Entry.FOutput) return Pass;
  const std::unique_ptr<TEntryOutput> out = std::move(Entry.FOutput);
  if (GetCancel()) {
    // A cancelled entry leaves nothing: an existing file stays as it was.
    FReported.Outcome = eoCancelled;
    return false;
  }
  if (Entry.FWriteFailed) {
    FReported.Outcome = eoCannotWrite;
    return false;
  }
  // The folder it was staged in must still be the one the output's path
  // leads to: one moved away or swapped for a link meanwhile (by code that
  // ran outside the library since) gets nothing.
  if (BelowExtractDir(FReported.OutputName) && OutsideCalls() != Entry.FStagedCalls) {
    std::string leaf;
    const auto now = WalkToOutputFolder(FReported.OutputName, leaf, false) < 0 ? nullptr : FWalk.Last();
    if (!now || now->Dev != out->FolderHandle().Dev || now->Ino != out->FolderHandle().Ino) {
      FReported.Outcome = eoRefusedName;
      ReportError(FReported.OutputName, msg::ErrorOpeningFile);
      return false;
    }
  }
  // A free name takes the output at once (a damaged one too, for salvage);
  // a file the user agreed to is replaced (it goes to the Trash). Else
  // what stands there now is looked at again: a volume noted or a link
  // made meanwhile refuses the output still, a damaged entry never
  // replaces a file, and a file nobody agreed to is asked about first.
  if (!Pass) {
    // Kept for salvage only: none of the entry's date or attributes make
    // it look like a sound file.
    futimens(out->Handle(), nullptr);
    fchmod(out->Handle(), 0666 & ~ProcessUmask());
  }
  const bool agreed = FAgreedOutput.Present && FAgreedName == FReported.OutputName;
  keeper::TKeepResult placed = agreed && Pass ? out->Replace(FAgreedOutput, FReported.OutputName) : out->PlaceNew();
  if (placed == keeper::krTaken || placed == keeper::krNotAgreed) {
    bool exists = false;
    if (RefusesTarget(out->Folder(), out->Leaf(), exists)) return false;
    if (!Pass) {
      FReported.Outcome = eoFailedCheck;
      return false;
    }
    const keeper::TFileId standing = keeper::IdentityAt(out->Folder(), out->Leaf());
    if (!standing.Present) {
      placed = out->PlaceNew();
    } else if (AgreesToLateFile()) {
      placed = out->Replace(standing, FReported.OutputName);
    } else {
      if (FReported.Outcome == eoPending) FReported.Outcome = GetCancel() ? eoCancelled : eoSkipped;
      return false;
    }
  }
  if (placed != keeper::krDone) {
    if (out->CloseFailed()) {
      // The output could not be written out whole: nothing was replaced.
      CannotWrite(errno, msg::ErrorClosingFile);
    } else {
      CannotWrite(placed == keeper::krFailed ? errno : EEXIST, msg::ErrorWritingToFile);
    }
    return false;
  }
  FReported.Outcome = Pass ? eoWritten : eoKeptDamaged;
  if (!Pass) FReported.KeptAs = FReported.OutputName;
  return Pass;
}

bool TUnBase::AgreesToLateFile() {
  // Unasked (ConfirmOverwrites off), the overwrite mode agreed to any file.
  if (!ConfirmOverwrites) return OverwriteMode == omOverwrite;
  // A file that took the name while the entry was decoded (another program
  // saving there) is asked about like one that stood there at the start;
  // the answer is for that very file. A new name cannot be taken now: the
  // output was made for this one.
  if (!OnFileExists) {
    ReportError(FReported.OutputName, "OnFileExists", "0", msg::RequiredEventNotAssigned);
    return false;
  }
  const TExistsAnswer answer = Ask(OnFileExists, TExistsAnswer{}, FReported.OutputName);
  FEntryOverwrite = answer.Mode;
  if (GetCancel() || FEntryOverwrite != omOverwrite) return false;
  if (!answer.NewName.empty() && answer.NewName != FReported.OutputName) {
    FReported.Outcome = eoCannotWrite;
    FReported.OutcomeReason = std::strerror(EEXIST);
    ReportError(FReported.OutputName, msg::ErrorWritingToFile);
    return false;
  }
  return true;
}

bool TUnBase::EndEntry(TReaderEntry& Entry, bool Pass, bool ReportFailure) {
  if (FEntry == &Entry) FEntry = nullptr;
  Entry.FBase = nullptr;
  // A file split over volumes is judged by all of its parts.
  Pass = Pass && Entry.FPartsPass && !GetCancel();
  const bool hadOutput = Entry.FOutput != nullptr;
  Pass = PlaceOutput(Entry, Pass) && Pass;
  if (FReported.Outcome == eoPending || (FReported.Outcome == eoWritten && !Pass)) {
    FReported.Outcome = Pass                                    ? eoWritten
                        : GetCancel()                           ? eoCancelled
                        : FReported.Encrypted && PasswordFailed ? eoEncrypted
                                                                : eoFailedCheck;
  }
  // Only what was written (or, testing, decoded and passed) counts.
  if (Pass && !Entry.FDirectory && (Testing() || hadOutput)) FilesProcessed = ++FWritten;
  // A folder had no OnBegin: it gets no OnEnd either.
  if (!Entry.FDirectory) FireEnd(Pass, ReportFailure);
  return Pass;
}

void TUnBase::FireEnd(bool Pass, bool ReportFailure) {
  // An output refused or not made was reported as such already.
  const bool reported =
      FReported.Outcome == eoRefusedName || FReported.Outcome == eoRefusedVolume || FReported.Outcome == eoCannotWrite;
  if (OnEnd)
    Fire(OnEnd, FReported, FReported.OutputName, Pass);
  else if (!Pass && ReportFailure && !reported)
    ReportError(FReported.OutputName, msg::CrcFailed);
}

bool TUnBase::BeginEntry(bool IsDirectory) {
  if (IsDirectory) return true;
  TTimerPause pause(Timer);
  FilesProcessed = FWritten;
  const std::string& shown = Testing() ? FReported.Name : FReported.OutputName;
  const bool take = Ask(OnBegin, true, FReported, shown, static_cast<int>(FilesProcessed));
  if (GetCancel() || !take) return false;
  if (Testing()) return true;
  FAgreedOutput = {};
  FAgreedName.clear();
  FEntryOverwrite = OverwriteMode;
  if (!ConfirmOverwrites) return FEntryOverwrite == omOverwrite && !RefusesArchiveOutput();
  FEntryOverwrite = omOverwrite;
  // Looked at through the walked folders: a name behind a link on the way
  // is outside the destination, neither asked about nor touched (its output
  // is refused when it opens).
  struct stat st;
  if (LookUpOutput(st, false) == 0) {
    if (!OnFileExists) {
      // Nobody to ask: the file stays, and the entry, which began, is not
      // written (its end says so).
      FReported.Outcome = eoCannotWrite;
      FReported.OutcomeReason = "OnFileExists not assigned";
      ReportError(FReported.OutputName, "OnFileExists", "0", msg::RequiredEventNotAssigned);
      FEntryOverwrite = omSkip;
    } else {
      for (;;) {
        const TExistsAnswer answer =
            Ask(OnFileExists, TExistsAnswer{FEntryOverwrite, std::string()}, FReported.OutputName);
        FEntryOverwrite = answer.Mode;
        if (GetCancel() || FEntryOverwrite == omSkip) break;
        // Names compare exactly: "A.BIN" is another file than "a.bin".
        if (answer.NewName.empty() || answer.NewName == FReported.OutputName) break;
        if (!TakeNewOutputName(answer.NewName)) return false;
        if (LookUpOutput(st, false) != 0) break;
      }
    }
    // The answer agreed to the very file that stands at the name now.
    if (!GetCancel() && FEntryOverwrite == omOverwrite && LookUpOutput(st, false) == 0) {
      FAgreedOutput = keeper::TFileId::Of(st);
      FAgreedName = FReported.OutputName;
    }
    if (!GetCancel() && FEntryOverwrite == omOverwrite && RefusesArchiveOutput()) return false;
    // A folder at the name cannot be replaced. A read-only file is left as
    // it is: the output replaces it by a rename once it has passed.
    if (!GetCancel() && FEntryOverwrite == omOverwrite && LookUpOutput(st, false) == 0 && S_ISDIR(st.st_mode)) {
      FReported.Outcome = eoCannotWrite;
      ReportError(FReported.OutputName, msg::ErrorWritingToFile);
      return false;
    }
  }
  return !GetCancel() && FEntryOverwrite == omOverwrite && !FReported.OutputName.empty();
}

bool TUnBase::TakeNewOutputName(const std::string& NewName) {
  // A relative name is taken in the folder of the output it renames, as the
  // program does for a bare name; no name may climb out with "..".
  for (const std::string_view part : PathParts(NewName)) {
    if (part == "..") {
      FReported.Outcome = eoRefusedName;
      ReportError(NewName, msg::InvalidFileName);
      return false;
    }
  }
  FReported.OutputName = NewName[0] == '/' ? NewName : JoinPath(ParentFolder(FReported.OutputName), NewName);
  return true;
}

void TUnBase::NoteArchiveVolume(const std::string& Name) {
  struct stat st;
  if (stat(Name.c_str(), &st) == 0 && !IsArchiveFile(st.st_dev, st.st_ino))
    FArchiveIds.emplace_back(st.st_dev, st.st_ino);
}

void TUnBase::NoteArchiveStream(const TStream32* Stream) {
  const auto* file = dynamic_cast<const THandleStream32*>(Stream);
  struct stat st;
  if (file && fstat(file->Handle(), &st) == 0 && !IsArchiveFile(st.st_dev, st.st_ino))
    FArchiveIds.emplace_back(st.st_dev, st.st_ino);
}

namespace {

// A volume's name as it is looked for: the extension in any case.
std::string VolumeKey(const std::string& Leaf) {
  const auto dot = Leaf.rfind('.');
  return dot == std::string::npos ? Leaf : Leaf.substr(0, dot) + AsciiLowerCase(Leaf.substr(dot));
}

}  // namespace

void TUnBase::NoteVolumesNamed(const std::vector<std::string>& Names) {
  std::map<std::string, std::set<std::string>> wanted;
  for (const std::string& name : Names) wanted[PathFolderPart(name)].insert(VolumeKey(PathFilePart(name)));
  for (const auto& [folder, keys] : wanted) {
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) continue;
    std::vector<std::string> found;
    while (const dirent* e = readdir(d))
      if (keys.count(VolumeKey(e->d_name)) != 0) found.push_back(folder + e->d_name);
    closedir(d);
    for (const std::string& name : found) {
      struct stat st;
      if (stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) NoteArchiveVolume(name);
    }
  }
}

void TUnBase::NoteFirstVolume(const std::string& Opened, std::initializer_list<const char*> Exts) {
  const auto slash = Opened.rfind('/');
  const auto dot = Opened.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
  // Only a numbered volume (".a03", ".c02") has a first volume of another name.
  const std::string ext = Opened.substr(dot + 1);
  const std::size_t letter = !ext.empty() && std::isalpha(static_cast<unsigned char>(ext[0])) ? 1 : 0;
  if (ext.size() < letter + 2 || ext.find_first_not_of("0123456789", letter) != std::string::npos) return;
  const std::string stem = Opened.substr(0, dot);
  for (const char* first : Exts) {
    std::string name = stem + first;
    if (FindVolumeAnyCase(name)) NoteArchiveVolume(name);
  }
}

bool TUnBase::IsArchiveFile(UInt64 Dev, UInt64 Ino) const {
  const auto id = std::make_pair(Dev, Ino);
  return std::find(FArchiveIds.begin(), FArchiveIds.end(), id) != FArchiveIds.end() ||
         std::find(FOuterIds.begin(), FOuterIds.end(), id) != FOuterIds.end();
}

void TUnBase::ProtectOuterFiles(const TUnBase& Outer) {
  FOuterIds = Outer.FOuterIds;
  FOuterIds.insert(FOuterIds.end(), Outer.FArchiveIds.begin(), Outer.FArchiveIds.end());
}

bool TUnBase::RefusesArchiveOutput() {
  struct stat st;
  if (LookUpOutput(st, true) != 0 || !IsArchiveFile(st.st_dev, st.st_ino)) return false;
  FReported.Outcome = eoRefusedVolume;
  ReportError(FReported.OutputName, msg::SameInputOutput);
  return true;
}

unsigned long TUnBase::OutsideCalls() const { return HandlerCalls + PumpCalls(); }

bool TUnBase::BelowExtractDir(const std::string& Path) const {
  const std::string& root = FExtractDir;
  return !root.empty() && Path.size() > root.size() && Path.compare(0, root.size(), root) == 0;
}

// The folders from ExtractDir down to the output are entered (and made where
// missing) refusing every symbolic link on the way, so a link planted by an
// earlier entry cannot carry the output out of the destination.
int TUnBase::WalkToOutputFolder(const std::string& Path, std::string& Leaf, bool Create) {
  const std::string& root = FExtractDir;
  auto parts = PathParts(std::string_view(Path).substr(root.size()));
  if (parts.empty()) {
    errno = ENOENT;
    return -1;
  }
  Leaf = std::string(parts.back());
  parts.pop_back();
  return FWalk.Open(root, parts, Create, OutsideCalls());
}

int TUnBase::StatOutput(struct stat& St, bool Follow) {
  if (BelowExtractDir(FReported.OutputName)) {
    std::string leaf;
    const int dir = WalkToOutputFolder(FReported.OutputName, leaf, false);
    if (dir >= 0) return fstatat(dir, leaf.c_str(), &St, Follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    // A folder on the way is missing, a link or no folder: nothing below
    // the destination is there, and what lies outside is not looked at.
    return errno != 0 ? errno : ENOENT;
  }
  // A name the user chose: the path as it resolves.
  const char* name = FReported.OutputName.c_str();
  return (Follow ? ::stat(name, &St) : ::lstat(name, &St)) == 0 ? 0 : errno;
}

int TUnBase::LookUpOutput(struct stat& St, bool Follow) {
  // What lstat found serves stat as well, unless it found a link; and it
  // serves the next lstat of the same name while nothing could change it.
  TLookedUp& l = FLookedUp;
  if (!l.Valid || l.Path != FReported.OutputName || l.OutsideCalls != OutsideCalls()) {
    l.Error = StatOutput(l.St, false);
    l.Path = FReported.OutputName;
    l.OutsideCalls = OutsideCalls();
  }
  // The lstat is the last look an entry takes before its output is made.
  l.Valid = Follow;
  if (l.Error != 0) return l.Error;
  if (Follow && S_ISLNK(l.St.st_mode)) return StatOutput(St, true);
  St = l.St;
  return 0;
}

bool TUnBase::AdoptSink(TReaderEntry& Entry, int& Handle, int& File, bool Dated, UInt32 DosDateTime) {
  Handle = -1;
  if (Action != kActionExtract || Entry.FOutput || FReported.OutputName.empty() ||
      (FReported.Encrypted && PasswordFailed) || !BelowExtractDir(FReported.OutputName))
    return false;
  std::string leaf;
  auto folder = OpenOutputFolder(leaf);
  if (!folder) return false;
  const int dir = folder->Fd;
  // Linked later into this folder: it must be on the same file system. An
  // output to be refused is left to the opening of the sink, which reports it.
  struct stat file, target;
  if (fstat(File, &file) != 0 || folder->Dev != file.st_dev) return false;
  auto out = std::make_unique<TEntryOutput>(std::move(folder), leaf);
  if (fstatat(dir, leaf.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(target.st_mode) || IsArchiveFile(target.st_dev, target.st_ino) || ReadOnlyUnasked(target)))
    return false;
  out->Adopt(File);
  Entry.FStagedCalls = OutsideCalls();
  Entry.FOutput = std::move(out);
  Handle = Entry.FOutput->Handle();
  Entry.FDatedHandle = Dated ? Handle : -1;
  Entry.FDatedAs = DosDateTime;
  return true;
}

std::shared_ptr<TFolderHandle> TUnBase::OpenOutputFolder(std::string& Leaf) {
  if (BelowExtractDir(FReported.OutputName))
    return WalkToOutputFolder(FReported.OutputName, Leaf, true) < 0 ? nullptr : FWalk.Last();
  // A name the user chose: taken as given.
  const auto slash = FReported.OutputName.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == FReported.OutputName.size()) {
    errno = EINVAL;
    return nullptr;
  }
  Leaf = FReported.OutputName.substr(slash + 1);
  const std::string dir = FReported.OutputName.substr(0, slash + 1);
  if (!DirectoryExists(dir)) ForceDirectories(dir);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    errno = error;
    return nullptr;
  }
  return std::make_shared<TFolderHandle>(fd, st.st_dev, st.st_ino);
}

bool TUnBase::StageOutput(TReaderEntry& Entry) {
  std::string leaf;
  auto folder = OpenOutputFolder(leaf);
  if (!folder) {
    const int error = errno;
    if (error == ELOOP) {
      // A link on the way: the output would land outside. (A file on the
      // way is no danger: the output cannot be written, for that reason.)
      FReported.Outcome = eoRefusedName;
      ReportError(FReported.OutputName, msg::ErrorOpeningFile);
    } else {
      CannotWrite(error, msg::ErrorOpeningFile);
    }
    return false;
  }
  const int dir = folder->Fd;
  auto out = std::make_unique<TEntryOutput>(std::move(folder), leaf);
  bool exists = false;
  if (RefusesTarget(dir, leaf, exists)) return false;
  Entry.FStagedCalls = OutsideCalls();
  if (!out->Stage()) {
    CannotWrite(errno, msg::ErrorOpeningFile);
    return false;
  }
  Entry.FOutput = std::move(out);
  return true;
}

bool TUnBase::OpenSink(TReaderEntry& Entry, int& Handle) {
  Handle = -1;
  if (FReported.Encrypted && PasswordFailed) return true;
  if (FReported.OutputName.empty()) return false;
  if (Testing()) return true;
  // A later part of a split file goes on in the output of the first.
  if (!Entry.FOutput && !StageOutput(Entry)) return false;
  Handle = Entry.FOutput->Handle();
  return Handle >= 0;
}

bool TUnBase::CreateEntryFolder() {
  if (Testing() || !CreateStoredDirs || FReported.OutputName.empty()) return true;
  const std::string& root = FExtractDir;
  if (root.empty() || FReported.OutputName.compare(0, root.size(), root) != 0)
    return ForceDirectories(FReported.OutputName);
  TFolderWalk::TStop stop;
  if (FWalk.Open(root, PathParts(std::string_view(FReported.OutputName).substr(root.size())), true, OutsideCalls(),
                 &stop) >= 0)
    return true;
  // A folder that cannot be made ends the walk quietly; a name on the way
  // that is a link or no folder is refused.
  if (stop == TFolderWalk::wsEnter) ReportError(FReported.OutputName, msg::ErrorCreatingDir);
  return stop == TFolderWalk::wsMake;
}

bool TUnBase::GetEntryPassword() {
  TTimerPause pause(Timer);
  if (ReadArchive(FEncryptionHeader, 12) != 12) {
    ReportError(FReported.OutputName, msg::BadFileHeader);
    return false;
  }
  if (CheckPassword(FEncryptionHeader)) return true;
  for (const auto& p : FPasswordsFound) {
    FPassword = p;
    if (CheckPassword(FEncryptionHeader)) return true;
  }
  if (!OnGetPassword) {
    ReportError(FReported.OutputName, "OnGetPassword", "0", msg::RequiredEventNotAssigned);
    return false;
  }
  for (int i = 0; i < PasswordAttempts; ++i) {
    if (GetCancel()) return false;
    std::optional<std::string> answer = AskPassword(FPassword);
    if (!answer) {
      ReportError(FReported.OutputName, msg::InvalidPassword);
      return false;
    }
    FPassword = std::move(*answer);
    if (CheckPassword(FEncryptionHeader)) {
      FPasswordsFound.insert(FPasswordsFound.begin(), FPassword);
      return true;
    }
    FPassword.clear();
    ReportError(FReported.OutputName, msg::InvalidPassword);
  }
  return false;
}

std::optional<std::string> TUnBase::AskPassword(const std::string& Tried) {
  return Ask(OnGetPassword, std::optional<std::string>(), FReported.OutputName, Tried);
}

bool TUnBase::SelectsEntry(std::string_view Name) const {
  static const std::vector<std::string> kNone;
  return IsEntrySelected(Name, FileSpec, kNone, RecurseDirs);
}

bool TUnBase::OutputDate(UInt32 DosDateTime, UInt32& Date) const {
  Date = DateAttribute == daMaxFileDate ? NewestEntryDate : DosDateTime;
  return DateAttribute != daSysDate;
}

void TUnBase::CloseSink(TReaderEntry& Entry, int Handle, UInt32 DosDateTime, UInt32 Attributes) {
  if (Testing()) {
    FReported.OutputName = FReported.Name;
    return;
  }
  if (Handle < 0) return;
  UInt32 date = 0;
  if (!OutputDate(DosDateTime, date)) date = DateTimeToDosDateTime(Now());
  if (Handle != Entry.FDatedHandle || date != Entry.FDatedAs) SetFileHandleDosTime(Handle, date);
  Entry.FDatedHandle = -1;
  if (RestoreFileAttr && Entry.FUnixMode != 0) {
    // The bits as stored, narrowed by the user's umask as for any file the
    // user makes: an entry stored writable by all does not come out so.
    fchmod(Handle, Entry.FUnixMode & ~ProcessUmask());
  } else if (RestoreFileAttr && Attributes != 0x20 && (Attributes & 0x01)) {
    // Read-only clears the write bits; hidden and system have no meaning here.
    struct stat st;
    if (fstat(Handle, &st) == 0) fchmod(Handle, st.st_mode & 07555);
  }
  // The staged output stays open until its verdict places it.
}

void TUnBase::DecodeEntry(const std::function<void()>& Decode) {
  try {
    Decode();
  } catch (const EVskError& e) {
    if (e.Code == msg::DiskFull) throw;
  }
}

Int32 TUnBase::ReadArchive(void* Buffer, Int32 Count) {
  return ArchiveStream ? ReadBlock(*ArchiveStream, Buffer, Count) : 0;
}

void TUnBase::SkipEntryData(Int64 Size) {
  ProgressBytesLeft -= static_cast<double>(Size);
  if (ProgressBytesLeft < 0) ProgressBytesLeft = 0;
  ProgressRoutine(ProgressEntryTotal);
}

}  // namespace vsk
