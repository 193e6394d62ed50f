// Handing a writer the options of its runs in one step.

#include "archive/core/compbase.h"

namespace vsk {

namespace {

// Copies an optional setting into its member only when it holds a value, so a record that fills a
// few fields leaves every other option unchanged; T need only be assignable to U.
template <class T, class U>
void Put(const std::optional<T>& Value, U& Option) {
  if (Value) Option = *Value;
}

}  // namespace

// Applies a partial settings record field by field, in the order listed, and leaves members whose
// fields are empty as they were. The temp folder goes through SetTempDir rather than a plain copy,
// so a missing folder can prompt for its creation.
void TCompBase::Configure(const TWriterSettings& S) {
  Put(S.Switch, Switch);
  Put(S.FileSpec, FileSpec);
  Put(S.ExcludeSpec, ExcludeSpec);
  Put(S.RecurseDirs, RecurseDirs);
  Put(S.IncludeHiddenDirs, IncludeHiddenDirs);
  Put(S.Attributes, Attributes);
  Put(S.AttributesEx, AttributesEx);
  Put(S.StoredDirNames, StoredDirNames);
  Put(S.StoreEmptySubDirs, StoreEmptySubDirs);
  Put(S.StoreFilesOfType, StoreFilesOfType);
  Put(S.DateAttribute, DateAttribute);
  Put(S.TranslateOemChar, TranslateOemChar);
  Put(S.AsciiTranslation, AsciiTranslation);
  Put(S.Password, Password);
  Put(S.DeflateType, DeflateType);
  Put(S.CompressionMethod, CompressionMethod);
  Put(S.VerifyBeforeDelete, VerifyBeforeDelete);
  Put(S.DeleteOptions, DeleteOptions);
  Put(S.ConfirmOverwrites, ConfirmOverwrites);
  Put(S.OverwriteMode, OverwriteMode);
  Put(S.ThreadCount, ThreadCount);
  Put(S.DeflateEngine, DeflateEngine);
  // An empty folder would make the writer pick one of its own.
  if (S.TempDir && !S.TempDir->empty()) SetTempDir(*S.TempDir);
  Put(S.VersionMajor, VersionMajor);
  Put(S.VersionMinor, VersionMinor);
}

// Fills each listed field from the current members. TempDir is read straight from FTempDir, so an
// unset folder comes back empty, and Configure, which skips an empty folder, then keeps whatever
// the writer holds.
TWriterSettings TCompBase::Settings() const {
  TWriterSettings s;
  s.Switch = Switch;
  s.FileSpec = FileSpec;
  s.ExcludeSpec = ExcludeSpec;
  s.RecurseDirs = RecurseDirs;
  s.IncludeHiddenDirs = IncludeHiddenDirs;
  s.Attributes = Attributes;
  s.AttributesEx = AttributesEx;
  s.StoredDirNames = StoredDirNames;
  s.StoreEmptySubDirs = StoreEmptySubDirs;
  s.StoreFilesOfType = StoreFilesOfType;
  s.DateAttribute = DateAttribute;
  s.TranslateOemChar = TranslateOemChar;
  s.AsciiTranslation = AsciiTranslation;
  s.Password = Password;
  s.DeflateType = DeflateType;
  s.CompressionMethod = CompressionMethod;
  s.VerifyBeforeDelete = VerifyBeforeDelete;
  s.DeleteOptions = DeleteOptions;
  s.ConfirmOverwrites = ConfirmOverwrites;
  s.OverwriteMode = OverwriteMode;
  s.ThreadCount = ThreadCount;
  s.DeflateEngine = DeflateEngine;
  s.TempDir = FTempDir;
  s.VersionMajor = VersionMajor;
  s.VersionMinor = VersionMinor;
  return s;
}

}  // namespace vsk
