#pragma once
// Archives of the formats no Debian tool writes (BH, ARC, ZOO, RAR 5), built by
// hand with stored entries and their checks, so that their data can be
// found and damaged in the archive's bytes.

#include <functional>
#include <string>
#include <vector>

#include "archive/formats/lha/bhheader.h"
#include "archive/formats/zoo/zooheader.h"
#include "base/checksum.h"
#include "tests/support/archivebytes.h"
#include "tests/support/rar5build.h"

namespace vsktest {

struct Stored {
  std::string name, data;
};

inline constexpr vsk::UInt32 kDos = 0x5A6B3C4D;

// Builds an archive of stored entries.
using TBuild = std::function<std::string(const std::vector<Stored>&)>;

inline std::string Bh(const std::vector<Stored>& Entries) {
  std::string arc;
  for (const auto& e : Entries) {
    const auto size = static_cast<vsk::UInt32>(e.data.size());
    arc += Le32(vsk::kBhSignature) + Le16(static_cast<unsigned>(37 + e.name.size())) + "\x25\x04\x08" +
           std::string(2, '\0') + Le32(kDos) + Le32(size) + Le32(size) + Le32(vsk::Crc32Of(e.data.data(), size)) +
           Le16(0x20) + Le32(0) + Le16(static_cast<unsigned>(e.name.size())) + Le16(0) + e.name + e.data;
  }
  return arc;
}

inline std::string Arc(const std::vector<Stored>& Entries) {
  Bytes b;
  for (const auto& e : Entries) {
    const auto size = static_cast<vsk::UInt32>(e.data.size());
    b.U8(0x1A).U8(2).Field(e.name, 13).U32(size).U16(DosDate(2011, 6, 7)).U16(DosTime(8, 9, 10));
    b.U16(vsk::Crc16Of(e.data.data(), size)).U32(size).Raw(e.data);
  }
  return b.U8(0x1A).U8(0).str();
}

// A ZOO directory entry of type 2 without a variable part (58 bytes), its
// CRC-16 filled in.
inline std::string ZooEntry(const Stored& E, vsk::UInt32 At, vsk::UInt32 Next) {
  Bytes b;
  b.U32(vsk::kZooTag).U8(2).U8(0).U32(Next).U32(Next == 0 ? 0 : At + 58).U16(DosDate(2011, 6, 7));
  b.U16(DosTime(8, 9, 10)).U16(vsk::Crc16Of(E.data.data(), E.data.size()));
  b.U32(static_cast<vsk::UInt32>(E.data.size())).U32(static_cast<vsk::UInt32>(E.data.size())).U8(2).U8(1).U8(0).U8(0);
  b.U32(0).U16(0).Field(E.name, 13).U16(0).U8(127).U16(0);
  std::string s = b.str();
  s.resize(58, '\0');
  const auto crc = vsk::Crc16Of(s.data(), s.size());
  s[54] = static_cast<char>(crc & 0xFF);
  s[55] = static_cast<char>(crc >> 8);
  return s;
}

inline std::string Zoo(const std::vector<Stored>& Entries) {
  Bytes b;
  b.Field("ZOO 2.10 Archive.\x1A", 20).U32(vsk::kZooTag).U32(42).U32(0u - 42u).U8(2).U8(0).U8(1).U32(0).U16(0).U8(0);
  std::string s = b.str();
  for (const auto& e : Entries) {
    const auto at = static_cast<vsk::UInt32>(s.size());
    s += ZooEntry(e, at, static_cast<vsk::UInt32>(at + 58 + e.data.size())) + e.data;
  }
  return s + ZooEntry({}, static_cast<vsk::UInt32>(s.size()), 0);
}

inline std::string Rar5(const std::vector<Stored>& Entries) {
  std::string arc = kRar5Marker + Rar5Main(0);
  for (const auto& e : Entries) arc += Rar5File(2, e.name, e.data);
  return arc + Rar5End(false);
}

}  // namespace vsktest
