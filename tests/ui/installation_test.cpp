// The installation on the first start of a version, later starts, and the uninstall, in temporary
// XDG folders, checked with the desktop's own tools (desktop-file-validate, update-mime-database,
// xdg-mime) where they are installed.

#include "ui/installation.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "settings/settings_file.h"
#include "shell/file_types.h"

namespace kelvane {

class InstallationTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void FirstStartInstallsTheProgram();
  void LaterStartsChangeOnlyTheProgramPath();
  void FailedInstallationIsTriedAgainNextStart();
  void UninstallRemovesTheVolumeTypesOnly();

 private:
  QString Path(const QString& name) const { return folder_->filePath(name); }
  DesktopPlaces Places() const {
    return {Path(QStringLiteral("data")).toStdString(),
            Path(QStringLiteral("config")).toStdString(),
            Path(QStringLiteral("bin")).toStdString(),
            {}};
  }
  InstallReport Start(const QString& program) {
    return SelfInstall(*storage_, program.toStdString(), Places());
  }
  // The MIME type the desktop gives a file with this name (and a volume's first bytes).
  QString TypeOf(const QString& name);
  QString DefaultApplicationOf(const QString& type);
  QString Run(const QString& program, const QStringList& arguments, int* status = nullptr);
  // Every file below the temporary folder with its content and time, but the settings.
  QMap<QString, QString> Snapshot() const;

  std::unique_ptr<QTemporaryDir> folder_;
  QString ProgramPathOnRecord() const {
    SettingsFile stored(Path(QStringLiteral("Kelvane.conf")).toStdString());
    stored.Load();
    return QString::fromStdString(stored.Value("ProgramPath", "2.03").value_or(""));
  }
  std::unique_ptr<SettingsFile> storage_;
  QString program_;
};

void InstallationTest::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  storage_ = std::make_unique<SettingsFile>(Path(QStringLiteral("Kelvane.conf")).toStdString());
  storage_->Load();
  program_ = Path(QStringLiteral("opt/kelvane/kelva"));
}

void InstallationTest::cleanup() {
  storage_.reset();
  folder_.reset();
}

QString InstallationTest::Run(const QString& program, const QStringList& arguments, int* status) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  process.waitForFinished(30000);
  if (status != nullptr) *status = process.exitCode();
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString InstallationTest::TypeOf(const QString& name) {
  const QString path = Path(QStringLiteral("files/") + name);
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.exists() && file.open(QIODevice::WriteOnly)) {
    // What such files begin with: volume records, or the text of a catalog or record.
    file.write(name.contains(QLatin1String(".s"))
                   ? QByteArray("QZPART\x03\x02\x00", 9) + QByteArray(64, '\x01')
                   : QByteArray("[Kelvane]\r\nName=set\r\n"));
    file.close();
  }
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
  // GNOME's lookup (gio) reads the shared MIME database as the file managers do.
  environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("filetype"), path});
  process.waitForFinished(30000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString InstallationTest::DefaultApplicationOf(const QString& type) {
  return Run(QStringLiteral("xdg-mime"),
             {QStringLiteral("query"), QStringLiteral("default"), type});
}

QMap<QString, QString> InstallationTest::Snapshot() const {
  QMap<QString, QString> files;
  QDirIterator it(folder_->path(), QDir::Files | QDir::System | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.toStdString() == storage_->Path()) continue;
    const QFileInfo info(path);
    QFile file(path);
    QString content = info.isSymLink() ? QStringLiteral("-> ") + info.symLinkTarget() : QString();
    if (!info.isSymLink() && file.open(QIODevice::ReadOnly)) content = file.readAll();
    files.insert(
        path.mid(folder_->path().size()),
        content + QStringLiteral(" @") + QString::number(info.lastModified().toMSecsSinceEpoch()));
  }
  return files;
}

