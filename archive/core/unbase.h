#pragma once
// The base of every reader: the extract and test entry points, the run
// driver, the per-entry decision (OnBegin, overwrite rules), the password
// dialogue, creating, dating and closing the output, and the CRC verdict.
// A format reader walks its own headers and decodes data, calling these
// services in a fixed order.

#include <sys/stat.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "archive/core/entryoutput.h"
#include "archive/core/entrysink.h"
#include "archive/core/folderwalk.h"
#include "archive/core/zipcommon.h"

namespace vsk {

enum TCpuType : Byte { cptAuto, cpt80286, cpt80386, cpt80486 };

// What a run does with the entries.
inline constexpr Byte kActionExtract = 0;
inline constexpr Byte kActionTest = 7;

// Why a link entry is refused (the OutcomeReason of an eoRefusedLink entry).
inline constexpr const char* kSymbolicLinkReason = "symbolic link";
inline constexpr const char* kHardLinkReason = "hard link";

// What a format reader knows of an entry before deciding on it.
struct TEntryInfo {
  std::string Name;  // as stored, after the format's name translation
  Int64 UnpackedSize = 0;
  UInt32 DosDateTime = 0;
  bool Encrypted = false;
  bool Directory = false;
  // False when the reader cannot decode the entry's method. It is refused
  // with UnsupportedCode, reported for UnsupportedFile (empty: the output).
  bool MethodSupported = true;
  int UnsupportedCode = msg::UnsupportedMethod;
  std::string UnsupportedFile;
  // Non-zero: the entry is refused with this error (and RefusalDetail)
  // once its output is named, before anything is asked or created.
  int RefusalCode = 0;
  std::string RefusalDetail;
  // Set by RefuseLink: the entry is a link, refused for this reason.
  const char* LinkReason = nullptr;
  // The later part of a file split over volumes: it goes on in
  // ContinuedOutput and was decided on with its first part, so it is
  // neither named nor asked for again.
  bool Continuation = false;
  std::string ContinuedOutput;
  // The permission bits a Unix archiver stored for the entry (0: none, as
  // from DOS and Windows archivers). With RestoreFileAttr they are what the
  // file gets, setuid, setgid and sticky never.
  UInt32 UnixMode = 0;
};

class TUnBase;

// One entry of a run, from the decision to take it to its verdict, given by
// StartEntry (empty when the entry is not taken). It owns the entry's
// staged output and the verdict of its parts so far: the reader opens the
// sink, decodes, and ends it in exactly one of place (passed), keep-damaged
// (failed: kept only at a free name) or discard, with the outcome; OnEnd
// fires then, once. An entry left without an end (an error cut the run off,
// the rest of a split file never came) ends as failed when it goes. A file
// split over volumes is one entry: its reader keeps the object across its
// parts and ends it with the last. Move-only.
class TReaderEntry {
 public:
  TReaderEntry() = default;
  TReaderEntry(TReaderEntry&& Other) noexcept { *this = std::move(Other); }
  TReaderEntry& operator=(TReaderEntry&& Other) noexcept;
  TReaderEntry(const TReaderEntry&) = delete;
  TReaderEntry& operator=(const TReaderEntry&) = delete;
  ~TReaderEntry();

  // Whether the entry is in work (taken, and not ended yet).
  explicit operator bool() const { return FBase != nullptr; }
  bool Directory() const { return FDirectory; }

