#pragma once
// The reader of gzip and compress files, a tar inside or not: the tar.gz
// side of reading, composed of the gzip format's reader and the tar
// format's. The gzip reader decodes the file to its one output; when that
// output holds a tar archive the owner is asked through OnNestedTarFile
// whether to unpack it, which an inner tar reader then does, every entry of
// it, with this component's folder, events and cancel flag. A test run
// tests the tar as it is decoded, writing nothing of it.

#include <functional>
#include <memory>
#include <string>

#include "archive/formats/gzip/ungzip.h"

namespace vsk {

class TUnTar;

class TUnGZip : public TUnGZipFile {
 public:
  using TOnChangeArchive =
      std::function<void(TZipCommon& Sender, const std::string& ArchiveName, TArcType ArcType)>;

  TUnGZip();
  ~TUnGZip() override;

  // Fired when a nested tar gave files: that tar now stands for the archive.
  TOnChangeArchive OnChangeArchive;
  // Kept for the owner, which removes the intermediate tar by it.
  TDeleteOptions GzTarDeleteOptions = doAllowUndo;

 protected:
  // A tar: the owner is asked whether to unpack it.
  bool TakesInnerArchive(const Byte* First, Int32 Count) override;
  int TestInnerArchive(const TPull& Pull, const Byte* First, Int32 Count) override;
  // Extracts the tar just written as OutputFile, read through File.
  void UnpackInnerArchive(const std::string& OutputFile, std::unique_ptr<TFileStream32> File) override;

 private:
  // The inner reader set to work as this one was asked to.
  void SetUpInnerTar(TUnTar& Tar);
};

}  // namespace vsk
