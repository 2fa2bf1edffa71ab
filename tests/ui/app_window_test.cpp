// The main window driven without a display (platform offscreen): its seams answer the dialogs.

#include "ui/app_window.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "formats/coding.h"
#include "formats/file.h"
#include "formats/recovery_record.h"
#include "formats/volume_names.h"
#include "formats/volume_records.h"
#include "jobs/stored_options.h"
#include "settings/convert.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "settings/size_text.h"
#include "shell/message_texts.h"
#include "ui/controls.h"
#include "ui/elided_label.h"
#include "ui/outcome_panel.h"
#include "ui/product.h"
#include "ui/qt_dialogs.h"
#include "ui/run_notices.h"
#include "ui_doubles.h"

namespace kelvane {

// Each test builds a TAppWindow from services answered by the fixture's own members, then drives
// it through slots, events and child widgets found by object name.
class AppWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void RunButtonsFollowListAndDestination_data();
  void RunButtonsFollowListAndDestination();
  void SplitProposesTheSetName_data();
  void SplitProposesTheSetName();
  void SplitHandsOverTheRunWithItsOwnSettings();
  void CancelledConfirmationStartsNothing();
  void CombineHandsOverTheVolumesFolder();
  void CommandLineNamesAreAddedAtStart();
  void DroppedFileUrlsAreAdded();
  void RemoveKeepsListAndTotalsInStep();
  void RemoveAllEmptiesEverything();
  void BadNamesAreNamedOnceAndTheListFollows();
  void AddPassRunsOffTheUiThread_data();
  void AddPassRunsOffTheUiThread();
  void PanelShowsSizesAndDiskCounts();
  void AddDialogOffersTheFiltersInOrder();
  void ChoosersOpenWhereTheUserIs();
  void StartUpResetsUnusableOptions();
  void StartUpTurnsSoundsOffWithoutTheLibrary();
  void StartUpReportsAFailedInstallationAndGoesOn();
  void TheOutcomeOfARunShowsInTheWindow();
  void KeyboardFollowsTheDesktopsConventions();
  void DisksAreCountedForARemovableDestinationOnly();
  void TheDestinationsFreeSpaceIsShownReadably();
  void TheWindowResizesElidesAndRemembersItsSize();
  void ALongRunEndingUnseenIsNotified_data();
  void ALongRunEndingUnseenIsNotified();
  void InstallationSeesTheStoredOptions();
  void DesktopQuestionComesOnceTheWindowIsUpBeforeTheHelp();
  void FirstStartOpensTheHelpOnceTheWindowIsUp();
  void StartUpPlacesTheWindow_data();
  void StartUpPlacesTheWindow();
  void RecoveryRecordRunsTheIntake_data();
  void RecoveryRecordRunsTheIntake();
  void ContactAndWebOpenTheBuildsAddresses();
  void EveryControlHasAnAccessibleName();
  void AMissingServiceIsRefusedBeforeTheWindowIsMade();

 private:
  TAppWindow& MakeWindow();
  AppWindowServices Services();  // every service the window needs, answered by the test
  std::string Write(const std::string& name, std::int64_t size);
  std::string WriteVolume(const std::string& name, TTimeStamp stamp, std::int64_t setSize);
  QPushButton* ButtonNamed(const char* name) const {
    return window_->findChild<QPushButton*>(QLatin1String(name));
  }
  QListWidget* ListBox() const {
    return window_->findChild<QListWidget*>(QStringLiteral("FilesListBox"));
  }
  QLineEdit* Destination() const {
    return window_->findChild<QLineEdit*>(QStringLiteral("DestEditLine"));
  }
  QStringList Lines() const {
    QStringList lines;
    for (int i = 0; i < ListBox()->count(); ++i) lines << ListBox()->item(i)->text();
    return lines;
  }
  void Drop(const QList<QUrl>& urls);
  // The add pass runs off the UI thread: the tests wait for its end through its signal.
  void WaitForAddPass();
  void StartWith(const std::vector<std::string>& names) {
    window_->Start(names);
    WaitForAddPass();
  }

  // A fresh temporary folder per test holds Kelvane.conf and every file the tests write. Store and
  // Stored read and write that conf file directly.
  std::unique_ptr<QTemporaryDir> folder_;
  // Values are stored and read back with QSettings, as earlier versions kept them; the window
  // reads and writes the same file with its own settings code.
  void Store(const char* key, const QString& value) {
    QSettings(folder_->filePath(QStringLiteral("Kelvane.conf")), QSettings::IniFormat)
        .setValue(QString::fromLatin1(key), value);
  }
  QString Stored(const char* key) const {
    return QSettings(folder_->filePath(QStringLiteral("Kelvane.conf")), QSettings::IniFormat)
        .value(QString::fromLatin1(key))
        .toString();
  }
  // The window's settings store reads and writes the same Kelvane.conf that Store and Stored use.
  std::unique_ptr<SettingsFile> storage_;
  ScriptedPresenter messages_;
  ScriptedDialogs dialogs_;
  // Read when Services() runs, so a test must set it before MakeWindow.
  bool soundsAvailable_ = true;
  // These three feed the InstallReport that selfInstall returns. The lambda reads them when the
  // window calls it, not when the services are built.
  std::optional<std::string> installFailure_;
  bool firstStart_ = false;
  bool unanswered_ = false;
  // The GapSize value the store held at the moment selfInstall ran.
  std::optional<std::string> storedWhenInstalled_;
  // A null hook means Services() puts in its default, or leaves the field unset. Each hook is
  // copied into the services, so it must be set before MakeWindow.
  std::function<std::optional<std::string>(QWidget*)> askDesktopChoice_;
  std::function<void(QWidget*, int)> showHelp_;
  std::function<std::optional<TSettingsRecord>(QWidget*, const TSettingsRecord&, const SplitPlan&)>
      confirm_;
  // Every RunRequest handed to runOperation, in order; a test that starts nothing expects it to
  // stay empty.
  std::vector<RunRequest> runs_;
  RunOutcome nextOutcome_;  // what the next run comes to
  bool outcomeHiddenDuringRun_ = false;
  // The window gets a pointer to this, so both the window and runOperation change the same state,
  // and tests assert on it afterwards.
  OptionsState options_;
  std::vector<QUrl> opened_;
  std::function<std::vector<FileSet>(const std::vector<std::string>&, const ScanControl&)> scan_;
  // Declared last, so the window is destroyed before the members it points to. cleanup resets it
  // first for the same reason.
  std::unique_ptr<TAppWindow> window_;
};

// Puts every scripted answer and recorded result back to its start value, so that no test sees
// what an earlier one left behind.
void AppWindowTest::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  // A temporary folder that could not be made fails the test here, before any path is built from
  // it.
  QVERIFY(folder_->isValid());
  storage_ = std::make_unique<SettingsFile>(
      folder_->filePath(QStringLiteral("Kelvane.conf")).toStdString());
  messages_ = {};
  dialogs_ = {};
  soundsAvailable_ = true;
  installFailure_.reset();
  firstStart_ = false;
  unanswered_ = false;
  storedWhenInstalled_.reset();
  askDesktopChoice_ = nullptr;
  showHelp_ = nullptr;
  confirm_ = nullptr;
  runs_.clear();
  nextOutcome_ = RunOutcome{};
  outcomeHiddenDuringRun_ = false;
  options_ = OptionsState{};
  opened_.clear();
  scan_ = nullptr;
}

// The window holds pointers to storage_ and to the fixture's members, so it goes first. The folder
// goes last because the settings file lies in it.
void AppWindowTest::cleanup() {
  window_.reset();
  storage_.reset();
  folder_.reset();
}

// The services are taken when this is called, so hooks and flags must be set beforehand. A second
// call replaces and destroys the previous window.
TAppWindow& AppWindowTest::MakeWindow() {
  window_ = std::make_unique<TAppWindow>(Services());
  return *window_;
}

