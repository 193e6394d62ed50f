// A minimal command-line front of the tar.gz writer, so whole-process runs
// can be timed beside tar | pigz: vsktargz [-1|-6|-9] [-tN] [-z] ARCHIVE.tar.gz FOLDER
// -1 fast, -6 normal (the default), -9 best; -tN deflates on N threads (0,
// the default: one per core); -z deflates through zlib's streams only.
// Everything below FOLDER goes in, named from there; the tar made beside
// the archive stays.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/formats/tar/tarwriter.h"

int main(int argc, char** argv) {
  vsk::TTar t;
  t.SetCompressMethod(vsk::cmTarGzip);
  vsk::TWriterSettings s;
  s.DeflateType = vsk::dtDeflateN;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    const std::string o = argv[i];
    if (o == "-1") s.DeflateType = vsk::dtDeflateF;
    else if (o == "-6") s.DeflateType = vsk::dtDeflateN;
    else if (o == "-9") s.DeflateType = vsk::dtDeflateX;
    else if (o.size() > 2 && o.compare(0, 2, "-t") == 0) s.ThreadCount = std::atoi(o.c_str() + 2);
    else if (o == "-z") s.DeflateEngine = vsk::deZlib;
    else {
      std::fprintf(stderr, "vsktargz: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: vsktargz [-1|-6|-9] [-tN] [-z] archive.tar.gz folder\n");
    return 2;
  }
  t.Configure(s);
  t.SetArchiveFile(argv[i]);
  std::string folder = argv[i + 1];
  t.Configure({.FileSpec = std::vector<std::string>{(folder.back() == '/' ? folder : folder + "/") + "*"},
               .RecurseDirs = true,
               .StoredDirNames = vsk::sdRelative});
  int errors = 0;
  t.OnError = [&](vsk::TZipCommon&, const std::string& file, const std::string& extra, const std::string&, int code) {
    std::fprintf(stderr, "vsktargz: %s %s: %s\n", file.c_str(), extra.c_str(), vsk::MessageText(code));
    ++errors;
  };
  const int n = t.Compress();
  return n > 0 && errors == 0 ? 0 : 1;
}
