#pragma once

#include <string>
#include <vector>

#include "tesk/core/reference.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"

namespace Qorn {

// One way to consume an object's output: a creator whose objects take it,
// through which input (connection->via()) and why. A class, as object.h
// declares it, though it is plain data.
class VAcception {
 public:
  Tessel::WeakPtr<VCreatorBase> creator;
  Tessel::WeakPtr<VConnectionInfo> connection;
  std::string output;  // the consumed output of the object
};

// The ways to consume an object's outputs.
class VAcceptList : public Tessel::ReferenceBase<VAcceptList> {
 public:
  // For each output of object (declaration order), each registered creator
  // whose quality lies in lo..hi (registration order) and each of its
  // connections that takes the output's value type: one acception. Never
  // empty as a pointer; the list may be. Hold the pointer while walking the
  // list: `for (auto& a : *getAcceptors(...))` walks a list already freed.
  static Tessel::StrongPtr<VAcceptList> getAcceptors(const Tessel::StrongPtr<VObject>& object,
                                                     int lo, int hi);

  const std::vector<VAcception>& acceptions() const { return acceptions_; }
  size_t size() const { return acceptions_.size(); }
  bool empty() const { return acceptions_.empty(); }
  auto begin() const { return acceptions_.begin(); }
  auto end() const { return acceptions_.end(); }

 private:
  std::vector<VAcception> acceptions_;
};

}  // namespace Qorn
