#include "archive/tools/zipcheck.h"

#include "archive/core/arctype.h"
#include "archive/formats/targz/untargz.h"
#include "archive/tools/readers.h"

namespace vsk {

int TZipCheck::Activate() {
  try {
    if (ArchiveFile().empty() || !ArcTypeRow(ArcType()).Testable) {
      ReportError(ArchiveFile(), msg::UnsupportedArcType);
      return 0;
    }
    if (!OnStatus) {
      ReportError(ArchiveFile(), "OnStatus", "0", msg::RequiredEventNotAssigned);
      return 0;
    }
    *CancelRef() = false;
    if (OnElapsedTime) Timer.Start();
    std::unique_ptr<TUnBase> reader = MakeReader(ArcType());
    if (!reader) {
      ReportError(ArchiveFile(), msg::UnsupportedArcType);
      return 0;
    }
    TUnBase& r = *reader;
    // The temporary folder is where a gzip reader writes the tar it then tests.
    TReaderSettings settings = TReaderSettings::Shared(*this);
    settings.CreateStoredDirs = false;
    settings.UseStoredDirs = false;
    settings.FileSpec = FileSpec;
    settings.RecurseDirs = RecurseDirs;
    // The passwords the last run found, unless Passwords was set anew since.
    const std::vector<std::string> given = Passwords;
    if (FPasswordsGiven && *FPasswordsGiven == given) settings.Passwords = PasswordsFound();
    settings.ZipCmntBufSize = ZipCmntBufSize();
    r.Configure(settings);
    r.SetArchiveFile(ArchiveFile());
    r.ShareCancel(CancelRef());
    TZipCheck* self = this;
    const auto relay = [self](auto& Handler) {
      return [self, &Handler](TZipCommon&, auto&&... Args) {
        if (Handler) self->Fire(Handler, std::forward<decltype(Args)>(Args)...);
      };
    };
    // A question the tester has no handler for gets the answer the reader
    // proposes (Unanswered), as though nobody had changed it.
    const auto relayAsk = [self](auto& Handler, auto Unanswered) {
      return [self, &Handler, Unanswered](TZipCommon&, auto&&... Args) {
        return self->Ask(Handler, Unanswered, std::forward<decltype(Args)>(Args)...);
      };
    };
    r.OnBegin = [this](TZipCommon&, const TReportedEntry& Entry, const std::string& FileName, int Count) {
      return Ask(OnBegin, true, Entry, FileName, Count);
    };
    r.OnActivate = [this](TZipCommon&) { Fire(OnActivate); };
    r.OnDeactivate = [this](TZipCommon&) { Fire(OnDeactivate); };
    // The entry an error or a verdict is about, and how it ended, are the
    // tester's to read in its handlers: its record is the reader's.
    const auto mirror = [this, &r] { FReported = r.Reported(); };
    r.OnError = [this, mirror](TZipCommon&, const std::string& FileName, const std::string& ExtendedMsg,
                               const std::string& VolumeID, int ECode) {
      mirror();
      if (OnError) Fire(OnError, FileName, ExtendedMsg, VolumeID, ECode);
    };
    // Unanswered, the password tried is tried again.
    r.OnGetPassword = [this](TZipCommon&, const std::string& FileName, const std::string& Tried) {
      return Ask(OnGetPassword, std::optional<std::string>(Tried), FileName, Tried);
    };
    r.OnGetZipFirstDisk = relayAsk(OnGetZipFirstDisk, true);
    r.OnGetZipNextDisk = relayAsk(OnGetZipNextDisk, true);
    r.OnGetZipLastDisk = relayAsk(OnGetZipLastDisk, true);
    r.OnProgress = relay(OnProgress);
    r.OnCorruptZipHeader = relayAsk(OnCorruptZipHeader, true);
    r.OnNestedTarFile = relayAsk(OnNestedTarFile, false);
    r.OnFileExists = relayAsk(OnFileExists, TExistsAnswer{});
    r.OnNextVolume = relayAsk(OnNextVolume, std::optional<std::string>());
    if (auto* gz = dynamic_cast<TUnGZip*>(&r)) gz->OnChangeArchive = relay(OnChangeArchive);
    r.OnEnd = [this, mirror](TZipCommon&, const TReportedEntry&, const std::string& FileName, bool Pass) {
      mirror();
      Fire(OnStatus, FileName, Pass);
      Fire(OnEnd, FileName);
    };
    const int tested = r.TestArchive();
    FilesProcessed = tested;
    // A reader that followed a nested archive may have changed its type.
    if (r.ArcType() != ArcType()) SetArchiveFile(ArchiveFile());
    SetPasswordsFound(r.PasswordsFound());
    FPasswordsGiven = given;
    if (OnElapsedTime) {
      Timer.Stop();
      Fire(OnElapsedTime, Timer.Elapsed());
    }
    return tested;
  } catch (const ECancelUnwind&) {
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace vsk
