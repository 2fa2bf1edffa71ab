#pragma once
// The version of the product, the same in every program, file and message that names one.

#include <string_view>

namespace kelvane {

inline constexpr std::string_view kProductVersion = "2.03";

}  // namespace kelvane
