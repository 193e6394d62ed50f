#include "archive/formats/targz/untargz.h"

#include <utility>
#include <vector>

#include "archive/core/pullstream.h"
#include "archive/formats/tar/untar.h"
#include "base/checksum.h"

namespace vsk {

TUnGZip::TUnGZip() = default;

TUnGZip::~TUnGZip() = default;

bool TUnGZip::TakesInnerArchive(const Byte* First, Int32 Count) {
  // A block of exactly one header cannot be a tar with anything in it.
  if (Count <= kTarBlockSize || !IsValidTarHeader(First)) return false;
  return AskRequired(OnNestedTarFile, "OnNestedTarFile", false, FReported.Name);
}

int TUnGZip::TestInnerArchive(const TPull& Pull, const Byte* First, Int32 Count) {
  TUnTar tar;
  SetUpInnerTar(tar);
  return tar.TestStream(ArchiveFile(), std::make_unique<TPullStream>(Pull, First, Count));
}

void TUnGZip::SetUpInnerTar(TUnTar& tar) {
  FArcType = atTar;
  // The inner reader works as this one was asked to: same folder,
  // overwrite rules, events and cancel flag.
  TReaderSettings settings = TReaderSettings::Extraction(*this);
  // The masks chose this member; what it holds goes out whole, and as it
  // is: a tar is binary.
  settings.FileSpec = std::vector<std::string>{"*.*"};
  settings.RecurseDirs = true;
  settings.AsciiTranslation = false;
  tar.Configure(settings);
  tar.OnProgress = OnProgress;
  tar.OnBegin = OnBegin;
  tar.OnEnd = OnEnd;
  tar.OnFileExists = OnFileExists;
  tar.OnError = OnError;
  tar.ShareCancel(CancelRef());
  tar.Crc = Crc;
  tar.Crypt = Crypt;
  // Nothing in the tar may replace the archive it came out of.
  tar.ProtectOuterFiles(*this);
}

void TUnGZip::UnpackInnerArchive(const std::string& OutputFile, std::unique_ptr<TFileStream32> File) {
  TUnTar tar;
  SetUpInnerTar(tar);
  const int files = tar.ExtractFrom(OutputFile, std::move(File));
  // Every file written counts: the tar's, and the tar itself.
  SetFilesProcessed(FilesProcessed + files);
  if (files > 0) Fire(OnChangeArchive, OutputFile, atTar);
}

}  // namespace vsk
