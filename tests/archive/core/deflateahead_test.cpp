#include "archive/core/deflateahead.h"

#include <gtest/gtest.h>

#include "archive/codecs/wholedeflate.h"
#include "base/checksum.h"
#include "tests/support/rawdeflate.h"
#include "tests/support/testutil.h"

namespace vsktest {
namespace {

using vsk::TDeflateAhead;
using vsk::TDeflatedEntry;

std::string Output(const TDeflatedEntry& e) {
  std::string s(static_cast<std::size_t>(e.OutputSize()), '\0');
  EXPECT_TRUE(e.ReadOutput(0, s.data(), e.OutputSize()));
  return s;
}

TEST(DeflateAhead, WorkersMakeZlibsStreamsWithinABoundedWindow) {
  TempDir tmp;
  const std::string text = TextBytes(300000, 2);
  const std::string noise = RandomBytes(6 << 20, 3);  // its output passes the memory limit
  WriteFile(tmp / "text.txt", text);
  WriteFile(tmp / "noise.bin", noise);
  WriteFile(tmp / "tiny-text.txt", std::string(200, 'x'));
  WriteFile(tmp / "tiny-noise.bin", RandomBytes(200, 4));

  TDeflateAhead ahead(2, vsk::dtDeflateN, tmp.path().string(), vsk::deZlib);
  EXPECT_FALSE(ahead.Take(0, {}));  // nothing queued
  const char* names[] = {"text.txt", "noise.bin", "tiny-text.txt", "tiny-noise.bin", "missing.txt"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    ASSERT_TRUE(ahead.HasRoom(1000));
    ahead.Queue(i, (tmp / names[i]).string(), 1000);
  }
  // The window of two threads takes 64 entries and 32 MiB of sources; an
  // entry of any size fits an empty window.
  ahead.Queue(5, (tmp / "text.txt").string(), 1000);
  EXPECT_TRUE(ahead.HasRoom(1000));
  EXPECT_FALSE(ahead.HasRoom(vsk::Int64{32} << 20));
  TDeflateAhead other(2, vsk::dtDeflateN, tmp.path().string(), vsk::deZlib);
  EXPECT_TRUE(other.HasRoom(vsk::Int64{1} << 40));
  for (std::size_t i = 0; i < 64; ++i) other.Queue(i, (tmp / "tiny-text.txt").string(), 1);
  EXPECT_FALSE(other.HasRoom(1));

  auto t = ahead.Take(0, {});
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->Deflated);
  EXPECT_EQ(t->Total, static_cast<vsk::Int64>(text.size()));
  EXPECT_EQ(t->StatSize, t->Total);
  EXPECT_EQ(t->Crc, vsk::Crc32Of(text.data(), text.size()));
  EXPECT_EQ(Output(*t), RawDeflate(text));

  auto n = ahead.Take(1, {});
  ASSERT_TRUE(n);
  EXPECT_GT(n->OutputSize(), vsk::kAheadHeldBytes);
  EXPECT_EQ(Output(*n), RawDeflate(noise));
  // Reads at an offset inside the spilled output, and none past its end.
  std::string part(100, '\0');
  ASSERT_TRUE(n->ReadOutput(n->OutputSize() - 100, part.data(), 100));
  EXPECT_EQ(part, Output(*n).substr(static_cast<std::size_t>(n->OutputSize() - 100)));
  EXPECT_FALSE(n->ReadOutput(n->OutputSize() - 99, part.data(), 100));

  // Small sources keep the smaller of both forms.
  auto s = ahead.Take(2, {});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Deflated);
  EXPECT_EQ(Output(*s), RawDeflate(std::string(200, 'x')));
  auto r = ahead.Take(3, {});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Deflated);
  EXPECT_EQ(Output(*r), RandomBytes(200, 4));

  EXPECT_FALSE(ahead.Take(4, {}));  // the source is missing: the writer handles it

  // Sizes between the small-file rule and the workers' own buffers stream
  // through zlib on the worker too.
  const std::string mid = TextBytes(100000, 8);
  WriteFile(tmp / "mid.txt", mid);
  ahead.Queue(6, (tmp / "mid.txt").string(), 1000);
  auto m = ahead.Take(6, {});
  ASSERT_TRUE(m);
  EXPECT_EQ(Output(*m), RawDeflate(mid));
  ahead.Forget(7);
  EXPECT_FALSE(ahead.Queued(5));
  EXPECT_TRUE(ahead.HasRoom(vsk::Int64{1} << 40));
}

