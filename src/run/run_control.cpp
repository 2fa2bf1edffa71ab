#include "run/run_control.h"

namespace kelvane {

void RunControl::Hold() {
  std::unique_lock lock(mutex_);
  ++holds_;
  // Called from inside a window call the worker is parked already, so this returns at once and
  // the worker stops at its next check point instead.
  changed_.wait(lock, [this] { return parked_ || !running_; });
}

void RunControl::RequestHold() {
  const std::lock_guard lock(mutex_);
  ++holds_;
}

void RunControl::Release() {
  {
    const std::lock_guard lock(mutex_);
    if (holds_ > 0) --holds_;
  }
  changed_.notify_all();
}

void RunControl::CheckPoint() {
  std::unique_lock lock(mutex_);
  while (holds_ > 0) {
    parked_ = true;
    changed_.notify_all();  // acknowledges the holds waiting in Hold()
    changed_.wait(lock);
  }
  parked_ = false;
}

void RunControl::EnterWindowCall() {
  {
    const std::lock_guard lock(mutex_);
    parked_ = true;
  }
  changed_.notify_all();
}

void RunControl::LeaveWindowCall() {
  const std::lock_guard lock(mutex_);
  parked_ = false;
}

void RunControl::WorkerStarted() {
  {
    const std::lock_guard lock(mutex_);
    running_ = true;
    parked_ = false;
  }
  changed_.notify_all();
}

void RunControl::WorkerFinished() {
  {
    const std::lock_guard lock(mutex_);
    running_ = false;
    parked_ = false;
  }
  changed_.notify_all();  // a finished worker can no longer touch what the hold protects
}

int RunControl::Holds() const {
  const std::lock_guard lock(mutex_);
  return holds_;
}

}  // namespace kelvane
