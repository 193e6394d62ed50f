// The tar.gz run of the tar writer: what it replaces, what it starts
// from, and how the ".gz" and the tar beside it are put in place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "archive/core/numbers.h"
#include "archive/core/paths.h"
#include "archive/core/workers.h"
#include "archive/formats/tar/tarwriter.h"
#include "base/dates.h"
#include "base/paths.h"
#include "base/textcase.h"
#include "base/messages.h"
#include "base/tempstream.h"

namespace vsk {

void TTar::SetArchiveFile(const std::string& Value) {
  FGzName.clear();
  if (FCompressMethod != cmTarGzip || Value.empty()) return TCompBase::SetArchiveFile(Value);
  FArcType = atTarGZip;
  std::string tar = Value;
  if (tar.size() > 4 && EndsWithTextAscii(tar, ".tgz"))
    tar.replace(tar.size() - 4, 4, ".tar");
  else if (tar.size() > 3 && EndsWithTextAscii(tar, ".gz"))
    tar.resize(tar.size() - 3);
  else
    tar.clear();
  const bool named = !tar.empty() && !PathFilePart(tar).empty();
  // A tar.gz is named by its tar (absolute, with the default extension
  // when it has none); no file of either name is touched here.
  std::string name = AbsoluteArchivePath(named ? tar + ".gz" : Value);
  if (name.size() > 3 && EndsWithTextAscii(name, ".gz")) name.resize(name.size() - 3);
  SetArchivePath(name);
  // The ".gz" is the name given, in the folder the tar's name was made
  // absolute in.
  if (named) FGzName = JoinPath(PathFolderPart(ArchiveFile()), PathFilePart(Value));
}

class TTar::TGzLayer final : public TArchiveLayer {
 public:
  explicit TGzLayer(TTar& Tar) : FTar(Tar) {}
  std::string Target() override { return FTar.GzFile(); }
  std::unique_ptr<TFileStream32> OpenOld(Byte& Error) override { return FTar.OpenOldGz(Error); }
  TStream32* Wrap(TStream32* Output) override { return FTar.WrapInGz(Output); }
  bool Commit() override { return FTar.CommitGz(); }

