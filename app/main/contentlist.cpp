/*
 * Builds the contents list of an archive in three forms, a fixed-width text table, CSV and an HTML
 * page, all from the same TContentRow values, and writes any of these line lists to a file.
 * NameField and RightAligned count UTF-8 characters, not bytes, so names with accented letters
 * still fill their columns evenly. The HTML page reuses those same padded fields inside its table
 * cells, escaping them afterwards.
 */
#include "app/main/contentlist.h"

#include "app/main/keptfiles.h"

namespace brevane {

namespace {

// The dash groups follow the widths that each row line is built from, with single spaces between
// them.
constexpr const char* kRule = "------------------------------- ----------------- ----------- ----------- -----";
constexpr const char* kColumns = "File Name                                    Date    Unpacked      Packed Ratio";
constexpr const char* kFont = "<font face=\"Verdana, Arial, Helvetica, sans-serif\" size=\"2\">";

// Characters (UTF-8 code points) in Text.
std::size_t Chars(const std::string& Text) {
  std::size_t n = 0;
  for (unsigned char c : Text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The first Count characters of Text.
std::string FirstChars(const std::string& Text, std::size_t Count) {
  std::size_t i = 0, n = 0;
  while (i < Text.size()) {
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) {
      // The loop stops at the lead byte of character Count + 1, so the last kept character is
      // never split: "aé b" with Count 2 gives "aé".
      if (n == Count) break;
      ++n;
    }
    ++i;
  }
  return Text.substr(0, i);
}

// Text for HTML: names may hold characters that are markup.
std::string Html(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    // Each character is looked at once, so the '&' of an entity that was just written is never
    // escaped again.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A CSV value; quotes inside are doubled so readers keep the columns.
std::string Csv(const std::string& Text) {
  std::string out = "\"";
  for (char c : Text) {
    // A quote inside is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string NameField(const std::string& Name) {
  const std::size_t n = Chars(Name);
  // The field is always 32 characters with its separating space. A 40-character name gives 28 +
  // "... "; a 10-character name gives 21 spaces and then one more. The n >= 32 test also keeps 31
  // - n from wrapping around.
  if (n >= 32) return FirstChars(Name, 28) + "... ";
  return Name + std::string(31 - n, ' ') + " ";
}

std::string RightAligned(const std::string& Text, std::size_t Width) {
  const std::size_t n = Chars(Text);
  // Text that does not fit widens its line and pushes the later columns to the right.
  return n >= Width ? Text : std::string(Width - n, ' ') + Text;
}

std::vector<std::string> ContentListText(const std::string& ArchivePath, const std::string& FileDate,
                                         const std::vector<TContentRow>& Rows) {
  std::vector<std::string> lines = {"Archive File : " + ArchivePath, "File Date    : " + FileDate, "", kRule, kColumns,
                                    kRule};
  // The columns are the name field, then the date in 17, the sizes in 11 each and the ratio in 5.
  for (const auto& r : Rows)
    lines.push_back(NameField(r.Name) + RightAligned(r.Date, 17) + " " + RightAligned(r.Unpacked, 11) + " " +
                    RightAligned(r.Packed, 11) + " " + RightAligned(r.Ratio, 5));
  lines.push_back(kRule);
  return lines;
}

std::vector<std::string> ContentListCsv(const std::vector<std::string>& Captions, const std::vector<TContentRow>& Rows) {
  std::vector<std::string> lines;
  std::string head;
  // Only the first caption has no comma in front of it.
  for (std::size_t i = 0; i < Captions.size(); ++i) head += (i ? "," : "") + Csv(Captions[i]);
  lines.push_back(head);
  for (const auto& r : Rows) {
    std::string line = Csv(r.Name);
    // Name is the first value and Cells follow it; Date, Unpacked, Packed and Ratio are not used
    // here.
    for (const auto& cell : r.Cells) line += "," + Csv(cell);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ContentListHtml(const std::string& ArchivePath, const std::string& FileDate,
                                         const std::vector<TContentRow>& Rows) {
  const std::string font = kFont;
  // With no '/', npos + 1 wraps to 0, so the whole path becomes the title.
  const std::string archiveName = ArchivePath.substr(ArchivePath.find_last_of('/') + 1);
  std::vector<std::string> lines = {
      "<html><head><title>" + Html(archiveName) + "</title>",
      // The names are UTF-8 text.
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>",
      "<body bgcolor=\"#FFFFFF\" text=\"#000000\">",
      "<p><b>" + font,
      "Archive File : <font color=\"#666666\">" + Html(ArchivePath) + "</font><br>",
      "File Date : <font color=\"#666666\">" + Html(FileDate) + "</font></font></b></p>",
      "",
      "<table width=\"100%\" border=\"1\" cellspacing=\"1\" cellpadding=\"2\"><tr bgcolor=\"#EEEEEE\"> ",
      "<td><b>" + font + "File Name</font></b></td><td>",
      "<div align=\"left\"><b>" + font + "Date</font></b></div></td><td>",
      "<div align=\"right\"><b>" + font + "Unpacked</font></b></div></td><td>",
      "<div align=\"right\"><b>" + font + "Packed</font></b></div></td><td>",
      "<div align=\"right\"><b>" + font + "Ratio</font></b></div></td></tr>",
      ""};
  for (const auto& r : Rows) {
    lines.push_back("<tr>");
    // Padding and cutting are done before escaping, so entities do not count toward the widths.
    lines.push_back("<td>" + font + Html(NameField(r.Name)) + "</font></td>");
    lines.push_back("<td><div align=\"left\">" + font + Html(RightAligned(r.Date, 17) + " ") + "</font></div></td>");
    // Unpacked and then Packed, with the same cell markup.
    for (const std::string* v : {&r.Unpacked, &r.Packed})
      lines.push_back("<td><div align=\"right\">" + font + Html(RightAligned(*v, 11) + " ") + "</font></div></td>");
    lines.push_back("<td><div align=\"right\">" + font + Html(RightAligned(r.Ratio, 5)) + "</font></div></td>");
    lines.push_back("</tr>");
  }
  lines.push_back("</table><p>" + font + "Created by <a href=\"" + std::string(kProductHomePage) +
                  "\"><font color=\"#666666\">Brevane</font></a></font></p></body></html>");
  return lines;
}

bool WriteCrLfLines(const std::string& File, const std::vector<std::string>& Lines,
                    const vsk::keeper::TFileId& Agreed) {
  std::string text;
  // Every line ends with CR LF, the last one too; with no lines the file is empty.
  for (const auto& line : Lines) text += line + "\r\n";
  return WriteAgreedFile(File, text, Agreed);
}

}  // namespace brevane
