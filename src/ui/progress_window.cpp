#include "ui/progress_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "jobs/stored_options.h"
#include "run/source_items.h"
#include "settings/options.h"
#include "shell/message_texts.h"
#include "split/recovery_job.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/elided_label.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_text.h"
#include "ui/run_notices.h"

namespace kelvane {
namespace {

const char* const kSetNameCaption = "Set name:";
const char* const kFileNameCaption = "File name:";
const char* const kOperationCaption = "Operation:";
const char* const kDestinationCaption = "Destination:";
const char* const kVolumeCaption = "Volume:";
const char* const kStatusCaption = "Status:";
const char* const kElapsedCaption = "Elapsed time:";

const char* const kPauseCaption = "&Pause";
const char* const kContinueCaption = "&Continue";
const char* const kStartCaption = "&Start";
const char* const kCloseCaption = "Close";

// How often the gauges are drawn at most while percentages change.
constexpr std::chrono::milliseconds kProgressInterval{50};

QString OperationText(std::uint16_t operation, bool uuencode) {
  QString text;
  switch (operation) {
    case kOperationSolidSplit:
      text = QtString(MessageText(MsgEstimateSplit));
      break;
    case kOperationSeparateSplit:
      text = QStringLiteral("Separate split");
      break;
    case kOperationBinarySplit:
      text = QStringLiteral("Binary split");
      if (!uuencode) text += QStringLiteral(" (with .bat file)");
      break;
    case kOperationRecoveryVolumes:
      return QStringLiteral("Recovery");
    case kOperationCombine:
      // A combine never uuencodes, whatever the options say.
      return QtString(MessageText(MsgEstimateCombine));
    default:
      return {};
  }
  if (uuencode) text += QStringLiteral(" (uuencode)");
  return text;
}

// The file-name part of a path up to its last "."; all of it when it has none.
QString SetNameOf(const std::string& path) {
  const std::string_view name = NamePart(path);
  const std::size_t dot = name.rfind('.');
  return PathText(std::string(dot == std::string_view::npos ? name : name.substr(0, dot)));
}

ProgressServices Checked(ProgressServices services) {
  const std::pair<bool, const char*> required[] = {
      {services.messages != nullptr, "messages"}, {services.dialogs != nullptr, "dialogs"},
      {services.storage != nullptr, "storage"},   {services.options != nullptr, "options"},
      {services.sounds != nullptr, "sounds"},
  };
  for (const auto& [set, name] : required) {
    if (!set) throw std::invalid_argument(std::string("ProgressServices: no ") + name);
  }
  return services;
}

}  // namespace

TProgressWin::TProgressWin(QWidget* owner, RunRequest run, ProgressServices services)
    : QDialog(owner),
      request_(std::move(run)),
      services_(Checked(std::move(services))),
      messages_(*services_.messages),
      dialogs_(*services_.dialogs),
      bridge_(*this) {
  setObjectName(QStringLiteral("ProgressWin"));
  // A dialog frame with the window menu and no other title-bar buttons but close (which asks
  // whether to cancel the run).
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Processing..."));
  setAccessibleName(windowTitle());
  setModal(true);
  BuildControls();

  disks_ = services_.run.disks != nullptr ? services_.run.disks : &systemDisks_;

  RunServices jobServices = services_.run;
  jobServices.window = &bridge_;
  jobServices.control = &control_;
  jobServices.sounds = services_.sounds;
  if (request_.Operation() == kOperationRecoveryVolumes) {
    items_ = std::make_unique<RecoveryItems>(*request_.recovery, request_.settings.IOBlockSize);
  } else {
    items_ = std::make_unique<SourceListItems>(request_.sources);
  }
  if (request_.Operation() == kOperationCombine) {
    job_ = std::make_unique<PreparedCombine>(request_.settings, *items_, request_.RunTotal(),
                                             jobServices);
  } else {
    job_ = std::make_unique<PreparedSplit>(request_.settings, request_.options, *items_,
                                           request_.RunTotal(), jobServices);
  }
}

TProgressWin::~TProgressWin() {
  // Normally the worker has ended by now. Should the window go while it runs, the run is stopped
  // and its last calls are answered here, so that nothing waits for a window that is gone.
  if (bridge_.Started() && !bridge_.Ended()) {
    control_.Terminate();
    while (control_.Holds() > 0) control_.Release();
  }
  bridge_.Join();
}

void TProgressWin::BuildControls() {
  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  grid->setHorizontalSpacing(10);
  int row = 0;
  for (const char* caption :
       {kSetNameCaption, kFileNameCaption, kOperationCaption, kDestinationCaption, kVolumeCaption,
        kStatusCaption, kElapsedCaption}) {
    const QString name = QLatin1String(caption);
    auto* captionLabel = new QLabel(name, this);
    captionLabel->setAccessibleName(name);
    // A long name is elided in the middle rather than widening the window; what the run waits
    // for is read whole: the status wraps, and the window grows for it.
    const bool status = name == QLatin1String(kStatusCaption);
    QLabel* value = status ? new QLabel(this) : new ElidedLabel(this);
    value->setTextFormat(Qt::PlainText);  // a file name is shown as it is, never as markup
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    value->setMinimumWidth(200);
    value->setAccessibleDescription(name);
    value->setWordWrap(status);
    grid->addWidget(captionLabel, row, 0);
    grid->addWidget(value, row, 1);
    values_.emplace_back(name, value);
    ++row;
  }
  SetValue(QLatin1String(kElapsedCaption), ElapsedText(0));

  const auto gauge = [this](const char* caption, const char* name) {
    auto* label = new QLabel(QLatin1String(caption), this);
    label->setAccessibleName(QLatin1String(caption));
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QLatin1String(name));
    bar->setAccessibleName(QLatin1String(caption));
    bar->setRange(0, 100);
    bar->setValue(0);
    return std::pair{label, bar};
  };
  const auto [fileLabel, fileBar] = gauge("Current file progress", "FilePercent");
  const auto [totalLabel, totalBar] = gauge("Overall progress", "TotalPercent");
  filePercent_ = fileBar;
  totalPercent_ = totalBar;

