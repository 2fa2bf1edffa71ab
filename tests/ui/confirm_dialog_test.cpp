// The split confirmation dialog without a display: its reactions, its checks, and what it stores.

#include "ui/confirm_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "formats/uuencode.h"
#include "settings/convert.h"
#include "settings/options.h"
#include "settings/size_text.h"
#include "ui_doubles.h"

namespace kelvane {

// Each test gets default options from init, a proposal copied from the working options, and a
// dialog built by MakeDialog; messages_ records every message box, so tests read what was said
// instead of a box being shown.
class ConfirmDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();

  void OpensWithASolidSplitAndTheStoredChoices();
  void UuencodingTheOriginalAllowsOnlyTheBinarySplit();
  void StoredVolumesModeOpensWithEveryTypeAllowed();
  void EnteringVolumesAgainKeepsTheChosenType();
  void AConversionMessageIsShownOnce();
  void TheSizeFieldSaysWhatItUnderstood();
  void EnteringTheRadioButtonsByFocusReacts();
  void SetNameIsChecked_data();
  void SetNameIsChecked();
  void StubSizeIsChecked_data();
  void StubSizeIsChecked();
  void AVolumeSizeTheConversionRejectsFocusesTheCustomSize();
  void AVolumeBelowTheBlockSizeSaysWhereTheBlockSizeIsSet();
  void OkGivesTheRunItsChoices();
  void UuencodingWithoutAMomentEncodesTheVolumes();
  void EveryControlHasAnAccessibleName();
  void TheStubChosenIsTheRunsAndItsSizeCounts();
  void OfferedStubsAreThoseThatExistEachOnce();
  void ParityIsOfferedWhereTheSplitCanHaveIt_data();
  void ParityIsOfferedWhereTheSplitCanHaveIt();
  void ParityGoesToTheRunAndABadCountIsRefused();

