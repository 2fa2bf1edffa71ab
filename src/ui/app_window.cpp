#include "ui/app_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>

#include "formats/printable_text.h"
#include "formats/volume_names.h"
#include "jobs/destination.h"
#include "jobs/stored_options.h"
#include "run/set_name.h"
#include "settings/convert.h"
#include "settings/desktop_choice.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "settings/settings_file.h"
#include "settings/size_text.h"
#include "shell/message_texts.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/elided_label.h"
#include "ui/installation.h"
#include "ui/outcome_panel.h"
#include "ui/product.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_text.h"
#include "ui/run_notices.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace kelvane {
namespace {

// The captions of the information panel, in the order the panel shows them.
const char* const kFileNameCaption = "File name:";
const char* const kFileSizeCaption = "File size:";
const char* const kFilesTotalCaption = "Files total:";
const char* const kSizeTotalCaption = "Size total:";
const char* const kDisksNeededCaption = "Disks needed:";
const char* const kEstimatedCaption = "Estimated operation:";
const char* const kDisksTotalCaption = "Disks needed total:";

const char* const kAddDialogTitle = "Select files";
const char* const kResetNotice =
    "Attention: Program options were reset to default. Use \"Edit options...\" to reconfigure.";
const char* const kSaveFailed = "The options could not be stored.";

// Window-menu command of the About item.
constexpr unsigned kAboutCommand = 200;

std::vector<FileFilter> AddDialogFilters() {
  return {{"All files (*.*)", "*.*"},
          {"QZ volumes (*.s*)", "*.s*"},
          {"QZ set catalogs (*.qzc)", "*.qzc"},
          {"Recovery scenarios (*.qzr)", "*.qzr"},
          {"Recovery data volumes (*.s*)", "*.s*"}};
}

}  // namespace

namespace {

// The main window's size, kept with its position under "Save main window position".
constexpr std::string_view kWindowWidthKey = "WindowWidth";
constexpr std::string_view kWindowHeightKey = "WindowHeight";
// The destination of the last run.
constexpr std::string_view kLastDestinationKey = "LastDestination";

// The services the window cannot do without, checked before it uses any.
AppWindowServices Checked(AppWindowServices services) {
  const std::pair<bool, const char*> required[] = {
      {services.messages != nullptr, "messages"},
      {services.dialogs != nullptr, "dialogs"},
      {services.storage != nullptr, "storage"},
      {services.options != nullptr, "options"},
      {services.sounds != nullptr, "sounds"},
      {static_cast<bool>(services.selfInstall), "selfInstall"},
      {static_cast<bool>(services.confirmSplit), "confirmSplit"},
      {static_cast<bool>(services.runOperation), "runOperation"},
      {static_cast<bool>(services.openCatalog), "openCatalog"},
      {static_cast<bool>(services.openUrl), "openUrl"},
      {static_cast<bool>(services.scanSources), "scanSources"},
  };
  for (const auto& [set, name] : required) {
    if (!set) throw std::invalid_argument(std::string("AppWindowServices: no ") + name);
  }
  return services;
}

}  // namespace

TAppWindow::TAppWindow(AppWindowServices services, QWidget* parent)
    : QMainWindow(parent),
      services_(Checked(std::move(services))),
      messages_(*services_.messages),
      dialogs_(*services_.dialogs),
      options_(*services_.options) {
  setObjectName(QStringLiteral("AppWindow"));
  // A window of today's desktop: it resizes and maximizes, and the source list takes the room.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QtString(kProductName) + QLatin1Char(' ') + QtString(kProductVersion));
  setAccessibleName(windowTitle());
  setAcceptDrops(true);
  BuildControls();
  BuildStatusBar();
  BuildMenus();
  FitToControls();
}

void TAppWindow::FitToControls() {
  centralWidget()->layout()->activate();
  setMinimumSize(minimumSizeHint());
  // Grown where the controls need more room (the outcome panel came); never shrunk for the user.
  const QSize needed = sizeHint();
  resize(std::max(width(), needed.width()), std::max(height(), needed.height()));
}

void TAppWindow::ShowOutcome(const RunOutcome& outcome) {
  if (outcome.lines.empty()) return;
  outcome_->Show(outcome);
  FitToControls();
}

TAppWindow::~TAppWindow() { StopScan(); }

