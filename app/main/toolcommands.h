#pragma once
// The main window's tool commands: testing, repairing, virus-scanning,
// converting and UUencoding archives, running an archive's setup program,
// renaming the open archive and setting the password. The tester, the
// repairer, the converter and the encoder are this class's components.

#include <cstddef>
#include <string>

#include "app/main/runresult.h"
#include "app/main/windowcontext.h"
#include "archive/formats/uu/uuencode.h"
#include "archive/tools/arc2arc.h"
#include "archive/tools/zipcheck.h"
#include "archive/tools/zipfix.h"

namespace brevane {

class TToolCommands {
 public:
  explicit TToolCommands(TWindowContext& Window);
  TToolCommands(const TToolCommands&) = delete;
  TToolCommands& operator=(const TToolCommands&) = delete;

  // Connects the handlers of the tools' components; after the run events'.
  void Connect();

  void acTestExecute();
  // What the test found; true (Complete) when no error was found.
  TRunResult CmdTest(const std::string& ArchiveName);
  void acRepairExecute();
  // True when the repair kept something.
  bool CmdRepair(const std::string& ArchiveName);
  void acVirusScanExecute();
  // What could be extracted for the scanner; true (Complete) when every
  // entry was scanned and the scanner ended normally.
  TRunResult CmdVirusScan(const std::string& ArchiveName);
  // Runs the configured scanner over every file below Folder; the failure
  // to report, or "".
  std::string ScanFolder(const std::string& Folder, int ShowCommand);
  // Tells the verdict of a scan of what Result's run extracted (Scanned:
  // the scanner was started; Failure: how it failed) and lists the
  // entries left out; the scan's own failures join Result.
  void ReportScan(TRunResult& Result, const std::string& Failure, bool Scanned, const std::string& Archive);
  void acInstallExecute();
  void acRenameArchiveExecute();
  void acPasswordExecute();
  void acUUencodeExecute();
  void acConvertExecute();
  // What became of the input's entries; true (Complete) when the new archive
  // was made with every entry.
  TRunResult CmdConvert(const std::string& ArchiveName);

  vsk::TZipCheck vskZipCheck;
  vsk::TZipFix ZipFix;
  vsk::TUUEncode vskUUEncode;
  vsk::TArc2Arc vskArc2Arc;
  // The room for file names in one start of the virus scanner; 0 is the
  // system's limit (tests make it small).
  std::size_t ScanArgumentBudget = 0;
  // The files the last repair found, and those of them that were sound.
  int RepairFound = 0;
  int RepairGood = 0;

 private:
  // Asks about the part files a spanned UUencode run may write that exist
  // already; false when the user said No.
  bool MayWriteUUParts(const std::string& Input, const std::string& Output, int KBytesPerVolume);

  TWindowContext& W;
  bool FTestFailed = false;
  // What the converter reported during its last run.
  int FConvertErrors = 0;
  bool FConvertCompressed = false;
  bool FConvertChecked = false;
  // Files the converter's integrity check has judged in its current run.
  int FIntegrityCount = 0;
  int FRepairUnchecked = 0;
};

}  // namespace brevane
