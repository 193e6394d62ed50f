// The InfoTip text for archives written by Debian's archivers, and the
// InfoTip server driven as a file manager drives it.

#include <dlfcn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <thread>

#include "platform/com.h"
#include "platform/dynlib.h"
#include "platform/registry.h"
#include "shellext/infotipmain.h"
#include "shellext/infotiptext.h"
#include "tests/support/testutil.h"

namespace hovelin {
namespace {

namespace fs = std::filesystem;

const char* const kSummarySettings[] = {"itArcTypeInfo",      "itDateInfo",     "itPackedSizeInfo",
                                        "itUnpackedSizeInfo", "itNumFilesInfo", "itRatioInfo"};

class InfoTip : public ::testing::Test {
 protected:
  void Settings(bool Summary, bool Listing, int MaxFiles) {
    vsk::TRegistry reg(vsk::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    for (const char* name : kSummarySettings) reg.WriteBool(name, Summary);
    reg.WriteBool("itShowListingInfo", Listing);
    reg.WriteInteger("MaxFilesInfo", MaxFiles);
    reg.CloseKey();
  }
  void Set(const std::string& Name, bool Value) {
    vsk::TRegistry reg(vsk::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteBool(Name, Value);
    reg.CloseKey();
  }
  // Files f01.txt ... fNN.txt of known sizes, packed by Command in their folder.
  std::string Pack(const std::string& Name, int Files, const std::string& Command) {
    // Sources go to src-<Name> with a sub folder. File i holds 1000*i bytes and only the last file
    // goes into sub, so twelve files give 1000+2000+...+12000 = 78000 bytes, the unpacked size the
    // zip test asserts.
    const fs::path src = dir.path() / ("src-" + Name);
    fs::create_directories(src / "sub");
    std::string names;
    for (int i = 1; i <= Files; ++i) {
      char file[32];
      // %02d pads the number to two digits: with Files = 12, i = 3 gives f03.txt and i = 12 gives
      // sub/f12.txt.
      std::snprintf(file, sizeof file, "%sf%02d.txt", i == Files ? "sub/" : "", i);
      vsktest::WriteFile(src / file, vsktest::TextBytes(1000 * static_cast<std::size_t>(i), i));
      names += std::string(" ") + file;
    }
    const std::string out = (dir.path() / Name).string();
    std::string cmd = Command;
    // Only the first {out} and {files} are replaced; 5 and 7 are those placeholders' lengths. A
    // Command lacking either makes find return npos, and replace then throws std::out_of_range.
    cmd.replace(cmd.find("{out}"), 5, vsktest::ShellQuote(out));
    cmd.replace(cmd.find("{files}"), 7, names);
    // The tool runs inside src, so the archive stores relative names such as f01.txt and
    // sub/f12.txt rather than full paths.
    const auto r = vsktest::RunTool(cmd, src);
    // EXPECT rather than ASSERT, so a failed pack still returns the path and the caller's own
    // checks report what is wrong.
    EXPECT_EQ(r.exitCode, 0) << cmd << "\n" << r.output;
    return out;
  }
  // A fresh lister for each call, so no state carries from one tooltip to the next; the FIFO check
  // in ArchivesThatCannotBeListed reuses one lister on purpose.
  std::string Tip(const std::string& File) {
    vsk::TVorsk lister;
    return BuildTipText(File, lister);
  }
  // The stat result is not checked. strftime returns the bytes it wrote, and the string takes
  // exactly that many; if the text does not fit it returns 0 and the result is empty.
  static std::string Modified(const std::string& File) {
    struct stat st;
    stat(File.c_str(), &st);
    std::tm local{};
    const std::time_t t = st.st_mtime;
    localtime_r(&t, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, "%x %X", &local));
  }

  vsktest::IsolatedEnvironment env;
  vsktest::TempDir dir;
};

// Packed size and ratio depend on zip's compression, so a second lister reads them from the
// archive rather than the test writing them down.
TEST_F(InfoTip, SummaryAndTheFirstNamesOfAZip) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  const std::string zip = Pack("twelve.zip", 12, "zip -q -X {out} {files}");
  Settings(true, true, 10);
  vsk::TVorsk probe;
  probe.SetArchiveFile(zip);
  probe.FileSpec = {"*.*"};
  double packed = 0, unpacked = 0;
  int ratio = 0;
  // OnRead does nothing, so entries are read without being collected; only OnTotals keeps its
  // unpacked, packed and ratio values.
  probe.OnRead = [](vsk::TZipCommon&, const vsk::TReportedEntry&, vsk::Int64, int) {};
  probe.OnTotals = [&](vsk::TZipCommon&, double U, double P, int R, int) {
    unpacked = U;
    packed = P;
    ratio = R;
  };
  probe.Activate();
  // 78000 is the sum of the twelve file sizes that Pack wrote, so this confirms the lister saw
  // every entry before the text is compared.
  ASSERT_EQ(unpacked, 78000.0);

