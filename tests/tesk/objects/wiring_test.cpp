/*
 * Covers how VSlotContainer wires objects together. The tests check every attach result code and
 * its message, refusal of cycles of any length, and how a fed input reads its source per context.
 * They also check what cutting a feed with mkUniqueParameterInput or removing the source leaves
 * behind, action inputs shared by wiring, and findUniqueOutputObject's single-provider rule. Out
 * reads a Scale's "out" as a double in a given context, defaulting to the empty one.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tesk/objects/slot_container.h"
#include "tests/tesk/scene_test_support.h"

namespace {

using Qorn::VSlotContainer;
using Code = VSlotContainer::AttachErrorCode;

class WiringTest : public host_test::HostTest {
 protected:
  static double Out(const Tessel::StrongPtr<host_test::Scale>& object,
                    const Tessel::StrongPtr<Qorn::ValuePool>& context = {}) {
    return Tessel::DynamicCast<Qorn::VValueParameter<double>>(object->getOutput("out"))
        ->getTypedValue(context);
  }
};

TEST_F(WiringTest, AttachReportsEveryOutcome) {
  auto a = MakeScale("A"), b = MakeScale("B"), gone = MakeScale("Gone");
  gone->remove();
  struct {
    const char* what;
    Tessel::StrongPtr<host_test::Scale> destination;
    const char* input;
    Tessel::StrongPtr<host_test::Scale> source;
    const char* output;
    Code expected;
  } kCases[] = {
      {"a new connection", b, "in", a, "out", VSlotContainer::kAttachAccepted},
      {"the same connection again", b, "in", a, "out", VSlotContainer::kAttachAlreadyConnected},
      {"an unknown input", b, "nope", a, "out", VSlotContainer::kAttachNoSuchInput},
      {"an unknown output", b, "gain", a, "nope", VSlotContainer::kAttachNoSuchOutput},
      {"an action output into a number", b, "gain", a, "Reset", VSlotContainer::kAttachTypeMismatch},
      {"back into the source", a, "in", b, "out", VSlotContainer::kAttachWouldCreateCycle},
      {"an object into itself", a, "gain", a, "out", VSlotContainer::kAttachWouldCreateCycle},
      {"a removed source", b, "gain", gone, "out", VSlotContainer::kAttachSourceGone},
      {"a second input of the same pair", b, "gain", a, "out", VSlotContainer::kAttachAccepted},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Code code = c.destination->attach(c.input, c.source, c.output);
    EXPECT_EQ(code, c.expected);
    // IsAccepted must be true exactly for Accepted and AlreadyConnected.
    EXPECT_EQ(VSlotContainer::IsAccepted(code),
              c.expected == VSlotContainer::kAttachAccepted ||
                  c.expected == VSlotContainer::kAttachAlreadyConnected);
  }
  // Refusals left the wiring as it was.
  EXPECT_EQ(b->getSlot("in")->getExternalOwner().get(), a.get());
  // The refused cycle attempts left a's "in" unfed.
  EXPECT_FALSE(a->getSlot("in")->getExternalOwner());
}

TEST_F(WiringTest, EveryCodeHasItsOwnMessage) {
  std::set<std::string> messages;
  // The loop assumes the codes run contiguously from Accepted to SourceGone. insert().second turns
  // false on a repeated message.
  for (int code = VSlotContainer::kAttachAccepted; code <= VSlotContainer::kAttachSourceGone; ++code) {
    std::string message = VSlotContainer::AttachErrorCodeMessage(static_cast<Code>(code));
    SCOPED_TRACE(message);
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(messages.insert(message).second);
  }
  // An unknown code still gets a message, naming the number.
  EXPECT_EQ(VSlotContainer::AttachErrorCodeMessage(static_cast<Code>(99)), "unknown attach result 99");
}

TEST_F(WiringTest, LongerCyclesAreRefusedToo) {
  auto a = MakeScale("A"), b = MakeScale("B"), c = MakeScale("C");
  ASSERT_EQ(b->attach("in", a, "out"), VSlotContainer::kAttachAccepted);
  ASSERT_EQ(c->attach("in", b, "out"), VSlotContainer::kAttachAccepted);
  // b reads a and c reads b, so feeding a from c would close a three-object loop.
  EXPECT_EQ(a->attach("gain", c, "out"), VSlotContainer::kAttachWouldCreateCycle);
  // Rewiring an input to another source is not a cycle.
  EXPECT_EQ(c->attach("in", a, "out"), VSlotContainer::kAttachAccepted);
  // The new attach replaced b as c's source.
  EXPECT_EQ(c->getSlot("in")->getExternalOwner().get(), a.get());
}

TEST_F(WiringTest, AFedInputReadsItsSourceThroughTheSameContext) {
  auto pool = Qorn::ValuePool::create("WiringViewer");
  auto a = MakeScale("A"), b = MakeScale("B");
  ASSERT_EQ(b->attach("in", a, "out"), VSlotContainer::kAttachAccepted);
  a->getSlot("in")->ownParameter()->setValueFromText("3", {});
  a->getSlot("in")->ownParameter()->setValueFromText("5", pool);  // "in" is not scoped: global
  Qorn::VScheduler::schedule(a, 0, {});
  // A runs once in each context.
  Qorn::VScheduler::schedule(a, 0, pool);
  Qorn::VScheduler::runPending();
  // A's output is per context; B reads it through whichever context it is asked.
  EXPECT_EQ(Out(a), 10.0);
  EXPECT_EQ(Out(a, pool), 10.0);
  EXPECT_EQ(Out(b), 20.0);
  a->getSlot("gain")->ownParameter()->setValueFromText("4", {});
  Qorn::VScheduler::runPending();  // the write scheduled A globally only
  // Globally A now reads 5 * 4 = 20, while the pool keeps the 10 from its earlier run.
  EXPECT_EQ(Out(a), 20.0);
  EXPECT_EQ(Out(a, pool), 10.0);
  // B's "in" reads A's output through the context it is asked in: 10 in the pool, 20 globally.
  EXPECT_EQ(b->getSlot("in")->getValueBase(pool)->toText(), "10");
  EXPECT_EQ(b->getSlot("in")->getValueBase({})->toText(), "20");
}

TEST_F(WiringTest, CuttingAFeedKeepsTheValueLastFed) {
  auto pool = Qorn::ValuePool::create("WiringViewer");
  auto a = MakeScale("A"), b = MakeScale("B");
  // "tint" keeps a value per context, "in" one value for all.
  ASSERT_EQ(b->attach("tint", a, "out"), VSlotContainer::kAttachAccepted);
  ASSERT_EQ(b->attach("in", a, "out"), VSlotContainer::kAttachAccepted);
  a->getSlot("gain")->ownParameter()->setValueFromText("3", {});
  // A runs only in the pool here, so its pool output is the 3 the comment below refers to.
  Qorn::VScheduler::schedule(a, 0, pool);
  Qorn::VScheduler::runPending();
  a->getSlot("gain")->ownParameter()->setValueFromText("5", {});
  Qorn::VScheduler::runPending();
  // A's output now reads 5 globally and 3 in the pool.
  struct {
    const char* input;
    const char* global;
    const char* inPool;
  } kCases[] = {{"tint", "5", "3"}, {"in", "5", "5"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    auto slot = b->getSlot(c.input);
    // Before the cut, both inputs read A's pool output of 3.
    ASSERT_EQ(slot->getValueBase(pool)->toText(), "3");
    // mkUniqueParameterInput returns the slot's own parameter, which the slot now uses in place of
    // the feed.
    auto own = b->mkUniqueParameterInput(c.input);
    ASSERT_TRUE(own);
    EXPECT_EQ(own.get(), slot->getParameter().get());
    EXPECT_FALSE(slot->getExternalOwner());
    EXPECT_FALSE(slot->isFed());
    // "tint" keeps the last fed value per context, 5 and 3. "in" keeps one value, the last fed 5,
    // in every context.
    EXPECT_EQ(slot->getValueBase({})->toText(), c.global);
    EXPECT_EQ(slot->getValueBase(pool)->toText(), c.inPool);
  }
  // The source's later changes no longer arrive.
  a->getSlot("gain")->ownParameter()->setValueFromText("7", {});
  Qorn::VScheduler::runPending();
  // A's gain of 7 no longer reaches B.
  EXPECT_EQ(b->getSlot("tint")->getValueBase({})->toText(), "5");
  // An unknown input name yields null.
  EXPECT_FALSE(b->mkUniqueParameterInput("nope"));
}

TEST_F(WiringTest, RemovingASourceCutsItsConsumersAndKeepsTheirValues) {
  auto a = MakeScale("A"), b = MakeScale("B"), c = MakeScale("C");
  ASSERT_EQ(b->attach("in", a, "out"), VSlotContainer::kAttachAccepted);
  ASSERT_EQ(c->attach("gain", a, "out"), VSlotContainer::kAttachAccepted);
  // a feeds c, so feeding a from c is refused before the removal.
  ASSERT_EQ(a->attach("in", c, "out"), VSlotContainer::kAttachWouldCreateCycle);
  Qorn::VScheduler::schedule(a, 0, {});
  Qorn::VScheduler::runPending();
  // After A's update its output read 2, the value each consumer must keep once cut.
  ASSERT_TRUE(a->remove());
  for (const auto& [consumer, input] : {std::pair{b, "in"}, std::pair{c, "gain"}}) {
    SCOPED_TRACE(consumer->name());
    auto slot = consumer->getSlot(input);
    EXPECT_FALSE(slot->getExternalOwner());
    EXPECT_FALSE(slot->isFed());
    EXPECT_EQ(slot->getValueBase({})->toText(), "2");
  }
}

TEST_F(WiringTest, ActionInputsWiredTogetherShareOneAction) {
  auto a = MakeScale("A"), b = MakeScale("B");
  ASSERT_EQ(b->attach("Reset", a, "Reset"), VSlotContainer::kAttachAccepted);
  // Both slots hold the same parameter, so either one emits the same action.
  EXPECT_EQ(b->getSlot("Reset")->getParameter().get(), a->getSlot("Reset")->getParameter().get());
  EXPECT_EQ(b->getSlot("Reset")->getExternalOwner().get(), a.get());
}

}  // namespace

namespace {

class UniqueOutputTest : public host_test::HostTest {};

TEST_F(UniqueOutputTest, OnlyASingleProviderIsFound) {
  using Qorn::VObject;
  const auto& kNumber = typeid(double);
  const auto& kAction = typeid(Tessel::StrongPtr<Qorn::VAction>);
  // No object exists yet, so no provider is found.
  EXPECT_FALSE(VObject::findUniqueOutputObject(kNumber));
  auto a = MakeScale("A");
  EXPECT_EQ(VObject::findUniqueOutputObject(kNumber).get(), a->getOutput("out").get());
  EXPECT_FALSE(VObject::findUniqueOutputObject(typeid(std::string)));
  auto b = MakeScale("B");
  EXPECT_FALSE(VObject::findUniqueOutputObject(kNumber));
  // The second argument leaves b out, so a is again the only provider.
  EXPECT_EQ(VObject::findUniqueOutputObject(kNumber, b).get(), a->getOutput("out").get());
  // A passthrough of a wired action is the same parameter, not a second provider.
  EXPECT_FALSE(VObject::findUniqueOutputObject(kAction));
  ASSERT_EQ(b->attach("Reset", a, "Reset"), VSlotContainer::kAttachAccepted);
  // After wiring, b's "Reset" is a's parameter, so a is the single provider.
  EXPECT_EQ(VObject::findUniqueOutputObject(kAction).get(), a->getOutput("Reset").get());
  b->remove();
  // Removing b leaves a as the only number provider.
  EXPECT_EQ(VObject::findUniqueOutputObject(kNumber).get(), a->getOutput("out").get());
}

}  // namespace
