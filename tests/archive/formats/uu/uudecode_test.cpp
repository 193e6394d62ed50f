// Decoding uuencoded, xxencoded and Base64 texts: those uuencode writes,
// compared byte for byte with the input and with what uudecode restores,
// and texts built here by the format's rules for the forms no Debian tool
// writes (XX, alphabet tables, the library's own encoder forms).

#include "archive/formats/uu/uudecode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "archive/formats/uu/mimeheaders.h"
#include "archive/formats/uu/uucodec.h"
#include "tests/support/testutil.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using vsktest::RandomBytes;
using vsktest::ReadFile;
using vsktest::RunTool;
using vsktest::ShellQuote;
using vsktest::TempDir;
using vsktest::WriteFile;

// Collects what the callbacks report during one run, so a test can check the result, each error
// code with its extended text and file, the verdict per entry name, the names begun, the next-part
// names offered and the size OnBegin saw. A result or sizeAtBegin of -1 means the run never set
// it.
struct DecodeLog {
  int result = -1;
  std::vector<int> errors;
  std::vector<std::string> extended;
  std::vector<std::string> errorFiles;
  std::map<std::string, bool> verdicts;
  std::vector<std::string> begun;
  std::vector<std::string> volumes;
  Int64 sizeAtBegin = -1;
  // True when Code occurs at least once in errors; the order and any repeats are ignored.
  bool Has(int code) const { return std::count(errors.begin(), errors.end(), code) > 0; }
};

using RunSetup = std::function<void(TUUDecode&, DecodeLog&)>;

// Builds a fresh TUUDecode on each call, so no state carries from one run to the next. It wires
// OnError, OnEnd and OnBegin into the log, points the decoder at Text and ExtractDir at Dest, and
// only then runs Setup. A Setup that calls Configure again therefore comes after the ExtractDir
// setting. With Test set it calls TestArchive instead of Extract, and the log's result holds that
// call's return value.
DecodeLog Decode(const fs::path& text, const fs::path& dest, const RunSetup& setup = {}, bool test = false) {
  TUUDecode u;
  DecodeLog r;
  // Errors are stored in three parallel vectors, so errors[i], extended[i] and errorFiles[i]
  // describe the same report. The fourth string argument is not kept.
  u.OnError = [&r](TZipCommon&, const std::string& file, const std::string& ext, const std::string&, int code) {
    r.errors.push_back(code);
    r.extended.push_back(ext);
    r.errorFiles.push_back(file);
  };
  // Keyed by entry name, so a second OnEnd for the same name overwrites the first verdict instead
  // of adding one.
  u.OnEnd = [&r](TZipCommon&, const TReportedEntry&, const std::string& name, bool pass) { r.verdicts[name] = pass; };
  // Returns true so every entry goes ahead. It records UnpackedSize so the charmap test can see a
  // declared size reach OnBegin.
  u.OnBegin = [&r](TZipCommon&, const TReportedEntry& Entry, const std::string& name, int) {
    r.begun.push_back(name);
    r.sizeAtBegin = Entry.UnpackedSize;
    return true;
  };
  u.SetArchiveFile(text.string());
  u.Configure({.ExtractDir = dest.string()});
  if (setup) setup(u, r);
  r.result = test ? u.TestArchive() : u.Extract();
  return r;
}

// Accepts every next part that exists.
void FollowParts(TUUDecode& u, DecodeLog& r) {
  // Records every name offered, including those that do not exist, so volumes lists each probe.
  // Returning nullopt for a missing part ends the search; an existing part is accepted under the
  // offered name unchanged.
  u.OnNextVolume = [&r](TZipCommon&, const std::string& name, const std::string&,
                        bool exists) -> std::optional<std::string> {
    r.volumes.push_back(fs::path(name).filename().string());
    if (!exists) return std::nullopt;
    return name;
  };
}

// What uudecode restores from Text (it must accept it).
std::string Uudecoded(const fs::path& text) {
  // The ".ref" suffix puts uudecode's output beside the text, so it cannot collide with the files
  // the decoder writes into its own destination.
  const auto out = text.string() + ".ref";
  const auto r = RunTool("uudecode -o " + ShellQuote(out) + " " + ShellQuote(text.string()));
  // A failing exit is reported, but the file is still read, so the comparison at the call site
  // also fails visibly.
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return ReadFile(out);
}

// Checks a fully good run: result 1, no errors, exactly one verdict that passed, and output bytes
// equal to Want. The ASSERT_ macros return only from this helper, so the calling test carries on
// with its next case.
void ExpectWhole(const DecodeLog& r, const fs::path& out, const std::string& want, const std::string& what) {
  EXPECT_EQ(r.result, 1) << what;
  EXPECT_TRUE(r.errors.empty()) << what << " first error " << (r.errors.empty() ? 0 : r.errors[0]);
  ASSERT_EQ(r.verdicts.size(), 1u) << what;
  EXPECT_TRUE(r.verdicts.begin()->second) << what;
  ASSERT_TRUE(fs::exists(out)) << what;
  // Compares with == rather than EXPECT_EQ so a failure prints the byte counts instead of dumping
  // binary data.
  EXPECT_TRUE(ReadFile(out) == want) << what << ": " << ReadFile(out).size() << " of " << want.size() << " bytes";
}

