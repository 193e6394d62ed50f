// The build tree's folders, for the programs built in it (the program, the
// tests, the benchmarks): linked into executables only, never into a
// library another program loads, which must not search a build tree.

#include "platform/dynlib.h"

namespace vsk {

const char* BuildLibraryFolder() { return BREVANE_LIBRARY_DIR; }
const char* BuildDataFolder() { return BREVANE_DATA_DIR; }

}  // namespace vsk
