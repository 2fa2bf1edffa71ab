#include "ui/installation.h"

#include <string_view>

#include "shell/file_types.h"
#include "ui/product.h"

namespace kelvane {
namespace {

constexpr std::string_view kProgramPathKey = "ProgramPath";

DesktopProgram Program(const std::string& programPath) {
  return {programPath, "Kelvane " + std::string(kProductVersion)};
}

// The installation proper. The desktop entry comes before the associations, which name it.
FileServiceError Install(const DesktopFolders& folders, const DesktopPlaces& places,
                         const DesktopProgram& program) {
  if (auto problem = ProgramPathProblem(program.path)) return problem;
  if (auto error = WriteIcon(folders)) return error;
  if (auto error = WriteDesktopEntry(folders, program)) return error;
  if (auto error = InstallFileTypes(places)) return error;
  if (auto error = AssociateFileTypes(places)) return error;
  // Conveniences: without them the program still starts from the desktop's menu and opens its
  // files, so a failure here is not worth a message at every start.
  WriteLauncherLink(folders, program);
  WriteSendToEntries(folders, program);
  return std::nullopt;
}

}  // namespace

InstallReport SelfInstall(SettingsFile& storage, const std::string& programPath,
                          const DesktopPlaces& places) {
  InstallReport report;
  const std::optional<DesktopFolders> folders = FindDesktopFolders(places);
  if (!folders) {
    report.failure = "Cannot find the home folder";
    return report;
  }
  const DesktopProgram program = Program(programPath);
  const std::string_view version = kProductVersion;
  if (!storage.HasSection(version)) {
    report.failure = Install(*folders, places, program);
    if (report.failure) return report;
    report.installed = true;
  } else if (storage.Value(kProgramPathKey, version) != programPath) {
    // Installed before, from elsewhere: what carries the program's path follows it.
    report.failure = RefreshProgramPath(*folders, program);
    if (report.failure) return report;
  }
  storage.SetValue(kProgramPathKey, programPath, version);
  // A settings file that could not be read is not saved over; the start says so on its own.
  if (!storage.Save() && storage.Loaded() != SettingsFile::State::kUnreadable) {
    report.failure = "The program's path could not be stored: " + storage.Why();
  }
  return report;
}

void Uninstall(const DesktopPlaces& places) {
  // Nothing is shown, whatever happens.
  UnregisterVolumeTypes(places);
}

}  // namespace kelvane
