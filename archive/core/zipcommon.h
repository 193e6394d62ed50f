#pragma once
// The common base of every archive component: options, events, the cancel
// flag, the run timer, passwords, the block reads and writes, name and
// folder rules, volume naming and the error path.

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/checksum.h"
#include "base/errors.h"
#include "archive/core/deflateengine.h"
#include "archive/core/fileattrs.h"
#include "base/messages.h"
#include "archive/core/methodnames.h"
#include "archive/core/paths.h"
#include "archive/core/register.h"
#include "archive/core/reportedentry.h"
#include "archive/core/reporter.h"
#include "base/stream.h"
#include "archive/core/timer.h"
#include "archive/core/zipcrypt.h"

namespace vsk {

class TDiskManager;

enum TDateAttribute : Byte { daFileDate, daSysDate, daMaxFileDate };
enum TOverwriteMode : Byte { omOverwrite, omSkip };
enum TStoredDirNames : Byte {
  sdNone,
  sdAbsolute,
  sdAbsoluteNoDrv,
  sdAbsoluteNoRoot,
  sdRelative,
  sdRelativeStoreStart,
  sdExplorer_Auto,
  sdExplorer_UserDefineDefaultDir,
};
enum TNextVolumeName : Byte { nvChangeFilename, nvChangeExt };

// Unwinds a run after the user cancelled; only the public entry points catch
// it. It is not a std::exception, so format code that catches library
// errors does not swallow it.
struct ECancelUnwind {};

// Asks a Yes/No question; the program installs it. Without one the answer is No.
void SetQuestionHook(std::function<bool(const std::string& Text)> Hook);
bool AskQuestion(const std::string& Text);

class TZipCommon;

// An event about one entry, of signature R(A...): its handler is given the
// sender and the record of the entry the sender reports, then the event's
// own arguments, and returns the event's answer (R).
template <class Signature>
class TEntryEvent;

template <class R, class... A>
class TEntryEvent<R(A...)> {
 public:
  using THandler = std::function<R(TZipCommon& Sender, const TReportedEntry& Entry, A... Args)>;

  TEntryEvent() = default;
  TEntryEvent(std::nullptr_t) {}
  template <class F>
    requires(!std::same_as<std::decay_t<F>, TEntryEvent> && !std::same_as<std::decay_t<F>, std::nullptr_t> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, TZipCommon&, const TReportedEntry&, A...>)
  TEntryEvent(F&& Handler) {
    if constexpr (std::is_constructible_v<bool, const std::decay_t<F>&>) {
      if (!static_cast<bool>(Handler)) return;
    }
    FHandler = std::forward<F>(Handler);
  }

  explicit operator bool() const { return static_cast<bool>(FHandler); }
  R operator()(TZipCommon& Sender, const TReportedEntry& Entry, A... Args) const {
    return FHandler(Sender, Entry, std::forward<A>(Args)...);
  }

 private:
  THandler FHandler;
};

// The answer to "a file stands at this output name": replace it
// (omOverwrite) or leave it (omSkip); a reader also takes NewName, when
// given, as the entry's output name instead (then asks again if that one
// stands too).
struct TExistsAnswer {
  TOverwriteMode Mode = omOverwrite;
  std::string NewName;
};

// Asked by a writer before it replaces an output file that exists: the
// output's name and a date (the input's or the existing file's, as the
// writer says); omOverwrite replaces it, omSkip leaves it.
using TOnDatedFileExists =
    std::function<TOverwriteMode(TZipCommon& Sender, const std::string& FileName, TDateTime FileDate)>;

class TZipCommon : public TRegisterVorsk, public TErrorReporter {
 public:
  TZipCommon();
  ~TZipCommon() override;