// Puts a CR before every LF: "a\nb" becomes "a\r\nb". A text that already ends its lines with CR
// LF would get a doubled CR.
std::string WithCrLf(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

// A text by the encoding rules: lines of PerLine bytes, each the count
// character (UU and XX) and groups of four characters for three bytes, a
// short group padded with zero bits; the empty read still writes its line.
std::string EncodeLines(const std::string& data, std::string_view alphabet, std::size_t perLine, bool countChar,
                        const std::string& eol = "\n") {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    // N is the byte count of this line: min(45, 46 - 45) gives 1 for the second line of a 46-byte
    // input. The last pass has N equal to 0.
    const std::size_t n = std::min(perLine, data.size() - pos);
    // The count character is alphabet[n], so n must stay below 64; callers with a count character
    // use 45-byte lines.
    if (countChar) out += alphabet[n];
    for (std::size_t i = 0; i < n; i += 3) {
      Byte b[3] = {0, 0, 0};
      // A short final group keeps zeros in its unused bytes, yet all four characters are still
      // written. One byte 0x61 gives the indices 24, 16, 0, 0.
      for (std::size_t k = 0; k < 3 && i + k < n; ++k) b[k] = static_cast<Byte>(data[pos + i + k]);
      out += alphabet[b[0] >> 2];
      // Each expression packs six bits: the low 4 bits of b[0] with the high 4 of b[1], then the
      // low 4 of b[1] with the high 2 of b[2].
      out += alphabet[(b[0] << 4 | b[1] >> 4) & 63];
      out += alphabet[(b[1] << 2 | b[2] >> 6) & 63];
      out += alphabet[b[2] & 63];
    }
    out += eol;
    pos += n;
    // The loop stops only after the line with N equal to 0 is written. UU and XX texts thus end on
    // a lone count character, and Base64 texts on an empty line; empty data gives that line alone.
    if (n == 0) break;
  }
  return out;
}

// Wraps the lines in a begin line with mode 644 and an end line, using 45 bytes per line as
// uuencode does.
std::string XxText(const std::string& data, const std::string& name, std::string_view alphabet = kXxAlphabet) {
  return "begin 644 " + name + "\n" + EncodeLines(data, alphabet, 45, true) + "end\n";
}

