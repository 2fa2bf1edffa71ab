#pragma once
// The thread a run's worker runs on. Its owner (the progress window, or kelva-cli) starts it at the
// options' priority, may change that priority while it runs, and joins it: no thread deletes
// itself.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kelvane {

class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();  // joins
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs `job` on a new thread at `priority` (0 idle ... 6 time critical; a refused change leaves
  // the thread at the program's priority). One job per object. Returns once the thread has taken
  // its priority: false when the system refused it.
  bool Start(std::function<void()> job, int priority);
  // A thread was started and has not been joined yet.
  bool Started() const;

  // Changes the priority of the job's thread (one that has not begun yet starts with it). False
  // when the system refused, or the job is not running.
  bool SetPriority(int priority);

  // Waits at most `timeout` for the job to return; true once it has.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Waits for the job to return and for its thread to end.
  void Join();

 private:
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  int priority_ = 0;
  long threadId_ = 0;  // 0 until the thread runs and after the job returned
  bool finished_ = false;
  bool begun_ = false;            // the thread has applied its first priority
  bool priorityApplied_ = false;  // ... and whether it took effect
  std::condition_variable begunSignal_;
};

// What a run says, once, when the system refused the operation speed at `position`.
std::string PriorityRefusedNotice(int position);

}  // namespace kelvane
