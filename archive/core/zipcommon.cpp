/*
 * Gathers the routines that archive readers and writers share: mapping names between disk and
 * archive, naming and opening the volumes of a split archive, writing blocks with optional
 * line-end translation and CRC tracking, and reporting errors, progress and run start and end
 * through the owner's events. Output names pass through PrepareFileName, which builds
 * CurrentFileName under FExtractDir. Volume switching runs GetNextVolumeName, then OpenNextVolume,
 * which asks the OnNextVolume handler until a file is found, then reopens the stream. A
 * process-wide hook set by SetQuestionHook answers yes/no prompts and answers no while unset.
 */
#include "archive/core/zipcommon.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/dates.h"
#include "base/keeper/runfolder.h"
#include "archive/core/diskmanager.h"
#include "archive/core/masks.h"
#include "archive/core/numbers.h"
#include "base/pump.h"
#include "platform/mime.h"
#include "base/textcase.h"

namespace vsk {

namespace {

// A function-local static, so one hook is shared by every object in the process rather than held
// per instance.
std::function<bool(const std::string&)>& QuestionHook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}

// True for an ASCII letter followed by a colon, as in "C:" or "c:\dir".
bool IsDriveSpec(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Splits only at '/' and keeps the trailing slash: "a/b/c.zip" gives "a/b/", and a bare name gives
// "".
std::string ExtractFilePath(const std::string& name) {
  const auto p = name.find_last_of('/');
  return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& name) {
  const auto p = name.find_last_of("/\\");
  return p == std::string::npos ? name : name.substr(p + 1);
}

// Returns an empty string when the current folder cannot be read, instead of throwing.
std::string CurrentDir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

// True only for an entry that exists and is not a folder; stat follows symbolic links.
bool FileExists(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

// Tries the name as given, then scans its folder for an entry of the same length that matches
// exactly up to the last dot and ignoring case from it, so "arc.z01" finds "arc.Z01"; on success
// the name is rewritten to the entry found. A name without a dot is only checked as given.
bool FindVolumeAnyCase(std::string& name) {
  if (FileExists(name)) return true;
  const std::string dir = ExtractFilePath(name);
  const std::string file = ExtractFileName(name);
  const auto dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool found = false;
  while (auto* e = readdir(d)) {
    const std::string cand = e->d_name;
    // Checking the length first keeps both suffix slices starting at the same dot offset.
    if (cand.size() != file.size() || cand.compare(0, dot, file, 0, dot) != 0) continue;
    if (!SameTextAscii(std::string_view(cand).substr(dot), std::string_view(file).substr(dot))) continue;
    if (FileExists(dir + cand)) {
      name = dir + cand;
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

void SetQuestionHook(std::function<bool(const std::string&)> Hook) { QuestionHook() = std::move(Hook); }

// With no hook installed the answer is no, so unattended runs take the negative branch.
bool AskQuestion(const std::string& Text) {
  auto& h = QuestionHook();
  return h ? h(Text) : false;
}

// ---- construction

TZipCommon::TZipCommon() : Crc(&FOwnCrc), Crypt(&FOwnCrypt), DiskManager(std::make_unique<TDiskManager>(*this)) {
  // Crc and Crypt start out pointing at the object's own instances; ProgressRoutine captures this,
  // so copies of it must not be called after the object is gone.
  BindRoutines();
}

TZipCommon::~TZipCommon() = default;

void TZipCommon::BindRoutines() {
  ProgressRoutine = [this](Int64 pos) { DoProgress(pos); };
}

// ---- folders

void TZipCommon::SetExtractDir(const std::string& Value) {
  // A non-empty value is made absolute against the current folder and stored with a trailing
  // slash.
  if (!Value.empty()) {
    std::string dir = Value;
    // A relative folder is taken from the current folder, never from the root.
    if (dir[0] != '/') dir = JoinPath(CurrentDir(), dir);
    FExtractDir = AppendSlash(dir);
    return;
  }
  // An empty value falls back to the archive's own folder, or to empty when no archive is named;
  // PrepareFileName then substitutes the current folder.
  const std::string arc = ArchiveFile();
  FExtractDir = arc.empty() ? std::string() : ExtractFilePath(arc);
}

const std::string& TZipCommon::TempDir() {
  // The getter itself replaces an unset or vanished folder with the system temp path, so reading
  // it can change FTempDir.
  if (FTempDir.empty() || !DirectoryExists(FTempDir)) FTempDir = GetTempPath();
  return FTempDir;
}

void TZipCommon::SetTempDir(const std::string& Value) {
  // A missing folder is created only when the question hook answers yes, yet the value is stored
  // either way; TempDir() later replaces a folder that still does not exist.
  if (!Value.empty() && !DirectoryExists(Value)) {
    if (AskQuestion(std::string(MessageText(26899)) + "\r\n\r\n" + Value)) ForceDirectories(Value);
  }
  FTempDir = Value;
}

// ---- cancel and errors

void TZipCommon::SetCancel(bool Value) {
  *FCancelRef = Value;
  // The flag is written through FCancelRef; setting it also reports a cancel error for the current
  // file.
  if (Value) ReportError(ArchiveFile(), CurrentFileName, "0", msg::UserCanceled);
}

void TZipCommon::ReportError(const std::string& FileName, const std::string& ExtendedMsg,
                             const std::string& VolumeID, int ECode) {
  // Once cancelled, every reported error becomes UserCanceled, so handlers see a single cause.
  if (GetCancel()) ECode = msg::UserCanceled;
  Fire(OnError, FileName, ExtendedMsg, VolumeID, ECode);
}

// ---- block routines

Int32 TZipCommon::ReadBlock(TStream32& In, void* Buffer, Int32 Count) {
  // Non-positive counts and negative read results both return 0, so callers see no difference
  // between end of stream and a read error.
  if (Count <= 0) return 0;
  const Int32 n = In.Read(Buffer, Count);
  return n < 0 ? 0 : n;
}

Int32 TZipCommon::WriteRaw(const TOutput& Out, const void* Buffer, Int32 Count) {
  // A stream's OS error is copied into errno so WriteTo can inspect it the same way as for a
  // handle.
  if (Out.Stream) {
    const Int32 n = Out.Stream->Write(Buffer, Count);
    errno = Out.Stream->LastOSError();
    return n;
  }
  auto* p = static_cast<const Byte*>(Buffer);
  Int32 done = 0;
  // Loops until all bytes are out: EINTR retries, a zero-byte write counts as a full disk by
  // setting ENOSPC, and any other failure returns the short count with errno from write.
  while (done < Count) {
    const ssize_t r = ::write(Out.Handle, p + done, static_cast<std::size_t>(Count - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<Int32>(r);
  }
  return done;
}

// Returns input bytes consumed, not output bytes written. FLastWasCR persists between calls:
// "a\nb" becomes "a\r\nb", while "\r\n" passes unchanged.
Int32 TZipCommon::WriteTranslated(const TOutput& Out, const Byte* Buffer, Int32 Count) {
  // Line feeds not preceded by a carriage return become CR LF; a CR that
  // ends one block still counts for an LF that starts the next.
  Byte out[8192 + 2];
  // out keeps two spare bytes: fill is at most 8191 before a byte is added, and one input byte
  // adds at most two.
  Int32 fill = 0, consumed = 0;
  for (Int32 i = 0; i < Count; ++i) {
    const Byte c = Buffer[i];
    if (c == '\n' && !FLastWasCR) out[fill++] = '\r';
    out[fill++] = c;
    FLastWasCR = c == '\r';
    if (fill >= 8192 || i + 1 == Count) {
      const Int32 w = WriteRaw(Out, out, fill);
      // On a short write only input flushed in earlier chunks is counted, so WriteTo sees less
      // than Count.
      if (w != fill) return consumed;
      consumed = i + 1;
      fill = 0;
    }
  }
  return consumed;
}

// A zero or negative count writes nothing and updates no CRC. On a short write, a full disk or
// exhausted quota resets FilesProcessed to 0 and raises EWriteError; any other error lowers a
// positive FilesProcessed by one and raises a general write error.
Int32 TZipCommon::WriteTo(const TOutput& Out, const void* Buffer, bool IsData, Int32 Count, int CrcKind) {
  if (Count <= 0) return 0;
  const Int32 done = IsData && TranslatesLineEnds() ? WriteTranslated(Out, static_cast<const Byte*>(Buffer), Count)
                                                    : WriteRaw(Out, Buffer, Count);
  if (done != Count) {
    // errno is saved first because the calls that build the error could overwrite it.
    const int err = errno;
    if (err == ENOSPC || err == EDQUOT) {
      FilesProcessed = 0;
      RaiseError<EWriteError>(WriteFailureName(), "", "0", msg::DiskFull);
    }
    if (FilesProcessed > 0) --FilesProcessed;
    RaiseError<E_RAISE>(WriteFailureName(), "", "0", msg::ErrorWritingToFile);
  }
  // The CRC covers the caller's bytes before line-end translation, and only for data blocks.
  if (IsData) Crc->Update(CrcKind, Buffer, static_cast<std::size_t>(Count));
  return done;
}

Int32 TZipCommon::WriteBlock(TStream32& Out, const void* Buffer, bool IsData, Int32 Count, int CrcKind) {
  return WriteTo(TOutput{-1, &Out}, Buffer, IsData, Count, CrcKind);
}

Int32 TZipCommon::WriteBlock(int Handle, const void* Buffer, bool IsData, Int32 Count, int CrcKind) {
  return WriteTo(TOutput{Handle, nullptr}, Buffer, IsData, Count, CrcKind);
}

// Encoding runs in place on Buffer before WriteBlock, so the CRC taken there covers the buffer as
// EncodeBlock left it.
Int32 TZipCommon::EncryptAndWrite(TStream32& Out, void* Buffer, bool IsData, Int32 Count, int CrcKind,
                                  bool CryptFlag) {
  if (CryptFlag && IsData && Count > 0) EncodeBlock(Buffer, Count);
  return WriteBlock(Out, Buffer, IsData, Count, CrcKind);
}

// In this class both block routines leave the buffer unchanged.
void TZipCommon::DecodeBlock(bool, void*, Int32) {}

void TZipCommon::EncodeBlock(void*, Int32) {}

// The timer starts before OnActivate fires; End reports elapsed time and deactivation only after
// Activate has run.
void TRunScope::Activate() {
  FOwner.Timer.Start();
  FActivated = true;
  FOwner.Fire(FOwner.OnActivate);
}

// FEnded makes repeated calls do nothing, and any exception from the timer or the handlers is
// swallowed, so End can run from cleanup paths.
void TRunScope::End() {
  if (FEnded) return;
  FEnded = true;
  try {
    FOwner.Timer.Stop();
    if (FActivated) {
      FOwner.Fire(FOwner.OnElapsedTime, FOwner.Timer.Elapsed());
      FOwner.Fire(FOwner.OnDeactivate);
    }
  } catch (...) {
  }
}

void TZipCommon::DoProgress(Int64 Position) {
  if (!OnProgress) return;
  // The file percentage compares Position with the entry total; the archive percentage uses bytes
  // done, total minus bytes left.
  const int byFile = Percent(static_cast<double>(ProgressEntryTotal), static_cast<double>(Position));
  const int byArchive = Percent(ProgressArchiveTotal, ProgressArchiveTotal - ProgressBytesLeft);
  ProcessMessages();
  Fire(OnProgress, static_cast<Byte>(byFile), static_cast<Byte>(byArchive));
}

// ---- names, dates, attributes

std::string TZipCommon::GetCompressMethodName(TMethodQuery Query) const {
  Query.ArcType = ArcType();
  return CompressMethodName(Query);
}

// A host system of 3 with a type whose row enables Unix modes gives a ten-character listing:
// 0x41ED with Fill '-' gives "drwxr-xr-x", and set-id bits show 's' with execute or 'S' without.
// Otherwise four DOS flags result: archive or folder, read-only, system, hidden. An invalid type
// gives "".
std::string TZipCommon::AttrToString(UInt32 Attr, char Fill, Byte HostSystem) const {
  if (!IsValidArcType(ArcType())) return {};
  const bool unixMode = HostSystem == 3 && ArcTypeRow(ArcType()).UnixModes;
  if (unixMode) {
    std::string s(10, Fill);
    if (Attr & 0x4000) s[0] = 'd';
    if (Attr & 0x100) s[1] = 'r';
    if (Attr & 0x80) s[2] = 'w';
    if ((Attr & 0x40) && (Attr & 0x800))
      s[3] = 's';
    else if (Attr & 0x800)
      s[3] = 'S';
    else if (Attr & 0x40)
      s[3] = 'x';
    if (Attr & 0x20) s[4] = 'r';
    if (Attr & 0x10) s[5] = 'w';
    if ((Attr & 0x8) && (Attr & 0x400))
      s[6] = 's';
    else if (Attr & 0x400)
      s[6] = 'S';
    else if (Attr & 0x8)
      s[6] = 'x';
    if (Attr & 0x4) s[7] = 'r';
    if (Attr & 0x2) s[8] = 'w';
    if (Attr & 0x1) s[9] = 'x';
    return s;
  }
  std::string s(4, Fill);
  if (Attr & 0x20) s[0] = 'a';
  // A folder's 'd' overwrites an 'a' already placed in the same slot.
  if (Attr & 0x10) s[0] = 'd';
  if (Attr & 0x01) s[1] = 'r';
  if (Attr & 0x04) s[2] = 's';
  if (Attr & 0x02) s[3] = 'h';
  return s;
}

void TZipCommon::SetAttribute(TvskFileAttr Attr, bool Include) {
  if (Include)
    Attributes.Include(Attr);
  else
    Attributes.Exclude(Attr);
}

void TZipCommon::SetAttributeEx(TvskFileAttr Attr, bool Include) {
  if (Include)
    AttributesEx.Include(Attr);
  else
    AttributesEx.Exclude(Attr);
}

TDateTime TZipCommon::ConvertDosDate(UInt32 Value) const { return DosDateTimeToDateTime(Value); }

// daSysDate stamps the current time in DOS format and daMaxFileDate gives every entry MaxFileDate;
// any other value keeps the file's own date.
Int32 TZipCommon::FileDateByAttribute(Int32 Date) const {
  switch (DateAttribute) {
    case daFileDate:
      return Date;
    case daSysDate:
      return static_cast<Int32>(DateTimeToDosDateTime(Now()));
    case daMaxFileDate:
      return MaxFileDate;
  }
  return Date;
}

std::string TZipCommon::StoredName(const std::string& FileName, const std::string& BaseDir) const {
  // Strips "X:" or, for a network path, server and share: "\\srv\share\a\b" keeps "\a\b", and with
  // root set leading separators go too, leaving "a\b".
  auto dropPrefix = [](std::string s, bool root) {
    if (IsDriveSpec(s)) {
      s.erase(0, 2);
    } else if (IsUncPath(s)) {
      // Server and share go with the network prefix.
      std::size_t p = 2;
      for (int part = 0; part < 2 && p != std::string::npos; ++part) {
        p = s.find_first_of("/\\", p);
        if (p != std::string::npos && part == 0) ++p;
      }
      s = p == std::string::npos ? std::string() : s.substr(p);
    }
    if (root)
      while (!s.empty() && IsSep(s[0])) s.erase(0, 1);
    return s;
  };
  // An empty prefix never matches, so with an empty BaseDir sdRelative keeps the full name.
  auto startsWith = [](const std::string& s, const std::string& prefix) {
    return !prefix.empty() && s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
  };
  switch (StoredDirNames) {
    case sdNone:
      return ExtractFileName(FileName);
    case sdAbsolute:
      return FileName;
    case sdAbsoluteNoDrv:
      return dropPrefix(FileName, false);
    case sdAbsoluteNoRoot:
      return dropPrefix(FileName, true);
    case sdRelative:
      if (startsWith(FileName, BaseDir)) return FileName.substr(BaseDir.size());
      return FileName;
    // Keeps the last folder of BaseDir by cutting a length, not by checking a prefix: BaseDir
    // "/data/photos/" and "/data/photos/a.jpg" give "photos/a.jpg".
    case sdRelativeStoreStart: {
      const std::string base = RemoveTrailingSlash(BaseDir);
      const auto slash = base.find_last_of("/\\");
      const std::size_t last = slash == std::string::npos ? base.size() : base.size() - slash - 1;
      const std::ptrdiff_t cut =
          static_cast<std::ptrdiff_t>(BaseDir.size()) - static_cast<std::ptrdiff_t>(last + 1);
      const std::size_t n = static_cast<std::size_t>(std::max<std::ptrdiff_t>(cut, 0));
      return n >= FileName.size() ? std::string() : FileName.substr(n);
    }
    case sdExplorer_Auto:
    case sdExplorer_UserDefineDefaultDir: {
      // Names below the default folder keep their sub-folders, so files
      // gathered from a tree one by one neither lose their folders nor
      // collide; others are taken relative to their scan's base.
      const std::string def = AppendSlash(DefaultDir);
      if (!DefaultDir.empty() && startsWith(FileName, def)) return FileName.substr(def.size());
      if (startsWith(FileName, BaseDir)) return FileName.substr(BaseDir.size());
      return FileName;
    }
  }
  return FileName;
}

// Each non-empty spec is first converted with StoredName against the same base, then matched as a
// mask against FileName.
bool TZipCommon::IsExcluded(const std::string& FileName, const std::string& BaseDir) const {
  for (const auto& spec : ExcludeSpec)
    if (!spec.empty() && MatchMask(FileName, StoredName(spec, BaseDir))) return true;
  return false;
}

// Returns true only when CurrentFileName names a file to create under FExtractDir.
bool TZipCommon::PrepareFileName(const std::string& Name) {
  if (Name.empty()) {
    CurrentFileName.clear();
    return false;
  }
  if (FExtractDir.empty()) SetExtractDir("");
  if (FExtractDir.empty()) FExtractDir = AppendSlash(CurrentDir());

  // The one place every reader relies on to keep output inside ExtractDir.
  if (Name.find('\0') != std::string::npos) {
    ReportError(ArchiveFile(), Name, "0", msg::InvalidFileName);
    return false;
  }
  // Separators become '/', and drive and network prefixes are dropped, so an absolute stored name
  // still lands under FExtractDir.
  std::string n = Name;
  std::replace(n.begin(), n.end(), '\\', '/');
  if (IsDriveSpec(n)) n.erase(0, 2);
  if (IsUncPath(n)) {
    std::size_t p = n.find('/', 2);
    p = p == std::string::npos ? p : n.find('/', p + 1);
    n = p == std::string::npos ? std::string() : n.substr(p);
  }
  std::vector<std::string> parts;
  bool dots = false;
  // Using <= also visits the final segment; ".." anywhere rejects the name, while empty and "."
  // segments are dropped, so "a//./b" becomes "a/b".
  for (std::size_t i = 0; i <= n.size();) {
    const std::size_t j = std::min(n.find('/', i), n.size());
    const std::string part = n.substr(i, j - i);
    if (part == "..") {
      ReportError(ArchiveFile(), Name, "0", msg::InvalidFileName);
      return false;
    }
    if (part == ".") dots = true;
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  if (parts.empty()) {
    // "." and "./" (archivers write one for the folder they were started
    // in) name the destination itself: there is nothing to make for them.
    if (dots) {
      CurrentFileName = FExtractDir;
      return false;
    }
    ReportError(ArchiveFile(), Name, "0", msg::InvalidFileName);
    return false;
  }
  std::string rel;
  // Without stored folders only the last segment remains, so "x/y/z.txt" extracts as "z.txt"
  // directly in FExtractDir.
  if (UseStoredDirs) {
    for (std::size_t i = 0; i < parts.size(); ++i) rel += (i ? "/" : "") + parts[i];
  } else {
    rel = parts.back();
  }
  CurrentFileName = FExtractDir + rel;
  return true;
}

// ---- volumes

std::string TZipCommon::GetNextVolumeName(const std::string& Name, int Number) {
  // Number counts from 0 and replaces the last extension: with VolLetter 'z', "arc.zip" gives
  // "arc.z00" for 0, "arc.z12" for 12 and "arc.150" for 150.
  if (Name.empty() || Number < 0) return {};
  const std::string dir = ExtractFilePath(Name);
  const std::string file = ExtractFileName(Name);
  const auto dot = file.rfind('.');
  std::string start = dir + (dot == std::string::npos ? file : file.substr(0, dot));
  // "arc.part01.rar" with Number 0 gives "arc.part02.rar", padded to the first name's width. Other
  // names wrap at 100, and VolLetter, which persists between calls, advances whenever the wrapped
  // number is 0, including the first call.
  if (ArcTypeRow(ArcType()).PartNamedVolumes) {
    const std::string base = ExtractFileName(start);
    const auto d2 = base.rfind('.');
    const std::string ext = d2 == std::string::npos ? std::string() : base.substr(d2);
    const bool numbered = ext.size() > 5 && SameTextAscii(ext.substr(0, 5), ".part") &&
                          ext.find_first_not_of("0123456789", 5) == std::string::npos;
    if (numbered) {
      // As many digits as the first volume's name has (archivers write up
      // to four), more only when the number needs them.
      const std::size_t width = ext.size() - 5;
      std::string num = std::to_string(Number + 2);
      if (num.size() < width) num.insert(0, width - num.size(), '0');
      return start.substr(0, start.size() - ext.size()) + ext.substr(0, 5) + num + ".rar";
    }
    Number %= 100;
    if (Number == 0) VolLetter = static_cast<char>(VolLetter + 1);
  }
  std::string ext;
  if (Number < 10)
    ext = std::string(".") + VolLetter + "0" + std::to_string(Number);
  else if (Number < 100)
    ext = std::string(".") + VolLetter + std::to_string(Number);
  else
    ext = "." + std::to_string(Number);
  return start + ext;
}

bool TZipCommon::OpenNextVolume(std::string& VolumeName, int VolumeNumber) {
  // Numbers above 999 are refused before the handler is asked.
  if (VolumeNumber > 999) {
    ReportError(VolumeName, "", std::to_string(VolumeNumber), 25251);
    return false;
  }
  return OpenNextVolume(VolumeName, std::to_string(VolumeNumber));
}

bool TZipCommon::OpenNextVolume(std::string& VolumeName, const std::string& VolumeID) {
  if (VolumeName.empty()) {
    ReportError(VolumeName, "", VolumeID, msg::InvalidFileName);
    return false;
  }
  if (!OnNextVolume) {
    ReportError(ArchiveFile(), "OnNextVolumeFile", "0", msg::RequiredEventNotAssigned);
    return false;
  }
  // A bare name is looked for in the current folder.
  if (VolumeName.find('/') == std::string::npos) VolumeName = JoinPath(CurrentDir(), VolumeName);
  bool exists = FindVolumeAnyCase(VolumeName);
  // The handler is asked even when the guessed volume exists, with exists passed along; it is
  // asked again until it names an existing file, and returning no name cancels the run.
  for (;;) {
    std::optional<std::string> next = Ask(OnNextVolume, std::nullopt, VolumeName, VolumeID, exists);
    if (!next) {
      SetCancel(true);
      return false;
    }
    VolumeName = std::move(*next);
    exists = FindVolumeAnyCase(VolumeName);
    if (exists) break;
  }
  // VolNum advances only on success, so the next switch names the following volume.
  ++VolNum;
  return true;
}

bool TZipCommon::SwitchToNextVolume(std::unique_ptr<TStream32>& Stream, std::string& VolumeName) {
  if (!OnNextVolume) return false;
  VolumeName = GetNextVolumeName(VolumeName, VolNum);
  if (!OpenNextVolume(VolumeName, VolNum)) return false;
  // The old stream is released before the next opens; after an open error, the error is reported,
  // ArcSize is set to 0 and the new stream object is still installed.
  Stream.reset();
  Byte err = 0;
  auto s = std::make_unique<TFileStream32>(VolumeName, fmOpenRead | fmShareDenyNone, err);
  if (err != 0) {
    ReportError(ArchiveFile(), msg::ErrorOpeningFile);
    ArcSize = 0;
  } else {
    ArcSize = s->GetSize();
  }
  Stream = std::move(s);
  return true;
}

// ---- library routines

std::string GetTempFileName(const std::string& TempDir) {
  // Falls back from the given folder to the system temp path, then to "/tmp", creating the folder
  // when it is missing.
  std::string dir = !TempDir.empty() && DirectoryExists(TempDir) ? TempDir : GetTempPath();
  if (dir.empty()) dir = "/tmp";
  if (!DirectoryExists(dir)) ForceDirectories(dir);
  // In the run's own folder there, which the next run sweeps after a kill.
  const std::string name = keeper::MakeScratchFile(RemoveTrailingSlash(dir));
  // An empty scratch name raises instead of returning an unusable path.
  if (name.empty()) throw E_RAISE(msg::ErrorCreatingFile);
  return name;
}

// Numbers are clamped to 0..999. For "arc.zip" and 3, nvChangeFilename gives "ar3.zip" ("arc3.zip"
// with ShortNames, which keeps up to 8 - digits characters of the stem); the other mode gives
// "arc.zi3", and 12 gives "arc.z12".
std::string NumberedName(const std::string& Name, int Number, TNextVolumeName Mode, bool ShortNames) {
  const std::string digits = std::to_string(std::clamp(Number, 0, 999));
  const std::string dir = ExtractFilePath(Name);
  const std::string file = ExtractFileName(Name);
  const auto dot = file.rfind('.');
  const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  const auto nd = static_cast<std::ptrdiff_t>(digits.size());
  if (Mode == nvChangeFilename) {
    std::ptrdiff_t keep = ShortNames ? 8 - nd : static_cast<std::ptrdiff_t>(stem.size()) - nd;
    keep = std::clamp<std::ptrdiff_t>(keep, 0, static_cast<std::ptrdiff_t>(stem.size()));
    return dir + stem.substr(0, static_cast<std::size_t>(keep)) + digits + ext;
  }
  if (ext.empty()) return dir + stem + digits;
  const std::ptrdiff_t keep = std::clamp<std::ptrdiff_t>(4 - nd, 0, static_cast<std::ptrdiff_t>(ext.size()));
  return dir + stem + ext.substr(0, static_cast<std::size_t>(keep)) + digits;
}

// Without a MIME comment the upper-cased last extension is used, so "a/b.tar.gz" gives "GZ File"
// and a name without a dot gives " File".
std::string GetFileTypeName(const std::string& FileName) {
  const std::string comment = MimeComment(MimeTypeOfName(FileName));
  if (!comment.empty()) return comment;
  const auto slash = FileName.find_last_of('/');
  const std::string base = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  const auto dot = base.rfind('.');
  return AsciiUpperCase(dot == std::string::npos ? std::string() : base.substr(dot + 1)) + " File";
}

}  // namespace vsk
