/*
 * Plugs ISA-L's CRC-32 into formats/crc32.h as its kernel for long buffers.
 */
#include "parity/crc32_isal.h"

#include <isa-l/crc.h>

#include "formats/crc32.h"

namespace kelvane {

std::uint32_t IsalCrc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
  return ~crc32_gzip_refl(~crc, data, length);
}

void UseIsalCrc32() { crc32_detail::UseKernel(IsalCrc32Update); }

}  // namespace kelvane
