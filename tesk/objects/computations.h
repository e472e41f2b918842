#pragma once

#include <functional>
#include <vector>

#include "tesk/core/reference.h"

namespace Qorn {

class VObject;

// The long part of an object's update: it runs without the scene lock on what
// the object read under it (stored values never change in place, so that is
// a stable snapshot) and returns the commit, which publishes the outputs
// under the lock again. Meanwhile every other thread reads the committed
// scene. It may throw WorkCancelled; then nothing is published.
using UpdateCommit = std::function<void()>;
using UpdateComputation = std::function<UpdateCommit()>;

// The objects whose computations run at the moment, process-wide. The update
// step claims an object before updating it, so one object is computed by one
// thread at a time and commits follow the order of the changes that asked for
// them. None of these may be called while holding the scene lock: the
// computation waited for needs it to commit.
class Computations {
 public:
  // Waits while another thread computes object, then holds it until release.
  static void claim(const VObject* object);
  // Claims object unless another thread computes it; false then.
  static bool tryClaim(const VObject* object);
  static void release(const VObject* object);

  // Runs computation as object's, so that waiters hear its progress; returns
  // its commit.
  static UpdateCommit run(const VObject* object, const UpdateComputation& computation);

  // Waits until no object in objects, nor any object upstream of them, is
  // being computed: what a drawing of them would show is then committed. The
  // waiting thread's work monitor hears the progress of what it waits for,
  // and its cancellation ends the wait with WorkCancelled.
  static void waitFor(const std::vector<Tessel::StrongPtr<VObject>>& objects);
};

}  // namespace Qorn
