/*
 * Runs one job on a thread and lets its owner change the thread's priority, wait with a timeout,
 * and join it. One mutex guards the priority, thread id and flags that the owner and the thread
 * share. One condition variable signals that the thread has applied its priority; the other, that
 * the job returned.
 */
#include "jobs/worker_thread.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "settings/options.h"
#include "shell/thread_priority.h"

namespace kelvane {

WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Start(std::function<void()> job, int priority) {
  // While a thread is still unjoined, Start returns false without running the job.
  if (thread_.joinable()) return false;
  priority_ = priority;
  thread_ = std::thread([this, job = std::move(job)] {
    {
      // The latest priority asked for, also one asked for before the thread got here.
      const std::lock_guard lock(mutex_);
      priorityApplied_ = ApplyThreadPriority(priority_);
      threadId_ = CurrentThreadId();
      begun_ = true;
    }
    begunSignal_.notify_all();
    job();
    {
      const std::lock_guard lock(mutex_);
      threadId_ = 0;
      finished_ = true;
    }
    ended_.notify_all();
  });
  // Start blocks until the thread has applied its priority, so it returns the thread's own result.
  std::unique_lock lock(mutex_);
  begunSignal_.wait(lock, [this] { return begun_; });
  return priorityApplied_;
}

bool WorkerThread::Started() const { return thread_.joinable(); }

bool WorkerThread::SetPriority(int priority) {
  // Under the lock the thread cannot end and give its id to another.
  const std::lock_guard lock(mutex_);
  priority_ = priority;
  // With no thread id the stored priority still counts for a thread that has not begun, but the
  // call returns false.
  return threadId_ != 0 && ApplyThreadPriorityOf(threadId_, priority);
}

bool WorkerThread::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // finished_ is set when the job returns, before the thread ends, so true here does not mean
  // joined.
  return ended_.wait_for(lock, timeout, [this] { return finished_; });
}

void WorkerThread::Join() {
  if (thread_.joinable()) thread_.join();
}

std::string PriorityRefusedNotice(int position) {
  // A position outside the speed texts shows as "?".
  const std::string_view speed =
      position >= 0 && position < static_cast<int>(kOperationSpeedTexts.size())
          ? kOperationSpeedTexts[static_cast<std::size_t>(position)]
          : std::string_view("?");
  return "The system did not allow the operation speed \"" + std::string(speed) +
         "\" (faster than Normal needs more rights): the run goes on at the speed it had.";
}

}  // namespace kelvane
