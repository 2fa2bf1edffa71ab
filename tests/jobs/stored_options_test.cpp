/*
 * Checks that the registered volume count rises in the options state and in the settings file
 * independently, and that neither goes down.
 */
#include "jobs/stored_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSettings>
#include <filesystem>
#include <string>

namespace kelvane {
namespace {

TEST(StoredOptionsTest, RegisteredVolumesAreRememberedOnlyWhenTheyRise) {
  // The process id keeps concurrent test runs from sharing one settings file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kelva-stored-" + std::to_string(::getpid()) + ".conf"))
                               .string();
  {
    SettingsFile storage(path);
    storage.Load();
    OptionsState state;
    state.current.ReggedExt = 1;
    // With nothing stored yet, both the state and the file take 3.
    RememberRegisteredVolumes(state, &storage, 3);  // nothing stored yet
    EXPECT_EQ(state.current.ReggedExt, 3);
    EXPECT_EQ(storage.Value("ReggedExt"), "3");
    // A lower count, 2, changes neither.
    RememberRegisteredVolumes(state, &storage, 2);
    EXPECT_EQ(state.current.ReggedExt, 3);
    EXPECT_EQ(storage.Value("ReggedExt"), "3");
    // Another program may have stored more meanwhile: the file never goes down.
    storage.SetValue("ReggedExt", "9");
    // The state rises from 3 to 7, but the file keeps 9 because 7 is below it.
    RememberRegisteredVolumes(state, &storage, 7);
    EXPECT_EQ(state.current.ReggedExt, 7);
    EXPECT_EQ(storage.Value("ReggedExt"), "9");
    // 12 is above the stored 9, so both the state and the file become 12.
    RememberRegisteredVolumes(state, &storage, 12);
    RememberRegisteredVolumes(state, nullptr, 14);  // without a file: the state alone
    EXPECT_EQ(state.current.ReggedExt, 14);
  }
  // Storage has gone out of scope, so the file is read afresh. It holds 12, since the call without
  // a file never wrote 14.
  QSettings reread(QString::fromStdString(path), QSettings::IniFormat);
  EXPECT_EQ(reread.value("ReggedExt").toString(), QStringLiteral("12"));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kelvane
