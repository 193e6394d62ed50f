// Whole-buffer deflate and inflate through libdeflate, and libdeflate's
// blocks joined into one stream: what they make zlib reads back, and every
// size or byte that does not fit sends the caller back to zlib's stream
// with its source and keys as they were.

#include "archive/codecs/wholedeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "archive/codecs/blockdeflate.h"
#include "archive/core/workers.h"
#include "archive/core/zipcrypt.h"
#include "base/checksum.h"
#include "tests/support/rawdeflate.h"
#include "tests/support/testutil.h"

namespace vsktest {
namespace {

using vsk::Byte;
using vsk::Int32;
using vsk::Int64;

// zlib's reading of a raw stream that must end exactly at the end of Packed.
std::string ZlibInflate(const std::string& Packed, bool& Whole) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  std::string out;
  Byte buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed.data()));
  z.avail_in = static_cast<uInt>(Packed.size());
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
  }
  Whole = r == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return out;
}

// A memory source that counts what is read from it.
class TCountingStream : public vsk::TStream32 {
 public:
  explicit TCountingStream(std::string Data) : FData(std::move(Data)) {}
  Int32 Read(void* Buffer, Int32 Count) override {
    const auto n = static_cast<Int32>(std::min<Int64>(Count, static_cast<Int64>(FData.size()) - FPos));
    if (n <= 0) return 0;
    std::memcpy(Buffer, FData.data() + FPos, static_cast<std::size_t>(n));
    FPos += n;
    ReadBytes += n;
    return n;
  }
  Int32 Write(const void*, Int32) override { return -1; }
  Int64 Seek(Int64 Offset, vsk::TSeekOrigin Origin) override {
    const Int64 base = Origin == vsk::soBeginning ? 0 : Origin == vsk::soCurrent ? FPos : static_cast<Int64>(FData.size());
    FPos = base + Offset;
    return FPos;
  }
  Int64 ReadBytes = 0;

 private:
  std::string FData;
  Int64 FPos = 0;
};

TEST(WholeDeflate, EachDeflateTypeGivesLibdeflatesStreamThatZlibReads) {
  const std::string text = TextBytes(200000, 1);
  for (const auto& [type, level] : {std::pair{vsk::dtDeflateF, 1}, {vsk::dtDeflateN, 6}, {vsk::dtDeflateX, 7}}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(vsk::WholeDeflateLevel(type), level);
    std::string out(vsk::DeflateWholeBound(text.size()), '\0');
    const Int64 n = vsk::DeflateWhole(type, text.data(), text.size(), out.data(), out.size());
    ASSERT_GT(n, 0);
    out.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(out, RawLibDeflate(text, level));
    bool whole = false;
    EXPECT_EQ(ZlibInflate(out, whole), text);
    EXPECT_TRUE(whole);
    // Room for less than the output: nothing.
    EXPECT_EQ(vsk::DeflateWhole(type, text.data(), text.size(), out.data(), out.size() - 1), 0);
  }
  // Incompressible bytes do not fit in less room than they take.
  const std::string noise = RandomBytes(100000, 2);
  std::string room(noise.size() - 1, '\0');
  EXPECT_EQ(vsk::DeflateWhole(vsk::dtDeflateN, noise.data(), noise.size(), room.data(), room.size()), 0);
}