TEST(UUDecode, TextsOfUuencodeAtAwkwardSizes) {
  ASSERT_TRUE(vsktest::HaveTool("uuencode") && vsktest::HaveTool("uudecode"));
  TempDir dir;
  // The sizes sit around group and line bounds: 3 bytes per group, and 45 bytes per line at
  // 44/45/46, two lines at 89/90/91, three full lines at 135. Size 0 yields only the closing line.
  for (const std::size_t size : {0u, 1u, 2u, 3u, 4u, 44u, 45u, 46u, 89u, 90u, 91u, 135u, 1000u, 70001u}) {
    // Size 1000 uses TextBytes instead of random bytes; every other size is seeded with its own
    // value, so each size gets different data.
    const std::string data = size == 1000 ? vsktest::TextBytes(size, 4) : RandomBytes(size, static_cast<unsigned>(size));
    const std::string tag = std::to_string(size);
    WriteFile(dir / ("in" + tag), data);
    // Each size makes two texts: UU in u<tag>.uue storing d<tag>.bin, and Base64 (-m) in
    // m<tag>.txt storing d<tag>.b64. The stored names differ, so the output file shows which text
    // was decoded.
    ASSERT_EQ(RunTool("uuencode in" + tag + " d" + tag + ".bin > u" + tag + ".uue && uuencode -m in" + tag + " d" + tag +
                          ".b64 > m" + tag + ".txt",
                      dir.path())
                  .exitCode,
              0);
    for (const std::string& text : {"u" + tag + ".uue", "m" + tag + ".txt"}) {
      // The first character of the text's file name tells the two kinds apart.
      const bool base64 = text[0] == 'm';
      const std::string stored = "d" + tag + (base64 ? ".b64" : ".bin");
      const auto out = dir / ("out-" + text);
      const auto r = Decode(dir / text, out);
      ExpectWhole(r, out / stored, data, text);
      // The decoder's output must also match what uudecode restores from the same text.
      EXPECT_EQ(Uudecoded(dir / text), ReadFile(out / stored)) << text;

      // The same text with CR LF line ends.
      WriteFile(dir / ("crlf-" + text), WithCrLf(ReadFile(dir / text)));
      const auto outCrLf = dir / ("out-crlf-" + text);
      ExpectWhole(Decode(dir / ("crlf-" + text), outCrLf), outCrLf / stored, data, "crlf " + text);
      // Only the UU text with CR LF is also given to uudecode; the Base64 one is checked against
      // the decoder alone.
      if (!base64) {
        EXPECT_EQ(Uudecoded(dir / ("crlf-" + text)), data);
      }

      // Testing writes nothing and passes.
      const auto t = Decode(dir / text, dir / "never", {}, true);
      EXPECT_EQ(t.result, 1) << text;
      EXPECT_TRUE(t.errors.empty()) << text;
      // In test mode the verdict is keyed by the bare stored name.
      ASSERT_EQ(t.verdicts.count(stored), 1u) << text;
      EXPECT_TRUE(t.verdicts.at(stored)) << text;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST(UUDecode, LargeTextsStreamThrough) {
  TempDir dir;
  // 3 MiB and 17 bytes leaves a short last line and spans many read blocks.
  const std::string data = RandomBytes(3 * 1024 * 1024 + 17, 77);
  WriteFile(dir / "big.bin", data);
  ASSERT_EQ(RunTool("uuencode big.bin big.bin > big.uue && uuencode -m big.bin big.b64 > big.txt", dir.path()).exitCode,
            0);
  int progress = 0;
  // Holds the file percentage of the most recent report, so after the run it is the final one.
  Byte last = 0;
  const auto r = Decode(dir / "big.uue", dir / "out", [&](TUUDecode& u, DecodeLog&) {
    u.OnProgress = [&](TZipCommon&, Byte file, Byte) {
      ++progress;
      last = file;
    };
  });
  ExpectWhole(r, dir / "out/big.bin", data, "uu");
  // One report per block read, the last one at the end of the text.
  EXPECT_GT(progress, 100);
  EXPECT_EQ(last, 100);
  // Decodes into the same "out" directory; the stored names differ, so the two outputs do not
  // clash.
  ExpectWhole(Decode(dir / "big.txt", dir / "out"), dir / "out/big.b64", data, "base64");
}

TEST(UUDecode, MailAroundTheEncodedBlock) {
  TempDir dir;
  const std::string data = RandomBytes(5000, 3);
  WriteFile(dir / "f.bin", data);
  ASSERT_EQ(RunTool("uuencode f.bin report.pdf > u.txt && uuencode -m f.bin report64.pdf > m.txt", dir.path()).exitCode,
            0);
  const std::string head =
      "From: someone@example.org\nTo: other@example.org\nSubject: the report\nDate: Mon, 1 Jan 2001\n\n"
      "Hello,\n\nhere is the report you wanted; the table begins below.\n\n";
  const std::string tail = "\nRegards,\n-- \nsomeone\n";
  WriteFile(dir / "mail-u.txt", head + ReadFile(dir / "u.txt") + tail);
  // The Base64 mail is also turned to CR LF, so the header search and decoding must cope with both
  // line ends.
  WriteFile(dir / "mail-m.txt", WithCrLf(head + ReadFile(dir / "m.txt") + tail));
  ExpectWhole(Decode(dir / "mail-u.txt", dir / "o1"), dir / "o1/report.pdf", data, "uu mail");
  EXPECT_EQ(Uudecoded(dir / "mail-u.txt"), data);
  ExpectWhole(Decode(dir / "mail-m.txt", dir / "o2"), dir / "o2/report64.pdf", data, "base64 mail");

  // A MIME message: a Base64 text body without a name is passed over; the
  // attachment's name comes from its folded headers.
  ASSERT_EQ(RunTool("base64 f.bin > body.b64", dir.path()).exitCode, 0);
  // Two parts. The first is named nowhere and must be skipped. The second has name="fallback.bin"
  // in Content-Type but the expected output is the Content-Disposition filename, blank included,
  // so filename wins. Its encoding is spelled "BASE64", so the match ignores case. Both headers
  // are folded, one with a tab and one with a space.
  const std::string mime =
      "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"XYZ\"\n\n"
      "This is a multi-part message in MIME format.\n--XYZ\nContent-Type: text/plain; charset=utf-8\n"
      "Content-Transfer-Encoding: base64\n\nSGVsbG8gdGhlcmU=\n\n--XYZ\n"
      "Content-Type: application/octet-stream;\n\tname=\"fallback.bin\"\n"
      "Content-Transfer-Encoding: BASE64\nContent-Disposition: attachment;\n filename=\"attached file.bin\"\n\n" +
      ReadFile(dir / "body.b64") + "--XYZ--\n";
  WriteFile(dir / "mime.eml", mime);
  ExpectWhole(Decode(dir / "mime.eml", dir / "o3"), dir / "o3/attached file.bin", data, "mime");
  WriteFile(dir / "mime-crlf.eml", WithCrLf(mime));
  ExpectWhole(Decode(dir / "mime-crlf.eml", dir / "o4"), dir / "o4/attached file.bin", data, "mime crlf");
}

TEST(UUDecode, OnlyTheFirstOfSeveralFilesComesOut) {
  TempDir dir;
  const std::string a = RandomBytes(3000, 1), b = RandomBytes(2000, 2);
  WriteFile(dir / "a", a);
  WriteFile(dir / "b", b);
  // The two encoded files are written back to back with an empty line between them.
  ASSERT_EQ(RunTool("(uuencode a first.bin; echo; uuencode b second.bin) > two.uue", dir.path()).exitCode, 0);
  const auto r = Decode(dir / "two.uue", dir / "out");
  ExpectWhole(r, dir / "out/first.bin", a, "two files");
  EXPECT_FALSE(fs::exists(dir / "out/second.bin"));
  // Only one OnBegin call: the second file is never started, not just left unwritten.
  EXPECT_EQ(r.begun.size(), 1u);
  // uudecode restores the same first file.
  ASSERT_EQ(RunTool("mkdir ud && cd ud && uudecode ../two.uue", dir.path()).exitCode, 0);
  EXPECT_EQ(ReadFile(dir / "ud/first.bin"), a);
}

TEST(UUDecode, CutTextsFailAndKeepOnlyWholeData) {
  TempDir dir;
  const std::string data = RandomBytes(10000, 5);
  WriteFile(dir / "d", data);
  ASSERT_EQ(RunTool("uuencode d d.bin > d.uue && uuencode -m d d.bin > d.b64", dir.path()).exitCode, 0);
  for (const std::string name : {"d.uue", "d.b64"}) {
    const std::string text = ReadFile(dir / name);
    // EndLine is the offset of the closing lines: the lone "`" before "end" in the UU text, or the
    // "====" line that ends the uuencode -m text.
    const std::size_t endLine = text.rfind(name == "d.uue" ? "`\nend" : "====");
    // Within a line, right after a line, and just before the end lines.
    for (const std::size_t cut : {std::size_t{1000}, std::size_t{1029}, text.find('\n', 4000) + 1, endLine}) {
      const std::string what = name + " cut at " + std::to_string(cut);
      WriteFile(dir / ("cut-" + name), text.substr(0, cut));
      const auto out = dir / ("out-" + std::to_string(cut) + name);
      const auto r = Decode(dir / ("cut-" + name), out);
      EXPECT_EQ(r.result, 0) << what;  // a failed file does not count
      // 25178 is expected for each cut, including the cut just before the closing lines.
      EXPECT_TRUE(r.Has(25178)) << what;
      // Without OnNextVolume no further part can be asked for.
      EXPECT_TRUE(r.Has(25270)) << what;
      ASSERT_EQ(r.verdicts.size(), 1u) << what;
      EXPECT_FALSE(r.verdicts.begin()->second) << what;
      const std::string got = ReadFile(out / "d.bin");
      EXPECT_LE(got.size(), data.size()) << what;
      EXPECT_TRUE(data.compare(0, got.size(), got) == 0) << what << ": wrong bytes written";
      // For UU cuts away from the end, the bytes written must be whole 45-byte lines, so a partly
      // read line adds nothing.
      if (name == "d.uue" && cut != endLine) {
        EXPECT_EQ(got.size() % 45, 0u) << what;
      }
      // A cut just before the closing lines keeps all the data, yet the verdict still fails
      // because the end line is missing.
      if (cut == endLine) {
        EXPECT_EQ(got.size(), data.size()) << what;
      }
      // The output of a failed file is kept, not removed, so every cut leaves some bytes behind.
      EXPECT_GT(got.size(), 0u) << what;

      // Testing fails the same text.
      const auto t = Decode(dir / ("cut-" + name), dir / "never", {}, true);
      ASSERT_EQ(t.verdicts.size(), 1u) << what;
      EXPECT_FALSE(t.verdicts.begin()->second) << what;
    }
  }
  // A declined next part cancels: no "EOL not found" after the cancel.
  WriteFile(dir / "cut.uue", ReadFile(dir / "d.uue").substr(0, 3000));
  const auto r = Decode(dir / "cut.uue", dir / "declined", [](TUUDecode& u, DecodeLog& log) {
    u.OnNextVolume = [&log](TZipCommon&, const std::string& name, const std::string&,
                            bool) -> std::optional<std::string> {
      log.volumes.push_back(fs::path(name).filename().string());
      return std::nullopt;
    };
  });
  // The default naming swaps the extension's last character for 1, so the part offered is cut.uu1.
  EXPECT_EQ(r.volumes, std::vector<std::string>{"cut.uu1"});
  EXPECT_TRUE(r.Has(25443));
  EXPECT_FALSE(r.Has(25178));
  EXPECT_FALSE(r.verdicts.begin()->second);
  // Also confirms that none of the earlier test-mode runs created the "never" directory.
  EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST(UUDecode, HostileNamesStayInsideTheDestination) {
  TempDir dir;
  const std::string data = RandomBytes(500, 8);
  WriteFile(dir / "d", data);
  fs::create_directories(dir / "dest");
  fs::create_directories(dir / "outside");
  int n = 0;
  for (const std::string name : {"../x", "../../x", "a/../../x", "..\\x", "sub/..", "/etc/uu-hostile", "//srv/share/y",
                                 "C:\\temp\\z", "link/escaped", "filelink"}) {
    // Each round rebuilds dest with a directory link to "outside" and a file link to
    // outside/target, which does not exist. A name that writes through either link would land
    // outside dest.
    fs::remove_all(dir / "dest");
    fs::create_directories(dir / "dest");
    fs::create_directory_symlink(dir / "outside", dir / "dest/link");
    fs::create_symlink(dir / "outside/target", dir / "dest/filelink");
    const std::string text = "t" + std::to_string(++n) + ".uue";
    // ShellQuote passes backslashes, slashes and dots to uuencode unchanged as the stored name.
    ASSERT_EQ(RunTool("uuencode d " + ShellQuote(name) + " > " + text, dir.path()).exitCode, 0);
    const auto r = Decode(dir / text, dir / "dest");
    // After every round, whatever the name: nothing is in "outside", nothing sits beside dest, and
    // nothing is at the absolute path.
    EXPECT_TRUE(fs::is_empty(dir / "outside")) << name;
    EXPECT_FALSE(fs::exists(dir / "x")) << name;
    EXPECT_FALSE(fs::exists(fs::path("/etc/uu-hostile"))) << name;
    // The absolute name is rebuilt under dest.
    if (name == "/etc/uu-hostile") {
      ExpectWhole(r, dir / "dest/etc/uu-hostile", data, name);
    } else if (name == "//srv/share/y") {
      // The double-slash name keeps only its last part.
      ExpectWhole(r, dir / "dest/y", data, name);
    } else if (name == "C:\\temp\\z") {
      // The drive letter is dropped and the backslashes become directory separators.
      ExpectWhole(r, dir / "dest/temp/z", data, name);
    } else if (name == "link/escaped" || name == "filelink") {
      // Refused when it opens: not counted, and one failed verdict.
      EXPECT_TRUE(r.Has(25235)) << name;
      EXPECT_EQ(r.result, 0) << name;
      EXPECT_EQ(r.verdicts.size(), 1u) << name;
      EXPECT_FALSE(r.verdicts.empty() || r.verdicts.begin()->second) << name;
    } else {
      EXPECT_EQ(r.result, 0) << name;
      EXPECT_TRUE(r.Has(25244)) << name;
      EXPECT_TRUE(r.begun.empty()) << name;
    }
  }
}

TEST(UUDecode, XxTextsBuiltByTheFormatRules) {
  TempDir dir;
  for (const std::size_t size : {0u, 1u, 2u, 10u, 24u, 44u, 45u, 46u, 1000u, 20000u}) {
    // Seeding with size + 100 gives each XX text different data from the other tests.
    const std::string data = RandomBytes(size, static_cast<unsigned>(size) + 100);
    const std::string tag = std::to_string(size);
    WriteFile(dir / ("x" + tag + ".xxe"), XxText(data, "x" + tag + ".bin"));
    ExpectWhole(Decode(dir / ("x" + tag + ".xxe"), dir / "out"), dir / ("out/x" + tag + ".bin"), data, "xx " + tag);
    // A header line and an empty line come before the begin line, and the whole text uses CR LF,
    // so the begin search must skip them.
    WriteFile(dir / ("c" + tag + ".xxe"), WithCrLf("XXEncode 4.8\n\n" + XxText(data, "c" + tag + ".bin")));
    ExpectWhole(Decode(dir / ("c" + tag + ".xxe"), dir / "out"), dir / ("out/c" + tag + ".bin"), data, "xx crlf " + tag);
  }

  // A 42-byte XX line may begin with "end": it is data, not the end line.
  std::string tricky = RandomBytes(87, 9);
  // These two bytes fix the start of the second line's first group, after its count character.
  // They decide what that line begins with.
  tricky[45] = static_cast<char>(0xCE);
  tricky[46] = static_cast<char>(0x95);
  const std::string text = XxText(tricky, "tricky.bin");
  // The two offsets differ only if some data line also starts with "end", so the test cannot pass
  // without that line.
  ASSERT_NE(text.find("\nend"), text.rfind("\nend"));
  WriteFile(dir / "tricky.xxe", text);
  ExpectWhole(Decode(dir / "tricky.xxe", dir / "out"), dir / "out/tricky.bin", tricky, "xx end-like line");
}

TEST(UUDecode, AlphabetTablesAndCharmaps) {
  TempDir dir;
  const std::string data = RandomBytes(3000, 21);
  std::string shuffled(kXxAlphabet);
  std::reverse(shuffled.begin(), shuffled.end());
  // Reversing and then rotating by 7 gives an alphabet that is neither UU nor XX, so decoding
  // works only if the table or charmap is read.
  std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
  const std::string body = "begin 644 t.bin\n" + EncodeLines(data, shuffled, 45, true) + "end\n";
  // The table form is a "table" line followed by the 64 characters on two lines of 32.
  WriteFile(dir / "table.txt",
            "some words\ntable\n" + shuffled.substr(0, 32) + "\n" + shuffled.substr(32) + "\n" + body);
  ExpectWhole(Decode(dir / "table.txt", dir / "o1"), dir / "o1/t.bin", data, "table");
  // The charmap form gives all 64 characters on one line. The following "size" line is expected to
  // reach OnBegin as UnpackedSize.
  WriteFile(dir / "charmap.txt", "charmap:" + shuffled + "\nsize 3000\n" + body);
  const auto r = Decode(dir / "charmap.txt", dir / "o2");
  ExpectWhole(r, dir / "o2/t.bin", data, "charmap");
  EXPECT_EQ(r.sizeAtBegin, 3000);

  // The UU alphabet given as a table, as the library's encoder writes it.
  WriteFile(dir / "uutable.txt", WithCrLf("table\n" + std::string(kUuAlphabet.substr(0, 32)) + "\n" +
                                          std::string(kUuAlphabet.substr(32)) + "\nbegin 644 u.bin\n" +
                                          EncodeLines(data.substr(0, 20), kUuAlphabet, 45, true) + "end\n"));
  ExpectWhole(Decode(dir / "uutable.txt", dir / "o3"), dir / "o3/u.bin", data.substr(0, 20), "uu table");
}

TEST(UUDecode, TheLibraryEncodersForms) {
  TempDir dir;
  // The sizes bracket a 45-byte UU line (44/45/46) and a 57-byte Base64 line (56/57/58).
  for (const std::size_t size : {0u, 1u, 2u, 3u, 44u, 45u, 46u, 56u, 57u, 58u, 1000u}) {
    const std::string data = RandomBytes(size, static_cast<unsigned>(size) + 7);
    const std::string tag = std::to_string(size);
    // Both forms end with "end" and a line giving the byte count, with CR LF line ends.
    const std::string trailer = "end\r\n" + tag + " bytes\r\n";
    const std::string uu = "UUEncode  4.8 (Brevane - www.example.org)\r\n\r\ntable\r\n" +
                           std::string(kUuAlphabet.substr(0, 32)) + "\r\n" + std::string(kUuAlphabet.substr(32)) +
                           "\r\nbegin 644 u" + tag + ".bin\r\n" + EncodeLines(data, kUuAlphabet, 45, true, "\r\n") +
                           trailer;
    WriteFile(dir / ("u" + tag + ".uue"), uu);
    ExpectWhole(Decode(dir / ("u" + tag + ".uue"), dir / "out"), dir / ("out/u" + tag + ".bin"), data, "uu " + tag);
    // uudecode must accept the same text, including the lines around the table.
    EXPECT_EQ(Uudecoded(dir / ("u" + tag + ".uue")), data) << tag;

    // Base64 without padding: the byte count after "end" settles the last group.
    const std::string name = "m" + tag + ".txt";
    const std::string mim = "B64Encode 4.8 (Brevane - www.example.org)\r\n\r\n"
                            "Content-Type: text/plain; Charset=US-ASCII; name=\"" + name +
                            "\";\r\nContent-Transfer-Encoding: base64\r\n"
                            "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n" +
                            EncodeLines(data, kBase64Alphabet, 57, false, "\r\n") + trailer;
    WriteFile(dir / ("m" + tag + ".mim"), mim);
    ExpectWhole(Decode(dir / ("m" + tag + ".mim"), dir / "out"), dir / ("out/" + name), data, "mime " + tag);
  }
}

// Splits an encoded text after every LinesPerPart lines into Base, Base
// with the extension's last character replaced by 1, 2, ...; later parts
// start with Prefix.
std::vector<std::string> SplitText(const fs::path& dir, const std::string& text, const std::string& base,
                                   std::size_t linesPerPart, const std::function<std::string(int)>& prefix) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  int part = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    // Each step moves End past the next newline; all texts split here end with a newline. The last
    // part takes whatever is left.
    for (std::size_t i = 0; i < linesPerPart && end < text.size(); ++i) end = text.find('\n', end) + 1;
    std::string name = base;
    // Part 1 of "p.uue" becomes "p.uu1".
    if (part > 0) name.back() = static_cast<char>('0' + part);
    // Only later parts get the prefix; the first part is a plain slice of the text.
    WriteFile(dir / name, (part > 0 ? prefix(part) : std::string()) + text.substr(pos, end - pos));
    names.push_back(name);
    pos = end;
    ++part;
  }
  return names;
}

TEST(UUDecode, TextsSplitIntoParts) {
  TempDir dir;
  const std::string data = RandomBytes(20000, 31);
  WriteFile(dir / "d", data);
  // 20000 bytes make 445 data lines, plus the begin line, "`" and "end": 448 lines.
  ASSERT_EQ(RunTool("uuencode d whole.bin > text", dir.path()).exitCode, 0);
  const std::string text = ReadFile(dir / "text");

  // Later parts as the library's encoder starts them.
  auto names = SplitText(dir.path(), text, "p.uue", 200, [](int n) {
    return "part " + std::to_string(n) + "\r\nbegin 644 whole.bin\r\n";
  });
  ASSERT_EQ(names.size(), 3u);
  auto r = Decode(dir / "p.uue", dir / "o1", FollowParts);
  ExpectWhole(r, dir / "o1/whole.bin", data, "parts with begin lines");
  // No p.uu3 is offered, because the end line is found in p.uu2.
  EXPECT_EQ(r.volumes, (std::vector<std::string>{"p.uu1", "p.uu2"}));

  // Opened at its second part: that part is not read again as its own next one.
  r = Decode(dir / "p.uu1", dir / "o1b", FollowParts);
  EXPECT_EQ(r.volumes, std::vector<std::string>{"p.uu2"});
  const std::string tailPart = ReadFile(dir / "o1b/whole.bin");
  EXPECT_EQ(tailPart.size(), data.size() - 199 * 45);
  EXPECT_TRUE(data.compare(199 * 45, std::string::npos, tailPart) == 0);

  // Parts cut from one text: each later part starts with data, a warning.
  SplitText(dir.path(), text, "c.uue", 150, [](int) { return std::string(); });
  r = Decode(dir / "c.uue", dir / "o2", FollowParts);
  EXPECT_EQ(ReadFile(dir / "o2/whole.bin"), data);
  // One warning per later part, since each starts straight with data. The verdict still passes.
  EXPECT_EQ(r.errors, (std::vector<int>{25241, 25241}));
  EXPECT_EQ(r.extended[0], "line starting with 77 found before \"begin\"");
  EXPECT_EQ(r.errorFiles[0], (dir / "c.uu1").string());
  EXPECT_TRUE(r.verdicts.begin()->second);

  // Part names by the file name, numbered from VolumeStartNum.
  const std::string half = text.substr(0, text.find('\n', text.size() / 2) + 1);
  WriteFile(dir / "name.uue", half);
  WriteFile(dir / "name4.uue", "mail header\nSubject: part two\n\nbegin 644 whole.bin\n" + text.substr(half.size()));
  r = Decode(dir / "name.uue", dir / "o3", [](TUUDecode& u, DecodeLog& log) {
    FollowParts(u, log);
    u.NextVolumeName = nvChangeFilename;
    u.SetVolumeStartNum(3);
  });
  ExpectWhole(r, dir / "o3/whole.bin", data, "named parts");
  // With VolumeStartNum 3, the one part asked for is name4.uue.
  EXPECT_EQ(r.volumes, std::vector<std::string>{"name4.uue"});

  // Base64 parts of the library's encoder: the next part lies beside the first.
  std::string mime = "Content-Type: application/octet-stream; name=\"m.bin\";\r\nContent-Transfer-Encoding: "
                     "base64\r\nContent-Disposition: attachment; filename=\"m.bin\"\r\n\r\n" +
                     EncodeLines(data, kBase64Alphabet, 57, false, "\r\n") + "end\r\n20000 bytes\r\n";
  names = SplitText(dir.path(), mime, "m.mim", 150, [](int n) {
    return "part " + std::to_string(n) + "\r\nbegin 644 m.bin\r\n";
  });
  ASSERT_EQ(names.size(), 3u);
  r = Decode(dir / "m.mim", dir / "o5", FollowParts);
  ExpectWhole(r, dir / "o5/m.bin", data, "mime parts");
  EXPECT_EQ(r.volumes, (std::vector<std::string>{"m.mi1", "m.mi2"}));
}

// An output named like a later part of its text is refused before anything
// is written: every part stays as it was.
TEST(UUDecode, APartIsNeverTheOutput) {
  TempDir dir;
  WriteFile(dir / "d", RandomBytes(20000, 32));
  // The stored name equals the third part's name, and the destination is the parts' own directory.
  // The output path is therefore s.uu2 itself.
  ASSERT_EQ(RunTool("uuencode d s.uu2 > text", dir.path()).exitCode, 0);
  const auto names = SplitText(dir.path(), ReadFile(dir / "text"), "s.uue", 150, [](int) { return std::string(); });
  ASSERT_EQ(names, (std::vector<std::string>{"s.uue", "s.uu1", "s.uu2"}));
  std::vector<std::string> before;
  for (const auto& n : names) before.push_back(ReadFile(dir / n));
  const auto r = Decode(dir / "s.uue", dir.path(), FollowParts);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.errors, std::vector<int>{msg::SameInputOutput});
  EXPECT_EQ(r.errorFiles, std::vector<std::string>{(dir / "s.uu2").string()});
  // No part is offered: the refusal comes before any next part is asked for.
  EXPECT_TRUE(r.volumes.empty());
  // The refusal after OnBegin gives the entry its failed verdict.
  EXPECT_EQ(r.verdicts, (std::map<std::string, bool>{{(dir / "s.uu2").string(), false}}));
  // Every part, the one named like the output included, keeps its bytes.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadFile(dir / names[i]), before[i]) << names[i];

  // Also past a gap in the parts (one still to come): a later part there
  // is is refused as the output all the same.
  TempDir gap;
  // 40000 bytes make 892 lines, so at 150 per part there are six parts, g.uue to g.uu5.
  WriteFile(gap / "d", RandomBytes(40000, 33));
  ASSERT_EQ(RunTool("uuencode d g.uu3 > text", gap.path()).exitCode, 0);
  const auto parts = SplitText(gap.path(), ReadFile(gap / "text"), "g.uue", 150, [](int) { return std::string(); });
  ASSERT_GE(parts.size(), 4u);
  ASSERT_EQ(parts[3], "g.uu3");
  // Removing g.uu2 leaves a gap before g.uu3, the part named like the output.
  fs::remove(gap / "g.uu2");
  const std::string third = ReadFile(gap / "g.uu3");
  const auto past = Decode(gap / "g.uue", gap.path(), FollowParts);
  EXPECT_EQ(past.errors, std::vector<int>{msg::SameInputOutput});
  EXPECT_EQ(past.errorFiles, std::vector<std::string>{(gap / "g.uu3").string()});
  EXPECT_EQ(ReadFile(gap / "g.uu3"), third);
}

TEST(UUDecode, HeaderSearchAndLineRules) {
  TempDir dir;
  // Three bytes in one UU line, reused by the cases below.
  const std::string abc = "#86)C\n";  // "abc"
  auto decodeText = [&](const std::string& name, const std::string& text, const RunSetup& setup = {}) {
    WriteFile(dir / name, text);
    return Decode(dir / name, dir / ("out-" + name), setup);
  };

  // The begin line is searched in MaxHeaderLines lines.
  std::string junk;
  for (int i = 0; i < 150; ++i) junk += "line " + std::to_string(i) + "\n";
  auto r = decodeText("far.uue", junk + "begin 644 far.bin\n" + abc + "`\nend\n");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.errors, std::vector<int>{25123});
  r = decodeText("far2.uue", junk + "begin 644 far.bin\n" + abc + "`\nend\n",
                 [](TUUDecode& u, DecodeLog&) { u.MaxHeaderLines = 151; });
  ExpectWhole(r, dir / "out-far2.uue/far.bin", "abc", "MaxHeaderLines");
  r = decodeText("none.uue", "no encoded data here\n");
  EXPECT_EQ(r.errors, std::vector<int>{25123});
  // With no begin line found, no entry is started, so there is no verdict.
  EXPECT_TRUE(r.verdicts.empty());

  // A text detected as another type (here a cabinet in front) is read all the same.
  ASSERT_EQ(RunTool("printf abc > c.txt && gcab -c c.cab c.txt", dir.path()).exitCode, 0);
  r = decodeText("cab.uue", vsktest::ReadFile(dir / "c.cab") + "\nbegin 644 c.bin\n" + abc + "`\nend\n",
                 [](TUUDecode& u, DecodeLog&) { EXPECT_EQ(u.ArcType(), atCab); });
  ExpectWhole(r, dir / "out-cab.uue/c.bin", "abc", "behind a cabinet");

  // Lines before the data are read 80 characters at a time.
  r = decodeText("long.uue", std::string(80, 'x') + "begin 644 hidden.bin\n" + abc + "`\nend\n");
  ExpectWhole(r, dir / "out-long.uue/hidden.bin", "abc", "long line");

  // Names keep their blanks; a four-digit mode is a mode; a long name survives.
  r = decodeText("blank.uue", "begin 644 my file.txt\n" + abc + "`\nend\n");
  ExpectWhole(r, dir / "out-blank.uue/my file.txt", "abc", "blank in name");
  r = decodeText("mode.uue", "begin 0644 x\n" + abc + "`\nend\n");
  ExpectWhole(r, dir / "out-mode.uue/x", "abc", "4-digit mode");
  const std::string longName(200, 'n');
  // The long name's begin line ends in CR LF while the rest uses LF.
  r = decodeText("longname.uue", "begin 644 " + longName + "\r\n" + abc + "`\nend\n");
  ExpectWhole(r, dir / ("out-longname.uue/" + longName), "abc", "long name");
  // An empty name is refused with the same code as the climbing names.
  r = decodeText("noname.uue", "begin 644 \n" + abc + "`\nend\n");
  EXPECT_EQ(r.result, 0);
  EXPECT_TRUE(r.Has(25244));

  // A short first line chooses the alphabet by its characters.
  r = decodeText("short.uue", "begin 644 s\n" + abc + "`\nend\n");
  ExpectWhole(r, dir / "out-short.uue/s", "abc", "short UU");
  // A first line that fits no alphabet is refused before anything is made.
  r = decodeText("bad.uue", "begin 644 bad\n{|}~{|}~\nend\n");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.errors, std::vector<int>{25326});
  EXPECT_FALSE(fs::exists(dir / "out-bad.uue/bad"));

  // A data line starting with a blank gives no bytes; lines outside the
  // alphabet are passed over.
  r = decodeText("blankline.uue", "begin 644 b\n" + abc + " junk\n{not data}\n" + abc + "`\nend\n");
  ExpectWhole(r, dir / "out-blankline.uue/b", "abcabc", "blank count");
  // An empty line ends the data: without a further part the end is missing.
  r = decodeText("empty.uue", "begin 644 e\n" + abc + "\n" + abc + "`\nend\n");
  EXPECT_TRUE(r.Has(25178));
  EXPECT_EQ(ReadFile(dir / "out-empty.uue/e"), "abc");
  EXPECT_FALSE(r.verdicts.begin()->second);

  // Encoders of old wrote blanks for zero, and mailers dropped trailing blanks.
  std::string oldAlphabet(kUuAlphabet);
  // A blank takes the place of index 0, so zero groups are written as blanks.
  oldAlphabet[0] = ' ';
  std::string zeros(200, '\0');
  zeros[50] = 'z';
  // 200 bytes give four 45-byte lines and one of 20, then a closing line that is a lone blank.
  const std::string lines = EncodeLines(zeros, oldAlphabet, 45, true);
  std::string old;
  for (std::size_t p = 0, e; (e = lines.find('\n', p)) != std::string::npos; p = e + 1) {
    std::string l = lines.substr(p, e - p);
    while (l.size() > 1 && l.back() == ' ') l.pop_back();
    old += l + "\n";
  }
  // Checks that stripping removed something, so the stripped case below really differs.
  ASSERT_LT(old.size(), lines.size());
  r = decodeText("old.uue", "begin 644 old\n" + lines + "end\n");
  ExpectWhole(r, dir / "out-old.uue/old", zeros, "blanks for zeros");
  EXPECT_EQ(Uudecoded(dir / "old.uue"), zeros);
  // uudecode does not restore the stripped lines; the missing blanks are zeros.
  r = decodeText("stripped.uue", "begin 644 stripped\n" + old + "end\n");
  ExpectWhole(r, dir / "out-stripped.uue/stripped", zeros, "stripped blanks");

  // The part numbering start is kept within 10.
  TUUDecode u;
  u.SetVolumeStartNum(50);
  // A start of 50 is clamped to 10; a start of 4 is kept as given.
  EXPECT_EQ(u.VolumeStartNum(), 10);
  u.SetVolumeStartNum(4);
  EXPECT_EQ(u.VolumeStartNum(), 4);
  EXPECT_EQ(u.MaxHeaderLines, 100);
  EXPECT_EQ(u.NextVolumeName, nvChangeExt);
  EXPECT_FALSE(u.VolumeLongFilenames);
}

