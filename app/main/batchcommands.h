#pragma once
// The Tools menu's batch jobs: the batch dialog runs one operation (test,
// virus scan, self-extractor, convert, extract, create, add) over many
// files with archive components of its own.

#include "app/main/windowcontext.h"

namespace brevane {

class TBatchCommands {
 public:
  explicit TBatchCommands(TWindowContext& Window);
  TBatchCommands(const TBatchCommands&) = delete;
  TBatchCommands& operator=(const TBatchCommands&) = delete;

  // Tag: the batch operation (boTest ... boAdd).
  void acBatchExecute(int Tag);

 private:
  TWindowContext& W;
};

}  // namespace brevane