void TAppWindow::BuildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);

  auto* title = NamedLabel(QStringLiteral("Select the source file and destination path:"),
                           "TitleLabel", central);
  filesListBox_ = new QListWidget(central);
  // A click on a label, like its access key, puts the focus into its field.
  auto* listboxLabel =
      NamedLabel(QStringLiteral("Source &file(s):"), "ListboxLabel", central, filesListBox_);
  filesListBox_->setObjectName(QStringLiteral("FilesListBox"));
  filesListBox_->setAccessibleName(AccessibleCaption(listboxLabel->text()));
  filesListBox_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A long path shows its beginning and its file name, the middle elided.
  filesListBox_->setTextElideMode(Qt::ElideMiddle);
  filesListBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  filesListBox_->setMinimumSize(440, 150);
  listboxLabel->setBuddy(filesListBox_);

  addFiles_ = NamedButton(QStringLiteral("&Add..."), "AddFiles", central);
  removeFiles_ = NamedButton(QStringLiteral("&Remove"), "RemoveFiles", central);
  clearFiles_ = NamedButton(QStringLiteral("Remove all"), "ClearFiles", central);

  destEditLine_ = new QLineEdit(central);
  auto* destLabel =
      NamedLabel(QStringLiteral("&Destination:"), "DestLabel", central, destEditLine_);
  destEditLine_->setObjectName(QStringLiteral("DestEditLine"));
  destEditLine_->setAccessibleName(AccessibleCaption(destLabel->text()));
  destLabel->setBuddy(destEditLine_);
  browseDir_ = NamedButton(QStringLiteral("&Browse"), "BrowseDir", central);

  runSplit_ = NamedButton(QStringLiteral("&Split"), "RunSplit", central);
  runCombine_ = NamedButton(QStringLiteral("&Combine"), "RunCombine", central);
  runHelp_ = NamedButton(QStringLiteral("&Help"), "RunHelp", central);

  // The information panel: a caption and its value on each line, two columns.
  auto* panel = new QFrame(central);
  panel->setObjectName(QStringLiteral("InfoPanel"));
  panel->setAccessibleName(QStringLiteral("Information"));
  panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  auto* panelGrid = new QGridLayout(panel);
  panelGrid->setHorizontalSpacing(8);
  panelGrid->setColumnStretch(1, 1);
  panelGrid->setColumnStretch(3, 1);
  struct Place {
    const char* caption;
    int row;
    int column;
  };
  const Place places[] = {
      {kFileNameCaption, 0, 0},  {kFilesTotalCaption, 0, 2},  {kFileSizeCaption, 1, 0},
      {kSizeTotalCaption, 1, 2}, {kDisksNeededCaption, 2, 0}, {kDisksTotalCaption, 2, 2},
      {kEstimatedCaption, 3, 0},
  };
  for (const Place& place : places) {
    const QString caption = QLatin1String(place.caption);
    auto* captionLabel = new QLabel(caption, panel);
    captionLabel->setAccessibleName(caption);
    // A long name is elided in the middle rather than widening the window; the whole value
    // stays readable in the tooltip and by screen readers.
    auto* value = new ElidedLabel(panel);
    value->setMinimumWidth(175);  // room for "2.86 MB (3000000 bytes)"
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setAccessibleDescription(caption);
    panelGrid->addWidget(captionLabel, place.row, place.column);
    panelGrid->addWidget(value, place.row, place.column + 1);
    panel_.emplace_back(caption, value);
  }

  auto* grid = new QGridLayout(central);
  grid->setColumnStretch(0, 1);
  grid->addWidget(title, 0, 0, 1, 2);
  grid->addWidget(listboxLabel, 1, 0);
  grid->addWidget(filesListBox_, 2, 0);
  auto* listButtons = new QVBoxLayout;
  listButtons->addWidget(addFiles_);
  listButtons->addWidget(removeFiles_);
  listButtons->addWidget(clearFiles_);
  listButtons->addStretch(1);
  grid->addLayout(listButtons, 2, 1);
  grid->addWidget(destLabel, 3, 0);
  grid->addWidget(destEditLine_, 4, 0);
  grid->addWidget(browseDir_, 4, 1);
  freeSpace_ = new QLabel(central);
  freeSpace_->setObjectName(QStringLiteral("FreeSpace"));
  freeSpace_->setTextFormat(Qt::PlainText);
  freeSpace_->setAccessibleDescription(QStringLiteral("Free space at the destination"));
  freeSpace_->setVisible(static_cast<bool>(services_.freeSpace));
  grid->addWidget(freeSpace_, 5, 0, 1, 2);
  grid->addWidget(panel, 6, 0);
  auto* runButtons = new QVBoxLayout;
  runButtons->addWidget(runSplit_);
  runButtons->addWidget(runCombine_);
  runButtons->addWidget(runHelp_);
  runButtons->addStretch(1);
  grid->addLayout(runButtons, 6, 1);
  outcome_ = new OutcomePanel(
      [this](const std::string& folder) { OpenUrl(QUrl::fromLocalFile(PathText(folder))); },
      central);
  outcome_->hide();
  connect(outcome_, &OutcomePanel::Dismissed, this, [this] { FitToControls(); });
  grid->addWidget(outcome_, 7, 0, 1, 2);
  grid->setRowMinimumHeight(3, destLabel->sizeHint().height() + 6);
  grid->setRowStretch(2, 1);  // the list grows with the window

  // Reading order: the list, its buttons, the destination, the run buttons.
  setTabOrder(filesListBox_, addFiles_);
  setTabOrder(addFiles_, removeFiles_);
  setTabOrder(removeFiles_, clearFiles_);
  setTabOrder(clearFiles_, destEditLine_);
  setTabOrder(destEditLine_, browseDir_);
  setTabOrder(browseDir_, runSplit_);
  setTabOrder(runSplit_, runCombine_);
  setTabOrder(runCombine_, runHelp_);

  connect(addFiles_, &QPushButton::clicked, this, [this] { AddFilesClick(); });
  connect(removeFiles_, &QPushButton::clicked, this, [this] { RemoveFilesClick(); });
  connect(clearFiles_, &QPushButton::clicked, this, [this] { ClearFilesClick(); });
  connect(browseDir_, &QPushButton::clicked, this, [this] { BrowseDirClick(); });
  connect(runSplit_, &QPushButton::clicked, this, [this] { RunSplitClick(); });
  connect(runCombine_, &QPushButton::clicked, this, [this] { RunCombineClick(); });
  connect(runHelp_, &QPushButton::clicked, this,
          [this] { services_.showHelp(this, kHelpMainWindow); });
  runHelp_->setEnabled(static_cast<bool>(services_.showHelp));
  connect(filesListBox_, &QListWidget::itemSelectionChanged, this,
          [this] { UpdateSelectionInfo(); });
  connect(destEditLine_, &QLineEdit::textChanged, this, [this] {
    UpdateRunButtons();
    // The disk counts follow whether the destination is removable.
    if (services_.removableDrive) {
      UpdateTotalsInfo();
      if (!filesListBox_->selectedItems().isEmpty()) UpdateSelectionInfo();
    }
  });
  // Enter in the destination starts the run the list calls for.
  connect(destEditLine_, &QLineEdit::returnPressed, this, [this] {
    if (sources_.Empty()) return;
    if (sources_.IsSplitList()) {
      if (runSplit_->isEnabled()) RunSplitClick();
    } else if (runCombine_->isEnabled()) {
      RunCombineClick();
    }
  });
  // Delete removes the selected lines, as Remove does.
  auto* remove = new QShortcut(QKeySequence::Delete, filesListBox_);
  remove->setContext(Qt::WidgetShortcut);
  connect(remove, &QShortcut::activated, this, [this] {
    if (removeFiles_->isEnabled()) RemoveFilesClick();
  });
}