  // The sink of the decoder (owned by the entry): a staged file beside the
  // target, through the handle of the target's folder (below ExtractDir
  // entered without following links), which only the verdict puts at the
  // target's name. When testing, or after a failed password, a sink that
  // counts and checks and writes nothing. Null when the output is refused
  // (reported): the archive or a noted volume, a symbolic link or a
  // folder, or one on the way. The sink of an entry open already (a later
  // part of a split file) is given again as it is.
  TEntrySink* Open();
  // Takes File, an unnamed file of finished output, as the staged output
  // when it lies on the target's file system, and gives its sink (File
  // becomes -1). Dated: File already carries the date DosDateTime. Null
  // when it cannot: the caller opens the sink.
  TEntrySink* Adopt(int& File, bool Dated = false, UInt32 DosDateTime = 0);
  // Sets date and attributes of the sink (extracting); it stays open for
  // the verdict. When testing the output name becomes the entry name.
  void Close(int Handle, UInt32 DosDateTime, UInt32 Attributes);
  // The verdict of one part of a split file that goes on: noted for the
  // file's verdict, without ending the entry.
  void NotePart(bool Pass) { FPartsPass = FPartsPass && Pass; }
  // Whether the running check (Kind 16: CRC-16, else CRC-32, as it stands
  // or complemented) matches StoredCrc.
  bool Matches(Byte Kind, UInt32 StoredCrc) const;
  // Ends the entry with the running check against StoredCrc.
  bool Check(Byte Kind, UInt32 StoredCrc) { return End(Matches(Kind, StoredCrc)); }
  // Ends the entry: passed (with every part before) and not cancelled, its
  // output is placed; else it is kept at a free name (damaged) or
  // discarded (cancelled, a failed write, refused). OnEnd fires with the
  // verdict; without OnEnd a failure is reported as a CRC failure when
  // ReportFailure is set. False when the entry failed.
  bool End(bool Pass, bool ReportFailure = true);
  // Ends the entry as failed with Outcome: nothing of it is kept.
  void Fail(TEntryOutcome Outcome);
  // Ends a file whose rest never came (its next volume missing, declined,
  // or the run cancelled) as failed: nothing of it is kept, so no part of
  // a file stands as if it were whole.
  void CutShort();

 private:
  friend class TUnBase;
  // Ends the entry as failed for what stopped it.
  void Abandon();
  TUnBase* FBase = nullptr;
  bool FDirectory = false;
  // The staged output, once the sink is open, and the sink.
  std::unique_ptr<TEntryOutput> FOutput;
  std::unique_ptr<TEntrySink> FSink;
  // Every part so far passed its check.
  bool FPartsPass = true;
  // A write of the output failed.
  bool FWriteFailed = false;
  // The entry's stored Unix permission bits (TEntryInfo::UnixMode).
  UInt32 FUnixMode = 0;
  // Calls out of the library when the output was staged.
  unsigned long FStagedCalls = 0;
  // The adopted output that already carries its date, and that date.
  int FDatedHandle = -1;
  UInt32 FDatedAs = 0;
};

// The options of a reader's runs: the one way to set them
// (TUnBase::Configure). A field left unset leaves the reader's own value;
// an empty ExtractDir or TempDir does too. Event handlers are no part of
// it: each owner hooks them up.
struct TReaderSettings {
  std::optional<std::string> ExtractDir{};
  std::optional<std::string> TempDir{};
  std::optional<bool> UseStoredDirs{};
  std::optional<bool> CreateStoredDirs{};
  std::optional<bool> ConfirmOverwrites{};
  std::optional<TOverwriteMode> OverwriteMode{};
  std::optional<bool> RestoreFileAttr{};
  std::optional<TDateAttribute> DateAttribute{};
  std::optional<bool> TranslateOemChar{};
  std::optional<bool> AsciiTranslation{};
  std::optional<std::vector<std::string>> Passwords{};
  std::optional<int> PasswordAttempts{};
  std::optional<std::vector<std::string>> FileSpec{};
  std::optional<bool> RecurseDirs{};
  std::optional<int> ThreadCount{};
  std::optional<TDeflateEngine> DeflateEngine{};
  std::optional<TCpuType> CpuType{};
  // The most bytes of a comment read (within 2000..32767).
  std::optional<Int32> ZipCmntBufSize{};

  // What a component passes on to every reader it runs for itself: name
  // translation, the temporary folder, the passwords, the threads and the
  // inflater.
  static TReaderSettings Shared(TZipCommon& Source);
  // Those and how Source extracts: its folder, stored folders, overwrite
  // rules, dates and attributes.
  static TReaderSettings Extraction(TUnBase& Source);
};

class TUnBase : public TZipCommon {
  friend class TReaderEntry;
  // Extraction reads the reader's own options as they stand.
  friend struct TReaderSettings;

 public:
  TUnBase();
  ~TUnBase() override;

  // Sets the options of the reader's runs that Settings sets.
  void Configure(const TReaderSettings& Settings);
  // The options as they stand, every field set.
  TReaderSettings Settings() const;

