#pragma once
// One program, one window: a second `kelva FILE...` hands its files to the window that runs and
// ends, over the session bus under the program's name (example.tavik_software.Kelvane). Without a
// session bus, or when the running one does not answer, a second window opens as before.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace kelvane {

inline constexpr const char* kInstanceService = KELVA_COMPONENT_ID;
inline constexpr const char* kInstancePath = "/example/tavik_software/Kelvane";

// The running window's side: files handed over by later starts.
class InstanceService final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", KELVA_COMPONENT_ID)

 public:
  explicit InstanceService(std::function<void(const std::vector<std::string>& names)> take);

 public slots:
  // Absolute names, as the later start made them.
  void AddFiles(const QStringList& names);

 private:
  std::function<void(const std::vector<std::string>&)> take_;
};

// Claims the program's name on the bus: true when this start is the one window.
bool ClaimInstance(QDBusConnection& bus);
// Gives the window the object that takes handed-over files.
void ServeInstance(QDBusConnection& bus, InstanceService& service);

// Hands `names` (made absolute from the working folder) to the window that runs; true when it took
// them. A name that does not survive the trip as text is never handed over: this start then opens
// its own window.
bool HandOver(QDBusConnection& bus, const std::vector<std::string>& names);

}  // namespace kelvane
