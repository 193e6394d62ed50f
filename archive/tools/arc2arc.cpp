#include "archive/tools/arc2arc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <filesystem>
#include <map>
#include <new>
#include <system_error>
#include <vector>

#include "archive/formats/tar/tarwriter.h"
#include "archive/tools/readers.h"
#include "base/keeper/runfolder.h"
#include "archive/tools/writers.h"
#include "archive/tools/zipcheck.h"
#include "archive/core/paths.h"
#include "base/keeper/keeper.h"
#include "base/textcase.h"
#include "base/paths.h"

namespace vsk {

namespace {

namespace fs = std::filesystem;

// The converter's run folders: "vsk2arc.<host>.<pid>.<random>".
constexpr char kRunTag[] = "vsk2arc";
// The folder of the run folder the input is extracted into.
constexpr char kExtractFolder[] = "x";

// The input types a reader is taken for.
constexpr TArcTypes ConvertibleTypes = ArcTypesWhere([](const TArcTypeRow& r) { return r.ConvertSource; });

std::string Absolute(const std::string& Name) {
  if (Name.empty()) return Name;
  std::error_code ec;
  const fs::path p = fs::absolute(fs::path(Name), ec);
  return ec ? Name : p.lexically_normal().string();
}

bool Exists(const std::string& Name) {
  struct stat st;
  return !Name.empty() && lstat(Name.c_str(), &st) == 0;
}

// The same file under whatever name (device and inode).
bool SameFile(const std::string& A, const std::string& B) {
  struct stat a, b;
  return !A.empty() && !B.empty() && stat(A.c_str(), &a) == 0 && stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Whether an existing output can be replaced: a file (not a folder) in a
// folder we may write to.
bool Replaceable(const std::string& Name) {
  struct stat st;
  if (lstat(Name.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) return false;
  return access(ParentFolder(Name).c_str(), W_OK | X_OK) == 0;
}

// The outputs are the types the table marks as the converter's targets.
constexpr bool OutputsAreTheTargets() {
  TArcTypes outputs;
  for (TArcType t : ConverterOutputTypes) outputs.Include(t);
  return outputs.Count() == ConverterOutputTypes.size() &&
         outputs == ArcTypesWhere([](const TArcTypeRow& r) { return r.ConvertTarget; });
}
static_assert(OutputsAreTheTargets());

TArcType OutputArcType(TOutArcType Type) { return Type < ConverterOutputTypes.size() ? ConverterOutputTypes[Type] : atNA; }

std::unique_ptr<TCompBase> MakeOutputWriter(TOutArcType Type) {
  // A gzip-compressed tar is the tar writer with its gzip method.
  if (Type == tyTarGzip) {
    auto tar = std::make_unique<TTar>();
    tar->SetCompressMethod(cmTarGzip);
    return tar;
  }
  return MakeWriter(OutputArcType(Type));
}

// What stands at Name, never following a link (not Present: nothing).
keeper::TFileId Standing(const std::string& Name) { return keeper::IdentityAt(AT_FDCWD, Name); }

// Writes all of Text to the open file Fd.
bool WriteAllTo(int Fd, const std::string& Text) {
  for (std::size_t done = 0; done < Text.size();) {
    const ssize_t n = ::write(Fd, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

TArc2Arc::TArc2Arc() {
  ConfirmOverwrites = true;
  Attributes = TvskFileAttrs{fsReadOnly, fsHidden, fsSysFile, fsArchive};
  AttributesEx = TvskFileAttrs{};
  PasswordAttempts = 3;
  DateAttribute = daFileDate;
}

TArc2Arc::~TArc2Arc() = default;

std::string TArc2Arc::DerivedName(const std::string& Name, TOutArcType Type) {
  if (Type != tyTarGzip) return Name;
  if (EndsWithTextAscii(Name, ".tgz")) return Name.substr(0, Name.size() - 4) + ".tar";
  if (Name.size() > 7 && EndsWithTextAscii(Name, ".tar.gz")) return Name.substr(0, Name.size() - 3);
  return Name;
}

bool TArc2Arc::OutputTypeSupported(TOutArcType Type) {
  return ArcTypeRow(OutputArcType(Type)).ConvertTarget;
}

void TArc2Arc::Notice(const std::string& Text) {
  if (!ShowMessageHook) return;
  TTimerPause pause(Timer);
  ShowMessageHook(Text);
}

bool TArc2Arc::InsideTempFolder(const std::string& Path) const {
  if (FTempFolder.empty()) return false;
  const std::string normal = fs::path(Path).lexically_normal().string();
  const std::string root = FTempFolder + "/";
  return normal.size() > root.size() && normal.compare(0, root.size(), root) == 0;
}

bool TArc2Arc::Activate() {
  FWriterType = atNA;
  FConverted = false;
  if (ArchiveFile().empty() || !IsValidArcType(ArcType())) return false;

  // An output type without a writer is refused before anything is made.
  if (!OutputTypeSupported(OutArcType)) {
    ReportError(NewArchive, msg::UnsupportedArcType);
    return false;
  }
  if (NewArchive.empty()) {
    ReportError(NewArchive, msg::ErrorCreatingFile);
    return false;
  }

  *CancelRef() = false;
  // Everything the run makes in TempDir lies in one folder of its own; a
  // folder a killed run left there goes now.
  keeper::SweepRunFolders(TempDir(), kRunTag);
  if (!FRunFolder.Make(TempDir(), kRunTag)) {
    ReportError(TempDir(), msg::ErrorCreatingFile);
    return false;
  }
  FListFile = FRunFolder.Path() + "/list";
  FTempFolder.clear();
  FTempBare.clear();
  FTimerStarted = false;
  FEntryErrors = 0;
  FFailedEntries.clear();
  FExtracted.clear();
  FLeftOut = 0;
  FConverted = false;

  std::exception_ptr failure;
  try {
    Convert();
  } catch (const ECancelUnwind&) {
  } catch (const E_RAISE&) {
    failure = std::current_exception();
  } catch (const std::bad_alloc&) {
    ReportError(ArchiveFile(), msg::OutOfMemory);
  } catch (const std::exception& e) {
    ReportError(ArchiveFile(), e.what(), "0", msg::ErrorWritingToFile);
  }
  CloseList();
  FListFile.clear();
  // The list, the extracted files and anything else of the run's go with
  // its folder.
  FRunFolder.Remove();
  if (failure) std::rethrow_exception(failure);
  return FConverted;
}

void TArc2Arc::Convert() {
  // The output names: what the writer makes and what the run leaves.
  const std::string derived = DerivedName(NewArchive, OutArcType);
  if (OutArcType == tyTarGzip) NewArchive = derived + ".gz";

  std::unique_ptr<TCompBase> writer = MakeOutputWriter(OutArcType);
  writer->ShareCancel(CancelRef());
  writer->SetArchiveFile(Absolute(derived));
  FWriterType = writer->ArcType();
  FOutputFile = writer->ArchiveFile();
  FFinalFile = OutArcType == tyTarGzip ? Absolute(NewArchive) : FOutputFile;

  // The input is never written over, whether asked for by the same name or
  // another one leading to it.
  if (SameFile(ArchiveFile(), FOutputFile) || SameFile(ArchiveFile(), FFinalFile))
    RaiseError(ArchiveFile(), "", "0", msg::SameInputOutput);

  // An existing output is replaced only by a complete new archive: the
  // writer builds it aside and it takes the old one's place at the end.
  // For a tar.gz that is the ".gz": a tar beside it is no archive of the
  // run's and goes to the trash when the new one takes its name.
  bool replace = false;
  FFinalAgreed = FTarAgreed = {};
  if (OutArcMethod == amCreateNew && Exists(FFinalFile)) {
    // The very file asked about is the one replaced.
    const keeper::TFileId asked = Standing(FFinalFile);
    if (ConfirmOverwrites) {
      if (!OnFileExists) return;
      const TOverwriteMode mode = RelayAsk(OnFileExists, omOverwrite, *this, FFinalFile);
      if (GetCancel() || mode == omSkip) return;
    }
    if (Replaceable(FFinalFile)) {
      replace = true;
      FFinalAgreed = asked;
    } else {
      Notice("File NOT deleted");
    }
    // The tar beside a new tar.gz takes the place of a file there only
    // when that file is agreed to as well.
    if (replace && OutArcType == tyTarGzip && Exists(FOutputFile)) {
      const keeper::TFileId tar = Standing(FOutputFile);
      if (tar.IsFolder() || !(tar.IsFile() || tar.IsLink())) {
        ReportError(FOutputFile, tar.IsFolder() ? 25107 : 25106);
        return;
      }
      if (ConfirmOverwrites) {
        const TOverwriteMode mode = RelayAsk(OnFileExists, omOverwrite, *this, FOutputFile);
        if (GetCancel() || mode == omSkip) return;
      }
      FTarAgreed = tar;
    }
  }

  FOutputFolder = PathFolder(FFinalFile);
  if (!FOutputFolder.empty()) {
    std::error_code ec;
    fs::create_directories(FOutputFolder, ec);
  }
  // A staging folder a killed run left beside the output goes now.
  if (replace) keeper::SweepRunFolders(FOutputFolder, kRunTag);
  if (OnElapsedTime) {
    Timer.Start();
    FTimerStarted = true;
  }

  try {
    if (ExtractStep() && !GetCancel()) {
      const int added = CompressStep(*writer, replace);
      writer.reset();
      FConverted = added > 0 && !GetCancel() && !Failed();
      // Only an archive this run wrote is tested: an output left from before
      // must not pass for the conversion's result.
      if (added > 0 && !GetCancel()) IntegrityStep(FFinalFile, OutArcType);
    }
  } catch (...) {
    writer.reset();
    CleanUp();
    throw;
  }
  CleanUp();
}

bool TArc2Arc::ExtractStep() {
  if (!ConvertibleTypes.Contains(ArcType())) RaiseError(ArchiveFile(), "", "0", msg::UnsupportedArcType);
  std::unique_ptr<TUnBase> reader = MakeReader(ArcType());
  if (!reader) RaiseError(ArchiveFile(), "", "0", msg::UnsupportedArcType);
  TUnBase& r = *reader;
  r.ShareCancel(CancelRef());
  *CancelRef() = false;

  // The entries go to a folder of the run's own folder, beside the list.
  const std::string folder = FRunFolder.Path() + "/" + kExtractFolder;
  if (!keeper::MakeOwnFolder(FRunFolder.Fd(), kExtractFolder)) {
    ReportError(folder, msg::ErrorCreatingFile);
    *CancelRef() = true;
    return false;
  }
  FTempFolder = folder;
  FTempBare = PathFilePart(FRunFolder.Path()) + "/" + PathFilePart(folder) + "/";
  if (GetCancel()) return false;

  try {
    r.SetArchiveFile(ArchiveFile());
  } catch (const std::exception&) {
    ReportError(ArchiveFile(), msg::ErrorOpeningFile);
    *CancelRef() = true;
    return false;
  }
  TReaderSettings settings = TReaderSettings::Shared(*this);
  settings.ZipCmntBufSize = 32000;
  settings.ExtractDir = FTempFolder;
  settings.UseStoredDirs = true;
  settings.DateAttribute = daFileDate;
  settings.FileSpec = FileSpec.empty() ? std::vector<std::string>{"*.*"} : FileSpec;
  settings.Passwords = StartingPasswords();
  r.Configure(settings);
  r.OnError = CountingErrors();
  r.OnGetPassword = OnGetPassword;
  r.OnNextVolume = OnNextVolume;
  r.OnProgress = OnProgress;
  r.OnActivate = [this](TZipCommon& Sender) { ExtractActivate(Sender); };
  r.OnBegin = [this](TZipCommon& Sender, const TReportedEntry& Entry, const std::string& FileName, int Count) {
    if (FList >= 0) WriteAllTo(FList, FileName + '\n');
    return RelayAsk(OnExtractBegin, true, Sender, Entry, FileName, Count);
  };
  r.OnEnd = [this](TZipCommon& Sender, const TReportedEntry& Entry, const std::string& FileName, bool Pass) {
    if (Pass && InsideTempFolder(FileName))
      FExtracted.push_back({fs::path(FileName).lexically_normal().string().substr(FTempFolder.size() + 1),
                            !Entry.Name.empty() ? Entry.Name : PathFilePart(FileName)});
    ExtractEnd(Sender, Entry, FileName, Pass);
  };
  r.OnDeactivate = [this](TZipCommon& Sender) { ExtractDeactivate(Sender); };
  // The converter's question offers no new name.
  r.OnFileExists = [this](TZipCommon& Sender, const std::string& FileName) {
    return TExistsAnswer{RelayAsk(OnFileExists, omOverwrite, Sender, FileName), std::string()};
  };
  FNestedTar = false;
  FNestedTarFile.clear();
  // A reader that finds a tar inside its archive (the gzip reader) asks
  // whether to unpack it too.
  r.OnNestedTarFile = [this](TZipCommon& Sender, const std::string& FileName) {
    FNestedTar = RelayAsk(OnNestedTarFile, false, Sender, FileName);
    // The file the tar is being written to, so that it alone is removed.
    if (auto* inner = dynamic_cast<TUnBase*>(&Sender)) FNestedTarFile = inner->Reported().OutputName;
    return FNestedTar;
  };

  bool ok = true;
  FFailedEntries.clear();
  if (ArcTypeHasExtractor(r.ArcType())) {
    r.Extract();
    // The passwords that opened entries go to the tester, and to the next run.
    FPasswordsFound = r.PasswordsFound();
    FPasswordsGiven = Passwords;
    if (FNestedTar) RemoveIntermediateTar();
    RemoveFailedEntries();
    // The tar unpacked on the way holds the content; it is none of it.
    if (FNestedTar && InsideTempFolder(FNestedTarFile)) {
      const std::string tar = fs::path(FNestedTarFile).lexically_normal().string().substr(FTempFolder.size() + 1);
      std::erase_if(FExtracted, [&](const TExtracted& e) { return e.File == tar; });
    }
  } else {
    ReportError(ArchiveFile(), msg::UnsupportedArcType);
    *CancelRef() = true;
    ok = false;
  }
  return ok;
}

// The tar the gzip reader unpacked is not part of the content. It is known
// by the name it was written under: a name guessed from the archive's could
// be that of an unpacked file.
void TArc2Arc::RemoveIntermediateTar() { RemoveExtracted(FNestedTarFile); }

void TArc2Arc::RemoveExtracted(const std::string& Name) {
  struct stat st;
  if (InsideTempFolder(Name) && lstat(Name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    FRunFolder.RemoveInside(fs::path(Name).lexically_normal().string().substr(FRunFolder.Path().size() + 1));
}

// What an entry that failed its check left is not packed: the new archive
// would give its damaged data a sound checksum, and its test would pass.
void TArc2Arc::RemoveFailedEntries() {
  for (const std::string& name : FFailedEntries) RemoveExtracted(name);
}

int TArc2Arc::CompressStep(TCompBase& Writer, bool Replace) {
  const std::string kept = NewArchive;
  std::string staging;
  keeper::TRunFolder stagingFolder;
  if (Replace) {
    // Beside the output, so that the new archive takes its place by a rename.
    if (!stagingFolder.Make(ParentFolder(FOutputFile), kRunTag)) {
      ReportError(FOutputFile, msg::ErrorCreatingFile);
      return 0;
    }
    staging = stagingFolder.Path();
    Writer.SetArchiveFile(staging + "/" + PathFilePart(FOutputFile));
  }
  Writer.ShareCancel(CancelRef());
  NewArchive = FOutputFile;
  TWriterSettings settings;
  settings.DateAttribute = DateAttribute;
  settings.ThreadCount = ThreadCount;
  settings.RecurseDirs = true;
  settings.Switch = swAdd;
  settings.StoredDirNames = sdRelative;
  settings.TranslateOemChar = TranslateOemChar;
  settings.ExcludeSpec = std::vector<std::string>();
  settings.Attributes = Attributes;
  settings.AttributesEx = AttributesEx;
  // Every folder of the content goes in, also those whose names begin with ".".
  settings.IncludeHiddenDirs = true;
  settings.TempDir = TempDir();
  settings.FileSpec = std::vector<std::string>{FTempFolder + "/*.*"};
  Writer.Configure(settings);
  Writer.OnError = CountingErrors();
  Writer.OnProgress = OnProgress;
  Writer.OnActivate = [this](TZipCommon& Sender) { Relay(OnCompressActivate, Sender); };
  Writer.OnBegin = [this](TZipCommon& Sender, const TReportedEntry& Entry, const std::string& FileName, int Count) {
    return RelayAsk(OnCompressBegin, true, Sender, Entry, FileName, Count);
  };
  // What the new archive holds, by the names of the files below the
  // temporary folder.
  FPacked.clear();
  Writer.OnEnd = [this](TZipCommon& Sender, const TReportedEntry& Entry, const std::string& FileName, bool Pass) {
    if (Pass) {
      std::string name = FileName;
      std::replace(name.begin(), name.end(), '\\', '/');
      FPacked.insert(std::move(name));
    }
    Relay(OnCompressEnd, Sender, Entry, FileName, Pass);
  };
  Writer.OnDeactivate = [this](TZipCommon& Sender) { Relay(OnCompressDeactivate, Sender); };
  Writer.OnFileExists = [this](TZipCommon& Sender, const std::string& FileName) {
    return TExistsAnswer{RelayAsk(OnFileExists, omOverwrite, Sender, FileName), std::string()};
  };
  TTar* tar = dynamic_cast<TTar*>(&Writer);
  if (tar)
    tar->OnFileExists = [this](TZipCommon& Sender, const std::string& FileName, TDateTime) {
      return RelayAsk(OnFileExists, omOverwrite, Sender, FileName);
    };

  const std::string built = Writer.ArchiveFile();
  const bool tarGz = tar && OutArcType == tyTarGzip;
  int result = Writer.Compress();
  NewArchive = kept;
  // What the run leaves: for a tar.gz the ".gz" must have been written.
  if (tarGz && !tar->GzipWritten()) result = 0;
  if (result > 0 && !GetCancel()) ReportLeftOut();

  if (!staging.empty() && result > 0 && Failed()) {
    // Entries were lost on the way: the output the user had stays.
    ReportError(FFinalFile, "entries failed: the existing file was kept", "0", msg::ErrorWritingToFile);
    Notice("File NOT deleted");
    result = 0;
  }
  if (!staging.empty()) {
    if (result > 0) result = PlaceBuilt(stagingFolder, tarGz) ? result : 0;
    stagingFolder.Remove();
  }
  return result;
}

bool TArc2Arc::PlaceBuilt(keeper::TRunFolder& Staging, bool TarGz) {
  const int dir = ::open(PathFolder(FFinalFile).empty() ? "." : PathFolder(FFinalFile).c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    ReportError(FFinalFile, msg::ErrorWritingToFile);
    Notice("File NOT deleted");
    return false;
  }
  // The archive the run leaves (for a tar.gz the ".gz") in place of the
  // output agreed to, which goes as DeleteOptions says; then a tar.gz's
  // tar, in place of the file agreed to beside it, which goes to the Trash.
  const keeper::TReplaced fate = DeleteOptions == doFinal ? keeper::rpDrop : keeper::rpTrash;
  const std::string built = PathFilePart(FOutputFile);
  const std::string archive = TarGz ? built + ".gz" : built;
  bool ok = true;
  const keeper::TKeepResult placed =
      keeper::ReplaceAgreed(Staging.Fd(), archive, dir, PathFilePart(FFinalFile), FFinalAgreed, FFinalFile, nullptr, fate);
  if (placed != keeper::krDone) {
    ReportError(FFinalFile,
                placed == keeper::krFailed ? std::string() : "another file took the output's name: it stays", "0",
                msg::ErrorWritingToFile);
    Notice("File NOT deleted");
    ok = false;
  } else if (TarGz && keeper::IdentityAt(Staging.Fd(), built).Present &&
             keeper::ReplaceAgreed(Staging.Fd(), built, dir, built, FTarAgreed, FOutputFile) != keeper::krDone) {
    ReportError(FOutputFile, "the archive was written; the tar beside it was not", "0", msg::ErrorWritingToFile);
  }
  ::close(dir);
  return ok;
}

void TArc2Arc::IntegrityStep(const std::string& File, TOutArcType Type) {
  if (!IntegrityCheck || !OnIntegrityStatus) return;
  TZipCheck t;
  try {
    t.SetArchiveFile(File);
  } catch (const std::exception&) {
    ReportError(File, msg::ErrorOpeningFile);
    return;
  }
  TReaderSettings settings;
  settings.UseStoredDirs = true;
  settings.Passwords = StartingPasswords();
  settings.FileSpec = std::vector<std::string>{"*.*"};
  settings.TempDir = TempDir();
  settings.ThreadCount = ThreadCount;
  t.Configure(settings);
  t.OnError = OnError;
  t.OnGetPassword = OnGetPassword;
  t.OnProgress = OnProgress;
  t.OnNextVolume = OnNextVolume;
  t.OnActivate = [this](TZipCommon& Sender) { Relay(OnIntegrityActivate, Sender); };
  t.OnDeactivate = [this](TZipCommon& Sender) { Relay(OnIntegrityDeactivate, Sender); };
  t.OnEnd = [this](TZipCommon& Sender, const std::string& FileName) { Relay(OnIntegrityEnd, Sender, FileName); };
  t.OnStatus = [this](TZipCommon& Sender, const std::string& FileName, bool Pass) {
    Relay(OnIntegrityStatus, Sender, FileName, Pass);
  };
  t.OnBegin = [this](TZipCommon& Sender, const TReportedEntry&, const std::string& FileName, int) {
    Relay(OnIntegrityBegin, Sender, FileName);
    return true;
  };
  if (Type == tyTarGzip)
    t.OnNestedTarFile = [this](TZipCommon& Sender, const std::string& FileName) {
      FNestedTar = RelayAsk(OnNestedTarFile, false, Sender, FileName);
      return FNestedTar;
    };
  if (ArcTypeHasExtractor(t.ArcType())) {
    t.ShareCancel(CancelRef());
    t.Activate();
  } else {
    ReportError(ArchiveFile(), msg::UnsupportedArcType);
  }
}

void TArc2Arc::ReportLeftOut() {
  // Entries written to one file: the last one is what the file holds.
  std::map<std::string, int> writes;
  for (const TExtracted& e : FExtracted) ++writes[e.File];
  for (const TExtracted& e : FExtracted) {
    const char* reason = --writes[e.File] > 0 ? kLeftOutSameName : !FPacked.count(e.File) ? kLeftOutNotPacked : nullptr;
    if (!reason) continue;
    ++FLeftOut;
    if (OnEntryLeftOut)
      Relay(OnEntryLeftOut, *this, e.Name, std::string(reason));
    else
      ReportError(e.Name, reason, "0", msg::ErrorWritingToFile);
  }
}

TZipCommon::TOnError TArc2Arc::CountingErrors() {
  return [this](TZipCommon& Sender, const std::string& FileName, const std::string& ExtendedMsg,
                const std::string& VolumeID, int ECode) {
    if (ECode != msg::UserCanceled) ++FEntryErrors;
    if (OnError) OnError(Sender, FileName, ExtendedMsg, VolumeID, ECode);
  };
}

const std::vector<std::string>& TArc2Arc::StartingPasswords() const {
  return FPasswordsGiven && *FPasswordsGiven == Passwords ? FPasswordsFound : Passwords;
}

bool TArc2Arc::Failed() const { return FEntryErrors > 0 || !FFailedEntries.empty() || FLeftOut > 0; }

void TArc2Arc::ExtractActivate(TZipCommon& Sender) {
  // A new list each time, in the run's own folder.
  CloseList();
  FList = keeper::OpenOwnForWrite(FListFile, false);
  Relay(OnExtractActivate, Sender);
}

void TArc2Arc::CloseList() {
  if (FList >= 0) ::close(FList);
  FList = -1;
}

void TArc2Arc::ExtractEnd(TZipCommon& Sender, const TReportedEntry& Entry, const std::string& FileName,
                          bool CRC_PASS) {
  if (!CRC_PASS) FFailedEntries.push_back(FileName);
  if (OnExtractEnd) {
    Relay(OnExtractEnd, Sender, Entry, FileName, CRC_PASS);
  } else if (!CRC_PASS) {
    // Without the relay's handler the failed check would go unreported.
    ReportError(FileName, msg::CrcFailed);
  }
}

void TArc2Arc::ExtractDeactivate(TZipCommon& Sender) {
  CloseList();
  Relay(OnExtractDeactivate, Sender);
}

void TArc2Arc::CleanUp() {
  CloseList();
  if (!FTempFolder.empty()) {
    std::ifstream list(FListFile, std::ios::binary);
    std::string line;
    while (std::getline(list, line)) {
      if (line.empty()) continue;
      if (OnRemoveTempfile) Relay(OnRemoveTempfile, *this, line);
      // Only what lies inside the temporary folder is ever removed.
      RemoveExtracted(line);
    }
  }
  if (FTimerStarted) {
    Timer.Stop();
    FTimerStarted = false;
    if (OnElapsedTime) Relay(OnElapsedTime, *this, Timer.Elapsed());
  }
  if (!FTempFolder.empty()) {
    // Folders and anything a reader left unlisted go with the folder.
    if (keeper::RemoveOwnTree(FRunFolder.Fd(), kExtractFolder) && OnRemoveTempfile)
      Relay(OnRemoveTempfile, *this, FTempBare);
    FTempFolder.clear();
  }
}

}  // namespace vsk
