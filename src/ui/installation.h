#pragma once
// Kelvane's place on the desktop: installed on the first start of a version, and the volume file
// types taken out again by "kelva --uninstall". The desktop-integration work fills these in; until
// then they change nothing.

#include <optional>
#include <string>

namespace kelvane {

// Registers the program on the first start of this version and records where it lives on every
// start. `programPath` is the program's absolute path. Returns the reason for a failure, to be
// shown to the user (the program goes on starting), or nothing.
std::optional<std::string> SelfInstall(const std::string& programPath);

// Removes the file types of the volume numbers splits have registered. Reports nothing.
void Uninstall();

}  // namespace kelvane
