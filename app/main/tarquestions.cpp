/*
 * Picks the question a tar.gz writer's "file exists" event gets and tracks the tar a "GZipTar"
 * conversion builds on the way. AskTarFileExists sends the tar-name case to one Yes/No prompt and
 * every other case to the other; both map Yes to omOverwrite and No to omSkip. A TConvertTarStep
 * is made before the run to note whether a file stood at the tar's name, and Clean is called after
 * it.
 */
#include "app/main/tarquestions.h"

#include <sys/stat.h>

#include "app/main/messages.h"
#include "app/main/userinterface.h"
#include "archive/formats/tar/tarwriter.h"
#include "base/keeper/keeper.h"

namespace brevane {

bool IsTarNameQuestion(vsk::TZipCommon& Sender, const std::string& FileName) {
  auto* tar = dynamic_cast<vsk::TTar*>(&Sender);
  // Only a gzip-method tar writer asking about its own archive name gets the tar-name question.
  // Any other sender or name gets the ".gz" question.
  return tar && tar->CompressMethod() == vsk::cmTarGzip && FileName == tar->ArchiveFile();
}

namespace {

vsk::TOverwriteMode Ask(const std::string& FileName, const char* Question) {
  const std::string text = FileName + "\r\r" + msgtext::kFileAlreadyExist + Question;
  return MessageDlg(text, mtConfirmation, mbYesNo) == mrYes ? vsk::omOverwrite : vsk::omSkip;
}

}  // namespace

vsk::TOverwriteMode AskTarNameReplace(const std::string& FileName) {
  return Ask(FileName, msgtext::kTarNameToTrash);
}

vsk::TOverwriteMode AskAddToTarGz(const std::string& FileName) { return Ask(FileName, msgtext::kAddToThisArchive); }

vsk::TOverwriteMode AskTarFileExists(vsk::TZipCommon& Sender, const std::string& FileName) {
  return IsTarNameQuestion(Sender, FileName) ? AskTarNameReplace(FileName) : AskAddToTarGz(FileName);
}

TConvertTarStep::TConvertTarStep(const std::string& Output, vsk::TOutArcType Type) {
  if (Type != vsk::tyTarGzip) return;
  FTar = vsk::TArc2Arc::DerivedName(Output, Type);
  struct stat st;
  // lstat counts a symbolic link at that name as a file standing there before, so Clean leaves it
  // alone.
  FStoodBefore = lstat(FTar.c_str(), &st) == 0;
}

void TConvertTarStep::Clean() const {
  // Only the tar this run made goes.
  if (!FTar.empty() && !FStoodBefore) vsk::keeper::RemoveOwn(FTar);
}

}  // namespace brevane
