#include "jobs/worker_thread.h"

#include <utility>

#include "shell/thread_priority.h"

namespace kelvane {

WorkerThread::~WorkerThread() { Join(); }

void WorkerThread::Start(std::function<void()> job, int priority) {
  if (thread_.joinable()) return;
  priority_ = priority;
  thread_ = std::thread([this, job = std::move(job)] {
    {
      // The latest priority asked for, also one asked for before the thread got here.
      const std::lock_guard lock(mutex_);
      ApplyThreadPriority(priority_);
      threadId_ = CurrentThreadId();
    }
    job();
    {
      const std::lock_guard lock(mutex_);
      threadId_ = 0;
      finished_ = true;
    }
    ended_.notify_all();
  });
}

bool WorkerThread::Started() const { return thread_.joinable(); }

bool WorkerThread::SetPriority(int priority) {
  // Under the lock the thread cannot end and give its id to another.
  const std::lock_guard lock(mutex_);
  priority_ = priority;
  return threadId_ != 0 && ApplyThreadPriorityOf(threadId_, priority);
}

bool WorkerThread::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, timeout, [this] { return finished_; });
}

void WorkerThread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kelvane
