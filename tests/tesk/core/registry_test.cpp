/*
 * Tests the managed-object registry: name allocation with numeric suffixes, exact lookup per
 * registration type, ownership by the registry, repeated registration and removal, and traversal
 * filtered by quality. Registrations go under the local TestKey type so that scene objects
 * registered under other types stay out of the counts. RegistryTest keeps each registered Thing
 * and unregisters it in TearDown, so names do not leak into the next test. NameCollector records
 * the names traverse passes to apply and can end the walk early by returning false. ObjectNameTest
 * checks the same naming rules through scene objects.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tesk/core/managed_object.h"
#include "tests/tesk/scene_test_support.h"

namespace {

using Qorn::VManagedObject;

// A registration type of this test's own, so scene objects do not interfere.
struct TestKey {};

// A managed object with nothing of its own; only its registration matters here.
class Thing : public VManagedObject {};

class NameCollector : public Qorn::VManagedObjectIterator {
 public:
  // With no limit given, the collector never stops the walk.
  explicit NameCollector(size_t stopAfter = std::numeric_limits<size_t>::max())
      : stopAfter_(stopAfter) {}
  bool apply(int, const Tessel::StrongPtr<VManagedObject>&, const std::string& name) override {
    names.push_back(name);
    // Returning false after the stopAfter_-th name ends the traversal; with a limit of 2, a walk
    // over a, b, c, d stops after b.
    return names.size() < stopAfter_;
  }
  std::vector<std::string> names;

 private:
  size_t stopAfter_;
};

class RegistryTest : public ::testing::Test {
 public:
  // Returns the name the registry actually gave, which may differ from the proposed one.
  std::string Register(const std::string& name, int quality = 0) {
    auto thing = Tessel::MakeStrong<Thing>();
    things_.push_back(thing);
    return VManagedObject::registerObject(thing, typeid(TestKey), name, quality);
  }
  std::vector<std::string> Names(int lo, int hi) {
    NameCollector collector;
    VManagedObject::traverse(typeid(TestKey), collector, lo, hi);
    return collector.names;
  }

 protected:
  void TearDown() override {
    // Unregisters every kept object to free its name; for an object a test has already
    // unregistered, this second call changes nothing, as a later test shows.
    for (auto& thing : things_) thing->unregisterObject();
  }
  std::vector<Tessel::StrongPtr<Thing>> things_;
};

TEST_F(RegistryTest, TakenNamesGetTheSmallestFreeSuffix) {
  struct {
    const char* proposed;
    const char* expected;
  } kCases[] = {{"Sphere", "Sphere"},   {"Sphere", "Sphere1"}, {"Sphere", "Sphere2"},
                {"Sphere1", "Sphere11"}, {"", "Object"},       {"", "Object1"},
                {"a\x1F" "b", "a\x1F" "b"}, {"a\x1F" "b", "a\x1F" "b1"}};
  // The cases share one registry and run in order, so each depends on the ones before: the third
  // Sphere gets 2, Sphere1 is already taken and becomes Sphere11, and an empty name falls back to
  // Object.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.proposed);
    EXPECT_EQ(Register(c.proposed), c.expected);
  }
}

TEST_F(RegistryTest, FindMatchesTheExactNameOnly) {
  Register("Grid");
  Register("Grid");
  // The first registration keeps the plain name and the second gets suffix 1.
  EXPECT_EQ(VManagedObject::find(typeid(TestKey), "Grid").lock().get(), things_[0].get());
  EXPECT_EQ(VManagedObject::find(typeid(TestKey), "Grid1").lock().get(), things_[1].get());
  // Lookup is case-sensitive and does not match prefixes.
  EXPECT_FALSE(VManagedObject::find(typeid(TestKey), "grid").lock());
  EXPECT_FALSE(VManagedObject::find(typeid(TestKey), "Gri").lock());
  // Registered under another type, the name is not there.
  EXPECT_FALSE(VManagedObject::find(typeid(Qorn::VObject), "Grid").lock());
}

TEST_F(RegistryTest, RegistryKeepsObjectsAliveUntilUnregistered) {
  Tessel::WeakPtr<VManagedObject> weak;
  {
    auto thing = Tessel::MakeStrong<Thing>();
    // Once this scope ends, only the registry holds the object.
    VManagedObject::registerObject(thing, typeid(TestKey), "Kept", 0);
    weak = Tessel::WeakPtr<VManagedObject>(thing);
  }
  ASSERT_TRUE(weak.lock());
  EXPECT_TRUE(weak.lock()->unregisterObject());
  // Unregistering drops the registry's reference, and with no other owner the object is destroyed.
  EXPECT_FALSE(weak.lock());
  EXPECT_FALSE(VManagedObject::find(typeid(TestKey), "Kept").lock());
  // The freed name is given out again as it stands.
  EXPECT_EQ(Register("Kept"), "Kept");
}

TEST_F(RegistryTest, SecondRegistrationAndSecondUnregistrationChangeNothing) {
  auto thing = Tessel::MakeStrong<Thing>();
  things_.push_back(thing);
  EXPECT_EQ(VManagedObject::registerObject(thing, typeid(TestKey), "Once", 7), "Once");
  // A second registration returns the first name and keeps the first quality.
  EXPECT_EQ(VManagedObject::registerObject(thing, typeid(TestKey), "Twice", 9), "Once");
  EXPECT_EQ(thing->quality(), 7);
  EXPECT_EQ(VManagedObject::count(typeid(TestKey)), 1u);
  EXPECT_TRUE(thing->unregisterObject());
  // Only the first unregister reports a change, and the object keeps its name afterwards.
  EXPECT_FALSE(thing->unregisterObject());
  EXPECT_EQ(thing->name(), "Once");
}

TEST_F(RegistryTest, TraverseVisitsTheQualityRangeInRegistrationOrder) {
  Register("outdated", -3000);
  Register("experimental", -1);
  Register("beta", 0);
  Register("beta-top", 999);
  Register("simple", 5000);
  // Both bounds are inclusive, and a range with lo above hi selects nothing.
  const int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  struct {
    int lo, hi;
    std::vector<std::string> expected;
  } kCases[] = {
      {kMin, kMax, {"outdated", "experimental", "beta", "beta-top", "simple"}},
      {0, kMax, {"beta", "beta-top", "simple"}},
      {-1, 0, {"experimental", "beta"}},
      {kMin, -1, {"outdated", "experimental"}},
      {1000, 4999, {}},
      {5000, 5000, {"simple"}},
      {1, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    EXPECT_EQ(Names(c.lo, c.hi), c.expected);
  }
}

TEST_F(RegistryTest, TraverseStopsWhenApplyReturnsFalse) {
  for (const char* name : {"a", "b", "c", "d"}) Register(name);
  NameCollector collector(2);
  // The range 0..0 covers all four names, because Register defaults quality to 0.
  VManagedObject::traverse(typeid(TestKey), collector, 0, 0);
  EXPECT_EQ(collector.names, (std::vector<std::string>{"a", "b"}));
}

TEST_F(RegistryTest, ApplyMayChangeTheRegistryWhileTraversing) {
  Register("first");
  Register("second");
  struct Changer : Qorn::VManagedObjectIterator {
    RegistryTest* test;
    std::vector<std::string> names;
    bool apply(int, const Tessel::StrongPtr<VManagedObject>& object,
               const std::string& name) override {
      names.push_back(name);
      // Unregistering the visited object and registering a new one inside apply must not upset the
      // walk.
      object->unregisterObject();
      test->Register("added-" + name);
      return true;
    }
  } changer;
  changer.test = this;
  VManagedObject::traverse(typeid(TestKey), changer, 0, 0);
  // The walk runs on a snapshot: additions made during it are not visited.
  EXPECT_EQ(changer.names, (std::vector<std::string>{"first", "second"}));
  // Afterwards only the added objects remain, in the order they were registered.
  EXPECT_EQ(Names(0, 0), (std::vector<std::string>{"added-first", "added-second"}));
}

class ObjectNameTest : public host_test::HostTest {};

TEST_F(ObjectNameTest, BaseNameIsThePartAfterTheLastSeparator) {
  struct {
    const char* name;
    const char* base;
  } kCases[] = {{"plain", "plain"},
                {"p\x1F" "Slice", "Slice"},
                {"p\x1F" "q\x1F" "Slice", "Slice"},
                {"ends\x1F", ""},
                {"with space/and:punct", "with space/and:punct"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The base name is the text after the last 0x1F byte, and it is empty when the name ends with
    // one; slash, colon and space are not separators.
    auto object = MakeScale(c.name);
    EXPECT_EQ(object->name(), c.name);
    EXPECT_EQ(object->BaseName(), c.base);
  }
}

TEST_F(ObjectNameTest, ObjectsAreFoundByNameUntilRemoved) {
  auto first = MakeScale("Scale");
  auto second = MakeScale("Scale");
  EXPECT_EQ(second->name(), "Scale1");
  auto found = Qorn::VManagedObject::find(typeid(Qorn::VObject), "Scale1").lock();
  EXPECT_EQ(found.get(), second.get());
  EXPECT_TRUE(second->remove());
  // Removal reports a change only once, and the removed object is no longer found by its name.
  EXPECT_FALSE(second->remove());
  EXPECT_TRUE(second->isRemoved());
  EXPECT_FALSE(Qorn::VManagedObject::find(typeid(Qorn::VObject), "Scale1").lock());
}

}  // namespace