  // Extract the selected entries into ExtractDir; returns the files
  // processed. Never raises: failures come through OnError and the count.
  int Extract();
  // Decode the selected entries and judge their CRCs; nothing is written.
  int TestArchive();
  // For a reader of data nested in Outer's archive (the tar inside a
  // tar.gz): Outer's archive and the volumes it noted are refused as
  // outputs in this reader's runs as well, by device and inode.
  void ProtectOuterFiles(const TUnBase& Outer);
  // Setting the cancel sets the outcome its report reads: the entry in
  // work is cancelled; between entries there is none (eoPending).
  void SetCancel(bool Value) override;

  // State of the run, for the format readers and the tester.
  Byte Action = kActionExtract;
  bool Testing() const { return Action == kActionTest; }
  // The entry in work is Reported(): its name as stored (after OEM
  // translation), whether it is encrypted, its unpacked size and DOS
  // date-time as its header has them, the output being written (the entry
  // name when testing), and its outcome (see reportedentry.h).
  bool PasswordFailed = false;
  // The passwords the last run had for its entries, in the order a further
  // entry would have tried them: each one asked for that opened an entry,
  // the latest first, then the run's Passwords. Handed on as another run's
  // Passwords, it spares the user questions answered already.
  const std::vector<std::string>& PasswordsFound() const { return FPasswordsFound; }
  UInt32 NewestEntryDate = 0;
  double PackedTotal = 0;
  double UnpackedTotal = 0;
  // The open archive of the run.
  std::unique_ptr<TStream32> ArchiveStream;

  // Takes over what Lister found in the same archive that this reader's
  // format keeps beyond detection (set before the archive's name). Nothing
  // in the base.
  virtual void TakeFromLister(const TZipCommon& Lister) { (void)Lister; }

 protected:
  TCpuType CpuType = cptAuto;
  bool CreateStoredDirs = false;
  bool RestoreFileAttr = true;

  // The format's walk over its entries.
  virtual void ExtractArchive() {}
  // Tests Password against an entry's 12-byte encryption header.
  virtual bool CheckPassword(const Byte* Header) {
    (void)Header;
    return false;
  }
  // Whether the types of this reader open their archive through an outside
  // library rather than the run driver.
  virtual bool OpensOwnArchive() const;
  // Whether this reader honours AsciiTranslation for its archive; when it
  // does not, its runs write every output as it is. None does in the base.
  virtual bool TranslatesText() const { return false; }
  // The run's text translation: AsciiTranslation where the format honours
  // it; a reader turns it off for an output that is binary.
  bool TranslatesLineEnds() const override { return FTranslating; }
  void SetTranslating(bool Value) { FTranslating = Value; }
  // The CPU the run tells a decoding library it runs on: CpuType, the
  // 80486 taken as automatic.
  TCpuType RunCpuType() const { return CpuType == cpt80486 ? cptAuto : CpuType; }
  // Whether the entry Name is among those the run takes (FileSpec and
  // RecurseDirs): a reader excludes none.
  bool SelectsEntry(std::string_view Name) const;

  // The walk of a reader that lists its entries before extracting them:
  // Scan fills Items and the run's totals, Extract takes each item in turn
  // until the run is cancelled, and afterwards, also when an error ends the
  // run, the list is emptied and Release frees the reader's decoders.
  template <class TItem, class TScan, class TExtract, class TRelease>
  void ExtractListed(std::vector<TItem>& Items, TScan Scan, TExtract Extract, TRelease Release) {
    struct TDone {
      std::vector<TItem>& Items;
      TRelease& Release;
      ~TDone() {
        Items.clear();
        Release();
      }
    } done{Items, Release};
    Items.clear();
    if (!ArchiveStream) return;
    Scan();
    ProgressArchiveTotal = ProgressBytesLeft = UnpackedTotal;
    for (const auto& item : Items) {
      if (GetCancel()) break;
      Extract(item);
    }
  }

