#include "run/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

// Waits up to 10 s for `condition`; a fault then fails the test instead of hanging it.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Hold() on a thread of its own, so a hold that never returns fails the test. The thread is
// joined on destruction; a stuck one is freed by WorkerFinished.
class WindowHold {
 public:
  explicit WindowHold(RunControl& control) : control_(control) {
    thread_ = std::thread([this] {
      control_.Hold();
      returned_ = true;
    });
  }
  ~WindowHold() {
    if (!Eventually([this] { return returned_.load(); })) control_.WorkerFinished();
    thread_.join();
  }
  bool Returned() const { return returned_; }
  bool ReturnsSoon() const {
    return Eventually([this] { return returned_.load(); });
  }

 private:
  RunControl& control_;
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

bool HoldAcknowledged(RunControl& control) {
  const WindowHold hold(control);
  return hold.ReturnsSoon();
}

// A worker that spins between check points, counting its rounds, until terminated.
class SpinningWorker {
 public:
  explicit SpinningWorker(RunControl& control) : control_(control) {
    control_.WorkerStarted();
    thread_ = std::thread([this] {
      while (!control_.Terminated()) {
        control_.CheckPoint();
        ++rounds;
      }
      control_.WorkerFinished();
    });
  }
  ~SpinningWorker() {
    control_.Terminate();
    while (control_.Holds() > 0) control_.Release();
    thread_.join();
  }

  std::atomic<long> rounds{0};

 private:
  RunControl& control_;
  std::thread thread_;
};

// The worker does not move once a hold is acknowledged; `rounds` proves it.
void ExpectParked(const SpinningWorker& worker) {
  const long before = worker.rounds;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(worker.rounds, before);
}

TEST(RunControlTest, HoldParksSpinningWorkerAndHoldsNest) {
  RunControl control;
  SpinningWorker worker(control);
  ASSERT_TRUE(Eventually([&] { return worker.rounds > 0; }));

  ASSERT_TRUE(HoldAcknowledged(control));  // the spinning worker is sure to reach a check point
  ExpectParked(worker);
  ASSERT_TRUE(HoldAcknowledged(control));
  control.Release();
  EXPECT_EQ(control.Holds(), 1);
  ExpectParked(worker);

  control.Release();
  control.Release();  // one too many: the count stays at zero
  EXPECT_EQ(control.Holds(), 0);
  const long parkedAt = worker.rounds;
  EXPECT_TRUE(Eventually([&] { return worker.rounds > parkedAt; }));

  ASSERT_TRUE(HoldAcknowledged(control));  // holding again after a release works the same
  ExpectParked(worker);
  control.Release();
}

TEST(RunControlTest, HoldFromInsideWindowCallStopsWorkerAtNextCheckPoint) {
  RunControl control;
  std::atomic<bool> promptReturned{false};
  std::atomic<bool> passed{false};
  control.WorkerStarted();
  std::thread worker([&] {
    control.CheckPoint();
    control.EnterWindowCall();
    control.Hold();  // what a disk prompt does on the window's side of the call
    promptReturned = true;
    control.LeaveWindowCall();
    control.CheckPoint();
    passed = true;
    control.WorkerFinished();
  });

  if (!Eventually([&] { return promptReturned.load(); })) {
    ADD_FAILURE() << "a hold from inside a window call waits for itself";
    control.Release();
    control.WorkerFinished();
    worker.join();
    return;
  }
  // A second hold returns once the worker is parked at the check point after the call.
  EXPECT_TRUE(HoldAcknowledged(control));
  EXPECT_FALSE(passed);
  control.Release();
  EXPECT_FALSE(passed);  // the prompt's own hold is still there
  control.Release();
  EXPECT_TRUE(Eventually([&] { return passed.load(); }));
  worker.join();
}

TEST(RunControlTest, HoldWithoutWorkerOrAfterItFinished) {
  RunControl control;
  EXPECT_TRUE(HoldAcknowledged(control));
  control.Release();

  // A worker that never reaches a check point: the hold waits until the worker finishes.
  std::atomic<bool> finish{false};
  control.WorkerStarted();
  std::thread worker([&] {
    while (!finish) std::this_thread::sleep_for(1ms);
    control.WorkerFinished();
  });
  {
    WindowHold hold(control);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(hold.Returned());
    finish = true;
    EXPECT_TRUE(hold.ReturnsSoon());
  }
  worker.join();
  EXPECT_EQ(control.Holds(), 1);
}

// A requested hold returns at once, even while the worker is busy between check points, and the
// worker stops at its next one; a later acknowledged hold on top waits for that.
TEST(RunControlTest, RequestedHoldStopsWorkerAtItsNextCheckPoint) {
  RunControl control;
  std::atomic<bool> busy{true};
  std::atomic<long> rounds{0};
  control.WorkerStarted();
  std::thread worker([&] {
    while (busy) std::this_thread::sleep_for(1ms);  // a long stretch without a check point
    while (!control.Terminated()) {
      control.CheckPoint();
      ++rounds;
    }
    control.WorkerFinished();
  });
  control.RequestHold();
  EXPECT_EQ(control.Holds(), 1);
  busy = false;
  EXPECT_TRUE(HoldAcknowledged(control));
  const long parkedAt = rounds;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(rounds, parkedAt);
  control.Release();
  control.Release();
  EXPECT_TRUE(Eventually([&] { return rounds > parkedAt; }));
  control.Terminate();
  worker.join();
}

TEST(RunControlTest, TerminateIsSeenByWorker) {
  RunControl control;
  std::atomic<bool> stopped{false};
  control.WorkerStarted();
  std::thread worker([&] {
    while (!control.Terminated()) control.CheckPoint();
    stopped = true;
    control.WorkerFinished();
  });
  EXPECT_FALSE(control.Terminated());
  control.Terminate();
  EXPECT_TRUE(Eventually([&] { return stopped.load(); }));
  worker.join();
}

}  // namespace
}  // namespace kelvane
