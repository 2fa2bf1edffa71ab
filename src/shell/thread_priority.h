#pragma once
// The priority of worker threads, chosen by the user from idle to time critical.

namespace kelvane {

enum ThreadPriorityPosition : int {
  ThreadIdle = 0,
  ThreadLowest = 1,
  ThreadBelowNormal = 2,
  ThreadNormal = 3,
  ThreadAboveNormal = 4,
  ThreadHighest = 5,
  ThreadTimeCritical = 6,
};

// Sets the calling thread's priority (0 idle ... 6 time critical); other threads keep theirs.
// Positions above normal need privileges. A change the system refuses is left undone and an
// out-of-range position changes nothing: the result only says whether the change took effect.
bool ApplyThreadPriority(int position);

// The same for the thread `threadId` of this process (as CurrentThreadId gives it), so that a
// window can change the priority of a worker that is running.
bool ApplyThreadPriorityOf(long threadId, int position);

// The calling thread's id for ApplyThreadPriorityOf.
long CurrentThreadId();

}  // namespace kelvane
