/*
 * Stresses the object system from four threads at once. Each round, a thread builds its own two
 * Scale objects, wires them to one shared source and writes their parameters in its own value
 * pool. It then runs the scheduler, looks the objects up, cuts a feed and removes both. Failures
 * are counted in an atomic rather than asserted inside the threads, and at the end the count must
 * be zero with only the shared object left alive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tesk/objects/scheduler.h"
#include "tesk/values/value_pool.h"
#include "tests/tesk/scene_test_support.h"

namespace {

using host_test::Scale;

class ConcurrencyTest : public host_test::HostTest {};

// Out downcasts the "out" output to a double parameter and reads it in the given context.
double Out(const Tessel::StrongPtr<Scale>& object, const Tessel::StrongPtr<Qorn::ValuePool>& context) {
  return Tessel::DynamicCast<Qorn::VValueParameter<double>>(object->getOutput("out"))
      ->getTypedValue(context);
}

// Four threads build, wire, write, update, walk and tear down scenes at once,
// all feeding from one shared source; every thread's results stay its own.
TEST_F(ConcurrencyTest, FourThreadsChangeTheSceneAtOnce) {
  constexpr int kThreads = 4, kRounds = 40;
  auto shared = MakeScale("Shared");
  std::atomic<int> failures{0};
  auto work = [&](int thread) {
    // Each thread has its own pool, so its gain writes and the results it reads back stay apart
    // from the other threads.
    auto pool = Qorn::ValuePool::create("Viewer" + std::to_string(thread));
    for (int round = 0; round < kRounds; ++round) {
      const std::string prefix = "T" + std::to_string(thread) + "_";
      auto a = Qorn::VObject::create<Scale>(prefix + "a");
      auto b = Qorn::VObject::create<Scale>(prefix + "b");
      if (b->attach("in", a, "out") != Qorn::VSlotContainer::kAttachAccepted) ++failures;
      // IsAccepted is enough for the shared feed, since it treats an already existing connection
      // as accepted too.
      if (!Qorn::VSlotContainer::IsAccepted(a->attach("tint", shared, "out"))) ++failures;
      a->getSlot("gain")->ownParameter()->setValueFromText(std::to_string(thread + 1), pool);
      b->getSlot("tint")->ownParameter()->setValueFromText("0.25", pool);
      Qorn::VScheduler::schedule(a, 0, pool);
      Qorn::VScheduler::runPending();
      // a: 1 * (thread + 1); b: that * 2.
      if (Out(b, pool) != 2.0 * (thread + 1)) ++failures;
      if (!Qorn::VManagedObject::find(typeid(Qorn::VObject), b->name()).lock()) ++failures;
      HostTest::All(typeid(Qorn::VObject));
      // The shared source's gain is written in the empty context while the other threads read
      // through its output.
      shared->getSlot("gain")->ownParameter()->setValueFromText(std::to_string(round % 5), {});
      // Cutting b's input must return its own parameter and leave the slot with no external owner.
      if (!b->mkUniqueParameterInput("in")) ++failures;
      if (b->getSlot("in")->getExternalOwner()) ++failures;
      a->remove();
      b->remove();
    }
  };
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) threads.emplace_back(work, thread);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Whatever the last rounds left pending is run before counting; only "Shared" may remain.
  Qorn::VScheduler::runPending();
  EXPECT_EQ(Qorn::VManagedObject::count(typeid(Qorn::VObject)), 1u);
}

}  // namespace
