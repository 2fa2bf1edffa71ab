#pragma once
// The product's name, version and addresses. The mail and web addresses are settings of the build
// (KELVA_SUPPORT_EMAIL, KELVA_WEB_ADDRESS in CMake).

#include <string_view>

#include "formats/product_version.h"
#include "settings/persistence.h"

namespace kelvane {

inline constexpr std::string_view kProductName = "Tavik Kelvane";
inline constexpr std::string_view kSupportEmail = KELVA_SUPPORT_EMAIL;
inline constexpr std::string_view kWebAddress = KELVA_WEB_ADDRESS;

}  // namespace kelvane
