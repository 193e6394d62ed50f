#include "platform/desktopassoc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/keeper/trash.h"
#include "base/paths.h"
#include "base/tempstream.h"
#include "base/userfolders.h"
#include "platform/desktoptext.h"
#include "platform/sharedfile.h"
#include "platform/mime.h"
#include "platform/process.h"

namespace vsk {

namespace {

using namespace desktoptext;

// Marks an entry this program made: only such an entry is ever removed.
constexpr const char* kMadeKey = "X-Brevane-Made";

std::string EntryFile() {
  const std::string dir = DesktopApplicationsDir();
  return dir.empty() ? dir : dir + "/" + kDesktopEntryName;
}

// How often an edit is tried again when another program changed the file
// between its reading and its replacing.
constexpr int kEditAttempts = 5;

// The text of File (empty when there is none). An error when it exists but
// cannot be read to its end: what was not read would be lost by a rewrite.
std::string ReadWhole(const std::string& File, TFileStamp& Stamp) {
  std::string text;
  if (ReadSharedFile(File, text, Stamp) == TSharedRead::Failed)
    throw EDesktopAssocError("Cannot read '" + File + "' to its end; it is left as it is");
  return text;
}

// The text of File for a look only; empty when it cannot be read.
std::string ReadForLook(const std::string& File) {
  std::string text;
  TFileStamp stamp;
  if (!File.empty()) ReadSharedFile(File, text, stamp);
  return text;
}

// What an edit makes of a file: nothing, a new text, or (Drop) the file
// goes to the Trash; where the name is a link, which stays, Text is
// written instead.
struct TEdit {
  bool Change = false;
  bool Drop = false;
  std::string Text;
};

// Edits File where it is: a symbolic link is followed (one that names
// nothing is an error), the edit runs under a lock on the folder on what
// was read whole, and the keeper puts the new text, with the file's mode,
// in place of the very file that was read: when another program changed
// it meanwhile the edit is made again on its text. A file pinned
// read-only is refused, never replaced.
void EditFile(const std::string& File, const std::function<TEdit(const std::string&)>& Edit) {
  // No absolute folder: nothing is written, rather than below the current
  // folder or at the root.
  if (File.empty() || File[0] != '/')
    throw EDesktopAssocError("The user's home folder is not known; the associations are left as they are");
  std::string target, error;
  if (!SharedFileTarget(File, target, error)) throw EDesktopAssocError(error);
  std::error_code ec;
  std::filesystem::create_directories(FolderOf(target), ec);
  TExclusiveLock lock;
  if (!lock.OnFolder(FolderOf(target))) throw EDesktopAssocError("Failed to write '" + File + "'");
  for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
    TFileStamp seen;
    const TEdit edit = Edit(ReadWhole(target, seen));
    if (!edit.Change) return;
    if (edit.Drop && target == File && seen.Exists) {
      // Pinned read-only, it stays as it is, as it would for a rewrite.
      struct stat st;
      if (stat(target.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
        throw EDesktopAssocError("'" + File + "' is read-only; it is left as it is");
      const int dir = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0) throw EDesktopAssocError("Failed to delete '" + File + "'");
      const keeper::TFileId expect = IdOfStamp(seen);
      const keeper::TKeepResult r = keeper::TrashAt(dir, PathFilePart(target), target, &expect);
      close(dir);
      if (r == keeper::krDone) return;
      if (r == keeper::krNotAgreed) continue;
      throw EDesktopAssocError("Failed to move '" + File + "' to the Trash");
    }
    TFileStamp written;
    switch (ReplaceSharedFile(target, edit.Text, seen, 0666 & ~static_cast<mode_t>(ProcessUmask()), written)) {
      case TSharedWrite::Written:
        return;
      case TSharedWrite::Changed:
        continue;
      case TSharedWrite::ReadOnly:
        throw EDesktopAssocError("'" + File + "' is read-only; it is left as it is");
      case TSharedWrite::Failed:
        throw EDesktopAssocError("Failed to write '" + File + "'");
    }
  }
  throw EDesktopAssocError("Failed to write '" + File + "': it kept changing");
}

void EditDefaults(const std::vector<std::string>& Types, bool Register) {
  if (Types.empty()) return;
  EditFile(MimeAppsListFile(), [&](const std::string& Text) {
    TEdit edit;
    if (auto text = EditDefaultsText(Text, Types, Register)) {
      edit.Change = true;
      edit.Text = std::move(*text);
    }
    return edit;
  });
}

std::string EntryValue(const std::string& Text, const std::string& Key) { return EntryKey(Text, Key).value_or(""); }

std::string ExecLine(const std::string& Program) { return DesktopExecArgument(Program) + " %f"; }

}  // namespace

std::string DesktopExecArgument(const std::string& Path) {
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote = Path.empty() || Path.find_first_of(kReserved) != std::string::npos;
  std::string arg;
  if (quote) arg += '"';
  for (char c : Path) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    if (c == '%') arg += '%';
    arg += c;
  }
  if (quote) arg += '"';
  // The escapes of a string value come on top of the Exec quoting.
  return DesktopEntryValue(arg);
}

