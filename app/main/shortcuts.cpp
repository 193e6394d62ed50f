#include "app/main/shortcuts.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/main/keptfiles.h"
#include "platform/desktopassoc.h"

namespace brevane {

bool CreateShortcut(const std::string& Folder, const std::string& Name, const std::string& Target,
                    bool ReplaceExisting) {
  if (Folder.empty() || Name.empty() || Target.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(Folder, ec);
  const std::string file = Folder + "/" + Name + ".desktop";
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << Name << "\n"
        << "Comment=Open, create and extract archives\n"
        << "Exec=" << vsk::DesktopExecArgument(Target) << " %f\n"
        << "Icon=package-x-generic\n"
        << "Terminal=false\n"
        << "Categories=Utility;Archiving;Compression;\n";
  const std::string data = entry.str();
  // What stands there is replaced only when asked for, and then that very
  // file (it goes to the Trash); one that says the same already stays.
  const vsk::keeper::TFileId agreed = ReplaceExisting ? AgreedFileAt(file) : vsk::keeper::TFileId{};
  if (agreed.IsFile()) {
    std::ifstream in(file, std::ios::binary);
    const std::string now{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (now == data) return true;
  }
  return WriteAgreedFile(file, data, agreed, vsk::keeper::rpTrash, 0755);
}

}  // namespace brevane
