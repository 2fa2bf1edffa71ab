#include "ui/program_entry.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jobs/stored_options.h"
#include "settings/persistence.h"
#include "settings/settings_file.h"
#include "settings/size_text.h"
#include "shell/desktop_files.h"
#include "shell/disk_services.h"
#include "shell/message_texts.h"
#include "shell/sounds.h"
#include "shell/stop_signals.h"
#include "ui/about_box.h"
#include "ui/app_window.h"
#include "ui/catalog_dialog.h"
#include "ui/confirm_dialog.h"
#include "ui/desktop_question.h"
#include "ui/help_window.h"
#include "ui/installation.h"
#include "ui/options_dialog.h"
#include "ui/product.h"
#include "ui/progress_window.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_text.h"
#include "ui/run_notices.h"
#include "ui/single_instance.h"

namespace kelvane {
bool IsUninstallSwitch(std::string_view parameter) {
  if (parameter == "--uninstall") return true;
  constexpr std::string_view kSwitch = "/UNINSTALL";
  return std::ranges::equal(parameter, kSwitch, [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == b;
  });
}

namespace {

// Qt's own command-line options, as QGuiApplication and QApplication take them: a value follows
// after "=" or as the next argument where `takesValue` says so.
struct QtOption {
  std::string_view name;
  bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"display", true},         {"geometry", true},
    {"style", true},           {"stylesheet", true},
    {"qmljsdebugger", false},  {"reverse", false},
    {"widgetcount", false},    {"nograb", false},
    {"dograb", false},         {"sync", false},
};

// The Qt option `argument` names ("-style", "--style", "-style=fusion"), or null.
const QtOption* QtOptionOf(std::string_view argument, bool& valueAttached) {
  if (!argument.starts_with('-')) return nullptr;
  argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
  const std::size_t equals = argument.find('=');
  valueAttached = equals != std::string_view::npos;
  const std::string_view name = argument.substr(0, equals);
  for (const QtOption& option : kQtOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// SIGINT, SIGTERM and SIGHUP end the program as Exit does: a run going on first ends as Cancel
// ends it (the dialogs it waits on are closed), and the program exits with 128 + the signal's
// number. The handler only writes to a pipe; the notifier reads it between events.
void WatchStopSignals(QApplication& application, TAppWindow& window) {
  const int pipe = StopSignals::Install();
  if (pipe < 0) return;
  auto* notifier = new QSocketNotifier(pipe, QSocketNotifier::Read, &window);
  QObject::connect(
      notifier, &QSocketNotifier::activated, &window, [&application, &window, notifier] {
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
          if (auto* progress = qobject_cast<TProgressWin*>(widget);
              progress && !progress->IsFinished()) {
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

KelvaCommandLine ParseKelvaCommandLine(const std::vector<std::string>& arguments) {
  KelvaCommandLine line;
  if (arguments.empty()) return line;
  line.qtArguments.push_back(arguments.front());
  bool onlyNames = false;
  const auto ask = [&line](KelvaCommandLine::Action action) {
    if (line.action == KelvaCommandLine::Action::kRun) line.action = action;
  };
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    bool valueAttached = false;
    if (onlyNames) {
      line.names.push_back(argument);
    } else if (argument == "--") {
      onlyNames = true;
    } else if (argument == "--help" || argument == "-h") {
      ask(KelvaCommandLine::Action::kHelp);
    } else if (argument == "--version") {
      ask(KelvaCommandLine::Action::kVersion);
    } else if (IsUninstallSwitch(argument)) {
      ask(KelvaCommandLine::Action::kUninstall);
    } else if (const QtOption* option = QtOptionOf(argument, valueAttached)) {
      line.qtArguments.push_back(argument);
      if (option->takesValue && !valueAttached && i + 1 < arguments.size()) {
        line.qtArguments.push_back(arguments[++i]);
      }
    } else {
      line.names.push_back(argument);
    }
  }
  return line;
}

std::string KelvaUsage() {
  return "Usage: kelva [OPTION]... [--] [FILE]...\n"
         "Splits files into volumes of a chosen size and combines them again: the Kelvane "
         "window.\n"
         "The files are put in the window's list of sources.\n"
         "\n"
         "  -h, --help     print this help and exit\n"
         "  --version      print the version and exit\n"
         "  --uninstall    remove Kelvane's file associations and Send To entries, forget\n"
         "                 the answer to the first start's question, and exit (also\n"
         "                 /UNINSTALL)\n"
         "  --             every argument after it is a file, even one that begins with -\n"
         "\n"
         "Qt's own options (-platform NAME, -style NAME, -display NAME ...) before -- go to\n"
         "Qt; any other argument is a file.\n";
}

int KelvaMain(int argc, char** argv) {
  const KelvaCommandLine line = ParseKelvaCommandLine(std::vector<std::string>(argv, argv + argc));
  switch (line.action) {
    case KelvaCommandLine::Action::kHelp:
      std::fputs(KelvaUsage().c_str(), stdout);
      return 0;
    case KelvaCommandLine::Action::kVersion:
      std::printf("kelva %s\n", std::string(kProductVersion).c_str());
      return 0;
    case KelvaCommandLine::Action::kUninstall: {
      std::error_code error;
      const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
      SettingsFile storage(SettingsFile::DefaultPath());
      storage.Load();
      Uninstall(storage, program);
      return 0;
    }
    case KelvaCommandLine::Action::kRun:
      break;
  }

  // Qt sees the program's name and its own options only; it keeps pointers to them and the count
  // for as long as the application lives.
  std::vector<std::string> qtStorage = line.qtArguments;
  std::vector<char*> qtArgv;
  for (std::string& argument : qtStorage) qtArgv.push_back(argument.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(qtStorage.size());
  QApplication application(qtArgc, qtArgv.data());
  // The identity the desktop knows the program by: its entry kelva.desktop and its icon, on every
  // window (the icon theme's when installed, else the one compiled in, drawn by Qt's SVG plugin).
  QGuiApplication::setDesktopFileName(QStringLiteral("kelva"));
  // One program, one window: a start while one runs hands its files over and ends.
  QDBusConnection bus = QDBusConnection::sessionBus();
  const bool theInstance = ClaimInstance(bus);
  if (!theInstance && HandOver(bus, line.names)) return 0;
  QPixmap svg;
  const std::string_view iconData = ProgramIconSvg();
  svg.loadFromData(reinterpret_cast<const uchar*>(iconData.data()),
                   static_cast<uint>(iconData.size()), "SVG");
  const QIcon icon = QIcon::fromTheme(QStringLiteral("kelva"), svg.isNull() ? QIcon() : QIcon(svg));
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
  SettingsFile storage(SettingsFile::DefaultPath());
  OptionsState options;
  options.format = SystemNumberFormat();
  QtMessagePresenter messages;
  QtFileDialogs dialogs;

  DBusRunNotices notices;
  AppWindowServices services;
  services.notices = &notices;
  services.messages = &messages;
  services.dialogs = &dialogs;
  services.storage = &storage;
  services.options = &options;
  services.programPath = PathBytes(QApplication::applicationFilePath());
  services.selfInstall = [&storage](const std::string& programPath) {
    return SelfInstall(storage, programPath);
  };
  services.askDesktopChoice =
      [&storage, programPath = services.programPath](QWidget* owner) -> std::optional<std::string> {
    const std::optional<DesktopChoice> choice = AskDesktopChoice(owner);
    if (!choice) return std::nullopt;
    return ApplyDesktopChoice(storage, programPath, *choice);
  };
  services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  services.removableDrive = [](const std::string& folder) {
    return SystemDiskServices().DriveKindOf(folder) == DriveRemovable;
  };
  services.freeSpace = [](const std::string& folder) {
    // The folder itself may not exist yet: its nearest existing parent's drive is the one.
    std::filesystem::path at(folder);
    std::error_code error;
    while (!at.empty() && !std::filesystem::exists(at, error) && at.has_parent_path() &&
           at.parent_path() != at) {
      at = at.parent_path();
    }
    return SystemDiskServices().DiskFreeSpace(at.string());
  };
  services.scanSources = [](const std::vector<std::string>& names, const ScanControl& control) {
    return ScanSources(names, control);
  };
  // The window keeps the sound library; the options dialog tests sounds with the same one, and
  // every run plays through it.
  std::unique_ptr<SoundBackend> sounds =
      BindSystemSoundBackend(kSoundLibraryName, [] { QApplication::beep(); });
  SoundBackend* soundBackend = sounds.get();
  services.sounds = std::move(sounds);
  // The help window belongs to the window it was asked from, else to the main window.
  QWidget* mainWindow = nullptr;
  const auto showHelp = [&mainWindow](QWidget* owner, int context) {
    ShowHelpTopic(owner != nullptr ? owner : mainWindow, context);
  };
  services.showHelp = showHelp;
  OptionsDialogServices optionsDialog;
  optionsDialog.messages = &messages;
  optionsDialog.dialogs = &dialogs;
  optionsDialog.sounds = soundBackend;
  optionsDialog.showHelp = showHelp;
  const auto editOptions = [&options, optionsDialog](QWidget* owner) {
    return EditOptions(owner, options, optionsDialog);
  };
  services.editOptions = editOptions;
  services.showAbout = [showHelp](QWidget* owner) { ShowAboutBox(owner, {{}, showHelp}); };
  // Runs: the confirmation before a split, the progress window for every run, and the catalog
  // dialog for a set catalog added to the list.
  services.confirmSplit = [&messages, &options, showHelp](QWidget* owner,
                                                          const TSettingsRecord& proposal,
                                                          const SplitPlan& plan) {
    return ConfirmSplit(owner, options, proposal, plan, messages, showHelp);
  };
  services.runOperation = [&messages, &dialogs, &storage, &options, &notices, editOptions,
                           soundBackend](QWidget* owner, RunRequest run) {
    ProgressServices progress;
    progress.messages = &messages;
    progress.dialogs = &dialogs;
    progress.storage = &storage;
    progress.options = &options;
    progress.editOptions = editOptions;
    progress.sounds = soundBackend;
    progress.notices = &notices;
    progress.run.programPath = PathBytes(QApplication::applicationFilePath());
    progress.run.registerFileType = VolumeTypeRegistration(&storage);
    TProgressWin window(owner, std::move(run), std::move(progress));
    window.Run();
    return window.Outcome();
  };
  services.openCatalog = [](QWidget* owner, SourceList& list, std::size_t index) {
    OpenSetCatalog(owner, list, index);
  };

  TAppWindow window(std::move(services));
  mainWindow = &window;
  InstanceService instance(
      [&window](const std::vector<std::string>& names) { window.TakeHandedOver(names); });
  if (theInstance) ServeInstance(bus, instance);
  WatchStopSignals(application, window);
  window.Start(line.names);
  window.show();
  return application.exec();
}

}  // namespace kelvane
