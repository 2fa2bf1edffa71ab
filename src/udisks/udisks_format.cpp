/*
 * Formats a removable disk mounted at a folder through the udisks2 service on the system bus. It
 * finds the device number of the file system mounted at that folder, refuses if any file the run
 * still reads lies on that device, and then looks up the matching block object among the service's
 * managed objects. Only a writable drive that is removable and not a system disk is accepted, and
 * only after the request's confirm callback agrees. The disk is then unmounted if mounted,
 * formatted as vfat with a label FAT can keep, and mounted again; the first call that fails ends
 * the run with its error.
 */
#include "udisks/udisks_format.h"

#include <sys/stat.h>

#include <QByteArrayList>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <string>

#include "formats/printable_text.h"

namespace kelvane {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kRootPath = QStringLiteral("/org/freedesktop/UDisks2");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");

// Formatting a large disk, and a user who takes a while over the password, both take time: the
// bus's default of 25 seconds would give up on a job still running.
constexpr int kWorkTimeoutMs = 60 * 60 * 1000;

// The longest label FAT keeps.
constexpr int kFatLabelLength = 11;

using Interfaces = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;

// Text from the service passes through PrintableText before it is used in a message.
std::string PrintableReply(const QString& text) { return PrintableText(text.toStdString()); }

FormatResult CannotFormat(std::string detail) {
  return {FormatOutcome::CannotFormat, std::move(detail)};
}

// A blocking call to the udisks2 service; timeout is in milliseconds, and -1 keeps the bus
// default.
QDBusMessage Call(const QDBusConnection& bus, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments, int timeout) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
  call.setArguments(arguments);
  // The desktop's authorisation agent may ask the user for a password.
  call.setInteractiveAuthorizationAllowed(true);
  return bus.call(call, QDBus::Block, timeout);
}

