#pragma once
// What the stub needs from its surroundings, in two parts: the user's side (console, message
// boxes, the volume chooser, the shell) and the system's side (folders, files, drives). Each
// platform provides both; tests script the user's side and fake parts of the system's.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file.h"
#include "formats/output_file.h"
#include "shell/disk_services.h"

namespace kelvane {

#if defined(_WIN32)
inline constexpr char kStubSeparator = '\\';
#else
inline constexpr char kStubSeparator = '/';
#endif

enum class StubIcon { Error, Information, Question };

struct StubMessage {
  std::string_view text;
  std::string_view caption;
  StubIcon icon = StubIcon::Information;
  bool yesNo = false;  // Yes and No buttons; otherwise OK alone
  // The text is on the console already: a dialogue on the console asks for the answer alone.
  bool textOnConsole = false;
};

enum class StubAnswer { Ok, Yes, No, EndOfInput };

class StubDialog {
 public:
  virtual ~StubDialog() = default;
  virtual void Write(std::string_view text) = 0;
  // What went wrong, where a script keeps it apart from the dialogue (standard error).
  virtual void WriteError(std::string_view text) { Write(text); }
  // One line without its line break; false at the end of input.
  virtual bool ReadLine(std::string& line) = 0;
  virtual StubAnswer Ask(const StubMessage& message) = 0;
  // Lets the user point to a volume of the set: true with `path` set, false when cancelled.
  virtual bool ChooseVolume(std::string& path) = 0;
  // Whether a window of the stub's own owns the message boxes; the closing question needs one.
  virtual bool HasOwnerWindow() = 0;
  // Whether somebody can answer (a terminal or a console): a script gets no question it did not
  // ask for.
  virtual bool Interactive() { return true; }
  // Whether the shell knows a program that opens the file.
  virtual bool HasProgramFor(const std::string& path) = 0;
  virtual void OpenWithShell(const std::string& pathOrAddress) = 0;
};

class StubSystem {
 public:
  virtual ~StubSystem() = default;
  virtual std::string TempFolder() = 0;  // ends in a separator
  virtual std::string OwnPath() = 0;     // the running program's full path
  virtual std::string CurrentFolder() = 0;
  virtual bool ChangeFolder(const std::string& path) = 0;
  virtual bool CreateFolder(const std::string& path) = 0;
  // The names (without folder) of the plain files in `folder` named `base` + "." + anything.
  virtual std::vector<std::string> FindVolumes(const std::string& folder,
                                               const std::string& base) = 0;
  virtual std::unique_ptr<File> OpenVolume(const std::string& path) = 0;
  // A rebuilt file on its way to `path`: written under a temporary name beside it and put there
  // only by Publish, which takes a free name or replaces exactly the file agreed on (see
  // formats/output_file.h). Parked between pieces, so that a set of many files keeps no
  // descriptor open for each.
  virtual std::unique_ptr<PendingFile> BeginOutput(const std::string& path) = 0;
  // What is at a name, without following a link.
  virtual NameState Inspect(const std::string& path) = 0;
  // The number of the signal (Windows: console event + 1) that asked the stub to stop, or 0.
  virtual int StopRequested() { return 0; }
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // A name from a piece header as a file name of this system.
  virtual std::string RecordName(const std::string& name) = 0;
  virtual std::string DrivePart(const std::string& path) = 0;
  virtual DriveKind DriveKindOf(const std::string& path) = 0;
  virtual std::int64_t DiskFreeSpace(const std::string& path) = 0;
  virtual std::string LongDisplayName(const std::string& path) = 0;
};

}  // namespace kelvane