std::string DesktopEntryValue(const std::string& Text) {
  std::string value;
  for (char c : Text) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '\n')
      value += "\\n";
    else if (c == '\t')
      value += "\\t";
    else if (c == '\r')
      value += "\\r";
    else
      value += c;
  }
  return value;
}

std::vector<std::string> MimeTypesOfExtensions(const std::vector<std::string>& Extensions) {
  std::vector<std::string> types;
  for (const std::string& ext : Extensions) {
    const std::string type = MimeTypeOfName("x" + ext);
    if (!type.empty() && !Contains(types, type)) types.push_back(type);
  }
  return types;
}

std::string DesktopApplicationsDir() {
  const std::string data = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
  return data.empty() ? data : data + "/applications";
}

std::string DesktopConfigDir() { return XdgBaseFolder("XDG_CONFIG_HOME", ".config"); }

std::string MimeAppsListFile() {
  const std::string config = DesktopConfigDir();
  return config.empty() ? config : config + "/mimeapps.list";
}

void RegisterDesktopHandler(const std::string& Program, const std::string& Name, const std::string& Comment,
                            const std::vector<std::string>& Types) {
  EditFile(EntryFile(), [&](const std::string& Text) {
    std::vector<std::string> listed = SplitList(EntryValue(Text, "MimeType"));
    for (const std::string& type : Types)
      if (!Contains(listed, type)) listed.push_back(type);
    // An entry of the user's own (a launcher with its actions and
    // translations) only gains what makes it the handler; one this
    // program made is a handler, not a launcher: the program's own menu
    // shortcut is the one the menu shows.
    const bool made = Text.empty() || EntryKey(Text, kMadeKey) == "true";
    std::vector<std::pair<std::string, std::optional<std::string>>> keys;
    const auto set = [&](const char* Key, const std::string& Value, bool Always) {
      if (Always || made || !EntryKey(Text, Key)) keys.emplace_back(Key, Value);
    };
    set("Type", "Application", false);
    set("Name", DesktopEntryValue(Name), false);
    set("Comment", DesktopEntryValue(Comment), false);
    set("Exec", ExecLine(Program), true);
    if (made) {
      set("Icon", "package-x-generic", true);
      set("Terminal", "false", true);
      set("NoDisplay", "true", true);
    }
    set("MimeType", DesktopEntryValue(JoinList(listed)), true);
    if (made) set(kMadeKey, "true", true);
    TEdit edit;
    edit.Text = EditEntryKeys(Text, keys);
    edit.Change = edit.Text != Text;
    return edit;
  });
  EditDefaults(Types, true);
}

bool IsDesktopHandler(const std::string& Program, const std::vector<std::string>& Types) {
  if (Types.empty()) return true;
  const std::string entry = ReadForLook(EntryFile());
  if (entry.empty() || EntryValue(entry, "Exec") != ExecLine(Program)) return false;
  const std::vector<std::string> listed = SplitList(EntryValue(entry, "MimeType"));
  for (const std::string& type : Types)
    if (!Contains(listed, type)) return false;
  // The first line of a type in the section is the one that counts.
  std::vector<std::string> ours, decided;
  bool inSection = false;
  for (const std::string& raw : SplitLines(ReadForLook(MimeAppsListFile()))) {
    const std::string line = WithoutEnd(raw);
    const std::string t = Trim(line);
    if (t.starts_with('[')) inSection = t == kDefaultSection;
    std::string key, value;
    if (!inSection || !SplitEntry(line, key, value) || Contains(decided, key)) continue;
    decided.push_back(key);
    const std::vector<std::string> handlers = SplitList(value);
    if (!handlers.empty() && handlers.front() == kDesktopEntryName) ours.push_back(key);
  }
  return std::all_of(Types.begin(), Types.end(), [&](const std::string& t) { return Contains(ours, t); });
}

void UnregisterDesktopHandler(const std::vector<std::string>& Types) {
  EditDefaults(Types, false);
  EditFile(EntryFile(), [&](const std::string& Text) {
    TEdit edit;
    if (Text.empty()) return edit;
    std::vector<std::string> listed = SplitList(EntryValue(Text, "MimeType"));
    if (std::erase_if(listed, [&](const std::string& t) { return Contains(Types, t); }) == 0) return edit;
    edit.Change = true;
    // An entry this program made goes once it lists no type, and to the
    // Trash; the user's own only loses our types.
    edit.Drop = listed.empty() && EntryKey(Text, kMadeKey) == "true";
    edit.Text = EditEntryKeys(
        Text, {{"MimeType", listed.empty() ? std::nullopt : std::optional(DesktopEntryValue(JoinList(listed)))}});
    return edit;
  });
}

void NotifyAssociationsChanged() {
  const std::string dir = DesktopApplicationsDir();
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return;
  const std::string tool = FindProgram("update-desktop-database");
  if (tool.empty()) return;
  RunAndWait(tool, {dir}, std::string());
}

}  // namespace vsk