// Any reply that is not a method return counts as an error, including a timeout, which arrives as
// an error message.
bool IsError(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

// An error of a call that changes the disk.
FormatResult WorkFailed(const QDBusMessage& reply, const std::string& what) {
  // A refused authorisation or a cancelled password prompt is reported as Cancelled with the
  // service's text alone. Any other error is Failed, prefixed with what.
  const QString name = reply.errorName();
  if (name.startsWith(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized")) ||
      name == QStringLiteral("org.freedesktop.UDisks2.Error.Cancelled")) {
    return {FormatOutcome::Cancelled, PrintableReply(reply.errorMessage())};
  }
  return {FormatOutcome::Failed, what + ": " + PrintableReply(reply.errorMessage())};
}

// The drive folder's device, when a file system is mounted there (and not on its parent).
std::optional<dev_t> MountedDevice(const std::string& drive) {
  // A folder is a mount point when its device differs from its parent's. /media/usb on its own
  // device gives that device, while a plain folder on the root file system gives none. The empty
  // path and / are refused outright.
  struct stat self {};
  struct stat parent {};
  if (drive.empty() || drive == "/" || stat(drive.c_str(), &self) != 0 || !S_ISDIR(self.st_mode) ||
      stat((drive + "/..").c_str(), &parent) != 0 || parent.st_dev == self.st_dev) {
    return std::nullopt;
  }
  return self.st_dev;
}

}  // namespace

UDisksFormatService::UDisksFormatService(std::function<QDBusConnection()> connect)
    : connect_(std::move(connect)) {}

FormatResult UDisksFormatService::FormatDisk(const FormatRequest& request) {
  const std::string drive = PrintableText(request.drive);
  const std::optional<dev_t> device = MountedDevice(request.drive);
  if (!device) return CannotFormat("no disk is mounted at " + drive);
  // Each file the run must keep reading is checked, and one on the same device stops the format
  // before the service is asked anything. A file that cannot be examined with stat is passed over.
  for (const std::string& file : request.keep) {
    struct stat info {};
    if (stat(file.c_str(), &info) == 0 && info.st_dev == *device) {
      return CannotFormat("the disk holds " + PrintableText(file) + ", which this run reads");
    }
  }

  // A caller-supplied connection function takes precedence; otherwise the system bus is used.
  const QDBusConnection bus = connect_ ? connect_() : QDBusConnection::systemBus();
  if (!bus.isConnected()) return CannotFormat("the system bus is not available");
  const QDBusMessage listing =
      Call(bus, kRootPath, kObjectManager, QStringLiteral("GetManagedObjects"), {}, -1);
  if (IsError(listing) || listing.arguments().size() != 1) {
    return CannotFormat("udisks2 does not answer: " + PrintableReply(listing.errorMessage()));
  }
  ManagedObjects objects;
  // The single reply argument is demarshalled into a map from object path to interface name to
  // properties.
  listing.arguments().front().value<QDBusArgument>() >> objects;

  // The block device of the mounted file system, and the drive it is in.
  QString blockPath;
  QVariantMap block;
  // The first object with both a Block and a Filesystem interface whose DeviceNumber equals the
  // stat device is taken.
  for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
    const QVariantMap candidate = it.value().value(kBlock);
    if (!candidate.isEmpty() && it.value().contains(kFilesystem) &&
        candidate.value(QStringLiteral("DeviceNumber")).toULongLong() == *device) {
      blockPath = it.key().path();
      block = candidate;
      break;
    }
  }
  if (blockPath.isEmpty()) return CannotFormat("udisks2 knows no disk mounted at " + drive);
  // If the block's Drive path is not in the listing, driveProperties is empty and Removable reads
  // false, so the disk is refused.
  const QVariantMap driveProperties =
      objects.value(block.value(QStringLiteral("Drive")).value<QDBusObjectPath>()).value(kDrive);
  if (block.value(QStringLiteral("HintSystem")).toBool() ||
      !driveProperties.value(QStringLiteral("Removable")).toBool()) {
    return CannotFormat(drive + " is not a removable drive");
  }
  if (block.value(QStringLiteral("ReadOnly")).toBool()) {
    return CannotFormat("the disk at " + drive + " is write-protected");
  }

  DiskSummary summary = SummarizeDisk(request.drive);
  summary.label = block.value(QStringLiteral("IdLabel")).toString().toStdString();
  // A missing confirm callback counts as a No, and the disk is left untouched.
  if (!request.confirm || !request.confirm(summary)) return {FormatOutcome::Declined, {}};

  const auto mountPoints = qdbus_cast<QByteArrayList>(objects.value(QDBusObjectPath(blockPath))
                                                          .value(kFilesystem)
                                                          .value(QStringLiteral("MountPoints")));
  if (!mountPoints.isEmpty()) {
    const QDBusMessage unmounted = Call(bus, blockPath, kFilesystem, QStringLiteral("Unmount"),
                                        {QVariantMap()}, kWorkTimeoutMs);
    if (IsError(unmounted)) return WorkFailed(unmounted, "the disk could not be unmounted");
  }
  // The old label, so that the disk is mounted again at the same folder.
  QVariantMap options;
  const QString label = block.value(QStringLiteral("IdLabel")).toString();
  // A label longer than 11 characters is left out, so the format gets no label option.
  if (!label.isEmpty() && label.size() <= kFatLabelLength) {
    options.insert(QStringLiteral("label"), label);
  }
  const QDBusMessage formatted = Call(bus, blockPath, kBlock, QStringLiteral("Format"),
                                      {QStringLiteral("vfat"), options}, kWorkTimeoutMs);
  if (IsError(formatted)) return WorkFailed(formatted, "the disk could not be formatted");
  const QDBusMessage mounted =
      Call(bus, blockPath, kFilesystem, QStringLiteral("Mount"), {QVariantMap()}, kWorkTimeoutMs);
  if (IsError(mounted)) {
    return WorkFailed(mounted, "the disk was formatted but could not be mounted again");
  }
  return {FormatOutcome::Formatted, {}};
}

std::unique_ptr<FormatService> SystemFormatService() {
  return std::make_unique<UDisksFormatService>();
}

}  // namespace kelvane