 private:
  // Any earlier dialog is replaced, and FillFromOptions runs before the dialog is returned, so
  // every control already reflects options_ when a test looks at it.
  TConfirmDlg& MakeDialog() {
    dialog_ = std::make_unique<TConfirmDlg>(nullptr, options_, proposal_, messages_);
    dialog_->FillFromOptions();
    return *dialog_;
  }
  template <typename Control>
  Control* Find(const char* name) const {
    // Controls are found by object name; a missing one stops the run with its name instead of
    // failing later on a null pointer.
    auto* control = dialog_->findChild<Control*>(QLatin1String(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }
  QRadioButton* Radio(const char* name) const { return Find<QRadioButton>(name); }
  QCheckBox* Check(const char* name) const { return Find<QCheckBox>(name); }
  void SetCustomSize(const QString& size) {
    // Choosing the custom entry is what enables CustVolEdit, so the index is set before the text.
    Find<QComboBox>("VolumeSizes")->setCurrentIndex(kCustomSizeChoice);
    Find<QLineEdit>("CustVolEdit")->setText(size);
  }
  // A stub file of `size` bytes beginning as a program of that system begins.
  std::string WriteProgram(const QString& name, std::string_view magic, std::int64_t size) {
    const std::string path = folder_->filePath(name).toStdString();
    // Parent folders are created so names such as "win/qzstub-win64.bin" can be written.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string bytes(static_cast<std::size_t>(size), 'x');
    // The magic bytes overwrite the start of a run of 'x', so the file keeps its length of size
    // bytes as long as size is at least the magic's length.
    bytes.replace(0, magic.size(), magic);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string WriteStub(std::int64_t size) {
    // A plain stub with no program header, written under a fixed name in the test folder.
    const std::string path = folder_->filePath("qzstub.bin").toStdString();
    std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'x');
    return path;
  }

  // The run's settings, once OK has passed.
  const TSettingsRecord& Run() const {
    // Confirmed is empty until OK passes every check; the run stops here rather than dereferencing
    // it.
    if (!dialog_->Confirmed()) qFatal("no settings confirmed");
    return *dialog_->Confirmed();
  }

  std::unique_ptr<QTemporaryDir> folder_;
  OptionsState options_;      // the user's options, which the dialog never changes
  TSettingsRecord proposal_;  // the run as the main window proposes it
  // Tests read both the recorded boxes, with caption and icon, and their texts alone.
  ScriptedPresenter messages_;
  std::unique_ptr<TConfirmDlg> dialog_;
};

void ConfirmDialogTest::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  // The previous dialog is dropped before the objects it was built over are reset.
  dialog_.reset();
  messages_ = {};
  options_ = OptionsState{};
  LoadDefaultOptions(options_);
  // This stub path is never written by default, so StubSize reports -1 until a test writes a stub
  // there.
  options_.current.StubName = folder_->filePath("missing-stub.bin").toStdString();
  proposal_ = options_.working;
  // The set name "report" is what ProjectName shows on opening.
  proposal_.SetName = "report";
}

void ConfirmDialogTest::OpensWithASolidSplitAndTheStoredChoices() {
  options_.current.FlushDiskBuffers = kTrue;
  options_.current.VerifyDiskWrites = kTrue;
  options_.current.MoveFiles = kTrue;
  // Stored list choice 5 is expected to show as the "100 MB (ZIP)" entry.
  options_.current.MaxVolCheckSel = 5;
  TConfirmDlg& dialog = MakeDialog();
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Confirm split parameters"));
  QVERIFY(Radio("SolidSplit")->isChecked());
  QVERIFY(Check("SFX")->isEnabled() && !Check("SFX")->isChecked());
  QVERIFY(Check("MoveFile")->isChecked());
  QVERIFY(Check("VerifyWrites")->isChecked() && Check("VerifyWrites")->isEnabled());
  QCOMPARE(Find<QComboBox>("VolumeSizes")->currentText(), QStringLiteral("100 MB (ZIP)"));
  QVERIFY(!Find<QLineEdit>("CustVolEdit")->isEnabled());
  QCOMPARE(Find<QLineEdit>("ProjectName")->text(), QStringLiteral("report"));
  QVERIFY(!Radio("UUEFirst")->isEnabled() && !Radio("UUEAfter")->isEnabled());
  QCOMPARE(dialog.StubSize(), -1);

  // Verify goes with flush; the custom size with the last list item.
  Check("FlushBuf")->click();
  // Flush was stored on, so this click turns it off, and VerifyWrites is greyed with it.
  QVERIFY(!Check("VerifyWrites")->isEnabled());
  Find<QComboBox>("VolumeSizes")->setCurrentIndex(kCustomSizeChoice);
  QVERIFY(Find<QLineEdit>("CustVolEdit")->isEnabled());
}

void ConfirmDialogTest::UuencodingTheOriginalAllowsOnlyTheBinarySplit() {
  MakeDialog();
  Radio("SeparateSplit")->click();
  // Uuencoding starts on the original file, which forces the binary split even over the separate
  // split chosen just before.
  Check("UUEncode")->click();
  QVERIFY(Radio("UUEFirst")->isChecked());
  QVERIFY(!Radio("UUEAfter")->isChecked());
  QVERIFY(Radio("BinarySplit")->isChecked());
  QVERIFY(!Radio("SolidSplit")->isEnabled());
  QVERIFY(!Radio("SeparateSplit")->isEnabled());
  QVERIFY(!Check("SFX")->isEnabled());

  // Choosing the volumes makes every type available again, starting from the solid split.
  Radio("UUEAfter")->click();
  QVERIFY(Radio("SolidSplit")->isEnabled() && Radio("SolidSplit")->isChecked());
  QVERIFY(Radio("SeparateSplit")->isEnabled());
  QVERIFY(Check("SFX")->isEnabled());
  // The binary split greys self-joining, and the separate split enables it again.
  Radio("BinarySplit")->click();
  QVERIFY(!Check("SFX")->isEnabled());
  Radio("SeparateSplit")->click();
  QVERIFY(Check("SFX")->isEnabled());

  // And back: the original file again, then no uuencoding at all.
  Radio("UUEFirst")->click();
  QVERIFY(Radio("BinarySplit")->isChecked() && !Radio("SolidSplit")->isEnabled());
  Check("UUEncode")->click();
  QVERIFY(Radio("SolidSplit")->isEnabled() && Radio("SolidSplit")->isChecked());
  QVERIFY(!Radio("UUEFirst")->isChecked() && !Radio("UUEFirst")->isEnabled());

  // A screen reader toggles without a click: the same reactions.
  Check("UUEncode")->toggle();
  QVERIFY(Radio("UUEFirst")->isChecked() && Radio("BinarySplit")->isChecked());
  Radio("UUEAfter")->toggle();
  QVERIFY(Radio("SolidSplit")->isEnabled() && Radio("SolidSplit")->isChecked());
}

// A stored "uuencode volumes" once forced every confirmation into a binary split: uuencoding
// the volumes allows every type, so the dialog opens with the solid split.
void ConfirmDialogTest::StoredVolumesModeOpensWithEveryTypeAllowed() {
  options_.current.DoUUE = kTrue;
  options_.current.UUEAfter = kTrue;
  options_.current.UUEFirst = kFalse;
  MakeDialog();
  // The stored moment comes back as it was: volumes, not the original.
  QVERIFY(Radio("UUEAfter")->isChecked());
  QVERIFY(!Radio("UUEFirst")->isChecked());
  QVERIFY(Radio("SolidSplit")->isEnabled() && Radio("SolidSplit")->isChecked());
  QVERIFY(Radio("SeparateSplit")->isEnabled());
  dialog_->OKBtnClick();
  // The stored "volumes" choice lets the run carry the solid split.
  QCOMPARE(Run().OperationType, std::uint16_t{kOperationSolidSplit});
  QVERIFY(IsSet(Run().UUEAfter));
}

// Entering "UUEncode volumes" again once dropped a separate split the user had chosen.
void ConfirmDialogTest::EnteringVolumesAgainKeepsTheChosenType() {
  MakeDialog();
  Check("UUEncode")->click();
  Radio("UUEAfter")->click();
  Radio("SeparateSplit")->click();
  // Re-entering the volumes mode keeps the separate split chosen while already in it.
  Radio("UUEAfter")->click();
  QVERIFY(Radio("SeparateSplit")->isChecked());
  // Uuencoding the original forces the binary split; back to the volumes, the solid one returns.
  Radio("UUEFirst")->click();
  QVERIFY(Radio("BinarySplit")->isChecked());
  Radio("UUEAfter")->click();
  QVERIFY(Radio("SolidSplit")->isChecked());
}

// The size field says what it understood as the user types, and what to write instead.
void ConfirmDialogTest::TheSizeFieldSaysWhatItUnderstood() {
  // In this format '.' is the decimal point, so a comma inside a number is refused with the form
  // to write instead.
  options_.format = NumberFormat{U',', U'.'};
  MakeDialog();
  auto* understood = Find<QLabel>("CustVolEditUnderstood");
  // The label is either hidden or belongs to a greyed field before any custom size is chosen.
  QVERIFY(!understood->isVisible() || !Find<QLineEdit>("CustVolEdit")->isEnabled());
  SetCustomSize(QStringLiteral("banana"));
  QVERIFY(understood->text().startsWith(QStringLiteral("not a size: a number")));
  SetCustomSize(QStringLiteral("1,5G"));
  QCOMPARE(understood->text(), QStringLiteral("not a size here: write 1.5G"));
  SetCustomSize(QStringLiteral("1.5G"));
  // 1.5 times 1073741824 gives 1610612736 bytes, shown with two decimals.
  QCOMPARE(understood->text(), QStringLiteral("= 1.50 GB (1610612736 bytes)"));
}

// A conversion message was shown twice, once more over the set name.
void ConfirmDialogTest::AConversionMessageIsShownOnce() {
  // The gap is on with a size that cannot be converted, so OK must fail with one message.
  options_.current.EnableGap = kTrue;
  options_.current.GapSize = "lots";
  MakeDialog();
  dialog_->OKBtnClick();
  QCOMPARE(messages_.Texts().size(), std::size_t{1});
  QVERIFY(!dialog_->Confirmed());
}

void ConfirmDialogTest::EnteringTheRadioButtonsByFocusReacts() {
  TConfirmDlg& dialog = MakeDialog();
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  // Focus with a tab reason only reaches an active window; platforms that never activate one skip
  // the test.
  if (!QTest::qWaitForWindowActive(&dialog)) QSKIP("the platform does not activate windows");
  Check("UUEncode")->click();
  // Focus alone, without a click, has to select the volumes mode and bring back the solid split.
  Radio("UUEAfter")->setFocus(Qt::TabFocusReason);
  QVERIFY(Radio("SolidSplit")->isChecked());
  Radio("BinarySplit")->setFocus(Qt::TabFocusReason);
  QVERIFY(!Check("SFX")->isEnabled());
  Radio("SolidSplit")->setFocus(Qt::TabFocusReason);
  QVERIFY(Check("SFX")->isEnabled());
  Radio("UUEFirst")->setFocus(Qt::TabFocusReason);
  QVERIFY(Radio("BinarySplit")->isChecked() && !Radio("SolidSplit")->isEnabled());
}

void ConfirmDialogTest::SetNameIsChecked_data() {
  QTest::addColumn<QString>("name");
  // Names holding '*' and '?' are accepted, while drive, path separators, pipe, quote, angle
  // brackets, control characters and ".." share one message, and an empty name has its own.
  QTest::addColumn<QString>("message");  // empty: accepted
  const QString illegal = QStringLiteral(
      "Split set name contains illegal characters. It must be the name only, without path "
      "information. Use 'Destination' field to specify the destination directory/folder.");
  QTest::newRow("plain") << "report"
                         << "";
  QTest::newRow("wildcards are names here") << "a*b?"
                                            << "";
  QTest::newRow("drive") << "c:report" << illegal;
  QTest::newRow("slash") << "out/report" << illegal;
  QTest::newRow("backslash") << "out\\report" << illegal;
  QTest::newRow("pipe") << "a|b" << illegal;
  QTest::newRow("quote") << "a\"b" << illegal;
  QTest::newRow("angle") << "<b>" << illegal;
  QTest::newRow("control character") << "a\tb" << illegal;
  QTest::newRow("parent folder") << ".." << illegal;
  QTest::newRow("empty") << ""
                         << "You should specify the split set name.";
}

void ConfirmDialogTest::SetNameIsChecked() {
  QFETCH(QString, name);
  QFETCH(QString, message);
  // A snapshot of the stored options, to show that a refused name stores nothing.
  const TOptRecord optionsBefore = options_.current;
  MakeDialog();
  SetCustomSize("20000");  // a per-run choice that must not be stored when a check fails
  Find<QLineEdit>("ProjectName")->setText(name);
  dialog_->OKBtnClick();
  if (message.isEmpty()) {
    QVERIFY(messages_.boxes.empty());
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    // An accepted name reaches the run together with the custom size of 20000 bytes.
    QCOMPARE(QString::fromStdString(Run().SetName), name);
    QCOMPARE(Run().MaxVolumeSize, std::int64_t{20000});
    return;
  }
  QCOMPARE(messages_.boxes.size(), std::size_t{1});
  QCOMPARE(QString::fromStdString(messages_.boxes[0].text), message);
  QCOMPARE(messages_.boxes[0].caption, std::string("Error"));
  QVERIFY(messages_.boxes[0].icon == MessageIcon::Warning);
  // A refused name puts the focus back into the name field.
  QCOMPARE(dialog_->focusWidget(), Find<QLineEdit>("ProjectName"));
  QVERIFY(options_.current == optionsBefore);
  QVERIFY(!dialog_->Confirmed());
}

void ConfirmDialogTest::StubSizeIsChecked_data() {
  // Each row gives a stub size, whether the volumes are uuencoded, the custom volume size and
  // whether OK passes.
  QTest::addColumn<qint64>("stub");  // -1: no stub file
  QTest::addColumn<bool>("uuencode");
  QTest::addColumn<qint64>("volume");
  QTest::addColumn<bool>("passes");
  // The volume must hold the stub plus 512 bytes: 17000 + 512 = 17512 passes, and 17511 fails.
  QTest::newRow("stub plus 512 fits") << qint64{17000} << false << qint64{17512} << true;
  QTest::newRow("one byte short") << qint64{17000} << false << qint64{17511} << false;
  // Without a stub file there is no stub check, so even 511 bytes pass.
  QTest::newRow("no stub file") << qint64{-1} << false << qint64{511} << true;
  // Uuencoded, the volume's raw capacity must hold the stub and its records.
  std::int64_t encoded = 17512;
  while (UUECapacity("zzzzzzzz.zzz", encoded) < 17512) ++encoded;
  // The loop finds the smallest volume whose uuencoded capacity, for an 8.3 name of full length,
  // reaches 17512, so one byte less is short by construction.
  QTest::newRow("uuencoded, fits") << qint64{17000} << true << qint64{encoded} << true;
  QTest::newRow("uuencoded, short") << qint64{17000} << true << qint64{encoded - 1} << false;
}

void ConfirmDialogTest::StubSizeIsChecked() {
  QFETCH(qint64, stub);
  QFETCH(bool, uuencode);
  QFETCH(qint64, volume);
  QFETCH(bool, passes);
  // A written stub replaces the missing path set in init.
  if (stub >= 0) options_.current.StubName = WriteStub(stub);
  options_.current.IOBlockSizeSel = kCustomSizeChoice;
  // A custom block size of 256 keeps the block-size check (see
  // AVolumeBelowTheBlockSizeSaysWhereTheBlockSizeIsSet) out of these rows, even at 511 bytes.
  options_.current.CustomIOBlockSize = "256";
  MakeDialog();
  // StubSize is the stub file's length, or -1 when it does not exist.
  QCOMPARE(dialog_->StubSize(), static_cast<std::int32_t>(stub));
  SetCustomSize(QString::number(volume));
  if (uuencode) {
    // Uuencoding first forces the binary split, which greys self-joining; choosing the volumes
    // brings the solid split back, so SFX can be clicked.
    Check("UUEncode")->click();
    Radio("UUEAfter")->click();
  }
  // Self-joining is what makes the stub size count.
  Check("SFX")->click();
  dialog_->OKBtnClick();
  QCOMPARE(dialog_->result() == QDialog::Accepted, passes);
  if (passes) {
    QVERIFY(IsSet(Run().SelfJoining));
    return;
  }
  QCOMPARE(messages_.Texts(),
           std::vector<std::string>{"Maximum volume size is less than SFJ stub size (17000 "
                                    "bytes).\nPlease, specify larger value."});
  QVERIFY(!dialog_->Confirmed());
}

void ConfirmDialogTest::AVolumeSizeTheConversionRejectsFocusesTheCustomSize() {
  const TOptRecord optionsBefore = options_.current;
  MakeDialog();
  // "lots" cannot be converted, so OK refuses it with the list of accepted size forms.
  SetCustomSize("lots");
  Find<QLineEdit>("ProjectName")->setFocus();
  dialog_->OKBtnClick();
  // The message says which forms a size takes.
  QCOMPARE(messages_.Texts(),
           std::vector<std::string>{"Incorrect value in \"Volume size\" field.\nnot a size: " +
                                    SizeForms()});
  // The focus moves from the name field to the custom size field.
  QCOMPARE(dialog_->focusWidget(), Find<QLineEdit>("CustVolEdit"));
  QVERIFY(dialog_->result() != QDialog::Accepted);
  QVERIFY(options_.current == optionsBefore);
  // Cancel afterwards leaves everything as it was before the dialog opened.
  Find<QPushButton>("CancelBtn")->click();
  QCOMPARE(dialog_->result(), int(QDialog::Rejected));
  QVERIFY(options_.current == optionsBefore);
}

void ConfirmDialogTest::AVolumeBelowTheBlockSizeSaysWhereTheBlockSizeIsSet() {
  options_.current.IOBlockSizeSel = kCustomSizeChoice;
  // A block of 65536 bytes is larger than the 4096-byte volume, so the message names where the
  // block size is set.
  options_.current.CustomIOBlockSize = "65536";
  MakeDialog();
  SetCustomSize("4096");
  dialog_->OKBtnClick();
  QCOMPARE(messages_.Texts(), std::vector<std::string>{"The volume size is smaller than the "
                                                       "input/output block size set in Options > "
                                                       "Disk."});
  QCOMPARE(dialog_->focusWidget(), Find<QLineEdit>("CustVolEdit"));
  QVERIFY(!dialog_->Confirmed());
}

void ConfirmDialogTest::OkGivesTheRunItsChoices() {
  // A stub of 1000 bytes, small enough for the volume size chosen below.
  options_.current.StubName = WriteStub(1000);
  MakeDialog();
  Radio("SeparateSplit")->click();
  Check("SFX")->click();
  Check("FormatDisks")->click();
  Find<QComboBox>("VolumeSizes")->setCurrentIndex(1);
  Find<QLineEdit>("ProjectName")->setText(QStringLiteral("photos"));
  dialog_->OKBtnClick();
  QCOMPARE(dialog_->result(), int(QDialog::Accepted));
  QCOMPARE(Run().OperationType, std::uint16_t{kOperationSeparateSplit});
  QVERIFY(IsSet(Run().SelfJoining));
  QCOMPARE(Run().SetName, std::string("photos"));
  // List entry 1 is expected to give 730112 bytes.
  QCOMPARE(Run().MaxVolumeSize, std::int64_t{730112});
  QVERIFY(IsSet(Run().AskFormatDisk));
  QCOMPARE(Run().DestinationPath, proposal_.DestinationPath);
  // The choices are the run's alone: the user's options stay as they were.
  QCOMPARE(options_.current.MaxVolCheckSel, kDefaultMaxVolCheckSel);
  QVERIFY(!IsSet(options_.current.AskFormatDisk));
  // The working options keep their own volume size too, untouched by the list choice.
  QCOMPARE(options_.working.MaxVolumeSize, std::int64_t{1457664});

  // Self-joining checked while the binary split disables it counts as off.
  MakeDialog();
  Check("SFX")->click();
  Radio("BinarySplit")->click();
  // The box stays checked but greyed, and the run reads it as off.
  QVERIFY(Check("SFX")->isChecked() && !Check("SFX")->isEnabled());
  dialog_->OKBtnClick();
  QCOMPARE(Run().OperationType, std::uint16_t{kOperationBinarySplit});
  QVERIFY(!IsSet(Run().SelfJoining));
}

void ConfirmDialogTest::UuencodingWithoutAMomentEncodesTheVolumes() {
  options_.current.DoUUE = kTrue;
  options_.current.UUEFirst = kFalse;
  options_.current.UUEAfter = kFalse;
  MakeDialog();
  // With no stored moment neither radio button is checked on opening.
  QVERIFY(!Radio("UUEFirst")->isChecked() && !Radio("UUEAfter")->isChecked());
  dialog_->OKBtnClick();
  QCOMPARE(dialog_->result(), int(QDialog::Accepted));
  QVERIFY(IsSet(Run().DoUUE));
  // OK resolves the missing moment to the volumes for the run alone; the stored options keep both
  // moments off.
  QVERIFY(IsSet(Run().UUEAfter) && !IsSet(Run().UUEFirst));
  QVERIFY(!IsSet(options_.current.UUEAfter) && !IsSet(options_.current.UUEFirst));
}

void ConfirmDialogTest::EveryControlHasAnAccessibleName() {
  MakeDialog();
  // Every button, line edit and combo box needs an accessible name, and none may keep the '&' of a
  // keyboard shortcut.
  for (QWidget* control : dialog_->findChildren<QWidget*>()) {
    if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
        qobject_cast<QComboBox*>(control)) {
      QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
      QVERIFY(!control->accessibleName().contains('&'));
    }
  }
  QCOMPARE(Radio("BinarySplit")->accessibleName(), QStringLiteral("Binary split (with .bat file)"));
  QCOMPARE(Find<QLineEdit>("ProjectName")->accessibleName(), QStringLiteral("Volume/set name(s):"));
  // The set name field is limited to 260 characters.
  QCOMPARE(Find<QLineEdit>("ProjectName")->maxLength(), 260);
  QVERIFY(!Find<QPushButton>("HelpBtn")->isEnabled());  // no help to open in this test
}

