#pragma once
// What the desktop shows of a run outside the program's windows: its progress on the program's
// task-bar entry, and a notification when a long run ends while the user looks elsewhere.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

#include "jobs/run_outcome.h"

namespace kelvane {

class RunNotices {
 public:
  virtual ~RunNotices() = default;
  // The run's overall progress, 0 to 100; -1 takes the bar away.
  virtual void Progress(int percent) = 0;
  // A notification of what the run came to.
  virtual void RunEnded(const RunOutcome& outcome) = 0;
};

// The task bar through the com.canonical.Unity.LauncherEntry Update signal for
// application://kelva.desktop (KDE Plasma and common docks read it), the notification through
// org.freedesktop.Notifications with the desktop-entry hint "kelva". Where no such service runs
// the calls go nowhere, silently; nothing waits on an answer. Whether the server reads markup in
// a notification's text is asked at once, without waiting; until the answer comes, the text is
// escaped as if it did, so that no name is ever read as markup.
class DBusRunNotices final : public QObject, public RunNotices {
  Q_OBJECT

 public:
  explicit DBusRunNotices(QDBusConnection bus = QDBusConnection::sessionBus());
  bool CapabilitiesKnown() const { return markup_.has_value(); }

  void Progress(int percent) override;
  void RunEnded(const RunOutcome& outcome) override;

  // The notification's title and text for an outcome (the text as the server reads it: escaped
  // when it understands markup).
  static QString Title(const RunOutcome& outcome);
  static QString Body(const RunOutcome& outcome, bool markup);

 private:
  QDBusConnection bus_;
  int shownPercent_ = -1;
  std::optional<bool> markup_;
};

}  // namespace kelvane
