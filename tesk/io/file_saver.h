#pragma once

#include <mutex>
#include <string>

#include "tesk/objects/saveable.h"

namespace Qorn::io {

// The base of every file format here: Save renders the bytes and writes them
// atomically (see WriteFileAtomically), keeping the reason of the last
// failure for lastError().
class FileSaver : public TeskSaver {
 public:
  using TeskSaver::TeskSaver;

  bool Save(const std::string& path, const Tessel::StrongPtr<ValuePool>& context) override;
  std::string lastError() const override;

 protected:
  // The file's bytes; false with error set when there is nothing to write.
  virtual bool Render(const Tessel::StrongPtr<ValuePool>& context, std::string& bytes, std::string& error) = 0;

 private:
  mutable std::mutex errorMutex_;
  std::string lastError_;
};

}  // namespace Qorn::io
