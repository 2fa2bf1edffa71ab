#include "shell/shipped_files.h"

#include <filesystem>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;

// KELVA_INSTALLED_STUB_FOLDER and KELVA_INSTALLED_DATA_FOLDER come from the build
// (src/shell/CMakeLists.txt), from the install folders it was configured with.
std::string_view InstalledFolder(ShippedKind kind) {
  return kind == ShippedKind::Stub ? KELVA_INSTALLED_STUB_FOLDER : KELVA_INSTALLED_DATA_FOLDER;
}

std::string ShippedFilePath(std::string_view programFolder, ShippedKind kind,
                            std::string_view name) {
  if (programFolder.empty()) return std::string(name);  // nowhere known to look from
  const fs::path folder(programFolder);
  const fs::path beside = folder / name;
  std::error_code error;
  if (fs::exists(beside, error)) return beside.string();
  // The program's folder is its real location (/proc/self/exe), so ".." needs no file system to
  // resolve; the shorter path is what the settings record and messages show.
  const fs::path installed = (folder / InstalledFolder(kind) / name).lexically_normal();
  if (fs::exists(installed, error)) return installed.string();
  return beside.string();
}

}  // namespace kelvane
