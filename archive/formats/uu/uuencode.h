#pragma once
// Turning one file into text: uuencoded, xxencoded or MIME Base64 with
// attachment headers, optionally split into part files of a set size.
//
// Every file of a run is staged beside its name; the files take their
// names together, and only when the whole text is complete, so a failed,
// cancelled or killed run leaves existing outputs as they were, and a kill
// while they are placed leaves the old set or the new one.

#include <functional>
#include <map>
#include <string>

#include "archive/core/compbase.h"

namespace vsk {

class TUUEncode : public TCompBase {
 public:
  TUUEncode();
  ~TUUEncode() override;

  // Asked when the output exists and OverwriteMode is not omOverwrite: the
  // output's name and its date.
  using TOnFileExists = TOnDatedFileExists;
  TOnFileExists OnFileExists;

  // Size of each part file in kilobytes (16 lines per kilobyte); 0 writes
  // one file.
  int KBytesPerVolume = 0;
  // Writes the alphabet in a "table" block before the data.
  bool WriteTableToFile = false;

  // The input. "\" becomes "/"; OutFilename becomes the name without its
  // extension + DefaultExt; the cancel flag is cleared.
  void SetArchiveFile(const std::string& Value) override;
  // atUUE while an input is set, else atNA.
  void SetArcType(TArcType Value) override;

  const std::string& OutFilename() const { return FOutFilename; }
  // "." clears it; a file name without an extension gets DefaultExt.
  void SetOutFilename(const std::string& Value);

  // The whole job: encodes ArchiveFile into OutFilename (and its parts).
  // Returns 1 when the text was written, else 0; never raises.
  int Compress() override;
  // The files the last run wrote (1 without parts).
  int FilesWritten() const { return FFilesWritten; }

 private:
  class TTextWriter;

  void RunJob(TRunScope& Run);
  // Whether the existing output Name (the text or one of its parts) may be
  // replaced; asks the owner about that very name as the run began to ask.
  bool MayReplaceOutput(const std::string& Name, Int64 InputDev, Int64 InputIno);
  bool Encode();

  std::string FOutFilename;
  int FFilesWritten = 0;
  // The existing files of the run's names that the owner agreed to
  // replace, as they stood when asked about.
  struct TAgreedOutput {
    keeper::TFileId Id;
    mode_t Mode = 0;
  };
  std::map<std::string, TAgreedOutput> FAgreed;
};

}  // namespace vsk
