#pragma once

#include <mutex>
#include <string>

#include "tesk/io/atomic_file.h"
#include "tesk/objects/saveable.h"

namespace Qorn::io {

// The base of every file format here: Save writes the file's bytes as an
// AtomicFile, so a failed or cancelled save leaves nothing under the path,
// keeping the reason of the last failure for lastError().
class FileSaver : public TeskSaver {
 public:
  using TeskSaver::TeskSaver;

  bool Save(const std::string& path, const Tessel::StrongPtr<ValuePool>& context) override;
  std::string lastError() const override;

 protected:
  // Writes the file's bytes to file, in as many pieces as suit the format;
  // false with error set when there is nothing to write or a write fails.
  // The file is made at the first write, so nothing to write leaves none.
  virtual bool Write(const Tessel::StrongPtr<ValuePool>& context, AtomicFile& file, std::string& error) = 0;

 private:
  mutable std::mutex errorMutex_;
  std::string lastError_;
};

}  // namespace Qorn::io
