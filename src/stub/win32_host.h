#pragma once
// The stub's surroundings on Windows: the wide-character file API, the shared disk services, the
// console, message boxes owned by the console window, the open-file dialog and the shell.
// Paths are held in UTF-8 and converted at the API.

#if defined(_WIN32)

#include <string>
#include <vector>

#include "stub/console_dialog.h"
#include "stub/stub_host.h"

namespace kelvane {

class Win32StubSystem : public StubSystem {
 public:
  std::string TempFolder() override;
  std::string OwnPath() override;
  std::string CurrentFolder() override;
  bool ChangeFolder(const std::string& path) override;
  bool CreateFolder(const std::string& path) override;
  std::vector<std::string> FindVolumes(const std::string& folder, const std::string& base) override;
  std::unique_ptr<File> OpenVolume(const std::string& path) override;
  std::unique_ptr<PendingFile> BeginOutput(const std::string& path) override;
  NameState Inspect(const std::string& path) override;
  int StopRequested() override;
  bool SameFile(const std::string& a, const std::string& b) override;
  // UTF-8 when the bytes are valid UTF-8, else text in the ANSI code page.
  std::string RecordName(const std::string& name) override;
  std::string DrivePart(const std::string& path) override;
  DriveKind DriveKindOf(const std::string& path) override;
  std::int64_t DiskFreeSpace(const std::string& path) override;
  std::string LongDisplayName(const std::string& path) override;
};

// Ctrl+C, Ctrl+Break and closing the console ask the stub to stop (StopRequested): it removes
// what it had not finished first.
void CatchConsoleStops();

// Message boxes and the file dialog while standard input is an interactive console; the console
// questions of ConsoleDialog when a script feeds standard input.
class Win32Dialog final : public ConsoleDialog {
 public:
  // The console title and output code page.
  void SetUpConsole();

  void Write(std::string_view text) override;
  bool ReadLine(std::string& line) override;
  StubAnswer Ask(const StubMessage& message) override;
  bool ChooseVolume(std::string& path) override;
  bool HasOwnerWindow() override;
  bool HasProgramFor(const std::string& path) override;
  void OpenWithShell(const std::string& pathOrAddress) override;

 private:
  bool Interactive() override;
  std::string pending_;  // bytes read from a pipe past the last line
};

// The stub's one argument after the program's name (none when there is none), in UTF-8.
std::vector<std::string> Win32Arguments();

}  // namespace kelvane

#endif
