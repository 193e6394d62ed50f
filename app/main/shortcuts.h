#pragma once
// Program shortcuts: desktop entry files that start a program.

#include <string>

namespace brevane {

// Writes Folder + "/" + Name + ".desktop" starting Target with the files
// it is given, creating Folder when needed. A file of that name is
// replaced only with ReplaceExisting (the user asked for the shortcut), and
// goes to the Trash then. True when the entry is there as written.
bool CreateShortcut(const std::string& Folder, const std::string& Name, const std::string& Target,
                    bool ReplaceExisting);

}  // namespace brevane
