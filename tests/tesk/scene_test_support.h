/*
 * Holds support shared by host tests: one process-wide log of update and action entries, a Scale
 * test object that writes to it, and a fixture that clears it after each test. Scale computes its
 * context-scoped output from two inputs on every update and logs its base name. It logs
 * "name:input" when an action fires. The log's add and take are locked by one mutex, so adds and
 * takes from different threads do not interleave. The fixture can also list every managed object
 * of a given type.
 */
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"
#include "tesk/values/action.h"
#include "tests/support/scene_fixture.h"

namespace host_test {

// The order in which objects updated or ran actions, shared by the test objects.
class UpdateLog {
 public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Hands back everything logged so far and leaves the log empty, so each take sees only entries
    // made since the last one.
    return std::exchange(entries_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

inline UpdateLog& Log() {
  // A function-local static gives every test object one shared log, made on first use.
  static UpdateLog log;
  return log;
}

// out = in * gain, per context; logs "<name>" on every update.
class Scale : public Qorn::VObject {
 public:
  // out and tint are context-scoped, so each value pool can hold its own result. The Reset action
  // also gets a passthrough output. With the defaults, out becomes 1 * 2 = 2.
  Scale() {
    addInput<double>("in", 1.0, {.help = "The number to scale"});
    addInput<double>("gain", 2.0, {.help = "The factor", .min = -10.0, .max = 10.0});
    addInput<double>("tint", 0.5, {.contextScoped = true});
    out_ = addOutput<double>("out", 0.0, {.help = "in times gain", .contextScoped = true});
    addAction("Reset", {.help = "Sets gain back to 2"});
    addPassthroughOutput("Reset");
  }
  void update(const Tessel::StrongPtr<Qorn::ValuePool>& context) override {
    Log().add(BaseName());
    out_->setValue(readInput<double>("in", context) * readInput<double>("gain", context), context);
  }
  void actionFired(const std::string& input, const Tessel::StrongPtr<Qorn::ValuePool>&) override {
    Log().add(BaseName() + ":" + input);
  }

 private:
  Tessel::StrongPtr<Qorn::VValueParameter<double>> out_;
};

// The host's own tests: SceneTest's clean scene, and an empty update log.
class HostTest : public tesk::test::SceneTest {
 protected:
  void TearDown() override {
    tesk::test::SceneTest::TearDown();
    // The log is cleared after the base teardown, so entries made while the scene is torn down do
    // not leak into the next test.
    Log().take();
  }

  static std::vector<Tessel::StrongPtr<Qorn::VManagedObject>> All(const std::type_info& type) {
    struct Collector : Qorn::VManagedObjectIterator {
      std::vector<Tessel::StrongPtr<Qorn::VManagedObject>> objects;
      bool apply(int, const Tessel::StrongPtr<Qorn::VManagedObject>& object,
                 const std::string&) override {
        objects.push_back(object);
        return true;
      }
    } collector;
    // Passes the full int range as both bounds. The collector returns true for every object it is
    // handed.
    Qorn::VManagedObject::traverse(type, collector, std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max());
    return collector.objects;
  }

  static Tessel::StrongPtr<Scale> MakeScale(const std::string& name) {
    return Qorn::VObject::create<Scale>(name);
  }
};

}  // namespace host_test