// The add pass's progress and its Cancel button, shown only while a pass runs. The bar keeps
// their height when they are hidden, so the fixed-size window never has to grow for them.
void TAppWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setSizeGripEnabled(false);
  addStatus_ = new QLabel(bar);
  addStatus_->setObjectName(QStringLiteral("AddStatus"));
  addStatus_->setTextFormat(Qt::PlainText);
  addProgress_ = new QProgressBar(bar);
  addProgress_->setObjectName(QStringLiteral("AddProgress"));
  addProgress_->setAccessibleName(QStringLiteral("Adding files"));
  addProgress_->setRange(0, 0);  // how many files there are is known only at the end
  addProgress_->setMaximumWidth(160);
  cancelAdd_ = NamedButton(QStringLiteral("Cancel"), "CancelAdd", bar);
  cancelAdd_->setToolTip(QStringLiteral("Stop adding files; the list stays as it was"));
  bar->addWidget(addStatus_);
  runHint_ = new QLabel(bar);
  runHint_->setObjectName(QStringLiteral("RunHint"));
  runHint_->setTextFormat(Qt::PlainText);
  runHint_->setAccessibleDescription(QStringLiteral("Why the run cannot start"));
  bar->addWidget(runHint_, 1);
  bar->addPermanentWidget(addProgress_);
  bar->addPermanentWidget(cancelAdd_);
  bar->setMinimumHeight(cancelAdd_->sizeHint().height() + 4);
  for (QWidget* part : {static_cast<QWidget*>(addProgress_), static_cast<QWidget*>(cancelAdd_)}) {
    part->hide();
  }
  connect(cancelAdd_, &QPushButton::clicked, this, [this] { CancelAddPass(); });
}

void TAppWindow::BuildMenus() {
  const auto item = [this](QMenu* menu, const QString& caption, const char* name,
                           std::function<void()> action) {
    QAction* added = menu->addAction(caption);
    added->setObjectName(QLatin1String(name));
    connect(added, &QAction::triggered, this, [action = std::move(action)] { action(); });
    return added;
  };

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("FileMenu"));
  splitItem_ = item(file, QStringLiteral("&Split..."), "SplitItem", [this] { RunSplitClick(); });
  combineItem_ =
      item(file, QStringLiteral("&Combine..."), "CombineItem", [this] { RunCombineClick(); });
  file->addSeparator();
  // Alt+X as the program always had it, and Ctrl+Q as every program of the desktop has it.
  item(file, QStringLiteral("E&xit"), "ExitItem", [this] {
    close();
  })->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_Q)});
  connect(file, &QMenu::aboutToShow, this, [this] { UpdateRunButtons(); });

  QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
  options->setObjectName(QStringLiteral("OptionsMenu"));
  QAction* edit = item(options, QStringLiteral("&Edit options..."), "EditOptionsItem",
                       [this] { OpenOptions(); });
  edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  edit->setEnabled(static_cast<bool>(services_.editOptions));
  options->addSeparator();
  item(options, QStringLiteral("&Save all"), "SaveAllItem", [this] { SaveAllClick(); });
  item(options, QStringLiteral("&Load all"), "LoadAllItem", [this] { LoadAllClick(); });
  item(options, QStringLiteral("De&fault"), "DefaultItem", [this] { DefaultOptionsClick(); });

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("HelpMenu"));
  const bool hasHelp = static_cast<bool>(services_.showHelp);
  const auto topic = [this](int context) {
    return [this, context] { services_.showHelp(this, context); };
  };
  QAction* contents = item(help, QStringLiteral("&Contents"), "ContentsItem", topic(kHelpContents));
  contents->setShortcut(QKeySequence(Qt::Key_F1));
  contents->setEnabled(hasHelp);
  item(help, QStringLiteral("What's &New"), "WhatsNewItem", topic(kHelpWhatsNew))
      ->setEnabled(hasHelp);
  item(help, QStringLiteral("&Tips on program usage"), "TipsItem", topic(kHelpTips))
      ->setEnabled(hasHelp);
  help->addSeparator();
  item(help, QStringLiteral("Contact &author..."), "ContactItem", [this] {
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(QtString(kSupportEmail));
    OpenUrl(mail);
  });
  item(help, QStringLiteral("Tavik Kelvane on the &web..."), "WebItem",
       [this] { OpenUrl(QUrl(QtString(kWebAddress))); });
  help->addSeparator();
  item(help, QStringLiteral("&About Tavik Kelvane..."), "AboutItem", [this] {
    services_.showAbout(this);
  })->setEnabled(static_cast<bool>(services_.showAbout));
}