  // ---- events (sender first). An event that asks something returns the
  // answer; an unassigned one takes the answer given where it is asked.
  using TNotifyEvent = std::function<void(TZipCommon& Sender)>;
  // OnBegin: (Sender, Entry, FileName, Count); true takes the entry.
  using TOnBegin = TEntryEvent<bool(const std::string& FileName, int Count)>;
  // OnEnd: (Sender, Entry, FileName, CrcPass).
  using TOnEnd = TEntryEvent<void(const std::string& FileName, bool CrcPass)>;
  using TOnError = std::function<void(TZipCommon& Sender, const std::string& FileName, const std::string& ExtendedMsg,
                                      const std::string& VolumeID, int ECode)>;
  using TOnElapsedTime = std::function<void(TZipCommon& Sender, float ElapsedTime)>;
  using TOnProgress = std::function<void(TZipCommon& Sender, Byte ProgressByFile, Byte ProgressByArchive)>;
  // OnRead: (Sender, Entry, Offset, Filenum).
  using TOnRead = TEntryEvent<void(Int64 Offset, int Filenum)>;
  // The password to try for FileName (Tried: the one tried last, or the
  // component's Password); nullopt gives up on the entry.
  using TOnGetPassword = std::function<std::optional<std::string>(TZipCommon& Sender, const std::string& FileName,
                                                                  const std::string& Tried)>;
  // True cancels the run (a damaged ZIP header was met).
  using TOnCorruptZipHeader = std::function<bool(TZipCommon& Sender, Byte HeadFlag)>;
  using TOnFileExists = std::function<TExistsAnswer(TZipCommon& Sender, const std::string& FileName)>;
  // The volume to open next (VolumeName as proposed, whether it Exists, or
  // another name); nullopt cancels.
  using TOnNextVolume = std::function<std::optional<std::string>(
      TZipCommon& Sender, const std::string& VolumeName, const std::string& VolumeID, bool Exists)>;
  // True cancels.
  using TOnCancelEvent = std::function<bool(TZipCommon& Sender)>;
  using TOnVolumeCancelEvent = std::function<bool(TZipCommon& Sender, const std::string& VolumeName)>;
  // True aborts; false tries the disk again.
  using TOnDiskError = std::function<bool(TZipCommon& Sender)>;
  using TOnDeleteFile = std::function<void(TZipCommon& Sender, const std::string& FileName, int Count, int MaxCount)>;
  // True unpacks the tar found inside FileName.
  using TOnNestedTarFile = std::function<bool(TZipCommon& Sender, const std::string& FileName)>;
  using TOnRemoveTempfile = std::function<void(TZipCommon& Sender, const std::string& FileName)>;

  TNotifyEvent OnActivate;
  TOnBegin OnBegin;
  TOnCorruptZipHeader OnCorruptZipHeader;
  TNotifyEvent OnDeactivate;
  TOnDeleteFile OnDeleteFile;
  TOnEnd OnEnd;
  TOnElapsedTime OnElapsedTime;
  TOnError OnError;
  TOnFileExists OnFileExists;
  TOnGetPassword OnGetPassword;
  TOnCancelEvent OnGetZipFirstDisk;
  TOnDiskError OnDiskInDrvErr;
  TOnDiskError OnDiskWriteProtectErr;
  TOnCancelEvent OnGetZipLastDisk;
  TOnVolumeCancelEvent OnGetZipNextDisk;
  TOnVolumeCancelEvent OnInsertDisk;
  TOnNestedTarFile OnNestedTarFile;
  TOnNextVolume OnNextVolume;
  TOnProgress OnProgress;
  TOnRead OnRead;
  TOnRemoveTempfile OnRemoveTempfile;

