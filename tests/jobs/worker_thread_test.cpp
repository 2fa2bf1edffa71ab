#include "jobs/worker_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "shell/thread_priority.h"

namespace kelvane {
namespace {

using namespace std::chrono_literals;

int OwnNice() {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// The owner sees the job end, changes the priority of the running job, and joins.
TEST(WorkerThreadTest, PriorityChangesWhileTheJobRunsAndTheOwnerJoins) {
  std::atomic<bool> go{false};
  std::atomic<int> niceAtStart{-100};
  std::atomic<int> niceAfterChange{-100};
  const int ownNice = OwnNice();
  WorkerThread worker;
  EXPECT_FALSE(worker.Started());
  const bool applied = worker.Start(
      [&] {
        niceAtStart = OwnNice();
        while (!go) std::this_thread::sleep_for(1ms);
        niceAfterChange = OwnNice();
      },
      2);  // below normal: nice 5, which any thread may take
  EXPECT_TRUE(worker.Started());
  EXPECT_EQ(applied, ownNice <= 5);
  EXPECT_FALSE(worker.WaitFor(20ms));
  while (niceAtStart == -100) std::this_thread::sleep_for(1ms);
  if (ownNice <= 5) {
    EXPECT_EQ(niceAtStart, 5);
  }
  EXPECT_TRUE(worker.SetPriority(1));  // lowest: nice 10
  go = true;
  EXPECT_TRUE(worker.WaitFor(10s));
  worker.Join();
  EXPECT_FALSE(worker.Started());
  if (ownNice <= 10) {
    EXPECT_EQ(niceAfterChange, 10);
  }
  EXPECT_EQ(OwnNice(), ownNice);        // the owner's own priority never changes
  EXPECT_FALSE(worker.SetPriority(1));  // the job is over
}

// A speed the system refuses is said, not swallowed: Start answers only once the thread has tried.
TEST(WorkerThreadTest, StartSaysWhetherTheSystemTookThePriority) {
  const bool canRaise = [] {
    WorkerThread probe;
    return probe.Start([] {}, ThreadTimeCritical);
  }();
  bool raiseAllowed = false;
  std::thread([&] {
    raiseAllowed = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -20) == 0;
  }).join();
  EXPECT_EQ(canRaise, raiseAllowed);

  WorkerThread idle;
  EXPECT_TRUE(idle.Start([] {}, ThreadIdle));  // any thread may go idle
  EXPECT_NE(PriorityRefusedNotice(ThreadHighest).find("\"Highest\""), std::string::npos);
}

}  // namespace
}  // namespace kelvane
