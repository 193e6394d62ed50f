#pragma once
// Fuzz inputs go through files, since detection and the components open
// archives by name. Everything a target writes (its inputs, what it
// extracts, what its writer runs make, their scratch, and the Trash of
// what they replace) lies in one run folder of the keeper's, in $VSK_FUZZ_DIR when set (the
// fuzz script's own folder), else in memory-backed storage when the
// machine has it. The folder goes when the target ends by exit, as
// libFuzzer ends it after its time or runs; one left by a target the
// fuzzer killed goes with the next target started in the same place.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/keeper/keeper.h"
#include "base/keeper/runfolder.h"

// The target's folder, made on first use and removed at exit.
struct TFuzzFolder {
  TFuzzFolder() {
    // The keeper's ledger, which the folder notes itself in, is made first
    // so that it outlives the folder.
    vsk::keeper::Disown({});
    const char* given = std::getenv("VSK_FUZZ_DIR");
    const std::string parent =
        given && *given ? given : access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp");
    if (!Folder.Make(parent, "vskfuzz")) {
      std::perror("fuzz folder");
      std::abort();
    }
    // What the runs replace goes to a Trash inside the folder, and their
    // scratch to a temporary folder inside it.
    setenv("XDG_DATA_HOME", (Folder.Path() + "/data").c_str(), 1);
    const std::string temp = Folder.Path() + "/tmp";
    std::error_code ec;
    std::filesystem::create_directories(temp, ec);
    setenv("TMPDIR", temp.c_str(), 1);
  }
  vsk::keeper::TRunFolder Folder;
};

inline const std::string& FuzzFolder() {
  static TFuzzFolder folder;
  return folder.Folder.Path();
}

// A name in the target's folder with the given extension.
inline std::string FuzzFileName(const char* extension) { return FuzzFolder() + "/in" + extension; }

inline void WriteFuzzFile(const std::string& name, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

// A folder of the target's folder, made on first use.
inline std::string FuzzSubfolder(const char* name) {
  const std::string dir = FuzzFolder() + "/" + name;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// The folder extractions write into.
inline const std::string& FuzzScratchFolder() {
  static const std::string dir = FuzzSubfolder("out");
  return dir;
}

// Runs a reader over the input twice, once testing and once extracting into
// the scratch folder, which is emptied afterwards: whatever is written must
// land there. Configure sets the reader up for the archive named.
template <class Reader, class ConfigureFn>
int FuzzReader(const uint8_t* data, size_t size, const char* extension, ConfigureFn Configure) {
  const std::string name = FuzzFileName(extension);
  WriteFuzzFile(name, data, size);
  try {
    Reader test;
    Configure(test, name);
    test.TestArchive();

    Reader reader;
    Configure(reader, name);
    reader.Configure({.ExtractDir = FuzzScratchFolder()});
    reader.Extract();
  } catch (...) {
    // Only detection may raise (a file that cannot be opened); the entry
    // points never do.
  }
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(FuzzScratchFolder(), ec))
    std::filesystem::remove_all(e.path(), ec);
  return 0;
}
