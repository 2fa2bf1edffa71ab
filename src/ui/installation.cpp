#include "ui/installation.h"

namespace kelvane {

std::optional<std::string> SelfInstall(const std::string& /*programPath*/) { return std::nullopt; }

void Uninstall() {}

}  // namespace kelvane