AppWindowServices AppWindowTest::Services() {
  AppWindowServices services;
  services.messages = &messages_;
  services.dialogs = &dialogs_;
  services.storage = storage_.get();
  // Records GapSize first, so InstallationSeesTheStoredOptions can tell whether the options file
  // was already read when installation ran.
  services.selfInstall = [this](const std::string&) {
    storedWhenInstalled_ = storage_->Value("GapSize");
    return InstallReport{firstStart_, installFailure_, unanswered_};
  };
  services.askDesktopChoice = askDesktopChoice_;
  // A window built with soundsAvailable_ false sees a sound service with no library behind it.
  services.sounds = std::make_unique<FakeSounds>(soundsAvailable_);
  // Without a confirmation of its own a test splits solid, with the proposal as it is.
  services.confirmSplit =
      confirm_ ? confirm_ : [](QWidget*, const TSettingsRecord& proposal, const SplitPlan&) {
        // The proposal is copied unchanged except for the operation, so the run keeps the proposed
        // set name, destination and sizes.
        std::optional<TSettingsRecord> run = proposal;
        run->OperationType = kOperationSolidSplit;
        return run;
      };
  // A catalog the dialog leaves alone is dropped.
  services.openCatalog = [](QWidget*, SourceList&, std::size_t) {};
  // Without a test hook, showHelp keeps the value AppWindowServices gives it.
  if (showHelp_) services.showHelp = showHelp_;
  services.scanSources =
      scan_ ? scan_ : [](const std::vector<std::string>& names, const ScanControl& control) {
        // The real scan, run on whichever thread the window calls it from;
        // AddPassRunsOffTheUiThread swaps in a held scan to see which thread that is.
        return ScanSources(names, control);
      };
  services.options = &options_;
  services.runOperation = [this](QWidget*, RunRequest run) {
    // Taken before the move on the next line, because `run` is empty of its contents once it sits
    // in runs_.
    const bool split = run.Operation() != kOperationCombine;
    runs_.push_back(std::move(run));
    // The user changes the volume size in the Options dialog during the run; a split registers
    // volume numbers up to 12.
    options_.current.MaxVolCheckSel = 0;
    // After a split with ReggedExt stored as 2, the options read 12; a combine skips this, so
    // ReggedExt stays 1.
    if (split) RememberRegisteredVolumes(options_, nullptr, 12);
    // Guarded because a window built as a local, outside window_, may call this while window_ is
    // null.
    if (window_) outcomeHiddenDuringRun_ = !window_->Outcome()->isVisible();
    // Returned by value, so every run in a test comes to the same outcome until the test changes
    // nextOutcome_.
    return nextOutcome_;
  };
  services.openUrl = [this](const QUrl& url) { opened_.push_back(url); };
  services.showAbout = [](QWidget*) {};
  return services;
}

// Makes any parent folders the name calls for, so names such as "data/a.bin" work. The file holds
// `size` bytes of 'x': Write("a.bin", 10) makes a 10-byte file.
std::string AppWindowTest::Write(const std::string& name, std::int64_t size) {
  const std::string path = folder_->filePath(QString::fromStdString(name)).toStdString();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'x');
  return path;
}

// A first solid volume with only four bytes of data after its records. The window takes the size
// of the run from setSize, not from the file's length: CombineHandsOverTheVolumesFolder expects a
// RunTotal of 5000 from a much smaller file.
std::string AppWindowTest::WriteVolume(const std::string& name, TTimeStamp stamp,
                                       std::int64_t setSize) {
  MemoryFile file;
  TVolumeInfo info;
  info.SplitStamp = stamp;
  info.SetKind = SetKindSolid;
  info.VolumeNumber = 1;
  info.SetSize = setSize;
  WriteSignature(file, CurrentSignature);
  WriteVolumeInfo(file, info);
  file.Write("data", 4);
  const std::string path = folder_->filePath(QString::fromStdString(name)).toStdString();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.Bytes().data()),
             static_cast<std::streamsize>(file.Bytes().size()));
  return path;
}

void AppWindowTest::WaitForAddPass() {
  // Returns at once when no pass is running, because a spy made after the pass ended would wait
  // the full timeout and fail.
  if (!window_->AddPassRunning()) return;
  QSignalSpy finished(window_.get(), &TAppWindow::addPassFinished);
  // Waits up to 20 seconds for addPassFinished; a timeout fails the test.
  QVERIFY(finished.wait(20000));
}

// Sends the drag-enter first and checks that it was accepted, because the window only takes a drop
// it has accepted on entering. The drop then starts an add pass, which this waits for.
void AppWindowTest::Drop(const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window_.get(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window_.get(), &drop);
  WaitForAddPass();
}

void AppWindowTest::RunButtonsFollowListAndDestination_data() {
  // For each row, what the list holds, what is typed, and the two stored defaults decide whether
  // each run is enabled, the status text, and the greyed placeholder.
  QTest::addColumn<QString>("list");  // "", "plain" or "volume"
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("splitDefault");
  QTest::addColumn<QString>("combineDefault");
  QTest::addColumn<bool>("split");
  QTest::addColumn<bool>("combine");
  QTest::addColumn<QString>("hint");         // the status area's why, for the list's run
  QTest::addColumn<QString>("placeholder");  // "<sources>": the first source's folder
  const QString empty = "The list is empty: add files to split, or a volume of a set to combine";
  // With an empty list both runs are off and the placeholder falls back to the stored
  // LastDestination.
  QTest::newRow("empty list, destination typed") << ""
                                                 << "/out"
                                                 << ""
                                                 << "" << false << false << empty << "/last/";
  QTest::newRow("empty list, last folder used") << ""
                                                << ""
                                                << ""
                                                << "" << false << false << empty << "/last/";
  QTest::newRow("plain file, destination typed") << "plain"
                                                 << "/out"
                                                 << ""
                                                 << "" << true << false << ""
                                                 << "<sources>";
  QTest::newRow("plain file, nothing typed: its folder") << "plain"
                                                         << ""
                                                         << ""
                                                         << "" << true << false << ""
                                                         << "<sources>";
  // For a list of files to split, the default split folder replaces the source folder as the
  // proposed destination.
  QTest::newRow("plain file, default split folder") << "plain"
                                                    << ""
                                                    << "/s"
                                                    << "" << true << false << ""
                                                    << "/s";
  // For a split, the default combine folder is ignored, and the placeholder stays the source
  // folder.
  QTest::newRow("plain file, default combine folder only") << "plain"
                                                           << ""
                                                           << ""
                                                           << "/c" << true << false << ""
                                                           << "<sources>";
  // For a volume, both runs are enabled and only the combine run gets an empty status hint.
  QTest::newRow("volume, destination typed") << "volume"
                                             << "/out"
                                             << ""
                                             << "" << true << true << ""
                                             << "<sources>";
  QTest::newRow("volume, default combine folder") << "volume"
                                                  << ""
                                                  << ""
                                                  << "/c" << true << true << ""
                                                  << "/c";
  // For a volume, the default split folder is ignored, because the list's own run is a combine.
  QTest::newRow("volume, default split folder") << "volume"
                                                << ""
                                                << "/s"
                                                << "" << true << true << ""
                                                << "<sources>";
}

void AppWindowTest::RunButtonsFollowListAndDestination() {
  QFETCH(QString, list);
  QFETCH(QString, typed);
  QFETCH(QString, splitDefault);
  QFETCH(QString, combineDefault);
  QFETCH(bool, split);
  QFETCH(bool, combine);
  QFETCH(QString, hint);
  QFETCH(QString, placeholder);
  // Stored before the window is made, so the window finds these values in the settings file.
  Store("DefaultSplitDir", splitDefault);
  Store("DefaultCombineDir", combineDefault);
  Store("LastDestination", QStringLiteral("/last/"));
  TAppWindow& window = MakeWindow();
  std::vector<std::string> names;
  if (list == "plain") names.push_back(Write("a.bin", 10));
  // The stamp {1, 2} is arbitrary; only a readable volume header matters here.
  if (list == "volume") names.push_back(WriteVolume("a.s1", {1, 2}, 100));
  StartWith(names);
  Destination()->setText(typed);  // the buttons follow every change of the text

  QCOMPARE(ButtonNamed("RunSplit")->isEnabled(), split);
  QCOMPARE(ButtonNamed("RunCombine")->isEnabled(), combine);
  QCOMPARE(window.findChild<QAction*>("SplitItem")->isEnabled(), split);
  QCOMPARE(window.findChild<QAction*>("CombineItem")->isEnabled(), combine);
  // A greyed button says why in its tooltip; the status area says it for the list's own run.
  QCOMPARE(window.RunHint(), hint);
  // A greyed split button shows its reason in place of the usual description.
  if (!split) QVERIFY(!ButtonNamed("RunSplit")->toolTip().startsWith("Split the files"));
  if (list == "plain") {
    QCOMPARE(ButtonNamed("RunCombine")->toolTip(),
             QStringLiteral("The list holds files to split, not volumes of a set"));
  }
  // Where the run goes without a typed folder shows in the field, greyed.
  QCOMPARE(Destination()->placeholderText(),
           placeholder == "<sources>" ? folder_->path() + "/" : placeholder);
  // Nothing to remove from an empty list.
  QCOMPARE(ButtonNamed("RemoveFiles")->isEnabled(), !list.isEmpty());
  QCOMPARE(ButtonNamed("ClearFiles")->isEnabled(), !list.isEmpty());
}