  // Calls Handler with this component first, the run timer paused around
  // it. False when the handler is not assigned.
  template <class F, class... A>
  bool Fire(F& Handler, A&&... Args) {
    if (!Handler) return false;
    ++HandlerCalls;
    TTimerPause pause(Timer);
    Handler(*this, std::forward<A>(Args)...);
    return true;
  }
  // As Fire; an unassigned handler reports 25270 "Required event not
  // assigned" with the event's name.
  template <class F, class... A>
  bool FireRequired(F& Handler, const char* EventName, A&&... Args) {
    if (Fire(Handler, std::forward<A>(Args)...)) return true;
    ReportError(ArchiveFile(), EventName, "0", msg::RequiredEventNotAssigned);
    return false;
  }
  // Asks Handler (as Fire) and gives its answer; Unassigned when the
  // handler is not assigned.
  template <class F, class D, class... A>
  auto Ask(F& Handler, D&& Unassigned, A&&... Args) -> std::invoke_result_t<F&, TZipCommon&, A...> {
    if (!Handler) return std::forward<D>(Unassigned);
    ++HandlerCalls;
    TTimerPause pause(Timer);
    return Handler(*this, std::forward<A>(Args)...);
  }
  // As Ask; an unassigned handler also reports 25270 with the event's name.
  template <class F, class D, class... A>
  auto AskRequired(F& Handler, const char* EventName, D&& Unassigned, A&&... Args)
      -> std::invoke_result_t<F&, TZipCommon&, A...> {
    if (!Handler) ReportError(ArchiveFile(), EventName, "0", msg::RequiredEventNotAssigned);
    return Ask(Handler, std::forward<D>(Unassigned), std::forward<A>(Args)...);
  }

  // ---- options
  // The options themselves are protected: a reader takes them through
  // TReaderSettings (TUnBase::Configure), a writer through TWriterSettings
  // (TCompBase::Configure), and the lister and the tools publish those
  // they take as their own members.
  Int32 ZipCmntBufSize() const { return FZipCmntBufSize; }
  const std::string& ExtractDir() const { return FExtractDir; }
  // The stored folder when it exists, else the system temporary folder
  // (which is then stored).
  const std::string& TempDir();

  // ---- the entry reported to OnBegin, OnRead and OnEnd
  const TReportedEntry& Reported() const { return FReported; }

  // ---- run state
  Int32 FilesProcessed = 0;
  std::string CurrentFileName;
  std::string DefaultDir;
  // Running CRCs and cipher keys of the run; nested components point theirs here.
  TCrcState* Crc;
  TZipCrypt* Crypt;
  TvskTimer Timer;
  std::unique_ptr<TDiskManager> DiskManager;
  // Handlers called so far by Fire: the caller's code may have run.
  unsigned long HandlerCalls = 0;

  // Progress: the entry in work, the archive total and the archive bytes left.
  Int64 ProgressEntryTotal = 0;
  double ProgressArchiveTotal = 0;
  double ProgressBytesLeft = 0;

  // ---- cancel flag (shared by components working together)
  virtual bool GetCancel() const { return *FCancelRef; }
  // Setting it reports 25443 "User canceled" once.
  virtual void SetCancel(bool Value);
  bool* CancelRef() const { return FCancelRef; }
  void ShareCancel(bool* Flag) { FCancelRef = Flag ? Flag : &FCancel; }

  // ---- block routines
  using TProgressRoutine = std::function<void(Int64 Position)>;
  TProgressRoutine ProgressRoutine;

