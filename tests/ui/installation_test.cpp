// The installation on the first start of a version, the answer to the desktop question, later
// starts, and the uninstall, in temporary XDG folders, for a program run from its own folder and
// for one installed with the system's entry (a fake prefix); checked with the desktop's own tools
// (desktop-file-validate, update-mime-database, xdg-mime) where they are installed.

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

#include "jobs/stored_options.h"
#include "settings/settings_file.h"
#include "shell/file_types.h"

namespace kelvane {

// Each test runs in a fresh temporary folder made by init and removed by cleanup, so installed
// files never leak from one test into the next.
class InstallationTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void FirstStartInstallsTheProgramAndYesAssociatesIt();
  void NoLeavesTheAssociationsAlone();
  void LaterStartsChangeOnlyTheProgramPath();
  void FailedInstallationIsTriedAgainNextStart();
  void UninstallTakesOutWhatYesAdded();
  void InstalledWithTheSystemCopiesNothingAndRemovesStaleCopies();

 private:
  // Every path the tests use lies inside the temporary folder, never in the real home.
  QString Path(const QString& name) const { return folder_->filePath(name); }
  // Every file manager is installed here.
  DesktopPlaces Places() const {
    // The data, config and bin places are folders inside the temporary folder, matching the XDG
    // variables that Run and TypeOf pass to the desktop tools.
    return {Path(QStringLiteral("data")).toStdString(),
            Path(QStringLiteral("config")).toStdString(),
            Path(QStringLiteral("bin")).toStdString(),
            {},
            [](const std::string&) { return true; }};
  }
  InstallReport Start(const QString& program) {
    return SelfInstall(*storage_, program.toStdString(), Places());
  }
  void Answer(const QString& program, DesktopChoice choice) {
    // Answering must not report a failure, which is the empty optional expected here.
    QCOMPARE(ApplyDesktopChoice(*storage_, program.toStdString(), choice, Places()),
             std::optional<std::string>());
  }
  QString Text(const QString& name) const {
    QFile file(Path(name));
    // A missing or unreadable file reads as an empty string, so content checks fail instead of
    // throwing.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // The files below the data, config and bin folders.
  QStringList Installed() const;
  // The MIME type the desktop gives a file with this name (and a volume's first bytes).
  QString TypeOf(const QString& name);
  QString DefaultApplicationOf(const QString& type);
  QString Run(const QString& program, const QStringList& arguments, int* status = nullptr);
  // Every file below the temporary folder with its content and time, but the settings.
  QMap<QString, QString> Snapshot() const;

  std::unique_ptr<QTemporaryDir> folder_;
  QString ProgramPathOnRecord() const {
    // The program path is read from a separate load of the file on disk, so this shows what was
    // saved, not only what storage_ holds in memory. It reads the ProgramPath value in the 2.03
    // section and is empty when that value is absent.
    SettingsFile stored(Path(QStringLiteral("Kelvane.conf")).toStdString());
    stored.Load();
    return QString::fromStdString(stored.Value("ProgramPath", "2.03").value_or(""));
  }
  std::unique_ptr<SettingsFile> storage_;
  QString program_;
};

void InstallationTest::init() {
  // Each test starts with a new folder, a settings file inside it, and a program path under
  // opt/kelvane there, which the tests never create.
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  storage_ = std::make_unique<SettingsFile>(Path(QStringLiteral("Kelvane.conf")).toStdString());
  storage_->Load();
  program_ = Path(QStringLiteral("opt/kelvane/kelva"));
}

void InstallationTest::cleanup() {
  // The settings object is released before the temporary folder that holds its file is removed.
  storage_.reset();
  folder_.reset();
}

QString InstallationTest::Run(const QString& program, const QStringList& arguments, int* status) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Pointing the XDG variables at the temporary folders makes the tools read and write only what
  // this test installed.
  environment.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  process.waitForFinished(30000);
  // The exit code is stored only when the caller asks for it, as the validation check does.
  if (status != nullptr) *status = process.exitCode();
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString InstallationTest::TypeOf(const QString& name) {
  // Files to type are kept under files/, away from the installed folders, so they do not show up
  // in Installed().
  const QString path = Path(QStringLiteral("files/") + name);
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  // An existing file is left as it is, so asking twice for the same name types the same content.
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

QStringList InstallationTest::Installed() const {
  QStringList names;
  for (const QString& folder :
       {QStringLiteral("data"), QStringLiteral("config"), QStringLiteral("bin")}) {
    QDirIterator it(Path(folder), QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // Files under mime/ other than packages/ are left out, so only what the program wrote is
      // compared and not the database built from it.
      if (!path.contains(QLatin1String("/mime/")) || path.contains(QLatin1String("/packages/"))) {
        // The folder prefix and its slash are cut off, so a file under the temporary folder's bin
        // appears as "bin/kelva".
        names << path.mid(folder_->path().size() + 1);
      }
    }
  }
  names.sort();
  return names;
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
    // A symbolic link is recorded by its target, so repointing it shows as a change even if its
    // own time stays the same.
    QString content = info.isSymLink() ? QStringLiteral("-> ") + info.symLinkTarget() : QString();
    if (!info.isSymLink() && file.open(QIODevice::ReadOnly)) content = file.readAll();
    files.insert(
        path.mid(folder_->path().size()),
        content + QStringLiteral(" @") + QString::number(info.lastModified().toMSecsSinceEpoch()));
  }
  return files;
}

void InstallationTest::FirstStartInstallsTheProgramAndYesAssociatesIt() {
  const InstallReport report = Start(program_);
  QCOMPARE(report.failure, std::optional<std::string>());
  QVERIFY(report.installed);
  // A first start installs the program but leaves the desktop question unanswered, so the question
  // is asked.
  QVERIFY(report.unanswered);
  QCOMPARE(ProgramPathOnRecord(), program_);

  // Before the answer: the program is on the desktop, and nothing is its but its own types.
  QCOMPARE(Installed(), (QStringList{QStringLiteral("bin/kelva"),
                                     QStringLiteral("data/applications/kelva.desktop"),
                                     QStringLiteral("data/icons/hicolor/scalable/apps/kelva.svg"),
                                     QStringLiteral("data/mime/packages/kelva.xml")}));
  // Before any answer, the MIME package is the variant written with false. A Yes that opens files
  // replaces it with the true variant, as checked further on.
  QCOMPARE(Text(QStringLiteral("data/mime/packages/kelva.xml")).toStdString(),
           MimePackageText(false));
  const QString entry = Path(QStringLiteral("data/applications/kelva.desktop"));
  const QString text = Text(QStringLiteral("data/applications/kelva.desktop"));
  // The launcher runs the program's own path with its file arguments after "--".
  QVERIFY(text.contains(QStringLiteral("\nExec=") + program_ + QStringLiteral(" -- %F\n")));
  QVERIFY(text.contains(QStringLiteral("\n[Desktop Action remove-associations]\nName=Remove file "
                                       "associations\nExec=") +
                        program_ + QStringLiteral(" --uninstall\n")));
  QVERIFY(text.contains(QStringLiteral(
      "\nMimeType=application/x-kelvardata;application/x-kelvacdata;application/x-kelvavol;\n")));
  QVERIFY(text.contains(QStringLiteral("\nIcon=kelva\n")));
  // bin/kelva is a symbolic link to the program, not a copy.
  QCOMPARE(QFileInfo(Path(QStringLiteral("bin/kelva"))).symLinkTarget(), program_);

  Answer(program_, {true, true});
  QCOMPARE(LoadDesktopChoice(*storage_), std::optional<DesktopChoice>(DesktopChoice{true, true}));
  // Once an answer is stored, a later start no longer asks the question.
  QVERIFY(!Start(program_).unanswered);
  for (const char* sendTo :
       {"data/nautilus/scripts/Kelvane 2.03", "config/caja/scripts/Kelvane 2.03",
        "data/kio/servicemenus/kelva-send-to.desktop",
        "data/nemo/actions/kelva-send-to.nemo_action"}) {
    // Send-to entries are installed for each file manager and must be executable to appear.
    // Thunar's entry is instead added to its actions file.
    QVERIFY2(QFileInfo(Path(QLatin1String(sendTo))).isExecutable(), sendTo);
  }
  QVERIFY(Text(QStringLiteral("config/Thunar/uca.xml")).contains(QLatin1String("kelvane-send-to")));
  // Answering rewrites the one package file in place, so no second package is added beside it.
  QCOMPARE(QDir(Path(QStringLiteral("data/mime/packages"))).entryList(QDir::Files),
           QStringList{QStringLiteral("kelva.xml")});
  QCOMPARE(Text(QStringLiteral("data/mime/packages/kelva.xml")).toStdString(),
           MimePackageText(true));

  if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
    // QSKIP ends the test here, so the installation checks above still count on machines without
    // the tool.
    QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
  }
  int status = -1;
  const QString complaints = Run(QStringLiteral("desktop-file-validate"), {entry}, &status);
  // The validator prints nothing and exits with 0 only for an entry it fully accepts.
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
  // Volume numbers of any width match, as s1, s27 and s65536 show, while s0 must not be typed as a
  // volume.
  QCOMPARE(TypeOf(QStringLiteral("x.s65536")), QStringLiteral("application/x-kelvavol"));
  QVERIFY(TypeOf(QStringLiteral("x.s0")) != QStringLiteral("application/x-kelvavol"));
  // After Yes, the desktop's default application for each of the three types is the program's
  // entry.
  for (const char* type : {kRecoveryDataType, kScenarioDataType, kVolumeType}) {
    QCOMPARE(DefaultApplicationOf(QLatin1String(type)), QStringLiteral("kelva.desktop"));
  }
}

