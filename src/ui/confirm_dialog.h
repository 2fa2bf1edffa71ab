#pragma once
// The split confirmation dialog: before every split the user names the set and chooses, for this
// run only, the split type, self-joining volumes, the disk operations, the maximum volume size and
// uuencoding. OK checks the choices and gives the run its own settings; the user's options are
// never changed by it.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "jobs/set_parity.h"
#include "settings/options.h"
#include "ui/help_manual.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kelvane {

class ContextHelp;
class ParityChoice;
class MessagePresenter;

// A stub the confirmation offers for self-joining volumes: its file and what it is for.
struct StubChoice {
  std::string path;
  std::string label;       // "Linux (qzstub.bin)": the system the set opens on, and the file
  std::int32_t size = -1;  // low 32 bits
};

// The stubs that exist among the options' own and the ones shipped beside the program in
// `programFolder` (for Linux, for 64-bit Windows), each once, the options' own first.
std::vector<StubChoice> OfferedStubs(const std::string& optionsStub,
                                     std::string_view programFolder);

class TConfirmDlg final : public QDialog {
  Q_OBJECT

 public:
  // `options`: the user's options, which the dialog starts from; `proposal`: the run's settings
  // as the main window proposes them (the set name, the destination). Reads the size of the
  // self-joining stub (StubName of the options) once. `showHelp` opens a help topic by context
  // number; empty: the Help button is disabled.
  // `stubs`: what the stub list offers; nothing: OfferedStubs for the running program.
  TConfirmDlg(QWidget* owner, const OptionsState& options, TSettingsRecord proposal,
              MessagePresenter& messages,
              std::function<void(QWidget* owner, int context)> showHelp = {},
              std::optional<std::vector<StubChoice>> stubs = std::nullopt);

  // Sets the controls from the options and the proposed set name, each check box with its click
  // reaction as a user click would run it.
  void FillFromOptions();

  // Checks the choices; when they pass, makes the run's settings of them (with OperationType,
  // SelfJoining and SetName) and closes with OK. Otherwise shows why and puts the focus where the
  // fault is.
  void OKBtnClick();
  // The run's settings, once OK has passed.
  const std::optional<TSettingsRecord>& Confirmed() const { return confirmed_; }
  // What the split is of and where it goes: what parity would add, and whether it may have any.
  void SetPlan(SplitPlan plan);

  // The chosen stub's size as read at creation (its low 32 bits); -1 when there is no stub file.
  std::int32_t StubSize() const;
  // F1 and the title bar's help button show a control's topic as a pop-up.
  ContextHelp* Help() const { return contextHelp_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void UpdateCustomSize(bool focus);
  void FlushBufClick();
  void UUEncodeClick();
  void UUEAfterEntered();
  void UUEFirstEntered();
  void BinaryEntered();
  void SolidOrSeparateEntered();
  void UpdateStubChoice();
  void UpdateParity();
  void TypeRule();
  void Fail(const std::string& message, QWidget* focus);

  const OptionsState& options_;
  TSettingsRecord proposal_;
  std::optional<TSettingsRecord> confirmed_;
  MessagePresenter& messages_;
  std::function<void(QWidget*, int)> showHelp_;
  std::vector<StubChoice> stubs_;
  SplitPlan plan_;
  int updating_ = 0;           // the dialog is changing its controls itself: no reactions
  bool forcedBinary_ = false;  // the binary split is checked because uuencoding forced it
  ContextHelp* contextHelp_ = nullptr;

  QLineEdit* projectName_ = nullptr;
  QRadioButton* solidSplit_ = nullptr;
  QRadioButton* separateSplit_ = nullptr;
  QRadioButton* binarySplit_ = nullptr;
  QCheckBox* sfx_ = nullptr;
  QComboBox* stubFor_ = nullptr;
  QLabel* sizeUnderstood_ = nullptr;
  QCheckBox* moveFile_ = nullptr;
  QCheckBox* formatDisks_ = nullptr;
  QCheckBox* flushBuf_ = nullptr;
  QCheckBox* verifyWrites_ = nullptr;
  QComboBox* volumeSizes_ = nullptr;
  QLineEdit* custVolEdit_ = nullptr;
  QLabel* custVolLabel_ = nullptr;
  QCheckBox* uuEncode_ = nullptr;
  QRadioButton* uueFirst_ = nullptr;
  QRadioButton* uueAfter_ = nullptr;
  ParityChoice* parity_ = nullptr;
  QPushButton* okBtn_ = nullptr;
  QPushButton* cancelBtn_ = nullptr;
  QPushButton* helpBtn_ = nullptr;
};

// The main window's confirmSplit hook: the dialog filled from the options, shown modally. The run's
// settings when the user pressed OK and the choices passed; empty after Cancel.
std::optional<TSettingsRecord> ConfirmSplit(
    QWidget* owner, const OptionsState& options, const TSettingsRecord& proposal,
    const SplitPlan& plan, MessagePresenter& messages,
    std::function<void(QWidget* owner, int context)> showHelp = {});

}  // namespace kelvane
