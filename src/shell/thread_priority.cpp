#include "shell/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstddef>

namespace kelvane {
namespace {

// Nice values by position. On Linux the nice value belongs to the thread, not the process.
constexpr std::array<int, 7> kNiceByPosition = {19, 10, 5, 0, -5, -10, -20};

bool SetPolicy(int policy) {
  sched_param param{};
  param.sched_priority = 0;
  // On Linux, 0 names the calling thread.
  return sched_setscheduler(0, policy, &param) == 0;
}

}  // namespace

bool ApplyThreadPriority(int position) {
  if (position < ThreadIdle || position > ThreadTimeCritical) return false;
  bool applied = true;
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  if (position == ThreadIdle) {
    if (policy != SCHED_IDLE) applied = SetPolicy(SCHED_IDLE);
  } else if (policy == SCHED_IDLE) {
    // Leaving idle needs the normal policy back, or the nice value alone would change nothing.
    applied = SetPolicy(SCHED_OTHER);
  }
  const auto tid = static_cast<id_t>(gettid());
  if (setpriority(PRIO_PROCESS, tid, kNiceByPosition[static_cast<std::size_t>(position)]) != 0) {
    applied = false;
  }
  return applied;
}

}  // namespace kelvane
