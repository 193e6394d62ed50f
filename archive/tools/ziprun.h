#pragma once
// The run-from-archive component: a reader kept for extracting an archive
// into a private temporary folder and running a program from it. Its own
// behaviour is that folder: a run folder of the keeper's, made when the
// component is made (only its user can enter it, and it is locked while
// the process lives), and removed with everything in it when the component
// goes, through the handle it was made with. A folder a crashed or killed
// run left is swept by the next component made in the same place.

#include <string>

#include "archive/core/unbase.h"
#include "base/keeper/runfolder.h"

namespace vsk {

enum TExecMethod : Byte { emExecuteNoWait, emExecuteAndWait };
enum TExecState : Byte { esNormal, esMinimized, esMaximized, esHidden };

class TZipRun : public TUnBase {
 public:
  // Makes a new run folder of a unique name in TempDir, after sweeping
  // those of runs that ended without removing theirs.
  TZipRun();
  // With an archive named, removes the folder it made and everything in it
  // (links removed, never followed) and reports it through
  // OnRemoveTempfile; without one, the folder only when it is empty (else
  // it is left to the next run's sweep). A folder that took its name
  // meanwhile is not its own and stays. The current folder is left alone.
  ~TZipRun() override;

  TExecMethod ExecutionMethod = emExecuteAndWait;
  TExecState WindowState = esNormal;
  std::string CommandLineParams;

  TNotifyEvent OnExtractActivate;
  TNotifyEvent OnExtractDeactivate;
  TOnBegin OnExtractBegin;
  TOnEnd OnExtractEnd;
  TOnFileExists OnExtractFileExists;
  TOnProgress OnExtractProgress;

  // Full path, no trailing separator; empty when no folder could be made.
  const std::string& TempFolder() const { return FTempFolder; }

 private:
  std::string FTempFolder;
  keeper::TRunFolder FRun;
};

}  // namespace vsk
