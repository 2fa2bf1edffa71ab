#pragma once
// The worker's side of the progress window: the window interface the worker thread calls, and the
// worker thread itself. Each call is handed to the window's thread, answered there by the progress
// window, and waited for (called directly when it comes from that thread); the hand-over goes
// through a mutex of ours, so that ThreadSanitizer sees it. The end of the worker comes to the
// window's thread as a signal: nothing here looks at a clock.

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "jobs/worker_thread.h"
#include "run/operation_window.h"

namespace kelvane {

class TProgressWin;

class WorkerBridge final : public QObject, public OperationWindow {
  Q_OBJECT

 public:
  // `window` answers every call, on its own thread (the thread this object lives in).
  explicit WorkerBridge(TProgressWin& window);
  ~WorkerBridge() override;  // joins the worker

  // Runs `job` on the worker thread at `priority`; workerEnded() follows once it returns. False
  // when the system refused the priority.
  bool Start(std::function<void()> job, int priority);
  bool Started() const { return worker_.Started(); }
  bool Ended() const { return ended_; }
  bool SetPriority(int priority) { return worker_.SetPriority(priority); }
  // Waits for the worker to end, answering its calls meanwhile, and joins its thread. For the
  // window's thread; returns at once when no worker was started.
  void Join();

  MessageAnswer Ask(const MessageRequest& box) override;
  void ShowStatus(int kind, int argument) override;
  void ShowProgress(int filePercent, int totalPercent) override;
  void ShowFileName(const std::string& path, int volumeNumber) override;
  void LocationClick() override;
  std::string BrowseForFolder(const std::string& title, const std::string& initialFolder) override;

 signals:
  void workerEnded();

 private:
  // Runs `call` on the window's thread and returns its result; the worker waits meanwhile.
  template <typename Call>
  auto OnWindowThread(Call call) -> decltype(call());
  Q_INVOKABLE void RunPendingCall();
  // The worker's last word, posted by name like the calls: a posted functor would be freed on the
  // worker's thread by Qt code compiled into ours, a hand-over ThreadSanitizer cannot follow.
  Q_INVOKABLE void MarkEnded();

  TProgressWin& window_;
  WorkerThread worker_;
  bool ended_ = false;  // on the window's thread

  std::mutex callMutex_;
  std::condition_variable callDone_;
  std::function<void()>* pendingCall_ = nullptr;
  bool callFinished_ = false;
  std::exception_ptr callFailure_;
};

}  // namespace kelvane
