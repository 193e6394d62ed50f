/*
 * Runs a TVorsk lister over one archive and copies each event it fires into a ListResult, then
 * builds damage and truncation checks on top of that. ListArchive sets the spec and options and
 * installs handlers that capture the result by reference. It then calls Activate and clears every
 * handler it set before returning, so none refers to a finished result. ListArchiveBytes writes
 * the bytes to a path first. ListDamagedCopies and the cut checks call it again and again with
 * altered or shortened bytes, and require each walk to reach OnDeactivate.
 */
#include "tests/support/listing.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/dates.h"
#include "tests/support/testutil.h"

namespace vsktest {

// Linear scan that returns the first entry with exactly that name, or nullptr when none matches,
// so with duplicate names the later ones are never found.
const ListedEntry* ListResult::Find(const std::string& name) const {
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

std::vector<std::string> ListResult::Names() const {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

std::vector<int> ListResult::ErrorCodes() const {
  std::vector<int> codes;
  for (const auto& e : errors) codes.push_back(e.code);
  return codes;
}

std::vector<std::string> ListResult::VolumeNamesAsked() const {
  std::vector<std::string> names;
  for (const auto& q : volumesAsked) names.push_back(q.name);
  return names;
}

ListResult ListArchive(vsk::TVorsk& v, const std::string& archive, const ListOptions& o) {
  using vsk::TZipCommon;
  ListResult r;
  v.SetArchiveFile(archive);
  // The type is read right after SetArchiveFile, before the walk runs.
  r.type = v.ArcType();
  v.FileSpec = o.spec;
  v.ShowEmptyDirs = o.showDirs;
  v.TranslateOemChar = o.translateOem;
  // Copies the properties as they stand while OnRead runs; the initializer is positional, so its
  // order must follow ListedEntry's member order exactly.
  v.OnRead = [&r](TZipCommon&, const vsk::TReportedEntry& l, vsk::Int64 offset, int filenum) {
    r.entries.push_back({l.Name, l.FileDate, l.PackedSize, l.UnpackedSize, l.Ratio, l.CRC, l.Encrypted,
                         l.MethodNumber, l.MethodText, l.ExternalAttr, l.InternalAttr, l.VersionMadeBy, l.VersionNeeded,
                         l.VolumeName, l.Comment, l.HostSystem, offset, filenum});
  };
  v.OnReadFile = [&r](TZipCommon&, const std::string& name) { r.readFile.push_back(name); };
  v.OnError = [&r](TZipCommon&, const std::string& file, const std::string& text, const std::string& volumeId,
                   int code) {
    r.errors.push_back({code, file, text, volumeId});
  };
  // Each firing overwrites the totals, so only the last one is kept, and the -1 defaults remain
  // when it never fires.
  v.OnTotals = [&r](TZipCommon&, double unpacked, double packed, int ratio, int files) {
    r.unpackTotal = unpacked;
    r.packTotal = packed;
    r.ratio = ratio;
    r.numFiles = files;
  };
  v.OnDeactivate = [&r](TZipCommon&) { r.deactivated = true; };
  // Unassigned clears any volume handler the caller's lister already had, so the lister sees none
  // at all.
  if (o.volumes == VolumePolicy::Unassigned) {
    v.OnNextVolume = nullptr;
  } else {
    const bool decline = o.volumes == VolumePolicy::Decline;
    v.OnNextVolume = [&r, decline](TZipCommon&, const std::string& volume, const std::string& id,
                                   bool exists) -> std::optional<std::string> {
      r.volumesAsked.push_back({volume, id, exists});
      // Returning nullopt declines; under TakeExisting a missing volume is still declined, e.g.
      // exists=false gives nullopt while exists=true returns the proposed name unchanged.
      if (decline || !exists) return std::nullopt;
      return volume;
    };
  }
  // Installed only for a non-empty password; with an empty one the caller's own OnGetPassword, if
  // any, stays in place.
  if (!o.password.empty()) {
    v.OnGetPassword = [&r](TZipCommon&, const std::string& file, const std::string&) -> std::optional<std::string> {
      r.passwordsAsked.push_back(file);
      return std::nullopt;
    };
  }
  r.ok = v.Activate();
  // Read after Activate, so it holds whatever Comment the last reported item left.
  r.lastComment = v.Reported().Comment;
  // The handlers refer to this call's result: none may outlive it.
  v.OnRead = nullptr;
  v.OnReadFile = nullptr;
  v.OnError = nullptr;
  v.OnTotals = nullptr;
  v.OnDeactivate = nullptr;
  v.OnNextVolume = nullptr;
  // Cleared only when it was set above, so a password handler the caller installed survives.
  if (!o.password.empty()) v.OnGetPassword = nullptr;
  return r;
}

// A fresh lister each time, so no handler from an earlier run takes part.
ListResult ListArchive(const std::string& archive, const ListOptions& options) {
  vsk::TVorsk v;
  return ListArchive(v, archive, options);
}

ListResult ListArchiveBytes(const std::string& path, const std::string& bytes, const ListOptions& options) {
  WriteFile(path, bytes);
  return ListArchive(path, options);
}

// Splits the date into calendar and clock parts and drops the milliseconds, e.g. 2011-06-07
// 08:09:10.500 gives "2011-06-07 08:09:10".
std::string DateText(vsk::TDateTime d) {
  int y, m, day, h, mi, s, ms;
  vsk::DecodeDate(d, y, m, day);
  vsk::DecodeTime(d, h, mi, s, ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, day, h, mi, s);
  return buf;
}

// Eight noise bytes: the even ones pick positions, the odd ones are the values written. A position
// is byte * 7919 mod size, e.g. byte 3 in a 100-byte input gives 23757 % 100 = 57. Positions can
// coincide and a value can equal the old byte, so fewer than four bytes may change. Bytes must not
// be empty, since the position is taken modulo its size.
std::string Scattered(const std::string& bytes, std::uint32_t seed) {
  std::string s = bytes;
  const std::string noise = RandomBytes(8, seed);
  for (int k = 0; k < 4; ++k) s[static_cast<unsigned char>(noise[2 * k]) * 7919u % s.size()] = noise[2 * k + 1];
  return s;
}

// Seeds run firstSeed, firstSeed+1 and so on. Only reaching OnDeactivate is checked, and a failing
// variant is reported by its index i, not by its seed.
void ListDamagedCopies(const std::string& path, const std::string& bytes, std::uint32_t firstSeed, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto r = ListArchiveBytes(path, Scattered(bytes, static_cast<std::uint32_t>(i + firstSeed)));
    EXPECT_TRUE(r.deactivated) << "variant " << i;
  }
}

namespace {

// Lists every prefix whose length runs from `from` to size-1; the whole archive itself is never
// listed. An ASSERT ends this helper at the first cut that misses OnDeactivate or reports more
// than count entries. The name check requires entry i to equal names[i], which stays in bounds
// because count is names.size() whenever names is given.
void ListEveryCut(const std::string& path, const std::string& bytes, const std::vector<std::string>* names,
                  std::size_t count, std::size_t from) {
  for (std::size_t n = from; n < bytes.size(); ++n) {
    const auto r = ListArchiveBytes(path, bytes.substr(0, n));
    ASSERT_TRUE(r.deactivated) << "cut at " << n;
    ASSERT_LE(r.entries.size(), count) << "cut at " << n;
    if (!names) continue;
    for (std::size_t i = 0; i < r.entries.size(); ++i) EXPECT_EQ(r.entries[i].name, (*names)[i]) << "cut at " << n;
  }
}

}  // namespace

void ExpectCutsListALeadingPart(const std::string& path, const std::string& bytes,
                                const std::vector<std::string>& names, std::size_t from) {
  ListEveryCut(path, bytes, &names, names.size(), from);
}

// Starting at 0 includes the empty file as a cut.
void ExpectCutsListAtMost(const std::string& path, const std::string& bytes, std::size_t count) {
  ListEveryCut(path, bytes, nullptr, count, 0);
}

}  // namespace vsktest
