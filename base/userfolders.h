#pragma once
// The user's home folder and the XDG base folders, as every part of the
// project that writes below them must find them: only absolute paths are
// taken. A relative or empty HOME, XDG_CONFIG_HOME or XDG_DATA_HOME would
// make the name depend on the current folder (and an unset HOME would put
// files at the root), so such a value is passed over for the password
// database's home folder.

#include <string>

namespace vsk {

// $HOME when it is an absolute path, else the home folder the password
// database gives the user (when absolute); empty when neither is known.
std::string UserHomeFolder();

// $<Variable> when it is an absolute path, else the home folder followed by
// "/" and UnderHome (".config", ".local/share"); empty when no home folder
// is known either.
std::string XdgBaseFolder(const char* Variable, const char* UnderHome);

}  // namespace vsk
