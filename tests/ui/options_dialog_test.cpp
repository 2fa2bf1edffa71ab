// The options dialog driven without a display (platform offscreen): its seams answer the message
// boxes, the file chooser, the folder browser and the sounds.

#include "ui/options_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "settings/convert.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "settings/settings_file.h"
#include "settings/size_text.h"
#include "shell/message_texts.h"
#include "ui_doubles.h"

namespace kelvane {
namespace {

// A sound library that is there and remembers what it was asked to do.
class RecordingSounds final : public SoundBackend {
 public:
  // Reports the library as present on every call, so the sound buttons are tested as they work
  // with a library installed.
  bool Available() const override { return true; }
  // Records every path, the empty one included, in the order asked, and reports success only for a
  // non-empty path; the tests compare this list to the edits' texts.
  bool PlayFile(const std::string& path) override {
    played.push_back(path);
    return !path.empty();
  }
  // Only counts calls; the sound test expects 1 after an empty finish sound with sounds on and
  // still 1 after the same click with them off.
  void Beep() override { ++beeps; }

  // Cleared by init, because the one fixture object serves every test function in turn.
  std::vector<std::string> played;
  int beeps = 0;
};

// One call of the popup service as the dialog made it: the global point, the topic's HTML and the
// widget that holds the popup.
struct Popup {
  QPoint at;
  QString html;
  QWidget* holder;
  // Turns the HTML into plain text so the context-help tests can compare the heading line, such as
  // "Gap size\n", without depending on markup.
  QString Text() const { return QTextDocumentFragment::fromHtml(html).toPlainText(); }
};

}  // namespace

// Qt Test runs each private slot as a test, with init before and cleanup after it; a slot ending
// in _data supplies the rows for the slot of the same name, which reads them with QFETCH.
class OptionsDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void EnablingRules_data();
  void EnablingRules();
  void FillAppliesTheRulesAndDisabledBoxesKeepTheirState();
  void ChoosingCustomSizeFocusesItsEdit_data();
  void ChoosingCustomSizeFocusesItsEdit();
  void ListPositionsMatchSizes_data();
  void ListPositionsMatchSizes();
  void AStoredPositionOutsideTheListIsKept();
  void RejectedSizeKeepsTheDialogOpen_data();
  void RejectedSizeKeepsTheDialogOpen();
  void OkStoresEveryControl();
  void CancelChangesNothing();
  void SaveAllAndLoadAllRoundTrip();
  void ASizeTypedInGermanReadsTheSameUnderC();
  void SoundsAreChosenAndTestedWithoutChangingOptions();
  void BrowseSetsTheDefaultFolders();
  void HelpFollowsThePage();
  void ContextHelpShowsTheControlsTopic();
  void CaptionClicksFocusTheirControls();
  void EveryControlHasAnAccessibleName();

 private:
  // Each call replaces dialog_, so a test that calls it twice gets a new dialog filled from
  // options_.current as it is at that moment.
  TOptionsDlg& MakeDialog();
  // Needed before any focus check: QApplication::focusWidget only follows setFocus for a widget in
  // the active window, and the offscreen platform must be asked to activate it.
  void ShowActive();
  template <typename T>
  T* Child(const char* name) const {
    T* child = dialog_->findChild<T*>(QLatin1String(name));
    if (child == nullptr) qFatal("no control %s", name);
    return child;
  }
  QWidget* Focus() const { return QApplication::focusWidget(); }
  // A real mouse click, so the button goes through its clicked signal as it would for a user.
  void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }

  // Records each message box the dialog shows; tests read its texts and captions.
  ScriptedPresenter messages_;
  // Holds the scripted answers (files and folders) that the file chooser and folder browser hand
  // out in order, and records each request; with no answer queued the chooser acts as cancelled.
  ScriptedDialogs dialogs_;
  RecordingSounds sounds_;
  // Each help request as the owner widget and the context number passed to showHelp.
  std::vector<std::pair<QWidget*, int>> helpRequests_;
  std::vector<Popup> popups_;
  std::unique_ptr<HelpManual> manual_;
  // Declared after the services it points into, so it is destroyed before them; cleanup also drops
  // it after each test.
  std::unique_ptr<TOptionsDlg> dialog_;
  OptionsState options_;  // the user's options, which the dialog edits
  // Snapshots of the options and the working settings taken at the end of init, against which
  // accept and cancel are judged.
  TOptRecord before_;
  TSettingsRecord settingsBefore_;
};

// Resets every double, because the fixture object outlives each test function.
void OptionsDialogTest::init() {
  messages_ = {};
  dialogs_ = {};
  sounds_.played.clear();
  sounds_.beeps = 0;
  helpRequests_.clear();
  popups_.clear();
  manual_ = std::make_unique<HelpManual>(QStringLiteral(KELVA_MANUAL_DIR));
  options_ = OptionsState{};
  // Defaults first, then the fields that no control shows, so a test can prove OK leaves them as
  // they were.
  ApplyDefaultOptions(options_.current);
  // What the dialog does not show must come through OK unchanged.
  options_.current.StubName = "/opt/kelvane/qzstub.bin";
  options_.current.ReggedExt = 7;
  options_.current.UUEAfter = kTrue;
  options_.working.XCoordinate = 77;  // the window's position, which no option changes
  // Derives the working settings from the options in the current number format; the snapshots are
  // taken only after this succeeds, so they match what a new dialog starts from.
  QCOMPARE(TryConvertOptions(options_.current, options_.working, options_.format), int{kConvertOk});
  before_ = options_.current;
  settingsBefore_ = options_.working;
}

