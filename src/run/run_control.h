#pragma once
// Holds and cancellation shared by a run's window and its worker. The window holds the worker
// (pause, disk prompt, the cancel question, the Location and Options dialogs); holds nest, and the
// worker goes on only when none is left. A hold is acknowledged: Hold() returns once the worker is
// parked at a check point or inside a window call, so the window never changes shared settings
// under a running worker.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kelvane {

class RunControl {
 public:
  // Window side.
  void Hold();
  // Holds the worker without waiting for it to stop: it stops at its next check point. For holds
  // under which the window changes nothing the worker reads (the pause, the cancel question), so
  // the window never waits for a worker that is busy between check points.
  void RequestHold();
  void Release();
  void Terminate() { terminated_.store(true); }

  // Worker side.
  bool Terminated() const { return terminated_.load(); }
  // Waits while anything holds the worker.
  void CheckPoint();
  // Brackets a synchronised call into the window: the worker counts as parked inside it, and the
  // check points on both sides wait for holds.
  void EnterWindowCall();
  void LeaveWindowCall();
  // Brackets the worker's whole run; a Hold() while no worker runs returns at once.
  void WorkerStarted();
  void WorkerFinished();

  int Holds() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int holds_ = 0;
  bool parked_ = false;
  bool running_ = false;
  std::atomic<bool> terminated_{false};
};

}  // namespace kelvane
