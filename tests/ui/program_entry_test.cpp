// The program entry: which parameters are kelva's switches, Qt's options or files.

#include "ui/program_entry.h"

#include <QApplication>
#include <QtTest>

namespace kelvane {

// Each _data slot supplies rows that Qt Test runs through the slot of the same name.
class ProgramEntryTest : public QObject {
  Q_OBJECT

 private slots:
  void OnlyTheWholeSwitchUninstalls_data();
  void OnlyTheWholeSwitchUninstalls();
  void ArgumentsAreSwitchesQtOptionsOrFiles_data();
  void ArgumentsAreSwitchesQtOptionsOrFiles();
  void UninstallShowsNoWindow();
};

// Only the whole switch counts: a slash form in any case, or the long form in lower case only; a
// path or a longer word containing it is a file.
void ProgramEntryTest::OnlyTheWholeSwitchUninstalls_data() {
  QTest::addColumn<QString>("parameter");
  QTest::addColumn<bool>("uninstalls");
  QTest::newRow("upper case") << "/UNINSTALL" << true;
  QTest::newRow("lower case") << "/uninstall" << true;
  QTest::newRow("mixed case") << "/UnInstall" << true;
  QTest::newRow("long option") << "--uninstall" << true;
  QTest::newRow("a folder named uninstall") << "/home/u/uninstall/a.s1" << false;
  QTest::newRow("a longer word") << "/uninstaller" << false;
  QTest::newRow("the word in a file name") << "x/UNINSTALL" << false;
  QTest::newRow("long option in capitals") << "--UNINSTALL" << false;
  QTest::newRow("a file") << "report.s1" << false;
  QTest::newRow("nothing") << "" << false;
}

void ProgramEntryTest::OnlyTheWholeSwitchUninstalls() {
  QFETCH(QString, parameter);
  QFETCH(bool, uninstalls);
  QCOMPARE(IsUninstallSwitch(parameter.toStdString()), uninstalls);
}

void ProgramEntryTest::ArgumentsAreSwitchesQtOptionsOrFiles_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<int>("action");
  QTest::addColumn<QStringList>("qt");
  QTest::addColumn<QStringList>("names");
  // The action enum goes into an int column, so each row compares plain numbers.
  const int run = static_cast<int>(KelvaCommandLine::Action::kRun);
  const int uninstall = static_cast<int>(KelvaCommandLine::Action::kUninstall);
  QTest::newRow("files") << QStringList{"a.s1", "b c.txt"} << run << QStringList{}
                         << QStringList{"a.s1", "b c.txt"};
  // Known Qt options go to Qt along with their values, whether the value follows as a separate
  // word or after "=".
  QTest::newRow("Qt's options with their values")
      << QStringList{"-platform", "offscreen", "a", "-style=fusion", "--display", ":1"} << run
      << QStringList{"-platform", "offscreen", "-style=fusion", "--display", ":1"}
      << QStringList{"a"};
  // After the first "--", every parameter is a file name, a second "--" included.
  QTest::newRow("after --, everything is a file")
      << QStringList{"--", "-platform", "--uninstall", "-h", "--"} << run << QStringList{}
      << QStringList{"-platform", "--uninstall", "-h", "--"};
  QTest::newRow("an unknown option is a file")
      << QStringList{"-x", "-platformx", "--stylesheets"} << run << QStringList{}
      << QStringList{"-x", "-platformx", "--stylesheets"};
  QTest::newRow("uninstall anywhere before --")
      << QStringList{"a.s1", "/UnInstall"} << uninstall << QStringList{} << QStringList{"a.s1"};
  // With both "--version" and "--help", the row expects the version action.
  QTest::newRow("help") << QStringList{"-h"} << static_cast<int>(KelvaCommandLine::Action::kHelp)
                        << QStringList{} << QStringList{};
  QTest::newRow("version") << QStringList{"--version", "--help"}
                           << static_cast<int>(KelvaCommandLine::Action::kVersion) << QStringList{}
                           << QStringList{};
}

void ProgramEntryTest::ArgumentsAreSwitchesQtOptionsOrFiles() {
  QFETCH(QStringList, arguments);
  QFETCH(int, action);
  QFETCH(QStringList, qt);
  QFETCH(QStringList, names);
  // The program name comes first, as in argv; the Qt arguments must begin with it too.
  std::vector<std::string> argv{"kelva"};
  for (const QString& argument : arguments) argv.push_back(argument.toStdString());
  const KelvaCommandLine line = ParseKelvaCommandLine(argv);
  QCOMPARE(static_cast<int>(line.action), action);
  QStringList qtSeen;
  for (const std::string& argument : line.qtArguments) qtSeen << QString::fromStdString(argument);
  QCOMPARE(qtSeen, QStringList{"kelva"} + qt);
  QStringList namesSeen;
  for (const std::string& name : line.names) namesSeen << QString::fromStdString(name);
  QCOMPARE(namesSeen, names);
}

void ProgramEntryTest::UninstallShowsNoWindow() {
  // Writable char arrays, since argv takes non-const char pointers, ending in the usual null
  // entry.
  char program[] = "kelva";
  char parameter[] = "/Uninstall";
  char* argv[] = {program, parameter, nullptr};
  // Uninstalling returns 0 without creating any top-level widget.
  QCOMPARE(KelvaMain(2, argv), 0);
  QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

}  // namespace kelvane

QTEST_MAIN(kelvane::ProgramEntryTest)
#include "program_entry_test.moc"