  const auto button = [this](const char* caption, const char* name) {
    return NamedButton(QLatin1String(caption), name, this);
  };
  pause_ = button(kPauseCaption, "Pause");
  location_ = button("&Location...", "Location");
  options_ = button("&Options...", "Options");
  cancel_ = button("Cancel", "Cancel");
  pause_->setDefault(true);
  options_->setEnabled(static_cast<bool>(services_.editOptions));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(pause_);
  buttons->addWidget(location_);
  buttons->addWidget(options_);
  buttons->addWidget(cancel_);

  priorityNotice_ = new QLabel(this);
  priorityNotice_->setObjectName(QStringLiteral("PriorityNotice"));
  priorityNotice_->setTextFormat(Qt::PlainText);
  priorityNotice_->setWordWrap(true);
  priorityNotice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  priorityNotice_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(priorityNotice_);
  layout->addSpacing(4);
  layout->addWidget(fileLabel);
  layout->addWidget(fileBar);
  layout->addWidget(totalLabel);
  layout->addWidget(totalBar);
  layout->addSpacing(6);
  layout->addStretch(1);
  layout->addLayout(buttons);
  // It opens at the size its controls ask for; a wider window shows more of a long name.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  connect(pause_, &QPushButton::clicked, this, [this] { PauseClick(); });
  connect(location_, &QPushButton::clicked, this, [this] { LocationClick(); });
  connect(options_, &QPushButton::clicked, this, [this] { OptionsClick(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { CancelClick(); });

  elapsedTimer_ = new QTimer(this);
  elapsedTimer_->setInterval(1000);
  connect(elapsedTimer_, &QTimer::timeout, this, [this] { ElapsedTimerTimer(); });
  progressTimer_ = new QTimer(this);
  progressTimer_->setSingleShot(true);
  progressTimer_->setInterval(kProgressInterval);
  connect(progressTimer_, &QTimer::timeout, this, [this] { DrawProgress(); });
}

RunResult TProgressWin::Run() {
  exec();
  return Join();
}

RunResult TProgressWin::Join() {
  // The worker's last calls are answered here should the window have closed before it ended.
  bridge_.Join();
  // A split may have registered volume file types of higher numbers: they stay registered.
  RememberRegisteredVolumes(*services_.options, services_.storage, job_->RegisteredVolumes());
  return notStarted_ ? RunResult::Cancelled : job_->Result();
}

RunOutcome TProgressWin::Outcome() const {
  if (!notStarted_) return job_->Outcome();
  RunOutcome outcome;
  outcome.kind = RunOutcome::Kind::kCancelled;
  outcome.lines.push_back({OutcomeLine::Weight::kProblem, "cancelled before it began"});
  return outcome;
}

void TProgressWin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  CenterWindow(this);
  elapsedSeconds_ = 0;
  elapsedTimer_->start();
  notStarted_ = true;
  finished_ = false;

  const TSettingsRecord& settings = job_->Settings();
  const std::optional<RunItem> first = items_->ItemAt(0);
  // A combine's set is the one its first volume names; the settings' name is a split's.
  SetValue(QLatin1String(kSetNameCaption), settings.OperationType == kOperationCombine && first
                                               ? SetNameOf(first->path)
                                               : PathText(settings.SetName));
  SetValue(QLatin1String(kOperationCaption),
           OperationText(settings.OperationType, IsSet(settings.DoUUE)));
  ShowDestination();
  SetValue(QLatin1String(kFileNameCaption),
           PathText(first ? std::string(NamePart(first->path)) : std::string()));
  SetValue(QLatin1String(kVolumeCaption), QString::number(1));

  // The run starts as soon as the window is idle, as if Pause had been clicked.
  paused_ = true;
  QTimer::singleShot(0, this, [this] { PauseClick(); });
}

void TProgressWin::PauseClick() {
  if (finished_) {
    accept();
    return;
  }
  SetPauseCaption(QLatin1String(paused_ ? kPauseCaption : kContinueCaption));
  paused_ = !paused_;
  if (notStarted_) {
    notStarted_ = false;
    StartWorker();
  } else if (!paused_) {
    SetStatus(QLatin1String(kStatusWorking));
    if (pauseHeld_) {
      pauseHeld_ = false;
      control_.Release();
    }
  } else {
    // Nothing the worker reads changes during a pause: no need to wait for it to stop.
    control_.RequestHold();
    pauseHeld_ = true;
    SetStatus(QLatin1String(kStatusPaused));
  }
}

void TProgressWin::StartWorker() {
  // Counted as running from here, so that a hold taken before the thread reaches its first check
  // point still waits for it there.
  control_.WorkerStarted();
  NotePriority(bridge_.Start([this] { job_->Execute(); }, job_->Settings().ThreadPriority));
}

void TProgressWin::NotePriority(bool applied) {
  if (applied || !priorityNotice_->isHidden()) return;
  priorityNotice_->setText(
      QString::fromStdString(PriorityRefusedNotice(job_->Settings().ThreadPriority)));
  priorityNotice_->show();
}

void TProgressWin::Pause() {
  if (paused_) return;
  paused_ = true;
  SetPauseCaption(QLatin1String(kContinueCaption));
  if (!notStarted_ && !pauseHeld_) {
    control_.RequestHold();
    pauseHeld_ = true;
  }
  SetStatus(QLatin1String(kStatusPaused));
}

// A prompt runs inside the worker's call: the worker stays held, after the call returns, until
// the user presses Start or Continue.
void TProgressWin::Prompt(int argument) {
  const TSettingsRecord& settings = job_->Settings();
  if (settings.OperationType == kOperationCombine) {
    const VolumeSearch& search = *job_->Search();
    if (search.SearchesRemovableDrive()) {
      Pause();
      SetStatus(QtString(FormatMessageText(
          MsgInsertDiskNamed,
          {argument == 1 ? "first" : "next",
           disks_->DrivePart(std::string(FolderPart(search.SearchedVolume())))})));
      if (argument == 1) SetPauseCaption(QLatin1String(kStartCaption));
    } else {
      AskForMissingVolume();
    }
  } else {
    // The same disk asked for again: Start found no disk in the drive.
    const bool again = promptedDisk_ == argument;
    promptedDisk_ = argument;
    missedDisks_ = again ? missedDisks_ + 1 : 0;
    if (again && OfferDiskMountedElsewhere(argument)) return;
    Pause();
    const std::string drive = disks_->DrivePart(settings.DestinationPath);
    const std::string insert =
        FormatMessageText(MsgInsertDiskNumber, {std::to_string(argument), drive});
    SetStatus(QtString(again ? "No disk found in " + drive + " (looked " +
                                   std::to_string(missedDisks_ + 1) + " times). " + insert +
                                   ", then press Start."
                             : insert));
    if (again || argument == 1) SetPauseCaption(QLatin1String(kStartCaption));
  }
  pause_->setFocus();
}

// A disk the user inserted may be mounted in another folder than the one the run writes to (a
// disk of another label): it is named, and the run goes there if the user agrees.
bool TProgressWin::OfferDiskMountedElsewhere(int disk) {
  const std::string destination = job_->Settings().DestinationPath;
  const std::string drive = disks_->DrivePart(destination);
  for (const std::string& other : disks_->RemovableDisks()) {
    if (other == drive || disks_->DiskFreeSpace(other) < 0) continue;
    const MessageAnswer answer = messages_.Ask(
        {"No disk is in " + PrintableText(drive) + ", but a disk is mounted at " +
             PrintableText(other) + ". Write disk " + std::to_string(disk) + " there?",
         std::string(MessageText(MsgCaptionActionRequest)), MessageIcon::Question,
         MessageButtons::YesNo});
    if (answer != MessageAnswer::Yes) return false;
    // The same folder on the other disk.
    std::string moved = other;
    if (!moved.ends_with('/')) moved += '/';
    if (destination.size() > drive.size()) {
      moved += destination.substr(drive.size() + (drive.ends_with('/') ? 0 : 1));
    }
    job_->ChangeSettings([&moved](TSettingsRecord& settings) { settings.DestinationPath = moved; });
    ShowDestination();
    return true;
  }
  return false;
}

// Says which volume is missing, and where it was looked for, before anything is chosen; Locate...
// opens the chooser there, titled for that volume, until a volume is chosen or the user stops.
void TProgressWin::AskForMissingVolume() {
  const VolumeSearch& search = *job_->Search();
  for (;;) {
    const VolumeSearch::Wanted wanted = search.WantedVolume();
    const std::string folder(FolderPart(search.SearchedVolume()));
    const std::string text = PrintableText(wanted.name) +
                             (wanted.orLater ? " or a later volume is not in " : " is not in ") +
                             PrintableText(folder);
    const MessageAnswer answer = stopping_
                                     ? MessageAnswer::Cancel
                                     : messages_.Ask({text, "Volume missing", MessageIcon::Warning,
                                                      MessageButtons::LocateQuestion});
    if (answer != MessageAnswer::Retry) {
      // Stop: the search gives up, and the run ends with what it has.
      control_.Terminate();
      return;
    }
    if (LocateVolume()) return;
  }
}

void TProgressWin::CancelClick() {
  // Once the run is cancelled there is nothing left to ask.
  if (finished_ || control_.Terminated()) return;
  const bool started = !notStarted_;
  // The question changes nothing the worker reads: it stops at its next check point.
  if (started) control_.RequestHold();
  const MessageAnswer answer = messages_.Ask({std::string(MessageText(MsgCancelQuestion)),
                                              std::string(MessageText(MsgCaptionActionRequest)),
                                              MessageIcon::Question, MessageButtons::YesNo});
  if (answer == MessageAnswer::Yes && !finished_) {
    control_.Terminate();
    if (started) control_.Release();
    // The paused worker goes on to see that it was cancelled.
    if (paused_) PauseClick();
    return;
  }
  if (started) control_.Release();
}

void TProgressWin::Stop() {
  if (finished_) return;
  stopping_ = true;
  control_.Terminate();
  // A run that did not begin begins only to end at once; a paused one goes on to see the end.
  if (notStarted_ || paused_) PauseClick();
}

void TProgressWin::ChangeLocation() {
  if (finished_) return;
  const bool started = !notStarted_;
  // The run's settings change below: the worker must have stopped first.
  if (started) control_.Hold();
  try {
    switch (job_->Settings().OperationType) {
      case kOperationSolidSplit:
      case kOperationSeparateSplit:
      case kOperationBinarySplit: {
        std::string folder = dialogs_.BrowseForFolder(
            std::string(MessageText(MsgSelectDestinationTitle)), job_->Settings().DestinationPath);
        if (!folder.empty()) {
          if (folder.back() != '/') folder += '/';
          job_->ChangeSettings(
              [&folder](TSettingsRecord& settings) { settings.DestinationPath = folder; });
          ShowDestination();
        }
        break;
      }
      case kOperationCombine:
        if (!LocateVolume()) CancelClick();
        break;
      default:
        break;  // recovery volumes go where the damaged file is
    }
  } catch (const std::exception&) {
    messages_.Ask({std::string(MessageText(MsgChangePlacementFailed)),
                   std::string(MessageText(MsgCaptionError)), MessageIcon::Error,
                   MessageButtons::Ok});
  }
  if (started) control_.Release();
}

// The chooser for a volume of the set, where the search looked, titled for the volume it lacks;
// true when the user chose one, and the search goes on from it.
bool TProgressWin::LocateVolume() {
  VolumeSearch* search = job_->Search();
  const std::string searched = search->SearchedVolume();
  const VolumeSearch::Wanted wanted = search->WantedVolume();
  OpenFilesRequest request;
  request.title = wanted.name.empty() ? "Locate a volume of " +
                                            PrintableText(ReplaceExtension(NamePart(searched), ""))
                  : wanted.orLater ? "Locate " + PrintableText(wanted.name) + " or a later volume"
                                   : "Locate " + PrintableText(wanted.name);
  request.folder = std::string(FolderPart(searched));
  request.selectedFile = wanted.name.empty() ? std::string(NamePart(searched)) : wanted.name;
  request.filters = {{"All files (*.*)", "*.*"},
                     {"QZ volumes (*.s*)", "*.s*"},
                     {"Recovery data volumes (*.s*)", "*.s*"}};
  request.selectedFilter = 1;
  request.several = false;
  const std::vector<std::string> chosen = dialogs_.OpenFiles(request);
  if (chosen.empty() || chosen.front().empty()) return false;
  search->RestartSearch(chosen.front());
  return true;
}

// The dialog edits the user's options, as it does outside a run; the run takes of them what the
// user changed there and may change mid-run (TakeMidRunChanges), so this run's own choices stay
// where the user left them alone.
void TProgressWin::OptionsClick() {
  if (finished_ || !services_.editOptions) return;
  const bool started = !notStarted_;
  // The run's settings may change: the worker must have stopped first.
  if (started) control_.Hold();
  const TSettingsRecord before = services_.options->working;
  try {
    if (services_.editOptions(this)) {
      job_->ChangeSettings([&](TSettingsRecord& run) {
        TakeMidRunChanges(run, before, services_.options->working);
      });
      // The new priority applies at once (a worker that has not begun starts with it).
      const bool applied = bridge_.SetPriority(job_->Settings().ThreadPriority);
      if (started) NotePriority(applied || bridge_.Ended());
    }
  } catch (const std::exception&) {
    messages_.Ask({std::string(MessageText(MsgChangeOptionsFailed)),
                   std::string(MessageText(MsgCaptionError)), MessageIcon::Error,
                   MessageButtons::Ok});
  }
  if (started) control_.Release();
}

void TProgressWin::Finish() {
  DrawProgress();
  SetStatus(QLatin1String(kStatusDone));
  SetPauseCaption(QLatin1String(kCloseCaption));
  finished_ = true;
  elapsedTimer_->stop();
  // The worker passes one more check point on its way out.
  if (pauseHeld_) {
    pauseHeld_ = false;
    control_.Release();
  }
  accept();
}

void TProgressWin::closeEvent(QCloseEvent* event) {
  if (finished_) {
    elapsedTimer_->stop();
    event->accept();
    return;
  }
  // Closing the window during a run asks whether to cancel it; the run's end closes the window.
  event->ignore();
  CancelClick();
}

void TProgressWin::reject() {
  if (finished_) {
    QDialog::reject();
  } else {
    CancelClick();
  }
}

void TProgressWin::ElapsedTimerTimer() {
  SetValue(QLatin1String(kElapsedCaption), ElapsedText(elapsedSeconds_));
  ++elapsedSeconds_;
}

QString TProgressWin::ElapsedText(std::int64_t seconds) {
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = (seconds - hours * 3600) / 60;
  return QStringLiteral("%1:%2:%3")
      .arg(hours, 2, 10, QLatin1Char('0'))
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// --- The worker's calls.

MessageAnswer TProgressWin::AskForWorker(const MessageRequest& box) {
  // The program is ending: the worker's questions take the answer that stops safely.
  if (stopping_) return SafeAnswer(box.buttons);
  return messages_.Ask(box);
}

void TProgressWin::ShowWorkerStatus(int kind, int argument) {
  switch (kind) {
    case StatusPrompt:
      Prompt(argument);
      break;
    case StatusWorking:
    case StatusWritingHeaders:
    case StatusReadingHeaders:
    case StatusEncoding:
    case StatusMakingParity:
      // A pause the worker has not reached yet keeps its text.
      if (paused_) break;
      SetStatus(QLatin1String(kind == StatusWorking          ? kStatusWorking
                              : kind == StatusWritingHeaders ? kStatusWritingHeaders
                              : kind == StatusReadingHeaders ? kStatusReadingHeaders
                              : kind == StatusEncoding       ? kStatusEncoding
                                                             : kStatusMakingParity));
      break;
    case StatusPaused:
      SetStatus(QLatin1String(kStatusPaused));
      break;
    case StatusDone:
      Finish();
      break;
    default:
      break;
  }
}

// The gauges are drawn at most every kProgressInterval: a run that changes its percentages a
// hundred times a second waits for nothing but the note of the new values.
void TProgressWin::ShowWorkerProgress(int filePercent, int totalPercent) {
  pendingFilePercent_ = filePercent;
  pendingTotalPercent_ = totalPercent;
  if (!progressTimer_->isActive()) progressTimer_->start();
}

void TProgressWin::DrawProgress() {
  progressTimer_->stop();
  filePercent_->setValue(pendingFilePercent_);
  totalPercent_->setValue(pendingTotalPercent_);
  if (services_.notices != nullptr) services_.notices->Progress(pendingTotalPercent_);
}

void TProgressWin::ShowWorkerFileName(const std::string& path, int volumeNumber) {
  SetValue(QLatin1String(kFileNameCaption), PathText(std::string(NamePart(path))));
  if (job_->Settings().OperationType == kOperationCombine) {
    SetValue(QLatin1String(kSetNameCaption), SetNameOf(job_->Search()->SearchedVolume()));
  }
  SetValue(QLatin1String(kVolumeCaption), QString::number(volumeNumber));
}

std::string TProgressWin::BrowseForWorker(const std::string& title,
                                          const std::string& initialFolder) {
  return dialogs_.BrowseForFolder(title, initialFolder);
}

// --- What the window shows.

void TProgressWin::SetPauseCaption(const QString& caption) {
  pause_->setText(caption);
  pause_->setAccessibleName(AccessibleCaption(caption));
}

// Where the run writes; a long path is elided in the middle, whole in the tooltip.
void TProgressWin::ShowDestination() {
  SetValue(QLatin1String(kDestinationCaption), PathText(job_->Settings().DestinationPath));
}

void TProgressWin::SetStatus(const QString& text) { SetValue(QLatin1String(kStatusCaption), text); }

void TProgressWin::SetValue(const QString& caption, const QString& value) {
  for (auto& [name, label] : values_) {
    if (name != caption) continue;
    if (auto* elided = qobject_cast<ElidedLabel*>(label)) {
      elided->SetFullText(value);
      continue;
    }
    label->setText(value);
    label->setToolTip(value);
    label->setAccessibleName(value);
  }
}

QString TProgressWin::ValueText(const QString& caption) const {
  for (const auto& [name, label] : values_) {
    if (name != caption) continue;
    if (const auto* elided = qobject_cast<const ElidedLabel*>(label)) return elided->FullText();
    return label->text();
  }
  return {};
}

QString TProgressWin::PauseCaption() const { return pause_->text(); }
int TProgressWin::FilePercent() const { return filePercent_->value(); }
int TProgressWin::TotalPercent() const { return totalPercent_->value(); }

}  // namespace kelvane
