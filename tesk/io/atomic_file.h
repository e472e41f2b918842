#pragma once

#include <string>
#include <string_view>

namespace Qorn::io {

// Writes bytes to path so that path holds either its old contents or all of
// the new ones, never a part: the bytes go to a temporary file beside path,
// which is flushed to disk and then renamed over path. On failure the
// temporary file is removed, path is untouched, and error says why.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace Qorn::io