  std::string want = "Archive Type: ZIP\r\nModified Date: " + Modified(zip) + "\r\nPacked Size: " +
                     FormatSize(packed, ",") + " bytes\r\nUnpacked Size: 78,000 bytes\r\nFiles in Archive: 12\r\n" +
                     "Compression Ratio: " + std::to_string(ratio) + "%\r\nFiles Listing: ";
  // i < 10 adds the leading zero: f01 to f09, then f10. Only ten of the twelve names appear
  // because MaxFilesInfo is 10, and the more-files line follows them.
  for (int i = 1; i <= 10; ++i) want += "\r\n- f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt";
  want += "\r\n- [Double click to view all files ...]";
  EXPECT_EQ(Tip(zip), want);

  // The listing alone; the summary alone, without a trailing line break.
  Settings(false, true, 2);
  // With a limit of 2 the listing stops after f02.txt, and the more-files line still ends the
  // text.
  EXPECT_EQ(Tip(zip), "Files Listing: \r\n- f01.txt\r\n- f02.txt\r\n- [Double click to view all files ...]");
  Settings(false, false, 10);
  Set("itNumFilesInfo", true);
  Set("itUnpackedSizeInfo", true);
  // The lines keep a fixed order, unpacked size before file count, whatever order Set was called
  // in, and the last line has no trailing break.
  EXPECT_EQ(Tip(zip), "Unpacked Size: 78,000 bytes\r\nFiles in Archive: 12");
  // No settings at all: nothing to say about a good archive.
  vsk::TRegistry(vsk::HKEY_CURRENT_USER).DeleteKey(kSettingsKey);
  // With the key deleted every setting is absent and reads as off, so a good archive yields an
  // empty text.
  EXPECT_EQ(Tip(zip), "");
  // A value of the wrong type reads as off and does not leave the builder.
  Settings(false, true, 1);
  {
    vsk::TRegistry reg(vsk::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString("MaxFilesInfo", "many");
    reg.CloseKey();
  }
  // The unreadable limit lists no names, yet the heading remains because itShowListingInfo is
  // still on.
  EXPECT_EQ(Tip(zip), "Files Listing: ");
}

// One tooltip reads the settings' hive once, whatever the number of
// settings it looks at.
TEST_F(InfoTip, OneTooltipReadsTheHiveOnce) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  const std::string zip = Pack("once.zip", 3, "zip -q -X {out} {files}");
  Settings(true, true, 10);
  // Non-blocking, so once the queued events are drained read returns -1 and the counting loop ends
  // instead of waiting.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, vsk::HiveFileName(vsk::HKEY_CURRENT_USER).c_str(), IN_OPEN), 0);
  EXPECT_NE(Tip(zip).find("Files in Archive: 3"), std::string::npos);
  int opens = 0;
  // Aligned for inotify_event because the loop reinterprets bytes of buf as event headers.
  alignas(inotify_event) char buf[4096];
  // Each event is a header followed by len name bytes, so the cursor steps by both to reach the
  // next one.
  for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
    for (char* at = buf; at < buf + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
      opens += (reinterpret_cast<inotify_event*>(at)->mask & IN_OPEN) != 0;
  close(watch);
  // Exactly one open of the hive file during one Tip call; a read per setting would open it once
  // for each of the eight settings.
  EXPECT_EQ(opens, 1);
}

// However many names a hand-edited "MaxFilesInfo" asks for, and however
// long they are, the tooltip stays what a tooltip can show.
TEST_F(InfoTip, TheTextStaysWhatATooltipCanShow) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  const fs::path src = dir.path() / "src-many";
  fs::create_directories(src);
  std::string names;
  // 97 + 2 * 2 = 101 bytes. The check below expects the name to keep 97 n and one é, 99 bytes,
  // followed by "...".
  const std::string longName = std::string(97, 'n') + "\xC3\xA9\xC3\xA9";  // a cut at byte 100 would split a character
  for (int i = 0; i < 120; ++i) {
    const std::string name = (i == 0 ? longName : "file" + std::to_string(i)) + ".txt";
    vsktest::WriteFile(src / name, "x");
    names += " " + vsktest::ShellQuote(name);
  }
  const std::string zip = (dir.path() / "many.zip").string();
  const auto r = vsktest::RunTool("zip -q -X " + vsktest::ShellQuote(zip) + names, src);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // 0x7fffffff is the largest int, so only the builder's own cap, kMaxTipFiles, limits the
  // listing.
  Settings(false, true, 0x7fffffff);
  const std::string tip = Tip(zip);
  std::size_t lines = 0;
  // Counts each "\r\n- " line start; ++at moves past the match so the same one is not found again.
  for (std::size_t at = 0; (at = tip.find("\r\n- ", at)) != std::string::npos; ++at) ++lines;
  // kMaxTipFiles names plus the more-files line, which also begins with "\r\n- ".
  EXPECT_EQ(lines, static_cast<std::size_t>(kMaxTipFiles) + 1) << tip;
  EXPECT_NE(tip.find("\r\n- " + std::string(97, 'n') + "\xC3\xA9...\r\n"), std::string::npos) << tip;
  EXPECT_TRUE(tip.ends_with(std::string("\r\n") + kMoreFiles)) << tip;
  EXPECT_LT(tip.size(), 2000u);
}

TEST_F(InfoTip, ArchivesThatCannotBeListed) {
  Settings(true, true, 10);
  // An empty file name gives an empty text, not an error message.
  EXPECT_EQ(Tip(""), "");
  // A missing file and a cut-off zip both give kDoubleClickToView at the start of the text, while
  // a file that is not an archive gives kBadArchiveType.
  EXPECT_EQ(Tip((dir.path() / "missing.zip").string()), kDoubleClickToView);
  const fs::path text = dir.path() / "notes.txt";
  vsktest::WriteFile(text, "just some text, no archive\n");
  EXPECT_EQ(Tip(text.string()), kBadArchiveType);
  // A zip cut off before its directory.
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  const std::string zip = Pack("cut.zip", 3, "zip -q -X {out} {files}");
  const std::string bytes = vsktest::ReadFile(zip);
  // The file is cut before the first central directory header, the bytes "PK" 1 2, so the entries
  // remain but no directory follows them.
  vsktest::WriteFile(zip, bytes.substr(0, bytes.find("PK\x01\x02")));
  EXPECT_EQ(Tip(zip).substr(0, std::string(kDoubleClickToView).size()), kDoubleClickToView);

  // A FIFO named like an archive, looked at by a lister that listed a zip
  // last: refused at once, never waited on. In a child with a time limit,
  // so a wait ends the child, not the test run.
  const fs::path fifo = dir.path() / "x.zip";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string good = Pack("good.zip", 2, "zip -q -X {out} {files}");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // After 20 seconds SIGALRM's default action ends the child, and the parent's message names the
    // wait.
    alarm(20);
    vsk::TVorsk lister;
    // The good zip is listed first, so the lister holds state from a successful listing when it
    // meets the FIFO.
    const bool listed = BuildTipText(good, lister).find("Files in Archive: 2") != std::string::npos;
    const bool refused = BuildTipText(fifo.string(), lister) == kDoubleClickToView;
    // _exit leaves without running gtest's or static destructors in the forked copy of the test
    // process.
    _exit(listed && refused ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? "the lister waited on the FIFO" : "wrong text");
}

TEST_F(InfoTip, CabinetsAndMultiVolumeArchives) {
  ASSERT_TRUE(vsktest::HaveTool("gcab")) << "gcab is needed (Debian package gcab)";
  const std::string cab = Pack("set.cab", 4, "gcab -c -z {out} {files}");
  Settings(false, false, 10);
  Set("itPackedSizeInfo", true);
  Set("itRatioInfo", true);
  const auto size = static_cast<double>(fs::file_size(cab));
  // Four files of 1000 to 4000 bytes make 10000 unpacked bytes; e.g. a cabinet of 2500 bytes gives
  // (10000 - 2500) * 100 / 10000 = 75 percent.
  const int ratio = static_cast<int>(std::lround((10000.0 - size) * 100 / 10000.0));
  EXPECT_EQ(Tip(cab), "Packed Size: " + FormatSize(size, ",") + " bytes\r\nCompression Ratio: " +
                          std::to_string(ratio) + "%");

  // The lister stops at the next volume and says why.
  ASSERT_TRUE(vsktest::HaveTool("arj")) << "arj is needed (Debian package arj)";
  fs::create_directories(dir.path() / "src-vol");
  vsktest::WriteFile(dir.path() / "src-vol/big.bin", vsktest::RandomBytes(200000, 7));
  // Random bytes barely compress, so 200000 of them in 60K volumes span several files; vol.a01
  // existing confirms a second volume.
  const auto r = vsktest::RunTool("arj a -v60K -y -jm ../vol.arj big.bin", dir.path() / "src-vol");
  ASSERT_TRUE(fs::exists(dir.path() / "vol.a01")) << r.output;
  Settings(false, true, 10);
  const std::string tip = Tip((dir.path() / "vol.arj").string());
  EXPECT_NE(tip.find("\r\n* Multi volume archive"), std::string::npos) << tip;
}

TEST_F(InfoTip, TwoThreadsBuildTheirOwnTexts) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  const std::string a = Pack("a.zip", 3, "zip -q -X {out} {files}");
  const std::string b = Pack("b.zip", 5, "zip -q -X {out} {files}");
  Settings(false, true, 10);
  Set("itNumFilesInfo", true);
  std::string ta, tb;
  for (int round = 0; round < 20; ++round) {
    std::thread first([&] { ta = Tip(a); });
    std::thread second([&] { tb = Tip(b); });
    first.join();
    second.join();
    // Twenty characters reach past the count to the "\r", so "Files in Archive: 3" must end right
    // there; a count of 35 from a mixed-up text fails.
    ASSERT_EQ(ta.substr(0, 20), "Files in Archive: 3\r") << ta;
    ASSERT_EQ(tb.substr(0, 20), "Files in Archive: 5\r") << tb;
  }
}

TEST_F(InfoTip, TheObjectAnswersAsTheShellAsks) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  const std::string zip = Pack("obj.zip", 2, "zip -q -X {out} {files}");
  Settings(false, true, 10);
  IMalloc* shell = nullptr;
  ASSERT_EQ(SHGetMalloc(&shell), S_OK);