TEST(WholeInflate, OnlyACompleteStreamOfExactlyTheSizeSucceeds) {
  const std::string text = TextBytes(100000, 3);
  const std::string packed = RawDeflate(text, 6);
  std::string out(text.size() + 10, '\0');
  std::size_t used = 99;
  // Bytes after the stream are not taken.
  const std::string tail = packed + "NEXT ENTRY";
  ASSERT_TRUE(vsk::InflateWhole(tail.data(), tail.size(), out.data(), text.size(), used));
  EXPECT_EQ(used, packed.size());
  EXPECT_EQ(out.substr(0, text.size()), text);
  // The size one too small, one too large.
  EXPECT_FALSE(vsk::InflateWhole(packed.data(), packed.size(), out.data(), text.size() - 1, used));
  EXPECT_EQ(used, 0u);
  EXPECT_FALSE(vsk::InflateWhole(packed.data(), packed.size(), out.data(), text.size() + 1, used));
  // Cut anywhere, the stream is incomplete.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, packed.size() / 2, packed.size() - 1})
    EXPECT_FALSE(vsk::InflateWhole(packed.data(), cut, out.data(), text.size(), used)) << cut;
  // A block type that does not exist.
  const std::string bad = "\x07" + packed.substr(1);
  EXPECT_FALSE(vsk::InflateWhole(bad.data(), bad.size(), out.data(), text.size(), used));
  // The empty stream makes no bytes.
  const std::string empty = RawDeflate("", 6);
  EXPECT_TRUE(vsk::InflateWhole(empty.data(), empty.size(), nullptr, 0, used));
  EXPECT_FALSE(vsk::InflateWhole(empty.data(), empty.size(), out.data(), 1, used));
}

TEST(WholeInflate, DamagedSizesAskForNoBufferAndLeaveSourceAndKeys) {
  // Sizes no deflate stream of that much input can have, or past the bound.
  EXPECT_TRUE(vsk::WholeInflateFits(10, 10320));
  EXPECT_FALSE(vsk::WholeInflateFits(10, 10321));
  EXPECT_FALSE(vsk::WholeInflateFits(0, 0));
  EXPECT_FALSE(vsk::WholeInflateFits(-1, 10));
  EXPECT_FALSE(vsk::WholeInflateFits(100, -1));
  EXPECT_FALSE(vsk::WholeInflateFits(vsk::kWholeDeflateBytes + 1, 10));
  EXPECT_FALSE(vsk::WholeInflateFits(1 << 20, vsk::kWholeDeflateBytes + 1));
  EXPECT_TRUE(vsk::WholeInflateFits(vsk::kWholeDeflateBytes, vsk::kWholeDeflateBytes));
  EXPECT_FALSE(vsk::WholeInflateFits(1 << 20, vsk::kWholeInflateBytes + 1, vsk::kWholeInflateBytes));
  EXPECT_TRUE(vsk::WholeInflateFits(1 << 20, vsk::kWholeInflateBytes, vsk::kWholeInflateBytes));

  const std::string text = TextBytes(50000, 4);
  const std::string packed = RawDeflate(text, 6);
  const std::string archive = "HEAD" + packed + "NEXT";
  vsk::TWholeScratch scratch;
  {
    // Claimed beyond the end of the source: nothing is read.
    TCountingStream s(archive);
    s.Seek(4, vsk::soBeginning);
    EXPECT_FALSE(vsk::InflateWholeFrom(s, static_cast<Int64>(archive.size()), static_cast<Int64>(text.size()),
                                       nullptr, scratch));
    EXPECT_EQ(s.ReadBytes, 0);
    EXPECT_EQ(s.Position(), 4);
    // An unpacked size past deflate's ratio: nothing is read either.
    EXPECT_FALSE(vsk::InflateWholeFrom(s, 3, 4000, nullptr, scratch));
    EXPECT_EQ(s.ReadBytes, 0);
    // Sizes that fit, wrong by one, or data cut short: read, refused, and
    // the source back at the entry's first byte.
    for (const auto& [p, u] : {std::pair{packed.size(), text.size() + 1}, {packed.size(), text.size() - 1},
                              {packed.size() - 3, text.size()}}) {
      EXPECT_FALSE(vsk::InflateWholeFrom(s, static_cast<Int64>(p), static_cast<Int64>(u), nullptr, scratch));
      EXPECT_EQ(s.Position(), 4);
    }
    // Right, and with a packed size reaching into the next bytes: the
    // source is left right after the stream.
    for (const std::size_t p : {packed.size(), packed.size() + 4}) {
      s.Seek(4, vsk::soBeginning);
      ASSERT_TRUE(vsk::InflateWholeFrom(s, static_cast<Int64>(p), static_cast<Int64>(text.size()), nullptr, scratch));
      EXPECT_EQ(s.Position(), static_cast<Int64>(4 + packed.size()));
      EXPECT_EQ(std::string(reinterpret_cast<char*>(scratch.Out(text.size())), text.size()), text);
    }
  }
  {
    // Enciphered: a refusal puts the keys back as they were.
    vsk::TZipCrypt writer, reader;
    writer.InitZipKeys("pw");
    reader.InitZipKeys("pw");
    std::string secret = packed;
    writer.EncryptZipBuffer(secret.data(), secret.size());
    TCountingStream s(secret);
    const auto keys = reader.Keys;
    EXPECT_FALSE(vsk::InflateWholeFrom(s, static_cast<Int64>(secret.size()), static_cast<Int64>(text.size()) + 1,
                                       &reader, scratch));
    EXPECT_EQ(reader.Keys, keys);
    EXPECT_EQ(s.Position(), 0);
    ASSERT_TRUE(vsk::InflateWholeFrom(s, static_cast<Int64>(secret.size()), static_cast<Int64>(text.size()),
                                      &reader, scratch));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(scratch.Out(text.size())), text.size()), text);
  }
}

