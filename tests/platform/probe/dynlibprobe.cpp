// A loadable library holding the platform's loader, as Hovelin holds it:
// it shows where a library built here looks for the libraries it loads.

#include "platform/dynlib.h"

extern "C" __attribute__((visibility("default"))) void* ProbeLoad(const char* Name) {
  return vsk::LoadLibraryQuiet(Name);
}

extern "C" __attribute__((visibility("default"))) const char* ProbeBuildFolder() {
  return vsk::BuildLibraryFolder();
}