// On Windows the window menu gets the About item (and loses Size and Maximize, which a window of
// fixed size has no use for). Other desktops offer no way to add to it: About stays in Help.
void TAppWindow::AddAboutToWindowMenu() {
#ifdef Q_OS_WIN
  if (!services_.showAbout) return;
  HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE);
  if (menu == nullptr) return;
  DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
  DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kAboutCommand, L"&About Tavik Kelvane...");
#endif
}

bool TAppWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
#ifdef Q_OS_WIN
  if (eventType == "windows_generic_MSG") {
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_SYSCOMMAND && msg->wParam == kAboutCommand && services_.showAbout) {
      services_.showAbout(this);
      return true;
    }
  }
#else
  (void)kAboutCommand;
#endif
  return QMainWindow::nativeEvent(eventType, message, result);
}

void TAppWindow::Start(const std::vector<std::string>& commandLineNames) {
  AddAboutToWindowMenu();
  const OptionsLoad load = LoadOrReset(*services_.storage, {x(), y()}, ProgramFolder(), options_);
  if (!load.unreadable.empty()) {
    messages_.Ask({"The stored options in " + services_.storage->Path() + " cannot be read (" +
                       services_.storage->Why() +
                       "). The defaults apply, and closing the program does not save over the "
                       "file; \"Save all\" does.",
                   std::string(MessageText(MsgCaptionMessage)), MessageIcon::Warning,
                   MessageButtons::Ok});
  }
  if (load.convertFailure != kConvertOk) {
    messages_.Ask(ConvertFailureBox(load.convertFailure));
    messages_.Ask({kResetNotice, std::string(MessageText(MsgCaptionMessage)), MessageIcon::Error,
                   MessageButtons::Ok});
  }

  notifyAfterMs_ = NotifyAfterMilliseconds(*services_.storage);

  lastDestination_ = services_.storage->Value(kLastDestinationKey).value_or("");

  // Only now that the settings are read: the installation finds its version marker and the
  // desktop answer there, and what it stores joins the user's options instead of replacing them.
  const InstallReport install = services_.selfInstall(services_.programPath);
  if (install.failure) {
    messages_.Ask({FormatMessageText(MsgSelfInstallFailed, {*install.failure}),
                   std::string(MessageText(MsgCaptionError)), MessageIcon::Warning,
                   MessageButtons::Ok});
  }
  firstStart_ = install.installed;
  askDesktopChoice_ = install.unanswered;

  // A stored position off every screen (a monitor since removed) would hide the window.
  const QPoint stored(options_.working.XCoordinate, options_.working.YCoordinate);
  if (IsSet(options_.working.SaveWindowPos)) {
    // The size is kept with the position; one that no longer fits the screen is not taken.
    bool wide = false;
    bool high = false;
    const int width =
        QString::fromStdString(services_.storage->Value(kWindowWidthKey).value_or("")).toInt(&wide);
    const int height =
        QString::fromStdString(services_.storage->Value(kWindowHeightKey).value_or(""))
            .toInt(&high);
    const QScreen* screen = QGuiApplication::screenAt(stored);
    if (wide && high && screen != nullptr && width <= screen->availableGeometry().width() &&
        height <= screen->availableGeometry().height()) {
      resize(QSize(width, height).expandedTo(minimumSize()));
    }
  }
  if (IsSet(options_.working.SaveWindowPos) && QGuiApplication::screenAt(stored) != nullptr) {
    move(stored);
  } else {
    CenterWindow(this);
  }

  if (!services_.sounds->Available() && IsSet(options_.current.UseSounds)) {
    // Off for this run of the program only: the stored option stays until options are stored.
    options_.current.UseSounds = kFalse;
    Reconvert();
  }

  if (!commandLineNames.empty()) AddSources(commandLineNames);
  UpdateRunButtons();
  addFiles_->setFocus();

  // Once the window is up, so that the question and the help come up over it rather than before
  // it: the question first, as the help describes what it set up.
  const bool ask = askDesktopChoice_ && services_.askDesktopChoice;
  const bool help = firstStart_ && services_.showHelp;
  if (ask || help) {
    QTimer::singleShot(0, this, [this, ask, help] {
      if (ask) {
        if (const auto failure = services_.askDesktopChoice(this)) {
          messages_.Ask({FormatMessageText(MsgSelfInstallFailed, {*failure}),
                         std::string(MessageText(MsgCaptionError)), MessageIcon::Warning,
                         MessageButtons::Ok});
        }
      }
      if (help) services_.showHelp(this, kHelpContents);
    });
  }
  firstStart_ = false;
  askDesktopChoice_ = false;
}

