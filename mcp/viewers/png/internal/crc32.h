#pragma once

#include <cstddef>
#include <cstdint>

namespace Qorn::mcp::png_internal {

// The CRC-32 of PNG chunks (and gzip, zlib's crc32): polynomial 0x04C11DB7,
// reflected, inverted before and after. Extends crc, the value over earlier
// bytes (0 for none), over [data, data + size).
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace Qorn::mcp::png_internal
