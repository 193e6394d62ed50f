#pragma once
// The handlers of the components' events, shared by every run the main
// window starts (readers, writers, the tools), and the run around a
// reader: choosing it for the open archive, preparing it, and collecting
// what became of its entries into a TRunResult.

#include <functional>
#include <optional>
#include <string>

#include "app/main/commandoptions.h"
#include "app/main/runresult.h"
#include "app/main/windowcontext.h"
#include "archive/core/compbase.h"
#include "archive/core/unbase.h"

namespace brevane {

class TRunEvents {
 public:
  explicit TRunEvents(TWindowContext& Window);
  TRunEvents(const TRunEvents&) = delete;
  TRunEvents& operator=(const TRunEvents&) = delete;

  // Connects the handlers to the lister and to every reader and writer.
  void Connect();
  void ConnectReaderHandlers(vsk::TUnBase& Reader);
  void ConnectWriterHandlers(vsk::TCompBase& Writer);

  // ---- the run around a reader
  // The reader for the lister's archive type with the archive set (null
  // when the type has none); it becomes the current reader.
  vsk::TUnBase* ChooseReader(const std::string& ArchiveFile);
  // The writer for the lister's archive type becomes the current writer;
  // false (said so) when the type has none.
  bool DefineCompressComponent();
  // Common settings of a reader before an extraction run into ExtractDir
  // (absolute); the folder in Extraction is not used.
  void PrepareReader(vsk::TUnBase& Reader, const std::string& ExtractDir, const TExtractOptions& Extraction);
  // Around an extraction run: progress window, status bar and LED, then the
  // result report and a close asked for during the run.
  void BeginReaderRun();
  void EndReaderRun(const std::function<void()>& Report = {});
  // Runs Reader's extraction, collecting what became of each entry.
  // Scratch: the run extracts into a scratch folder (see TRunResult).
  TRunResult ExtractCollecting(vsk::TUnBase& Reader, bool Scratch = false);
  // The output window with Title and the entries left out, shown modally.
  void ShowLeftOut(const TRunResult& Result, const std::string& Title);
  // The error block of the output window and the run's flags.
  void ShowErrorBlock(vsk::TZipCommon& Sender, const std::string& FileName, const std::string& ExtendedMsg, int ECode);

  // ---- the readers' handlers (writers use the progress, password and
  // error handlers too); each returns its event's answer
  void vskUnZipProgress(vsk::TZipCommon& Sender, vsk::Byte ProgressByFile, vsk::Byte ProgressByArchive);
  // Takes every entry.
  bool vskUnZipBegin(vsk::TZipCommon& Sender, const std::string& FileName, int Count);
  void vskUnZipEnd(vsk::TZipCommon& Sender, const vsk::TReportedEntry& Entry, const std::string& FileName,
                   bool CRC_PASS);
  // The run's password, or the one the dialog gives; nullopt when the
  // dialog is cancelled.
  std::optional<std::string> vskUnZipGetPassword(vsk::TZipCommon& Sender, const std::string& FileName,
                                                 const std::string& Tried);
  vsk::TExistsAnswer vskUnZipFileExists(vsk::TZipCommon& Sender, const std::string& FileName);
  // True unpacks the tar (the user said Yes).
  bool vskUnGZIPNestedTarFile(vsk::TZipCommon& Sender, const std::string& FileName);
  void vskVorskError(vsk::TZipCommon& Sender, const std::string& FileName, const std::string& ExtendedMsg,
                     const std::string& VolumeID, int ECode);
  // These return true to cancel.
  bool vskVorskCorruptZipHeader(vsk::TZipCommon& Sender, vsk::Byte HeadFlag);
  bool vskVorskGetZipFirstDisk(vsk::TZipCommon& Sender);
  bool vskVorskGetZipLastDisk(vsk::TZipCommon& Sender);
  bool vskVorskGetZipNextDisk(vsk::TZipCommon& Sender, const std::string& VolumeName);
  // The volume to open: VolumeName when it exists, else the one the user
  // names; nullopt (and the sender cancelled) when the user gives up.
  std::optional<std::string> vskVorskNextVolume(vsk::TZipCommon& Sender, const std::string& VolumeName,
                                                const std::string& VolumeID, bool Exists);

  // ---- the writers' handlers
  void vskZipActivate(vsk::TZipCommon& Sender);
  void vskZipDeactivate(vsk::TZipCommon& Sender);
  // Takes every entry.
  bool vskZipBegin(vsk::TZipCommon& Sender, const std::string& FileName, int Count);
  void vskZipEnd(vsk::TZipCommon& Sender, const std::string& FileName, bool CRC_PASS);
  void vskZipDeleteFile(vsk::TZipCommon& Sender, const std::string& FileName, int Count, int MaxCount);
  void vskZipRecurseDir(vsk::TZipCommon& Sender, const std::string& Directory);
  void vskZipFileScanStatus(vsk::TZipCommon& Sender, const std::string& FileName, int FilesCount, double FilesSize);
  // True cancels.
  bool vskZipInsertDisk(vsk::TZipCommon& Sender, const std::string& VolumeName);
  // True cancels; false once the user says room was made.
  bool vskZipClearDisk(vsk::TZipCommon& Sender, const std::string& Drive, vsk::Int64 RequiredSpace,
                       vsk::Int64 FreeSpace, vsk::Int64 TotalSpace);
  // True aborts.
  bool vskZipDiskInDrvErr(vsk::TZipCommon& Sender);
  bool vskZipDiskWriteProtectErr(vsk::TZipCommon& Sender);
  // True writes to the read-only archive.
  bool vskZipNonWriteableArchive(vsk::TZipCommon& Sender, const std::string& ArchiveFile);
  // The name the user gives the duplicate; nullopt leaves it.
  std::optional<std::string> vskZipRenameDupeFile(vsk::TZipCommon& Sender, const std::string& FileName);
  // True replaces the entry.
  bool vskZipReplaceFile(vsk::TZipCommon& Sender, const std::string& FileName, const std::string& NewFilename,
                         vsk::TDateTime Date, vsk::TDateTime NewDate, vsk::UInt32 FileSize, vsk::UInt32 NewFileSize,
                         int Attr, int NewAttr);
  // The user's answer; Sender's OverwriteMode when the question is
  // cancelled or ignored (then the sender is cancelled or stops asking).
  vsk::TOverwriteMode vskGZipFileExists(vsk::TZipCommon& Sender, const std::string& FileName);

 private:
  bool GetPassword(const std::string& FileName, std::string& Password);

  TWindowContext& W;
};

}  // namespace brevane