void TAppWindow::AddSources(const std::vector<std::string>& names) {
  // Names that arrive while a pass runs (dropped, or chosen while a recovery run inside it is
  // open) are taken by that pass when it has finished the names it has.
  pendingNames_.insert(pendingNames_.end(), names.begin(), names.end());
  if (adding_ || pendingNames_.empty()) return;
  adding_ = true;
  UpdateRunButtons();
  ScanPendingNames();
}

// Finding and reading the files may take long (a folder of thousands, a slow network share): it
// runs on a thread of its own, and its result comes back to the UI thread as an event.
void TAppWindow::ScanPendingNames() {
  stopScan_ = false;
  ShowAddProgress(0);
  auto scan = services_.scanSources;
  scanThread_ =
      std::thread([this, scan = std::move(scan), names = std::exchange(pendingNames_, {})] {
        ScanControl control;
        control.stop = &stopScan_;
        control.progress = [this](int found) {
          QMetaObject::invokeMethod(
              this, [this, found] { ShowAddProgress(found); }, Qt::QueuedConnection);
        };
        auto scanned = std::make_shared<std::vector<FileSet>>(scan(names, control));
        QMetaObject::invokeMethod(
            this, [this, scanned] { TakeScanned(std::move(*scanned)); }, Qt::QueuedConnection);
      });
}

void TAppWindow::TakeScanned(std::vector<FileSet> scanned) {
  if (scanThread_.joinable()) scanThread_.join();
  if (stopScan_) {
    // Cancelled: nothing of the pass joins the list, and names that waited for it go too.
    pendingNames_.clear();
    EndAddPass();
    return;
  }
  AddSourcesHooks hooks;
  hooks.presenter = &messages_;
  hooks.OpenCatalog = [this](std::size_t index) { services_.openCatalog(this, sources_, index); };
  hooks.RecoveryIntake = [this](const FileSet& entry) { RecoveryIntakeFor(entry.FileName); };
  sources_.Merge(std::move(scanned), hooks);
  ShowList();
  if (!pendingNames_.empty()) {
    ScanPendingNames();
    return;
  }
  EndAddPass();
}

void TAppWindow::EndAddPass() {
  adding_ = false;
  addStatus_->clear();
  addProgress_->hide();
  cancelAdd_->hide();
  ShowList();
  emit addPassFinished();
}

void TAppWindow::CancelAddPass() {
  if (scanThread_.joinable()) stopScan_ = true;
}

// For the end of the window: the scan stops, and its result is not waited for.
void TAppWindow::StopScan() {
  stopScan_ = true;
  if (scanThread_.joinable()) scanThread_.join();
}

void TAppWindow::ShowAddProgress(int found) {
  if (!adding_) return;  // a late report of a pass that has ended
  addStatus_->setText(found == 0 ? QStringLiteral("Adding files...")
                                 : QStringLiteral("Adding files: %1 found...").arg(found));
  addProgress_->show();
  cancelAdd_->show();
}

QString TAppWindow::AddPassStatus() const { return addStatus_->text(); }

QString TAppWindow::RunHint() const { return runHint_->text(); }

void TAppWindow::ShowList() {
  RebuildListBox();
  UpdateSelectionInfo();
  if (sources_.Empty()) {
    ClearPanelValue(QLatin1String(kEstimatedCaption));
  } else {
    SetPanelValue(QLatin1String(kEstimatedCaption), QtString(sources_.EstimatedOperation()));
    SetPanelValue(QLatin1String(kFilesTotalCaption), QString::number(sources_.FilesTotal()));
    UpdateTotalsInfo();
  }
  UpdateRunButtons();
}

// The list box shows the source list line for line. It is rebuilt whole from the list, never
// appended to: a pass may have removed or re-probed earlier entries. Lines that were selected
// stay selected.
void TAppWindow::RebuildListBox() {
  std::set<QByteArray> selected;
  for (const QListWidgetItem* line : filesListBox_->selectedItems())
    selected.insert(line->data(Qt::UserRole).toByteArray());
  const QListWidgetItem* currentLine = filesListBox_->currentItem();
  const QByteArray current =
      currentLine != nullptr ? currentLine->data(Qt::UserRole).toByteArray() : QByteArray();

  const QSignalBlocker blocker(filesListBox_);
  filesListBox_->clear();
  for (const FileSet& entry : sources_.Entries()) {
    auto* line = new QListWidgetItem(PathText(entry.FileName), filesListBox_);
    line->setToolTip(line->text());
    const QByteArray name = QByteArray::fromStdString(entry.FileName);
    line->setData(Qt::UserRole, name);
    if (name == current) filesListBox_->setCurrentItem(line, QItemSelectionModel::NoUpdate);
    line->setSelected(selected.count(name) != 0);
  }
}

void TAppWindow::AddFilesClick() {
  OpenFilesRequest request;
  request.title = kAddDialogTitle;
  request.folder = AddChooserFolder();
  request.filters = AddDialogFilters();
  const std::vector<std::string> chosen = dialogs_.OpenFiles(request);
  if (chosen.empty()) return;
  lastAddName_ = chosen.front();
  AddSources(chosen);
}

