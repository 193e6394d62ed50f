/*
 * Fills the writer's reported entry for a gzip member just written and hands it to the writer's
 * OnRead handler; also maps gzip method numbers to names.
 */
#include "archive/filters/gzipmember.h"

#include <sys/stat.h>

#include "archive/core/numbers.h"
#include "base/dates.h"
#include "base/paths.h"

namespace vsk {

void ReportGzipMember(TCompBase& Writer, TReportedEntry& Entry, const std::string& Gz, Int64 UnixTime, Int64 Unpacked,
                      UInt32 Crc) {
  if (!Writer.OnRead) return;
  struct stat made;
  Entry.Name = PathFilePart(Gz);
  Entry.FileDate = UnixTimeToDateTime(UnixTime);
  // The packed size is the whole file on disk, gzip header and trailer included, or 0 when stat
  // fails.
  Entry.PackedSize = stat(Gz.c_str(), &made) == 0 ? made.st_size : 0;
  Entry.UnpackedSize = Unpacked;
  Entry.CRC = Crc;
  Entry.Encrypted = false;
  Entry.MethodNumber = 8;
  Entry.MethodText = GZipMethodText(8);
  Entry.ExternalAttr = faArchive;
  Entry.Ratio = static_cast<Byte>(CompressRatio(Entry.PackedSize, Entry.UnpackedSize));
  Writer.Fire(Writer.OnRead, Entry, Int64{0}, 1);
}

std::string GZipMethodText(int Method) {
  if (Method == 0) return "Stored";
  if (Method == 8) return std::string(DeflateLevelName(0));
  return "Unknown";
}

}  // namespace vsk