void InstallationTest::NoLeavesTheAssociationsAlone() {
  QVERIFY(Start(program_).installed);
  // The file list after installation is the baseline that the No answer must leave unchanged.
  const QStringList installed = Installed();
  Answer(program_, {false, false});
  QCOMPARE(LoadDesktopChoice(*storage_), std::optional<DesktopChoice>(DesktopChoice{}));
  SettingsFile stored(storage_->Path());
  stored.Load();
  // Reloading from disk gives the same empty choice, so No is stored and not only held in memory.
  QCOMPARE(LoadDesktopChoice(stored), std::optional<DesktopChoice>(DesktopChoice{}));
  QCOMPARE(Installed(), installed);
  // No creates no default-application file at all.
  QVERIFY(!QFileInfo::exists(Path(QStringLiteral("config/mimeapps.list"))));
  // A split registers nothing, before the answer as after No; after Yes it does.
  storage_->RemoveValue("OpenFiles", "Desktop");
  QVERIFY(!VolumeTypeRegistration(storage_.get()));
  StoreDesktopChoice(*storage_, {false, true});
  // Send To alone does not register the volume type. Only the open-files part of a Yes does, and
  // no settings at all means no registration.
  QVERIFY(!VolumeTypeRegistration(storage_.get()));
  StoreDesktopChoice(*storage_, {true, false});
  QVERIFY(VolumeTypeRegistration(storage_.get()));
  QVERIFY(!VolumeTypeRegistration(nullptr));
}