// With libdeflate, sources up to the whole-buffer limit come out as one
// libdeflate call makes them, larger ones as zlib's stream; a source that
// does not shrink keeps nothing (the writer copies it) unless it is small;
// outputs beyond the shared budget go to temporary files and read back the
// same.
TEST(DeflateAhead, LibdeflateDeflatesWholeSourcesUpToTheLimit) {
  TempDir tmp;
  const std::string text = TextBytes(300000, 2);
  const std::string edge = TextBytes(static_cast<std::size_t>(vsk::kWholeDeflateBytes), 5);
  const std::string beyond = TextBytes(static_cast<std::size_t>(vsk::kWholeDeflateBytes) + 1, 6);
  const std::string noise = RandomBytes(300000, 3);
  WriteFile(tmp / "text.txt", text);
  WriteFile(tmp / "edge.txt", edge);
  WriteFile(tmp / "beyond.txt", beyond);
  WriteFile(tmp / "noise.bin", noise);
  WriteFile(tmp / "tiny-noise.bin", RandomBytes(200, 4));
  WriteFile(tmp / "empty.txt", "");

  TDeflateAhead ahead(3, vsk::dtDeflateX, tmp.path().string());
  const char* names[] = {"text.txt", "edge.txt", "beyond.txt", "noise.bin", "tiny-noise.bin", "empty.txt"};
  for (std::size_t i = 0; i < std::size(names); ++i) ahead.Queue(i, (tmp / names[i]).string(), 1000);

  auto t = ahead.Take(0, {});
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->Deflated);
  EXPECT_FALSE(t->Store);
  EXPECT_EQ(t->Crc, vsk::Crc32Of(text.data(), text.size()));
  EXPECT_EQ(Output(*t), RawLibDeflate(text, vsk::WholeDeflateLevel(vsk::dtDeflateX)));
  auto e = ahead.Take(1, {});
  ASSERT_TRUE(e);
  EXPECT_EQ(Output(*e), RawLibDeflate(edge, 7));
  auto b = ahead.Take(2, {});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Total, static_cast<vsk::Int64>(beyond.size()));
  EXPECT_EQ(Output(*b), RawDeflate(beyond, 9));
  auto n = ahead.Take(3, {});
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->Store);
  EXPECT_FALSE(n->Deflated);
  EXPECT_EQ(n->OutputSize(), 0);
  EXPECT_EQ(n->Crc, vsk::Crc32Of(noise.data(), noise.size()));
  auto s = ahead.Take(4, {});
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->Store);
  EXPECT_FALSE(s->Deflated);
  EXPECT_EQ(Output(*s), RandomBytes(200, 4));
  auto z = ahead.Take(5, {});
  ASSERT_TRUE(z);
  EXPECT_EQ(z->Total, 0);
  EXPECT_EQ(z->OutputSize(), 0);

  // Forty outputs of about 300 KiB are more than the budget holds in
  // memory: all of them still read back whole.
  std::vector<std::string> sources;
  TDeflateAhead many(4, vsk::dtDeflateF, tmp.path().string());
  for (std::size_t i = 0; i < 40; ++i) {
    sources.push_back(RandomBytes(150000, static_cast<std::uint32_t>(100 + i)) + TextBytes(150000, 7));
    WriteFile(tmp / ("m" + std::to_string(i)), sources.back());
    many.Queue(i, (tmp / ("m" + std::to_string(i))).string(), 1);
  }
  for (std::size_t i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    auto m = many.Take(i, {});
    ASSERT_TRUE(m);
    EXPECT_EQ(Output(*m), RawLibDeflate(sources[i], 1));
  }
}

}  // namespace
}  // namespace vsktest
