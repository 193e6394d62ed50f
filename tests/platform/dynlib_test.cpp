#include "platform/dynlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/support/testutil.h"

namespace vsk {
namespace {

TEST(DynLib, LoadsByNameAndFailsQuietly) {
  EXPECT_EQ(LoadLibraryQuiet("no-such-library.so"), nullptr);
  EXPECT_EQ(LoadLibraryQuiet(""), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "zlibVersion"), nullptr);

  // Found through the loader's path; symbols resolve and unknown ones do not.
  TLibHandle z = LoadLibraryQuiet("libz.so.1");
  ASSERT_NE(z, nullptr);
  EXPECT_NE(GetProcAddress(z, "zlibVersion"), nullptr);
  EXPECT_EQ(GetProcAddress(z, "NoSuchEntryPoint"), nullptr);
  FreeLibrary(z);

  const std::string dir = ProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_NE(dir.back(), '/');
}

// A library built here (Hovelin in a file manager's process) looks for the
// libraries it loads beside itself and where the system installs them,
// never in the build tree: no build folder is compiled into it. The
// programs built in the tree keep their build folder.
TEST(DynLib, ALibraryLooksBesideItselfNeverInTheBuildTree) {
  EXPECT_STRNE(BuildLibraryFolder(), "");
  vsktest::TempDir dir;
  namespace fs = std::filesystem;
  fs::copy_file(DYNLIB_PROBE, dir / "probe.so");
  // Any loadable library serves as the one it looks for.
  fs::copy_file(DYNLIB_PROBE, dir / "neighbour.so");
  void* probe = dlopen((dir / "probe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(probe, nullptr) << dlerror();
  const auto load = reinterpret_cast<void* (*)(const char*)>(dlsym(probe, "ProbeLoad"));
  const auto folder = reinterpret_cast<const char* (*)()>(dlsym(probe, "ProbeBuildFolder"));
  ASSERT_TRUE(load && folder);
  EXPECT_STREQ(folder(), "");
  // The build's folder appears nowhere in the library's bytes either.
  const std::string bytes = vsktest::ReadFile(DYNLIB_PROBE);
  EXPECT_EQ(bytes.find(std::string(BuildLibraryFolder()) + '\0'), std::string::npos);

  void* neighbour = load("neighbour.so");
  EXPECT_NE(neighbour, nullptr);
  if (neighbour) dlclose(neighbour);
  // A library only the build tree's folder holds is not found (unless this
  // process loaded it already, which the loader then hands out by name).
  if (void* loaded = dlopen("cabinet.so", RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
  } else {
    ASSERT_TRUE(fs::exists(std::string(BuildLibraryFolder()) + "/cabinet.so"));
    EXPECT_EQ(load("cabinet.so"), nullptr);
  }
  // The probe stays loaded, as a library the program loads does: its
  // loader keeps a table for the whole run.
}

}  // namespace
}  // namespace vsk