void TAppWindow::RemoveFilesClick() {
  if (adding_) return;  // the pass's entries are not in the list box yet
  std::vector<int> rows;
  for (const QModelIndex& index : filesListBox_->selectionModel()->selectedRows())
    rows.push_back(index.row());
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end());
  // Remove from the bottom so the rows above keep their numbers.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    sources_.Remove(static_cast<std::size_t>(*row));
  // The line to select afterwards: one selected line gives way to the line that takes its place
  // (the last line when it was last); several give way to the line above the last one removed,
  // which now stands just above where that line was.
  const int lastRemoved = rows.back() - static_cast<int>(rows.size()) + 1;
  int next = rows.size() == 1 ? rows.front() : lastRemoved - 1;

  RebuildListBox();
  if (sources_.Empty()) {
    ClearPanelValue(QLatin1String(kEstimatedCaption));
  } else {
    SetPanelValue(QLatin1String(kEstimatedCaption), QtString(sources_.EstimatedOperation()));
    next = std::clamp(next, 0, filesListBox_->count() - 1);
    filesListBox_->setFocus();
    filesListBox_->setCurrentRow(next, QItemSelectionModel::ClearAndSelect);
  }
  UpdateTotalsInfo();
  UpdateSelectionInfo();
  UpdateRunButtons();
}

void TAppWindow::ClearFilesClick() {
  sources_.Clear();
  RebuildListBox();
  UpdateTotalsInfo();
  UpdateSelectionInfo();
  ClearPanelValue(QLatin1String(kEstimatedCaption));
  UpdateRunButtons();
}

// Where the user is: the folder files were last added from, else the first source's, else home.
std::string TAppWindow::AddChooserFolder() const {
  if (!lastAddName_.empty()) return std::string(FolderPart(lastAddName_));
  if (!sources_.Empty()) return std::string(FolderPart(sources_[0].FileName));
  return PathBytes(QDir::homePath());
}

void TAppWindow::BrowseDirClick() {
  // The destination shown, else home.
  const std::string folder = dialogs_.BrowseForFolder(
      std::string(MessageText(MsgSelectDestinationPath)), ShownDestination());
  if (!folder.empty()) destEditLine_->setText(PathText(folder));
}

bool TAppWindow::CountsDisks() const {
  if (!services_.removableDrive) return true;
  const std::string folder = ShownDestination();
  return !folder.empty() && services_.removableDrive(folder);
}

std::string TAppWindow::ShownDestination() const {
  std::string typed = DestinationText();
  if (!typed.empty()) return typed;
  return ProposedDestination(!sources_.Empty() && !sources_.IsSplitList());
}

std::string TAppWindow::ProposedDestination(bool combine) const {
  const std::string& folder =
      combine ? options_.working.DefaultCombineDir : options_.working.DefaultSplitDir;
  if (!folder.empty()) return folder;
  if (!sources_.Empty()) return std::string(FolderPart(sources_[0].FileName));
  return lastDestination_;
}

void TAppWindow::RunSplitClick() {
  if (sources_.Empty() || adding_) return;
  const std::string destination = RunDestination(DestinationText(), ProposedDestination(false));
  if (destination.empty()) return;
  TSettingsRecord proposal = options_.working;
  proposal.SetName = DefaultSetName(sources_);
  proposal.DestinationPath = destination;
  SplitPlan plan;
  for (const FileSet& entry : sources_.Entries()) plan.sourceSizes.push_back(entry.FileSize);
  plan.removableDestination = services_.removableDrive && services_.removableDrive(destination);
  if (std::optional<TSettingsRecord> confirmed = services_.confirmSplit(this, proposal, plan)) {
    StartRun(std::move(*confirmed));
  }
}

void TAppWindow::RunCombineClick() {
  if (sources_.Empty() || adding_) return;
  const std::string destination = RunDestination(DestinationText(), ProposedDestination(true));
  if (destination.empty()) return;
  TSettingsRecord settings = options_.working;
  settings.DestinationPath = destination;
  settings.OperationType = kOperationCombine;
  StartRun(std::move(settings));
}

// The run takes its own settings and a copy of the list; the user's options change only through
// the Options dialog, during the run as at any other time.
void TAppWindow::StartRun(TSettingsRecord settings, std::optional<RecoveryJob> recovery) {
  // The last folder used, proposed when nothing better is known; kept with the options.
  lastDestination_ = settings.DestinationPath;
  services_.storage->SetValue(kLastDestinationKey, lastDestination_);
  RunRequest run;
  run.settings = std::move(settings);
  run.options = options_.current;
  if (recovery) {
    run.recovery = std::move(recovery);
  } else {
    run.sources = sources_;
  }
  outcome_->hide();
  FitToControls();
  QElapsedTimer took;
  took.start();
  running_ = true;
  const RunOutcome outcome = services_.runOperation(this, std::move(run));
  running_ = false;
  ShowOutcome(outcome);
  if (services_.notices != nullptr) {
    services_.notices->Progress(-1);
    const bool active = services_.windowActive ? services_.windowActive() : isActiveWindow();
    if (took.elapsed() >= notifyAfterMs_ && !active && !outcome.lines.empty()) {
      services_.notices->RunEnded(outcome);
    }
  }
  // Options changed during the run (the volume size, the default folders) show now.
  if (!filesListBox_->selectedItems().isEmpty()) UpdateSelectionInfo();
  UpdateTotalsInfo();
  UpdateRunButtons();
  if (!handedOver_.empty()) AddSources(std::exchange(handedOver_, {}));
}

void TAppWindow::TakeHandedOver(const std::vector<std::string>& names) {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  if (running_) {
    handedOver_.insert(handedOver_.end(), names.begin(), names.end());
    return;
  }
  AddSources(names);
}

