#pragma once

#include <cstddef>
#include <cstdint>

namespace Qorn::mcp::png_internal {

// The Adler-32 checksum that ends a zlib stream. Extends adler, the value over
// earlier bytes (1 for none), over [data, data + size).
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);

}  // namespace Qorn::mcp::png_internal
