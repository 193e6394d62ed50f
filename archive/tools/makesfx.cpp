/*
 * Builds a self-extracting program by copying a stub file and then the archive, byte for byte,
 * into a scratch file beside the target, and for archive types whose table row asks for it
 * rewrites the zip offsets to allow for the stub. Activate clears the shared cancel flag and runs
 * Build, turning each exception into a reported error and false. Build detects the archive type
 * again, refuses an output that is the input, asks MayReplaceTarget, then appends, slides, commits
 * and marks the result executable. SlideZipOffset works from the zip record positions that this
 * detection left in the shared state.
 */
#include "archive/tools/makesfx.h"

#include <sys/stat.h>

#include <new>
#include <vector>

#include "archive/core/arctype.h"
#include "base/tempstream.h"
#include "platform/dynlib.h"
#include "base/textcase.h"

namespace vsk {

namespace {

// The largest value a 32-bit zip offset field can hold; MovedOffset rejects any sum above it.
constexpr Int64 kMaxZipOffset = 0xFFFFFFFFll;
constexpr const char* kSlideError = "SlideZipOffset error...";

bool IsRegularFile(const std::string& Name, struct stat& St) {
  return !Name.empty() && ::stat(Name.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool ReadAt(TStream32& F, Int64 Pos, void* Buffer, Int32 Count) {
  if (F.Seek(Pos, soBeginning) != Pos) return false;
  auto* p = static_cast<Byte*>(Buffer);
  // Read may return fewer bytes than asked, so it loops. A result of 0 or less (end of file or
  // error) before Count bytes fails the whole read.
  for (Int32 done = 0; done < Count;) {
    const Int32 n = F.Read(p + done, Count - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

bool WriteAt(TStream32& F, Int64 Pos, const void* Buffer, Int32 Count) {
  return F.Seek(Pos, soBeginning) == Pos && F.Write(Buffer, Count) == Count;
}

// Offset + Shift when the sum is a valid 32-bit zip offset.
bool MovedOffset(UInt32 Offset, Int64 Shift, UInt32& Moved) {
  // Summed in 64 bits so that a negative or too large result is caught. For example, 0xFFFFFF00 +
  // 0x200 = 0x1000000FF is above the limit, so it gives false.
  const Int64 v = static_cast<Int64>(Offset) + Shift;
  if (v < 0 || v > kMaxZipOffset) return false;
  Moved = static_cast<UInt32>(v);
  return true;
}

}  // namespace

TMakeSFX::TMakeSFX() : FSfxStubDir(AppendSlash(ProgramDir())) {}

void TMakeSFX::SetArchiveFile(const std::string& Value) {
  TZipCommon::SetArchiveFile(Value);
  // Only fills an empty name, so once set, the target stays the same when the archive changes
  // later.
  if (FTargetFile.empty()) FTargetFile = TargetFile();
}

std::string TMakeSFX::TargetFile() const {
  struct stat st;
  // Only the file name is lowered and cut at its last dot, so a dot in the folder part is ignored.
  // For example, "/d/Backup.ZIP" gives "/d/backup.exe" and "/d/readme" gives "/d/readme.exe".
  if (!FTargetFile.empty() || !IsRegularFile(ArchiveFile(), st)) return FTargetFile;
  const std::string& archive = ArchiveFile();
  const auto slash = archive.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = AsciiLowerCase(archive.substr(start));
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return archive.substr(0, start) + name + ".exe";
}

void TMakeSFX::SetSfxStubDir(const std::string& Value) {
  FSfxStubDir = !Value.empty() && DirectoryExists(Value) ? AppendSlash(Value) : GetTempPath();
}

std::string TMakeSFX::StubFileName(TArcType Type) {
  const std::string_view word = ArcTypeRow(Type).SfxStub;
  if (word.empty()) return {};
  return "vsk_" + std::string(word) + ".SFX";
}

bool TMakeSFX::Activate() {
  *CancelRef() = false;
  try {
    return Build();
  } catch (const ECancelUnwind&) {
  } catch (const EVskError&) {
    // Reported where it was raised.
  } catch (const std::bad_alloc&) {
    ReportError(ArchiveFile(), msg::OutOfMemory);
  } catch (const std::exception& e) {
    // Any other library exception is reported as a failure to write the target.
    ReportError(TargetFile(), e.what(), "0", msg::ErrorWritingToFile);
  }
  return false;
}

bool TMakeSFX::MayReplaceTarget(const std::string& Target) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as an existing target and is asked
  // about.
  if (::lstat(Target.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) {
    ReportError(Target, msg::ErrorOpeningFile);
    return false;
  }
  if (!OnFileExists) {
    ReportError(Target, "OnFileExists", "0", msg::RequiredEventNotAssigned);
    *CancelRef() = true;
    return false;
  }
  const TOverwriteMode mode =
      Ask(OnFileExists, omOverwrite, Target, UnixTimeToDateTime(static_cast<Int64>(st.st_mtime)));
  // Any answer other than omOverwrite cancels; the result is read from the cancel flag.
  if (mode != omOverwrite) *CancelRef() = true;
  return !GetCancel();
}

bool TMakeSFX::Build() {
  const std::string archive = ArchiveFile();
  struct stat in;
  if (!IsRegularFile(archive, in)) RaiseError(archive, "", "0", msg::FileNotFound);
  // Type and zip offsets as the file is now, not as it was when named.
  try {
    FArcType = DetectArcType(archive);
  } catch (const EFOpenError&) {
    RaiseError(archive, "", "0", msg::ErrorOpeningFile);
  }

  const std::string target = TargetFile();
  struct stat out;
  // Same device and inode catches the input reached through another path or a hard link.
  if (::stat(target.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
    RaiseError(target, "", "0", msg::SameInputOutput);
  if (!MayReplaceTarget(target)) return false;

  const std::string stubName = StubFileName(ArcType());
  if (stubName.empty()) RaiseError(archive, "", "0", msg::UnsupportedArcType);
  const std::string stubPath = AppendSlash(FSfxStubDir) + stubName;
  struct stat stubStat;
  if (!IsRegularFile(stubPath, stubStat)) RaiseError(stubPath, "", "0", msg::FileNotFound);

  TTempFileStream program(fmCreate, target);
  if (program.Handle() < 0) {
    ReportError(target, msg::ErrorOpeningFile);
    return false;
  }
  // Copies Source to the end of the program; its size, or -1 after a
  // reported failure.
  const auto append = [&](const std::string& Source) -> Int64 {
    Byte err = 0;
    TFileStream32 from(Source, fmOpenRead | fmShareDenyNone, err);
    if (err != 0) {
      ReportError(Source, msg::ErrorOpeningFile);
      return -1;
    }
    try {
      return program.CopyFrom(from, 0, CancelRef());
    } catch (const EReadError&) {
      ReportError(Source, msg::ErrorReadingFile);
    } catch (const EWriteError& e) {
      ReportError(target, e.Code != 0 ? e.Code : msg::ErrorWritingToFile);
    }
    return -1;
  };
  // The stub's size is how far into the program the archive starts, and so the amount every zip
  // offset moves.
  const Int64 stubSize = append(stubPath);
  if (stubSize < 0 || append(archive) < 0 || GetCancel()) return false;

  if (ArcTypeRow(ArcType()).SfxSlidesOffsets && !SlideZipOffset(program, stubSize)) {
    if (ShowMessageHook) {
      TTimerPause pause(Timer);
      ShowMessageHook(kSlideError);
    }
    // The notice is for the user; a caller learns the reason here.
    ReportError(archive, kSlideError, "0", msg::BadFileHeader);
    return false;
  }
  try {
    program.Commit();
  } catch (const EWriteError& e) {
    ReportError(target, e.Code != 0 ? e.Code : msg::ErrorWritingToFile);
    return false;
  }
  // A program: executable wherever it is readable.
  struct stat made;
  const std::string& written = program.TargetName();
  if (::stat(written.c_str(), &made) == 0)
    ::chmod(written.c_str(), (made.st_mode & 07777) | ((made.st_mode & 0444) >> 2));
  return true;
}

bool TMakeSFX::SlideZipOffset(TStream32& F, Int64 Slide) {
  // Needs an end record found by detection. The directory comes from detection too, or is empty in
  // an archive with no entries.
  if (!(ZipRecFlags & kZipEndFound) || ZipEndPos < 0 || Slide < 0) return false;
  Int64 central = 0;
  if (ZipRecFlags & kZipCentralFound)
    central = ArcOffset;
  else if (ZipEndRec.EntriesTotal == 0 && ZipEndRec.CentralDirSize == 0)
    central = ZipEndPos;  // an empty archive: its directory is empty too
  else
    return false;

  // Each stored offset moves to where its record now is: by the prefix the
  // archive may already have had, plus the stub.
  const Int64 shift = ZipOffsetShift + Slide;
  const Int64 end = ZipEndPos + Slide;
  TZipCrypt crypt;
  // Positions are those found in the archive file, moved by Slide into the program.
  Int64 pos = central + Slide;
  while (pos < end) {
    Byte rec[TZipCentralRecord::Size];
    bool enc = false;
    if (!ReadAt(F, pos, rec, sizeof rec) ||
        ClassifyZipSignature(GetLE32(rec), kZipCentralKind, enc) != kZipCentralKind)
      return false;
    std::vector<Byte> name;
    if (enc) {
      // The name is enciphered on from the fixed part, so both are
      // deciphered and enciphered again together.
      crypt.DecryptZipHeader(rec, kZipCentralKind);
      // The central record's name, extra and comment lengths are at 28, 30 and 32. They are read
      // after deciphering, so next is computed from plain values.
      name.resize(GetLE16(rec + 28));
      if (!name.empty() && !ReadAt(F, pos + sizeof rec, name.data(), static_cast<Int32>(name.size()))) return false;
      crypt.DecryptZipHeaderCont(name.data(), name.size());
    }
    const Int64 next = pos + static_cast<Int64>(sizeof rec) + GetLE16(rec + 28) + GetLE16(rec + 30) + GetLE16(rec + 32);
    UInt32 local = 0;
    // The local header offset at 42 moves by the archive's earlier prefix plus the stub. For
    // example, with no prefix and an 0x8000-byte stub, 0 becomes 0x8000.
    if (!MovedOffset(GetLE32(rec + 42), shift, local)) return false;
    PutLE32(rec + 42, local);
    if (enc) {
      crypt.EncryptZipHeader(rec, kZipCentralKind);
      crypt.EncryptZipHeaderCont(name.data(), name.size());
    }
    if (!WriteAt(F, pos, rec, sizeof rec)) return false;
    if (!name.empty() && !WriteAt(F, pos + sizeof rec, name.data(), static_cast<Int32>(name.size()))) return false;
    pos = next;
  }
  // The walk must land exactly on the end record; overshooting means the lengths did not match the
  // layout.
  if (pos != end) return false;

  Byte rec[TZipEndRecord::Size];
  bool enc = false;
  if (!ReadAt(F, end, rec, sizeof rec) || ClassifyZipSignature(GetLE32(rec), kZipEndKind, enc) != kZipEndKind)
    return false;
  if (enc) crypt.DecryptZipHeader(rec, kZipEndKind);
  UInt32 directory = 0;
  // The directory offset at 16 is set to where the directory now is, not added to the stored
  // value. For example, central 0x1200 with Slide 0x8000 gives 0x9200.
  if (!MovedOffset(0, central + Slide, directory)) return false;
  PutLE32(rec + 16, directory);
  if (enc) crypt.EncryptZipHeader(rec, kZipEndKind);
  return WriteAt(F, end, rec, sizeof rec);
}

}  // namespace vsk