// A recovery record added to the list: the user names the intact file and the destination, and
// the recovery volumes are made at once.
void TAppWindow::RecoveryIntakeFor(const std::string& recordPath) {
  try {
    RecoveryChoices choices;
    choices.original = [this](const std::string& targetName) {
      // Where the user was last, else home: never where the record says the damaged copy lies.
      OpenFilesRequest request;
      request.title = "Choose the intact original of " + PrintableText(targetName);
      request.folder = lastAddName_.empty() ? PathBytes(QDir::homePath())
                                            : std::string(FolderPart(lastAddName_));
      request.filters = {AddDialogFilters().front()};
      request.several = false;
      const std::vector<std::string> chosen = dialogs_.OpenFiles(request);
      if (chosen.empty()) return std::string();
      lastAddName_ = chosen.front();
      return chosen.front();
    };
    choices.destination = [this] {
      std::string destination = DestinationText();
      if (destination.empty()) destination = options_.working.DefaultSplitDir;
      if (destination.empty()) {
        destination =
            dialogs_.BrowseForFolder(std::string(MessageText(MsgSelectDestinationTitle)), "");
      }
      return destination.empty() ? destination : AbsoluteFolder(destination);
    };
    TSettingsRecord settings = options_.working;
    RecoveryIntakeResult intake = RecoveryIntake(recordPath, choices, settings, messages_);
    if (intake.accepted) StartRun(std::move(settings), std::move(intake.job));
  } catch (const std::exception&) {
    messages_.Ask({std::string(MessageText(MsgRecoveryFailed)),
                   std::string(MessageText(MsgCaptionError)), MessageIcon::Information,
                   MessageButtons::Ok});
  }
}

// The user's options converted anew; when they do not convert, the message says why and the
// working settings stay as they were.
void TAppWindow::Reconvert() {
  (void)ConvertOrExplain(options_.current, options_.working, options_.format, messages_);
}

void TAppWindow::StoreWindowSize() {
  if (!IsSet(options_.current.SaveWindowPos)) return;
  services_.storage->SetValue(kWindowWidthKey, std::to_string(width()));
  services_.storage->SetValue(kWindowHeightKey, std::to_string(height()));
}

void TAppWindow::SaveAllClick() {
  StoreWindowSize();
  if (!SaveAllOptions(*services_.storage, options_, {x(), y()}, true)) {
    messages_.Ask({std::string(kSaveFailed) + "\n" + services_.storage->Why(),
                   std::string(MessageText(MsgCaptionError)), MessageIcon::Error,
                   MessageButtons::Ok});
  }
}

void TAppWindow::LoadAllClick() {
  services_.storage->Load();
  // Options that do not convert are loaded all the same; the working settings stay as they were.
  if (const int code = LoadAllOptions(*services_.storage, {x(), y()}, ProgramFolder(), options_);
      code != kConvertOk) {
    messages_.Ask(ConvertFailureBox(code));
  }
  if (!services_.sounds->Available() && IsSet(options_.current.UseSounds)) {
    options_.current.UseSounds = kFalse;
    Reconvert();
  }
  if (!filesListBox_->selectedItems().isEmpty()) UpdateSelectionInfo();
  UpdateTotalsInfo();
  UpdateRunButtons();
}

void TAppWindow::DefaultOptionsClick() {
  LoadDefaultOptions(options_);
  if (!filesListBox_->selectedItems().isEmpty()) UpdateSelectionInfo();
  UpdateTotalsInfo();
  UpdateRunButtons();
}

void TAppWindow::OpenOptions() {
  if (!services_.editOptions) return;
  services_.editOptions(this);
  // Disk counts follow the volume size; the run buttons follow the default folders.
  if (!filesListBox_->selectedItems().isEmpty()) UpdateSelectionInfo();
  UpdateTotalsInfo();
  UpdateRunButtons();
}

void TAppWindow::UpdateRunButtons() {
  const bool hasLines = filesListBox_->count() > 0 && !adding_;
  removeFiles_->setEnabled(hasLines);
  clearFiles_->setEnabled(hasLines);
  const bool typed = !destEditLine_->text().isEmpty();
  // Why each run cannot start, in words: empty when it can.
  const auto reason = [&](bool combine) -> QString {
    if (adding_) return QStringLiteral("Files are being added to the list");
    if (sources_.Empty()) {
      return QStringLiteral(
          "The list is empty: add files to split, or a volume of a set to "
          "combine");
    }
    if (combine && sources_.FirstKind() == KindPlainFile) {
      return QStringLiteral("The list holds files to split, not volumes of a set");
    }
    if (!typed && ProposedDestination(combine).empty()) {
      return QStringLiteral(
          "Type or browse a destination folder, or set a default folder in "
          "Options > Split/Combine");
    }
    return {};
  };
  const QString whyNotSplit = reason(false);
  const QString whyNotCombine = reason(true);
  runSplit_->setEnabled(whyNotSplit.isEmpty());
  runCombine_->setEnabled(whyNotCombine.isEmpty());
  splitItem_->setEnabled(whyNotSplit.isEmpty());
  combineItem_->setEnabled(whyNotCombine.isEmpty());
  runSplit_->setToolTip(whyNotSplit.isEmpty() ? QStringLiteral("Split the files into volumes")
                                              : whyNotSplit);
  runCombine_->setToolTip(whyNotCombine.isEmpty()
                              ? QStringLiteral("Rebuild the files from the volumes of their sets")
                              : whyNotCombine);
  // The status area says why the run the list calls for cannot start.
  const bool combineList = !sources_.Empty() && !sources_.IsSplitList();
  // Where the run goes unless the user types another folder, and the room there.
  const std::string proposed = ProposedDestination(combineList);
  destEditLine_->setPlaceholderText(PathText(proposed));
  if (services_.freeSpace) {
    const std::string folder = typed ? DestinationText() : proposed;
    const std::int64_t free = folder.empty() ? -1 : services_.freeSpace(folder);
    const std::string readable = free < 0 ? std::string() : SizeDisplayText(free);
    const QString text =
        free < 0 ? QString()
                 : QtString(readable.substr(0, readable.find(" ("))) + QStringLiteral(" free");
    freeSpace_->setText(text);
    freeSpace_->setAccessibleName(text.isEmpty() ? QStringLiteral("Free space unknown") : text);
  }
  runHint_->setText(adding_ ? QString() : combineList ? whyNotCombine : whyNotSplit);
}