void ConfirmDialogTest::TheStubChosenIsTheRunsAndItsSizeCounts() {
  // Each choice holds a path, the label shown in StubFor, and the stub's size in bytes.
  const std::vector<StubChoice> stubs = {
      {WriteProgram("win/qzstub-win64.bin", "MZ", 1000), "Windows (qzstub-win64.bin)", 1000},
      {WriteProgram("linux/qzstub.bin",
                    "\x7f"
                    "ELF",
                    3000),
       "Linux (qzstub.bin)", 3000}};
  options_.current.IOBlockSizeSel = kCustomSizeChoice;
  options_.current.CustomIOBlockSize = "256";
  // This constructor also takes a callback, left empty here, and the stub choices, so
  // FillFromOptions is called by hand as MakeDialog does.
  dialog_ = std::make_unique<TConfirmDlg>(nullptr, options_, proposal_, messages_,
                                          std::function<void(QWidget*, int)>{}, stubs);
  dialog_->FillFromOptions();
  auto* stubFor = Find<QComboBox>("StubFor");
  QCOMPARE(stubFor->count(), 2);
  QCOMPARE(stubFor->itemText(1), QStringLiteral("Linux (qzstub.bin)"));
  QCOMPARE(stubFor->currentIndex(), 0);  // the options' own
  // StubFor is enabled only while self-joining is checked and the split is not binary.
  QVERIFY(!stubFor->isEnabled());
  Check("SFX")->click();
  QVERIFY(stubFor->isEnabled());
  Radio("BinarySplit")->click();
  QVERIFY(!stubFor->isEnabled());
  Radio("SolidSplit")->click();
  QVERIFY(stubFor->isEnabled());

  // Room for the Windows stub but not for the Linux one.
  SetCustomSize(QStringLiteral("2000"));
  stubFor->setCurrentIndex(1);
  // Choosing the second stub changes StubSize to that stub's 3000 bytes.
  QCOMPARE(dialog_->StubSize(), 3000);
  dialog_->OKBtnClick();
  // 2000 bytes would hold the 1000-byte stub but not the chosen 3000-byte one.
  QVERIFY(!dialog_->Confirmed());
  QCOMPARE(messages_.Texts(),
           std::vector<std::string>{"Maximum volume size is less than SFJ stub size (3000 "
                                    "bytes).\nPlease, specify larger value."});
  SetCustomSize(QStringLiteral("4000"));
  dialog_->OKBtnClick();
  // With 4000 bytes OK passes and the run takes the chosen stub's path.
  QCOMPARE(Run().StubName, stubs[1].path);
  QVERIFY(options_.current.StubName != stubs[1].path);  // the run's choice alone
}

