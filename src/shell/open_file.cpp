#include "shell/open_file.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): POSIX's own

namespace kelvane {
namespace {

// The program's path: as given when it holds a '/', else the first executable of that name in
// PATH. Looked up before any fork, so that the child only calls what is safe after a fork in a
// program with threads.
std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0 ? program : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string candidate(rest.substr(0, colon));
    if (candidate.empty()) candidate.push_back('.');
    candidate.append("/").append(program);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// Standard input and error, and standard output too unless it is kept, on /dev/null. Called
// between fork and exec.
void SilenceStandardFiles(bool keepOutput) {
  const int nothing = open("/dev/null", O_RDWR);
  if (nothing < 0) return;
  dup2(nothing, 0);
  if (!keepOutput) dup2(nothing, 1);
  dup2(nothing, 2);
  if (nothing > 2) close(nothing);
}

// Runs a program without a shell and returns what it wrote to standard output, without trailing
// blanks and line breaks; empty when it cannot run.
std::string Capture(const std::string& program, const std::vector<std::string>& arguments) {
  const std::string path = FindProgram(program);
  if (path.empty()) return {};
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], 1);
    SilenceStandardFiles(true);
    execve(path.c_str(), argv.data(), environ);
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string output;
  char chunk[512];
  for (ssize_t got; child > 0 && (got = read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    output.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  if (child > 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

}  // namespace

bool HasAssociatedProgram(const std::string& path) {
  const std::string type = Capture("xdg-mime", {"query", "filetype", path});
  return !type.empty() && !Capture("xdg-mime", {"query", "default", type}).empty();
}

bool StartDetached(const std::string& program, const std::string& argument) {
  const std::string path = FindProgram(program);
  if (path.empty()) return false;
  std::string name = program;
  std::string value = argument;
  char* const argv[] = {name.data(), value.data(), nullptr};

  // The grandchild reports a failed exec through this pipe; a successful one closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    // The middle process ends at once, so the program is no child of ours and is left to init.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      SilenceStandardFiles(false);
      execve(path.c_str(), argv, environ);
    }
    if (grandchild <= 0) {
      const int error = errno;
      [[maybe_unused]] const ssize_t ignored = write(report[1], &error, sizeof error);
    }
    _exit(0);
  }
  close(report[1]);
  bool started = child > 0;
  if (started) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    started = got == 0;
  }
  close(report[0]);
  return started;
}

bool OpenWithAssociatedProgram(const std::string& path) {
  return HasAssociatedProgram(path) && StartDetached("xdg-open", path);
}

}  // namespace kelvane

#endif
