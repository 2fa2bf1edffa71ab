#pragma once
// kelva's main window: the source list, the destination, the information panel, and the Split and
// Combine commands that hand a prepared run to the run's own windows.

#include <QMainWindow>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jobs/run_outcome.h"
#include "jobs/run_request.h"
#include "jobs/set_parity.h"
#include "run/source_list.h"
#include "settings/options.h"
#include "shell/message_box.h"
#include "shell/sounds.h"
#include "split/recovery_job.h"
#include "ui/installation.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QUrl;

namespace kelvane {

class FileDialogs;
class ElidedLabel;
class OutcomePanel;
class RunNotices;
class SettingsFile;

// Everything the window reaches outside itself, resolved where the program is wired (its entry,
// or a test): the window has no defaults of its own. Every member must be set, except the three
// whose absence the window shows by disabling their commands (editOptions, showAbout, showHelp);
// the window refuses to start without the others (std::invalid_argument naming the first missing).
struct AppWindowServices {
  MessagePresenter* messages = nullptr;
  FileDialogs* dialogs = nullptr;
  SettingsFile* storage = nullptr;       // the stored options, loaded by Start
  OptionsState* options = nullptr;       // the user's options, which the window shows and runs from
  std::unique_ptr<SoundBackend> sounds;  // the sound library, kept by the window

  std::string programPath;  // the running program, for the installation
  // Self-installation, called by Start once the stored options are read. A first start of the
  // version opens the help once (showHelp with kHelpContents) when the window has come up.
  std::function<InstallReport(const std::string& programPath)> selfInstall;
  // The desktop question, asked once the window is up when selfInstall found no answer on record;
  // does what the user chose and returns a failure to report (message 500). Empty: not asked.
  std::function<std::optional<std::string>(QWidget* owner)> askDesktopChoice;

  // The split confirmation dialog: fills itself from the options and `proposal` (the set name and
  // destination), and on OK returns the run's own settings: the proposal with the choices made
  // for this run, the operation, self-joining and the set name. Empty when cancelled.
  // `plan`: the files' sizes and whether the destination is removable, for the parity choice.
  std::function<std::optional<TSettingsRecord>(QWidget* owner, const TSettingsRecord& proposal,
                                               const SplitPlan& plan)>
      confirmSplit;
  // The progress window: runs the run and returns, when it has ended, what it came to.
  std::function<RunOutcome(QWidget* owner, RunRequest run)> runOperation;
  // The set-catalog dialog for the catalog at `index` of the list (see AddSourcesHooks).
  std::function<void(QWidget* owner, SourceList& list, std::size_t index)> openCatalog;
  // Opens a mail or web address with the desktop's handler.
  std::function<void(const QUrl& url)> openUrl;
  // The add pass's scan, run on a thread of its own (ScanSources).
  std::function<std::vector<FileSet>(const std::vector<std::string>& names,
                                     const ScanControl& control)>
      scanSources;

  // The task-bar progress and the notification at the end of a long run; null: neither. A run
  // that took at least the settings' [Desktop] NotifyAfterSeconds (10 by default) and ends while
  // the window is not active (`windowActive`; empty: isActiveWindow) is notified.
  RunNotices* notices = nullptr;
  std::function<bool()> windowActive;
  // The bytes free on the drive of a folder, -1 when unknown; shown under the destination.
  // Empty: no such line.
  std::function<std::int64_t(const std::string& folder)> freeSpace;
  // Whether a folder is on a removable drive: the panel counts disks only for such a destination.
  // Empty: disks are always counted.
  std::function<bool(const std::string& folder)> removableDrive;

  // The options dialog; true when the options changed. Empty: the menu item is disabled.
  std::function<bool(QWidget* owner)> editOptions;
  // The about box. Empty: the menu item is disabled.
  std::function<void(QWidget* owner)> showAbout;
  // A help topic by context number; 0 opens the contents. Empty: help items are disabled.
  std::function<void(QWidget* owner, int context)> showHelp;
};

// Help context numbers of the main window's commands.
inline constexpr int kHelpContents = 0;
inline constexpr int kHelpMainWindow = 5;
inline constexpr int kHelpTips = 10;
inline constexpr int kHelpWhatsNew = 17;

class TAppWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and runs the self-installation (a failure is shown, and start-up goes on).
  explicit TAppWindow(AppWindowServices services, QWidget* parent = nullptr);
  ~TAppWindow() override;

  // What happens before the window is first shown: the stored options (with the reset notice
  // when they cannot be used), the window's position, sounds off without the sound library, and
  // the names from the command line added to the list.
  void Start(const std::vector<std::string>& commandLineNames);