TEST(UUDecode, ExistingFilesAndCancel) {
  TempDir dir;
  // 400000 bytes give enough progress reports for the cancel below to fire partway through the
  // file.
  const std::string data = RandomBytes(400000, 41);
  WriteFile(dir / "d", data);
  ASSERT_EQ(RunTool("uuencode d d.bin > d.uue", dir.path()).exitCode, 0);
  WriteFile(dir / "out/d.bin", "keep me");
  int asked = 0;
  auto r = Decode(dir / "d.uue", dir / "out", [&](TUUDecode& u, DecodeLog&) {
    // Configure is called again in Setup, after Decode set ExtractDir, to turn on overwrite
    // confirmation.
    u.Configure({.ConfirmOverwrites = true});
    u.OnFileExists = [&](TZipCommon&, const std::string&) {
      ++asked;
      // Skipping the file leaves "keep me" as it is and counts no file, so the result is 0.
      return TExistsAnswer{omSkip, {}};
    };
  });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(ReadFile(dir / "out/d.bin"), "keep me");

  // Cancelling while decoding: the verdict fails, the run ends at once, and
  // the file the output was to replace is back.
  r = Decode(dir / "d.uue", dir / "out", [](TUUDecode& u, DecodeLog&) {
    // Captures the decoder by reference to cancel it from inside its own callback once 25% of the
    // file is done.
    u.OnProgress = [&u](TZipCommon&, Byte file, Byte) {
      if (file >= 25) u.SetCancel(true);
    };
  });
  // The same code as for a declined next part in the cut test.
  EXPECT_TRUE(r.Has(25443));
  ASSERT_EQ(r.verdicts.size(), 1u);
  EXPECT_FALSE(r.verdicts.begin()->second);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(ReadFile(dir / "out/d.bin"), "keep me");
}

