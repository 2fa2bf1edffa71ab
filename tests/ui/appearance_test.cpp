// How the windows look at the scale and palette the test runs with (QT_SCALE_FACTOR; a light and
// a dark palette): every label and button has the room its text asks for, or shows it elided with
// the whole text in its tooltip. The windows are saved as pictures (appearance-scale-N/) for a
// person to look at.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "run/source_list.h"
#include "settings/convert.h"
#include "settings/persistence.h"
#include "settings/settings_file.h"
#include "ui/app_window.h"
#include "ui/confirm_dialog.h"
#include "ui/elided_label.h"
#include "ui/help_manual.h"
#include "ui/help_window.h"
#include "ui/options_dialog.h"
#include "ui/progress_window.h"
#include "ui_doubles.h"

namespace kelvane {

// Each data row (light, dark) runs EveryTextHasItsRoom once, wrapped by init and cleanup, so both
// palettes start from fresh settings and a fresh temporary folder.
class AppearanceTest : public QObject {
  Q_OBJECT

 private slots:
  // A new temporary folder and settings file for each row keep one row's saved settings out of the
  // next; options are cleared first and then given their defaults.
  void init();
  // Restoring the style's standard palette stops the dark row from colouring later rows, and the
  // storage is dropped before the folder that holds its file is removed.
  void cleanup();
  // Two rows, whose names are passed into the saved picture names.
  void EveryTextHasItsRoom_data();
  // Opens each window in turn, checks that nothing in it is cut short, and saves a picture of it.
  void EveryTextHasItsRoom();

 private:
  // What does not fit in `window`: "Name: text" for each label or button cut short.
  static QStringList CutShort(const QWidget& window);
  // The folder is named after QT_SCALE_FACTOR, or "1" if it is unset; for example, scale 2 with
  // name "help" and palette "dark" gives appearance-scale-2/help-dark.png in the working
  // directory.
  void Save(QWidget& window, const QString& name, const QString& palette) const;

  // Holds the settings file and the progress window's source file and "out" folder.
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<SettingsFile> storage_;
  OptionsState options_;
  // The same presenter and dialog doubles serve every window opened in one row.
  ScriptedPresenter messages_;
  ScriptedDialogs dialogs_;
};

void AppearanceTest::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  storage_ = std::make_unique<SettingsFile>(folder_->filePath("Kelvane.conf").toStdString());
  options_ = OptionsState{};
  LoadDefaultOptions(options_);
}

void AppearanceTest::cleanup() {
  QApplication::setPalette(QApplication::style()->standardPalette());
  storage_.reset();
  folder_.reset();
}

QStringList AppearanceTest::CutShort(const QWidget& window) {
  QStringList cut;
  // findChildren searches recursively, so widgets nested in layouts and pages are checked too.
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    // Hidden widgets, such as those on tab pages that are not current, have no width to judge, and
    // ElidedLabel is skipped because it elides its own text.
    if (!widget->isVisibleTo(&window) || qobject_cast<const ElidedLabel*>(widget) != nullptr) {
      continue;
    }
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      // Wrapping labels grow in height instead of width, and labels showing a pixmap have no text
      // width to compare.
      if (label->wordWrap() || label->pixmap().isNull() == false) continue;
      text = label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      text = button->text();
    } else {
      continue;
    }
    if (text.isEmpty()) continue;
    // A widget narrower than its size hint counts as cut short unless it has a tooltip; for
    // example, width 90 and hint 120 with no tooltip is listed, while the same widths with a
    // tooltip count as elided.
    if (widget->width() < widget->sizeHint().width() && widget->toolTip().isEmpty()) {
      cut << widget->objectName() + ": " + text;
    }
  }
  return cut;
}

void AppearanceTest::Save(QWidget& window, const QString& name, const QString& palette) const {
  const QString folder =
      QStringLiteral("appearance-scale-") + qEnvironmentVariable("QT_SCALE_FACTOR", "1");
  QDir().mkpath(folder);
  window.grab().save(folder + "/" + name + "-" + palette + ".png");
}

void AppearanceTest::EveryTextHasItsRoom_data() {
  QTest::addColumn<QString>("palette");
  QTest::newRow("light") << "light";
  QTest::newRow("dark") << "dark";
}

