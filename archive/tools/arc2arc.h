#pragma once
// Converting an archive of one type into another: the input is extracted
// by the reader of its type into a private temporary folder, that folder is
// compressed into the output by the writer of OutArcType, the result is
// optionally tested, and the temporary files and folder are removed again.
// A run's scratch lies in folders of its own that a later run removes when
// the run that made them was killed.
// Entries are never transcoded. Every event the owner sees is a relay of
// the inner reader's, writer's or tester's events.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "archive/core/compbase.h"
#include "archive/core/unbase.h"
#include "archive/core/zipcommon.h"
#include "base/keeper/runfolder.h"

namespace vsk {

// Why an entry extracted from the input is not in the new archive.
inline constexpr const char* kLeftOutSameName = "a later entry of the same name took its place";
inline constexpr const char* kLeftOutNotPacked = "not added to the new archive";

enum TOutArcType : Byte { tyBh, tyCab, tyLzh, tyZip, tyTar, tyTarGzip, tyJar };
enum TOutArcMethod : Byte { amCreateNew, amAddToArc };

class TArc2Arc : public TZipCommon {
 public:
  // Unlike the writers' event of the same name it carries no file date.
  using TOnFileExists = std::function<TOverwriteMode(TZipCommon& Sender, const std::string& FileName)>;
  using TOnIntegrityBegin = std::function<void(TZipCommon& Sender, const std::string& FileName)>;
  using TOnIntegrityEnd = std::function<void(TZipCommon& Sender, const std::string& FileName)>;
  using TOnIntegrityStatus = std::function<void(TZipCommon& Sender, const std::string& FileName, bool PassFail)>;
  // An entry of the input that was extracted whole but is not in the new
  // archive: its name as stored and why.
  using TOnEntryLeftOut =
      std::function<void(TZipCommon& Sender, const std::string& EntryName, const std::string& Reason)>;

  TArc2Arc();
  ~TArc2Arc() override;

  // ---- options: the entries converted (FileSpec masks), the passwords
  // tried on them, how the files they become are named, dated and
  // gathered, the folder for the content in between, and the threads and
  // inflater the reader and writer use.
  using TZipCommon::Attributes;
  using TZipCommon::AttributesEx;
  using TZipCommon::DateAttribute;
  using TZipCommon::DeflateEngine;
  using TZipCommon::FileSpec;
  using TZipCommon::PasswordAttempts;
  using TZipCommon::Passwords;
  using TZipCommon::SetTempDir;
  using TZipCommon::ThreadCount;
  using TZipCommon::TranslateOemChar;
  std::string NewArchive;
  TOutArcType OutArcType = tyBh;
  TOutArcMethod OutArcMethod = amCreateNew;
  bool IntegrityCheck = true;

  TNotifyEvent OnExtractActivate;
  TNotifyEvent OnExtractDeactivate;
  TNotifyEvent OnCompressActivate;
  TNotifyEvent OnCompressDeactivate;
  TNotifyEvent OnIntegrityActivate;
  TNotifyEvent OnIntegrityDeactivate;
  TOnBegin OnExtractBegin;
  TOnBegin OnCompressBegin;
  TOnEnd OnExtractEnd;
  TOnEnd OnCompressEnd;
  TOnIntegrityBegin OnIntegrityBegin;
  TOnIntegrityEnd OnIntegrityEnd;
  TOnIntegrityStatus OnIntegrityStatus;
  TOnFileExists OnFileExists;
  // Without it an entry left out is reported through OnError (25136, the
  // reason as the details).
  TOnEntryLeftOut OnEntryLeftOut;

  // Shows a notice to the user (the program installs its message box);
  // without one the notice is dropped.
  std::function<void(const std::string& Text)> ShowMessageHook;

  // Runs one conversion; true when the output was written with every
  // entry. Failures come through OnError; an output that is the input
  // itself (25191) and an input type without a reader (25243) also leave
  // by E_RAISE. An entry that fails its check in extraction is reported
  // (OnExtractEnd, else 25151) and left out of the new archive; so is one
  // that was extracted but did not reach the new archive (OnEntryLeftOut),
  // such as an entry followed by another of the same name. An existing
  // output the user agreed to replace is then kept as it was (reported
  // 25136). The temporary files and folders are gone when it returns,
  // whatever happened.
  bool Activate();

