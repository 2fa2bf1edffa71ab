#pragma once
// The format service where udisks2 runs: the drive's block device is formatted as FAT through
// org.freedesktop.UDisks2.Block.Format, with the desktop's own authorisation (polkit asks the user
// when it must). Only a file system mounted at the drive, on a drive that udisks2 calls
// removable and no system device, that holds none of the run's files, is ever formatted.

#include <QDBusConnection>
#include <functional>
#include <memory>

#include "shell/disk_format.h"

namespace kelvane {

class UDisksFormatService final : public FormatService {
 public:
  // `connect` gives the bus udisks2 is on; empty: the system bus. Called on the thread that
  // formats, when it formats.
  explicit UDisksFormatService(std::function<QDBusConnection()> connect = {});

  FormatResult FormatDisk(const FormatRequest& request) override;

 private:
  std::function<QDBusConnection()> connect_;
};

// The system's format service: udisks2 on the system bus. Without udisks2 it answers that the
// drive cannot be formatted.
std::unique_ptr<FormatService> SystemFormatService();

}  // namespace kelvane