void AppWindowTest::SplitProposesTheSetName_data() {
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QString>("setName");
  // Only the last extension goes: "annual.report.pdf" becomes "annual.report".
  QTest::newRow("one file: its name without extension")
      << QStringList{"data/annual.report.pdf"} << "annual.report";
  QTest::newRow("several files: their folder's name")
      << QStringList{"data/a.bin", "data/b.bin"} << "data";
}

void AppWindowTest::SplitProposesTheSetName() {
  QFETCH(QStringList, files);
  QFETCH(QString, setName);
  // The marker tells "confirmation never asked" apart from an empty proposed name.
  std::string proposed = "(none)";
  // Declining the proposal records it and starts no run, so each row checks only the name.
  confirm_ = [&](QWidget*, const TSettingsRecord& proposal,
                 const SplitPlan&) -> std::optional<TSettingsRecord> {
    proposed = proposal.SetName;
    return std::nullopt;
  };
  TAppWindow& window = MakeWindow();
  std::vector<std::string> names;
  for (const QString& file : files) names.push_back(Write(file.toStdString(), 10));
  StartWith(names);
  Destination()->setText(folder_->path());
  window.RunSplitClick();
  QCOMPARE(QString::fromStdString(proposed), setName);
}

void AppWindowTest::SplitHandsOverTheRunWithItsOwnSettings() {
  // Stored values that differ from what the run and the mock hook end with, so any leak of one
  // into the other shows.
  Store("MaxVolCheckSel", "3");
  Store("ReggedExt", "2");
  std::string proposed = "(none)";
  confirm_ = [&](QWidget*, const TSettingsRecord& proposal,
                 const SplitPlan&) -> std::optional<TSettingsRecord> {
    proposed = proposal.SetName;
    TSettingsRecord run = proposal;
    run.OperationType = kOperationBinarySplit;
    run.MaxVolumeSize = 100000;  // a choice for this run only
    return run;
  };
  TAppWindow& window = MakeWindow();
  StartWith({Write("a.bin", 1000), Write("b.bin", 2000)});
  Destination()->setText(QStringLiteral("/tmp/kelva-out"));
  window.RunSplitClick();

  QCOMPARE(runs_.size(), std::size_t{1});
  QCOMPARE(runs_[0].Operation(), std::uint16_t{kOperationBinarySplit});
  // 1000 plus 2000 bytes from the two written files.
  QCOMPARE(runs_[0].RunTotal(), std::int64_t{3000});
  QVERIFY(runs_[0].sources.Entries() == window.Sources().Entries());
  // The typed folder is handed over with a trailing slash added.
  QCOMPARE(runs_[0].settings.DestinationPath, std::string("/tmp/kelva-out/"));
  QCOMPARE(runs_[0].settings.MaxVolumeSize, std::int64_t{100000});
  // The run's own choice never reached the user's options; what the user changed in the Options
  // dialog during the run, and the volume numbers the split registered, stay.
  QCOMPARE(options_.working.MaxVolumeSize, std::int64_t{1457664});
  QCOMPARE(options_.current.MaxVolCheckSel, std::uint8_t{0});
  QCOMPARE(options_.current.ReggedExt, 12);

  // Several files straight under the root folder: no folder name to propose. (The list is
  // changed by hand: a test does not write into the root folder.)
  auto& entries = const_cast<SourceList&>(window.Sources()).Entries();
  entries[0].FileName = "/a.bin";
  entries[1].FileName = "/b.bin";
  window.RunSplitClick();
  // An empty proposal, not the "(none)" marker, shows the confirmation was asked but found no name
  // to offer.
  QCOMPARE(proposed, std::string());
}

void AppWindowTest::CancelledConfirmationStartsNothing() {
  confirm_ = [](QWidget*, const TSettingsRecord&,
                const SplitPlan&) -> std::optional<TSettingsRecord> { return std::nullopt; };
  TAppWindow& window = MakeWindow();
  StartWith({Write("a.bin", 10)});
  Destination()->setText(folder_->path());
  window.RunSplitClick();
  QVERIFY(runs_.empty());
}

void AppWindowTest::TheOutcomeOfARunShowsInTheWindow() {
  using Weight = OutcomeLine::Weight;
  nextOutcome_.kind = RunOutcome::Kind::kDamaged;
  nextOutcome_.folder = folder_->filePath("rebuilt").toStdString() + "/";
  // Twelve fact lines, more than the panel can show.
  for (int i = 0; i < 12; ++i) {
    nextOutcome_.lines.push_back({Weight::kFact, "rebuilt /x/file" + std::to_string(i)});
  }
  // The tags are compared literally below, so the panel must show this text as written and not as
  // markup.
  nextOutcome_.lines.push_back({Weight::kDamage, "damaged data: recovery record /x/<b>r</b>.qzr"});
  // summary is the index of the next line pushed, here 13, so the headline is the line that
  // follows.
  nextOutcome_.summary = nextOutcome_.lines.size();
  nextOutcome_.lines.push_back({Weight::kDamage, "12 file(s) rebuilt in /x/"});
  TAppWindow& window = MakeWindow();
  StartWith({WriteVolume("a.s1", {1, 2}, 5000)});
  Destination()->setText(folder_->filePath("rebuilt"));
  window.show();
  // Taken after show(), so the growth asserted below is what the outcome panel adds.
  const int heightBefore = window.height();
  QVERIFY(!window.Outcome()->isVisible());
  window.RunCombineClick();
  OutcomePanel& panel = *window.Outcome();
  QVERIFY(panel.isVisible());
  QVERIFY(window.height() > heightBefore);  // the window makes room for it
  const int heightAfter = window.height();
  QCOMPARE(panel.Headline()->text(), QStringLiteral("12 file(s) rebuilt in /x/"));
  QCOMPARE(panel.Headline()->textFormat(), Qt::PlainText);
  // The damage first, then as many rebuilt files as there is room for, and a count of the rest.
  const QStringList details = panel.Details()->text().split(QLatin1Char('\n'));
  // With 6 of the 12 facts left over, the panel shows the damage line, six facts and the count
  // line.
  QCOMPARE(details.size(), OutcomePanel::kShownLines);
  QCOMPARE(details.front(), QStringLiteral("damaged data: recovery record /x/<b>r</b>.qzr"));
  QCOMPARE(details.back(), QStringLiteral("… and 6 more"));
  panel.OpenFolder()->click();
  // The outcome's own folder is opened as a local file URL, trailing slash kept.
  QCOMPARE(opened_, std::vector<QUrl>{QUrl::fromLocalFile(folder_->filePath("rebuilt") + "/")});

  // The next run clears it while it goes on.
  window.RunCombineClick();
  QVERIFY(outcomeHiddenDuringRun_);
  QVERIFY(panel.isVisible());
  panel.findChild<QPushButton*>(QStringLiteral("DismissOutcome"))->click();
  QVERIFY(!panel.isVisible());
  // The window keeps the size it took; the list takes the room.
  QCOMPARE(window.height(), heightAfter);
}

