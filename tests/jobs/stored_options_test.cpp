#include "jobs/stored_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSettings>
#include <filesystem>
#include <string>

namespace kelvane {
namespace {

TEST(StoredOptionsTest, RegisteredVolumesAreRememberedOnlyWhenTheyRise) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kelva-stored-" + std::to_string(::getpid()) + ".conf"))
                               .string();
  {
    SettingsFile storage(path);
    storage.Load();
    RememberRegisteredVolumes(storage, 3);  // nothing stored yet
    EXPECT_EQ(storage.Value("ReggedExt"), "3");
    RememberRegisteredVolumes(storage, 2);
    EXPECT_EQ(storage.Value("ReggedExt"), "3");
    RememberRegisteredVolumes(storage, 7);
  }
  QSettings reread(QString::fromStdString(path), QSettings::IniFormat);
  EXPECT_EQ(reread.value("ReggedExt").toString(), QStringLiteral("7"));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kelvane