  // Up to Count bytes from In, as they stand; 0 at its end or when the
  // read fails.
  static Int32 ReadBlock(TStream32& In, void* Buffer, Int32 Count);
  // Writes Count bytes to Out (a stream, or the file Handle): data (IsData)
  // are translated to CR LF line ends when AsciiTranslation is set, and
  // update the running check of kind CrcKind as they were given. A short
  // write raises: EWriteError 25160 for a full disk (no file counts as
  // processed then), else E_RAISE 25136 (the file in work does not count),
  // against WriteFailureName.
  Int32 WriteBlock(TStream32& Out, const void* Buffer, bool IsData, Int32 Count, int CrcKind);
  Int32 WriteBlock(int Handle, const void* Buffer, bool IsData, Int32 Count, int CrcKind);
  // WriteBlock to Out, enciphering data in place first when CryptFlag is set.
  virtual Int32 EncryptAndWrite(TStream32& Out, void* Buffer, bool IsData, Int32 Count, int CrcKind,
                                bool CryptFlag);
  // The entry cipher, none in the base: a format whose entries may be
  // enciphered overrides these. DecodeBlock deciphers Count bytes in place
  // when Decode is set (a block read from the archive); EncodeBlock
  // enciphers a block EncryptAndWrite is asked to encipher.
  // Each goes on in its cipher where the last call stopped.
  virtual void DecodeBlock(bool Decode, void* Buffer, Int32 Count);
  virtual void EncodeBlock(void* Buffer, Int32 Count);
  // Reports progress for the position reached in the entry in work.
  virtual void DoProgress(Int64 Position);
  // The name a failed WriteBlock is reported against: the file in work by
  // default; a writer whose every write goes to its archive names that.
  virtual std::string WriteFailureName() const { return CurrentFileName; }
  // Starts the AsciiTranslation state afresh (a new entry).
  void ResetTranslation() { FLastWasCR = false; }
  // Whether WriteBlock translates data to CR LF line ends: AsciiTranslation
  // here; a reader gives what its run in work takes of the option.
  virtual bool TranslatesLineEnds() const { return AsciiTranslation; }

  // ---- errors
  using TErrorReporter::ReportError;
  void ReportError(const std::string& FileName, const std::string& ExtendedMsg, const std::string& VolumeID,
                   int ECode) override;
  // Reports and raises E with the code's text; after a cancel it reports
  // 25443 and unwinds the run instead.
  template <class E = E_RAISE>
  [[noreturn]] void RaiseError(const std::string& FileName, const std::string& ExtendedMsg,
                               const std::string& VolumeID, int ECode) {
    ReportError(FileName, ExtendedMsg, VolumeID, ECode);
    if (GetCancel()) throw ECancelUnwind{};
    throw E(ECode);
  }

  // ---- names, dates, attributes
  std::string GetArcTypeName() const { return std::string(ArcTypeName(ArcType())); }
  // Method name for the current type (the query's type is replaced by it).
  std::string GetCompressMethodName(TMethodQuery Query) const;
  // DOS or Unix attribute text, by the type and the entry's host system.
  std::string AttrToString(UInt32 Attr, char Fill, Byte HostSystem = 0) const;
  void SetAttribute(TvskFileAttr Attr, bool Include);
  void SetAttributeEx(TvskFileAttr Attr, bool Include);
  virtual TDateTime ConvertDosDate(UInt32 Value) const;
  Int32 FileDateByAttribute(Int32 Date) const;
  Int32 MaxFileDate = 0;  // the newest file date a writer gathered
  std::string StoredName(const std::string& FileName, const std::string& BaseDir) const;
  bool IsExcluded(const std::string& FileName, const std::string& BaseDir) const;
  // Output path of the current entry for readers. A name that would leave
  // the destination (a ".." component, a NUL byte) reports 25244 "Invalid
  // file name" and gives false; drive and network prefixes and leading
  // separators are dropped. A name of "." components only names the
  // destination itself: false without a report, the entry is passed over.
  virtual bool PrepareFileName(const std::string& Name);

  // ---- volumes
  virtual std::string GetNextVolumeName(const std::string& Name, int Number);
  bool OpenNextVolume(std::string& VolumeName, const std::string& VolumeID);
  bool OpenNextVolume(std::string& VolumeName, int VolumeNumber);
  bool SwitchToNextVolume(std::unique_ptr<TStream32>& Stream, std::string& VolumeName);

