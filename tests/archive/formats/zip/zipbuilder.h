/*
 * Builds ZIP archives as byte strings from a list of entry specs. BuildZip writes each entry as a
 * 30-byte local header, its name and its stored bytes, and collects a matching 46-byte central
 * record for it. After the last entry it appends the central directory and a 22-byte end record.
 * Offsets are counted from after the optional prefix. PatchZipSizes later rewrites sizes in place
 * in such a string by finding each record through the entry name that follows it.
 */
#pragma once
// Builds small ZIP archives in test code, for names and layouts no archiver
// would write.

#include <string>
#include <vector>

#include "base/checksum.h"
#include "base/records/ziprecords.h"

namespace vsktest {

// Describes one entry to write: its name and data as the archive should yield them. Method, flags
// and external attribute are copied into the records without checking.
struct ZipEntrySpec {
  std::string name;
  std::string data;
  vsk::UInt16 method = 0;  // the data are stored as given
  // Written only to the central record; the local header has no attribute field.
  vsk::UInt32 externalAttr = 0x20;
  vsk::UInt16 flags = 0;
  // The stored bytes when they differ from the data (compressed entries).
  std::string packed{};
  // packed is stored only when this is true, so an entry can deliberately store an empty packed
  // string.
  bool hasPacked = false;
};

inline std::string BuildZip(const std::vector<ZipEntrySpec>& entries, const std::string& prefix = {}) {
  std::string out = prefix, central;
  for (const auto& e : entries) {
    vsk::TZipLocalHeader l;
    l.Signature = 0x04034B50;
    l.VersionNeeded = 20;
    l.Flags = e.flags;
    l.Method = e.method;
    // One fixed DOS date and time for every entry, so archives built from the same specs are
    // byte-identical.
    l.DosDateTime = (42u << 25) | (3u << 21) | (4u << 16) | (5u << 11);
    // The CRC is taken over the unpacked data, not the stored bytes, so a reader checks it after
    // decoding.
    l.Crc32 = vsk::Crc32Of(e.data.data(), e.data.size());
    const std::string& stored = e.hasPacked ? e.packed : e.data;
    // Sizes are written as 32-bit fields with no ZIP64 extra field.
    l.PackedSize = static_cast<vsk::UInt32>(stored.size());
    l.UnpackedSize = static_cast<vsk::UInt32>(e.data.size());
    l.FileNameLength = static_cast<vsk::UInt16>(e.name.size());
    vsk::Byte lh[30];
    l.Serialize(lh);
    // Offsets count from the end of prefix. With a 100-byte prefix the first header sits at byte
    // 100 of the output but is recorded at offset 0, so the directory does not count the prefix.
    const auto offset = static_cast<vsk::UInt32>(out.size() - prefix.size());
    out.append(reinterpret_cast<char*>(lh), 30);
    out += e.name;
    out += stored;
    vsk::TZipCentralRecord c;
    c.Signature = 0x02014B50;
    c.VersionMadeBy = 20;
    c.VersionNeeded = 20;
    c.Flags = l.Flags;
    c.Method = l.Method;
    c.DosDateTime = l.DosDateTime;
    c.Crc32 = l.Crc32;
    c.PackedSize = l.PackedSize;
    c.UnpackedSize = l.UnpackedSize;
    c.FileNameLength = l.FileNameLength;
    c.ExternalAttr = e.externalAttr;
    c.LocalHeaderOffset = offset;
    vsk::Byte ch[46];
    c.Serialize(ch);
    central.append(reinterpret_cast<char*>(ch), 46);
    central += e.name;
  }
  vsk::TZipEndRecord end;
  end.Signature = 0x06054B50;
  // Single-disk archive: both counts equal the number of entries.
  end.EntriesOnDisk = end.EntriesTotal = static_cast<vsk::UInt16>(entries.size());
  end.CentralDirSize = static_cast<vsk::UInt32>(central.size());
  end.CentralDirOffset = static_cast<vsk::UInt32>(out.size() - prefix.size());
  vsk::Byte eh[22];
  end.Serialize(eh);
  // The central directory follows the last entry's data and the end record follows it, which
  // matches the offset taken just above.
  out += central;
  out.append(reinterpret_cast<char*>(eh), 22);
  return out;
}

// Sets the packed and unpacked sizes of the entry Name in its local header
// and its central record; -1 leaves one as it is.
inline void PatchZipSizes(std::string& Zip, const std::string& Name, vsk::Int64 Packed, vsk::Int64 Unpacked) {
  // Every occurrence of Name is tried. Only those right after a record's fixed part count, since
  // the name is the first variable field of both local and central records.
  for (std::size_t at = Zip.find(Name); at != std::string::npos; at = Zip.find(Name, at + 1)) {
    // A central record has 46 fixed bytes before its name and a local header has 30.
    const bool central = at >= 46 && Zip.compare(at - 46, 4, "PK\x01\x02", 4) == 0;
    const bool local = at >= 30 && Zip.compare(at - 30, 4, "PK\x03\x04", 4) == 0;
    if (!central && !local) continue;
    auto* record = reinterpret_cast<vsk::Byte*>(Zip.data() + at - (central ? 46 : 30));
    // Within those fixed parts the packed size sits at byte 20 of a central record and byte 18 of
    // a local header, with the unpacked size four bytes later.
    const std::size_t sizes = central ? 20 : 18;
    // Any negative value leaves that size unchanged, not only -1.
    if (Packed >= 0) vsk::PutLE32(record + sizes, static_cast<vsk::UInt32>(Packed));
    if (Unpacked >= 0) vsk::PutLE32(record + sizes + 4, static_cast<vsk::UInt32>(Unpacked));
  }
}

}  // namespace vsktest
