/*
 * Supplies the POSIX side of the stub's surroundings: folder and file queries over POSIX calls,
 * volume listing and opening, rebuilt files through OutputFile, and a terminal dialogue over
 * standard input and output. One sig_atomic_t flag is shared by the signal handler, StopRequested
 * and TerminalDialog::ReadLine. CatchStopSignals must run first, or a stop signal still kills the
 * process and the flag stays 0. Drive, free-space and display-name queries are passed on to the
 * shared disk services.
 */
#include "stub/posix_host.h"

#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "shell/open_file.h"
#include "shell/path_services.h"
#include "shell/posix_file.h"

namespace kelvane {

// TMPDIR is used only when it is absolute. An unset, empty or relative value falls back to /tmp.
// No separator is appended here; StubRun adds one.
std::string PosixStubSystem::TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] == '/' ? std::string(folder) : std::string("/tmp");
}

// readlink writes no terminating NUL, so the string is cut to the returned length. A failure (-1)
// or an empty result gives an empty path, which Usage replaces with a placeholder name.
std::string PosixStubSystem::OwnPath() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return path;
}

std::string PosixStubSystem::CurrentFolder() {
  std::string path(4096, '\0');
  // getcwd does terminate its result, so the string is cut at the first NUL. A failure yields the
  // root folder.
  if (getcwd(path.data(), path.size()) == nullptr) return "/";
  path.resize(path.find('\0'));
  return path;
}

bool PosixStubSystem::ChangeFolder(const std::string& path) { return chdir(path.c_str()) == 0; }

// A folder that already exists counts as success, so StubRun can call this for the same folder
// again and again. Any other failure returns false.
bool PosixStubSystem::CreateFolder(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::vector<std::string> PosixStubSystem::FindVolumes(const std::string& folder,
                                                      const std::string& base) {
  // The match is a prefix only: base "set" takes "set.001" and "set.anything". Names come in
  // readdir order, unsorted. `folder` must already end in a separator, because the name is
  // appended to it directly.
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  const std::string prefix = base + ".";
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat figures {};
    // stat follows links, so a link to a plain file is listed. "." and ".." and subfolders are
    // dropped by S_ISREG.
    if (stat((folder + name).c_str(), &figures) == 0 && S_ISREG(figures.st_mode)) {
      names.push_back(name);
    }
  }
  closedir(listing);
  return names;
}

std::unique_ptr<File> PosixStubSystem::OpenVolume(const std::string& path) {
  // Only a plain file can be a volume; a pipe planted where a rebuilt file goes must not hang
  // the check that looks whether that file is one.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat figures {};
  // The type is checked on the opened descriptor, not by name again, so the file checked is the
  // one that will be read.
  if (fstat(fd, &figures) != 0 || !S_ISREG(figures.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Only a hint for read-ahead; its result is ignored.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<PosixFile>(fd);
}

std::unique_ptr<PendingFile> PosixStubSystem::BeginOutput(const std::string& path) {
  return OutputFile::Begin(path, {true}, nullptr);
}

namespace {

// What the signal handler may touch.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t stopSignal = 0;

// Only stores the number, the one kind of write a handler may make to a sig_atomic_t. A later
// signal overwrites an earlier one.
extern "C" void OnStopSignal(int signal) { stopSignal = signal; }

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // The value-initialised action leaves sa_flags at 0, and the empty mask blocks no other signal
  // while the handler runs.
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for the user returns, and the stub stops.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// 0 until a caught signal arrives. StubRun::Stopped adds the number to its exit code.
int PosixStubSystem::StopRequested() { return stopSignal; }

bool PosixStubSystem::SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // Device and inode decide, so two names of one file count as the same. If either name cannot be
  // stat'ed, the answer is false.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string PosixStubSystem::DrivePart(const std::string& path) {
  return SystemDiskServices().DrivePart(path);
}

DriveKind PosixStubSystem::DriveKindOf(const std::string& path) {
  return kelvane::DriveKindOf(path);
}

std::int64_t PosixStubSystem::DiskFreeSpace(const std::string& path) {
  return kelvane::DiskFreeSpace(path);
}

std::string PosixStubSystem::LongDisplayName(const std::string& path) {
  return kelvane::LongDisplayName(path);
}

void TerminalDialog::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed so that a prompt without a line break shows before ReadLine waits.
  std::fflush(stdout);
}

void TerminalDialog::WriteError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Reads byte by byte up to the newline. EOF after a caught signal returns false even with partial
// text, because the interrupted read comes back without SA_RESTART. A plain end of input still
// returns a last unterminated line, or false if nothing was read. A trailing CR is dropped:
// "abc\r\n" yields "abc".
bool TerminalDialog::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    const int c = std::fgetc(stdin);
    if (c == EOF && stopSignal != 0) return false;
    if (c == EOF) return !line.empty();
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Both answers rest on whether standard input is a terminal. Piped input therefore gets no replace
// question, no launch question and no closing question.
bool TerminalDialog::HasOwnerWindow() { return isatty(0) != 0; }

bool TerminalDialog::Interactive() { return isatty(0) != 0; }

bool TerminalDialog::HasProgramFor(const std::string& path) { return HasAssociatedProgram(path); }

// The opened program outlives the stub: it is started detached.
void TerminalDialog::OpenWithShell(const std::string& pathOrAddress) {
  StartDetached("xdg-open", pathOrAddress);
}

}  // namespace kelvane

#endif