void InstallationTest::LaterStartsChangeOnlyTheProgramPath() {
  QVERIFY(Start(program_).installed);
  Answer(program_, {true, true});
  const QMap<QString, QString> installed = Snapshot();
  QTest::qWait(20);  // so that a file written again would show another time

  const InstallReport again = Start(program_);
  QVERIFY(!again.installed);
  QCOMPARE(again.failure, std::optional<std::string>());
  // Identical contents and times prove that a second start from the same place rewrote nothing.
  QCOMPARE(Snapshot(), installed);
  QCOMPARE(ProgramPathOnRecord(), program_);

  // Started from another place: what carries the program's path follows it, nothing else.
  const QString moved = Path(QStringLiteral("elsewhere/kelva"));
  // A start from another place is not counted as a new installation, but the recorded path follows
  // the program.
  QVERIFY(!Start(moved).installed);
  QCOMPARE(ProgramPathOnRecord(), moved);
  const QMap<QString, QString> after = Snapshot();
  QStringList changed;
  for (auto it = after.cbegin(); it != after.cend(); ++it) {
    if (installed.value(it.key()) != it.value()) changed << it.key();
  }
  // The same files exist, so moving the program neither adds nor removes any.
  QCOMPARE(after.keys(), installed.keys());
  // QMap iterates in key order, so the list is sorted, and "/config/Thunar" comes before
  // "/config/caja" because uppercase letters sort first. The icon and the MIME package are absent
  // from it, since they do not carry the program's path.
  QCOMPARE(changed,
           (QStringList{QStringLiteral("/bin/kelva"), QStringLiteral("/config/Thunar/uca.xml"),
                        QStringLiteral("/config/caja/scripts/Kelvane 2.03"),
                        QStringLiteral("/data/applications/kelva.desktop"),
                        QStringLiteral("/data/kio/servicemenus/kelva-send-to.desktop"),
                        QStringLiteral("/data/nautilus/scripts/Kelvane 2.03"),
                        QStringLiteral("/data/nemo/actions/kelva-send-to.nemo_action")}));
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
  // The failure message must name the data path, so the user can see where writing failed.
  QVERIFY2(failed.failure->find("/data/") != std::string::npos, failed.failure->c_str());
  // No 2.03 section is saved, so the next start still counts as the first start of this version.
  QVERIFY(!storage_->HasSection("2.03"));

  QVERIFY(blocker.remove());
  const InstallReport installed = Start(program_);
  QCOMPARE(installed.failure, std::optional<std::string>());
  QVERIFY(installed.installed);
}

