// The task-bar progress and the end-of-run notification on a private session bus, with a fake
// notification service and a fake launcher-entry listener (what a dock or KDE Plasma reads).

#include "ui/run_notices.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace kelvane {

// Stands in for the desktop notification service: the test exports its slots as D-Bus methods of
// the interface named in the class info, and it records each Notify call for the test to inspect.
class FakeNotifications final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString app, icon, summary, body;
    QVariantMap hints;
  };
  QList<Call> calls;
  // The test sets this before constructing each DBusRunNotices, and GetCapabilities hands it back,
  // so it decides whether the body may carry markup.
  QStringList capabilities;

 public slots:
  QStringList GetCapabilities() { return capabilities; }
  // The unnamed replaces-id, actions and timeout are ignored; the returned id is the new call
  // count, so the first notification gets 1.
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int) {
    calls.append({app, icon, summary, body, hints});
    return static_cast<uint>(calls.size());
  }
};

// Catches the launcher-entry Update signal that DBusRunNotices broadcasts, keeping each URI and
// property map in arrival order.
class LauncherListener final : public QObject {
  Q_OBJECT

 public:
  QList<QPair<QString, QVariantMap>> updates;

 public slots:
  void Update(const QString& uri, const QVariantMap& properties) {
    updates.append({uri, properties});
  }
};

class RunNoticesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void ProgressReachesTheTaskBarEntryOfOurDesktopFile();
  void TheNotificationCarriesTheOutcomeEscapedOnlyForMarkup();
  void WithoutAServiceNothingWaitsOrFails();

 private:
  // A private dbus-daemon, so the tests never touch the user's real session bus; address_ holds
  // the address that daemon printed.
  QProcess bus_;
  QString address_;
  FakeNotifications notifications_;
  LauncherListener listener_;
};

// Skips the whole suite when dbus-daemon is missing. The fakes live on a connection named
// "service", while each test talks over "client", so every message really crosses the bus.
void RunNoticesTest::initTestCase() {
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
    QSKIP("dbus-daemon (dbus) is not installed");
  }
  bus_.start(
      QStringLiteral("dbus-daemon"),
      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
  QVERIFY(bus_.waitForReadyRead(10000));
  // With --print-address the daemon writes its address as the first output line, which is all that
  // is read here.
  address_ = QString::fromUtf8(bus_.readLine()).trimmed();
  QDBusConnection service = QDBusConnection::connectToBus(address_, QStringLiteral("service"));
  QVERIFY(service.isConnected());
  QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
  QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications_,
                                 QDBusConnection::ExportAllSlots));
  // Empty service and path match the Update signal from any sender and any object path.
  QVERIFY(service.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                          QStringLiteral("Update"), &listener_,
                          SLOT(Update(QString, QVariantMap))));
}

// Both named connections are dropped before the daemon is killed.
void RunNoticesTest::cleanupTestCase() {
  QDBusConnection::disconnectFromBus(QStringLiteral("service"));
  QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  bus_.kill();
  bus_.waitForFinished();
}

void RunNoticesTest::ProgressReachesTheTaskBarEntryOfOurDesktopFile() {
  DBusRunNotices notices(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
  // The repeated 10 must produce no second update, so three updates arrive; 55 becomes the
  // fraction 0.55 in the second one.
  for (const int percent : {10, 10, 55, -1}) notices.Progress(percent);
  // Each change once; the last takes the bar away.
  QTRY_COMPARE(listener_.updates.size(), 3);
  for (const auto& [uri, properties] : listener_.updates) {
    QCOMPARE(uri, QStringLiteral("application://kelva.desktop"));
  }
  QCOMPARE(listener_.updates[1].second.value(QStringLiteral("progress")).toDouble(), 0.55);
  QVERIFY(listener_.updates[1].second.value(QStringLiteral("progress-visible")).toBool());
  QVERIFY(!listener_.updates[2].second.value(QStringLiteral("progress-visible")).toBool());
}

void RunNoticesTest::TheNotificationCarriesTheOutcomeEscapedOnlyForMarkup() {
  RunOutcome outcome;
  outcome.kind = RunOutcome::Kind::kDamaged;
  outcome.lines = {{OutcomeLine::Weight::kDamage, "damaged data: recovery record /in/<a&b>.qzr"},
                   {OutcomeLine::Weight::kDamage, "1 file(s) rebuilt in /in/"}};
  outcome.summary = 1;
  // Runs once without and once with body-markup, so the same outcome yields a plain body and then
  // an HTML-escaped one, where <a&b> turns into &lt;a&amp;b&gt;.
  for (const bool markup : {false, true}) {
    notifications_.calls.clear();
    notifications_.capabilities =
        markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
               : QStringList{QStringLiteral("body")};
    DBusRunNotices notices(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
    // Waits for the asynchronous capabilities reply, so RunEnded sees the markup capability set
    // for this pass.
    QTRY_VERIFY(notices.CapabilitiesKnown());
    notices.RunEnded(outcome);
    QTRY_COMPARE(notifications_.calls.size(), 1);
    const FakeNotifications::Call& call = notifications_.calls.front();
    QCOMPARE(call.app, QStringLiteral("Kelvane"));
    QCOMPARE(call.icon, QStringLiteral("kelva"));
    QCOMPARE(call.summary, QStringLiteral("Kelvane: done, with damaged data"));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("kelva"));
    // The second outcome line comes first in the expected body, joined by a newline.
    const QString body =
        QStringLiteral("1 file(s) rebuilt in /in/\ndamaged data: recovery record /in/<a&b>.qzr");
    QCOMPARE(call.body, markup ? body.toHtmlEscaped() : body);
  }
}

void RunNoticesTest::WithoutAServiceNothingWaitsOrFails() {
  // An address with no daemon behind it, so every call has nowhere to go; both calls must still
  // return within a second.
  DBusRunNotices notices(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                       QStringLiteral("nowhere")));
  QElapsedTimer took;
  took.start();
  notices.Progress(50);
  notices.RunEnded(RunOutcome{RunOutcome::Kind::kDone, {{OutcomeLine::Weight::kFact, "x"}}, 0, {}});
  QVERIFY(took.elapsed() < 1000);
}

}  // namespace kelvane

QTEST_MAIN(kelvane::RunNoticesTest)
#include "run_notices_test.moc"
