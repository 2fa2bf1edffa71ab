// The progress window with the real split and combine workers on small files, without a display
// (platform offscreen). Message boxes and file dialogs are answered by scripts; a file system whose
// source reads can be stopped at a gate holds a run in the middle where a test needs it there.

#include "ui/progress_window.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "formats/recovery_record.h"
#include "run/source_list.h"
#include "settings/convert.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "shell/thread_priority.h"
#include "split/recovery_job.h"
#include "support/faulty_files.h"
#include "support/test_drives.h"
#include "ui/qt_dialogs.h"
#include "ui/run_notices.h"
#include "ui_doubles.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Distinct, position-dependent bytes, so that a piece in the wrong place shows.
std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 17 + i / 251) & 0xFF);
  return bytes;
}

// Sounds as the run asks for them, from any thread.
class RecordingSounds final : public SoundBackend {
 public:
  bool Available() const override { return true; }
  bool PlayFile(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    played_.push_back(path);
    return true;
  }
  void Beep() override {}
  std::vector<std::string> Played() const {
    const std::lock_guard lock(mutex_);
    return played_;
  }
  void Clear() {
    const std::lock_guard lock(mutex_);
    played_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> played_;
};

// The real files; reads of the gated file note their size and the reading thread's nice value,
// and once the gate closes (after a given number of reads) they wait until it opens.
class GatedFileSystem final : public ForwardingFileSystem {
 public:
  // Starts afresh with `path` as the gated file (and no flush counted); a negative count never
  // closes the gate.
  void GateAfter(const std::string& path, int reads) {
    const std::lock_guard lock(mutex_);
    gated_ = path;
    openReads_ = reads;
    sizes_.clear();
    nice_.clear();
    flushes_ = 0;
  }
  void Open() {
    {
      const std::lock_guard lock(mutex_);
      openReads_ = -1;
    }
    changed_.notify_all();
  }
  bool Waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_;
  }
  std::vector<std::int64_t> ReadSizes() const {
    const std::lock_guard lock(mutex_);
    return sizes_;
  }
  std::vector<int> ReadNice() const {
    const std::lock_guard lock(mutex_);
    return nice_;
  }

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string* error) override {
    std::unique_ptr<File> file = ForwardingFileSystem::Open(path, mode, error);
    const std::lock_guard lock(mutex_);
    if (!file || path != gated_) return file;
    return std::make_unique<GatedFile>(std::move(file), *this);
  }
  std::unique_ptr<PendingFile> BeginOutput(const std::string& path, bool reopenable,
                                           std::string* error) override {
    std::unique_ptr<PendingFile> file = ForwardingFileSystem::BeginOutput(path, reopenable, error);
    if (!file) return file;
    return std::make_unique<CountedOutput>(std::move(file), flushes_);
  }
  // Flushes of every output so far.
  int Flushes() const { return flushes_; }

 private:
  // An output whose flushes are counted.
  class CountedOutput final : public PendingFile {
   public:
    CountedOutput(std::unique_ptr<PendingFile> inner, std::atomic<int>& flushes)
        : inner_(std::move(inner)), flushes_(flushes) {}
    std::int64_t Read(void* buffer, std::int64_t size) override {
      return inner_->Read(buffer, size);
    }
    std::int64_t Write(const void* buffer, std::int64_t size) override {
      return inner_->Write(buffer, size);
    }
    bool Seek(std::int64_t position) override { return inner_->Seek(position); }
    std::int64_t Position() const override { return inner_->Position(); }
    std::int64_t Size() const override { return inner_->Size(); }
    bool Flush() override {
      ++flushes_;
      return inner_->Flush();
    }
    bool DropCachedPages(std::int64_t offset, std::int64_t length) override {
      return inner_->DropCachedPages(offset, length);
    }
    bool Truncate(std::int64_t size) override { return inner_->Truncate(size); }
    int LastError() const override { return inner_->LastError(); }
    OutputResult Publish(const PublishRule& rule) override { return inner_->Publish(rule); }
    bool Published() const override { return inner_->Published(); }
    void Discard() override { inner_->Discard(); }
    bool Park() override { return inner_->Park(); }
    bool Resume() override { return inner_->Resume(); }
    std::uint32_t Mode() const override { return inner_->Mode(); }
    FileKey Key() const override { return inner_->Key(); }
    const std::string& FinalPath() const override { return inner_->FinalPath(); }

   private:
    std::unique_ptr<PendingFile> inner_;
    std::atomic<int>& flushes_;
  };

  class GatedFile final : public File {
   public:
    GatedFile(std::unique_ptr<File> inner, GatedFileSystem& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    std::int64_t Read(void* buffer, std::int64_t size) override {
      owner_.Pass(size);
      return inner_->Read(buffer, size);
    }
    std::int64_t Write(const void* buffer, std::int64_t size) override {
      return inner_->Write(buffer, size);
    }
    bool Seek(std::int64_t position) override { return inner_->Seek(position); }
    std::int64_t Position() const override { return inner_->Position(); }
    std::int64_t Size() const override { return inner_->Size(); }

   private:
    std::unique_ptr<File> inner_;
    GatedFileSystem& owner_;
  };

  void Pass(std::int64_t size) {
    std::unique_lock lock(mutex_);
    errno = 0;
    nice_.push_back(sched_getscheduler(0) == SCHED_IDLE
                        ? 99
                        : getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
    sizes_.push_back(size);
    if (openReads_ < 0 || static_cast<int>(sizes_.size()) <= openReads_) return;
    waiting_ = true;
    changed_.wait(lock, [this] { return openReads_ < 0; });
    waiting_ = false;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string gated_;
  int openReads_ = -1;
  bool waiting_ = false;
  std::vector<std::int64_t> sizes_;
  std::vector<int> nice_;
  std::atomic<int> flushes_{0};
};

MessageAnswer AgreeTo(const MessageRequest& box) {
  return box.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

}  // namespace

class ProgressWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void SplitAndCombineRunToTheEnd();
  void PauseThenCancelNoStaysPausedYesEndsTheRun();
  void OptionsDuringARunKeepTheShapeOfTheJob();
  void OptionsReachARunOnlyWhereTheUserChangedThem();
  void LocationDuringACombineFindsAVolumeElsewhere();
  void StopAtAMissingVolumeEndsTheRunWithoutAChooser();
  void DiskPromptsSayWhatTheyFound();
  void TheWindowShowsWhereTheRunWritesAndWhichSet();
  void RemovableRunStopsAtTheFirstPromptWithStart();
  void RecoveryVolumesRepairADamagedCopy();
  void ElapsedTimeIsShownAsHoursMinutesSeconds_data();
  void ElapsedTimeIsShownAsHoursMinutesSeconds();
  void EveryControlHasAnAccessibleName();
  void ARefusedSpeedIsSaidAndTheWindowResizes();
  void ParityFilesAreMadeWhileTheWindowShowsTheRun();

 private:
  std::string Path(const std::string& name) const {
    return folder_->filePath(QString::fromStdString(name)).toStdString();
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The user's options: volumes and blocks of the given sizes; sounds on.
  void UseOptions(const std::string& volumeSize, const std::string& blockSize, bool flush) {
    options_.current.MaxVolCheckSel = kCustomSizeChoice;
    options_.current.CustomMaxVolume = volumeSize;
    options_.current.IOBlockSizeSel = kCustomSizeChoice;
    options_.current.CustomIOBlockSize = blockSize;
    options_.current.FlushDiskBuffers = ToLongBool(flush);
    options_.current.MoveToBin = kFalse;  // a deleted volume goes for good, not to a Trash
    options_.current.UseSounds = kTrue;
    options_.current.PromptSound = "prompt.wav";
    options_.current.FinishSound = "finish.wav";
    Reconvert();
  }
  void Reconvert() {
    QCOMPARE(TryConvertOptions(options_.current, options_.working, options_.format),
             int{kConvertOk});
  }
  // The run's settings as the main window prepares a split of `files` into folder `out`.
  void PrepareSplit(const std::vector<std::string>& files, const std::string& out) {
    sources_.Clear();
    AddSourcesHooks hooks;
    sources_.AddSources(files, hooks);
    fs::create_directories(Path(out));
    run_ = options_.working;
    run_.OperationType = kOperationSolidSplit;
    run_.SelfJoining = kFalse;
    run_.SetName = "set";
    run_.DestinationPath = Path(out) + "/";
  }
  void PrepareCombine(const std::string& volume, const std::string& out) {
    sources_.Clear();
    AddSourcesHooks hooks;
    sources_.AddSources({volume}, hooks);
    run_ = options_.working;
    run_.OperationType = kOperationCombine;
    run_.DestinationPath = Path(out) + "/";
  }
  std::unique_ptr<TProgressWin> MakeWindow() {
    RunRequest run;
    run.settings = run_;
    run.options = options_.current;
    run.sources = sources_;
    if (run_.OperationType == kOperationRecoveryVolumes) run.recovery = recovery_;
    ProgressServices services;
    services.messages = &messages_;
    services.dialogs = &dialogs_;
    services.storage = storage_.get();
    services.options = &options_;
    services.editOptions = editOptions_;
    services.sounds = &sounds_;
    services.run.disks = disks_;
    services.run.files = &files_;
    services.run.programPath = "/usr/bin/kelva";
    services.notices = &notices_;
    // Nothing is registered with the desktop of the user running the tests.
    services.run.registerFileType = [](const TExtRegInfo&) { return Status(); };
    services.run.launchFile = [this](const std::string& path) {
      launched_.push_back(path);
      return true;
    };
    return std::make_unique<TProgressWin>(nullptr, std::move(run), std::move(services));
  }
  // Runs the window modally to the end; a run that does not end fails the test program.
  struct RecordingNotices final : RunNotices {
    std::vector<int> progress;
    void Progress(int percent) override { progress.push_back(percent); }
    void RunEnded(const RunOutcome&) override {}
  } notices_;
  // The whole destination, as the tooltip and screen readers have it (the label elides it).
  static QString Destination(const TProgressWin& window) {
    return window.ValueText("Destination:");
  }
  RunResult RunToEnd(TProgressWin& window) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { qFatal("the run did not end within 120 s"); });
    watchdog.start(120000);
    return window.Run();
  }
  void SplitInto(const std::vector<std::string>& files, const std::string& out) {
    PrepareSplit(files, out);
    auto window = MakeWindow();
    QCOMPARE(RunToEnd(*window), RunResult::Done);
  }

  std::unique_ptr<QTemporaryDir> folder_;
  ScriptedPresenter messages_;
  ScriptedDialogs dialogs_;
  RecordingSounds sounds_;
  GatedFileSystem files_;
  DiskServices* disks_ = nullptr;
  SourceList sources_;
  RecoveryJob recovery_;
  std::unique_ptr<SettingsFile> storage_;
  OptionsState options_;  // the user's options
  TSettingsRecord run_;   // the run's own settings, as the main window hands them over
  std::function<bool(QWidget*)> editOptions_;
  std::vector<std::string> launched_;
};

