/*
 * Tells the desktop about a run over D-Bus: progress goes out as a broadcast launcher-entry Update
 * signal, and the end of a run as a Notify call to the notification server. The constructor asks
 * the server for its capabilities without blocking and records in markup_ whether the body must be
 * HTML-escaped; RunEnded reads that answer and treats an unknown one as markup. shownPercent_ is
 * the only other state, and it drops repeated progress values. No call here waits for a reply.
 */
#include "ui/run_notices.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "ui/outcome_panel.h"
#include "ui/qt_text.h"

namespace kelvane {
namespace {

constexpr char kDesktopFile[] = "kelva";
constexpr char kLauncherPath[] = "/com/canonical/unity/launcherentry/kelva";
constexpr char kLauncherInterface[] = "com.canonical.Unity.LauncherEntry";
constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";

}  // namespace

DBusRunNotices::DBusRunNotices(QDBusConnection bus) : bus_(std::move(bus)) {
  if (!bus_.isConnected()) return;
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QLatin1String(kNotifications), QLatin1String(kNotificationsPath),
      QLatin1String(kNotifications), QStringLiteral("GetCapabilities"));
  // The watcher is parented to this object, so it goes with it even if no reply ever comes;
  // deleteLater in the handler frees it once the reply has arrived.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<QStringList> reply = *call;
    // An invalid reply (no server, or an error) also gives true, the same as the unanswered
    // default, so every doubtful case escapes.
    markup_ = !reply.isValid() || reply.value().contains(QStringLiteral("body-markup"));
    call->deleteLater();
  });
}

void DBusRunNotices::Progress(int percent) {
  // shownPercent_ starts at -1, so a first Progress(-1) sends nothing because the bar is already
  // hidden; a repeated percent is dropped too.
  if (percent == shownPercent_ || !bus_.isConnected()) return;
  shownPercent_ = percent;
  QDBusMessage update = QDBusMessage::createSignal(
      QLatin1String(kLauncherPath), QLatin1String(kLauncherInterface), QStringLiteral("Update"));
  QVariantMap properties;
  // 37 goes out as 0.37; -1 goes out as 0.0 with progress-visible false, which hides the bar.
  properties.insert(QStringLiteral("progress"), percent < 0 ? 0.0 : percent / 100.0);
  properties.insert(QStringLiteral("progress-visible"), percent >= 0);
  update << QStringLiteral("application://%1.desktop").arg(QLatin1String(kDesktopFile))
         << properties;
  bus_.send(update);
}

QString DBusRunNotices::Title(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case RunOutcome::Kind::kDone:
      return QStringLiteral("Kelvane: done");
    case RunOutcome::Kind::kDamaged:
      return QStringLiteral("Kelvane: done, with damaged data");
    case RunOutcome::Kind::kCancelled:
      return QStringLiteral("Kelvane: cancelled");
    case RunOutcome::Kind::kFailed:
      break;
  }
  return QStringLiteral("Kelvane: failed");
}

QString DBusRunNotices::Body(const RunOutcome& outcome, bool markup) {
  // The summary is taken only when the outcome has lines; details follow on a new line.
  QString body = outcome.lines.empty() ? QString() : QtString(outcome.Summary().text);
  const QString details = OutcomePanel::DetailsText(outcome);
  if (!details.isEmpty()) body += QLatin1Char('\n') + details;
  // Escaping comes last, so it covers the summary and the details alike.
  return markup ? body.toHtmlEscaped() : body;
}

void DBusRunNotices::RunEnded(const RunOutcome& outcome) {
  if (!bus_.isConnected()) return;
  QDBusMessage notify = QDBusMessage::createMethodCall(
      QLatin1String(kNotifications), QLatin1String(kNotificationsPath),
      QLatin1String(kNotifications), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QLatin1String(kDesktopFile));
  // In Notify's argument order: app name, replaces-id 0 (a new notification), icon, summary, body,
  // no actions, hints, and expire timeout -1 (the server's default).
  notify << QStringLiteral("Kelvane") << 0U << QStringLiteral("kelva") << Title(outcome)
         << Body(outcome, markup_.value_or(true)) << QStringList() << hints << -1;
  bus_.send(notify);
}

}  // namespace kelvane