// Drops the dialog after each test so no dialog or its popups outlive the test that built it.
void OptionsDialogTest::cleanup() { dialog_.reset(); }

TOptionsDlg& OptionsDialogTest::MakeDialog() {
  OptionsDialogServices services;
  services.messages = &messages_;
  services.dialogs = &dialogs_;
  services.sounds = &sounds_;
  // Records instead of opening help, so HelpFollowsThePage can compare the owner and context for
  // each page.
  services.showHelp = [this](QWidget* owner, int context) {
    helpRequests_.emplace_back(owner, context);
  };
  services.manual = manual_.get();
  // Records instead of showing a popup, so the context-help test can check where it would appear,
  // its text and its holder.
  services.popups = [this](const QPoint& at, const QString& html, QWidget* holder) {
    popups_.push_back({at, html, holder});
  };
  dialog_ = std::make_unique<TOptionsDlg>(options_, services);
  // Filling after construction is what applies the enabling rules to the stored values;
  // FillAppliesTheRulesAndDisabledBoxesKeepTheirState depends on it.
  dialog_->FillFromOptions(options_.current);
  return *dialog_;
}

void OptionsDialogTest::ShowActive() {
  dialog_->show();
  QApplication::setActiveWindow(dialog_.get());
  // Without waiting, the first setFocus can run before the window is active and focus checks would
  // fail at random.
  QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
}

// Each row sets one control and names the widgets whose enabled state must follow it; the rows
// come in pairs, one for each state, and the row names give 7 as the custom entry of both size
// lists.
void OptionsDialogTest::EnablingRules_data() {
  QTest::addColumn<QString>("control");  // a check box, or a list set to a position
  QTest::addColumn<int>("value");        // 0/1 for a check box, the position for a list
  QTest::addColumn<QStringList>("governed");
  QTest::addColumn<bool>("enabled");
  const QStringList gap{"GapEdit", "GapLabel"};
  const QStringList block{"CustIOEdit", "CustIOLabel"};
  const QStringList volume{"CustVolEdit", "CustVolLabel"};
  QTest::newRow("gap on") << "GapEnable" << 1 << gap << true;
  QTest::newRow("gap off") << "GapEnable" << 0 << gap << false;
  QTest::newRow("custom block size") << "IOBufferSizes" << 7 << block << true;
  QTest::newRow("listed block size") << "IOBufferSizes" << 6 << block << false;
  QTest::newRow("custom volume size") << "VolumeSizes" << 7 << volume << true;
  QTest::newRow("listed volume size") << "VolumeSizes" << 0 << volume << false;
  QTest::newRow("flush on") << "FlushBuf" << 1 << QStringList{"VerifyWrites"} << true;
  QTest::newRow("flush off") << "FlushBuf" << 0 << QStringList{"VerifyWrites"} << false;
  QTest::newRow("move on") << "MoveFile" << 1 << QStringList{"RBMove"} << true;
  QTest::newRow("move off") << "MoveFile" << 0 << QStringList{"RBMove"} << false;
}

void OptionsDialogTest::EnablingRules() {
  QFETCH(QString, control);
  QFETCH(int, value);
  QFETCH(QStringList, governed);
  QFETCH(bool, enabled);
  MakeDialog();
  // Child takes a C string, so the name is kept in a byte array that lives through the call.
  const QByteArray name = control.toLatin1();
  // From the opposite state, so the rule must follow a change.
  if (auto* box = dialog_->findChild<QCheckBox*>(control)) {
    // Setting the same value twice emits no change signal in Qt, so the control first takes the
    // opposite state and the rule must react to a real change.
    box->setChecked(value == 0);
    box->setChecked(value != 0);
  } else {
    auto* list = Child<QComboBox>(name.constData());
    // For the custom position the list starts at 0, otherwise at the custom position; for example,
    // value 6 goes 7 then 6, so the custom edit starts enabled and the change must disable it.
    list->setCurrentIndex(value == kCustomSizeChoice ? 0 : kCustomSizeChoice);
    list->setCurrentIndex(value);
  }
  for (const QString& widget : governed) {
    // The failure message names the widget that broke the rule.
    QVERIFY2(dialog_->findChild<QWidget*>(widget)->isEnabled() == enabled, qPrintable(widget));
  }
}