// libdeflate's blocks, on the caller's thread and on workers, join into
// one stream that zlib reads to its end: whatever the blocks end on (a
// stored block of incompressible bytes ends on a byte boundary, most do
// not), and with a last block that is short or empty.
TEST(BlockDeflateSink, LibdeflateBlocksJoinIntoOneStream) {
  const Int32 block = 64 << 10;
  std::string data;
  for (int i = 0; i < 6; ++i) {
    data += TextBytes(static_cast<std::size_t>(block) - 1000 + static_cast<std::size_t>(i) * 333, 10 + i);
    data += RandomBytes(static_cast<std::size_t>(block) / 2, 20 + i);
    data += std::string(static_cast<std::size_t>(block) / 3, '\0');
  }
  vsk::TWorkerPool pool(3);
  for (const std::size_t size : {data.size(), static_cast<std::size_t>(4 * block), std::size_t{1}, std::size_t{0}}) {
    for (vsk::TWorkerPool* p : {static_cast<vsk::TWorkerPool*>(nullptr), &pool}) {
      SCOPED_TRACE(std::to_string(size) + (p ? " on workers" : " inline"));
      const std::string in = data.substr(0, size);
      vsk::TMemoryStream32 out;
      vsk::TBlockDeflateSink sink(p, vsk::dtDeflateN, out, block, vsk::deLibdeflate);
      Int64 reported = 0;
      sink.OnBlock = [&](Int64 n) { reported += n; };
      // Fed in pieces that do not follow the blocks.
      for (std::size_t at = 0; at < in.size(); at += 10007)
        ASSERT_EQ(sink.Feed(in.data() + at, std::min<std::size_t>(10007, in.size() - at)), 0);
      ASSERT_EQ(sink.Finish(), 0);
      EXPECT_EQ(sink.TotalIn(), static_cast<Int64>(in.size()));
      EXPECT_EQ(reported, static_cast<Int64>(in.size()));
      EXPECT_EQ(sink.Crc(), vsk::Crc32Of(in.data(), in.size()));
      bool whole = false;
      const std::string packed(reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.GetSize()));
      EXPECT_EQ(ZlibInflate(packed, whole), in);
      EXPECT_TRUE(whole);
      std::string back(in.size(), '\0');
      std::size_t used = 0;
      EXPECT_TRUE(vsk::InflateWhole(packed.data(), packed.size(), back.data(), back.size(), used));
      EXPECT_EQ(back, in);
    }
  }
}

}  // namespace
}  // namespace vsktest
