/*
 * Turns the events a reader reports during an extraction or scan into a TRunResult, then formats
 * that result as text for the message boxes and the output window. Errors for an entry gather in
 * one open entry until that entry's end event, an event about another entry, or Finish commits it.
 * Commit and Record count each outcome, list the left-out entries as failures, and keep errors
 * about the archive as run errors. FLastKey lets an error that arrives after an entry's end still
 * join that entry's failure. OutcomeLines, ExtractResultText, LeftOutNames, ScanResultText and
 * FailureListing only read the finished result.
 */
#include "app/main/runresult.h"

#include <sys/stat.h>

#include "app/main/messages.h"
#include "base/messages.h"

namespace brevane {

namespace {

// The library's message for Code, or "Error " plus the number when it has no text; code 12 would
// give "Error 12".
std::string CodeText(int Code) {
  const char* text = vsk::MessageText(Code);
  return text && *text ? std::string(text) : "Error " + std::to_string(Code);
}

// The reason shown for an entry that ended so without an error of its own
// (a later encrypted entry after a refused password is skipped unasked).
std::string DefaultReason(vsk::TEntryOutcome Outcome) {
  // Used only when an entry reaches its end with no reason yet. Outcomes that are not failures get
  // an empty reason.
  switch (Outcome) {
    case vsk::eoEncrypted: return CodeText(vsk::msg::InvalidPassword);
    case vsk::eoCannotWrite: return CodeText(vsk::msg::ErrorWritingToFile);
    case vsk::eoRefusedName: return CodeText(vsk::msg::InvalidFileName);
    case vsk::eoRefusedVolume: return CodeText(vsk::msg::SameInputOutput);
    case vsk::eoUnsupported: return CodeText(vsk::msg::UnsupportedMethod);
    case vsk::eoRefusedLink: return vsk::kSymbolicLinkReason;
    case vsk::eoFailedCheck:
    case vsk::eoKeptDamaged: return CodeText(vsk::msg::CrcFailed);
    default: return {};
  }
}

// These are the outcomes that put an entry on the failures list. Written, skipped, cancelled and
// still-pending entries count but are not listed.
bool LeftOut(vsk::TEntryOutcome Outcome) {
  return Outcome != vsk::eoWritten && Outcome != vsk::eoSkipped && Outcome != vsk::eoCancelled &&
         Outcome != vsk::eoPending;
}

// Null for senders that are not readers, such as writers, so every reader-based detail below falls
// away for them.
const vsk::TUnBase* ReaderOf(const vsk::TZipCommon& Sender) { return dynamic_cast<const vsk::TUnBase*>(&Sender); }

// The entry an event is about, by its stored name; the output's name when
// the sender keeps none.
std::string EntryKeyName(const vsk::TZipCommon& Sender, const std::string& FileName, const std::string& ExtendedMsg,
                         int Code) {
  // The reader's stored name wins. An invalid-name error carries the name in ExtendedMsg, and any
  // other error falls back to the output file name.
  const vsk::TUnBase* reader = ReaderOf(Sender);
  if (reader && !reader->Reported().Name.empty()) return reader->Reported().Name;
  if (Code == vsk::msg::InvalidFileName && !ExtendedMsg.empty()) return ExtendedMsg;
  return FileName;
}

// The outcome the sender gives the entry, where it decides about one.
vsk::TEntryOutcome ReaderOutcome(const vsk::TZipCommon& Sender) {
  const vsk::TUnBase* reader = ReaderOf(Sender);
  return reader ? reader->Reported().Outcome : vsk::eoPending;
}

// Only absolute paths are checked, and lstat keeps a link that points to a folder from counting as
// one.
bool IsFolder(const std::string& Name) {
  struct stat st;
  return !Name.empty() && Name[0] == '/' && ::lstat(Name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// eoPending is returned for codes that decide nothing about an entry, and callers take it as "no
// verdict from the code".
vsk::TEntryOutcome OutcomeOfCode(int Code) {
  switch (Code) {
    case vsk::msg::InvalidPassword:
    case vsk::msg::EncryptedNotSupported: return vsk::eoEncrypted;
    case vsk::msg::InvalidFileName:
    case vsk::msg::UnknownFileType: return vsk::eoRefusedName;
    case vsk::msg::SameInputOutput: return vsk::eoRefusedVolume;
    case vsk::msg::UnsupportedMethod: return vsk::eoUnsupported;
    case vsk::msg::CrcFailed: return vsk::eoFailedCheck;
    case vsk::msg::ErrorOpeningFile:
    case vsk::msg::ErrorCreatingFile:
    case vsk::msg::ErrorWritingToFile:
    case vsk::msg::DiskFull:
    case vsk::msg::ErrorCreatingDir:
      return vsk::eoCannotWrite;
    default: return vsk::eoPending;
  }
}

// A cancel only marks the run. Every other code is attached to the last ended entry or to the run,
// or is merged into the open entry.
void TRunResult::NoteError(const vsk::TZipCommon& Sender, const std::string& FileName,
                           const std::string& ExtendedMsg, int Code) {
  if (Code == vsk::msg::UserCanceled) {
    Cancelled = true;
    return;
  }
  // The reader's address is part of the key, so equal names from two readers, such as a tar and
  // the archive around it, stay apart.
  const TKey key{ReaderOf(Sender), EntryKeyName(Sender, FileName, ExtendedMsg, Code)};
  const std::string text = CodeText(Code) + (ExtendedMsg.empty() ? std::string() : " (" + ExtendedMsg + ")");
  // About the archive itself, or after the last entry ended: the run's.
  const bool aboutArchive = FileName == Sender.ArchiveFile() && Code != vsk::msg::InvalidFileName;
  // The error arrives after this entry's own end produced its failure. Its text is appended once,
  // and repeats are dropped by the substring check.
  if (key == FLastKey && !(FHaveOpen && FOpenKey == key) && !aboutArchive && !FFailures.empty() &&
      FFailures.back().Name == key.Name) {
    // Told after the verdict of the entry that failed.
    if (FFailures.back().Reason.find(text) == std::string::npos) FFailures.back().Reason += "; " + text;
    return;
  }
  // A folder entry is no file: the files below it tell what its failure kept out.
  if (!aboutArchive && Code == vsk::msg::ErrorCreatingDir && !key.Name.empty() &&
      (key.Name.back() == '/' || key.Name.back() == '\\'))
    return;
  // Errors about the archive, about no name, or about an entry that already ended go to the run
  // list. The open entry is committed first so the order is kept.
  if (aboutArchive || key.Name.empty() || (key == FLastKey && !(FHaveOpen && FOpenKey == key))) {
    Commit();
    FRunErrors.push_back(text);
    return;
  }
  // An error about a different entry closes the one that is open.
  if (FHaveOpen && !(FOpenKey == key)) Commit();
  if (!FHaveOpen) {
    FHaveOpen = true;
    FOpenKey = key;
    FOpen = TEntryResult();
    FOpen.Name = key.Name;
  }
  // What the reader has decided stands; before it decides, the code tells.
  vsk::TEntryOutcome outcome = ReaderOutcome(Sender);
  // The reader's own failure verdict stands. Pending, written or skipped leave the choice to the
  // code, for example CrcFailed gives eoFailedCheck.
  if (outcome == vsk::eoPending || outcome == vsk::eoWritten || outcome == vsk::eoSkipped)
    outcome = OutcomeOfCode(Code);
  // A code without an outcome does not wipe an earlier verdict. If it is the only error, the entry
  // stays pending, and Commit turns it into a run error.
  if (outcome == vsk::eoPending && FOpen.Outcome != vsk::eoPending) return;
  FOpen.Outcome = outcome;
  FOpen.Code = Code;
  const vsk::TUnBase* reader = ReaderOf(Sender);
  // Where the reader knows why (the system's reason, the kind of link), that is the reason.
  FOpen.Reason = (outcome == vsk::eoCannotWrite || outcome == vsk::eoRefusedLink) && reader &&
                         !reader->Reported().OutcomeReason.empty()
                     ? reader->Reported().OutcomeReason
                     : CodeText(Code);
}

// Empty name and code 0 make the key come only from the reader's stored name, matching the key
// NoteEnd builds for the same entry.
void TRunResult::NoteNestedTar(const vsk::TZipCommon& Sender) {
  FNestedTar = {ReaderOf(Sender), EntryKeyName(Sender, {}, {}, 0)};
}

void TRunResult::NoteEnd(const vsk::TZipCommon& Sender, const std::string& FileName, bool Pass) {
  const TKey key{ReaderOf(Sender), EntryKeyName(Sender, FileName, {}, 0)};
  // An entry still open under another key is committed before this one is judged.
  if (FHaveOpen && !(FOpenKey == key)) Commit();
  // A nested tar that passed is listed as kept, counted in no outcome and made the last key. One
  // that failed is judged like any other entry.
  if (key == FNestedTar) {
    FNestedTar = {};
    if (Pass) {
      // The tar written to be unpacked: it stays, and is named so.
      FHaveOpen = false;
      FLastKey = key;
      FKept.push_back(FileName);
      return;
    }
  }
  // A folder entry is no file extracted.
  if (Pass && ((!key.Name.empty() && (key.Name.back() == '/' || key.Name.back() == '\\')) || IsFolder(FileName))) {
    // A folder that passed closes the open entry without recording it, so errors noted for it are
    // dropped.
    FHaveOpen = false;
    FLastKey = key;
    return;
  }
  const vsk::TUnBase* reader = ReaderOf(Sender);
  // Errors gathered while this entry was open are the starting verdict and reason.
  TEntryResult entry = FHaveOpen ? FOpen : TEntryResult();
  if (!FHaveOpen) entry.Name = key.Name;
  FHaveOpen = false;
  vsk::TEntryOutcome outcome = ReaderOutcome(Sender);
  // In a scratch run a kept damaged entry is counted as a failed check.
  if (outcome == vsk::eoKeptDamaged && ScratchOutput) outcome = vsk::eoFailedCheck;
  // With no reader verdict, or "written" on a failed check, a pass gives written. Otherwise the
  // earlier error's outcome is used, then encrypted if the reader saw an encrypted entry and a
  // failed password, else a failed check.
  if (outcome == vsk::eoPending || outcome == vsk::eoSkipped || (outcome == vsk::eoWritten && !Pass))
    outcome = Pass                                                               ? vsk::eoWritten
              : entry.Outcome != vsk::eoPending                                  ? entry.Outcome
              : reader && reader->Reported().Encrypted && reader->PasswordFailed ? vsk::eoEncrypted
                                                                                 : vsk::eoFailedCheck;
  // A reason taken from a code that points to a different outcome is dropped, so the reader's
  // reason or the default one fits the final verdict.
  if (outcome != entry.Outcome && entry.Code != 0 && OutcomeOfCode(entry.Code) != outcome &&
      OutcomeOfCode(entry.Code) != vsk::eoPending)
    entry.Reason.clear();
  entry.Outcome = outcome;
  if ((outcome == vsk::eoCannotWrite || outcome == vsk::eoRefusedLink) && reader &&
      !reader->Reported().OutcomeReason.empty())
    entry.Reason = reader->Reported().OutcomeReason;
  if (entry.Reason.empty()) entry.Reason = DefaultReason(outcome);
  // A damaged entry kept for salvage says where it is.
  if (outcome == vsk::eoKeptDamaged && reader && !reader->Reported().KeptAs.empty())
    entry.Reason += std::string("; ") + msgtext::kKeptDamagedAs + reader->Reported().KeptAs;
  Record(entry);
  // Later errors about this same entry then join its failure and do not open a new entry.
  FLastKey = key;
}

void TRunResult::NoteRunError(const std::string& Text) {
  Commit();
  FRunErrors.push_back(Text);
}

// A file that was counted as written is moved to cannot-write. The written count never goes below
// zero.
void TRunResult::NoteLeftOut(const std::string& Name, const std::string& Reason) {
  Commit();
  if (FCounts[vsk::eoWritten] > 0) --FCounts[vsk::eoWritten];
  TEntryResult entry;
  entry.Name = Name;
  entry.Outcome = vsk::eoCannotWrite;
  entry.Reason = Reason;
  Record(entry);
}

// Commits any open entry. Until this is called, an entry whose end never came is not counted.
void TRunResult::Finish(bool WasCancelled) {
  Commit();
  Ran = true;
  if (WasCancelled) Cancelled = true;
}

void TRunResult::Commit() {
  if (!FHaveOpen) return;
  FHaveOpen = false;
  FLastKey = FOpenKey;
  // An open entry with no outcome is not an entry failure and is reported as "reason (name)" among
  // the run errors.
  if (FOpen.Outcome == vsk::eoPending)
    FRunErrors.push_back(FOpen.Reason + " (" + FOpen.Name + ")");
  else
    Record(FOpen);
}

void TRunResult::Record(const TEntryResult& Entry) {
  // Every outcome is counted, and only the left-out ones are also listed.
  ++FCounts[Entry.Outcome];
  if (LeftOut(Entry.Outcome)) FFailures.push_back(Entry);
}

// One CRLF-separated line per failure kind, in the order of the table, giving its count and the
// first such entry's reason. Three encrypted entries give the label, then "3", then the first
// reason. Run errors follow.
std::string OutcomeLines(const TRunResult& Result) {
  static const std::pair<vsk::TEntryOutcome, const char*> kLines[] = {
      {vsk::eoEncrypted, msgtext::kLeftOutEncrypted},         {vsk::eoCannotWrite, msgtext::kLeftOutCannotWrite},
      {vsk::eoRefusedName, msgtext::kLeftOutRefusedName},     {vsk::eoRefusedVolume, msgtext::kLeftOutRefusedVolume},
      {vsk::eoUnsupported, msgtext::kLeftOutUnsupported},     {vsk::eoFailedCheck, msgtext::kLeftOutFailedCheck},
      {vsk::eoRefusedLink, msgtext::kLeftOutLinks},       {vsk::eoKeptDamaged, msgtext::kLeftOutKeptDamaged},
  };
  std::string text;
  const auto line = [&text](const std::string& Line) { text += (text.empty() ? "" : "\r\n") + Line; };
  for (const auto& [outcome, label] : kLines) {
    int n = 0;
    std::string reason;
    for (const TEntryResult& e : Result.Failures())
      if (e.Outcome == outcome && n++ == 0) reason = e.Reason;
    if (n > 0) line(label + std::to_string(n) + (reason.empty() ? std::string() : " (" + reason + ")"));
  }
  for (const std::string& e : Result.RunErrors()) line(e);
  return text;
}

namespace {

// The count of files on the disk, and the kept files by name.
std::string LandedText(const TRunResult& Result) {
  std::string text = std::to_string(Result.Landed());
  for (const std::string& kept : Result.Kept()) text += std::string("\r\n") + msgtext::kKeptFile + kept;
  return text;
}

}  // namespace

// A cancel is reported first. A clean run shows text only when ConfirmDecompress is set and
// otherwise returns an empty string.
std::string ExtractResultText(const TRunResult& Result, bool ConfirmDecompress, bool& IsError) {
  const std::string written = LandedText(Result);
  IsError = false;
  if (Result.Cancelled) return msgtext::kExtractCancelled + written;
  if (!Result.Failed()) return ConfirmDecompress ? msgtext::kExtractCompleted + written : std::string();
  IsError = true;
  // The program's own messages where one kind of failure is all there is.
  bool passwords = Result.RunErrors().empty(), checks = Result.RunErrors().empty();
  for (const TEntryResult& e : Result.Failures()) {
    passwords = passwords && e.Outcome == vsk::eoEncrypted && e.Code != vsk::msg::EncryptedNotSupported;
    checks = checks && (e.Outcome == vsk::eoFailedCheck || e.Outcome == vsk::eoKeptDamaged);
  }
  if (passwords) return msgtext::kExtractPasswordError + written;
  if (checks) return msgtext::kExtractCrcError + written;
  // The heading is "nothing" when no entry was written, and "incomplete" otherwise.
  return std::string(Result.Written() == 0 ? msgtext::kExtractNothing : msgtext::kExtractIncomplete) + "\r\n\r\n" +
         OutcomeLines(Result) + "\r\n\r\n" + msgtext::kFilesExtracted + written;
}

// With 12 failures and Limit 10, ten names are given, then the "and more" text with 2. Run errors
// are always added in full.
std::string LeftOutNames(const TRunResult& Result, const std::string& Separator, std::size_t Limit) {
  std::string text;
  const auto add = [&](const std::string& Part) { text += (text.empty() ? "" : Separator) + Part; };
  const std::vector<TEntryResult>& failures = Result.Failures();
  for (std::size_t i = 0; i < failures.size() && i < Limit; ++i)
    add(failures[i].Name + " (" + failures[i].Reason + ")");
  if (failures.size() > Limit) add(msgtext::kAndMore + std::to_string(failures.size() - Limit));
  for (const std::string& e : Result.RunErrors()) add(e);
  return text;
}

std::string ScanResultText(const TRunResult& Result, bool Scanned, bool& IsError) {
  // A scan counts as an error unless it ran, nothing failed and it was not cancelled.
  IsError = true;
  const std::string why =
      Result.Cancelled ? std::string(vsk::MessageText(vsk::msg::UserCanceled)) : OutcomeLines(Result);
  if (!Scanned) return std::string(msgtext::kScanNotDone) + "\r\n\r\n" + why;
  if (Result.Failed() || Result.Cancelled)
    return std::string(msgtext::kScanIncomplete) + "\r\n\r\n" + why + "\r\n\r\n" + msgtext::kFilesScanned +
           std::to_string(Result.Written());
  IsError = false;
  return msgtext::kScanCompleted;
}

// The title first, then each failure with its reason, then each run error, each line marked with
// "> ".
std::vector<std::string> FailureListing(const TRunResult& Result, const std::string& Title) {
  std::vector<std::string> lines{Title};
  for (const TEntryResult& e : Result.Failures()) lines.push_back("> " + e.Name + " ... " + e.Reason);
  for (const std::string& e : Result.RunErrors()) lines.push_back("> " + e);
  return lines;
}

}  // namespace brevane
