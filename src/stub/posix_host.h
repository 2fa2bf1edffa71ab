#pragma once
// The stub's surroundings on Linux: POSIX files and folders, the shared disk services, the
// terminal, and xdg-mime / xdg-open as the shell.

#if !defined(_WIN32)

#include <cstdio>
#include <string>
#include <vector>

#include "stub/console_dialog.h"
#include "stub/stub_host.h"

namespace kelvane {

class PosixStubSystem : public StubSystem {
 public:
  std::string TempFolder() override;
  std::string OwnPath() override;
  std::string CurrentFolder() override;
  bool ChangeFolder(const std::string& path) override;
  bool CreateFolder(const std::string& path) override;
  std::vector<std::string> FindVolumes(const std::string& folder, const std::string& base) override;
  std::unique_ptr<File> OpenVolume(const std::string& path) override;
  std::unique_ptr<PendingFile> BeginOutput(const std::string& path) override;
  NameState Inspect(const std::string& path) override { return InspectName(path); }
  int StopRequested() override;
  bool SameFile(const std::string& a, const std::string& b) override;
  std::string RecordName(const std::string& name) override { return name; }
  std::string DrivePart(const std::string& path) override;
  DriveKind DriveKindOf(const std::string& path) override;
  std::int64_t DiskFreeSpace(const std::string& path) override;
  std::string LongDisplayName(const std::string& path) override;
};

// SIGINT, SIGTERM and SIGHUP ask the stub to stop (StopRequested) instead of killing it: it
// removes what it had not finished first. A read from the terminal is interrupted.
void CatchStopSignals();

// The terminal: standard output and standard input. Without a terminal on standard input the
// answers come from whatever feeds it.
class TerminalDialog final : public ConsoleDialog {
 public:
  void Write(std::string_view text) override;
  void WriteError(std::string_view text) override;
  bool ReadLine(std::string& line) override;
  bool HasOwnerWindow() override;
  bool Interactive() override;
  bool HasProgramFor(const std::string& path) override;
  void OpenWithShell(const std::string& pathOrAddress) override;
};

}  // namespace kelvane

#endif
