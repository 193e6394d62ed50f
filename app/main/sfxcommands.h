#pragma once
// The main window's Make .EXE command: a self-extracting program made of
// the open archive (or a named one) with the self-extractor builder, which
// this class owns.

#include <string>

#include "app/main/commandoptions.h"
#include "app/main/windowcontext.h"
#include "archive/tools/makesfx.h"

namespace brevane {

class TSfxCommands {
 public:
  explicit TSfxCommands(TWindowContext& Window);
  TSfxCommands(const TSfxCommands&) = delete;
  TSfxCommands& operator=(const TSfxCommands&) = delete;

  void acMakeSFXExecute();
  // True when the program was made; an empty Program is asked for.
  bool CmdMakeSFX(const TMakeSfxOptions& Making);

  vsk::TMakeSFX vskMakeSFX;

 private:
  TWindowContext& W;
};

}  // namespace brevane
