#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Qorn::io {

// True when bytes start with the gzip magic (0x1f 0x8b).
bool IsGzip(std::string_view bytes);

// Inflates gzip (or zlib) data into out. Refuses, with error set, data that
// is damaged, ends early, or would inflate to more than limit bytes: the
// output grows with what the data really holds, never by a size it claims.
bool Gunzip(std::string_view compressed, size_t limit, std::string& out, std::string& error);

}  // namespace Qorn::io
