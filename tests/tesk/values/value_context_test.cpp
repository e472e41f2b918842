/*
 * Checks how values behave across contexts. Value pools get unique names and can be found only
 * while alive. A context-scoped parameter reads its master value from any pool until that pool
 * gets its own copy, by a write through it or by makeLocal. An unscoped parameter ignores the
 * pool. notifyValueChange accepts only values of the parameter's own type. A parameter owned by a
 * scene object accepts writes only while the object is in the scene.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tesk/values/parameter.h"
#include "tesk/values/value_pool.h"
#include "tests/tesk/scene_test_support.h"

namespace {

using Qorn::ValuePool;
using Pool = Tessel::StrongPtr<ValuePool>;

TEST(ValuePoolTest, NamesAreUniqueAndFindableWhileThePoolLives) {
  Pool a = ValuePool::create("PoolTestViewer");
  Pool b = ValuePool::create("PoolTestViewer");
  EXPECT_EQ(a->name(), "PoolTestViewer");
  // A second pool asking for a taken name gets a numeric suffix. Lookup is by exact,
  // case-sensitive name.
  EXPECT_EQ(b->name(), "PoolTestViewer1");
  EXPECT_NE(a->id(), b->id());
  EXPECT_EQ(ValuePool::findValuePool("PoolTestViewer1").lock().get(), b.get());
  EXPECT_FALSE(ValuePool::findValuePool("poolTestViewer").lock());
  // findValuePool hands back a weak handle that no longer locks once the last strong pointer to
  // the pool is gone.
  b.reset();
  EXPECT_FALSE(ValuePool::findValuePool("PoolTestViewer1").lock());
}

// A sequence of writes to one context-scoped parameter, with what each
// context reads after every step: global, pool A, pool B.
TEST(ContextScopedParameterTest, PoolsFallBackToTheMasterUntilTheyOwnACopy) {
  Pool a = ValuePool::create("A"), b = ValuePool::create("B");
  auto parameter = Tessel::MakeStrong<Qorn::VValueParameter<double>>("opacity", 1.0);
  parameter->setContextScoped(true);
  enum Context { kGlobal, kA, kB };
  enum Action { kWrite, kMakeLocal };
  // The empty pool stands for the global context.
  auto pool = [&](Context c) { return c == kA ? a : c == kB ? b : Pool(); };
  struct {
    const char* step;
    Action action;
    Context context;
    const char* text;
    const char* global;
    const char* readA;
    const char* readB;
  } kSteps[] = {
      {"global write reaches every pool without a copy", kWrite, kGlobal, "0.5", "0.5", "0.5", "0.5"},
      {"first write through A gives A its copy", kWrite, kA, "0.25", "0.5", "0.25", "0.5"},
      {"a later global write no longer reaches A", kWrite, kGlobal, "0.75", "0.75", "0.25", "0.75"},
      {"a render through B gives B its copy", kMakeLocal, kB, "", "0.75", "0.25", "0.75"},
      {"so the next global write reaches neither", kWrite, kGlobal, "0.1", "0.1", "0.25", "0.75"},
      {"a write through B changes B only", kWrite, kB, "0.9", "0.1", "0.25", "0.9"},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.step);
    if (s.action == kWrite)
      ASSERT_TRUE(parameter->setValueFromText(s.text, pool(s.context)));
    else
      parameter->makeLocal(pool(s.context));
    EXPECT_EQ(parameter->getValueAsText({}), s.global);
    EXPECT_EQ(parameter->getValueAsText(a), s.readA);
    EXPECT_EQ(parameter->getValueAsText(b), s.readB);
  }
}

TEST(ContextScopedParameterTest, LocalValuesExistOnlyForPoolsWithACopy) {
  Pool a = ValuePool::create("A"), b = ValuePool::create("B");
  auto parameter = Tessel::MakeStrong<Qorn::VValueParameter<int>>("level", 3);
  parameter->setContextScoped(true);
  ASSERT_TRUE(parameter->setValue(5, a));
  EXPECT_EQ(parameter->getLocalValue(a)->toText(), "5");
  // B has no local copy, so getLocalValue returns null. With the third argument true it returns
  // the master's 3 instead. getValueAsText with the same flag gives empty text for B, but A's own
  // 5.
  EXPECT_FALSE(parameter->getLocalValue(b));
  EXPECT_EQ(parameter->getLocalValue(b, "", true)->toText(), "3");
  EXPECT_EQ(parameter->getLocalValue({})->toText(), "3");
  EXPECT_EQ(parameter->getValueAsText(b, "", true), "");
  EXPECT_EQ(parameter->getValueAsText(a, "", true), "5");
  // A pool that dies takes its copy with it; a new pool of that name starts afresh.
  const std::string name = a->name();
  // Dropping the pool drops A's copy. The new pool of the same name reads the master's 3, not 5.
  a.reset();
  Pool again = ValuePool::create(name);
  EXPECT_EQ(parameter->getTypedValue(again), 3);
}

TEST(ContextScopedParameterTest, UnscopedParametersHoldOneValueForEveryContext) {
  Pool a = ValuePool::create("A");
  auto parameter = Tessel::MakeStrong<Qorn::VValueParameter<std::string>>("label", "x");
  ASSERT_TRUE(parameter->setValueFromText("through a pool", a));
  EXPECT_EQ(parameter->getValueAsText({}), "through a pool");
  EXPECT_EQ(parameter->getLocalValue(a)->toText(), "through a pool");
  // On an unscoped parameter, makeLocal has no effect, so the later global write is what A reads.
  parameter->makeLocal(a);
  ASSERT_TRUE(parameter->setValueFromText("global", {}));
  EXPECT_EQ(parameter->getValueAsText(a), "global");
}

TEST(ParameterTest, NotifyRefusesValuesOfAnotherType) {
  auto parameter = Tessel::MakeStrong<Qorn::VValueParameter<double>>("x", 1.0);
  // A value of another type, or a null value, is refused and leaves 1.0 in place. A double is
  // stored.
  EXPECT_FALSE(parameter->notifyValueChange(Qorn::MakeValue<int>(2), {}));
  EXPECT_FALSE(parameter->notifyValueChange({}, {}));
  EXPECT_TRUE(parameter->notifyValueChange(Qorn::MakeValue<double>(2), {}));
  EXPECT_EQ(parameter->getTypedValue({}), 2.0);
}

class OwnedParameterTest : public host_test::HostTest {};

TEST_F(OwnedParameterTest, WritesPublishUntilTheOwnerLeavesTheScene) {
  auto scale = MakeScale("Owner");
  auto gain = Tessel::DynamicCast<Qorn::VValueParameter<double>>(
      scale->getSlot("gain")->ownParameter());
  ASSERT_TRUE(gain);
  EXPECT_EQ(gain->owner().get(), scale.get());
  EXPECT_TRUE(gain->setValue(3.0, {}));
  // Writing a value equal to the current one still reports success.
  EXPECT_TRUE(gain->setValue(3.0, {}));  // an equal value publishes again
  scale->remove();
  // Once the owner is removed, text and typed writes both fail and the parameter keeps its last
  // value of 3.
  EXPECT_FALSE(gain->setValue(4.0, {}));
  EXPECT_FALSE(gain->setValueFromText("4", {}));
  EXPECT_EQ(gain->getTypedValue({}), 3.0);
}

}  // namespace
