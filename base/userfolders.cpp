/*
 * Finds the user's home folder from HOME, else from the password database, and an XDG base folder
 * from its variable, else below home, taking only absolute paths.
 */
#include "base/userfolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vsk {

std::string UserHomeFolder() {
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
  // getpwuid_r: the InfoTip library runs on a file manager's threads.
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string XdgBaseFolder(const char* Variable, const char* UnderHome) {
  if (const char* v = std::getenv(Variable); v && v[0] == '/') return v;
  const std::string home = UserHomeFolder();
  if (home.empty()) return {};
  // A home of "/" gives "/.config" rather than "//.config".
  return (home == "/" ? std::string() : home) + "/" + UnderHome;
}

}  // namespace vsk
