#include "ui/installation.h"

#include <string_view>

#include "shell/file_types.h"
#include "shell/send_to.h"
#include "ui/product.h"

namespace kelvane {
namespace {

constexpr std::string_view kProgramPathKey = "ProgramPath";

DesktopProgram Program(const std::string& programPath) {
  return {programPath, "Kelvane " + std::string(kProductVersion)};
}

// The user's own installation. The desktop entry comes before the associations, which name it.
FileServiceError InstallForUser(const DesktopFolders& folders, const DesktopPlaces& places,
                                const DesktopProgram& program, const DesktopChoice& choice) {
  if (auto problem = ProgramPathProblem(program.path)) return problem;
  if (auto error = WriteIcon(folders)) return error;
  if (auto error = WriteDesktopEntry(folders, program)) return error;
  if (auto error = InstallFileTypes(choice.openFiles, places)) return error;
  if (choice.openFiles) {
    if (auto error = AssociateFileTypes(places)) return error;
  }
  // Conveniences: without them the program still starts from the desktop's menu and opens its
  // files, so a failure here is not worth a message at every start.
  WriteLauncherLink(folders, program);
  return std::nullopt;
}

// Installed with the system's entry and package: only what the user's answer allows is the
// user's, and the copies an unpackaged run wrote go.
FileServiceError SettleBesideSystem(const DesktopFolders& folders, const DesktopPlaces& places,
                                    const DesktopProgram& program, const DesktopChoice& choice,
                                    const std::optional<std::string>& earlierProgram) {
  std::vector<std::string> earlier{program.path};
  if (earlierProgram) earlier.push_back(*earlierProgram);
  if (auto error = RemoveUserCopies(folders, earlier)) return error;
  if (choice.openFiles) {
    if (auto error = InstallFileTypes(true, places)) return error;
    if (auto error = AssociateFileTypes(places)) return error;
  } else if (auto error = RemoveUserFileTypes(places)) {
    return error;
  }
  return std::nullopt;
}

}  // namespace

InstallReport SelfInstall(SettingsFile& storage, const std::string& programPath,
                          const DesktopPlaces& places) {
  InstallReport report;
  const std::optional<DesktopChoice> answer = LoadDesktopChoice(storage);
  report.unanswered = !answer;
  const std::optional<DesktopFolders> folders = FindDesktopFolders(places);
  if (!folders) {
    report.failure = "Cannot find the home folder";
    return report;
  }
  const DesktopProgram program = Program(programPath);
  const DesktopChoice choice = answer.value_or(DesktopChoice{});
  const bool besideSystem = InstalledWithSystemEntry(programPath);
  const std::string_view version = kProductVersion;
  const std::optional<std::string> earlierProgram = storage.Value(kProgramPathKey, version);
  if (!storage.HasSection(version)) {
    report.failure = besideSystem
                         ? SettleBesideSystem(*folders, places, program, choice, earlierProgram)
                         : InstallForUser(*folders, places, program, choice);
    if (report.failure) return report;
    // A convenience, as the link is.
    if (choice.sendTo) WriteSendToEntries(*folders, program, places);
    report.installed = true;
  } else if (earlierProgram != programPath) {
    // Installed before, from elsewhere (a build tree, say, and now the package): what carries
    // the program's path follows it; what the user removed stays removed.
    report.failure = besideSystem
                         ? SettleBesideSystem(*folders, places, program, choice, earlierProgram)
                         : RefreshProgramPath(*folders, program);
    if (!report.failure) report.failure = RefreshSendToEntries(*folders, program);
    if (report.failure) return report;
  }
  storage.SetValue(kProgramPathKey, programPath, version);
  // A settings file that could not be read is not saved over; the start says so on its own.
  if (!storage.Save() && storage.Loaded() != SettingsFile::State::kUnreadable) {
    report.failure = "The program's path could not be stored: " + storage.Why();
  }
  return report;
}

FileServiceError ApplyDesktopChoice(SettingsFile& storage, const std::string& programPath,
                                    const DesktopChoice& choice, const DesktopPlaces& places) {
  StoreDesktopChoice(storage, choice);
  FileServiceError failure;
  if (!storage.Save() && storage.Loaded() != SettingsFile::State::kUnreadable) {
    failure = "The answer could not be stored: " + storage.Why();
  }
  const std::optional<DesktopFolders> folders = FindDesktopFolders(places);
  if (!folders) return "Cannot find the home folder";
  if (choice.openFiles) {
    if (auto error = InstallFileTypes(true, places)) return error;
    if (auto error = AssociateFileTypes(places)) return error;
  }
  if (choice.sendTo) {
    if (auto error = WriteSendToEntries(*folders, Program(programPath), places)) return error;
  }
  return failure;
}

void Uninstall(SettingsFile& storage, const std::string& programPath, const DesktopPlaces& places) {
  // Nothing is shown, whatever happens: each part goes as far as it can.
  DissociateFileTypes(places);
  if (InstalledWithSystemEntry(programPath)) {
    RemoveUserFileTypes(places);
  } else {
    UnregisterVolumeTypes(places);
  }
  if (const auto folders = FindDesktopFolders(places)) {
    RemoveSendToEntries(*folders, Program(programPath));
  }
  ForgetDesktopChoice(storage);
  storage.Save();
}

}  // namespace kelvane
