/*
 * Lets a worker thread drive the progress window. Each OperationWindow call goes through
 * OnWindowThread, which publishes a task pointer under callMutex_, posts RunPendingCall to this
 * object's thread, and sleeps on callDone_ until that has run it. Start wraps the job so that
 * MarkEnded is posted once it returns. Join runs a local event loop, so the worker's calls keep
 * being answered until workerEnded arrives, and then joins the thread.
 */
#include "ui/worker_bridge.h"

#include <QEventLoop>
#include <QThread>
#include <optional>
#include <type_traits>
#include <utility>

#include "ui/progress_window.h"

namespace kelvane {

WorkerBridge::WorkerBridge(TProgressWin& window) : window_(window) {}

WorkerBridge::~WorkerBridge() { Join(); }

bool WorkerBridge::Start(std::function<void()> job, int priority) {
  return worker_.Start(
      [this, job = std::move(job)] {
        job();
        // Posted after job() returns, and calls from the job are synchronous, so ended_ is set
        // only after the last of them has been answered.
        QMetaObject::invokeMethod(this, "MarkEnded", Qt::QueuedConnection);
      },
      priority);
}

void WorkerBridge::MarkEnded() {
  ended_ = true;
  emit workerEnded();
}

void WorkerBridge::Join() {
  if (!worker_.Started()) return;
  // Without this loop, worker_.Join() would block the window's thread while the worker waits for a
  // RunPendingCall that could never run.
  if (!ended_) {
    // The worker's last calls, and the word that it ended, come through this loop.
    QEventLoop loop;
    connect(this, &WorkerBridge::workerEnded, &loop, &QEventLoop::quit);
    loop.exec();
  }
  worker_.Join();
}

template <typename Call>
auto WorkerBridge::OnWindowThread(Call call) -> decltype(call()) {
  using Result = decltype(call());
  // Posting from the window's own thread and then waiting would never return, so the call runs
  // directly.
  if (QThread::currentThread() == thread()) return call();
  // int takes the place of void, which std::optional cannot hold.
  std::optional<std::conditional_t<std::is_void_v<Result>, int, Result>> result;
  // The task refers to locals of this frame; they stay valid because this function does not return
  // until callFinished_ is set.
  std::function<void()> task = [&] {
    if constexpr (std::is_void_v<Result>) {
      call();
    } else {
      result.emplace(call());
    }
  };
  std::unique_lock lock(callMutex_);
  pendingCall_ = &task;
  callFinished_ = false;
  lock.unlock();
  QMetaObject::invokeMethod(this, "RunPendingCall", Qt::QueuedConnection);
  lock.lock();
  // The predicate also covers a notify that comes before the wait starts.
  callDone_.wait(lock, [this] { return callFinished_; });
  pendingCall_ = nullptr;
  // What went wrong on the window's thread goes wrong here too, rather than leaving a result
  // that was never made.
  if (const std::exception_ptr failure = std::exchange(callFailure_, nullptr)) {
    std::rethrow_exception(failure);
  }
  lock.unlock();
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

void WorkerBridge::RunPendingCall() {
  std::function<void()>* task = nullptr;
  {
    const std::lock_guard lock(callMutex_);
    // A second posting, or one that arrives after the call finished, returns without running
    // anything.
    if (pendingCall_ == nullptr || callFinished_) return;
    task = pendingCall_;
  }
  std::exception_ptr failure;
  try {
    (*task)();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    const std::lock_guard lock(callMutex_);
    // The failure is stored under the same lock as callFinished_, so the waiting worker sees both
    // together.
    callFailure_ = failure;
    callFinished_ = true;
  }
  callDone_.notify_all();
}

MessageAnswer WorkerBridge::Ask(const MessageRequest& box) {
  return OnWindowThread([&] { return window_.AskForWorker(box); });
}

void WorkerBridge::ShowStatus(int kind, int argument) {
  OnWindowThread([&] { window_.ShowWorkerStatus(kind, argument); });
}

void WorkerBridge::ShowProgress(int filePercent, int totalPercent) {
  OnWindowThread([&] { window_.ShowWorkerProgress(filePercent, totalPercent); });
}

void WorkerBridge::ShowFileName(const std::string& path, int volumeNumber) {
  OnWindowThread([&] { window_.ShowWorkerFileName(path, volumeNumber); });
}

void WorkerBridge::LocationClick() {
  OnWindowThread([&] { window_.ChangeLocation(); });
}

std::string WorkerBridge::BrowseForFolder(const std::string& title,
                                          const std::string& initialFolder) {
  return OnWindowThread([&] { return window_.BrowseForWorker(title, initialFolder); });
}

}  // namespace kelvane