  // The name the writer is given for a requested output: with tyTarGzip
  // "x.tgz" becomes "x.tar" and "x.tar.gz" becomes "x.tar"; otherwise the
  // name is kept.
  static std::string DerivedName(const std::string& Name, TOutArcType Type);
  // Whether a writer for the output type is part of the library.
  static bool OutputTypeSupported(TOutArcType Type);

  // The passwords the last run's reader had for its entries (its
  // PasswordsFound), which its tester was given. The next run's reader
  // starts from them for as long as Passwords stays as it was when the
  // last run began.
  const std::vector<std::string>& PasswordsFound() const { return FPasswordsFound; }

 protected:
  // A reader's entry ended: a failed one is noted, and OnExtractEnd is
  // given it (without that handler a failed check is reported).
  virtual void ExtractEnd(TZipCommon& Sender, const TReportedEntry& Entry, const std::string& FileName,
                          bool CRC_PASS);
  // Starts the list of extracted files.
  virtual void ExtractActivate(TZipCommon& Sender);
  // Closes that list.
  virtual void ExtractDeactivate(TZipCommon& Sender);

 private:
  // Fires Handler with the inner component as Sender, this run's timer
  // paused around the call.
  template <class F, class... A>
  void Relay(F& Handler, TZipCommon& Sender, A&&... Args) {
    if (!Handler) return;
    TTimerPause pause(Timer);
    Handler(Sender, std::forward<A>(Args)...);
  }
  // Asks Handler as Relay fires it, and gives its answer; Unassigned when
  // it is not assigned.
  template <class F, class D, class... A>
  auto RelayAsk(F& Handler, D&& Unassigned, TZipCommon& Sender, A&&... Args)
      -> std::invoke_result_t<F&, TZipCommon&, A...> {
    if (!Handler) return std::forward<D>(Unassigned);
    TTimerPause pause(Timer);
    return Handler(Sender, std::forward<A>(Args)...);
  }
  // The passwords the run's reader starts with: those the last run found,
  // unless Passwords was set anew since.
  const std::vector<std::string>& StartingPasswords() const;

  void Convert();
  bool ExtractStep();
  // The entries the writer added; 0 when it wrote nothing.
  int CompressStep(TCompBase& Writer, bool Replace);
  void IntegrityStep(const std::string& File, TOutArcType Type);
  void RemoveIntermediateTar();
  void RemoveFailedEntries();
  // Removes an extracted file, Name inside the temporary folder.
  void RemoveExtracted(const std::string& Name);
  // Puts what the writer built in Staging at the output's names, in place
  // of the files agreed to; false (reported) when the archive could not
  // take its name.
  bool PlaceBuilt(keeper::TRunFolder& Staging, bool TarGz);
  void CloseList();
  // Compares the entries extracted with those the writer packed and
  // reports each one left out.
  void ReportLeftOut();
  void CleanUp();
  void Notice(const std::string& Text);
  // The owner's OnError, counting what went wrong on the way.
  TOnError CountingErrors();
  // An entry was lost: reported by the reader or the writer, or failed its check.
  bool Failed() const;
  bool InsideTempFolder(const std::string& Path) const;

  keeper::TRunFolder FRunFolder;  // the run's own folder in TempDir
  int FEntryErrors = 0;
  bool FConverted = false;
  std::string FListFile;
  int FList = -1;  // the list, open while the reader runs
  std::string FTempFolder;  // full path, no trailing separator
  std::string FTempBare;    // its path below TempDir, with a trailing separator
  std::string FOutputFolder;
  std::string FOutputFile;  // where the writer's archive goes
  std::string FFinalFile;   // the archive the run leaves (the ".gz" for tyTarGzip)
  std::string FNestedTarFile;
  // Output names of the entries that failed their check in extraction.
  std::vector<std::string> FFailedEntries;
  // The entries extracted whole, in archive order: the file each was
  // written to, below the temporary folder, and its name as stored.
  struct TExtracted {
    std::string File;
    std::string Name;
  };
  std::vector<TExtracted> FExtracted;
  // The files the writer packed, by their names below the temporary folder.
  std::set<std::string> FPacked;
  int FLeftOut = 0;
  TArcType FWriterType = atNA;
  bool FNestedTar = false;
  bool FTimerStarted = false;
  // The passwords the last run found, and Passwords as that run began.
  std::vector<std::string> FPasswordsFound;
  std::optional<std::vector<std::string>> FPasswordsGiven;
  // The existing output the user agreed to replace, and for a tar.gz the
  // file at its tar's name (not Present: none).
  keeper::TFileId FFinalAgreed, FTarAgreed;
};

}  // namespace vsk
