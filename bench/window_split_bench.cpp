// A split run through kelva's window, without a display (platform offscreen), for timing against
// the same split by kelva-cli (bench/window_bench.sh):
//
//   window_split_bench SIZE DEST SOURCE...
//
// The main window is made as kelva makes it, with the stored options; the sources are added, the
// destination typed, Split pressed; the confirmation dialog takes SIZE as a custom volume size and
// OK; the progress window runs the split and closes itself. Message boxes are printed and take
// the answer that stops safely. Exits 0 when the split was done.

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QSettings>
#include <cstdio>
#include <string>
#include <vector>

#include "jobs/stored_options.h"
#include "settings/options.h"
#include "ui/app_window.h"
#include "ui/confirm_dialog.h"
#include "ui/dialogs.h"
#include "ui/progress_window.h"
#include "ui/qt_dialogs.h"

namespace {

using namespace kelvane;

class PrintedMessages final : public MessagePresenter {
 public:
  MessageAnswer Ask(const MessageRequest& box) override {
    std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
    switch (box.buttons) {
      case MessageButtons::Ok:
        return MessageAnswer::Ok;
      case MessageButtons::YesNo:
        return MessageAnswer::No;
      case MessageButtons::AbortRetryIgnore:
        return MessageAnswer::Abort;
      default:
        return MessageAnswer::Cancel;
    }
  }
};

class NoDialogs final : public FileDialogs {
 public:
  std::vector<std::string> OpenFiles(const OpenFilesRequest&) override { return {}; }
  std::string BrowseForFolder(const std::string&, const std::string&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc < 4) {
    std::fputs("usage: window_split_bench SIZE DEST SOURCE...\n", stderr);
    return 2;
  }
  const QString size = QString::fromLocal8Bit(argv[1]);
  const QString destination = QString::fromLocal8Bit(argv[2]);
  const std::vector<std::string> sources(argv + 3, argv + argc);

  PrintedMessages messages;
  NoDialogs dialogs;
  OptionsState options;
  options.format = SystemNumberFormat();
  const StoredOptions stored = LoadStoredOptions(options);
  RunResult result = RunResult::Failed;

  AppWindowServices services;
  services.messages = &messages;
  services.dialogs = &dialogs;
  services.storage = stored.storage.get();
  services.options = &options;
  services.sounds = BindSystemSoundBackend();
  SoundBackend* sounds = services.sounds.get();
  services.programPath = PathBytes(QApplication::applicationFilePath());
  services.selfInstall = [](const std::string&) { return InstallReport(); };
  services.openCatalog = [](QWidget*, SourceList&, std::size_t) {};
  services.openUrl = [](const QUrl&) {};
  services.scanSources = [](const std::vector<std::string>& names, const ScanControl& control) {
    return ScanSources(names, control);
  };
  services.confirmSplit = [&](QWidget* owner, const TSettingsRecord& proposal, const SplitPlan&) {
    TConfirmDlg dialog(owner, options, proposal, messages);
    dialog.FillFromOptions();
    dialog.findChild<QComboBox*>(QStringLiteral("VolumeSizes"))->setCurrentIndex(kCustomSizeChoice);
    dialog.findChild<QLineEdit*>(QStringLiteral("CustVolEdit"))->setText(size);
    dialog.OKBtnClick();
    return dialog.Confirmed();
  };
  services.runOperation = [&](QWidget* owner, RunRequest run) {
    ProgressServices progress;
    progress.messages = &messages;
    progress.dialogs = &dialogs;
    progress.storage = stored.storage.get();
    progress.options = &options;
    progress.sounds = sounds;
    progress.run.programPath = services.programPath;
    TProgressWin window(owner, std::move(run), std::move(progress));
    result = window.Run();
    return window.Outcome();
  };
  TAppWindow window(std::move(services));
  QEventLoop added;
  QObject::connect(&window, &TAppWindow::addPassFinished, &added, &QEventLoop::quit);
  window.Start(sources);
  if (window.AddPassRunning()) added.exec();
  window.findChild<QLineEdit*>(QStringLiteral("DestEditLine"))->setText(destination);
  window.RunSplitClick();
  return result == RunResult::Done ? 0 : 1;
}