void OptionsDialogTest::FillAppliesTheRulesAndDisabledBoxesKeepTheirState() {
  // Each governed control gets a known start: gap off, a custom block size of "8K", listed volume
  // position 2, and Verify and Move to Trash checked while their governing boxes are off.
  options_.current.EnableGap = kFalse;
  options_.current.IOBlockSizeSel = kCustomSizeChoice;
  options_.current.CustomIOBlockSize = "8K";
  options_.current.MaxVolCheckSel = 2;
  options_.current.FlushDiskBuffers = kFalse;
  options_.current.VerifyDiskWrites = kTrue;
  options_.current.MoveFiles = kFalse;
  options_.current.MoveToBin = kTrue;
  MakeDialog();
  QVERIFY(!Child<QLineEdit>("GapEdit")->isEnabled());
  QVERIFY(Child<QLineEdit>("CustIOEdit")->isEnabled());
  QVERIFY(!Child<QLineEdit>("CustVolEdit")->isEnabled());
  QVERIFY(!Child<QCheckBox>("VerifyWrites")->isEnabled());
  QVERIFY(Child<QCheckBox>("VerifyWrites")->isChecked());
  QVERIFY(!Child<QCheckBox>("RBMove")->isEnabled());
  // A disabled edit reads as off: the colour of a button face.
  const QPalette palette = Child<QLineEdit>("GapEdit")->palette();
  QCOMPARE(palette.color(QPalette::Disabled, QPalette::Base),
           palette.color(QPalette::Active, QPalette::Button));

  // Unchecking Flush buffers greys Verify disk writes out, and OK keeps its check mark.
  Child<QCheckBox>("FlushBuf")->setChecked(true);
  Child<QCheckBox>("FlushBuf")->setChecked(false);
  // OK must store the check marks of the disabled boxes as they were, not clear them.
  dialog_->accept();
  QCOMPARE(dialog_->result(), int{QDialog::Accepted});
  QVERIFY(IsSet(options_.current.VerifyDiskWrites));
  QVERIFY(IsSet(options_.current.MoveToBin));
  // "8K" read as 8 × 1024 = 8192 bytes for the working block size.
  QCOMPARE(options_.working.IOBlockSize, 8192);
}

void OptionsDialogTest::ChoosingCustomSizeFocusesItsEdit_data() {
  QTest::addColumn<QString>("list");
  QTest::addColumn<QString>("edit");
  QTest::newRow("block sizes") << "IOBufferSizes"
                               << "CustIOEdit";
  QTest::newRow("volume sizes") << "VolumeSizes"
                                << "CustVolEdit";
}

void OptionsDialogTest::ChoosingCustomSizeFocusesItsEdit() {
  QFETCH(QString, list);
  QFETCH(QString, edit);
  MakeDialog();
  ShowActive();
  auto* sizes = dialog_->findChild<QComboBox*>(list);
  // Focus starts on the list, so any move to the edit is the dialog's doing.
  sizes->setFocus();
  sizes->setCurrentIndex(kCustomSizeChoice);
  QCOMPARE(Focus(), dialog_->findChild<QLineEdit*>(edit));
  // Back to a listed size, the focus stays where the user put it.
  sizes->setFocus();
  // A listed position gives no reason to move focus, so it must stay on the list.
  sizes->setCurrentIndex(1);
  QCOMPARE(Focus(), sizes);
}

void OptionsDialogTest::ListPositionsMatchSizes_data() {
  QTest::addColumn<bool>("volume");
  QTest::addColumn<int>("position");
  // Every volume position except the custom one.
  for (int position = 0; position < kVolumeSizeChoiceCount; ++position) {
    if (position != kCustomSizeChoice)
      QTest::addRow("volume size %d", position) << true << position;
  }
  // Block rows cover only positions below kCustomSizeChoice.
  for (int position = 0; position < kCustomSizeChoice; ++position) {
    QTest::addRow("block size %d", position) << false << position;
  }
}

void OptionsDialogTest::ListPositionsMatchSizes() {
  QFETCH(bool, volume);
  QFETCH(int, position);
  // Index into the choice tables: text is what the list should show, bytes what OK should put into
  // the working settings.
  const auto at = static_cast<std::size_t>(position);
  const std::string_view text = volume ? kMaxVolumeChoices[at].text : kIOBlockSizeChoices[at].text;
  const std::int64_t bytes = volume ? kMaxVolumeChoices[at].bytes : kIOBlockSizeChoices[at].bytes;
  // Builds a new dialog on each call so it reads options_.current as set just before.
  const auto list = [&] {
    MakeDialog();
    return Child<QComboBox>(volume ? "VolumeSizes" : "IOBufferSizes");
  };

  // The stored position shows its item...
  (volume ? options_.current.MaxVolCheckSel : options_.current.IOBlockSizeSel) =
      static_cast<std::uint8_t>(position);
  QCOMPARE(list()->currentText(),
           QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));

  // ... and the item chosen is stored as its position and runs as its size.
  options_.current = before_;
  list()->setCurrentIndex(position);
  dialog_->accept();
  QCOMPARE(dialog_->result(), int{QDialog::Accepted});
  if (volume) {
    QCOMPARE(int{options_.current.MaxVolCheckSel}, position);
    QCOMPARE(options_.working.MaxVolumeSize, bytes);
  } else {
    QCOMPARE(int{options_.current.IOBlockSizeSel}, position);
    QCOMPARE(std::int64_t{options_.working.IOBlockSize}, bytes);
  }
}