void TAppWindow::UpdateSelectionInfo() {
  std::vector<int> rows;
  for (const QModelIndex& index : filesListBox_->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  const std::int64_t volumeSize = options_.working.MaxVolumeSize;
  if (rows.empty()) {
    for (const char* caption : {kFileNameCaption, kFileSizeCaption, kFilesTotalCaption,
                                kSizeTotalCaption, kDisksNeededCaption, kDisksTotalCaption})
      ClearPanelValue(QLatin1String(caption));
    return;
  }
  if (rows.size() == 1) {
    const FileSet& entry = sources_[static_cast<std::size_t>(rows.front())];
    SetPanelValue(QLatin1String(kFileNameCaption), PathText(std::string(NamePart(entry.FileName))));
    SetPanelValue(QLatin1String(kFileSizeCaption), QtString(SizeDisplayText(entry.FileSize)));
    SetPanelValue(QLatin1String(kFilesTotalCaption), QString::number(sources_.FilesTotal()));
    if (entry.Kind == KindPlainFile && CountsDisks()) {
      SetPanelValue(QLatin1String(kDisksNeededCaption),
                    QtString(AtLeastText(DiskCount(entry.FileSize, volumeSize))));
    } else {
      ClearPanelValue(QLatin1String(kDisksNeededCaption));
    }
    return;
  }
  std::int64_t selectedSize = 0;
  for (const int row : rows) selectedSize += sources_[static_cast<std::size_t>(row)].FileSize;
  SetPanelValue(QLatin1String(kFileSizeCaption), QtString(SizeDisplayText(selectedSize)));
  if (sources_.IsSplitList() && CountsDisks()) {
    SetPanelValue(QLatin1String(kDisksNeededCaption),
                  QtString(AtLeastText(DiskCount(selectedSize, volumeSize))));
  } else {
    ClearPanelValue(QLatin1String(kDisksNeededCaption));
  }
  SetPanelValue(QLatin1String(kFileNameCaption), QtString(MessageText(MsgMultipleSelection)));
}

void TAppWindow::UpdateTotalsInfo() {
  if (sources_.SplitTotal() <= 0 && sources_.CombineTotal() <= 0) return;
  if (sources_.IsSplitList()) {
    // Disks are counted for a removable destination only: elsewhere they mean nothing.
    SetPanelValue(QLatin1String(kDisksTotalCaption),
                  CountsDisks() ? QtString(AtLeastText(DiskCount(sources_.SplitTotal(),
                                                                 options_.working.MaxVolumeSize)))
                                : QString());
    SetPanelValue(QLatin1String(kSizeTotalCaption),
                  QtString(SizeDisplayText(sources_.SplitTotal())));
  } else {
    SetPanelValue(QLatin1String(kSizeTotalCaption),
                  QtString(SizeDisplayText(sources_.CombineTotal())));
  }
}

QString TAppWindow::PanelValue(const QString& caption) const {
  for (const auto& [name, value] : panel_)
    if (name == caption) return value->FullText();
  return {};
}

void TAppWindow::SetPanelValue(const QString& caption, const QString& value) {
  for (auto& [name, label] : panel_) {
    if (name == caption) label->SetFullText(value);
  }
}

std::string TAppWindow::DestinationText() const { return PathBytes(destEditLine_->text()); }

void TAppWindow::OpenUrl(const QUrl& url) { services_.openUrl(url); }

// Files dropped from a file manager arrive as file URLs; only local files can be sources.
void TAppWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
    event->acceptProposedAction();
}

void TAppWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> names;
  for (const QUrl& url : event->mimeData()->urls()) {
    // toLocalFile() undoes the percent-encoding ("My%20File" is "My File").
    if (url.isLocalFile()) names.push_back(PathBytes(url.toLocalFile()));
  }
  if (names.empty()) return;
  event->acceptProposedAction();
  AddSources(names);
}

void TAppWindow::closeEvent(QCloseEvent* event) {
  StopScan();
  // Closing goes on whether or not the options could be stored.
  if (IsSet(options_.current.AutoSaveOptions)) {
    StoreWindowSize();
    (void)SaveAllOptions(*services_.storage, options_, {x(), y()});
  }
  event->accept();
}

}  // namespace kelvane
