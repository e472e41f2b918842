#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Qorn::io {

// Writes bytes to path so that path holds either its old contents or all of
// the new ones, never a part: the bytes go to a temporary file beside path,
// which is flushed to disk and then renamed over path. On failure the
// temporary file is removed, path is untouched, and error says why.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

// The points of a WriteFileAtomically between which a crash leaves different
// files on disk: the temporary created, the bytes written to it, the bytes
// flushed, the temporary renamed over the target.
enum class AtomicWriteStep { kCreated, kWritten, kSynced, kRenamed };

// For tests that crash a write at a chosen point: called after each step
// with the step. Set it while no write is in progress; an empty function
// removes it.
void SetAtomicWriteHookForTesting(std::function<void(AtomicWriteStep)> hook);

}  // namespace Qorn::io