void ProgressWindowTest::init() {
  notices_.progress.clear();
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  messages_ = {};
  messages_.answer = AgreeTo;
  dialogs_ = {};
  sounds_.Clear();
  files_.GateAfter({}, -1);
  disks_ = nullptr;
  sources_.Clear();
  recovery_ = {};
  editOptions_ = nullptr;
  launched_.clear();
  storage_ = std::make_unique<SettingsFile>(
      folder_->filePath(QStringLiteral("Kelvane.conf")).toStdString());
  options_ = OptionsState{};
  LoadDefaultOptions(options_);
  run_ = options_.working;
}

void ProgressWindowTest::cleanup() { folder_.reset(); }

void ProgressWindowTest::SplitAndCombineRunToTheEnd() {
  const std::string a = Pattern(10000, 1);
  const std::string b = Pattern(5000, 2);
  UseOptions("4000", "1024", false);
  PrepareSplit({Write("src/a.bin", a), Write("src/b.bin", b)}, "out");
  auto split = MakeWindow();
  QCOMPARE(RunToEnd(*split), RunResult::Done);
  QVERIFY(split->IsFinished());
  QVERIFY(!split->isVisible());
  QCOMPARE(split->ValueText("Status:"), QStringLiteral("Done"));
  QCOMPARE(split->PauseCaption(), QStringLiteral("Close"));
  QCOMPARE(split->ValueText("Operation:"), QStringLiteral("Split"));
  QCOMPARE(split->ValueText("Set name:"), QStringLiteral("set"));
  QCOMPARE(split->ValueText("File name:"), QStringLiteral("b.bin"));
  QCOMPARE(split->TotalPercent(), 100);
  // The task bar followed, up to the end.
  QVERIFY(!notices_.progress.empty());
  QCOMPARE(notices_.progress.back(), 100);
  QVERIFY(std::is_sorted(notices_.progress.begin(), notices_.progress.end()));
  QCOMPARE(split->Outcome().Summary().text, "4 volume(s) written to " + Path("out") + "/");
  QVERIFY(messages_.boxes.empty());
  QCOMPARE(sounds_.Played(), std::vector<std::string>{"finish.wav"});
  const auto& report = dynamic_cast<const PreparedSplit&>(*split->Job()).Report();
  QCOMPARE(report.volumes.size(), std::size_t{4});  // 15000 bytes and the records
  QCOMPARE(options_.current.ReggedExt, 4);          // the volume file types it registered stay

  // Combined from its second volume, with the launch question after the set is rebuilt.
  options_.current.LaunchAfterRecombine = kTrue;
  Reconvert();
  PrepareCombine(Path("out/set.s2"), "rebuilt");
  auto combine = MakeWindow();
  QCOMPARE(RunToEnd(*combine), RunResult::Done);
  QCOMPARE(ReadWhole(Path("rebuilt/a.bin")), a);
  QCOMPARE(ReadWhole(Path("rebuilt/b.bin")), b);
  QCOMPARE(combine->ValueText("Operation:"), QStringLiteral("Combine"));
  QCOMPARE(combine->ValueText("Set name:"), QStringLiteral("set"));
  QCOMPARE(messages_.Texts(), std::vector<std::string>{"Launch combined file(s)?"});
  QCOMPARE(launched_, (std::vector<std::string>{Path("rebuilt/a.bin"), Path("rebuilt/b.bin")}));
}

