#include "ui/program_entry.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "settings/persistence.h"
#include "settings/settings_file.h"
#include "shell/message_texts.h"
#include "shell/sounds.h"
#include "shell/stop_signals.h"
#include "ui/about_box.h"
#include "ui/app_window.h"
#include "ui/catalog_dialog.h"
#include "ui/confirm_dialog.h"
#include "ui/help_window.h"
#include "ui/installation.h"
#include "ui/options_dialog.h"
#include "ui/product.h"
#include "ui/progress_window.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_text.h"

namespace kelvane {
bool IsUninstallSwitch(std::string_view parameter) {
  if (parameter == "--uninstall") return true;
  constexpr std::string_view kSwitch = "/UNINSTALL";
  return std::ranges::equal(parameter, kSwitch, [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == b;
  });
}

namespace {

// SIGINT, SIGTERM and SIGHUP end the program as Exit does: a run going on first ends as Cancel
// ends it (the dialogs it waits on are closed), and the program exits with 128 + the signal's
// number. The handler only writes to a pipe; the notifier reads it between events.
void WatchStopSignals(QApplication& application, TAppWindow& window) {
  const int pipe = StopSignals::Install();
  if (pipe < 0) return;
  auto* notifier = new QSocketNotifier(pipe, QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&application, &window,
                                                                    notifier] {
    const int number = StopSignals::Received();
    if (number == 0) return;
    notifier->setEnabled(false);
    StopSignals::Uninstall();  // a second signal ends the program at once
    const auto exitProgram = [&application, &window, number] {
      application.setQuitOnLastWindowClosed(false);
      window.close();
      QCoreApplication::exit(StopSignals::ExitStatus(number));
    };
    TProgressWin* run = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* progress = qobject_cast<TProgressWin*>(widget); progress && !progress->IsFinished()) {
        run = progress;
      }
    }
    if (run == nullptr) {
      exitProgram();
      return;
    }
    QObject::connect(run, &QDialog::finished, &window, exitProgram, Qt::QueuedConnection);
    run->Stop();
    // A question the worker waits on is answered as closing it answers.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(widget);
      if (dialog != nullptr && dialog != run && dialog->isVisible()) dialog->reject();
    }
  });
}

}  // namespace

int KelvaMain(int argc, char** argv) {
  if (argc > 1 && IsUninstallSwitch(argv[1])) {
    Uninstall();
    return 0;
  }

  QApplication application(argc, argv);
  SetBeepHook([] { QApplication::beep(); });
  SettingsFile storage(SettingsFile::DefaultPath());
  storage.Load();
  QtMessagePresenter messages;
  QtFileDialogs dialogs;

  AppWindowServices services;
  services.messages = &messages;
  services.dialogs = &dialogs;
  services.storage = &storage;
  services.programPath = PathBytes(QApplication::applicationFilePath());
  // Runs: the confirmation before a split, the progress window for every run, and the catalog
  // dialog for a set catalog added to the list.
  services.runOperation = [&messages, &dialogs, &storage](QWidget* owner, const RunRequest& run) {
    ProgressServices progress;
    progress.messages = &messages;
    progress.dialogs = &dialogs;
    progress.storage = &storage;
    progress.run.programPath = PathBytes(QApplication::applicationFilePath());
    TProgressWin window(owner, run, std::move(progress));
    window.Run();
  };
  services.openCatalog = [](QWidget* owner, SourceList& list, std::size_t index) {
    OpenSetCatalog(owner, list, index);
  };
  // The window keeps the sound library; the options dialog tests sounds with the same one.
  std::unique_ptr<SoundBackend> sounds = BindSystemSoundBackend();
  SoundBackend* soundBackend = sounds.get();
  services.sounds = std::move(sounds);
  const auto showHelp = [](QWidget* owner, int context) { ShowHelpTopic(owner, context); };
  services.showHelp = showHelp;
  OptionsDialogServices options;
  options.messages = &messages;
  options.dialogs = &dialogs;
  options.sounds = soundBackend;
  options.showHelp = showHelp;
  services.editOptions = [options](QWidget* owner) { return EditOptions(owner, options); };
  services.showAbout = [showHelp](QWidget* owner) { ShowAboutBox(owner, {{}, showHelp}); };

  // Set last: the confirmation dialog's Help opens the help hook set above.
  services.confirmSplit = [&messages, help = services.showHelp](QWidget* owner) {
    return ConfirmSplit(owner, messages, help);
  };
  TAppWindow window(std::move(services));
  WatchStopSignals(application, window);
  // QApplication has taken its own options (-style, -platform ...) out of argv.
  window.Start(std::vector<std::string>(argv + 1, argv + argc));
  window.show();
  return application.exec();
}

}  // namespace kelvane