// An options file from elsewhere may hold a position the list does not have: the list shows
// nothing, and OK leaves the position as it was rather than storing a new one.
void OptionsDialogTest::AStoredPositionOutsideTheListIsKept() {
  // 20 is outside the list, as the comment above the test describes.
  options_.current.MaxVolCheckSel = 20;
  before_ = options_.current;
  MakeDialog();
  // A stored position with no item leaves the list showing nothing (index -1), and since -1 is not
  // the custom position the custom edit stays disabled.
  QCOMPARE(Child<QComboBox>("VolumeSizes")->currentIndex(), -1);
  QVERIFY(!Child<QLineEdit>("CustVolEdit")->isEnabled());
  dialog_->accept();
  QCOMPARE(dialog_->result(), int{QDialog::Accepted});
  QCOMPARE(int{options_.current.MaxVolCheckSel}, 20);
  // No size is derived from the missing item, so the working volume size stays as it was in the
  // snapshot.
  QCOMPARE(options_.working.MaxVolumeSize, settingsBefore_.MaxVolumeSize);
}

// Each row sets all six size controls and gives the message expected, the edit that must take
// focus and the line that must follow the message.
void OptionsDialogTest::RejectedSizeKeepsTheDialogOpen_data() {
  QTest::addColumn<bool>("gapOn");
  QTest::addColumn<QString>("gap");
  QTest::addColumn<int>("blockPosition");
  QTest::addColumn<QString>("block");
  QTest::addColumn<int>("volumePosition");
  QTest::addColumn<QString>("volume");
  QTest::addColumn<int>("message");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<QString>("hint");  // the line after the message: "forms" for the size grammar
  QTest::newRow("empty custom block size")
      << true << "16384" << 7 << "" << 3 << "" << int{MsgBadBlockSize} << "CustIOEdit"
      << "";
  QTest::newRow("custom volume size no number")
      << true << "16384" << 4 << "" << 7 << "abc" << int{MsgBadVolumeSize} << "CustVolEdit"
      << "forms";
  QTest::newRow("gap no number while on")
      << true << "lots" << 4 << "" << 3 << "" << int{MsgBadGapSize} << "GapEdit"
      << "forms";
  QTest::newRow("custom volume size below the block size")
      << true << "16384" << 4 << "" << 7 << "16383" << int{MsgBlockAboveVolume} << "CustVolEdit"
      << "";
  QTest::newRow("custom block size above a listed volume size")
      << true << "16384" << 7 << "1M" << 0 << "" << int{MsgBlockAboveVolume} << "CustIOEdit"
      << "";
  QTest::newRow("custom block size zero")
      << true << "16384" << 7 << "0" << 3 << "" << int{MsgSizeNotPositive} << "CustIOEdit"
      << "";
  QTest::newRow("gap with a sign while on")
      << true << "-1" << 7 << "4K" << 3 << "" << int{MsgBadGapSize} << "GapEdit"
      << "forms";
  QTest::newRow("custom volume size with the other decimal separator")
      << true << "16384" << 4 << "" << 7 << "1,5G" << int{MsgBadVolumeSize} << "CustVolEdit"
      << "not a size here: write 1.5G";
}

void OptionsDialogTest::RejectedSizeKeepsTheDialogOpen() {
  QFETCH(bool, gapOn);
  QFETCH(QString, gap);
  QFETCH(int, blockPosition);
  QFETCH(QString, block);
  QFETCH(int, volumePosition);
  QFETCH(QString, volume);
  QFETCH(int, message);
  QFETCH(QString, focus);
  QFETCH(QString, hint);
  MakeDialog();
  ShowActive();
  Child<QCheckBox>("GapEnable")->setChecked(gapOn);
  Child<QLineEdit>("GapEdit")->setText(gap);
  Child<QComboBox>("IOBufferSizes")->setCurrentIndex(blockPosition);
  Child<QLineEdit>("CustIOEdit")->setText(block);
  Child<QComboBox>("VolumeSizes")->setCurrentIndex(volumePosition);
  Child<QLineEdit>("CustVolEdit")->setText(volume);
  // Starts from the Split/Combine page so the test sees the dialog return to the Disk page, where
  // the faulty edit is.
  Child<QTabWidget>("Pages")->setCurrentIndex(TOptionsDlg::kSplitCombinePage);

  // Clicking OK goes through the button and the dialog's check rather than calling accept
  // directly.
  Click("OKBtn");
  QVERIFY(dialog_->isVisible());
  QCOMPARE(Child<QTabWidget>("Pages")->currentIndex(), int{TOptionsDlg::kDiskPage});
  QCOMPARE(Focus(), dialog_->findChild<QLineEdit*>(focus));
  // A text that is no size is answered with the forms that are, or what to write instead.
  std::string text(MessageText(message));
  if (hint == "forms")
    text += "\nnot a size: " + SizeForms();
  else if (!hint.isEmpty())
    text += "\n" + hint.toStdString();
  // Exactly one box: a check that stops at the first fault shows one message.
  QCOMPARE(messages_.Texts(), std::vector<std::string>{text});
  QCOMPARE(messages_.boxes.front().caption, std::string(MessageText(MsgCaptionError)));
  // A rejected OK writes nothing, neither the options nor the working settings.
  QVERIFY(options_.current == before_);
  QVERIFY(options_.working == settingsBefore_);
}

