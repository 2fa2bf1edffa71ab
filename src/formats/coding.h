#pragma once
// Little-endian coding of fixed-width integers, field by field, whatever the host's byte order.

#include <cstdint>
#include <type_traits>

namespace kelvane {

template <typename Int>
constexpr void EncodeLittleEndian(std::uint8_t* out, Int value) {
  using Unsigned = std::make_unsigned_t<Int>;
  auto bits = static_cast<Unsigned>(value);
  for (std::size_t i = 0; i < sizeof(Int); ++i) {
    out[i] = static_cast<std::uint8_t>(bits & 0xFFu);
    bits = static_cast<Unsigned>(bits >> 8);
  }
}

template <typename Int>
constexpr Int DecodeLittleEndian(const std::uint8_t* in) {
  using Unsigned = std::make_unsigned_t<Int>;
  Unsigned bits = 0;
  for (std::size_t i = sizeof(Int); i-- > 0;) {
    bits = static_cast<Unsigned>((bits << 8) | in[i]);
  }
  return static_cast<Int>(bits);
}

}  // namespace kelvane
