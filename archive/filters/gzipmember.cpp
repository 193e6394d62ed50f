#include "archive/filters/gzipmember.h"

#include <sys/stat.h>

#include "archive/core/numbers.h"
#include "base/dates.h"
#include "base/paths.h"

namespace vsk {

void ReportGzipMember(TCompBase& Writer, const std::string& Gz, Int64 UnixTime, Int64 Unpacked, UInt32 Crc) {
  if (!Writer.OnRead) return;
  struct stat made;
  Writer.FileName = PathFilePart(Gz);
  Writer.FileDate = UnixTimeToDateTime(UnixTime);
  Writer.PackedSize = stat(Gz.c_str(), &made) == 0 ? made.st_size : 0;
  Writer.UnpackedSize = Unpacked;
  Writer.CRC = Crc;
  Writer.Encrypted = false;
  Writer.MethodNumber = 8;
  Writer.MethodText = GZipMethodText(8);
  Writer.ExternalAttr = faArchive;
  Writer.Ratio = static_cast<Byte>(CompressRatio(Writer.PackedSize, Writer.UnpackedSize));
  Writer.Fire(Writer.OnRead, Int64{0}, 1);
}

std::string GZipMethodText(int Method) {
  if (Method == 0) return "Stored";
  if (Method == 8) return std::string(DeflateLevelName(0));
  return "Unknown";
}

}  // namespace vsk
