/*
 * Checksums for the archive code: CRC-32 through libdeflate, with a table step for single bytes; a
 * reflected CRC-16 sped up by slicing-by-4 tables; Adler-32 through zlib; tar header sums; and a
 * CRC over a whole stream. Tables are function-local statics, built once on first use. CRC
 * registers travel raw, with only Crc32Of adding the start value and final complement.
 */
#include "base/checksum.h"

#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <vector>

#include "base/dates.h"
#include "base/stream.h"

namespace vsk {

namespace {

struct Crc16Tables {
  // Slicing-by-4: t[0] is the classic table, t[k] advances k more bytes.
  std::array<std::array<UInt16, 256>, 4> t{};
  Crc16Tables() {
    for (unsigned i = 0; i < 256; ++i) {
      UInt16 c = static_cast<UInt16>(i);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<UInt16>((c >> 1) ^ 0xA001) : static_cast<UInt16>(c >> 1);
      t[0][i] = c;
    }
    // t[k][i] is byte i followed by k zero bytes, made by shifting t[k-1] one byte further through
    // t[0].
    for (unsigned i = 0; i < 256; ++i)
      for (int k = 1; k < 4; ++k) t[k][i] = static_cast<UInt16>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  }
};

const Crc16Tables& Crc16Table() {
  static const Crc16Tables tables;
  return tables;
}

const std::array<UInt32, 256>& Crc32Table() {
  static const std::array<UInt32, 256> table = [] {
    std::array<UInt32, 256> t{};
    for (UInt32 i = 0; i < 256; ++i) {
      UInt32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

void UpdateCrc32(const void* Buffer, std::size_t Count, UInt32& Crc) {
  // libdeflate keeps the value complemented between calls; ours is the raw
  // register. Its carry-less multiply folding runs several times zlib's speed.
  if (Count == 0) return;
  Crc = ~libdeflate_crc32(~Crc, Buffer, Count);
}

// Works on the raw register, as UpdateCrc32 keeps it.
UInt32 Crc32Byte(Byte B, UInt32 Crc) { return Crc32Table()[(Crc ^ B) & 0xFF] ^ (Crc >> 8); }

void UpdateCrc16(const void* Buffer, std::size_t Count, UInt16& Crc) {
  const auto& t = Crc16Table().t;
  auto* p = static_cast<const Byte*>(Buffer);
  UInt32 c = Crc;
  // Both register bytes fold into p[0] and p[1], which need three and two more steps (t[3], t[2]);
  // p[2] and p[3] need one and none.
  while (Count >= 4) {
    c ^= static_cast<UInt32>(p[0]) | (static_cast<UInt32>(p[1]) << 8);
    c = t[3][c & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[1][p[2]] ^ t[0][p[3]];
    p += 4;
    Count -= 4;
  }
  while (Count-- > 0) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  Crc = static_cast<UInt16>(c);
}

UInt32 Crc32Of(const void* Buffer, std::size_t Count) {
  UInt32 c = 0xFFFFFFFFu;
  // Empty input gives 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
  UpdateCrc32(Buffer, Count, c);
  return c ^ 0xFFFFFFFFu;
}

UInt16 Crc16Of(const void* Buffer, std::size_t Count) {
  UInt16 c = 0;
  UpdateCrc16(Buffer, Count, c);
  return c;
}

UInt32 Adler32(UInt32 Adler, const void* Buffer, std::size_t Count) {
  // A null buffer yields 1, the Adler-32 start value.
  if (!Buffer) return 1;
  auto* p = static_cast<const Bytef*>(Buffer);
  uLong a = Adler;
  while (Count > 0) {
    // zlib lengths are uInt, so a 3 GiB buffer goes as three 1 GiB calls.
    const uInt n = Count > (1u << 30) ? (1u << 30) : static_cast<uInt>(Count);
    a = adler32(a, p, n);
    p += n;
    Count -= n;
  }
  return static_cast<UInt32>(a);
}

void TCrcState::Update(int Kind, const void* Buffer, std::size_t Count) {
  // Any other Kind leaves both registers untouched.
  if (Kind == kCrc32)
    UpdateCrc32(Buffer, Count, Crc32);
  else if (Kind == kCrc16)
    UpdateCrc16(Buffer, Count, Crc16);
}

UInt32 TarHeaderChecksum(const Byte* Header) {
  UInt32 sum = 0;
  // The checksum field itself (bytes 148 to 155) counts as eight spaces, 256 in all.
  for (int i = 0; i < kTarBlockSize; ++i) sum += (i >= 148 && i < 156) ? 32u : Header[i];
  return sum;
}

bool IsValidTarHeader(const Byte* Header) {
  const std::string_view field(reinterpret_cast<const char*>(Header) + 148, 8);
  return static_cast<Int64>(TarHeaderChecksum(Header)) == OctalToInt(field);
}

UInt32 StreamCrc(TStream32& Stream, const std::function<void(Int64, Int64)>& Notify) {
  constexpr Int32 kChunk = 100000;
  std::vector<Byte> buf(kChunk);
  // Returned uncomplemented, like the register UpdateCrc32 keeps.
  UInt32 crc = 0xFFFFFFFFu;
  const Int64 total = Stream.GetSize();
  Int64 done = 0;
  Stream.SetPosition(0);
  for (;;) {
    const Int32 n = Stream.Read(buf.data(), kChunk);
    if (n <= 0) break;
    UpdateCrc32(buf.data(), static_cast<std::size_t>(n), crc);
    done += n;
    if (Notify) Notify(done, total);
  }
  // Rewound so the caller reads from the start again.
  Stream.SetPosition(0);
  return crc;
}

}  // namespace vsk
