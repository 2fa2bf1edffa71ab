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

bool SetPolicy(pid_t thread, int policy) {
  sched_param param{};
  param.sched_priority = 0;
  // On Linux the scheduling calls take a thread id.
  return sched_setscheduler(thread, policy, &param) == 0;
}

}  // namespace

bool ApplyThreadPriority(int position) {
  return ApplyThreadPriorityOf(CurrentThreadId(), position);
}

bool ApplyThreadPriorityOf(long threadId, int position) {
  if (position < ThreadIdle || position > ThreadTimeCritical || threadId <= 0) return false;
  const auto thread = static_cast<pid_t>(threadId);
  const int current = sched_getscheduler(thread);
  if (current < 0) return false;  // no such thread (any more)
  bool applied = true;
  const int policy = current & ~SCHED_RESET_ON_FORK;
  if (position == ThreadIdle) {
    if (policy != SCHED_IDLE) applied = SetPolicy(thread, SCHED_IDLE);
  } else if (policy == SCHED_IDLE) {
    // Leaving idle needs the normal policy back, or the nice value alone would change nothing.
    applied = SetPolicy(thread, SCHED_OTHER);
  }
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(thread),
                  kNiceByPosition[static_cast<std::size_t>(position)]) != 0) {
    applied = false;
  }
  return applied;
}

long CurrentThreadId() { return static_cast<long>(gettid()); }

}  // namespace kelvane