void ConfirmDialogTest::OfferedStubsAreThoseThatExistEachOnce() {
  const std::string linux = WriteProgram("bin/qzstub.bin",
                                         "\x7f"
                                         "ELF",
                                         64);
  const std::string own = WriteProgram("mine/custom.bin", "MZ", 32);
  const std::string folder = folder_->filePath("bin").toStdString();
  std::vector<std::string> labels;
  // The user's own stub comes first, labelled by its system and file name, and the Linux stub is
  // found in the folder.
  for (const StubChoice& stub : OfferedStubs(own, folder)) labels.push_back(stub.label);
  // No Windows stub was built here: it is not offered.
  QCOMPARE(labels, (std::vector<std::string>{"Windows (custom.bin)", "Linux (qzstub.bin)"}));
  const std::string windows = WriteProgram("bin/qzstub-win64.bin", "MZ", 48);
  // The user's stub is now the folder's Linux stub, so it is offered once, followed by the Windows
  // stub written just before.
  const std::vector<StubChoice> offered = OfferedStubs(linux, folder);
  QCOMPARE(offered.size(), std::size_t{2});
  QCOMPARE(offered[0].path, linux);
  QCOMPARE(offered[0].size, 64);
  QCOMPARE(offered[1].path, windows);
  // With neither the user's stub nor the folder present, nothing is offered.
  QVERIFY(
      OfferedStubs(folder_->filePath("none").toStdString(), folder_->filePath("x").toStdString())
          .empty());
}

