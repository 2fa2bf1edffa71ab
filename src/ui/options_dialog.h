#pragma once
// The options dialog: every option of the option record on three pages (Disk, System,
// Split/Combine). OK converts the edited options through the one conversion and makes them the
// user's options; Cancel changes nothing.

#include <QDialog>
#include <functional>
#include <memory>

#include "settings/options.h"
#include "ui/help_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kelvane {

class ParityChoice;

class FileDialogs;
class MessagePresenter;
class SoundBackend;

// What the options dialog reaches outside itself. The first four must be set (the dialog refuses
// to open without them: std::invalid_argument).
struct OptionsDialogServices {
  MessagePresenter* messages = nullptr;  // conversion errors, sound errors
  FileDialogs* dialogs = nullptr;        // the sound-file chooser and the folder browser
  SoundBackend* sounds = nullptr;        // for Test: the main window's sound library
  // The Help button's topic.
  std::function<void(QWidget* owner, int context)> showHelp;
  // The manual of the context-help pop-ups. Null: the installed one.
  const HelpManual* manual = nullptr;
  // Where context-help pop-ups go. Empty: QWhatsThis.
  ContextHelp::PopupSink popups;
};

class TOptionsDlg final : public QDialog {
  Q_OBJECT

 public:
  enum Page { kDiskPage = 0, kSystemPage = 1, kSplitCombinePage = 2 };

  // `options`: the user's options, which OK changes.
  TOptionsDlg(OptionsState& options, const OptionsDialogServices& services,
              QWidget* owner = nullptr);
  ~TOptionsDlg() override;

  // Sets every control from `options`; check boxes and lists apply their enabling rules.
  void FillFromOptions(const TOptRecord& options);
  // The options as the controls show them. StubName, ReggedExt and the uuencoding moment, which
  // the dialog does not show, come from the user's options.
  TOptRecord EditedOptions() const;

  // OK: converts the edited options into the user's working settings. When they pass they become
  // the user's options and the dialog closes; when not, the conversion's message says why, and the
  // dialog stays open on the Disk page with the focus in the field to correct.
  void accept() override;

  // The help topic of the page shown.
  int PageHelpContext() const;
  ContextHelp* Help() const { return contextHelp_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* BuildDiskPage();
  QWidget* BuildSystemPage();
  QWidget* BuildSplitCombinePage();
  void ApplyEnablingRules();
  void ListChanged(QComboBox* list, QLineEdit* custom);
  void FocusAfterFailure(int code);
  void SelectSound(QLineEdit* edit);
  void TestSound(int kind);
  void BrowseFolder(QLineEdit* edit, int titleMessage);

  OptionsState& options_;
  OptionsDialogServices services_;
  ContextHelp* contextHelp_ = nullptr;
  bool filling_ = false;
  bool centred_ = false;

  QTabWidget* pages_ = nullptr;
  // Disk
  QLineEdit* gapEdit_ = nullptr;
  QLabel* gapLabel_ = nullptr;
  QCheckBox* gapEnable_ = nullptr;
  QComboBox* ioBufferSizes_ = nullptr;
  QLineEdit* custIOEdit_ = nullptr;
  QLabel* custIOLabel_ = nullptr;
  QComboBox* threadPriority_ = nullptr;
  QCheckBox* flushBuf_ = nullptr;
  QCheckBox* verifyWrites_ = nullptr;
  QComboBox* volumeSizes_ = nullptr;
  QLineEdit* custVolEdit_ = nullptr;
  QLabel* custVolLabel_ = nullptr;
  QCheckBox* formatDisks_ = nullptr;
  // System
  QCheckBox* saveMain_ = nullptr;
  QCheckBox* saveOptions_ = nullptr;
  QCheckBox* useSounds_ = nullptr;
  QLineEdit* promptSndEdit_ = nullptr;
  QLineEdit* finishSndEdit_ = nullptr;
  // Split/Combine
  QCheckBox* moveFile_ = nullptr;
  QCheckBox* rbMove_ = nullptr;
  QCheckBox* shellLaunch_ = nullptr;
  QLineEdit* splitDirEdit_ = nullptr;
  QLineEdit* combineDirEdit_ = nullptr;
  QCheckBox* uuEncode_ = nullptr;
  ParityChoice* parity_ = nullptr;
};

// Opens the options dialog over `owner`, filled from the user's options, and waits for it. Returns
// true when OK made new options the user's (their working settings converted from them), false
// after Cancel. The main window's Edit options command and the progress window's Options button
// both come here; what a running job takes from the new options is TakeMidRunChanges' rule.
bool EditOptions(QWidget* owner, OptionsState& options, const OptionsDialogServices& services);

}  // namespace kelvane