void ProgressWindowTest::PauseThenCancelNoStaysPausedYesEndsTheRun() {
  UseOptions("1000000", "1024", true);  // block by block: one read per block
  const std::string source = Write("src/big.bin", Pattern(64 * 1024, 3));
  PrepareSplit({source}, "out");
  files_.GateAfter(source, 4);
  auto window = MakeWindow();
  window->show();
  QTRY_VERIFY(files_.Waiting());  // the worker is inside its fifth read

  window->PauseClick();
  QVERIFY(window->IsPaused());
  QCOMPARE(window->PauseCaption(), QStringLiteral("&Continue"));
  QCOMPARE(window->ValueText("Status:"), QStringLiteral("Paused, press \"Continue\"..."));

  messages_.answer = [](const MessageRequest&) { return MessageAnswer::No; };
  window->CancelClick();
  QCOMPARE(messages_.boxes.size(), std::size_t{1});
  QCOMPARE(messages_.boxes[0].text, std::string("Do you want to cancel the current operation?"));
  QCOMPARE(messages_.boxes[0].caption, std::string("Action request"));
  QVERIFY(messages_.boxes[0].icon == MessageIcon::Question);

  // The worker leaves its read and stops at its next check point: the run stays paused.
  files_.Open();
  QTest::qWait(300);
  const std::size_t reads = files_.ReadSizes().size();
  QTest::qWait(300);
  QCOMPARE(files_.ReadSizes().size(), reads);
  QVERIFY(reads < 64);
  QVERIFY(window->isVisible());
  QVERIFY(!window->IsFinished());
  QVERIFY(window->IsPaused());
  QCOMPARE(window->ValueText("Status:"), QStringLiteral("Paused, press \"Continue\"..."));

  // Closing the window asks the same question; Yes ends the run, which closes the window. The
  // unfinished volume never got its name, and nothing of it is left.
  messages_.answer = AgreeTo;
  window->close();
  QTRY_VERIFY(window->IsFinished());
  QVERIFY(!window->isVisible());
  QCOMPARE(window->Join(), RunResult::Cancelled);
  QCOMPARE(messages_.boxes[1].text, messages_.boxes[0].text);
  QCOMPARE(messages_.boxes.size(), std::size_t{2});
  QVERIFY(fs::is_empty(Path("out")));
}

