// The first start's question: what each answer records, and that closing it is no answer.

#include "ui/desktop_question.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace kelvane {

class DesktopQuestionTest : public QObject {
  Q_OBJECT

 private slots:
  void EachWayOfAnsweringRecordsItsChoice_data();
  void EachWayOfAnsweringRecordsItsChoice();
};

void DesktopQuestionTest::EachWayOfAnsweringRecordsItsChoice_data() {
  QTest::addColumn<bool>("keepOpenFiles");
  QTest::addColumn<bool>("keepSendTo");
  QTest::addColumn<QString>("how");
  QTest::addColumn<int>("expected");  // -1: no answer; else openFiles * 2 + sendTo
  QTest::newRow("Yes to both, as offered") << true << true << "Yes" << 3;
  QTest::newRow("Yes without Send To") << true << false << "Yes" << 2;
  QTest::newRow("Yes to Send To only") << false << true << "Yes" << 1;
  QTest::newRow("No, whatever is ticked") << true << true << "No" << 0;
  QTest::newRow("Escape: asked again next time") << true << true << "Escape" << -1;
}

void DesktopQuestionTest::EachWayOfAnsweringRecordsItsChoice() {
  QFETCH(bool, keepOpenFiles);
  QFETCH(bool, keepSendTo);
  QFETCH(QString, how);
  QFETCH(int, expected);
  DesktopQuestion question;
  // The dialog opens with both boxes ticked and Yes as the default button, so the rows that keep
  // both boxes ticked test the state the user is first offered.
  QVERIFY(question.OpenFilesBox()->isChecked());
  QVERIFY(question.SendToBox()->isChecked());
  QVERIFY(question.YesButton()->isDefault());
  question.OpenFilesBox()->setChecked(keepOpenFiles);
  question.SendToBox()->setChecked(keepSendTo);
  // The answer is queued with a zero-delay timer so that it runs inside the modal loop that exec()
  // starts. Clicking before exec() would end the dialog before the loop began, and exec() would
  // then wait for an answer that never comes.
  QTimer::singleShot(0, &question, [&question, how] {
    if (how == QLatin1String("Yes")) {
      question.YesButton()->click();
    } else if (how == QLatin1String("No")) {
      question.NoButton()->click();
    } else {
      QTest::keyClick(&question, Qt::Key_Escape);
    }
  });
  question.exec();
  // An empty optional means the dialog was closed without an answer, which is the Escape row's -1.
  const std::optional<DesktopChoice> choice = question.Choice();
  QCOMPARE(choice.has_value(), expected >= 0);
  // The choice is encoded as the table's number, for example {openFiles true, sendTo false} gives
  // 1 * 2 + 0 = 2, the "Yes without Send To" row. A No answer records both as false whatever was
  // ticked, giving 0.
  if (choice) QCOMPARE(choice->openFiles * 2 + choice->sendTo, expected);
}

}  // namespace kelvane

QTEST_MAIN(kelvane::DesktopQuestionTest)
#include "desktop_question_test.moc"