void OptionsDialogTest::OkStoresEveryControl() {
  MakeDialog();
  Child<QCheckBox>("GapEnable")->setChecked(false);
  // Text that is no size while the gap is off: OK must still succeed and store it as typed.
  Child<QLineEdit>("GapEdit")->setText("not used while off");
  Child<QComboBox>("IOBufferSizes")->setCurrentIndex(kCustomSizeChoice);
  Child<QLineEdit>("CustIOEdit")->setText("32K");
  Child<QComboBox>("ThreadPriority")->setCurrentIndex(5);
  Child<QCheckBox>("FlushBuf")->setChecked(true);
  Child<QCheckBox>("VerifyWrites")->setChecked(true);
  Child<QComboBox>("VolumeSizes")->setCurrentIndex(kCustomSizeChoice);
  Child<QLineEdit>("CustVolEdit")->setText("100M");
  Child<QCheckBox>("FormatDisks")->setChecked(true);
  Child<QCheckBox>("SaveMain")->setChecked(true);
  Child<QCheckBox>("SaveOptions")->setChecked(false);
  Child<QCheckBox>("UseSounds")->setChecked(true);
  Child<QLineEdit>("PromptSndEdit")->setText("/sounds/prompt.wav");
  Child<QLineEdit>("FinishSndEdit")->setText("/sounds/done.oga");
  Child<QCheckBox>("MoveFile")->setChecked(true);
  Child<QCheckBox>("RBMove")->setChecked(true);
  Child<QCheckBox>("ShellLaunch")->setChecked(true);
  Child<QLineEdit>("SplitDirEdit")->setText("/data/volumes");
  Child<QLineEdit>("CombineDirEdit")->setText("/data/rebuilt");
  Child<QCheckBox>("UUEncode")->setChecked(true);

  // Built from the snapshot, so any field OK touches by mistake makes the comparison fail.
  TOptRecord expected = before_;
  expected.EnableGap = kFalse;
  expected.GapSize = "not used while off";
  expected.IOBlockSizeSel = kCustomSizeChoice;
  expected.CustomIOBlockSize = "32K";
  expected.OperationSpeedSel = 5;
  expected.FlushDiskBuffers = kTrue;
  expected.VerifyDiskWrites = kTrue;
  expected.MaxVolCheckSel = kCustomSizeChoice;
  expected.CustomMaxVolume = "100M";
  expected.AskFormatDisk = kTrue;
  expected.SaveWindowPos = kTrue;
  expected.AutoSaveOptions = kFalse;
  expected.UseSounds = kTrue;
  expected.PromptSound = "/sounds/prompt.wav";
  expected.FinishSound = "/sounds/done.oga";
  expected.MoveFiles = kTrue;
  expected.MoveToBin = kTrue;
  expected.LaunchAfterRecombine = kTrue;
  expected.DefaultSplitDir = "/data/volumes";
  expected.DefaultCombineDir = "/data/rebuilt";
  expected.DoUUE = kTrue;
  // EditedOptions reads the controls without storing them; the dialog is still open here.
  QVERIFY(dialog_->EditedOptions() == expected);

  dialog_->accept();
  QCOMPARE(dialog_->result(), int{QDialog::Accepted});
  // No message box: the gap text is not checked while the gap is off.
  QVERIFY(messages_.boxes.empty());
  QVERIFY(options_.current == expected);
  // The stub, the registered volumes and the uuencoding moment came through untouched.
  QCOMPARE(options_.current.StubName, before_.StubName);
  QCOMPARE(options_.current.ReggedExt, 7);
  QVERIFY(IsSet(options_.current.UUEAfter) && !IsSet(options_.current.UUEFirst));
  // "32K" becomes 32 × 1024 = 32768 and "100M" becomes 100 × 2^20 bytes in the working settings.
  QCOMPARE(options_.working.IOBlockSize, 32768);
  QCOMPARE(options_.working.MaxVolumeSize, std::int64_t{100} << 20);
  QCOMPARE(int{options_.working.ThreadPriority}, 5);
  // The gap text typed while off leaves the working gap size as it was.
  QCOMPARE(options_.working.GapSize, settingsBefore_.GapSize);
  QCOMPARE(options_.working.DefaultSplitDir, std::string("/data/volumes"));
  QCOMPARE(options_.working.XCoordinate, 77);  // no option
}