  // The prologue of every entry: records it (the Name, Encrypted,
  // UnpackedSize and DosDateTime of FReported), names its output (the
  // entry name when testing, else the guarded path below ExtractDir) and
  // asks BeginEntry. The entry, when it is to be decoded (or created, a
  // folder); else an empty one. On any refusal the entry's data is
  // accounted as skipped; an unsupported method is reported and fails its
  // verdict; an output refused after OnBegin gets its OnEnd.
  TReaderEntry StartEntry(const TEntryInfo& Info);
  // Marks Info, an entry that is a link (to Target, when known), to be
  // refused for Reason when extracting: a link is never made, nor written
  // as a file holding its target's name, and is not counted. A test still
  // reads it.
  void RefuseLink(TEntryInfo& Info, const std::string& Target = {},
                  const char* Reason = kSymbolicLinkReason) const;
  // True when the entry is to be written (or tested). Directories are
  // accepted at once, without events.
  bool BeginEntry(bool IsDirectory);
  // The entry in work, if any.
  TReaderEntry* CurrentEntry() const { return FEntry; }
  // Sets the files processed, for a reader whose nested reader did the work.
  void SetFilesProcessed(int Count) { FilesProcessed = FWritten = Count; }
  // Counts Name, a further volume of the run's archive, as part of it: no
  // output may replace it.
  void NoteArchiveVolume(const std::string& Name);
  // The same for the file Stream reads (a disk of a set read under one
  // name), as it is now.
  void NoteArchiveStream(const TStream32* Stream);
  // Notes each of Names (the volumes of the set, as its naming has them)
  // that exists, its extension in any case: every volume there is, also
  // past a gap in the set, found with one look at each folder.
  void NoteVolumesNamed(const std::vector<std::string>& Names);
  // When Opened is a numbered volume (".a03"), notes the first volume of
  // its set: Opened with each of Exts (".arj", ".exe"...) for its
  // extension, where one exists (in any case).
  void NoteFirstVolume(const std::string& Opened, std::initializer_list<const char*> Exts);
  // Up to Count bytes of the archive from its current position, as they
  // stand (deciphering is the caller's, with DecodeBlock); 0 at its end or
  // when the read fails.
  Int32 ReadArchive(void* Buffer, Int32 Count);
  // The password dialogue for an encrypted entry: reads the 12-byte header
  // from the archive and tries the password in work, then the passwords of
  // the run (PasswordsFound), then asks; a password asked for that opens
  // the entry goes first among the run's.
  bool GetEntryPassword();
  // Asks OnGetPassword (which is assigned) for the password of the entry
  // in work, Tried the one tried last; nullopt gives up.
  std::optional<std::string> AskPassword(const std::string& Tried);
  // The password in work: the one that opened the last encrypted entry, or
  // the one tried last. The run starts without one: a reader takes its
  // passwords from Passwords and from OnGetPassword.
  std::string FPassword;
  // For a component that runs a reader of its own: takes the passwords
  // that reader had as this one's PasswordsFound.
  void SetPasswordsFound(const std::vector<std::string>& Value) { FPasswordsFound = Value; }
  // Whether a file at the output name of the entry in work may be replaced
  // (omOverwrite): OverwriteMode unasked, else OnFileExists's answer.
  TOverwriteMode EntryOverwriteMode() const { return FEntryOverwrite; }
  // Runs Decode, which writes the current entry to its sink. A failed write
  // was reported where it was raised and ends only the entry; a full disk,
  // or anything else raised, ends the run (the staged output leaves
  // nothing when the run ends).
  void DecodeEntry(const std::function<void()>& Decode);
  // The DOS date-time the output of an entry of date DosDateTime gets,
  // unless DateAttribute takes the time of the close itself (then false).
  bool OutputDate(UInt32 DosDateTime, UInt32& Date) const;
  // The output Handle no longer carries the date it was adopted with.
  void ForgetOutputDate(int Handle) {
    if (FEntry && Handle == FEntry->FDatedHandle) FEntry->FDatedHandle = -1;
  }
  // Accounts the bytes of an entry that is not decoded.
  void SkipEntryData(Int64 Size);
  // Creates the folder of a directory entry below ExtractDir.
  bool CreateEntryFolder();
  // Notes a failed write of the output for the entry's outcome.
  using TZipCommon::ReportError;
  void ReportError(const std::string& FileName, const std::string& ExtendedMsg, const std::string& VolumeID,
                   int ECode) override;
  using TErrorReporter::ReportError;