void InstallationTest::UninstallTakesOutWhatYesAdded() {
  QVERIFY(Start(program_).installed);
  // The snapshot is taken before the answer, so it can later show that Uninstall restores what the
  // first start wrote.
  const QMap<QString, QString> beforeAnswer = Snapshot();
  // The user's own associations and Thunar actions stay.
  QDir().mkpath(Path(QStringLiteral("config/Thunar")));
  // Actions and default applications of the user's own are written first, to prove that removal
  // takes out only the program's own parts.
  const QString uca =
      QStringLiteral("<actions>\n<action><unique-id>1-1</unique-id></action>\n</actions>\n");
  const QString apps = QStringLiteral("[Default Applications]\ntext/plain=gedit.desktop\n");
  for (const auto& [name, text] : {std::pair{QStringLiteral("config/Thunar/uca.xml"), uca},
                                   std::pair{QStringLiteral("config/mimeapps.list"), apps}}) {
    QFile file(Path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  Answer(program_, {true, true});
  Uninstall(*storage_, program_.toStdString(), Places());

  // Uninstalling clears the stored answer, so the next start asks again, while the recorded
  // program path stays.
  QCOMPARE(LoadDesktopChoice(*storage_), std::optional<DesktopChoice>());
  QVERIFY(Start(program_).unanswered);
  QCOMPARE(ProgramPathOnRecord(), program_);
  QCOMPARE(Text(QStringLiteral("config/Thunar/uca.xml")), uca);
  QCOMPARE(Text(QStringLiteral("config/mimeapps.list")), apps);
  // The MIME package goes back to the variant without the volume globs.
  QCOMPARE(Text(QStringLiteral("data/mime/packages/kelva.xml")).toStdString(),
           MimePackageText(false));
  // The entry, icon and link stay as the first start wrote them.
  const QMap<QString, QString> after = Snapshot();
  for (auto it = beforeAnswer.cbegin(); it != beforeAnswer.cend(); ++it) {
    if (it.key().startsWith(QLatin1String("/data/mime/"))) continue;  // the MIME database
    QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
  }
  // The user's two files are set aside, and the rest must be exactly the first start's four files.
  QStringList left = Installed();
  left.removeAll(QStringLiteral("config/Thunar/uca.xml"));
  left.removeAll(QStringLiteral("config/mimeapps.list"));
  QCOMPARE(left, (QStringList{QStringLiteral("bin/kelva"),
                              QStringLiteral("data/applications/kelva.desktop"),
                              QStringLiteral("data/icons/hicolor/scalable/apps/kelva.svg"),
                              QStringLiteral("data/mime/packages/kelva.xml")}));

  if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
    QSKIP("xdg-mime (xdg-utils) or gio (libglib2.0-bin) is not installed");
  }
  // After uninstalling, volume files are no longer typed as volumes, while recovery and catalog
  // files keep their types.
  QVERIFY(TypeOf(QStringLiteral("x.s1")) != QStringLiteral("application/x-kelvavol"));
  QVERIFY(TypeOf(QStringLiteral("x.s27")) != QStringLiteral("application/x-kelvavol"));
  QCOMPARE(TypeOf(QStringLiteral("x.qzr")), QStringLiteral("application/x-kelvardata"));
  QCOMPARE(TypeOf(QStringLiteral("x.qzc")), QStringLiteral("application/x-kelvacdata"));
}

void InstallationTest::InstalledWithTheSystemCopiesNothingAndRemovesStaleCopies() {
  // An unpackaged run of the build tree installed for the user, then the package was installed.
  const QString build = Path(QStringLiteral("build/bin/kelva"));
  QVERIFY(Start(build).installed);
  // A file of the user's at a name of ours stays.
  const QString userScript = Path(QStringLiteral("data/nautilus/scripts/Kelvane 2.03"));
  QDir().mkpath(QFileInfo(userScript).path());
  QFile script(userScript);
  QVERIFY(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\necho mine\n");
  script.close();

  const QString prefix = Path(QStringLiteral("usr"));
  const QString packaged = prefix + QStringLiteral("/bin/kelva");
  // The fake system prefix holds an entry whose Exec is the packaged program, plus the MIME
  // package without volume globs.
  const std::pair<QString, std::string> systemFiles[] = {
      {prefix + QStringLiteral("/share/applications/kelva.desktop"),
       DesktopEntryText({packaged.toStdString(), {}})},
      {prefix + QStringLiteral("/share/mime/packages/kelva.xml"), MimePackageText(false)}};
  for (const auto& [name, text] : systemFiles) {
    QDir().mkpath(QFileInfo(name).path());
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(text));
  }
  // With the entry under the fake prefix in place, the packaged program is detected as installed
  // with the system, while the build-tree program is not.
  QVERIFY(InstalledWithSystemEntry(packaged.toStdString()));
  QVERIFY(!InstalledWithSystemEntry(build.toStdString()));

  const InstallReport report = Start(packaged);
  QCOMPARE(report.failure, std::optional<std::string>());
  QVERIFY(report.unanswered);
  // Starting the packaged program removes the copies the build-tree run installed for the user.
  // Only the user's own script, which was never the program's, remains.
  QCOMPARE(Installed(), QStringList{QStringLiteral("data/nautilus/scripts/Kelvane 2.03")});
  QCOMPARE(ProgramPathOnRecord(), packaged);

  // A fresh user of the package: nothing at all.
  storage_ = std::make_unique<SettingsFile>(Path(QStringLiteral("Other.conf")).toStdString());
  QVERIFY(QFile::remove(userScript));
  QVERIFY(Start(packaged).installed);
  // For a packaged program, nothing is copied into the user's folders at all.
  QCOMPARE(Installed(), QStringList());

  // Yes: the volume globs and the defaults are the user's; the entry stays the system's.
  Answer(packaged, {true, false});
  QCOMPARE(Installed(), (QStringList{QStringLiteral("config/mimeapps.list"),
                                     QStringLiteral("data/mime/packages/kelva.xml")}));
  QCOMPARE(Text(QStringLiteral("data/mime/packages/kelva.xml")).toStdString(),
           MimePackageText(true));
  QVERIFY(Text(QStringLiteral("config/mimeapps.list"))
              .contains(QLatin1String("application/x-kelvavol=kelva.desktop;")));
  Uninstall(*storage_, packaged.toStdString(), Places());
  // Uninstalling removes the user's MIME package, and the default-application file stays but no
  // longer mentions the program.
  QCOMPARE(Installed(), QStringList{QStringLiteral("config/mimeapps.list")});
  QVERIFY(!Text(QStringLiteral("config/mimeapps.list")).contains(QLatin1String("kelva")));
}

}  // namespace kelvane

QTEST_MAIN(kelvane::InstallationTest)
#include "installation_test.moc"
