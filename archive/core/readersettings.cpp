// Handing a reader the options of its runs in one step.

#include "archive/core/unbase.h"

namespace vsk {

namespace {

// Calls Set with the held value only when the optional has one, so an option left unset keeps the
// target's current value.
template <class T, class TSet>
void Put(const std::optional<T>& Value, TSet Set) {
  if (Value) Set(*Value);
}

}  // namespace

// Takes only the options every TZipCommon has; the rest of the fields stay unset, so Configure
// leaves them as the target already has them.
TReaderSettings TReaderSettings::Shared(TZipCommon& Source) {
  TReaderSettings s;
  s.TranslateOemChar = Source.TranslateOemChar;
  s.TempDir = Source.TempDir();
  s.Passwords = Source.Passwords;
  s.PasswordAttempts = Source.PasswordAttempts;
  s.ThreadCount = Source.ThreadCount;
  s.DeflateEngine = Source.DeflateEngine;
  return s;
}

TReaderSettings TReaderSettings::Extraction(TUnBase& Source) {
  // Starts from the shared options, with the TUnBase passed as its TZipCommon, then adds the
  // folder, overwrite, date and attribute options; AsciiTranslation, FileSpec, RecurseDirs,
  // CpuType and ZipCmntBufSize stay unset.
  TReaderSettings s = Shared(Source);
  s.ExtractDir = Source.ExtractDir();
  s.UseStoredDirs = Source.UseStoredDirs;
  s.CreateStoredDirs = Source.CreateStoredDirs;
  s.ConfirmOverwrites = Source.ConfirmOverwrites;
  s.OverwriteMode = Source.OverwriteMode;
  s.DateAttribute = Source.DateAttribute;
  s.RestoreFileAttr = Source.RestoreFileAttr;
  return s;
}

void TUnBase::Configure(const TReaderSettings& S) {
  // An empty folder would make the reader pick one of its own.
  if (S.ExtractDir && !S.ExtractDir->empty()) SetExtractDir(*S.ExtractDir);
  // The same rule as for the extraction folder: an empty temporary folder is not applied.
  if (S.TempDir && !S.TempDir->empty()) SetTempDir(*S.TempDir);
  // From here each option is applied only when set: settings with only OverwriteMode set change
  // that one field and nothing else.
  Put(S.UseStoredDirs, [&](bool V) { UseStoredDirs = V; });
  Put(S.CreateStoredDirs, [&](bool V) { CreateStoredDirs = V; });
  Put(S.ConfirmOverwrites, [&](bool V) { ConfirmOverwrites = V; });
  Put(S.OverwriteMode, [&](TOverwriteMode V) { OverwriteMode = V; });
  Put(S.RestoreFileAttr, [&](bool V) { RestoreFileAttr = V; });
  Put(S.DateAttribute, [&](TDateAttribute V) { DateAttribute = V; });
  Put(S.TranslateOemChar, [&](bool V) { TranslateOemChar = V; });
  Put(S.AsciiTranslation, [&](bool V) { AsciiTranslation = V; });
  Put(S.Passwords, [&](const std::vector<std::string>& V) { Passwords = V; });
  Put(S.PasswordAttempts, [&](int V) { PasswordAttempts = V; });
  Put(S.FileSpec, [&](const std::vector<std::string>& V) { FileSpec = V; });
  Put(S.RecurseDirs, [&](bool V) { RecurseDirs = V; });
  Put(S.ThreadCount, [&](int V) { ThreadCount = V; });
  Put(S.DeflateEngine, [&](TDeflateEngine V) { DeflateEngine = V; });
  Put(S.CpuType, [&](TCpuType V) { CpuType = V; });
  // The comment buffer size goes through its setter rather than a plain assignment, as the two
  // folders do.
  Put(S.ZipCmntBufSize, [&](Int32 V) { SetZipCmntBufSize(V); });
}

// Fills every field, so Configure(Settings()) on another reader copies all of these options to it,
// apart from an empty folder, which Configure skips.
TReaderSettings TUnBase::Settings() const {
  TReaderSettings s;
  s.ExtractDir = ExtractDir();
  s.TempDir = FTempDir;
  s.UseStoredDirs = UseStoredDirs;
  s.CreateStoredDirs = CreateStoredDirs;
  s.ConfirmOverwrites = ConfirmOverwrites;
  s.OverwriteMode = OverwriteMode;
  s.RestoreFileAttr = RestoreFileAttr;
  s.DateAttribute = DateAttribute;
  s.TranslateOemChar = TranslateOemChar;
  s.AsciiTranslation = AsciiTranslation;
  s.Passwords = Passwords;
  s.PasswordAttempts = PasswordAttempts;
  s.FileSpec = FileSpec;
  s.RecurseDirs = RecurseDirs;
  s.ThreadCount = ThreadCount;
  s.DeflateEngine = DeflateEngine;
  s.CpuType = CpuType;
  s.ZipCmntBufSize = ZipCmntBufSize();
  return s;
}

}  // namespace vsk
