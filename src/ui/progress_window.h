#pragma once
// The progress window: every run (a split of any type, recovery volumes, a combine) takes place
// under it. It starts the worker by itself, shows what the worker reports, and lets the user
// pause, continue, cancel, point the run at another destination or volume, and change options
// while the run goes on. It closes by itself when the worker reports that it is done.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/prepared_run.h"
#include "jobs/run_request.h"
#include "run/item_source.h"
#include "run/operation_window.h"
#include "run/run_control.h"
#include "run/run_result.h"
#include "settings/options.h"
#include "shell/message_box.h"
#include "shell/sounds.h"
#include "ui/worker_bridge.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kelvane {

class FileDialogs;
class RunNotices;
class SettingsFile;

// What the progress window reaches outside itself. Every pointer must be set (the window refuses
// to start without one: std::invalid_argument); an empty editOptions disables the Options button.
struct ProgressServices {
  MessagePresenter* messages = nullptr;  // the window's and the worker's message boxes
  FileDialogs* dialogs = nullptr;        // the Location dialogs
  SettingsFile* storage = nullptr;       // where registered volume numbers are remembered
  // The user's options: the Options button edits them, and the volume numbers a split registered
  // are kept in them.
  OptionsState* options = nullptr;
  SoundBackend* sounds = nullptr;  // the main window's sound library, for the run
  // The options dialog on the user's options; true when OK changed them.
  std::function<bool(QWidget* owner)> editOptions;
  // The task bar's progress; null: none.
  RunNotices* notices = nullptr;
  // The worker's services; the window sets `window`, `control` and `sounds` itself.
  RunServices run;
};

class TProgressWin final : public QDialog {
  Q_OBJECT

 public:
  // `run` holds the run's own settings (operation, destination, set name, this run's choices) and
  // what it works on.
  TProgressWin(QWidget* owner, RunRequest run, ProgressServices services);
  ~TProgressWin() override;

  // Shows the window modally; the run starts by itself, and the window closes once it has ended.
  // The worker thread is joined before this returns. Returns how the run ended.
  RunResult Run();
  // What Run does once the window has closed: joins the worker thread and keeps the volume file
  // types the run registered. For a window shown without Run (tests).
  RunResult Join();
  // What the run came to, once it has ended.
  RunOutcome Outcome() const;

  // The buttons' handlers.
  void PauseClick();
  void CancelClick();
  void LocationClick() { ChangeLocation(); }
  void OptionsClick();
  // Ends the run as Cancel's Yes does, without asking: the program was asked to end (a signal).
  void Stop();

  // What the worker's calls do, on the window's thread (the WorkerBridge brings them here).
  MessageAnswer AskForWorker(const MessageRequest& box);
  void ShowWorkerStatus(int kind, int argument);
  void ShowWorkerProgress(int filePercent, int totalPercent);
  void ShowWorkerFileName(const std::string& path, int volumeNumber);
  std::string BrowseForWorker(const std::string& title, const std::string& initialFolder);
  // Another destination for a split, another volume for a combine: Location, and the split's
  // own request when a destination fails.
  void ChangeLocation();

  // What the window shows, for tests.
  QString ValueText(const QString& caption) const;  // beside "Status:", "Volume:" ...
  QString PauseCaption() const;
  // The percentages the gauges show (drawn at most every 50 ms, and once more when the run ends).
  int FilePercent() const;
  int TotalPercent() const;
  bool IsPaused() const { return paused_; }
  bool IsFinished() const { return finished_; }
  const PreparedRun* Job() const { return job_.get(); }

  // "hh:mm:ss" for a number of seconds; hours may take more digits.
  static QString ElapsedText(std::int64_t seconds);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void BuildControls();
  void StartWorker();
  void Pause();  // the pause half of PauseClick, for prompts: nothing when already paused
  void Prompt(int argument);
  bool OfferDiskMountedElsewhere(int disk);
  void ShowDestination();
  void AskForMissingVolume();
  bool LocateVolume();
  void Finish();
  void SetPauseCaption(const QString& caption);
  void SetStatus(const QString& text);
  // Shows, once per run, that the system refused the operation speed.
  void NotePriority(bool applied);
  void SetValue(const QString& caption, const QString& value);
  void ElapsedTimerTimer();
  void DrawProgress();

  RunRequest request_;
  ProgressServices services_;
  MessagePresenter& messages_;
  FileDialogs& dialogs_;
  SystemDiskServices systemDisks_;
  DiskServices* disks_ = nullptr;
  RunControl control_;
  WorkerBridge bridge_;  // before the job, which calls it; it joins the worker
  std::unique_ptr<const ItemSource> items_;
  std::unique_ptr<PreparedRun> job_;

  bool shown_ = false;
  bool notStarted_ = true;
  bool finished_ = false;
  bool paused_ = false;
  bool pauseHeld_ = false;  // the pause holds the worker
  bool stopping_ = false;   // Stop(): the program ends with the run
  std::int64_t elapsedSeconds_ = 0;
  int pendingFilePercent_ = 0;  // the percentages last reported, drawn by DrawProgress
  int pendingTotalPercent_ = 0;

  std::vector<std::pair<QString, QLabel*>> values_;
  int promptedDisk_ = 0;  // the disk the last prompt asked for
  int missedDisks_ = 0;   // how often in a row Start found no disk for it
  QProgressBar* filePercent_ = nullptr;
  QProgressBar* totalPercent_ = nullptr;
  QLabel* priorityNotice_ = nullptr;  // hidden until the system refuses the operation speed
  QPushButton* pause_ = nullptr;
  QPushButton* location_ = nullptr;
  QPushButton* options_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* elapsedTimer_ = nullptr;
  QTimer* progressTimer_ = nullptr;
};

// The status texts of the window.
inline constexpr const char* kStatusWorking = "Working...";
inline constexpr const char* kStatusWritingHeaders = "Writing headers...";
inline constexpr const char* kStatusReadingHeaders = "Reading headers...";
inline constexpr const char* kStatusPaused = "Paused, press \"Continue\"...";
inline constexpr const char* kStatusEncoding = "Encoding...";
inline constexpr const char* kStatusMakingParity = "Making parity files...";
inline constexpr const char* kStatusDone = "Done";

}  // namespace kelvane