void ConfirmDialogTest::ParityIsOfferedWhereTheSplitCanHaveIt_data() {
  // Each row picks a split type, uuencoding and removable disks, and gives the expected tooltip
  // text.
  QTest::addColumn<QString>("type");  // the radio button chosen
  QTest::addColumn<bool>("uuencode");
  QTest::addColumn<bool>("removable");
  QTest::addColumn<QString>("why");  // the tooltip of a greyed choice; empty: offered
  QTest::newRow("solid") << "SolidSplit" << false << false << "";
  QTest::newRow("separate") << "SeparateSplit" << false << false << "";
  QTest::newRow("binary") << "BinarySplit" << false << false << "a binary split has no parity";
  QTest::newRow("uuencoded") << "SolidSplit" << true << false << "uuencoded volumes have no";
  QTest::newRow("removable disks") << "SolidSplit" << false << true << "removable disks";
}

// The parity choice is greyed, saying why, where the split cannot have parity; where it can, the
// dialog says what the parity adds.
void ConfirmDialogTest::ParityIsOfferedWhereTheSplitCanHaveIt() {
  QFETCH(QString, type);
  QFETCH(bool, uuencode);
  QFETCH(bool, removable);
  QFETCH(QString, why);
  options_.current.Parity = "10%";
  MakeDialog();
  // The plan is two files, 3 MiB and 1 MiB, on removable disks or not.
  dialog_->SetPlan({{3 * 1024 * 1024, 1024 * 1024}, removable});
  SetCustomSize(QStringLiteral("1M"));
  // Set directly rather than clicked, so only the toggled reactions run.
  Check("UUEncode")->setChecked(uuencode);
  Radio(type.toLatin1().constData())->setChecked(true);
  QCheckBox* parity = Check("Parity");
  // Parity is enabled exactly when no reason is given; an empty reason is contained in any
  // tooltip.
  QCOMPARE(parity->isEnabled(), why.isEmpty());
  QVERIFY(parity->toolTip().contains(why));
  if (!why.isEmpty()) return;
  // Checked because the options store a parity of 10%.
  QVERIFY(parity->isChecked());  // the stored default
  // Solid: one set of 4 volumes, 10 % is 1 parity file of about a volume. Separate: two sets
  // (3 and 1 volumes), one parity file each.
  const QString cost = Find<QLabel>("ParityCost")->text();
  QVERIFY2(cost.startsWith(type == "SolidSplit" ? "adds 1 parity file(s), 1 MB ("
                                                : "adds 2 parity file(s), 2 MB ("),
           qPrintable(cost));
}

void ConfirmDialogTest::ParityGoesToTheRunAndABadCountIsRefused() {
  MakeDialog();
  QVERIFY(!Check("Parity")->isChecked());  // off unless the options say otherwise
  Check("Parity")->setChecked(true);
  // 200% falls outside the 1% to 100% range the message gives.
  Find<QLineEdit>("ParityCount")->setText(QStringLiteral("200%"));
  dialog_->OKBtnClick();
  QVERIFY(!dialog_->Confirmed());
  QCOMPARE(messages_.boxes.size(), std::size_t{1});
  QVERIFY(messages_.boxes[0].text.find("a share of the volumes (1% to 100%)") !=
          std::string::npos);
  // Surrounding spaces are trimmed, and a plain count is stored as "2".
  Find<QLineEdit>("ParityCount")->setText(QStringLiteral(" 2 "));
  dialog_->OKBtnClick();
  QCOMPARE(Run().Parity, std::string("2"));
}


}  // namespace kelvane

QTEST_MAIN(kelvane::ConfirmDialogTest)
#include "confirm_dialog_test.moc"
