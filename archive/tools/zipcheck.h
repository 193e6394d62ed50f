#pragma once
// Testing an archive of any readable type: the matching reader runs in
// test mode (it decodes and checks, writing nothing) and every file gets
// one pass/fail verdict.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/core/unbase.h"

namespace vsk {

class TZipCheck : public TUnBase {
 public:
  using TOnIntegrityStatus = std::function<void(TZipCommon& Sender, const std::string& FileName, bool PassFail)>;
  using TOnIntegrityEnd = std::function<void(TZipCommon& Sender, const std::string& FileName)>;
  using TOnChangeArchive =
      std::function<void(TZipCommon& Sender, const std::string& ArchiveName, TArcType ArcType)>;

  TOnIntegrityStatus OnStatus;
  // After each file's verdict (the readers' own end event is relayed here).
  TOnIntegrityEnd OnEnd;
  TOnChangeArchive OnChangeArchive;

  // Tests ArchiveFile; returns the files tested. A type without a reader
  // and a missing OnStatus are reported through OnError (25243, 25270)
  // and nothing runs. Never raises. Afterwards PasswordsFound() holds the
  // passwords its reader had for its entries; the next run's reader starts
  // from them for as long as Passwords stays as it was when this run began.
  int Activate();

 private:
  // Passwords as the last run began (none before the first run).
  std::optional<std::vector<std::string>> FPasswordsGiven;
};

}  // namespace vsk
