#include "ui/installation.h"

#include <QString>
#include <QStringList>

#include "shell/file_types.h"
#include "ui/product.h"
#include "ui/qt_text.h"

namespace kelvane {
namespace {

QString ProgramPathKey() { return Text(kProductVersion) + QStringLiteral("/ProgramPath"); }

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

InstallReport SelfInstall(QSettings& storage, const std::string& programPath,
                          const DesktopPlaces& places) {
  InstallReport report;
  const std::optional<DesktopFolders> folders = FindDesktopFolders(places);
  if (!folders) {
    report.failure = "Cannot find the home folder";
    return report;
  }
  const DesktopProgram program = Program(programPath);
  const QString version = Text(kProductVersion);
  if (!storage.childGroups().contains(version)) {
    report.failure = Install(*folders, places, program);
    if (report.failure) return report;
    report.installed = true;
  } else if (storage.value(ProgramPathKey()).toString() != QString::fromStdString(programPath)) {
    // Installed before, from elsewhere: what carries the program's path follows it.
    report.failure = RefreshProgramPath(*folders, program);
    if (report.failure) return report;
  }
  storage.setValue(ProgramPathKey(), QString::fromStdString(programPath));
  storage.sync();
  if (storage.status() != QSettings::NoError) {
    report.failure =
        "The program's path could not be stored in " + storage.fileName().toStdString();
  }
  return report;
}

void Uninstall(const DesktopPlaces& places) {
  // Nothing is shown, whatever happens.
  UnregisterVolumeTypes(places);
}

}  // namespace kelvane