void ProgressWindowTest::OptionsDuringARunKeepTheShapeOfTheJob() {
  // Uuencoded volumes of a solid split, read block by block at normal priority.
  options_.current.DoUUE = kTrue;
  options_.current.UUEAfter = kTrue;
  options_.current.UUEFirst = kFalse;
  options_.current.OperationSpeedSel = 3;
  UseOptions("30000", "4096", true);
  const std::string bytes = Pattern(64 * 1024, 4);
  const std::string source = Write("src/data.bin", bytes);
  PrepareSplit({source}, "out");
  files_.GateAfter(source, 2);
  std::size_t readsInDialog = 0;
  std::atomic<bool> gateOpened{false};
  bool openedBeforeDialog = false;
  bool workerStood = false;
  editOptions_ = [&](QWidget*) {
    // Open only once the worker has stopped, which it can only after the gate opened; nothing
    // moves while the dialog is open.
    openedBeforeDialog = gateOpened;
    readsInDialog = files_.ReadSizes().size();
    QTest::qSleep(100);
    workerStood = files_.ReadSizes().size() == readsInDialog;
    options_.current.IOBlockSizeSel = 0;     // 1024 bytes
    options_.current.OperationSpeedSel = 1;  // lowest
    options_.current.DoUUE = kFalse;         // uuencoding off in the middle of a set
    Reconvert();
    return true;
  };
  auto window = MakeWindow();
  window->show();
  QTRY_VERIFY(files_.Waiting());
  // The gate opens a moment after Options is pressed: Options waits for the worker to stop.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gateOpened = true;
    files_.Open();
  });
  window->OptionsClick();
  opener.join();
  QVERIFY(openedBeforeDialog);
  QVERIFY(workerStood);
  const TSettingsRecord& during = window->Job()->Settings();
  QCOMPARE(during.IOBlockSize, 4096);
  QVERIFY(IsSet(during.DoUUE));
  QVERIFY(IsSet(during.UUEAfter));
  QVERIFY(!IsSet(during.UUEFirst));
  QCOMPARE(during.ThreadPriority, std::uint8_t{1});

  QTRY_VERIFY_WITH_TIMEOUT(window->IsFinished(), 60000);
  QCOMPARE(window->Join(), RunResult::Done);
  // The old block size to the end, and every volume uuencoded.
  const std::vector<std::int64_t> sizes = files_.ReadSizes();
  QVERIFY(std::count(sizes.begin() + static_cast<std::ptrdiff_t>(readsInDialog), sizes.end(),
                     std::int64_t{4096}) >= 8);
  QCOMPARE(*std::max_element(sizes.begin(), sizes.end()), std::int64_t{4096});
  const auto& report = dynamic_cast<const PreparedSplit&>(*window->Job()).Report();
  // Only the encoded parts were put in place, never the volumes they were made from.
  QVERIFY(report.volumes.empty());
  QVERIFY(report.encoded.size() >= 3);
  for (const auto& entry : fs::directory_iterator(Path("out"))) {
    QVERIFY(entry.path().extension() == ".uue");
  }
  // The new priority applies at once (when the system let the run start at normal priority).
  const std::vector<int> nice = files_.ReadNice();
  if (nice.front() == 0 && readsInDialog < nice.size()) QCOMPARE(nice.back(), 10);
}