 private:
  TTar& FTar;
};

std::string TTar::GzFile() {
  if (FCompressMethod != cmTarGzip || ArchiveFile().empty()) return ArchiveFile();
  return FGzName.empty() ? ArchiveFile() + ".gz" : FGzName;
}

namespace {

// Whether the open files A and B hold the same Size bytes.
bool SameBytes(int A, int B, Int64 Size) {
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<char> a(kBlock), b(kBlock);
  for (Int64 at = 0; at < Size;) {
    const auto n = static_cast<std::size_t>(std::min<Int64>(Size - at, kBlock));
    if (::pread(A, a.data(), n, at) != static_cast<ssize_t>(n) || ::pread(B, b.data(), n, at) != static_cast<ssize_t>(n) ||
        std::memcmp(a.data(), b.data(), n) != 0)
      return false;
    at += static_cast<Int64>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<TFileStream32> TTar::OpenOldGz(Byte& Error) {
  Error = 0;
  int code = 0;
  auto tar = GunzipToScratch(GzFile(), TempDir(), CancelRef(), code, FGzTail);
  if (!tar && !GetCancel()) ReportError(GzFile(), code);
  return tar;
}

bool TTar::SideTarIsTheArchives() {
  if (!FOld || !FTarAgreed.IsFile() || FTarAgreed.Size != FOld->GetSize()) return false;
  const int fd = ::open(ArchiveFile().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool same = keeper::IdentityOf(fd) == FTarAgreed && SameBytes(fd, FOld->Handle(), FTarAgreed.Size);
  ::close(fd);
  return same;
}

TStream32* TTar::WrapInGz(TStream32* Output) {
  // The file at the tar's name was agreed to before the run (it is asked
  // about): the tar takes its place at the end, so it is no source.
  // The tar that holds what the old ".gz" holds is the archive's own, as
  // the ".gz" is: a mask that finds it leaves it out.
  if (FTarAgreed.Present)
    AddReplacedBeside(FTarAgreed.Dev, FTarAgreed.Ino, ArchiveFile(), [this] { return SideTarIsTheArchives(); });
  // It is no archive of the run's: what it replaces goes to the Trash,
  // whatever becomes of a replaced archive.
  if (auto* tar = dynamic_cast<TTempFileStream*>(Output)) {
    tar->Agree(FTarAgreed);
    tar->Replaced = keeper::rpTrash;
  }
  FGzOut = std::make_unique<TGzipOutput>(*Output, GzFile(), PathFilePart(ArchiveFile()), FRunDeflateType,
                                          EffectiveThreadCount(ThreadCount), CancelRef(), DeflateEngine);
  struct stat st;
  if (FGzOut->Handle() < 0 || fstat(FGzOut->Handle(), &st) != 0) {
    ReportError(GzFile(), msg::ErrorCreatingFile);
    FGzOut.reset();
    return nullptr;
  }
  FGzOut->Agree(FGzAgreed);
  AddOwnFile(st.st_dev, st.st_ino);
  return FGzOut.get();
}

bool TTar::CommitGz() {
  if (!FGzOut) return CommitScratch();
  const std::string tar = ArchiveFile(), gz = GzFile();
  CurrentFileName = PathFilePart(tar);
  const bool take = Ask(OnBegin, true, FReported, tar, 0);
  if (!take || GetCancel()) return false;
  Int64 time = static_cast<Int64>(std::time(nullptr));
  if (DateAttribute == daMaxFileDate) time = DateTimeToUnix(DosDateTimeToDateTime(static_cast<UInt32>(MaxFileDate)));
  FGzTime = time < 0 || time > 0xFFFFFFFFll ? 0 : static_cast<UInt32>(time);
  // Bytes that followed the old archive's last member (padding, or what
  // someone appended) are no tar and not ours to drop: they stay behind
  // the new member as they were.
  int rc = FGzOut->Finish(FGzTime);
  if (rc == 0 && FGzTail.Handle >= 0) rc = FGzOut->Append(FGzTail.Handle, FGzTail.From, FGzTail.Size);
  FGzTail = TGzTail();
  if (rc != 0) {
    if (!GetCancel()) ReportError(gz, rc);
    return false;
  }
  try {
    FGzOut->Commit();
  } catch (const EVskError& e) {
    if (FGzOut->TargetChanged())
      ReportError(gz, "another file took the archive's name during the run: it stays, and nothing was written", "0",
                  msg::ErrorWritingToFile);
    else
      ReportError(gz, e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile);
    return false;
  }
  // The archive is in place: the run has succeeded. The tar takes its
  // name beside it in place of the file agreed to there (a link as a
  // link); when it cannot, that is said apart, and whatever stands at the
  // name stays.
  FGzCommitted = true;
  PlaceSideTar();
  ReportMember(gz);
  return true;
}

void TTar::PlaceSideTar() {
  const std::string tar = ArchiveFile();
  std::unique_ptr<TTempFileStream> fromMemory;
  TTempFileStream* stream = ScratchOutput();
  try {
    if (!stream) {
      auto* mem = dynamic_cast<TMemoryStream32*>(FOutputOwner.get());
      if (!mem) throw EWriteError(msg::ErrorWritingToFile);
      fromMemory = std::make_unique<TTempFileStream>(fmCreate, tar, TempDir());
      fromMemory->Replaced = keeper::rpTrash;
      fromMemory->Agree(FTarAgreed);
      stream = fromMemory.get();
      if (stream->Handle() < 0) throw EWriteError(msg::ErrorWritingToFile);
      stream->WriteBuffer(mem->Memory(), mem->GetSize());
    }
    stream->Commit();
  } catch (const EVskError& e) {
    const bool taken = stream && stream->TargetChanged();
    ReportError(tar,
                taken ? "the archive was written; the tar beside it was not: another file took its name, and it stays"
                      : "the archive was written; the tar beside it was not",
                "0", e.Code == msg::DiskFull ? msg::DiskFull : msg::ErrorWritingToFile);
  }
}

void TTar::ReportMember(const std::string& Gz) {
  ReportGzipMember(*this, FReported, Gz, FGzTime, FGzOut->TotalIn(), FGzOut->Crc());
  Fire(OnEnd, FReported, Gz, true);
}

bool TTar::MayReplace(const std::string& Name, keeper::TFileId& Agreed) {
  struct stat st;
  if (lstat(Name.c_str(), &st) != 0) {
    Agreed = {};
    return true;
  }
  // A folder or a special file at the name is never replaced: the run does
  // not start.
  if (S_ISDIR(st.st_mode) || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    ReportError(Name, S_ISDIR(st.st_mode) ? 25107 : 25106);
    return false;
  }
  if (!OnFileExists) {
    ReportError(Name, "OnFileExists", "0", msg::RequiredEventNotAssigned);
    return false;
  }
  const TOverwriteMode answer =
      Ask(OnFileExists, omOverwrite, Name, UnixTimeToDateTime(static_cast<Int64>(st.st_mtime)));
  if (GetCancel() || answer == omSkip) return false;
  // The very file the user was asked about (a link: the link): only that
  // one is replaced.
  Agreed = keeper::TFileId::Of(st);
  return true;
}

bool TTar::MayChangeGz() {
  const std::string gz = GzFile();
  FGzAgreed = FTarAgreed = {};
  if (gz.empty() || Switch == swRead) return true;
  // A delete run changes the ".gz" it was pointed at; every run but a read
  // puts a tar at the tar's name.
  if (Switch != swDelete) {
    if (!MayReplace(gz, FGzAgreed)) return false;
  } else {
    struct stat st;
    if (lstat(gz.c_str(), &st) == 0) FGzAgreed = keeper::TFileId::Of(st);
  }
  return MayReplace(ArchiveFile(), FTarAgreed);
}

int TTar::Compress() {
  SetArcType(FArcType);
  FGzipWritten = FGzCommitted = false;
  FGzTail = TGzTail();
  // An existing ".gz" is changed only when the owner agrees; its entries stay.
  if (FCompressMethod == cmTarGzip && !MayChangeGz()) return 0;
  TGzLayer layer(*this);
  FLayer = FCompressMethod == cmTarGzip ? &layer : nullptr;
  const int n = TCompBase::Compress();
  FLayer = nullptr;
  FGzOut.reset();
  FGzTail = TGzTail();
  if (FCompressMethod != cmTarGzip) return n;
  if (!FGzCommitted) return 0;
  FGzipWritten = true;
  FArchiveFile = GzFile();
  return n;
}

}  // namespace vsk
