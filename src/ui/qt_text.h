#pragma once
// Our texts (the message table, captions, product strings) are UTF-8; Qt's are QString. QtString
// makes the one from the other.

#include <QString>
#include <string_view>

namespace kelvane {

inline QString QtString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kelvane