  // The add pass: the names become list entries, classified; the list box and the panel follow.
  // The files are found and read on a thread of their own, with progress in the status bar and a
  // Cancel button that ends the pass with the list as it was; meanwhile Split, Combine and
  // Remove are disabled and names that arrive wait for the pass. Catalogs and recovery records
  // are then taken on the UI thread, with their dialogs. addPassFinished() tells the end.
  void AddSources(const std::vector<std::string>& names);
  bool AddPassRunning() const { return adding_; }
  // Files a later start of the program handed over: added now, or once the run going on has
  // ended; the window comes to the front.
  void TakeHandedOver(const std::vector<std::string>& names);
  void CancelAddPass();

  // The commands, as the buttons and menus run them.
  void AddFilesClick();
  void RemoveFilesClick();
  void ClearFilesClick();
  void BrowseDirClick();
  void RunSplitClick();
  void RunCombineClick();
  void SaveAllClick();
  void LoadAllClick();
  void DefaultOptionsClick();
  void OpenOptions();

  void UpdateRunButtons();
  void UpdateSelectionInfo();
  void UpdateTotalsInfo();

  const SourceList& Sources() const { return sources_; }
  QString AddPassStatus() const;  // the status bar's words about the pass; empty when idle
  // The status bar's words on why the list's run cannot start; empty when it can.
  QString RunHint() const;
  // The value beside a caption of the information panel ("Files total:" ...).
  QString PanelValue(const QString& caption) const;
  // The account of the last run; hidden before the first and while a run goes on.
  OutcomePanel* Outcome() const { return outcome_; }

 signals:
  void addPassFinished();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void BuildControls();
  void BuildStatusBar();
  void BuildMenus();
  void ScanPendingNames();
  void TakeScanned(std::vector<FileSet> scanned);
  void EndAddPass();
  void StopScan();
  void ShowAddProgress(int found);
  void ShowList();
  void AddAboutToWindowMenu();
  void RebuildListBox();
  void SetPanelValue(const QString& caption, const QString& value);
  void ClearPanelValue(const QString& caption) { SetPanelValue(caption, QString()); }
  std::string DestinationText() const;
  // The folder a run goes to when none is typed: the operation's default folder, else the first
  // source's folder, else the last one used.
  std::string ProposedDestination(bool combine) const;
  // The typed destination, else the proposed one the field shows as its placeholder.
  std::string ShownDestination() const;
  std::string AddChooserFolder() const;
  // Whether disk counts mean anything: the destination (typed or proposed) is removable.
  bool CountsDisks() const;
  void StartRun(TSettingsRecord settings, std::optional<RecoveryJob> recovery = std::nullopt);
  void Reconvert();
  void RecoveryIntakeFor(const std::string& recordPath);
  void OpenUrl(const QUrl& url);
  void ShowOutcome(const RunOutcome& outcome);
  // The window keeps a fixed size, the size its controls ask for: again when the outcome panel
  // comes or goes.
  void FitToControls();
  void StoreWindowSize();

  AppWindowServices services_;
  MessagePresenter& messages_;
  FileDialogs& dialogs_;
  OptionsState& options_;
  SourceList sources_;
  std::vector<std::string> pendingNames_;  // names waiting for the add pass
  std::string lastAddName_;                // the Add dialog's last chosen file
  std::string lastDestination_;            // where the last run went
  bool running_ = false;                   // a run is going on (its window is open)
  std::vector<std::string> handedOver_;    // files handed over during the run
  bool adding_ = false;     // an add pass is running (a recovery run may be open inside it)
  std::thread scanThread_;  // the pass's scan, joined once its result has arrived
  std::atomic<bool> stopScan_{false};
  bool firstStart_ = false;        // this start installed the version: the help opens once
  bool askDesktopChoice_ = false;  // no answer to the desktop question on record

  QListWidget* filesListBox_ = nullptr;
  QLineEdit* destEditLine_ = nullptr;
  QPushButton* addFiles_ = nullptr;
  QPushButton* removeFiles_ = nullptr;
  QPushButton* clearFiles_ = nullptr;
  QPushButton* browseDir_ = nullptr;
  QPushButton* runSplit_ = nullptr;
  QPushButton* runCombine_ = nullptr;
  QPushButton* runHelp_ = nullptr;
  QLabel* addStatus_ = nullptr;
  QLabel* runHint_ = nullptr;
  QLabel* freeSpace_ = nullptr;  // the destination drive's free space  // why the list's run cannot
                                 // start; empty when it can
  QProgressBar* addProgress_ = nullptr;
  QPushButton* cancelAdd_ = nullptr;
  QAction* splitItem_ = nullptr;
  QAction* combineItem_ = nullptr;
  std::vector<std::pair<QString, ElidedLabel*>> panel_;
  OutcomePanel* outcome_ = nullptr;
  std::int64_t notifyAfterMs_ = 10000;
};

}  // namespace kelvane