void InstallationTest::FirstStartInstallsTheProgram() {
  const InstallReport report = Start(program_);
  QCOMPARE(report.failure, std::optional<std::string>());
  QVERIFY(report.installed);
  QCOMPARE(ProgramPathOnRecord(), program_);

  const QString entry = Path(QStringLiteral("data/applications/kelva.desktop"));
  QFile entryFile(entry);
  QVERIFY(entryFile.open(QIODevice::ReadOnly));
  const QString text = entryFile.readAll();
  QVERIFY(text.contains(QStringLiteral("\nExec=") + program_ + QStringLiteral(" -- %F\n")));
  QVERIFY(text.contains(QStringLiteral(
      "\nMimeType=application/x-kelvardata;application/x-kelvacdata;application/x-kelvavol;\n")));
  QVERIFY(text.contains(QStringLiteral("\nIcon=kelva\n")));
  QVERIFY(QFileInfo::exists(Path(QStringLiteral("data/icons/hicolor/scalable/apps/kelva.svg"))));
  QCOMPARE(QFileInfo(Path(QStringLiteral("bin/kelva"))).symLinkTarget(), program_);
  for (const char* sendTo :
       {"data/nautilus/scripts/Kelvane 2.03", "data/kio/servicemenus/kelva-send-to.desktop"}) {
    QVERIFY2(QFileInfo(Path(QLatin1String(sendTo))).isExecutable(), sendTo);
  }
  QCOMPARE(QDir(Path(QStringLiteral("data/mime/packages"))).entryList(QDir::Files),
           QStringList{QStringLiteral("kelva.xml")});

  if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
    QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
  }
  int status = -1;
  const QString complaints = Run(QStringLiteral("desktop-file-validate"), {entry}, &status);
  QCOMPARE(complaints, QString());
  QCOMPARE(status, 0);

  if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
    QSKIP("xdg-mime (xdg-utils) or gio (libglib2.0-bin) is not installed");
  }
  QCOMPARE(TypeOf(QStringLiteral("x.qzr")), QStringLiteral("application/x-kelvardata"));
  QCOMPARE(TypeOf(QStringLiteral("x.qzc")), QStringLiteral("application/x-kelvacdata"));
  QCOMPARE(TypeOf(QStringLiteral("x.s1")), QStringLiteral("application/x-kelvavol"));
  QCOMPARE(TypeOf(QStringLiteral("x.s27")), QStringLiteral("application/x-kelvavol"));
  QCOMPARE(TypeOf(QStringLiteral("x.s65536")), QStringLiteral("application/x-kelvavol"));
  QVERIFY(TypeOf(QStringLiteral("x.s0")) != QStringLiteral("application/x-kelvavol"));
  for (const char* type : {kRecoveryDataType, kScenarioDataType, kVolumeType}) {
    QCOMPARE(DefaultApplicationOf(QLatin1String(type)), QStringLiteral("kelva.desktop"));
  }
}

void InstallationTest::LaterStartsChangeOnlyTheProgramPath() {
  QVERIFY(Start(program_).installed);
  const QMap<QString, QString> installed = Snapshot();
  QTest::qWait(20);  // so that a file written again would show another time

  const InstallReport again = Start(program_);
  QVERIFY(!again.installed);
  QCOMPARE(again.failure, std::optional<std::string>());
  QCOMPARE(Snapshot(), installed);
  QCOMPARE(ProgramPathOnRecord(), program_);

  // Started from another place: what carries the program's path follows it, nothing else.
  const QString moved = Path(QStringLiteral("elsewhere/kelva"));
  QVERIFY(!Start(moved).installed);
  QCOMPARE(ProgramPathOnRecord(), moved);
  const QMap<QString, QString> after = Snapshot();
  QStringList changed;
  for (auto it = after.cbegin(); it != after.cend(); ++it) {
    if (installed.value(it.key()) != it.value()) changed << it.key();
  }
  QCOMPARE(after.keys(), installed.keys());
  QCOMPARE(changed, (QStringList{QStringLiteral("/bin/kelva"),
                                 QStringLiteral("/data/applications/kelva.desktop"),
                                 QStringLiteral("/data/kio/servicemenus/kelva-send-to.desktop"),
                                 QStringLiteral("/data/nautilus/scripts/Kelvane 2.03")}));
  QVERIFY(after.value(QStringLiteral("/data/applications/kelva.desktop"))
              .contains(QStringLiteral("\nExec=") + moved + QStringLiteral(" -- %F\n")));
}

void InstallationTest::FailedInstallationIsTriedAgainNextStart() {
  // A file where the data folder should be: nothing can be written below it.
  QFile blocker(Path(QStringLiteral("data")));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const InstallReport failed = Start(program_);
  QVERIFY(!failed.installed);
  QVERIFY(failed.failure.has_value());
  QVERIFY2(failed.failure->find("/data/") != std::string::npos, failed.failure->c_str());
  QVERIFY(!storage_->HasSection("2.03"));

  QVERIFY(blocker.remove());
  const InstallReport installed = Start(program_);
  QCOMPARE(installed.failure, std::optional<std::string>());
  QVERIFY(installed.installed);
}

void InstallationTest::UninstallRemovesTheVolumeTypesOnly() {
  QVERIFY(Start(program_).installed);
  const QMap<QString, QString> installed = Snapshot();
  Uninstall(Places());

  const QMap<QString, QString> after = Snapshot();
  for (auto it = installed.cbegin(); it != installed.cend(); ++it) {
    if (it.key().startsWith(QLatin1String("/data/mime/"))) continue;  // the MIME database
    QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
  }
  QCOMPARE(ProgramPathOnRecord(), program_);
  QFile package(Path(QStringLiteral("data/mime/packages/kelva.xml")));
  QVERIFY(package.open(QIODevice::ReadOnly));
  QCOMPARE(package.readAll().toStdString(), MimePackageText(false));

  if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
    QSKIP("xdg-mime (xdg-utils) or gio (libglib2.0-bin) is not installed");
  }
  QVERIFY(TypeOf(QStringLiteral("x.s1")) != QStringLiteral("application/x-kelvavol"));
  QVERIFY(TypeOf(QStringLiteral("x.s27")) != QStringLiteral("application/x-kelvavol"));
  QCOMPARE(TypeOf(QStringLiteral("x.qzr")), QStringLiteral("application/x-kelvardata"));
  QCOMPARE(TypeOf(QStringLiteral("x.qzc")), QStringLiteral("application/x-kelvacdata"));
}

}  // namespace kelvane

QTEST_MAIN(kelvane::InstallationTest)
#include "installation_test.moc"
