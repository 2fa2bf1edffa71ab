#include "shell/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace kelvane {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The process-wide part: what the handler may touch, the one mutable state at namespace scope.
int pipeEnds[2] = {-1, -1};       // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<int> firstSignal{0};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

extern "C" void OnStopSignal(int number) {
  const int saved = errno;
  int expected = 0;
  firstSignal.compare_exchange_strong(expected, number);
  const char byte = static_cast<char>(number);
  // A full pipe has told enough already.
  [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
  errno = saved;
}

}  // namespace

int StopSignals::Install() {
  if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeEnds[0] = pipeEnds[1] = -1;
    return -1;
  }
  firstSignal.store(0);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted calls come back with EINTR: a read that waits for the user ends.
  action.sa_flags = 0;
  for (const int number : kSignals) sigaction(number, &action, nullptr);
  return pipeEnds[0];
}

void StopSignals::Uninstall() {
  for (const int number : kSignals) std::signal(number, SIG_DFL);
}

int StopSignals::Received() {
  char bytes[64];
  if (pipeEnds[0] >= 0) {
    while (read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
  }
  return firstSignal.load();
}

std::string StopSignals::Name(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT (Ctrl+C)";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(number);
  }
}

}  // namespace kelvane