void OptionsDialogTest::CancelChangesNothing() {
  // Through EditOptions, as the main window and the progress window open it.
  bool driven = false;
  // EditOptions blocks in the dialog's own event loop, so the controls can only be driven from a
  // timer that fires inside that loop; the flag proves it ran.
  QTimer::singleShot(0, this, [&] {
    auto* dialog = qobject_cast<TOptionsDlg*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    dialog->findChild<QCheckBox*>("UseSounds")->setChecked(true);
    dialog->findChild<QLineEdit*>("PromptSndEdit")->setText("/sounds/tried.wav");
    // The test button plays the typed path, which must not count as storing it.
    QTest::mouseClick(dialog->findChild<QPushButton*>("TestPrSnd"), Qt::LeftButton);
    dialog->findChild<QComboBox*>("VolumeSizes")->setCurrentIndex(0);
    dialog->findChild<QCheckBox*>("MoveFile")->setChecked(true);
    dialog->findChild<QLineEdit*>("SplitDirEdit")->setText("/elsewhere");
    QTest::mouseClick(dialog->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
    driven = true;
  });
  OptionsDialogServices services;
  services.messages = &messages_;
  services.dialogs = &dialogs_;
  services.sounds = &sounds_;
  // Help is not exercised here, so the request is dropped.
  services.showHelp = [](QWidget*, int) {};
  services.manual = manual_.get();
  // EditOptions returns false when the dialog is cancelled.
  QVERIFY(!EditOptions(nullptr, options_, services));
  QVERIFY(driven);
  // The one sound played is the one tried before Cancel; nothing else reached the library.
  QCOMPARE(sounds_.played, std::vector<std::string>{"/sounds/tried.wav"});
  QVERIFY(options_.current == before_);
  QVERIFY(options_.working == settingsBefore_);
}

void OptionsDialogTest::SaveAllAndLoadAllRoundTrip() {
  QTemporaryDir folder;
  // The file sits in a temporary folder that is removed when the test ends.
  SettingsFile storage(folder.filePath("Kelvane.conf").toStdString());
  options_.current.StubName = "/opt/kelvane/qzstub.bin";  // what loading finds in that folder
  MakeDialog();
  Child<QComboBox>("VolumeSizes")->setCurrentIndex(kCustomSizeChoice);
  Child<QLineEdit>("CustVolEdit")->setText("650M");
  Child<QComboBox>("ThreadPriority")->setCurrentIndex(1);
  Child<QLineEdit>("GapEdit")->setText("4K");
  Child<QCheckBox>("UseSounds")->setChecked(true);
  // A path with a comma and spaces, so the round trip covers text that is not a plain word.
  Child<QLineEdit>("FinishSndEdit")->setText("/usr/share/sounds/done, really.oga");
  Child<QLineEdit>("CombineDirEdit")->setText("/home/me/Rebuilt files");
  Child<QCheckBox>("ShellLaunch")->setChecked(true);
  Child<QCheckBox>("UUEncode")->setChecked(true);
  dialog_->accept();
  const TOptRecord edited = options_.current;
  // Saves through the same options state the dialog just wrote.
  QVERIFY(SaveAllOptions(storage, options_, {10, 20}));

  // Defaults first, and the check that they differ from the edited options, so the later equality
  // can only come from loading.
  LoadDefaultOptions(options_);
  QVERIFY(!(options_.current == edited));
  // Rereads the file so the load works from what was written, not from values held in memory.
  storage.Load();
  QCOMPARE(LoadAllOptions(storage, {0, 0}, "/opt/kelvane/", options_), int{kConvertOk});
  QVERIFY(options_.current == edited);

  // A dialog filled from the loaded options shows what was saved.
  MakeDialog();
  QVERIFY(dialog_->EditedOptions() == edited);
  QCOMPARE(Child<QLineEdit>("CustVolEdit")->text(), QStringLiteral("650M"));
  QCOMPARE(Child<QLineEdit>("CombineDirEdit")->text(), QStringLiteral("/home/me/Rebuilt files"));
  QVERIFY(messages_.boxes.empty());
}

// "1,5G" typed where the locale writes 1,5 is stored as 1.5G and is the same size at the next
// start under C: the options are not reset because the locale changed.
void OptionsDialogTest::ASizeTypedInGermanReadsTheSameUnderC() {
  QTemporaryDir folder;
  SettingsFile storage(folder.filePath("Kelvane.conf").toStdString());
  // The number format of a locale that writes 1,5, as the comment above the test describes.
  options_.format = NumberFormat{U'.', U','};
  MakeDialog();
  Child<QComboBox>("VolumeSizes")->setCurrentIndex(kCustomSizeChoice);
  Child<QLineEdit>("CustVolEdit")->setText("1,5G");
  dialog_->accept();
  // 1.5 × 2^30 = 1610612736 bytes, the same as the stored "1.5G" gives under C below.
  QCOMPARE(options_.working.MaxVolumeSize, std::int64_t{1610612736});
  QVERIFY(SaveAllOptions(storage, options_, {10, 20}));
  // The stored text uses the point, whatever the locale's decimal mark.
  QCOMPARE(storage.Value("CustomMaxVolume"), std::optional<std::string>("1.5G"));

  LoadDefaultOptions(options_);
  // Switches to the C format before loading, as the test name says.
  options_.format = NumberFormat{U'\0', U'.'};
  storage.Load();
  QCOMPARE(LoadAllOptions(storage, {0, 0}, "", options_), int{kConvertOk});
  QCOMPARE(options_.working.MaxVolumeSize, std::int64_t{1610612736});
  MakeDialog();
  QCOMPARE(Child<QLineEdit>("CustVolEdit")->text(), QStringLiteral("1.5G"));
  QVERIFY(messages_.boxes.empty());
}

void OptionsDialogTest::SoundsAreChosenAndTestedWithoutChangingOptions() {
  MakeDialog();
  // The next file chooser returns this one file.
  dialogs_.files.push_back({"/sounds/ding.oga"});
  Click("SelPrSnd");
  QCOMPARE(Child<QLineEdit>("PromptSndEdit")->text(), QStringLiteral("/sounds/ding.oga"));
  // Exactly one request, for one file, with a sound filter and a match-all filter.
  QCOMPARE(dialogs_.openRequests.size(), std::size_t{1});
  const OpenFilesRequest& request = dialogs_.openRequests.front();
  QCOMPARE(request.title, std::string("Select waveform sound"));
  QVERIFY(!request.several);
  QCOMPARE(request.filters.size(), std::size_t{2});
  QCOMPARE(request.filters[0].pattern, std::string("*.wav *.oga *.ogg"));
  QCOMPARE(request.filters[1].pattern, std::string("*.*"));

  // A chooser that is cancelled leaves the edit as it was.
  Child<QLineEdit>("FinishSndEdit")->setText("/sounds/kept.wav");
  // No answer is queued, so this chooser acts as cancelled.
  Click("SelFinSnd");
  QCOMPARE(Child<QLineEdit>("FinishSndEdit")->text(), QStringLiteral("/sounds/kept.wav"));

  // Each test button plays its own edit's text, in click order.
  Click("TestPrSnd");
  Click("TestFinSnd");
  QCOMPARE(sounds_.played, (std::vector<std::string>{"/sounds/ding.oga", "/sounds/kept.wav"}));
  QCOMPARE(sounds_.beeps, 0);

  // An empty file name: the beep with sounds on, nothing with them off.
  Child<QLineEdit>("FinishSndEdit")->clear();
  Child<QCheckBox>("UseSounds")->setChecked(true);
  Click("TestFinSnd");
  QCOMPARE(sounds_.beeps, 1);
  Child<QCheckBox>("UseSounds")->setChecked(false);
  Click("TestFinSnd");
  QCOMPARE(sounds_.beeps, 1);
  // Choosing and testing sounds never writes the options.
  QVERIFY(options_.current == before_);
}

void OptionsDialogTest::BrowseSetsTheDefaultFolders() {
  MakeDialog();
  // Only the first browse gets a folder; the second finds none queued and acts as cancelled.
  dialogs_.folders.push_back("/data/volumes");
  Click("BrowseSplitDir");
  QCOMPARE(Child<QLineEdit>("SplitDirEdit")->text(), QStringLiteral("/data/volumes"));
  Child<QLineEdit>("CombineDirEdit")->setText("/data/old");
  Click("BrowseCombineDir");  // cancelled
  QCOMPARE(Child<QLineEdit>("CombineDirEdit")->text(), QStringLiteral("/data/old"));

  // The same hint, after a space, follows each browse title.
  const std::string hint = " " + std::string(MessageText(MsgDefaultFolderHint));
  QCOMPARE(dialogs_.browseRequests.size(), std::size_t{2});
  // Each request also carries the edit's text at the click as its start folder: empty for the
  // split folder, "/data/old" for the combine folder.
  QCOMPARE(
      dialogs_.browseRequests[0],
      std::make_pair(std::string(MessageText(MsgDefaultSplitFolderTitle)) + hint, std::string()));
  QCOMPARE(dialogs_.browseRequests[1],
           std::make_pair(std::string(MessageText(MsgDefaultCombineFolderTitle)) + hint,
                          std::string("/data/old")));
}

void OptionsDialogTest::HelpFollowsThePage() {
  MakeDialog();
  auto* pages = Child<QTabWidget>("Pages");
  QCOMPARE(pages->count(), 3);
  QCOMPARE(pages->tabText(0), QStringLiteral("Disk"));
  QCOMPARE(pages->tabText(1), QStringLiteral("System"));
  QCOMPARE(pages->tabText(2), QStringLiteral("Split/Combine"));
  // One help click per page, in page order.
  for (int page = 0; page < pages->count(); ++page) {
    pages->setCurrentIndex(page);
    Click("HelpBtn");
  }
  // The owner is always the dialog, and each page asks with its own context.
  QCOMPARE(helpRequests_, (std::vector<std::pair<QWidget*, int>>{
                              {dialog_.get(), 6}, {dialog_.get(), 7}, {dialog_.get(), 8}}));
}

void OptionsDialogTest::ContextHelpShowsTheControlsTopic() {
  MakeDialog();
  ShowActive();
  auto* gapEdit = Child<QLineEdit>("GapEdit");
  gapEdit->setFocus();
  // F1 on a focused control asks for that control's own topic.
  QTest::keyClick(gapEdit, Qt::Key_F1);
  QCOMPARE(popups_.size(), std::size_t{1});
  QCOMPARE(popups_[0].holder, static_cast<QWidget*>(gapEdit));
  // The popup appears at the control's top-left corner in global coordinates.
  QCOMPARE(popups_[0].at, gapEdit->mapToGlobal(QPoint(0, 0)));
  QVERIFY2(popups_[0].Text().startsWith("Gap size\n"), qPrintable(popups_[0].Text()));
  // Only the topic asked for is shown, not the text that follows it in the manual.
  QVERIFY(!popups_[0].Text().contains("Enable Gap area"));  // the next topic is not shown

  // What's This on a caption without a topic of its own: the page's topic.
  auto* bytes = Child<QLabel>("GapBytesLabel");
  // Qt offers What's This on a widget only if it accepts this query, so the label must accept it
  // even though it has no topic of its own.
  QHelpEvent query(QEvent::QueryWhatsThis, QPoint(1, 1), bytes->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(bytes, &query);
  QVERIFY(query.isAccepted());
  QHelpEvent click(QEvent::WhatsThis, QPoint(1, 1), bytes->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(bytes, &click);
  QCOMPARE(popups_.size(), std::size_t{2});
  // The label falls back to its page, and the page holds the popup.
  QCOMPARE(popups_[1].holder, Child<QWidget>("DiskPage"));
  QVERIFY2(popups_[1].Text().startsWith("Disk page\n"), qPrintable(popups_[1].Text()));

  // The buttons below the pages take the topic of the page shown.
  Child<QTabWidget>("Pages")->setCurrentIndex(TOptionsDlg::kSystemPage);
  auto* ok = Child<QPushButton>("OKBtn");
  ok->setFocus();
  QTest::keyClick(ok, Qt::Key_F1);
  QCOMPARE(popups_.size(), std::size_t{3});
  QVERIFY2(popups_[2].Text().startsWith("System page\n"), qPrintable(popups_[2].Text()));
}

void OptionsDialogTest::CaptionClicksFocusTheirControls() {
  MakeDialog();
  ShowActive();
  const std::pair<const char*, const char*> pairs[] = {
      {"GapLabel", "GapEdit"},
      {"PromptSndLabel", "PromptSndEdit"},
      {"FinishSndLabel", "FinishSndEdit"},
      {"SplitDirLabel", "SplitDirEdit"},
      {"CombineDirLabel", "CombineDirEdit"},
  };
  for (const auto& [label, edit] : pairs) {
    QWidget* target = Child<QWidget>(edit);
    // The edit's grandparent is taken as its page; it is shown first so the caption can be
    // clicked.
    Child<QTabWidget>("Pages")->setCurrentWidget(target->parentWidget()->parentWidget());
    // Clicking a caption must move focus to the control it names.
    QTest::mouseClick(Child<QLabel>(label), Qt::LeftButton);
    QVERIFY2(Focus() == target, label);
  }
}

void OptionsDialogTest::EveryControlHasAnAccessibleName() {
  MakeDialog();
  QCOMPARE(dialog_->windowTitle(), QStringLiteral("Options"));
  // The title-bar What's This button must be offered.
  QVERIFY(dialog_->windowFlags() & Qt::WindowContextHelpButtonHint);
  for (QWidget* control : dialog_->findChildren<QWidget*>()) {
    if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
        qobject_cast<QComboBox*>(control) || qobject_cast<QGroupBox*>(control) ||
        qobject_cast<QLabel*>(control)) {
      // Parts built inside a combo box carry no name of the dialog's; the loop skips them.
      if (control->parentWidget() != nullptr && qobject_cast<QComboBox*>(control->parentWidget()))
        continue;  // the parts Qt builds inside a list
      QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
      // An accessible name must be the caption without its mnemonic ampersand.
      QVERIFY2(!control->accessibleName().contains('&'), qPrintable(control->objectName()));
    }
  }
  // The visible text keeps the ampersand; the accessible name drops it.
  QCOMPARE(Child<QCheckBox>("RBMove")->text(), QStringLiteral("Delete to \"&Trash\""));
  QCOMPARE(Child<QCheckBox>("RBMove")->accessibleName(), QStringLiteral("Delete to \"Trash\""));
  // A list takes its caption's text as its accessible name.
  QCOMPARE(Child<QComboBox>("VolumeSizes")->accessibleName(), QStringLiteral("Max. volume size:"));
  QCOMPARE(Child<QLabel>("GapLabel")->buddy(), Child<QWidget>("GapEdit"));
  QCOMPARE(Child<QLabel>("IOBufferLabel")->text(), QStringLiteral("Blo&ck sizes:"));
  // The priority list holds one item per operation speed.
  QCOMPARE(Child<QComboBox>("ThreadPriority")->count(), kOperationSpeedCount);
}

}  // namespace kelvane

// The moc output is included because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(kelvane::OptionsDialogTest)
#include "options_dialog_test.moc"
