// The main window's Make .EXE command: a self-extracting program made of
// the open archive (or a named one) with the self-extractor builder.

#include "app/main/sfxcommands.h"

#include <filesystem>

#include "app/components/opendialog.h"
#include "app/dialogs/tooldialogs.h"
#include "archive/formats/lister/vorsk.h"
#include "app/main/messages.h"
#include "app/main/textutil.h"
#include "app/main/userinterface.h"
#include "base/messages.h"

namespace brevane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveExeTitle = "Save EXE As ...";
constexpr const char* kExeCreated = " created.";
constexpr const char* kExeExists = " already exist. Do you want to overwrite this file ?";
constexpr const char* kMakeExeError = "Error making self-extracting executable.\rFilename: ";

}  // namespace

// These handlers last as long as the builder. An existing target is asked about: No skips it, and
// Yes or any other answer overwrites it. Errors show the file, the code and the message text, and
// the builder's own messages go to an error box.
TSfxCommands::TSfxCommands(TWindowContext& Window) : W(Window) {
  vskMakeSFX.OnFileExists = [](vsk::TZipCommon&, const std::string& FileName, vsk::TDateTime) {
    return MessageDlg(FileName + kExeExists, mtConfirmation, mbYesNo) == mrNo ? vsk::omSkip : vsk::omOverwrite;
  };
  vskMakeSFX.OnError = [](vsk::TZipCommon&, const std::string& FileName, const std::string&, const std::string&,
                          int ECode) {
    // MessageText may give null for a code it has no text for; then the message ends with the code
    // alone.
    const char* text = vsk::MessageText(ECode);
    ShowError(std::string(kMakeExeError) + FileName + "\r" + "Error: " + std::to_string(ECode) + "\r" +
              (text ? text : ""));
  };
  vskMakeSFX.ShowMessageHook = [](const std::string& Text) { ShowError(Text); };
}

void TSfxCommands::acMakeSFXExecute() {
  // Nothing is done when no archive is open or the open one has vanished.
  if (W.Lister().ArchiveFile().empty() || W.ArchiveVanished()) return;
  // The empty Program makes CmdMakeSFX ask for the target's name.
  CmdMakeSFX({W.Lister().ArchiveFile(), ""});
}

bool TSfxCommands::CmdMakeSFX(const TMakeSfxOptions& Making) {
  const std::string& ArchiveName = Making.Archive;
  std::string exe = Making.Program;
  if (exe.empty()) {
    // The builder asks before an existing program is replaced, so the
    // dialog does not.
    TSaveDialog& d = W.SaveDialog();
    // The dialog is shared, so its options are restored after Execute whether or not a name was
    // chosen. Other commands then keep their overwrite prompt.
    const TOpenOptions saved = d.Options;
    d.Options = saved - TOpenOptions{ofOverwritePrompt};
    d.SetTitle(kSaveExeTitle);
    d.Filter = msgtext::kAllFilesFilter;
    d.FilterIndex = 1;
    d.DefaultExt.clear();
    d.InitialDir = ParentFolder(ArchiveName);
    d.FileName = PathFilePart(ReplaceExtension(ArchiveName, ".exe"));
    const bool chosen = d.Execute() && !d.FileName.empty();
    d.Options = saved;
    if (!chosen) return false;
    std::error_code ec;
    exe = fs::absolute(d.FileName, ec).lexically_normal().string();
  }
  try {
    // A failure here is swallowed so that Activate still runs and reports the problem itself.
    vskMakeSFX.SetArchiveFile(ArchiveName);
  } catch (const std::exception&) {
    // An unreadable file: the builder says so when it runs.
  }
  vskMakeSFX.SetTargetFile(exe);
  W.BringToFront();
  // When Activate returns false, no "created" message is shown and the caller gets false.
  if (!vskMakeSFX.Activate()) return false;
  ShowInformation(exe + kExeCreated);
  return true;
}

}  // namespace brevane