void ProgressWindowTest::LocationDuringACombineFindsAVolumeElsewhere() {
  const std::string bytes = Pattern(30000, 5);
  UseOptions("12000", "4096", false);
  SplitInto({Write("src/movie.bin", bytes)}, "out");
  fs::create_directories(Path("elsewhere"));
  fs::rename(Path("out/set.s3"), Path("elsewhere/set.s3"));

  // The missing volume is named before anything is chosen; Locate... opens the chooser, whose
  // Cancel brings the question back, and the second chooser points at the volume.
  dialogs_.files = {{}, {Path("elsewhere/set.s3")}};
  messages_.answer = [](const MessageRequest& box) {
    return box.buttons == MessageButtons::LocateQuestion ? MessageAnswer::Retry : MessageAnswer::Ok;
  };
  PrepareCombine(Path("out/set.s1"), "rebuilt");
  auto window = MakeWindow();
  QCOMPARE(RunToEnd(*window), RunResult::Done);
  QCOMPARE(ReadWhole(Path("rebuilt/movie.bin")), bytes);
  // No volume said it was the last: the one after the highest seen, or a later one, is missing.
  const std::string named = "set.s3 or a later volume is not in " + Path("out") + "/";
  QCOMPARE(messages_.Texts(), (std::vector<std::string>{named, named}));
  QCOMPARE(messages_.boxes[0].caption, std::string("Volume missing"));
  QCOMPARE(dialogs_.openRequests.size(), std::size_t{2});
  const OpenFilesRequest& request = dialogs_.openRequests[0];
  QCOMPARE(request.title, std::string("Locate set.s3 or a later volume"));
  QCOMPARE(request.folder, Path("out") + "/");
  QCOMPARE(request.selectedFile, std::string("set.s3"));
  QCOMPARE(request.selectedFilter, 1);
  QVERIFY(!request.several);
  QStringList filters;
  for (const FileFilter& filter : request.filters)
    filters << QString::fromStdString(filter.description + "|" + filter.pattern);
  QCOMPARE(filters, (QStringList{"All files (*.*)|*.*", "QZ volumes (*.s*)|*.s*",
                                 "Recovery data volumes (*.s*)|*.s*"}));
}

