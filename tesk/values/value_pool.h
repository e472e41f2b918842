#pragma once

#include <cstdint>
#include <string>

#include "tesk/core/reference.h"

namespace Qorn {

// A named value context. Each viewer owns one (or shares another viewer's);
// a context-scoped parameter keeps one value per pool besides its global
// master. The empty pointer stands for the global context everywhere.
//
// Pool names are unique among the named pools: a taken name gets a numeric
// suffix as object names do. A pool is findable by name for as long as it
// lives, unless it withdrew its name.
class ValuePool : public Tessel::ReferenceBase<ValuePool> {
 public:
  // A new pool named proposedName, or proposedName with a suffix when taken.
  static Tessel::StrongPtr<ValuePool> create(const std::string& proposedName);
  // The live pool of that exact name, or an empty pointer. Thread-safe.
  static Tessel::WeakPtr<ValuePool> findValuePool(const std::string& name);

  ~ValuePool() override;

  // Gives up the name while the pool lives on (updates still queued for it
  // hold it): findValuePool no longer finds it, and create may hand the name
  // to a new pool. For a context whose viewer has left the scene.
  void withdrawName();

  const std::string& name() const { return name_; }
  // Unique for the life of the process (never reused), unlike addresses.
  uint64_t id() const { return id_; }

 private:
  ValuePool(std::string name, uint64_t id) : name_(std::move(name)), id_(id) {}

  const std::string name_;
  const uint64_t id_;
};

}  // namespace Qorn