// A run's end reaches the desktop as a notification only when it took long and the window was
// not looked at; the task bar's progress goes away either way.
void AppWindowTest::ALongRunEndingUnseenIsNotified_data() {
  QTest::addColumn<QString>("threshold");
  QTest::addColumn<bool>("active");
  QTest::addColumn<int>("notifications");
  // A threshold of "0" makes any run count as long, and "3600" makes any run here count as short.
  QTest::newRow("long run, window elsewhere") << "0" << false << 1;
  QTest::newRow("long run, window active") << "0" << true << 0;
  QTest::newRow("short run, window elsewhere") << "3600" << false << 0;
}

void AppWindowTest::ALongRunEndingUnseenIsNotified() {
  QFETCH(QString, threshold);
  QFETCH(bool, active);
  QFETCH(int, notifications);
  // Records every progress value and each ending summary the window reports.
  struct Recording final : RunNotices {
    std::vector<int> progress;
    std::vector<std::string> ended;
    void Progress(int percent) override { progress.push_back(percent); }
    void RunEnded(const RunOutcome& outcome) override { ended.push_back(outcome.Summary().text); }
  } notices;
  // Written and saved through the window's own store, under "Desktop", before the window is made,
  // so it reads the threshold.
  storage_->SetValue("NotifyAfterSeconds", threshold.toStdString(), "Desktop");
  storage_->Save();
  nextOutcome_.lines = {{OutcomeLine::Weight::kFact, "1 file(s) rebuilt in /x/"}};
  AppWindowServices services = Services();
  services.notices = &notices;
  // Replaces the real check for whether the window is active, so each row picks its answer.
  services.windowActive = [active] { return active; };
  window_ = std::make_unique<TAppWindow>(std::move(services));
  StartWith({WriteVolume("a.s1", {1, 2}, 5000)});
  Destination()->setText(folder_->filePath("rebuilt"));
  window_->RunCombineClick();
  // A single call with -1 in every row, whether or not a notification followed.
  QCOMPARE(notices.progress, std::vector<int>{-1});
  QCOMPARE(static_cast<int>(notices.ended.size()), notifications);
  if (notifications > 0) QCOMPARE(notices.ended[0], std::string("1 file(s) rebuilt in /x/"));
}

void AppWindowTest::TheWindowResizesElidesAndRemembersItsSize() {
  // Position keeping is switched on, so the stored width and height apply when the window is
  // shown.
  Store("SaveWindowPos", "1");
  Store("XCoordinate", "10");
  Store("YCoordinate", "10");
  Store("WindowWidth", "770");
  Store("WindowHeight", "520");
  TAppWindow& window = MakeWindow();
  const std::string longName = Write(
      "a folder with a long name/another folder with a long name/the report of the year "
      "with a long name.pdf",
      10);
  StartWith({longName});
  window.show();
  QCOMPARE(window.size(), QSize(770, 520));
  const int listHeight = ListBox()->height();
  window.resize(770, 580);
  // Polled, because the layout gives the list its new height only after the resize events are
  // processed.
  QTRY_VERIFY(ListBox()->height() > listHeight);  // the list takes the room

  // A long name is elided in the middle, whole in the tooltip.
  ListBox()->setCurrentRow(0);
  // The panel's value label is found by its accessible description; the first label found is only
  // a fallback.
  auto* value = window.findChildren<ElidedLabel*>().front();
  for (ElidedLabel* label : window.findChildren<ElidedLabel*>()) {
    if (label->accessibleDescription() == QLatin1String("File name:")) value = label;
  }
  QCOMPARE(window.PanelValue("File name:"),
           QStringLiteral("the report of the year with a long name.pdf"));
  QCOMPARE(value->toolTip(), window.PanelValue("File name:"));
  window.resize(window.minimumWidth(), 580);
  // At the narrowest width the label's text holds the ellipsis character U+2026, so the middle of
  // the name was cut out.
  QTRY_VERIFY(value->text().contains(QChar(0x2026)));
  QCOMPARE(ListBox()->textElideMode(), Qt::ElideMiddle);
  QCOMPARE(ListBox()->item(0)->toolTip(), QString::fromStdString(longName));

  window.resize(780, 540);
  // Closing stores the current size, so the values read back are the new ones and not the stored
  // 770 by 520.
  window.close();
  QCOMPARE(Stored("WindowWidth"), QStringLiteral("780"));
  QCOMPARE(Stored("WindowHeight"), QStringLiteral("540"));
}

void AppWindowTest::TheDestinationsFreeSpaceIsShownReadably() {
  std::vector<std::string> asked;
  AppWindowServices services = Services();
  services.freeSpace = [&asked](const std::string& folder) -> std::int64_t {
    asked.push_back(folder);
    // 77846282240 bytes is 72.5 times 1073741824, so the label shows "72.5 GB free" in binary
    // units. A -1 for "/nowhere" leaves the label empty.
    return folder == "/nowhere" ? -1 : 77846282240;
  };
  window_ = std::make_unique<TAppWindow>(std::move(services));
  StartWith({Write("a.bin", 10)});
  auto* free = window_->findChild<QLabel*>(QStringLiteral("FreeSpace"));
  QCOMPARE(free->text(), QStringLiteral("72.5 GB free"));
  // The free space is asked for the proposed folder, the source folder with a trailing slash,
  // before anything is typed.
  QCOMPARE(asked.back(), folder_->path().toStdString() + "/");  // the proposed folder's
  Destination()->setText(QStringLiteral("/nowhere"));
  QCOMPARE(asked.back(), std::string("/nowhere"));
  QCOMPARE(free->text(), QString());
}

// Disks are counted only where the destination is a removable drive.
void AppWindowTest::DisksAreCountedForARemovableDestinationOnly() {
  AppWindowServices services = Services();
  // Only folders under "/media/" count as removable.
  services.removableDrive = [](const std::string& folder) { return folder.starts_with("/media/"); };
  window_ = std::make_unique<TAppWindow>(std::move(services));
  // 2000000 bytes over default volumes of 1457664 bytes comes to 2 disks.
  StartWith({Write("a.bin", 2000000)});
  // The source's own folder is not under "/media/", so no disk count is shown.
  QCOMPARE(window_->PanelValue("Disks needed total:"), QString());  // its own folder: fixed
  Destination()->setText(QStringLiteral("/media/me/FLOPPY"));
  QCOMPARE(window_->PanelValue("Disks needed total:"), QStringLiteral("at least 2"));
  ListBox()->setCurrentRow(0);
  QCOMPARE(window_->PanelValue("Disks needed:"), QStringLiteral("at least 2"));
  Destination()->setText(QStringLiteral("/home/me/out"));
  QCOMPARE(window_->PanelValue("Disks needed total:"), QString());
  QCOMPARE(window_->PanelValue("Disks needed:"), QString());
}

