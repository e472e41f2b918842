#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Qorn::io {

// A file written in pieces that holds either its old contents or all of the
// new ones, never a part: the pieces go to a temporary file beside path,
// made at the first write, which commit() flushes to disk and renames over
// path. A file dropped before its commit (a failed write, a cancelled save)
// takes its temporary with it, and path is untouched.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  const std::string& path() const { return path_; }
  // Appends bytes. Returns false with error set when they cannot be
  // written, or an earlier write failed.
  bool write(std::string_view bytes, std::string& error);
  // Puts the bytes written under path. Returns false with error set, and
  // the temporary removed, when that fails.
  bool commit(std::string& error);

 private:
  bool create(std::string& error);
  bool fail(int savedErrno, std::string& error);

  std::string path_;
  std::string temporary_;
  int descriptor_ = -1;
  std::string failure_;  // once a write failed, every later one fails with it
};

// Writes bytes to path as one AtomicFile: path holds either its old contents
// or all of bytes. On failure path is untouched and error says why.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

// The points of an atomic write between which a crash leaves different
// files on disk: the temporary created, the bytes written to it, the bytes
// flushed, the temporary renamed over the target.
enum class AtomicWriteStep { kCreated, kWritten, kSynced, kRenamed };

// For tests that crash a write at a chosen point: called after each step
// with the step. Set it while no write is in progress; an empty function
// removes it.
void SetAtomicWriteHookForTesting(std::function<void(AtomicWriteStep)> hook);

}  // namespace Qorn::io
