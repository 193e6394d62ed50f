#include "archive/formats/uu/uuencode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "base/dates.h"
#include "base/keeper/staged.h"
#include "base/paths.h"
#include "base/tempstream.h"
#include "archive/formats/uu/uucodec.h"
#include "archive/core/paths.h"
#include "base/textcase.h"

namespace vsk {

namespace {

constexpr Int32 kReadBlock = 32768;
constexpr std::size_t kOutBlock = 32768;
constexpr Int64 kLinesPerKByte = 16;
// The lines before the data count as three, in the first file and in every part.
constexpr Int64 kHeaderLines = 3;
// Part numbers are written with at most three digits.
constexpr int kMaxPart = 999;
constexpr std::size_t kBase64LineBytes = 57;
constexpr const char* kCrLf = "\r\n";
constexpr const char* kProductName = "Brevane";
constexpr const char* kProductAddress = "https://brevane.example/";

struct TMode {
  const char* Label;  // 9 characters
  const char* Ext;
  std::string_view Alphabet;
  std::size_t LineBytes;
  bool Base64;
};

const TMode& ModeOf(TCompressMethod Method) {
  static const TMode uu{"UUEncode ", ".UUE", kUuAlphabet, kUuFullLineBytes, false};
  static const TMode xx{"XXEncode ", ".XXE", kXxAlphabet, kUuFullLineBytes, false};
  static const TMode b64{"B64Encode", ".MIM", kBase64Alphabet, kBase64LineBytes, true};
  return Method == cmXXEncode ? xx : Method == cmBase64 ? b64 : uu;
}

// Where the extension of the file part begins; npos when it has none (a
// leading dot marks a hidden name, not an extension).
std::size_t ExtensionAt(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.find_last_of('.');
  return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

std::string UpperExt(const std::string& name) {
  const auto at = ExtensionAt(name);
  return at == std::string::npos ? std::string() : AsciiUpperCase(name.substr(at));
}

std::string ContentType(const std::string& Name) {
  const std::string ext = UpperExt(Name);
  if (ext == ".HTM") return "text/html";
  if (ext == ".TXT") return "text/plain; Charset=US-ASCII";
  if (ext == ".GIF") return "image/gif";
  if (ext == ".JPG") return "image/jpeg";
  if (ext == ".AIF") return "audio/aiff";
  if (ext == ".AU" || ext == ".SND") return "audio/basic";
  if (ext == ".AVI") return "video/avi";
  if (ext == ".RTF") return "text/rtf";
  return "application/octet-stream";
}

// Count bytes as groups of four characters; a short group is filled with
// zero bits. Padded: the characters that stand for no byte are "=", as
// Base64 decoders need to restore the exact length.
void AppendGroups(std::string& Out, std::string_view A, const Byte* Data, std::size_t Count, bool Padded) {
  for (std::size_t i = 0; i < Count; i += 3) {
    const std::size_t n = std::min<std::size_t>(3, Count - i);
    const unsigned b1 = Data[i], b2 = n > 1 ? Data[i + 1] : 0, b3 = n > 2 ? Data[i + 2] : 0;
    Out += A[b1 >> 2];
    Out += A[(b1 << 4 | b2 >> 4) & 63];
    Out += Padded && n < 2 ? '=' : A[(b2 << 2 | b3 >> 6) & 63];
    Out += Padded && n < 3 ? '=' : A[b3 & 63];
  }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

// The files of one text: lines are gathered in a buffer that goes through
// the write routine when it fills and when a file ends. The files are one
// set of the keeper's, staged beside their names and placed together: a
// run that fails, is cancelled or killed leaves every name as it was, and
// a kill while they are placed leaves the old set or the new one.
class TUUEncode::TTextWriter {
 public:
  TTextWriter(TUUEncode& Owner, int Dir) : O(Owner), FSet(Dir) { FBuf.reserve(kOutBlock + 128); }

  // Starts the next file, Name, in place of Agreed (not Present: the name
  // must be free; Mode: the permissions of the file agreed to); raises
  // 25235 when it cannot be made.
  void Open(const std::string& Name, const keeper::TFileId& Agreed, mode_t Mode) {
    keeper::TStagedFile* f = FSet.Add(PathFilePart(Name));
    if (!f) O.RaiseError(Name, "", "0", msg::ErrorOpeningFile);
    FStream = std::make_unique<THandleStream32>(f->Handle());
    FNames.push_back(Name);
    FAgreed.push_back(Agreed);
    FModes.push_back(Mode);
  }

  void Put(std::string_view Text) {
    FBuf.append(Text);
    if (FBuf.size() >= kOutBlock) Flush();
  }

  // Writes out the buffer and closes the current file, dated Date when
  // Date is not negative. A file replacing a read-only one keeps its
  // mode, but its owner may write it again.
  void Close(Int64 Date) {
    Flush();
    keeper::TStagedFile& f = FSet.Member(FSet.Size() - 1);
    if (Date >= 0) {
      struct timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_NOW;
      times[1].tv_sec = static_cast<time_t>(Date);
      times[1].tv_nsec = 0;
      futimens(f.Handle(), times);
    }
    if (FAgreed.back().IsFile()) fchmod(f.Handle(), (FModes.back() & 07777) | S_IWUSR);
    FStream.reset();
    f.Park();
  }

  // Every file takes its name, together; the replaced ones go as Fate
  // says, once all are placed.
  keeper::TKeepResult Commit(keeper::TReplaced Fate) { return FSet.Commit(FAgreed, Fate); }

  std::size_t Count() const { return FNames.size(); }

 private:
  void Flush() {
    if (FBuf.empty()) return;
    O.WriteBlock(*FStream, FBuf.data(), false, static_cast<Int32>(FBuf.size()), kCrcNone);
    O.PackedTotal += static_cast<double>(FBuf.size());
    FBuf.clear();
  }

  TUUEncode& O;
  keeper::TStagedSet FSet;
  std::unique_ptr<THandleStream32> FStream;  // the file in work
  std::vector<std::string> FNames;
  std::vector<keeper::TFileId> FAgreed;
  std::vector<mode_t> FModes;
  std::string FBuf;
};

TUUEncode::TUUEncode() {
  FOwnExt = FDefaultExt = ".UUE";
  FSupportedMethods = {cmUUEncode, cmXXEncode, cmBase64};
  FCompressMethod = cmUUEncode;
  FArcType = atNA;
}

TUUEncode::~TUUEncode() = default;

void TUUEncode::SetArchiveFile(const std::string& Value) {
  *CancelRef() = false;
  ArcSize = 0;
  if (Value.empty()) {
    FArchiveFile.clear();
    FArcType = atNA;
    return;
  }
  FArchiveFile = ForwardSlashes(Value);
  const auto at = ExtensionAt(FArchiveFile);
  FOutFilename = (at == std::string::npos ? FArchiveFile : FArchiveFile.substr(0, at)) + FDefaultExt;
  FArcType = atUUE;
}

void TUUEncode::SetArcType(TArcType) { FArcType = FArchiveFile.empty() ? atNA : atUUE; }

void TUUEncode::SetOutFilename(const std::string& Value) {
  if (Value == ".") {
    FOutFilename.clear();
    return;
  }
  std::string name = ForwardSlashes(Value);
  if (!name.empty() && ExtensionAt(name) == std::string::npos) name += FDefaultExt;
  FOutFilename = name;
}

int TUUEncode::Compress() {
  FFilesWritten = 0;
  FilesProcessed = 0;
  PackedTotal = UnpackedTotal = 0;
  *CancelRef() = false;
  TRunScope run(*this);
  try {
    RunJob(run);
  } catch (const ECancelUnwind&) {
  } catch (...) {
    // Reported where it was raised.
  }
  run.End();
  return FFilesWritten > 0 ? 1 : 0;
}

void TUUEncode::RunJob(TRunScope& Run) {
  if (FOutFilename.empty()) RaiseError(ArchiveFile(), "OutFile", "0", msg::InvalidFileName);
  if (Switch == swDelete) RaiseError(ArchiveFile(), "", "0", msg::UnsupportedArcType);

  struct stat in;
  const bool haveInput = !ArchiveFile().empty() && stat(ArchiveFile().c_str(), &in) == 0;
  struct stat out;
  FAgreed.clear();
  if (lstat(FOutFilename.c_str(), &out) == 0 &&
      !MayReplaceOutput(FOutFilename, haveInput ? static_cast<Int64>(in.st_dev) : -1,
                        haveInput ? static_cast<Int64>(in.st_ino) : -1))
    return;
  if (GetCancel()) return;

  Run.Activate();
  const std::string name = PathFilePart(ArchiveFile());
  CurrentFileName = name;
  const bool take = Ask(OnBegin, true, FReported, name, 0);
  if (!take || GetCancel()) return;
  FilesProcessed = 1;
  const bool done = Encode();
  Fire(OnEnd, FReported, name, done && !GetCancel());
}

bool TUUEncode::MayReplaceOutput(const std::string& Name, Int64 InputDev, Int64 InputIno) {
  struct stat st;
  if (stat(Name.c_str(), &st) == 0 && static_cast<Int64>(st.st_dev) == InputDev &&
      static_cast<Int64>(st.st_ino) == InputIno) {
    ReportError(ArchiveFile(), Name, "0", msg::SameInputOutput);
    return false;
  }
  // What the question is about: only this very file is replaced.
  struct stat standing;
  if (lstat(Name.c_str(), &standing) != 0) return true;
  // Each output is asked about afresh, from the mode the caller set.
  if (OverwriteMode != omOverwrite) {
    if (!OnFileExists) {
      ReportError(Name, "OnFileExists", "0", msg::RequiredEventNotAssigned);
      return false;
    }
    struct stat ost;
    const Int64 date = lstat(Name.c_str(), &ost) == 0 ? static_cast<Int64>(ost.st_mtime) : 0;
    const TOverwriteMode mode = Ask(OnFileExists, OverwriteMode, Name, UnixTimeToDateTime(date));
    if (GetCancel() || mode != omOverwrite) return false;
  }
  // A read-only file, a folder or a special file is replaced only when the
  // owner says so, and folders and special files not even then.
  const Int32 attr = FileDosAttributes(Name);
  if (attr >= 0 && (attr & (faReadOnly | faSysFile | faDirectory)) != 0) {
    if (!OnNonWriteableArchive) {
      ReportError(Name, "OnNonWriteableArchive", "0", msg::RequiredEventNotAssigned);
      return false;
    }
    if (!Ask(OnNonWriteableArchive, false, Name) || GetCancel()) return false;
    if (attr & (faDirectory | faSysFile)) {
      ReportError(Name, attr & faDirectory ? 25107 : 25106);
      return false;
    }
  }
  FAgreed[Name] = {keeper::TFileId::Of(standing), standing.st_mode};
  return true;
}

bool TUUEncode::Encode() {
  // The encoded file has no size limit; its failed open ends the run.
  TSourceFile source;
  if (!OpenSourceFile(ArchiveFile(), source, UINT64_MAX, "")) {
    if (GetCancel()) throw ECancelUnwind{};
    throw E_RAISE(msg::ErrorOpeningFile);
  }
  TFileStream32& in = *source.Stream;
  const struct stat& ist = source.St;
  const Int64 size = ist.st_size;
  ArcSize = size;
  ProgressEntryTotal = size;
  ProgressArchiveTotal = ProgressBytesLeft = static_cast<double>(size);
  UnpackedTotal = static_cast<double>(size);
  const TMode& mode = ModeOf(FCompressMethod);
  FDefaultExt = mode.Ext;
  const std::string_view A = mode.Alphabet;
  const Int64 date = DateAttribute == daFileDate ? static_cast<Int64>(ist.st_mtime) : -1;

  // The files are staged in the outputs' folder, held open for the run.
  const std::string folder = PathFolderPart(FOutFilename);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) RaiseError(FOutFilename, "", "0", msg::ErrorOpeningFile);
  struct TCloseDir {
    int Fd;
    ~TCloseDir() { ::close(Fd); }
  } closeDir{dir};
  const auto agreedTo = [this](const std::string& Name) {
    const auto it = FAgreed.find(Name);
    return it == FAgreed.end() ? TAgreedOutput{} : it->second;
  };
  TTextWriter text(*this, dir);
  text.Open(FOutFilename, agreedTo(FOutFilename).Id, agreedTo(FOutFilename).Mode);
  std::set<std::string> names{FOutFilename};
  const std::string name = PathFilePart(ArchiveFile());

  text.Put(std::string(mode.Label) + " " + std::to_string(VersionMajor) + "." + std::to_string(VersionMinor) + " (" +
           kProductName + " - " + kProductAddress + ")" + kCrLf + kCrLf);
  if (WriteTableToFile)
    text.Put("table" + std::string(kCrLf) + std::string(A.substr(0, 32)) + kCrLf + std::string(A.substr(32, 32)) +
             kCrLf);
  if (mode.Base64) {
    text.Put("Content-Type: " + ContentType(name) + "; name=\"" + name + "\";" + kCrLf +
             "Content-Transfer-Encoding: base64" + kCrLf + "Content-Disposition: attachment; filename=\"" + name +
             "\"" + kCrLf + kCrLf);
  } else {
    text.Put("begin 644 " + name + kCrLf);
  }

  // Whole lines per read: the reads stay within kReadBlock bytes.
  const std::size_t capacity = static_cast<std::size_t>(kReadBlock) / mode.LineBytes * mode.LineBytes;
  std::vector<Byte> buf(capacity);
  std::size_t pos = 0, len = 0;
  bool eof = false;
  Int64 total = 0, lines = kHeaderLines;
  const Int64 limit = KBytesPerVolume > 0 ? static_cast<Int64>(KBytesPerVolume) * kLinesPerKByte : 0;
  int part = 0;
  std::string line;
  for (;;) {
    if (GetCancel()) return false;
    if (len - pos < mode.LineBytes && !eof) {
      std::memmove(buf.data(), buf.data() + pos, len - pos);
      len -= pos;
      pos = 0;
      while (len < capacity) {
        const Int32 n = ReadBlock(in, buf.data() + len, static_cast<Int32>(capacity - len));
        if (in.LastOSError() != 0) RaiseError(ArchiveFile(), "", "0", msg::ErrorReadingFile);
        if (n <= 0) {
          eof = true;
          break;
        }
        len += static_cast<std::size_t>(n);
        ProgressBytesLeft = std::max(0.0, ProgressBytesLeft - n);
        ProgressRoutine(total + static_cast<Int64>(len));
      }
    }
    const std::size_t n = std::min(mode.LineBytes, len - pos);

    if (limit > 0 && lines >= limit) {
      text.Close(date);
      ++part;
      const std::string partName = NumberedName(FOutFilename, part, nvChangeExt, true);
      if (part > kMaxPart || !names.insert(partName).second)
        RaiseError(partName, "more than " + std::to_string(part - 1) + " parts", "0", msg::ErrorOpeningFile);
      struct stat pst;
      if (stat(partName.c_str(), &pst) == 0 && SameFile(pst, ist))
        RaiseError(ArchiveFile(), partName, "0", msg::SameInputOutput);
      // A part's name is confirmed as the first one's was.
      if (lstat(partName.c_str(), &pst) == 0 &&
          (!MayReplaceOutput(partName, static_cast<Int64>(ist.st_dev), static_cast<Int64>(ist.st_ino)) ||
           GetCancel()))
        return false;
      text.Open(partName, agreedTo(partName).Id, agreedTo(partName).Mode);
      text.Put("part " + std::to_string(part) + kCrLf + "begin 644 " + name + kCrLf);
      lines = kHeaderLines;
    }

    line.clear();
    if (!mode.Base64) line += A[n];
    AppendGroups(line, A, buf.data() + pos, n, mode.Base64);
    line += kCrLf;
    text.Put(line);
    ++lines;
    pos += n;
    total += static_cast<Int64>(n);
    if (n == 0) break;
  }
  text.Put("end" + std::string(kCrLf) + std::to_string(total) + " bytes" + kCrLf);
  if (part > 0) text.Put("encoded into " + std::to_string(part) + " file(s)" + kCrLf);
  text.Close(date);
  if (GetCancel()) return false;

  // The replaced files go (to the Trash with doAllowUndo) only once the
  // whole set stands in their places.
  const keeper::TKeepResult placed = text.Commit(ReplacedFate());
  if (placed != keeper::krDone) {
    const int error = errno;
    if (placed == keeper::krTaken || placed == keeper::krNotAgreed)
      ReportError(FOutFilename, "another file took the name of a part during the run: every name stays as it was",
                  "0", msg::ErrorWritingToFile);
    else
      ReportError(FOutFilename, error == ENOSPC || error == EDQUOT ? msg::DiskFull : msg::ErrorWritingToFile);
    return false;
  }
  FFilesWritten = static_cast<int>(text.Count());
  return true;
}

}  // namespace vsk