TEST(UUDecode, CodecPieces) {
  const TUuAlphabet uu(kUuAlphabet), xx(kXxAlphabet);
  Byte out[kUuMaxLineBytes];
  // The count character sets the returned length: "#86)C" gives 3 bytes.
  ASSERT_EQ(DecodeUuLine(uu, "#86)C", out), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
  // Missing characters at the line end count as zero.
  ASSERT_EQ(DecodeUuLine(uu, "#86", out), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), std::string("a`\0", 3));
  // A blank count character yields 0 bytes, whatever follows.
  EXPECT_EQ(DecodeUuLine(uu, " 86)C", out), 0u);
  // The full-line character is the count character for 45 bytes in each alphabet.
  EXPECT_EQ(uu.FullLineChar(), 'M');
  EXPECT_EQ(xx.FullLineChar(), 'h');
  EXPECT_EQ(uu.Index(' '), 0);
  EXPECT_EQ(xx.Index(' '), 0);
  // A character outside the alphabet gives kNotInAlphabet, not a negative index.
  EXPECT_EQ(xx.Index('!'), kNotInAlphabet);
  // A doubled character keeps its first index.
  const TUuAlphabet twice("AA" + std::string(kXxAlphabet.substr(2)));
  EXPECT_EQ(twice.Index('A'), 0);

  // A full-line count character followed by 60 characters fits a 45-byte line, which picks UU or
  // XX by that first character.
  EXPECT_EQ(ChooseUuAlphabet("M" + std::string(60, '!')), TUuAlphabetChoice::Uu);
  EXPECT_EQ(ChooseUuAlphabet("h" + std::string(60, '+')), TUuAlphabetChoice::Xx);
  EXPECT_EQ(ChooseUuAlphabet("`"), TUuAlphabetChoice::Uu);
  EXPECT_EQ(ChooseUuAlphabet("+"), TUuAlphabetChoice::Xx);
  // "M" is 24 bytes in XX: 32 characters follow.
  EXPECT_EQ(ChooseUuAlphabet("M" + std::string(32, 'a')), TUuAlphabetChoice::Xx);
  // A line reading "end" counts as UU.
  EXPECT_EQ(ChooseUuAlphabet("end"), TUuAlphabetChoice::Uu);
  // Characters outside both alphabets give None.
  EXPECT_EQ(ChooseUuAlphabet("{}|~"), TUuAlphabetChoice::None);

  EXPECT_TRUE(IsUuEndLine(uu, "end"));
  // With the UU alphabet anything starting with "end" is an end line, while XX rejects "endAbc"
  // but takes "end" followed by a blank.
  EXPECT_TRUE(IsUuEndLine(uu, "endless"));
  EXPECT_TRUE(IsUuEndLine(xx, "end size 12"));
  EXPECT_FALSE(IsUuEndLine(xx, "endAbc"));
  EXPECT_FALSE(IsUuEndLine(uu, "en"));

  TBase64Decoder b;
  Byte o[64];
  // Feed keeps an unfinished group between calls and skips blanks and tabs, so "aGVs" then "
  // bG8\t=" give 5 bytes.
  std::size_t n = b.Feed("aGVs", o);
  n += b.Feed(" bG8\t=", o + n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(o), n), "hello");
  EXPECT_TRUE(b.Padded());
  // Once padding is seen, further input gives no bytes.
  EXPECT_EQ(b.Feed("QUJD", o), 0u);
  TBase64Decoder c;
  // Seven characters make one full group (3 bytes) and leave 3 pending. Finish turns those 3 into
  // 2 more bytes, 5 in all.
  n = c.Feed("aGVsbG8", o);
  EXPECT_EQ(c.Pending(), 3);
  n += c.Finish(o + n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(o), n), "hello");

  // Parameter names match regardless of case, and a quoted value may hold ';' and blanks.
  EXPECT_EQ(MimeParameter("attachment; filename=\"a;b c\"; size=3", "FileName"), "a;b c");
  EXPECT_EQ(MimeParameter("text/plain; name=x.txt; charset=utf-8", "name"), "x.txt");
  // "name" does not match inside "filename", so the result is empty.
  EXPECT_EQ(MimeParameter("attachment; filename=\"x\"", "name"), "");
  TMimePartHeaders h;
  // Feed returns false for each header line. At the empty line it returns true only when the block
  // declares base64; the object then carries on into a second block.
  EXPECT_FALSE(h.Feed("Content-Transfer-Encoding: base64"));
  EXPECT_FALSE(h.Feed("Content-Type: image/png; name=\"p.png\""));
  EXPECT_TRUE(h.Feed(""));
  EXPECT_EQ(h.FileName(), "p.png");
  // This block has a filename but is quoted-printable, so its empty line gives false.
  EXPECT_FALSE(h.Feed("Content-Transfer-Encoding: quoted-printable"));
  EXPECT_FALSE(h.Feed("Content-Disposition: attachment; filename=q.txt"));
  EXPECT_FALSE(h.Feed(""));
}

}  // namespace
}  // namespace vsk