 private:
  // The 12-byte encryption header GetEntryPassword read for the entry in
  // work, which CheckPassword is given.
  Byte FEncryptionHeader[12] = {};
  // The run's state of the options it does not change: the passwords it
  // tries, the text translation, and the overwrite answer of the entry in
  // work. Each run starts them afresh from the options.
  std::vector<std::string> FPasswordsFound;
  bool FTranslating = false;
  TOverwriteMode FEntryOverwrite = omOverwrite;
  int Run(Byte RunAction);
  // The steps of the entry in work (TReaderEntry).
  bool OpenSink(TReaderEntry& Entry, int& Handle);
  bool AdoptSink(TReaderEntry& Entry, int& Handle, int& File, bool Dated, UInt32 DosDateTime);
  void CloseSink(TReaderEntry& Entry, int Handle, UInt32 DosDateTime, UInt32 Attributes);
  bool EndEntry(TReaderEntry& Entry, bool Pass, bool ReportFailure);
  // Fires OnEnd for the entry in work, or reports a failure without it.
  void FireEnd(bool Pass, bool ReportFailure);
  // Puts the staged output in place, keeps it damaged, or removes it;
  // false when the entry is not to pass (refused, cannot write, cancelled).
  bool PlaceOutput(TReaderEntry& Entry, bool Pass);
  // Whether the file that took the output's name while the entry was
  // decoded may be replaced: asked when ConfirmOverwrites is set.
  bool AgreesToLateFile();
  // Takes the new name OnFileExists gave as the output name: a relative
  // one in the folder of the output; false (reported) for a name with "..".
  bool TakeNewOutputName(const std::string& NewName);
  // Whether what stands at the output's name refuses it (reported).
  bool RefusesTarget(int Folder, const std::string& Leaf, bool& Exists);
  // A read-only file at the output's name, and no question was asked
  // about it: the create fails, the file stays.
  bool ReadOnlyUnasked(const struct stat& St) const;
  void CannotWrite(int Error, int Code);
  // Makes the entry's staged output for the current output name. Refusals
  // and failures are reported; then false.
  bool StageOutput(TReaderEntry& Entry);
  bool IsArchiveItself(int Fd) const;
  bool IsArchiveFile(UInt64 Dev, UInt64 Ino) const;
  // Reports and refuses an output name that is the archive or a volume of it.
  bool RefusesArchiveOutput();
  // The output's folder (below ExtractDir: entered without following links,
  // shared with the folder walk) and its last component; null with errno.
  std::shared_ptr<TFolderHandle> OpenOutputFolder(std::string& Leaf);
  bool BelowExtractDir(const std::string& Path) const;
  // The folder of Path (below ExtractDir) through the folder walk, made as
  // needed when Create is set, and the last component of Path in Leaf.
  int WalkToOutputFolder(const std::string& Path, std::string& Leaf, bool Create);
  // stat (Follow) or lstat of the output name, through the folder walk
  // where it can; 0 or the error.
  int StatOutput(struct stat& St, bool Follow);
  // The same, where the last look at the output serves.
  int LookUpOutput(struct stat& St, bool Follow);
  struct TLookedUp {
    bool Valid = false;
    std::string Path;
    unsigned long OutsideCalls = 0;
    int Error = 0;
    struct stat St;
  } FLookedUp;
  // Calls out of the library so far: handlers, and the program's message pump.
  unsigned long OutsideCalls() const;
  TFolderWalk FWalk;
  // The file the user agreed to replace with the current output (asked by
  // OnFileExists), and the output name it stood at then.
  keeper::TFileId FAgreedOutput;
  std::string FAgreedName;
  // Device and inode of the archive and of each volume read so far.
  std::vector<std::pair<UInt64, UInt64>> FArchiveIds;
  // The entry in work, and the files written (or tested and passed) so far.
  TReaderEntry* FEntry = nullptr;
  int FWritten = 0;
  // Those of the outer run this reader reads nested data for.
  std::vector<std::pair<UInt64, UInt64>> FOuterIds;
};


}  // namespace vsk