void AppearanceTest::EveryTextHasItsRoom() {
  QFETCH(QString, palette);
  // The light row keeps the palette already set on the application, which cleanup resets to the
  // standard one.
  if (palette == QLatin1String("dark")) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor("#2b2b2b"));
    dark.setColor(QPalette::WindowText, QColor("#eeeeee"));
    dark.setColor(QPalette::Base, QColor("#1e1e1e"));
    dark.setColor(QPalette::AlternateBase, QColor("#333333"));
    dark.setColor(QPalette::Text, QColor("#eeeeee"));
    dark.setColor(QPalette::Button, QColor("#3a3a3a"));
    dark.setColor(QPalette::ButtonText, QColor("#eeeeee"));
    dark.setColor(QPalette::Link, QColor("#8ab4f8"));
    // Set before any window below is built, so every window uses these colours.
    QApplication::setPalette(dark);
  }
  // The main window, at most 800 x 600, with a long name in its list.
  AppWindowServices services;
  services.messages = &messages_;
  services.dialogs = &dialogs_;
  services.storage = storage_.get();
  services.options = &options_;
  services.sounds = std::make_unique<FakeSounds>(true);
  services.selfInstall = [](const std::string&) { return InstallReport{}; };
  services.confirmSplit = [](QWidget*, const TSettingsRecord&, const SplitPlan&) {
    return std::optional<TSettingsRecord>();
  };
  services.runOperation = [](QWidget*, RunRequest) { return RunOutcome{}; };
  services.openCatalog = [](QWidget*, SourceList&, std::size_t) {};
  services.openUrl = [](const QUrl&) {};
  services.scanSources = [](const std::vector<std::string>& names, const ScanControl& control) {
    return ScanSources(names, control);
  };
  services.freeSpace = [](const std::string&) { return std::int64_t{77846282240}; };
  TAppWindow window(std::move(services));
  window.Start({});
  // boundedTo caps each side on its own: 1000 x 500 becomes 800 x 500.
  window.resize(window.size().boundedTo(QSize(800, 600)));
  window.show();
  // Waiting for the window to be exposed lets the layouts give widgets their real widths before
  // they are compared and grabbed.
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(CutShort(window), QStringList());
  Save(window, QStringLiteral("main-window"), palette);

  TConfirmDlg confirm(nullptr, options_, options_.working, messages_);
  confirm.FillFromOptions();
  confirm.show();
  QVERIFY(QTest::qWaitForWindowExposed(&confirm));
  QCOMPARE(CutShort(confirm), QStringList());
  Save(confirm, QStringLiteral("confirm-split"), palette);

  OptionsDialogServices optionsServices;
  optionsServices.messages = &messages_;
  optionsServices.dialogs = &dialogs_;
  FakeSounds sounds(true);
  optionsServices.sounds = &sounds;
  optionsServices.showHelp = [](QWidget*, int) {};
  TOptionsDlg dialog(options_, optionsServices);
  dialog.FillFromOptions(options_.current);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* pages = dialog.findChild<QTabWidget*>();
  QVERIFY(pages != nullptr);
  // Only the current tab page is visible to the dialog, so each pass checks and saves one page.
  for (int page = 0; page < pages->count(); ++page) {
    pages->setCurrentIndex(page);
    QCOMPARE(CutShort(dialog), QStringList());
    Save(dialog, QStringLiteral("options-") + QString::number(page), palette);
  }

  // The progress window of a split that has ended, shown once more as it closed: every field
  // filled, a long set name elided.
  const QString source = folder_->filePath(QStringLiteral("photos.tar"));
  QFile data(source);
  QVERIFY(data.open(QIODevice::WriteOnly));
  // The source is three times the MaxVolumeSize set below.
  data.write(QByteArray(300000, 'k'));
  data.close();
  QDir(folder_->path()).mkpath(QStringLiteral("out"));
  RunRequest run;
  run.settings = options_.working;
  run.settings.OperationType = kOperationSolidSplit;
  run.settings.SetName = "holiday photos of the whole family, summer 2026, sorted by day";
  run.settings.DestinationPath = folder_->filePath(QStringLiteral("out/")).toStdString();
  run.settings.MaxVolumeSize = 100000;
  run.options = options_.current;
  AddSourcesHooks hooks;
  run.sources.AddSources({source.toStdString()}, hooks);
  ProgressServices progressServices;
  progressServices.messages = &messages_;
  progressServices.dialogs = &dialogs_;
  progressServices.storage = storage_.get();
  progressServices.options = &options_;
  progressServices.sounds = &sounds;
  progressServices.run.registerFileType = [](const TExtRegInfo&) { return Status(); };
  TProgressWin progress(nullptr, std::move(run), std::move(progressServices));
  // The whole split runs before the window is shown, so the check sees the fields as they were
  // when it ended.
  QCOMPARE(progress.Run(), RunResult::Done);
  progress.show();
  QVERIFY(QTest::qWaitForWindowExposed(&progress));
  QCOMPARE(CutShort(progress), QStringList());
  Save(progress, QStringLiteral("progress"), palette);

  // The manual, in the palette's colours.
  const HelpManual manual(QStringLiteral(KELVA_MANUAL_DIR));
  THelpWindow help(manual, nullptr);
  help.ShowTopic(0);
  help.show();
  QVERIFY(QTest::qWaitForWindowExposed(&help));
  QCOMPARE(CutShort(help), QStringList());
  Save(help, QStringLiteral("help"), palette);
}

}  // namespace kelvane

// QTEST_MAIN creates the QApplication and runs each private slot, calling init and cleanup around
// every data row.
QTEST_MAIN(kelvane::AppearanceTest)
#include "appearance_test.moc"
