#pragma once
// The tooltip text of an archive: summary lines (type, date, sizes, number
// of files, ratio), each switched by the "ShellExtensions" settings, then
// the first file names; or a short message when the archive cannot be
// listed. Everything one build touches belongs to that build, so builds may
// run on several threads at once.

#include <cstddef>
#include <optional>
#include <string>

#include "archive/formats/lister/vorsk.h"

namespace hovelin {

inline constexpr const char* kSettingsKey = "\\Software\\Brevane\\ShellExtensions";
inline constexpr const char* kDoubleClickToView = "Please double-click to\r\nview this archive.";
inline constexpr const char* kBadArchiveType = "Bad Archive File Type";
inline constexpr const char* kMultiVolume = "* Multi volume archive";
inline constexpr const char* kFilesListing = "Files Listing: ";
inline constexpr const char* kMoreFiles = "- [Double click to view all files ...]";

// A tooltip shows a few lines: however many names the settings ask for
// (a hand-edited "MaxFilesInfo" may ask for millions), at most this many
// are listed, the most the configuration dialog offers, and a name is cut
// to this many bytes (at a character's end) with "..." after it.
inline constexpr int kMaxTipFiles = 50;
inline constexpr std::size_t kMaxTipName = 100;

// The settings one build reads, all from one reading of the hive: a
// setting reads false (the integer -1) when the key, the value or its type
// is not there.
struct TTipSettings {
  bool ArcType = false;
  bool Date = false;
  bool PackedSize = false;
  bool UnpackedSize = false;
  bool NumFiles = false;
  bool Ratio = false;
  bool ShowListing = false;
  int MaxFiles = -1;
};
TTipSettings ReadTipSettings();

// Numbers with thousands separators and no decimals: 1234567 -> "1,234,567".
std::string FormatSize(double Value, const std::string& Separator);

// The handlers one build gives the lister, and the text they build.
class TZipEventHandlers {
 public:
  TZipEventHandlers();

  void OnRead(vsk::TVorsk& Sender, const vsk::TReportedEntry& Entry, int Filenum);
  void OnTotals(vsk::TVorsk& Sender, double UnpackSize, double PackSize, int Ratio, int NumFiles);
  void OnError(int ECode);
  // True: the lister reads no further from a damaged header.
  bool OnCorruptZipHeader();
  // Never a volume: the tip says the archive has more and the listing stops.
  std::optional<std::string> OnNextVolume();

  // Binds the handlers to the lister's events.
  void Attach(vsk::TVorsk& Lister);

  std::string Text;
  bool Stop = false;
  // This build told the lister to stop at the next volume: the "User
  // canceled" that follows is no failure.
  bool VolumeCancelled = false;
  TTipSettings Settings;
};

// Lists FileName with Lister and gives the tooltip text ("" for an empty
// name). Never raises.
std::string BuildTipText(const std::string& FileName, vsk::TVorsk& Lister);

}  // namespace hovelin