void ProgressWindowTest::TheWindowShowsWhereTheRunWritesAndWhichSet() {
  UseOptions("12000", "4096", false);
  SplitInto({Write("src/movie.bin", Pattern(30000, 8))}, "out");
  PrepareCombine(Path("out/set.s1"), "rebuilt");
  run_.SetName = "the last split";  // what the options remember: no business of a combine
  auto window = MakeWindow();
  window->show();
  QCOMPARE(window->ValueText("Set name:"), QStringLiteral("set"));
  QCOMPARE(Destination(*window), QString::fromStdString(Path("rebuilt") + "/"));
  QCOMPARE(RunToEnd(*window), RunResult::Done);
}

// Start with no disk in the drive says so, each time; a disk that was mounted in another folder
// is named and offered, and the run goes on there.
void ProgressWindowTest::DiskPromptsSayWhatTheyFound() {
  UseOptions("100000", "1024", false);
  const std::string bytes = Pattern(20000, 9);
  PrepareSplit({Write("src/disk.bin", bytes)}, "floppy");
  fs::create_directories(Path("other"));
  TestDriveTable drives;
  drives.SetDrive(Path("floppy"), {DriveRemovable, 1457664, false});
  drives.SetDrive("/", {DriveFixed, std::int64_t{1} << 40, true});
  disks_ = &drives;
  std::vector<std::string> offered;
  messages_.answer = [&offered](const MessageRequest& box) {
    if (box.buttons != MessageButtons::YesNo) return MessageAnswer::Ok;
    offered.push_back(box.text);
    return MessageAnswer::Yes;
  };
  auto window = MakeWindow();
  window->show();
  QTRY_COMPARE(window->PauseCaption(), QStringLiteral("&Start"));
  const QString insert = QString::fromStdString("Insert disk 1 in drive " + Path("floppy"));
  QCOMPARE(window->ValueText("Status:"), insert);
  for (const char* looked : {"2", "3"}) {
    window->PauseClick();  // Start, with no disk
    QTRY_COMPARE(window->ValueText("Status:"),
                 QString::fromStdString("No disk found in " + Path("floppy") + " (looked " +
                                        looked + " times). ") +
                     insert + QStringLiteral(", then press Start."));
    QCOMPARE(window->PauseCaption(), QStringLiteral("&Start"));
  }

  // The user's disk went to another folder.
  drives.SetDrive(Path("other"), {DriveRemovable, 1457664, true});
  window->PauseClick();
  QCOMPARE(RunToEnd(*window), RunResult::Done);
  QCOMPARE(offered, std::vector<std::string>{"No disk is in " + Path("floppy") +
                                             ", but a disk is mounted at " + Path("other") +
                                             ". Write disk 1 there?"});
  QVERIFY(fs::exists(Path("other/set.s1")));
  QCOMPARE(Destination(*window), QString::fromStdString(Path("other") + "/"));
}

void ProgressWindowTest::StopAtAMissingVolumeEndsTheRunWithoutAChooser() {
  const std::string bytes = Pattern(30000, 7);
  UseOptions("12000", "4096", false);
  SplitInto({Write("src/movie.bin", bytes)}, "out");
  fs::remove(Path("out/set.s2"));
  messages_.answer = [](const MessageRequest& box) {
    return box.buttons == MessageButtons::LocateQuestion ? MessageAnswer::Cancel
                                                         : MessageAnswer::Ok;
  };
  PrepareCombine(Path("out/set.s1"), "rebuilt");
  auto window = MakeWindow();
  QCOMPARE(RunToEnd(*window), RunResult::Cancelled);
  // The last volume was seen: exactly the second is missing. The engine's notice follows.
  QCOMPARE(messages_.Texts(), (std::vector<std::string>{"set.s2 is not in " + Path("out") + "/",
                                                        "The set of " + Path("out/set.s1") +
                                                            " is incomplete; missing: volume 2."}));
  QVERIFY(dialogs_.openRequests.empty());
  QVERIFY(!fs::exists(Path("rebuilt/movie.bin")));
  QCOMPARE(window->Outcome().Summary().text.substr(0, 36),
           std::string("combine stopped: volumes are missing"));
}

