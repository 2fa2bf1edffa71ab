/*
 * Checks that ApplyThreadPriority changes only the calling thread, and ApplyThreadPriorityOf only
 * the thread it names. Each change is made on a fresh thread, and that thread's nice value and
 * scheduling policy are read back through its kernel thread id. Idle means SCHED_IDLE with nice
 * 19; the other positions keep SCHED_OTHER and set nice values from 10 down to -20. Raising needs
 * privilege, so CanRaisePriority probes for it and the expectations branch on the answer.
 */
#include "shell/thread_priority.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

namespace kelvane {
namespace {

// Every check runs on a thread of its own, so the test program keeps its priority.
void OnNewThread(const std::function<void()>& body) { std::thread(body).join(); }

// errno is cleared because -1 is a valid nice value; gettid makes the result this thread's nice,
// not the process's.
int OwnNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// The reset-on-fork flag can come back or'ed into the policy; masking it lets the value match
// SCHED_IDLE or SCHED_OTHER.
int OwnPolicy() { return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; }

// Raising a thread's priority needs CAP_SYS_NICE (or a nice limit), which root may lack in a
// container, so ask the system instead of guessing from the user id.
bool CanRaisePriority() {
  bool can = false;
  // Lowering its own nice by one is a raise; done on a throwaway thread, the change ends with the
  // probe.
  OnNewThread(
      [&can] { can = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), OwnNice() - 1) == 0; });
  return can;
}

TEST(ThreadPriorityTest, IdleUsesIdlePolicyOnThisThreadOnly) {
  const int test_nice = OwnNice();
  const int test_policy = OwnPolicy();
  bool applied = false;
  int nice = 0;
  int policy = 0;
  OnNewThread([&] {
    applied = ApplyThreadPriority(ThreadIdle);
    nice = OwnNice();
    policy = OwnPolicy();
  });
  EXPECT_TRUE(applied);
  EXPECT_EQ(nice, 19);
  EXPECT_EQ(policy, SCHED_IDLE);
  EXPECT_EQ(OwnNice(), test_nice);
  EXPECT_EQ(OwnPolicy(), test_policy);
}

TEST(ThreadPriorityTest, PositionsSetNiceOrAreRefusedHarmlessly) {
  const bool privileged = CanRaisePriority();
  // Indexed by position; the values agree with the idle-leaving test, where ThreadLowest gives 10,
  // ThreadNormal 0 and ThreadHighest -10.
  const int expected_nice[] = {19, 10, 5, 0, -5, -10, -20};
  for (int position = ThreadLowest; position <= ThreadTimeCritical; ++position) {
    SCOPED_TRACE(position);
    int start = 0;
    bool applied = false;
    int nice = 0;
    int policy = 0;
    OnNewThread([&] {
      start = OwnNice();
      applied = ApplyThreadPriority(position);
      nice = OwnNice();
      policy = OwnPolicy();
    });
    const int wanted = expected_nice[position];
    EXPECT_EQ(policy, SCHED_OTHER);
    // A nice at or above the start is a lowering and must succeed; a raise without privilege must
    // return false and leave nice as it was.
    if (privileged || wanted >= start) {
      EXPECT_TRUE(applied);
      EXPECT_EQ(nice, wanted);
    } else {
      EXPECT_FALSE(applied);
      EXPECT_EQ(nice, start);
    }
  }
}

TEST(ThreadPriorityTest, LeavingIdleRestoresNormalPolicy) {
  if (!CanRaisePriority()) GTEST_SKIP() << "leaving idle needs CAP_SYS_NICE (root)";
  for (const int position : {ThreadLowest, ThreadNormal, ThreadHighest}) {
    SCOPED_TRACE(position);
    bool applied = false;
    int nice = 0;
    int policy = 0;
    OnNewThread([&] {
      ApplyThreadPriority(ThreadIdle);
      applied = ApplyThreadPriority(position);
      nice = OwnNice();
      policy = OwnPolicy();
    });
    EXPECT_TRUE(applied);
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(nice, position == ThreadLowest ? 10 : position == ThreadNormal ? 0 : -10);
  }
}

// A window changes the priority of a worker that is running: only that thread's changes.
TEST(ThreadPriorityTest, AnotherThreadsPriorityChangesWhileItRuns) {
  std::atomic<long> worker{0};
  std::atomic<bool> changed{false};
  int nice = 0;
  const int test_nice = OwnNice();
  std::thread thread([&] {
    // 0 means the id is not yet published, which the spin loop below waits on.
    worker = CurrentThreadId();
    while (!changed) std::this_thread::yield();
    nice = OwnNice();
  });
  while (worker == 0) std::this_thread::yield();
  // The worker is still spinning, so its nice is changed from outside while it runs.
  EXPECT_TRUE(ApplyThreadPriorityOf(worker, ThreadLowest));
  changed = true;
  thread.join();
  EXPECT_EQ(nice, 10);
  EXPECT_EQ(OwnNice(), test_nice);
  EXPECT_FALSE(ApplyThreadPriorityOf(0, ThreadLowest));  // no thread
}

TEST(ThreadPriorityTest, OutOfRangeLeavesPriorityAlone) {
  for (const int position : {-1, 7}) {
    SCOPED_TRACE(position);
    bool applied = true;
    int nice = 0;
    int policy = 0;
    OnNewThread([&] {
      // Idle first, so any change made by the out-of-range call would show.
      ApplyThreadPriority(ThreadIdle);
      applied = ApplyThreadPriority(position);
      nice = OwnNice();
      policy = OwnPolicy();
    });
    EXPECT_FALSE(applied);
    EXPECT_EQ(nice, 19);
    EXPECT_EQ(policy, SCHED_IDLE);
  }
}

}  // namespace
}  // namespace kelvane
