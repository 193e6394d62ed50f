/*
 * Guesses a file's MIME type from its name and looks up a type's description, both from the
 * freedesktop shared MIME data. MimeDirs lists the mime folders in order, and each lookup walks
 * that list. MimeTypeOfName reads each folder's globs2 file, keeps the best matching glob, and
 * stops at the first folder that yields any match. MimeComment returns the first comment found in
 * the type's XML file.
 */
#include "platform/mime.h"

#include <fnmatch.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/textcase.h"
#include "base/userfolders.h"

namespace vsk {

namespace {

// The mime folders in order of precedence: the user's, then the system's.
std::vector<std::string> MimeDirs() {
  std::vector<std::string> dirs;
  // Absolute folders only: a relative one would be read below whatever
  // the current folder is.
  if (const std::string data = XdgBaseFolder("XDG_DATA_HOME", ".local/share"); !data.empty())
    dirs.push_back(data + "/mime");
  const char* sys = std::getenv("XDG_DATA_DIRS");
  // Unset or empty XDG_DATA_DIRS falls back to the usual system folders.
  std::string list = sys && *sys ? sys : "/usr/local/share:/usr/share";
  std::istringstream in(list);
  std::string d;
  while (std::getline(in, d, ':'))
    if (!d.empty() && d[0] == '/') dirs.push_back(d + "/mime");
  return dirs;
}

}  // namespace

std::string MimeTypeOfName(const std::string& FileName) {
  const auto slash = FileName.find_last_of('/');
  const std::string base = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  // A name ending in "/" has no base name and so has no type.
  if (base.empty()) return {};
  const std::string lower = AsciiLowerCase(base);
  std::string best;
  int bestWeight = -1;
  std::size_t bestLength = 0;
  for (const auto& dir : MimeDirs()) {
    std::ifstream in(dir + "/globs2");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // weight:type:glob[:flags]
      const auto a = line.find(':'), b = line.find(':', a == std::string::npos ? a : a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      const int weight = std::atoi(line.substr(0, a).c_str());
      const std::string type = line.substr(a + 1, b - a - 1);
      std::string glob = line.substr(b + 1);
      bool caseSensitive = false;
      const auto c = glob.find(':');
      if (c != std::string::npos) {
        // Any "cs" in the flags after the glob makes the match case-sensitive. Otherwise both the
        // name and the glob are ASCII-lowercased.
        caseSensitive = glob.find("cs", c) != std::string::npos;
        glob.resize(c);
      }
      const std::string& subject = caseSensitive ? base : lower;
      if (fnmatch((caseSensitive ? glob : AsciiLowerCase(glob)).c_str(), subject.c_str(), 0) != 0) continue;
      // The heaviest glob wins, then the longest (the most specific).
      if (weight > bestWeight || (weight == bestWeight && glob.size() > bestLength)) {
        best = type;
        bestWeight = weight;
        bestLength = glob.size();
      }
    }
    // A match in an earlier folder ends the search, so heavier globs in later folders are never
    // consulted.
    if (!best.empty()) break;
  }
  return best;
}

std::string MimeComment(const std::string& MimeType) {
  // The type is joined into a path below each mime folder, so a type holding ".." is refused.
  if (MimeType.empty() || MimeType.find("..") != std::string::npos) return {};
  for (const auto& dir : MimeDirs()) {
    std::ifstream in(dir + "/" + MimeType + ".xml");
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      const auto p = line.find("<comment>");
      if (p == std::string::npos) continue;
      const auto e = line.find("</comment>", p);
      if (e == std::string::npos) continue;
      // The tag "<comment>" is 9 characters long. Only a comment whose closing tag is on the same
      // line is found, and its text comes back with entities left as they are.
      return line.substr(p + 9, e - p - 9);
    }
  }
  return {};
}

}  // namespace vsk