void ProgressWindowTest::RemovableRunStopsAtTheFirstPromptWithStart() {
  UseOptions("100000", "1024", false);
  const std::string bytes = Pattern(20000, 6);
  PrepareSplit({Write("src/disk.bin", bytes)}, "floppy");
  TestDriveTable drives;
  drives.SetDrive(Path("floppy"), {DriveRemovable, 1457664, true});
  drives.SetDrive("/", {DriveFixed, std::int64_t{1} << 40, true});
  disks_ = &drives;
  auto window = MakeWindow();
  window->show();
  QTRY_COMPARE(window->PauseCaption(), QStringLiteral("&Start"));
  QVERIFY(window->IsPaused());
  QCOMPARE(window->ValueText("Status:"),
           QString::fromStdString("Insert disk 1 in drive " + Path("floppy")));
  QCOMPARE(sounds_.Played(), std::vector<std::string>{"prompt.wav"});
  QTest::qWait(200);
  QVERIFY(!fs::exists(Path("floppy/set.s1")));  // nothing written before Start

  window->PauseClick();
  QCOMPARE(window->PauseCaption(), QStringLiteral("&Pause"));
  QTRY_VERIFY(window->IsFinished());
  QCOMPARE(window->Join(), RunResult::Done);
  QCOMPARE(sounds_.Played(), (std::vector<std::string>{"prompt.wav", "finish.wav"}));
  QVERIFY(fs::exists(Path("floppy/set.s1")));
}

// A paused run and the Options dialog: what the user changes there reaches the run (flushing
// starts with the next transfer) and stays the user's after the run; what the user leaves alone
// keeps the run's own values, the confirmation's choices among them, which never reach the user's
// options.
void ProgressWindowTest::OptionsReachARunOnlyWhereTheUserChangedThem() {
  options_.current.IOBlockSizeSel = kCustomSizeChoice;
  options_.current.CustomIOBlockSize = "1024";
  options_.current.MoveToBin = kFalse;
  Reconvert();
  const std::string source = Write("src/photos.tar", Pattern(100 * 1024, 5));
  PrepareSplit({source}, "out");
  run_.MaxVolumeSize = 30000;  // chosen in the confirmation, for this run only
  run_.SetName = "photos";
  files_.GateAfter(source, 1);
  editOptions_ = [&](QWidget*) {
    options_.current.FlushDiskBuffers = kTrue;
    options_.current.DefaultSplitDir = "/data/new volumes";
    Reconvert();
    return true;
  };
  auto window = MakeWindow();
  window->show();
  QTRY_VERIFY(files_.Waiting());  // the worker is inside the second volume's first read
  window->PauseClick();
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    files_.Open();
  });
  window->OptionsClick();  // waits for the worker to stop at its check point
  opener.join();
  const int flushesBefore = files_.Flushes();
  const TSettingsRecord& during = window->Job()->Settings();
  QVERIFY(IsSet(during.FlushDiskBuffers));
  QCOMPARE(during.DefaultSplitDir, std::string("/data/new volumes"));
  QCOMPARE(during.MaxVolumeSize, std::int64_t{30000});  // the stored 1.44 MB was not touched
  QCOMPARE(during.SetName, std::string("photos"));

  window->PauseClick();  // continue
  QTRY_VERIFY_WITH_TIMEOUT(window->IsFinished(), 60000);
  QCOMPARE(window->Join(), RunResult::Done);
  QCOMPARE(flushesBefore, 0);
  QVERIFY(files_.Flushes() > 0);
  QCOMPARE(fs::file_size(Path("out/photos.s1")), std::uintmax_t{30000});
  // The user's options keep what the user changed, and only that.
  QVERIFY(IsSet(options_.current.FlushDiskBuffers));
  QCOMPARE(options_.current.DefaultSplitDir, std::string("/data/new volumes"));
  QCOMPARE(options_.working.MaxVolumeSize, std::int64_t{1457664});
  QCOMPARE(options_.working.SetName, std::string());
}

void ProgressWindowTest::RecoveryVolumesRepairADamagedCopy() {
  UseOptions("100000", "1024", false);
  const std::string intact = Pattern(50000, 7);
  std::string damaged = intact;
  for (std::size_t i = 1000; i < 1100; ++i) damaged[i] = '\0';
  for (std::size_t i = 40000; i < 40010; ++i) damaged[i] = '\0';
  const std::string copy = Write("damaged/report.doc", damaged);
  const std::string record = Path("damaged/report.qzr");
  QCOMPARE(AppendToRecoveryRecord(record, copy, {{1000, 100}, {40000, 10}}), ProfileError::kNone);
  fs::create_directories(Path("recovery"));
  const RecoveryIntakeResult intake =
      RecoveryIntake(record, Write("intact/report.doc", intact), Path("recovery"), run_, messages_);
  QVERIFY(intake.accepted);
  recovery_ = intake.job;
  auto generate = MakeWindow();
  QCOMPARE(generate->ValueText("Operation:"), QString());  // filled when shown
  QCOMPARE(RunToEnd(*generate), RunResult::Done);
  QCOMPARE(generate->ValueText("Operation:"), QStringLiteral("Recovery"));
  QVERIFY(QString::fromStdString(messages_.boxes.back().text)
              .startsWith("Recovery volume(s) has been generated successfully!"));

  PrepareCombine(Path("recovery/report.s1"), "unused");
  auto repair = MakeWindow();
  QCOMPARE(RunToEnd(*repair), RunResult::Done);
  QCOMPARE(ReadWhole(copy), intact);
  // The damaged copy lies outside the combine's destination: the question says so on a line of
  // its own.
  QVERIFY(messages_.boxes.back().text.starts_with("These recovery volumes will patch the file " +
                                                  copy + ". Go on?\n"));
}

