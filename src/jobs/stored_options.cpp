#include "jobs/stored_options.h"

#include <QString>
#include <string_view>

#include "settings/convert.h"
#include "settings/options.h"
#include "settings/persistence.h"

namespace kelvane {
namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

StoredOptions LoadStoredOptions(MessagePresenter& presenter) {
  StoredOptions stored;
  stored.storage = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               ToQString(kSettingsOrganization),
                                               ToQString(kSettingsApplication));
  try {
    LoadAllOptions(*stored.storage, {}, ProgramFolder(), presenter);
  } catch (const ESettingsConvert&) {
    stored.reset = true;
    LoadDefaultOptions(presenter);
  }
  return stored;
}

void RememberRegisteredVolumes(QSettings& storage, std::int32_t registered) {
  bool known = false;
  const int stored = storage.value(QStringLiteral("ReggedExt")).toString().toInt(&known);
  if (known && stored >= registered) return;
  storage.setValue(QStringLiteral("ReggedExt"), QString::number(registered));
  storage.sync();
}

}  // namespace kelvane