  // The object comes into being with one reference, which is why ObjectCount reads 1 before any
  // QueryInterface.
  auto* tip = new TKestrunInfoTip;
  EXPECT_EQ(ObjectCount(), 1);
  IQueryInfo* info = nullptr;
  ASSERT_EQ(tip->QueryInterface(IID_IQueryInfo, reinterpret_cast<void**>(&info)), S_OK);
  IPersistFile* file = nullptr;
  ASSERT_EQ(info->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  IUnknown *u1 = nullptr, *u2 = nullptr;
  file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1));
  info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2));
  // Both interfaces must answer IUnknown with the same pointer, the identity rule COM clients
  // compare objects by.
  EXPECT_EQ(u1, u2);
  u1->Release();
  u2->Release();
  // none points at itself, so it is not null beforehand; a refused QueryInterface must set it to
  // nullptr.
  void* none = &none;
  EXPECT_EQ(tip->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // Drops the reference new gave; info and file still hold the object alive.
  tip->Release();

  // Before any Load: an allocated, empty text.
  LPWSTR text = nullptr;
  EXPECT_EQ(info->GetInfoTip(0, &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], u'\0');
  // Freed with the shell's allocator, showing GetInfoTip allocated even the empty text there.
  shell->Free(text);

  // A name beyond ASCII comes through UTF-16 and back.
  const fs::path named = dir.path() / "Zürich €.zip";
  fs::copy_file(zip, named);
  EXPECT_EQ(file->Load(Utf8ToWide(named.string()).c_str(), 0), S_OK);
  EXPECT_EQ(file->GetCurFile(&text), E_NOTIMPL);
  EXPECT_EQ(file->IsDirty(), E_NOTIMPL);
  CLSID id;
  EXPECT_EQ(file->GetClassID(&id), E_NOTIMPL);
  text = nullptr;
  EXPECT_EQ(info->GetInfoTip(0, &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(WideToUtf8(text), "Files Listing: \r\n- f01.txt\r\n- f02.txt");
  shell->Free(text);
  // Starts at 7 so the check proves GetInfoFlags writes 0 while still returning E_NOTIMPL.
  DWORD flags = 7;
  EXPECT_EQ(info->GetInfoFlags(&flags), E_NOTIMPL);
  EXPECT_EQ(flags, 0u);
  file->Release();
  info->Release();
  // The last Release destroys the object and the module's live count returns to 0.
  EXPECT_EQ(ObjectCount(), 0);

  // Without the shell's allocator there is no text, and still success.
  SetShellAllocatorAvailable(false);
  auto* poor = new TKestrunInfoTip;
  poor->Load(Utf8ToWide(zip).c_str(), 0);
  // text points at flags, so a leftover non-null value would show GetInfoTip did not clear it.
  text = reinterpret_cast<LPWSTR>(&flags);
  EXPECT_EQ(static_cast<IQueryInfo*>(poor)->GetInfoTip(0, &text), S_OK);
  EXPECT_EQ(text, nullptr);
  poor->Release();
  // Restored so later tests find the allocator available again.
  SetShellAllocatorAvailable(true);
}

TEST_F(InfoTip, TheLibraryAsAFileManagerLoadsIt) {
  ASSERT_TRUE(vsktest::HaveTool("zip"));
  const std::string zip = Pack("lib.zip", 3, "zip -q -X {out} {files}");
  Settings(false, false, 10);
  Set("itNumFilesInfo", true);

  void* lib = dlopen(HOVELIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using GetClassObject = HRESULT (*)(const CLSID*, const IID*, void**);
  using NoArgs = HRESULT (*)();
  const auto getClass = reinterpret_cast<GetClassObject>(dlsym(lib, "DllGetClassObject"));
  const auto canUnload = reinterpret_cast<NoArgs>(dlsym(lib, "DllCanUnloadNow"));
  const auto reg = reinterpret_cast<NoArgs>(dlsym(lib, "DllRegisterServer"));
  const auto unreg = reinterpret_cast<NoArgs>(dlsym(lib, "DllUnregisterServer"));
  ASSERT_TRUE(getClass && canUnload && reg && unreg);
  // No folder of the build tree is compiled in: the library looks for what
  // it loads beside itself and where the system installs libraries.
  EXPECT_EQ(vsktest::ReadFile(HOVELIN_LIBRARY).find(std::string(vsk::BuildLibraryFolder()) + '\0'), std::string::npos);
  // Only the four entry points are visible.
  EXPECT_EQ(dlsym(lib, "_ZN7hovelin12BuildTipTextERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERN3vsk6TVorskE"),
            nullptr);

  void* object = &object;
  // An unknown class id gives CLASS_E_CLASSNOTAVAILABLE and nulls the out pointer, which was set
  // to itself.
  EXPECT_EQ(getClass(&IID_IUnknown, &IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClass(&CLSID_KestrunInfoTip, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  // A class factory alone does not keep the module loaded; a live instance or a LockServer(true)
  // does, as the next checks show.
  EXPECT_EQ(canUnload(), S_OK);
  IQueryInfo* info = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQueryInfo, reinterpret_cast<void**>(&info)), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  IPersistFile* file = nullptr;
  ASSERT_EQ(info->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  file->Load(Utf8ToWide(zip).c_str(), 0);
  LPWSTR text = nullptr;
  EXPECT_EQ(info->GetInfoTip(0, &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(WideToUtf8(text), "Files in Archive: 3");
  // The block comes from the shell's allocator: this module frees it.
  IMalloc* shell = nullptr;
  ASSERT_EQ(SHGetMalloc(&shell), S_OK);
  shell->Free(text);
  file->Release();
  info->Release();
  EXPECT_EQ(canUnload(), S_OK);
  factory->LockServer(true);
  EXPECT_EQ(canUnload(), S_FALSE);
  factory->LockServer(false);
  EXPECT_EQ(canUnload(), S_OK);

  // Registration writes the class and its identities, and takes them away.
  ASSERT_EQ(reg(), S_OK);
  {
    vsk::TRegistry cr(vsk::HKEY_CLASSES_ROOT);
    const std::string key = "\\CLSID\\{F5F9DD7E-4BCB-4E7E-8EA3-4E2219E0B9ED}";
    ASSERT_TRUE(cr.OpenKeyReadOnly(key));
    EXPECT_EQ(cr.ReadString(""), "KestrunInfoTip Object");
    ASSERT_TRUE(cr.OpenKeyReadOnly(key + "\\InprocServer32"));
    // The server path is written absolute and normalized, so it stays valid whatever folder a
    // client loads it from.
    EXPECT_EQ(cr.ReadString(""), fs::absolute(HOVELIN_LIBRARY).lexically_normal().string());
    EXPECT_EQ(cr.ReadString("ThreadingModel"), "Apartment");
    ASSERT_TRUE(cr.OpenKeyReadOnly(key + "\\ProgID"));
    EXPECT_EQ(cr.ReadString(""), "Hovelin.KestrunInfoTip");
    ASSERT_TRUE(cr.OpenKeyReadOnly(key + "\\TypeLib"));
    EXPECT_EQ(cr.ReadString(""), "{DF09F5D2-30A7-458D-A9AE-E30AB249AE8F}");
    ASSERT_TRUE(cr.OpenKeyReadOnly("\\Hovelin.KestrunInfoTip\\Clsid"));
    EXPECT_EQ(cr.ReadString(""), "{F5F9DD7E-4BCB-4E7E-8EA3-4E2219E0B9ED}");
    cr.CloseKey();
    // CloseKey first, then KeyExists checks the type library version key from the root.
    EXPECT_TRUE(cr.KeyExists("\\TypeLib\\{DF09F5D2-30A7-458D-A9AE-E30AB249AE8F}\\1.0"));
  }
  ASSERT_EQ(unreg(), S_OK);
  {
    vsk::TRegistry cr(vsk::HKEY_CLASSES_ROOT);
    EXPECT_FALSE(cr.KeyExists("\\CLSID\\{F5F9DD7E-4BCB-4E7E-8EA3-4E2219E0B9ED}"));
    EXPECT_FALSE(cr.KeyExists("\\Hovelin.KestrunInfoTip"));
    EXPECT_FALSE(cr.KeyExists("\\TypeLib\\{DF09F5D2-30A7-458D-A9AE-E30AB249AE8F}"));
  }
  dlclose(lib);
}

TEST(ComStandIn, IdentitiesAndWideText) {
  // Lower-case hex is accepted; GuidToString writes it back in upper case inside braces.
  const auto id = ParseGuid("{f5f9dd7e-4bcb-4e7e-8ea3-4e2219e0b9ed}");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(GuidToString(*id), "{F5F9DD7E-4BCB-4E7E-8EA3-4E2219E0B9ED}");
  EXPECT_EQ(*id, CLSID_KestrunInfoTip);
  // Rejected are: empty, a last group one digit short, no braces with extra digits, a '+'
  // separator, and the non-hex 'G'.
  for (const char* bad : {"", "{F5F9DD7E-4BCB-4E7E-8EA3-4E2219E0B9E}", "F5F9DD7E-4BCB-4E7E-8EA3-4E2219E0B9ED00",
                          "{F5F9DD7E+4BCB-4E7E-8EA3-4E2219E0B9ED}", "{G5F9DD7E-4BCB-4E7E-8EA3-4E2219E0B9ED}"})
    EXPECT_FALSE(ParseGuid(bad).has_value()) << bad;
  // One-, two-, three- and four-byte UTF-8 sequences; the four-byte one becomes a surrogate pair
  // in UTF-16.
  EXPECT_EQ(Utf8ToWide("a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"), std::u16string(u"a\u00FC\u20AC\U0001F600"));
  EXPECT_EQ(WideToUtf8(u"a\u00FC\u20AC\U0001F600"), "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Broken input becomes the replacement character, never lost bytes.
  EXPECT_EQ(Utf8ToWide("x\xC0\xAFy"), std::u16string(u"x\uFFFD\uFFFDy"));
  // A lone high surrogate becomes U+FFFD, written as the three bytes EF BF BD.
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800)) + u"z"), "\xEF\xBF\xBDz");
  // Digits are grouped by threes from the right with the given separator; numbers under 1000 get
  // none.
  EXPECT_EQ(FormatSize(1234567, ","), "1,234,567");
  EXPECT_EQ(FormatSize(999, ","), "999");
  EXPECT_EQ(FormatSize(0, "."), "0");
}

}  // namespace
}  // namespace hovelin
