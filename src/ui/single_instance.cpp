/*
 * Lets one running window take files from later starts over the session bus. The first start
 * claims the service name and exports an InstanceService, whose AddFiles slot keeps only absolute
 * paths and passes them to the callback. A later start calls HandOver, which sends absolute names
 * and blocks until it gets a reply or the call times out.
 */
#include "ui/single_instance.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <filesystem>

#include "ui/qt_dialogs.h"

namespace kelvane {
namespace {

// A later start waits this long for the window to take its files before it opens its own.
constexpr int kHandOverTimeoutMs = 5000;

}  // namespace

InstanceService::InstanceService(std::function<void(const std::vector<std::string>&)> take)
    : take_(std::move(take)) {}

void InstanceService::AddFiles(const QStringList& names) {
  std::vector<std::string> files;
  for (const QString& name : names) {
    const std::string path = PathBytes(name);
    // Only absolute names: the window's working folder is not the later start's.
    if (!path.empty() && path.front() == '/') files.push_back(path);
  }
  // With no callback the files are dropped; an empty list is still passed on.
  if (take_) take_(files);
}

bool ClaimInstance(QDBusConnection& bus) {
  return bus.isConnected() && bus.registerService(QLatin1String(kInstanceService));
}

void ServeInstance(QDBusConnection& bus, InstanceService& service) {
  bus.registerObject(QLatin1String(kInstancePath), &service, QDBusConnection::ExportAllSlots);
}

bool HandOver(QDBusConnection& bus, const std::vector<std::string>& names) {
  if (!bus.isConnected()) return false;
  QStringList absolute;
  for (const std::string& name : names) {
    std::error_code error;
    // lexically_normal folds "." and ".." parts, so "/home/u/../v/./a.s1" becomes "/home/v/a.s1".
    const std::string path = std::filesystem::absolute(name, error).lexically_normal().string();
    // If a path's bytes change when they are turned into text and back, the whole hand-over fails
    // and this start opens its own window.
    if (error || PathBytes(PathText(path)) != path) return false;
    absolute << PathText(path);
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kInstanceService), QLatin1String(kInstancePath),
                                     QLatin1String(kInstanceService), QStringLiteral("AddFiles"));
  call << absolute;
  const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOverTimeoutMs);
  // An error reply, or no reply within kHandOverTimeoutMs, gives false.
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace kelvane