 protected:
  // ---- options (see above)
  friend struct TReaderSettings;
  // Buffer for archive comments, kept within 2000..32767.
  void SetZipCmntBufSize(Int32 Value) { FZipCmntBufSize = Value < 2000 ? 2000 : Value > 32767 ? 32767 : Value; }
  bool AsciiTranslation = false;
  bool ConfirmOverwrites = false;
  TDateAttribute DateAttribute = daFileDate;
  TDeleteOptions DeleteOptions = doAllowUndo;
  std::vector<std::string> ExcludeSpec;
  TvskFileAttrs Attributes{fsZeroAttr, fsReadOnly, fsArchive};
  TvskFileAttrs AttributesEx;
  std::vector<std::string> FileSpec;
  bool IncludeHiddenDirs = false;
  int PasswordAttempts = 3;
  bool RecurseDirs = false;
  TStoredDirNames StoredDirNames = sdRelative;
  bool UseStoredDirs = true;
  TOverwriteMode OverwriteMode = omOverwrite;
  std::string Password;
  bool TranslateOemChar = true;
  Byte VersionMajor = 4;
  Byte VersionMinor = 8;
  std::vector<std::string> Passwords;
  // Worker threads a run may use: 0 is one per core, 1 the serial path.
  int ThreadCount = 0;
  // Deflate and inflate through libdeflate where whole buffers allow, or
  // through zlib's streams only (see deflateengine.h).
  TDeflateEngine DeflateEngine = deLibdeflate;
  void SetExtractDir(const std::string& Value);
  void SetTempDir(const std::string& Value);

  TReportedEntry FReported;
  std::string FExtractDir;
  std::string FTempDir;
  Int32 FZipCmntBufSize = 32767;
  bool FCancel = false;
  bool* FCancelRef = &FCancel;
  TCrcState FOwnCrc;
  TZipCrypt FOwnCrypt;
  bool FLastWasCR = false;

 private:
  void BindRoutines();
  // Where a write goes: the stream when there is one, else the file.
  struct TOutput {
    int Handle;
    TStream32* Stream;
  };
  Int32 WriteTo(const TOutput& Out, const void* Buffer, bool IsData, Int32 Count, int CrcKind);
  Int32 WriteTranslated(const TOutput& Out, const Byte* Buffer, Int32 Count);
  Int32 WriteRaw(const TOutput& Out, const void* Buffer, Int32 Count);
};

// The start and end a component's run shares with every other run.
// Activate starts the run's timer and fires OnActivate; End (or leaving
// the scope) stops the timer and, when the run was activated, fires
// OnElapsedTime and then OnDeactivate, once. A handler that throws at the
// end is ignored, so the run's own result stands.
class TRunScope {
 public:
  explicit TRunScope(TZipCommon& Owner) : FOwner(Owner) {}
  ~TRunScope() { End(); }
  TRunScope(const TRunScope&) = delete;
  TRunScope& operator=(const TRunScope&) = delete;

  void Activate();
  bool Activated() const { return FActivated; }
  void End();

 private:
  TZipCommon& FOwner;
  bool FActivated = false;
  bool FEnded = false;
};

// A unique empty "vsk*.tmp" file in the run's own folder in TempDir (or in
// the system temporary folder when TempDir is empty or missing): see
// keeper::MakeScratchFile. Raises E_RAISE 25237 "Error creating file" when
// it cannot be made.
std::string GetTempFileName(const std::string& TempDir);

// Whether the volume Name exists, as named or with its extension in another
// letter case (x.c00 may lie on disk as x.C00); Name becomes the name found.
bool FindVolumeAnyCase(std::string& Name);
// The most volumes a set is followed through (their numbers run to 999).
inline constexpr int kMaxVolumes = 1000;

// Numbered output names for cabinets and conversions (x.cab -> x.ca1).
std::string NumberedName(const std::string& Name, int Number, TNextVolumeName Mode, bool ShortNames);

// The shell's type name of a file name ("<EXT> File" when none is known).
std::string GetFileTypeName(const std::string& FileName);

}  // namespace vsk
