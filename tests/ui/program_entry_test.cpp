// The program entry: which first parameter uninstalls.

#include "ui/program_entry.h"

#include <QApplication>
#include <QtTest>

namespace kelvane {

class ProgramEntryTest : public QObject {
  Q_OBJECT

 private slots:
  void OnlyTheWholeSwitchUninstalls_data();
  void OnlyTheWholeSwitchUninstalls();
  void UninstallShowsNoWindow();
};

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

void ProgramEntryTest::UninstallShowsNoWindow() {
  char program[] = "kelva";
  char parameter[] = "/Uninstall";
  char* argv[] = {program, parameter, nullptr};
  QCOMPARE(KelvaMain(2, argv), 0);
  QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

}  // namespace kelvane

QTEST_MAIN(kelvane::ProgramEntryTest)
#include "program_entry_test.moc"
