#pragma once
// What the writers that make gzip members share: the question about an
// output that exists, and the report of a member written (the gzip writer's
// lone files and the tar writer's tar.gz).

#include <functional>
#include <string>

#include "archive/core/compbase.h"

namespace vsk {

// Asked for an output that exists: the output's name and the input's date.
using TOnGzipFileExists = TOnDatedFileExists;

// The method name of a written member: "Stored" for 0, the Deflate name
// for 8, "Unknown" otherwise.
std::string GZipMethodText(int Method);

// Tells Writer's OnRead handler about the deflated member Gz just written:
// Entry, the record Writer reports (its own), gets the member's name, date
// (Unix seconds), sizes and CRC, and is handed to the handler. Nothing
// happens without a handler.
void ReportGzipMember(TCompBase& Writer, TReportedEntry& Entry, const std::string& Gz, Int64 UnixTime,
                      Int64 Unpacked, UInt32 Crc);

}  // namespace vsk