void ProgressWindowTest::ElapsedTimeIsShownAsHoursMinutesSeconds_data() {
  QTest::addColumn<qint64>("seconds");
  QTest::addColumn<QString>("text");
  QTest::newRow("start") << qint64{0} << "00:00:00";
  QTest::newRow("an hour and a bit") << qint64{3725} << "01:02:05";
  QTest::newRow("ten hours") << qint64{36000} << "10:00:00";
  QTest::newRow("hours take more digits") << qint64{360061} << "100:01:01";
}

void ProgressWindowTest::ElapsedTimeIsShownAsHoursMinutesSeconds() {
  QFETCH(qint64, seconds);
  QFETCH(QString, text);
  QCOMPARE(TProgressWin::ElapsedText(seconds), text);
}

void ProgressWindowTest::EveryControlHasAnAccessibleName() {
  PrepareSplit({Write("src/a.bin", "a")}, "out");
  auto window = MakeWindow();
  QStringList buttons;
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    QVERIFY(!button->accessibleName().contains('&'));
    buttons << button->accessibleName();
  }
  QCOMPARE(buttons, (QStringList{"Pause", "Location...", "Options...", "Cancel"}));
  QCOMPARE(window->windowTitle(), QStringLiteral("Processing..."));
  QCOMPARE(window->ValueText("Elapsed time:"), QStringLiteral("00:00:00"));
  // Without an options dialog there is nothing for the Options button to open.
  QVERIFY(!window->findChild<QPushButton*>("Options")->isEnabled());
}

// A speed the system refuses is said in the window, not swallowed; the window may be made wider
// and a long name then shows more of itself.
void ProgressWindowTest::ARefusedSpeedIsSaidAndTheWindowResizes() {
  bool raiseAllowed = false;
  std::thread([&] {
    raiseAllowed = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -20) == 0;
  }).join();
  UseOptions("100000", "1024", false);
  PrepareSplit({Write("src/a.bin", Pattern(5000, 4))}, "out");
  run_.ThreadPriority = ThreadTimeCritical;
  auto window = MakeWindow();
  window->show();
  const QSize opened = window->size();
  window->resize(opened.width() + 300, opened.height() + 100);
  QTRY_COMPARE(window->width(), opened.width() + 300);
  QCOMPARE(RunToEnd(*window), RunResult::Done);
  const auto* notice = window->findChild<QLabel*>(QStringLiteral("PriorityNotice"));
  QVERIFY(notice != nullptr);
  QCOMPARE(notice->isHidden(), raiseAllowed);
  if (!raiseAllowed) {
    QCOMPARE(notice->text().toStdString(), PriorityRefusedNotice(ThreadTimeCritical));
  }
}

// The parity files are part of the split: while they are made the window says so and names them,
// and it closes only once they are written.
void ProgressWindowTest::ParityFilesAreMadeWhileTheWindowShowsTheRun() {
  UseOptions("3000", "512", false);
  const std::string source = Write("src/data.bin", Pattern(7000, 7));
  PrepareSplit({source}, "out");
  run_.Parity = "1";
  files_.GateAfter(Path("out/set.s1"), 0);  // the parity's first read of volume 1 waits
  auto window = MakeWindow();
  window->show();
  QTRY_VERIFY(files_.Waiting());
  QTRY_COMPARE(window->ValueText("Status:"), QStringLiteral("Making parity files..."));
  QTRY_COMPARE(window->ValueText("File name:"), QStringLiteral("set.kvpar1"));
  QVERIFY(!window->IsFinished());
  QVERIFY(sounds_.Played().empty());  // the finish sound waits for the parity too

  files_.Open();
  QTRY_VERIFY(window->IsFinished());
  QCOMPARE(window->Join(), RunResult::Done);
  QVERIFY(fs::exists(Path("out/set.kvpar1")));
}

}  // namespace kelvane

QTEST_MAIN(kelvane::ProgressWindowTest)
#include "progress_window_test.moc"
