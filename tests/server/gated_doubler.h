#pragma once

// A scene object whose computation the test holds open: it reports that it
// started, then works until the test opens its gate or its request is
// cancelled. For tests of what happens while a long computation runs.

#include <atomic>
#include <string>
#include <thread>

#include "tesk/core/work_monitor.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"

namespace tesk::test {

// What the test holds a computation with.
struct Gate {
  std::atomic<bool> started{false};
  std::atomic<bool> released{false};
};

// Doubles its input "Go" into "Result", slowly (see above).
class GatedDoubler : public Qorn::VObject {
 public:
  explicit GatedDoubler(Gate& gate) : gate_(gate) {
    addInput<int>("Go", 0, {.help = "The number to double", .min = 0, .max = 1000});
    result_ = addOutput<int>("Result", 0, {.help = "Go, doubled"});
  }

  Qorn::UpdateComputation prepareUpdate(const Tessel::StrongPtr<Qorn::ValuePool>& context) override {
    const int go = readInput<int>("Go", context);
    const Tessel::StrongPtr<GatedDoubler> self(this);
    return [self, go, context]() -> Qorn::UpdateCommit {
      Qorn::WorkTracker tracker(0, "doubling");
      self->gate_.started = true;
      self->gate_.started.notify_all();
      while (!self->gate_.released) {
        tracker.check();
        tracker.advance();
        std::this_thread::yield();
      }
      return [self, go, context] { self->result_->setValue(go * 2, context); };
    };
  }

 private:
  Gate& gate_;
  Tessel::StrongPtr<Qorn::VValueParameter<int>> result_;
};

// The creator "Test/<identifier>"; with GatedDoublerFactory(gate), its objects all wait at gate.
inline Qorn::CreatorInfo GatedDoublerInfo(const std::string& identifier = "GatedDoubler") {
  return {.name = "Test/" + identifier, .identifier = identifier, .category = "Test",
          .summary = "Doubles a number, slowly", .description = "For tests", .quality = 3000};
}
inline Qorn::VCreator::Factory GatedDoublerFactory(Gate& gate) {
  return [&gate](const Qorn::VCreationRequest& request) {
    return Tessel::StrongPtr<Qorn::VObject>(Qorn::VObject::create<GatedDoubler>(request.name, gate));
  };
}

}  // namespace tesk::test
