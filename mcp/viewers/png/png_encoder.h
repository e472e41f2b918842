#pragma once

#include <cstdint>
#include <vector>

namespace fpng {

// Encodes an image as a complete PNG file: `height` rows of `width` pixels,
// top-down, each pixel `channels` bytes (3: RGB, 4: RGBA, 8 bits each).
// `out` receives exactly the PNG bytes; its earlier contents are overwritten
// and its capacity is kept, so a caller that passes the same vector again
// saves the allocation. No flag changes the output; `flags` is accepted for
// the callers that pass one.
//
// Returns false, with `out` empty, when pixels is null, channels is not 3 or
// 4, a dimension is 0 or above 2^31-1, or the image is too large for a PNG of
// one 2 GiB image-data chunk. Safe to call from several threads at once.
bool fpng_encode_image_to_memory(const void* pixels, uint32_t width, uint32_t height,
                                 uint32_t channels, std::vector<uint8_t>& out, uint32_t flags = 0);

}  // namespace fpng
