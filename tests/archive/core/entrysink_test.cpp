#include "archive/core/entrysink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "archive/core/zipcommon.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

using vsktest::ReadFile;
using vsktest::TempDir;

// The base with its text translation settable here (in the base it is
// protected: readers take it through their settings).
class TCommon : public TZipCommon {
 public:
  using TZipCommon::AsciiTranslation;
};

TEST(EntrySink, AFileSinkWritesAndChecksACountingSinkOnlyChecks) {
  TempDir dir;
  const std::string text = "one\ntwo\r\nthree\n";
  TCommon c;
  const int fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  c.Crc->Reset();
  {
    TFileSink file(c, nullptr, fd);
    file.Write(text.data(), static_cast<Int32>(text.size()), kCrc32);
    EXPECT_EQ(file.Handle(), fd);
    EXPECT_EQ(file.Written(), static_cast<Int64>(text.size()));
    // No entry: no verdict to give.
    EXPECT_FALSE(file.End(true));
  }
  const UInt32 crc = c.Crc->Crc32;
  // The running check is of the bytes taken, as zlib sums them.
  const auto* bytes = reinterpret_cast<const Bytef*>(text.data());
  EXPECT_EQ(c.Crc->Crc32Final(), ::crc32(0, bytes, static_cast<uInt>(text.size())));
  EXPECT_EQ(ReadFile(dir / "out"), text);

  // The same bytes counted: the same check, nothing written anywhere.
  c.Crc->Reset();
  TCountingSink count(c, nullptr);
  count.Write(text.data(), static_cast<Int32>(text.size()), kCrc32);
  EXPECT_EQ(count.Handle(), -1);
  EXPECT_EQ(count.Written(), static_cast<Int64>(text.size()));
  EXPECT_EQ(c.Crc->Crc32, crc);

  // Text translation applies to what is written; the check is of the
  // bytes as decoded.
  c.Crc->Reset();
  c.AsciiTranslation = true;
  c.ResetTranslation();
  {
    TFileSink file(c, nullptr, fd);
    file.Write(text.data(), static_cast<Int32>(text.size()), kCrc32);
  }
  EXPECT_EQ(c.Crc->Crc32, crc);
  EXPECT_EQ(ReadFile(dir / "out"), text + "one\r\ntwo\r\nthree\r\n");

  // A write that fails raises, as every write of the library does.
  TFileSink refused(c, nullptr, -1);
  EXPECT_THROW(refused.Write("x", 1, kCrcNone), EVskError);
  ::close(fd);
}

}  // namespace
}  // namespace vsk
