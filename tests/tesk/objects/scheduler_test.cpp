/*
 * Checks VScheduler. schedule queues an object's update with a delay and a context, and runPending
 * runs the due entries, returns how many ran and brings downstream consumers along in dependency
 * order. Log records each update by object name and each action handler as "name:Reset". take()
 * returns the log and clears it, so each check sees only its own run. Wire asserts that a
 * connection is accepted, and Fire emits the action held in an object's "Reset" slot.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tesk/objects/scheduler.h"
#include "tests/tesk/scene_test_support.h"

namespace {

using host_test::Log;
using Strings = std::vector<std::string>;

class SchedulerTest : public host_test::HostTest {
 protected:
  static void Wire(const Tessel::StrongPtr<host_test::Scale>& destination, const char* input,
                   const Tessel::StrongPtr<host_test::Scale>& source) {
    ASSERT_EQ(destination->attach(input, source, "out"), Qorn::VSlotContainer::kAttachAccepted);
  }
  static void Fire(const Tessel::StrongPtr<host_test::Scale>& object,
                   const Tessel::StrongPtr<Qorn::ValuePool>& context = {}) {
    // Fire reads the "Reset" value in the context and casts it to the typed value holding the
    // action pointer. The cast assumes "Reset" holds that type. It then emits the action with the
    // parameter as its source.
    auto parameter = object->getSlot("Reset")->getParameter();
    auto value = parameter->getValue(context);
    auto action =
        static_cast<const Qorn::VTypedValueBase<Tessel::StrongPtr<Qorn::VAction>>&>(*value).getValue();
    action->emitAction(context, parameter);
  }
};

TEST_F(SchedulerTest, UpdatesRunOnceInDependencyOrder) {
  // Made consumers first, so registration order alone would be wrong:
  // A feeds B and C, which both feed D; E stands apart.
  auto d = MakeScale("D"), c = MakeScale("C"), b = MakeScale("B"), a = MakeScale("A");
  // E is registered last and wired to nothing.
  auto e = MakeScale("E");
  Wire(b, "in", a);
  Wire(c, "in", a);
  Wire(d, "in", b);
  Wire(d, "gain", c);
  // This discards anything logged so far, so the first case sees only its own updates.
  Log().take();
  struct {
    const char* what;
    std::vector<Tessel::StrongPtr<host_test::Scale>> scheduled;
    Strings expected;
  } kCases[] = {
      {"the root brings everything downstream along", {a}, {"A", "C", "B", "D"}},
      {"a root and its consumers still update once each", {d, b, a, c, a}, {"A", "C", "B", "D"}},
      {"a middle object updates what it feeds only", {c}, {"C", "D"}},
      {"the last object alone", {d}, {"D"}},
      {"ties go by registration order", {e, c}, {"C", "D", "E"}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    for (const auto& object : k.scheduled) Qorn::VScheduler::schedule(object, 0, {});
    // The second runPending returns 0, showing that duplicate schedules collapsed and nothing
    // stayed queued.
    EXPECT_EQ(Qorn::VScheduler::runPending(), k.expected.size());
    EXPECT_EQ(Log().take(), k.expected);
    EXPECT_EQ(Qorn::VScheduler::runPending(), 0u);  // nothing ran twice
  }
  // The values followed the wiring: A = 1*2, B = C = 2*2, D = 4*4.
  EXPECT_EQ(d->getSlot("gain")->getValueBase({})->toText(), "4");
  EXPECT_EQ(Tessel::DynamicCast<Qorn::VValueParameter<double>>(d->getOutput("out"))->getTypedValue({}),
            16.0);
}

TEST_F(SchedulerTest, ARequestWithoutPropagationUpdatesTheObjectAlone) {
  auto a = MakeScale("A"), b = MakeScale("B");
  Wire(b, "in", a);
  Log().take();
  // Passing false as the request's second argument keeps the update to A alone; true brings B
  // along.
  a->request(Qorn::VRequest({}, false), 0);
  Qorn::VScheduler::runPending();
  EXPECT_EQ(Log().take(), Strings{"A"});
  a->request(Qorn::VRequest({}, true), 0);
  Qorn::VScheduler::runPending();
  EXPECT_EQ(Log().take(), (Strings{"A", "B"}));
}

TEST_F(SchedulerTest, ParameterWritesScheduleTheirOwner) {
  auto a = MakeScale("A"), b = MakeScale("B");
  Wire(b, "in", a);
  // Any work left from wiring is run first so the log only shows what the write causes.
  Qorn::VScheduler::runPending();
  Log().take();
  // Writing B's gain schedules B. Nothing is downstream of B, so only B runs.
  ASSERT_TRUE(b->getSlot("gain")->ownParameter()->setValueFromText("3", {}));
  Qorn::VScheduler::runPending();
  EXPECT_EQ(Log().take(), Strings{"B"});
}

TEST_F(SchedulerTest, DelayedWorkWaitsForItsTime) {
  auto a = MakeScale("A");
  Log().take();
  // With a delay of 3600 the entry is not due; it stays queued and counted.
  Qorn::VScheduler::schedule(a, 3600, {});
  EXPECT_EQ(Qorn::VScheduler::runPending(), 0u);
  EXPECT_EQ(Qorn::VScheduler::pendingCount(), 1u);
  // Scheduling it again without delay brings the one entry forward.
  Qorn::VScheduler::schedule(a, 0, {});
  EXPECT_EQ(Qorn::VScheduler::pendingCount(), 1u);
  EXPECT_EQ(Qorn::VScheduler::runPending(), 1u);
  EXPECT_EQ(Qorn::VScheduler::pendingCount(), 0u);
}

TEST_F(SchedulerTest, RemovedObjectsDoNotUpdate) {
  auto a = MakeScale("A");
  Log().take();
  Qorn::VScheduler::schedule(a, 0, {});
  // Removing the object after scheduling it means the entry runs nothing and is not counted.
  a->remove();
  EXPECT_EQ(Qorn::VScheduler::runPending(), 0u);
  EXPECT_TRUE(Log().take().empty());
}

TEST_F(SchedulerTest, AnActionRunsItsHandlerOnceOnTheNextUpdate) {
  auto pool = Qorn::ValuePool::create("ActionViewer");
  auto a = MakeScale("A");
  Qorn::VScheduler::runPending();
  Log().take();
  // Firing only marks the action; the handler waits for the next runPending.
  Fire(a);
  EXPECT_TRUE(Log().take().empty());  // nothing runs before the update step
  Qorn::VScheduler::runPending();
  // The handler runs before the object's own update.
  EXPECT_EQ(Log().take(), (Strings{"A:Reset", "A"}));
  Qorn::VScheduler::schedule(a, 0, {});
  Qorn::VScheduler::runPending();
  // The firing was consumed, so a plain update does not rerun the handler.
  EXPECT_EQ(Log().take(), Strings{"A"});
  // Two firings before one update run the handler once, in the firing's context.
  Fire(a, pool);
  Fire(a, pool);
  Qorn::VScheduler::runPending();
  // The log is the same as after one firing.
  EXPECT_EQ(Log().take(), (Strings{"A:Reset", "A"}));
}

TEST_F(SchedulerTest, ASharedActionRunsEveryHandlerOnce) {
  auto a = MakeScale("A"), b = MakeScale("B");
  // Attaching B's "Reset" to A's makes both use A's action.
  ASSERT_EQ(b->attach("Reset", a, "Reset"), Qorn::VSlotContainer::kAttachAccepted);
  Qorn::VScheduler::runPending();
  Log().take();
  Fire(b);  // b's input is a's action
  b->request(Qorn::VRequest({}, true), 0);
  Qorn::VScheduler::runPending();
  // Both owners' handlers run once, each before its own update, and the following runPending finds
  // nothing left.
  EXPECT_EQ(Log().take(), (Strings{"A:Reset", "A", "B:Reset", "B"}));
  Qorn::VScheduler::runPending();
  EXPECT_TRUE(Log().take().empty());
}

}  // namespace