void AppWindowTest::KeyboardFollowsTheDesktopsConventions() {
  TAppWindow& window = MakeWindow();
  StartWith({Write("a.bin", 10), Write("b.bin", 20), Write("c.bin", 30)});
  // Tab goes in reading order: the list, its buttons, the destination, the run buttons.
  QStringList order;
  QWidget* at = ListBox();
  // The focus chain goes round in a circle; widgets that take no focus or have no object name are
  // skipped until nine named stops are collected.
  for (int i = 0; i < 9; ++i, at = at->nextInFocusChain()) {
    while (at->focusPolicy() == Qt::NoFocus || at->objectName().isEmpty()) {
      at = at->nextInFocusChain();
    }
    order << at->objectName();
  }
  QCOMPARE(order, (QStringList{"FilesListBox", "AddFiles", "RemoveFiles", "ClearFiles",
                               "DestEditLine", "BrowseDir", "RunSplit", "RunCombine", "RunHelp"}));

  // Delete removes the selected lines.
  window.show();
  window.activateWindow();
  // Key clicks only reach the list once the window is active.
  QVERIFY(QTest::qWaitForWindowActive(&window));
  ListBox()->setFocus();
  ListBox()->setCurrentRow(1);
  // Row 1 is b, so a and c remain.
  QTest::keyClick(ListBox(), Qt::Key_Delete);
  QCOMPARE(Lines().size(), 2);

  // Enter in the destination starts the run the list calls for.
  Destination()->setText(folder_->path());
  // With the default confirmation, Return starts a solid split of the two remaining files.
  QTest::keyClick(Destination(), Qt::Key_Return);
  QCOMPARE(runs_.size(), std::size_t{1});
  QCOMPARE(runs_[0].Operation(), std::uint16_t{kOperationSolidSplit});

  // Ctrl+Q quits, as Alt+X does.
  const QList<QKeySequence> exit = window.findChild<QAction*>("ExitItem")->shortcuts();
  QVERIFY(exit.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
  QVERIFY(exit.contains(QKeySequence(Qt::ALT | Qt::Key_X)));
}

void AppWindowTest::CombineHandsOverTheVolumesFolder() {
  // Nothing is typed, so the stored combine folder becomes the run's destination.
  Store("DefaultCombineDir", folder_->filePath("rebuilt"));
  TAppWindow& window = MakeWindow();
  StartWith({WriteVolume("a.s1", {1, 2}, 5000)});
  window.RunCombineClick();
  QCOMPARE(runs_.size(), std::size_t{1});
  QCOMPARE(runs_[0].Operation(), std::uint16_t{kOperationCombine});
  // The total is the setSize written into the volume's header, not the file's length.
  QCOMPARE(runs_[0].RunTotal(), std::int64_t{5000});
  // The combine searches the folder of the volume its first entry names.
  QCOMPARE(QString::fromStdString(std::string(FolderPart(runs_[0].sources[0].FileName))),
           folder_->path() + "/");
  QCOMPARE(QString::fromStdString(runs_[0].settings.DestinationPath),
           folder_->filePath("rebuilt") + "/");
  // A combine registers no volume numbers.
  QCOMPARE(options_.current.ReggedExt, 1);
}

void AppWindowTest::CommandLineNamesAreAddedAtStart() {
  TAppWindow& window = MakeWindow();
  const std::string a = Write("a.bin", 10);
  const std::string b = Write("b.bin", 20);
  // The missing third name does not appear in the list.
  StartWith({a, b, folder_->filePath("missing.bin").toStdString()});
  QCOMPARE(Lines(), (QStringList{QString::fromStdString(a), QString::fromStdString(b)}));
  QCOMPARE(window.Sources().Size(), std::size_t{2});
  QCOMPARE(window.PanelValue("Files total:"), QStringLiteral("2"));
  // 10 plus 20 bytes.
  QCOMPARE(window.PanelValue("Size total:"), QStringLiteral("30 bytes"));
  QCOMPARE(window.PanelValue("Estimated operation:"), QStringLiteral("Split"));
  QCOMPARE(window.windowTitle(), QStringLiteral("Tavik Kelvane 2.03"));
  QVERIFY(window.windowFlags() & Qt::WindowMaximizeButtonHint);  // it resizes, as windows do
}

void AppWindowTest::DroppedFileUrlsAreAdded() {
  TAppWindow& window = MakeWindow();
  // An empty start runs no pass worth waiting for; Drop waits for the pass it starts itself.
  window.Start({});
  const std::string spaced = Write("My Report #1.txt", 10);
  const std::string plain = Write("b.bin", 20);
  // File managers send percent-encoded file URLs; anything not local is no source.
  Drop({QUrl::fromLocalFile(QString::fromStdString(spaced)),
        QUrl(QStringLiteral("https://example.org/c.bin")),
        QUrl::fromLocalFile(QString::fromStdString(plain))});
  // Checks that the URL really carries "%20", so the test covers a name that had to be decoded.
  QVERIFY(QUrl::fromLocalFile(QString::fromStdString(spaced)).toEncoded().contains("%20"));
  QCOMPARE(Lines(), (QStringList{QString::fromStdString(spaced), QString::fromStdString(plain)}));
  QCOMPARE(window.Sources().SplitTotal(), std::int64_t{30});
}

void AppWindowTest::RemoveKeepsListAndTotalsInStep() {
  TAppWindow& window = MakeWindow();
  // The sizes 1, 2, 4, 8 and 16 add up to 31, so each total below shows which files remain.
  StartWith({Write("a", 1), Write("b", 2), Write("c", 4), Write("d", 8), Write("e", 16)});

  ListBox()->setCurrentRow(1);  // b
  window.RemoveFilesClick();
  QCOMPARE(window.Sources().Size(), std::size_t{4});
  // 31 minus b's 2 bytes.
  QCOMPARE(window.Sources().SplitTotal(), std::int64_t{29});
  QCOMPARE(window.PanelValue("Size total:"), QStringLiteral("29 bytes"));
  QVERIFY(Lines().at(1).endsWith("/c"));
  QCOMPARE(ListBox()->currentRow(), 1);  // the line that took its place
  QCOMPARE(window.PanelValue("File name:"), QStringLiteral("c"));

  // Several lines: a and d; the line above d's place (c) is selected afterwards.
  ListBox()->clearSelection();
  // With b gone, rows 0 and 2 are a and d, leaving c and e, 4 plus 16 bytes.
  ListBox()->item(0)->setSelected(true);
  ListBox()->item(2)->setSelected(true);
  window.RemoveFilesClick();
  QCOMPARE(Lines().size(), 2);
  QVERIFY(Lines().at(0).endsWith("/c"));
  QVERIFY(Lines().at(1).endsWith("/e"));
  QCOMPARE(window.Sources().SplitTotal(), std::int64_t{20});
  QCOMPARE(window.PanelValue("Size total:"), QStringLiteral("20 bytes"));
  QCOMPARE(ListBox()->selectedItems().size(), 1);
  QCOMPARE(ListBox()->currentRow(), 0);
  // The list box and the source list must match line for line after each removal.
  for (std::size_t i = 0; i < window.Sources().Size(); ++i)
    QCOMPARE(Lines().at(static_cast<int>(i)).toStdString(), window.Sources()[i].FileName);

  // Only the selected line goes, even when the current line is another one.
  ListBox()->setCurrentRow(0);
  // Row 1 becomes current but unselected, so only row 0, c, remains selected.
  ListBox()->setCurrentRow(1, QItemSelectionModel::Deselect);
  QCOMPARE(ListBox()->selectedItems().size(), 1);
  window.RemoveFilesClick();
  QCOMPARE(Lines().size(), 1);
  QVERIFY(Lines().at(0).endsWith("/e"));

  // The last line, e, is removed, leaving an empty list and a disabled split.
  ListBox()->setCurrentRow(0);
  window.RemoveFilesClick();
  QVERIFY(window.Sources().Empty());
  QCOMPARE(window.PanelValue("Estimated operation:"), QString());
  QVERIFY(!ButtonNamed("RunSplit")->isEnabled());
}

void AppWindowTest::RemoveAllEmptiesEverything() {
  TAppWindow& window = MakeWindow();
  StartWith({Write("a", 1), Write("b", 2)});
  // Clearing takes everything, whatever is selected.
  ListBox()->setCurrentRow(0);
  window.ClearFilesClick();
  QCOMPARE(ListBox()->count(), 0);
  QVERIFY(window.Sources().Empty());
  QCOMPARE(window.Sources().FilesTotal(), std::int64_t{0});
  QCOMPARE(window.Sources().SplitTotal(), std::int64_t{0});
  // Every panel caption must be empty for an empty list, including the disk counts.
  for (const char* caption : {"File name:", "File size:", "Files total:", "Size total:",
                              "Disks needed:", "Disks needed total:", "Estimated operation:"})
    QCOMPARE(window.PanelValue(QLatin1String(caption)), QString());
}

// An entry that could not be opened is probed again by the next pass and may leave the list
// then; the list box must show the list as it now is, not the old lines plus nothing.
void AppWindowTest::AddPassRunsOffTheUiThread_data() {
  QTest::addColumn<bool>("cancel");
  QTest::newRow("released: both batches join the list") << false;
  QTest::newRow("cancelled: the list stays as it was") << true;
}

// The scan is held until the test lets it go: meanwhile the window answers, shows the pass in its
// status bar, keeps Split, Combine and Remove disabled and queues names that arrive.
void AppWindowTest::AddPassRunsOffTheUiThread() {
  QFETCH(bool, cancel);
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  // Written from the scan's thread, hence atomic.
  std::atomic<bool> onUiThread{false};
  QThread* const uiThread = QThread::currentThread();
  const std::string first = Write("first.bin", 10);
  const std::string second = Write("second.bin", 20);
  scan_ = [&](const std::vector<std::string>& names, const ScanControl& control) {
    // Once set, it stays set, so any one call made on the UI thread is enough to fail the test.
    onUiThread = onUiThread || QThread::currentThread() == uiThread;
    std::unique_lock lock(mutex);
    // The stop flag is the window's own atomic, not tied to this condition: look at it often.
    while (names.front() == second && !released && !control.stop->load()) {
      // A 5 ms wait puts a bound on how late the loop sees a release or a stop, even without a
      // notify.
      changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return ScanSources(names, control);
  };
  TAppWindow& window = MakeWindow();
  StartWith({first});
  Destination()->setText(QStringLiteral("/out"));
  // A selected line, so the disabled Remove below cannot be put down to an empty selection.
  ListBox()->setCurrentRow(0);

  const std::string third = Write("third.bin", 30);
  // The batch starting with `second` blocks in the scan, keeping the pass running.
  window.AddSources({second});
  // `third` is only queued here, and in the cancelled row it never joins the list either.
  window.AddSources({third});  // arrives while the pass runs: waits for it
  QVERIFY(window.AddPassRunning());
  QVERIFY(!ButtonNamed("RunSplit")->isEnabled());
  QVERIFY(!ButtonNamed("RemoveFiles")->isEnabled());
  // Called directly, bypassing the disabled button, to show that the window itself ignores the
  // call.
  window.RemoveFilesClick();  // refused while the pass runs
  QCOMPARE(Lines(), QStringList{QString::fromStdString(first)});
  QCOMPARE(window.AddPassStatus(), QStringLiteral("Adding files..."));
  QVERIFY(ButtonNamed("CancelAdd")->isVisibleTo(&window));

  if (cancel) {
    // The click sets the window's stop flag, which the held scan sees within one wait.
    QTest::mouseClick(ButtonNamed("CancelAdd"), Qt::LeftButton);
  } else {
    // Set under the mutex, so the scan reads it together with its own checks.
    const std::lock_guard lock(mutex);
    released = true;
  }
  // Wakes the scan now instead of at the end of its current 5 ms wait.
  changed.notify_all();
  WaitForAddPass();
  QVERIFY(!onUiThread);
  QVERIFY(!window.AddPassRunning());
  const QStringList all{QString::fromStdString(first), QString::fromStdString(second),
                        QString::fromStdString(third)};
  QCOMPARE(Lines(), cancel ? QStringList{QString::fromStdString(first)} : all);
  QVERIFY(ButtonNamed("RunSplit")->isEnabled());
  QVERIFY(ButtonNamed("RemoveFiles")->isEnabled());
  QVERIFY(!ButtonNamed("CancelAdd")->isVisibleTo(&window));
  QCOMPARE(window.AddPassStatus(), QString());
}

void AppWindowTest::BadNamesAreNamedOnceAndTheListFollows() {
  TAppWindow& window = MakeWindow();
  const std::string volume = WriteVolume("v.s1", {1, 2}, 100);
  const std::string late = folder_->filePath("late.bin").toStdString();
  // A symbolic link to a file that does not exist: it is listed in the folder, but opening it
  // fails.
  std::filesystem::create_symlink(folder_->filePath("late-target").toStdString(), late);
  const std::string missing = folder_->filePath("missing.pdf").toStdString();
  // Each name is left out for a different reason: the dangling link, the missing file and the
  // folder itself.
  StartWith({volume, late, missing, folder_->path().toStdString()});
  // A file that cannot be opened is no entry: it is named with the others left out, once.
  QCOMPARE(Lines(), QStringList{QString::fromStdString(volume)});
  // A single box names all three, in the order given, each with its own reason.
  QCOMPARE(messages_.Texts(),
           std::vector<std::string>{"Left out of the list:\n" + late +
                                    ": cannot be read (No such file or directory)\n" + missing +
                                    ": no such file\n" + folder_->path().toStdString() +
                                    ": a folder; add the files in it instead"});

  const std::string other = WriteVolume("w.s1", {3, 4}, 200);
  // A later pass still adds, and the earlier left-out names are not reported again.
  window.AddSources({other});
  WaitForAddPass();
  QCOMPARE(Lines(), (QStringList{QString::fromStdString(volume), QString::fromStdString(other)}));
  ListBox()->setCurrentRow(1);
  window.RemoveFilesClick();
  QCOMPARE(window.Sources().Size(), std::size_t{1});
  QCOMPARE(window.Sources()[0].FileName, volume);
}

void AppWindowTest::PanelShowsSizesAndDiskCounts() {
  TAppWindow& window = MakeWindow();  // the default volume size: 1.44 MB, 1457664 bytes
  // 1457664 plus 1000 plus 2000 makes the 1460664 bytes of the total.
  StartWith({Write("full.bin", 1457664), Write("a.bin", 1000), Write("b.bin", 2000)});
  QCOMPARE(window.PanelValue("Disks needed total:"), QStringLiteral("at least 2"));
  QCOMPARE(window.PanelValue("Size total:"), QString::fromStdString(SizeDisplayText(1460664)));

  ListBox()->setCurrentRow(0);
  QCOMPARE(window.PanelValue("File name:"), QStringLiteral("full.bin"));
  QCOMPARE(window.PanelValue("File size:"), QString::fromStdString(SizeDisplayText(1457664)));
  // A file exactly one default volume long is still counted as at least 2 disks.
  QCOMPARE(window.PanelValue("Disks needed:"), QStringLiteral("at least 2"));
  QCOMPARE(window.PanelValue("Files total:"), QStringLiteral("3"));

  // Rows 1 and 2 together are 3000 bytes, which comes to at least 1 disk.
  ListBox()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
  ListBox()->setCurrentRow(2, QItemSelectionModel::Select);
  QCOMPARE(window.PanelValue("File name:"), QStringLiteral("<Multiple selection mode>"));
  QCOMPARE(window.PanelValue("File size:"), QString::fromStdString(SizeDisplayText(3000)));
  QCOMPARE(window.PanelValue("Disks needed:"), QStringLiteral("at least 1"));
}

void AppWindowTest::AddDialogOffersTheFiltersInOrder() {
  TAppWindow& window = MakeWindow();
  window.Start({});
  const std::string chosen = Write("in/here.bin", 5);
  // Only one answer is queued, so the second Add finds none and counts as cancelled.
  dialogs_.files.push_back({chosen});
  window.AddFilesClick();
  WaitForAddPass();
  window.AddFilesClick();  // cancelled

  QCOMPARE(dialogs_.openRequests.size(), std::size_t{2});
  const OpenFilesRequest& first = dialogs_.openRequests[0];
  QCOMPARE(first.title, std::string("Select files"));
  // Nothing was added yet and the list is empty, so the first dialog opens at the home folder.
  QCOMPARE(QString::fromStdString(first.folder), QDir::homePath());
  QVERIFY(first.several);
  QStringList filters;
  for (const FileFilter& filter : first.filters)
    filters << QString::fromStdString(filter.description + "|" + filter.pattern);
  QCOMPARE(
      filters,
      (QStringList{"All files (*.*)|*.*", "QZ volumes (*.s*)|*.s*", "QZ set catalogs (*.qzc)|*.qzc",
                   "Recovery scenarios (*.qzr)|*.qzr", "Recovery data volumes (*.s*)|*.s*"}));
  // The next dialog opens in the folder of the file just added, with a trailing slash.
  QCOMPARE(dialogs_.openRequests[1].folder,
           std::filesystem::path(chosen).parent_path().string() + "/");
  QCOMPARE(Lines(), QStringList{QString::fromStdString(chosen)});
}

// The choosers open where the user is: Add at the first source's folder when nothing was added
// through it yet; Browse at the destination shown, typed or proposed.
void AppWindowTest::ChoosersOpenWhereTheUserIs() {
  TAppWindow& window = MakeWindow();
  const std::string source = Write("from/cmdline.bin", 5);
  StartWith({source});
  window.AddFilesClick();
  // The command-line source is in the list, so Add opens at its folder and not at home.
  QCOMPARE(dialogs_.openRequests.at(0).folder,
           std::filesystem::path(source).parent_path().string() + "/");

  window.BrowseDirClick();
  // Browse opens at the greyed proposal when nothing is typed, and at the typed text afterwards.
  QCOMPARE(dialogs_.browseRequests.at(0).second, Destination()->placeholderText().toStdString());
  QVERIFY(!dialogs_.browseRequests.at(0).second.empty());
  Destination()->setText(QStringLiteral("/typed/here/"));
  window.BrowseDirClick();
  QCOMPARE(dialogs_.browseRequests.at(1).second, std::string("/typed/here/"));
}

void AppWindowTest::StartUpResetsUnusableOptions() {
  // Both values are unusable, so the stored options cannot be kept as they are.
  Store("MaxVolCheckSel", "7");
  Store("CustomMaxVolume", "lots");
  TAppWindow& window = MakeWindow();
  window.Start({});
  const std::vector<std::string> texts = messages_.Texts();
  // Two boxes: the volume-size error first, then the notice that the options were reset.
  QCOMPARE(texts.size(), std::size_t{2});
  QCOMPARE(texts[0], std::string(MessageText(MsgBadVolumeSize)));
  QCOMPARE(texts[1], std::string("Attention: Program options were reset to default. Use \"Edit "
                                 "options...\" to reconfigure."));
  QCOMPARE(messages_.boxes[1].caption, std::string("Message"));
  QVERIFY(messages_.boxes[1].icon == MessageIcon::Error);
  QCOMPARE(options_.current.MaxVolCheckSel, kDefaultMaxVolCheckSel);
  QCOMPARE(options_.working.MaxVolumeSize, std::int64_t{1457664});
  // The reset happens in memory only; the stored text stays as it was.
  QCOMPARE(Stored("CustomMaxVolume"), QStringLiteral("lots"));
}

void AppWindowTest::StartUpTurnsSoundsOffWithoutTheLibrary() {
  Store("UseSounds", "1");
  soundsAvailable_ = false;
  TAppWindow& window = MakeWindow();
  window.Start({});
  QVERIFY(!IsSet(options_.current.UseSounds));
  QVERIFY(!IsSet(options_.working.UseSounds));
  QVERIFY(messages_.boxes.empty());  // silently
  // Sounds are off in memory only, without a box; the stored "1" stays.
  QCOMPARE(Stored("UseSounds"), QStringLiteral("1"));
}

void AppWindowTest::StartUpReportsAFailedInstallationAndGoesOn() {
  installFailure_ = "no room in ~/.local/share";
  MakeWindow();
  // Installation runs in Start, so nothing is reported while the window is only being made.
  QVERIFY(messages_.boxes.empty());
  StartWith({Write("a.bin", 1)});
  QCOMPARE(messages_.boxes.size(), std::size_t{1});
  QCOMPARE(messages_.boxes[0].text,
           std::string("Self-installation has failed with the following message: no room in "
                       "~/.local/share \nThe program may not function properly."));
  QCOMPARE(messages_.boxes[0].caption, std::string("Error"));
  // After the failure report, the start goes on and still adds its file.
  QCOMPARE(Lines().size(), 1);
}

void AppWindowTest::InstallationSeesTheStoredOptions() {
  // It stores its marker into the same file: had it run before the file was read, the user's
  // options would be replaced by the marker alone.
  Store("GapSize", QStringLiteral("4096"));
  MakeWindow().Start({});
  // The selfInstall hook read the stored value before it returned.
  QCOMPARE(storedWhenInstalled_, std::optional<std::string>("4096"));
}

void AppWindowTest::DesktopQuestionComesOnceTheWindowIsUpBeforeTheHelp() {
  // The question is asked only when the first start left the desktop choice unanswered.
  for (const bool unanswered : {true, false}) {
    firstStart_ = true;
    unanswered_ = unanswered;
    std::vector<std::string> shown;
    askDesktopChoice_ = [&shown](QWidget* owner) -> std::optional<std::string> {
      shown.push_back(owner->isVisible() ? "question" : "question before the window");
      // The returned text counts as a failure to report, so an asked question must lead to one box
      // holding it.
      return "cannot write mimeapps.list";
    };
    showHelp_ = [&shown](QWidget*, int) { shown.push_back("help"); };
    messages_ = {};
    TAppWindow& window = MakeWindow();
    window.Start({});
    // Nothing is shown before the window itself is up.
    QVERIFY(shown.empty());
    window.show();
    // Gives the calls the window puts off until it is shown a chance to run.
    QTest::qWait(50);
    const std::vector<std::string> expected = unanswered
                                                  ? std::vector<std::string>{"question", "help"}
                                                  : std::vector<std::string>{"help"};
    QCOMPARE(shown, expected);
    QCOMPARE(messages_.boxes.size(), unanswered ? std::size_t{1} : std::size_t{0});
    if (unanswered) {
      QVERIFY(messages_.boxes[0].text.find("cannot write mimeapps.list") != std::string::npos);
    }
    // The hooks hold `shown` by reference and it ends with this pass, so the window that holds the
    // hooks must go first.
    window_.reset();
  }
}

void AppWindowTest::FirstStartOpensTheHelpOnceTheWindowIsUp() {
  for (const bool firstStart : {true, false}) {
    firstStart_ = firstStart;
    std::vector<int> topics;
    bool shownFirst = false;
    showHelp_ = [&](QWidget* owner, int context) {
      shownFirst = owner->isVisible();
      topics.push_back(context);
    };
    TAppWindow& window = MakeWindow();
    window.Start({});
    QVERIFY(topics.empty());
    window.show();
    QTest::qWait(50);
    QCOMPARE(topics, firstStart ? std::vector<int>{kHelpContents} : std::vector<int>{});
    QCOMPARE(shownFirst, firstStart);
    // `topics` and `shownFirst` end with this pass, so the window that holds the hook goes before
    // them.
    window_.reset();
  }
}

void AppWindowTest::StartUpPlacesTheWindow_data() {
  QTest::addColumn<QString>("savePosition");
  QTest::addColumn<int>("x");
  QTest::addColumn<bool>("centred");
  QTest::newRow("stored position") << "1" << 40 << false;
  QTest::newRow("position not kept") << "0" << 40 << true;
  // An x of 30000 lies outside every screen, so the stored position is dropped and the window is
  // centred.
  QTest::newRow("stored position off every screen") << "1" << 30000 << true;
}

void AppWindowTest::StartUpPlacesTheWindow() {
  QFETCH(QString, savePosition);
  QFETCH(int, x);
  QFETCH(bool, centred);
  Store("SaveWindowPos", savePosition);
  Store("XCoordinate", QString::number(x));
  Store("YCoordinate", "30");
  TAppWindow& window = MakeWindow();
  window.Start({});
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The centre is worked out from the frame, title bar included, over the primary screen's
  // available area.
  const QPoint middle(area.x() + area.width() / 2 - window.frameGeometry().width() / 2,
                      area.y() + area.height() / 2 - window.frameGeometry().height() / 2);
  QCOMPARE(window.pos(), centred ? middle : QPoint(x, 30));
}

void AppWindowTest::RecoveryRecordRunsTheIntake_data() {
  QTest::addColumn<bool>("goOn");        // the answer to the first question
  QTest::addColumn<QString>("intact");   // the file chosen as the intact one; empty: cancel
  QTest::addColumn<QString>("typed");    // the destination box
  QTest::addColumn<QString>("browsed");  // the folder browser's answer
  QTest::addColumn<QString>("lastMessage");
  QTest::addColumn<bool>("ran");
  QTest::newRow("declined") << false << "Movie.bin"
                            << "/out"
                            << ""
                            << "" << false;
  QTest::newRow("no intact file chosen") << true << ""
                                         << "/out"
                                         << ""
                                         << "Recovery terminated by user" << false;
  QTest::newRow("names differ") << true << "other.bin"
                                << "/out"
                                << ""
                                << "Recovery terminated: names doesn't match." << false;
  QTest::newRow("no destination") << true << "movie.BIN"
                                  << ""
                                  << ""
                                  << "Recovery terminated by user" << false;
  QTest::newRow("destination typed") << true << "movie.BIN"
                                     << "/out"
                                     << ""
                                     << "" << true;
  QTest::newRow("destination browsed") << true << "Movie.bin"
                                       << ""
                                       << "/picked"
                                       << "" << true;
}

void AppWindowTest::RecoveryRecordRunsTheIntake() {
  QFETCH(bool, goOn);
  QFETCH(QString, intact);
  QFETCH(QString, typed);
  QFETCH(QString, browsed);
  QFETCH(QString, lastMessage);
  QFETCH(bool, ran);
  const std::string record = folder_->filePath("Movie.qzr").toStdString();
  // A record for the damaged file "/damaged/Movie.bin" covering the range {0, 10}; it must be
  // written without error.
  QCOMPARE(AppendToRecoveryRecord(record, "/damaged/Movie.bin", {{0, 10}}), ProfileError::kNone);
  // Only the OK/Cancel question takes the row's answer; every other box is answered OK.
  messages_.answer = [&](const MessageRequest& box) {
    if (box.buttons != MessageButtons::OkCancel) return MessageAnswer::Ok;
    return goOn ? MessageAnswer::Ok : MessageAnswer::Cancel;
  };
  // With no file queued, the chooser counts as cancelled. Names are compared ignoring case, so
  // "movie.BIN" passes while "other.bin" does not.
  if (!intact.isEmpty()) dialogs_.files.push_back({Write(intact.toStdString(), 10)});
  if (!browsed.isEmpty()) dialogs_.folders.push_back(browsed.toStdString());
  TAppWindow& window = MakeWindow();
  window.Start({});
  // Typed before the drop, so the intake can use it in place of asking for a folder.
  Destination()->setText(typed);
  Drop({QUrl::fromLocalFile(QString::fromStdString(record))});

  QCOMPARE(messages_.boxes.at(0).text,
           std::string("This recovery header will correct transfer errors for 'Movie.bin' "
                       "file.\nFirst of all, you should specify the original source file.\nPress "
                       "'OK' to proceed, 'Cancel' - to skip recovery."));
  QCOMPARE(messages_.boxes.at(0).caption, std::string("Action request"));
  if (!lastMessage.isEmpty()) {
    QCOMPARE(QString::fromStdString(messages_.boxes.back().text), lastMessage);
    QCOMPARE(messages_.boxes.back().caption, std::string("Message"));
  }
  if (goOn) {
    // The chooser takes one file, with one filter, and is titled after the damaged file's name.
    QCOMPARE(dialogs_.openRequests.size(), std::size_t{1});
    QCOMPARE(dialogs_.openRequests[0].title,
             std::string("Choose the intact original of Movie.bin"));
    // Where the user was, never where the record says the damaged copy lies.
    QCOMPARE(QString::fromStdString(dialogs_.openRequests[0].folder), QDir::homePath());
    QVERIFY(!dialogs_.openRequests[0].several);
    QCOMPARE(dialogs_.openRequests[0].filters.size(), std::size_t{1});
  }
  // The folder browser is asked for only when nothing was typed and the chosen name matched.
  if (typed.isEmpty() && !intact.isEmpty() &&
      intact.compare("movie.bin", Qt::CaseInsensitive) == 0) {
    QCOMPARE(dialogs_.browseRequests.size(), std::size_t{1});
    QCOMPARE(dialogs_.browseRequests[0].first, std::string("Select destination directory"));
  }
  QCOMPARE(runs_.size(), std::size_t{ran ? 1u : 0u});
  if (ran) {
    QCOMPARE(runs_[0].Operation(), std::uint16_t{kOperationRecoveryVolumes});
    QVERIFY(runs_[0].recovery.has_value());
    // A recovery run reports a total of 0 bytes.
    QCOMPARE(runs_[0].RunTotal(), std::int64_t{0});
    QCOMPARE(QString::fromStdString(runs_[0].settings.DestinationPath),
             (typed.isEmpty() ? browsed : typed) + "/");
    // The set name is the intact file's name up to its first dot: "movie.BIN" gives "movie".
    QCOMPARE(runs_[0].settings.SetName, std::string(intact.section('.', 0, 0).toStdString()));
  }
  // The record never stays in the list, and the user's settings never hold an operation.
  QVERIFY(window.Sources().Empty());
  QCOMPARE(options_.working.OperationType, std::uint16_t{kOperationNone});
}

void AppWindowTest::ContactAndWebOpenTheBuildsAddresses() {
  TAppWindow& window = MakeWindow();
  window.findChild<QAction*>("ContactItem")->trigger();
  window.findChild<QAction*>("WebItem")->trigger();
  QCOMPARE(opened_.size(), std::size_t{2});
  QCOMPARE(opened_[0].scheme(), QStringLiteral("mailto"));
  // The mailto URL's path is the support address alone.
  QCOMPARE(opened_[0].path().toStdString(), std::string(kSupportEmail));
  QCOMPARE(opened_[1].toString().toStdString(), std::string(kWebAddress));
}

// The window has no defaults of its own: a service left out is a fault of the program's wiring,
// told at once rather than found later as a run that silently never starts.
void AppWindowTest::AMissingServiceIsRefusedBeforeTheWindowIsMade() {
  // Each entry removes one required service from an otherwise full set.
  const std::function<void(AppWindowServices&)> leaveOut[] = {
      [](AppWindowServices& s) { s.options = nullptr; },
      [](AppWindowServices& s) { s.sounds.reset(); },
      [](AppWindowServices& s) { s.selfInstall = nullptr; },
      [](AppWindowServices& s) { s.confirmSplit = nullptr; },
      [](AppWindowServices& s) { s.runOperation = nullptr; },
      [](AppWindowServices& s) { s.openCatalog = nullptr; },
      [](AppWindowServices& s) { s.openUrl = nullptr; },
      [](AppWindowServices& s) { s.scanSources = nullptr; },
  };
  for (const auto& change : leaveOut) {
    AppWindowServices services = Services();
    change(services);
    // Every missing required service must make the constructor throw std::invalid_argument.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TAppWindow window(std::move(services)));
  }
  // The optional ones disable their commands instead.
  AppWindowServices services = Services();
  services.editOptions = nullptr;
  services.showHelp = nullptr;
  services.showAbout = nullptr;
  TAppWindow window(std::move(services));
  // Only the options item is checked; help and about are also left out here without the
  // constructor throwing.
  QVERIFY(!window.findChild<QAction*>(QStringLiteral("EditOptionsItem"))->isEnabled());
}

void AppWindowTest::EveryControlHasAnAccessibleName() {
  TAppWindow& window = MakeWindow();
  for (QWidget* control : window.findChildren<QWidget*>()) {
    // Only buttons, line edits and list widgets are checked; labels and other widgets are skipped.
    if (qobject_cast<QPushButton*>(control) || qobject_cast<QLineEdit*>(control) ||
        qobject_cast<QListWidget*>(control)) {
      QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
      // A mnemonic's ampersand must not reach screen readers.
      QVERIFY(!control->accessibleName().contains('&'));
    }
  }
  QCOMPARE(ButtonNamed("AddFiles")->accessibleName(), QStringLiteral("Add..."));
  QCOMPARE(ListBox()->accessibleName(), QStringLiteral("Source file(s):"));
  // "&&" gives a literal "&" and the single "&" marking a mnemonic is dropped: "Save && &Exit"
  // becomes "Save & Exit".
  QCOMPARE(AccessibleCaption("Save && &Exit"), QStringLiteral("Save & Exit"));
  QCOMPARE(window.findChild<QAction*>("ExitItem")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
  QCOMPARE(window.findChild<QAction*>("EditOptionsItem")->shortcut(),
           QKeySequence(Qt::CTRL | Qt::Key_O));
  QCOMPARE(window.findChild<QAction*>("ContentsItem")->shortcut(), QKeySequence(Qt::Key_F1));
}

}  // namespace kelvane

// The test class is declared in this .cpp file, so its moc output is included here for Q_OBJECT to
// link.
QTEST_MAIN(kelvane::AppWindowTest)
#include "app_window_test.moc"
