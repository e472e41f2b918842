/*
 * Registers five object creators for Scale, each with its own quality and one accepted input type.
 * The tests then check three things against them: how getAcceptors matches a source's outputs to
 * creators by type within a quality range, how create names and stamps objects, and how
 * createChild names and wires a child, or makes nothing when wiring fails or the creator is gone.
 * Creators are registered in SetUp and kept by KeepCreator for the fixture's lifetime.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tesk/objects/accept_list.h"
#include "tesk/objects/creator.h"
#include "tests/tesk/scene_test_support.h"

namespace {

using host_test::Scale;
using Strings = std::vector<std::string>;
// Using the int limits makes the first case cover every quality.
constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();

class CreatorTest : public host_test::HostTest {
 protected:
  // Qualities are Doubler 3000, OldGain -500, Texts 5000, Broken 100 and Buttons 1000. Texts wants
  // a string, which Scale does not output, so it never appears. Broken names an input that does
  // not exist, so it is listed but cannot be wired.
  void SetUp() override {
    Register({.name = "Test/Doubler", .identifier = "Doubler", .category = "Compute",
              .quality = 3000, .accepts = {{&typeid(double), "in", "doubles the number"}}});
    Register({.name = "Test/OldGain", .identifier = "OldGain", .category = "Compute",
              .quality = -500, .accepts = {{&typeid(double), "gain", "uses it as a factor"}}});
    Register({.name = "Test/Texts", .identifier = "Texts", .category = "Display",
              .quality = 5000, .accepts = {{&typeid(std::string), "in", "shows text"}}});
    Register({.name = "Test/Broken", .identifier = "Broken", .quality = 100,
              .accepts = {{&typeid(double), "no such input", "cannot be wired"}}});
    Register({.name = "Test/Buttons", .identifier = "Buttons", .quality = 1000,
              .accepts = {{&typeid(Tessel::StrongPtr<Qorn::VAction>), "Reset", "shares the button"}}});
  }

  void Register(Qorn::CreatorInfo info) {
    KeepCreator(Qorn::RegisterObjectCreator<Scale>(std::move(info)));
  }

  // Each acception is rendered as "identifier via input from output". The lock() calls need the
  // creator and connection still alive.
  static Strings Acceptors(const Tessel::StrongPtr<Qorn::VObject>& object, int lo, int hi) {
    Strings found;
    auto list = Qorn::VAcceptList::getAcceptors(object, lo, hi);
    for (const auto& acception : *list)
      found.push_back(acception.creator.lock()->identifier() + " via " +
                      acception.connection.lock()->via() + " from " + acception.output);
    return found;
  }

  // The creator is found by name among VInputCreatorBase objects and downcast; the result is null
  // if no such name exists.
  static Tessel::StrongPtr<Qorn::VCreatorBase> Creator(const std::string& name) {
    return Tessel::DynamicCast<Qorn::VCreatorBase>(
        Qorn::VManagedObject::find(typeid(Qorn::VInputCreatorBase), name).lock());
  }
};

TEST_F(CreatorTest, AcceptorsMatchOutputTypesWithinTheQualityRange) {
  auto source = MakeScale("Source");
  // The expected lists follow registration order, not quality. For 0..kMax, only OldGain (-500)
  // drops out. For 4000..kMax, only Texts (5000) is in range, and it accepts strings, so the list
  // is empty.
  struct {
    int lo, hi;
    Strings expected;
  } kCases[] = {
      {kMin, kMax,
       {"Doubler via in from out", "OldGain via gain from out", "Broken via no such input from out",
        "Buttons via Reset from Reset"}},
      {0, kMax,
       {"Doubler via in from out", "Broken via no such input from out", "Buttons via Reset from Reset"}},
      {kMin, -1, {"OldGain via gain from out"}},
      {4000, kMax, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
    EXPECT_EQ(Acceptors(source, c.lo, c.hi), c.expected);
  }
  // A null object yields an empty list rather than a null one.
  EXPECT_TRUE(Qorn::VAcceptList::getAcceptors({}, kMin, kMax)->empty());
}

TEST_F(CreatorTest, CreateNamesTheObjectAndStampsItsCreator) {
  auto creator = Creator("Test/Doubler");
  ASSERT_TRUE(creator);
  EXPECT_EQ(creator->quality(), 3000);
  // Asking twice for the same name makes the second object "Twice1".
  auto first = creator->create({"Twice", {}});
  auto second = creator->create({"Twice", {}});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->name(), "Twice");
  EXPECT_EQ(second->name(), "Twice1");
  EXPECT_EQ(first->creator().lock().get(), creator.get());
}

TEST_F(CreatorTest, CreateChildWiresAComposedNameToTheOutput) {
  auto source = MakeScale("p");
  auto acceptors = Qorn::VAcceptList::getAcceptors(source, 0, kMax);
  // In 0..kMax the first acception is Doubler, the first registered creator that matches.
  ASSERT_EQ(acceptors->acceptions().front().creator.lock()->identifier(), "Doubler");
  auto child = source->createChild(acceptors->acceptions().front());
  ASSERT_TRUE(child);
  // A child's name is the parent's name, a separator byte, then the creator's identifier; BaseName
  // gives back only the identifier.
  EXPECT_EQ(child->name(), "p\x1F" "Doubler");
  EXPECT_EQ(child->BaseName(), "Doubler");
  EXPECT_EQ(child->getSlot("in")->getExternalOwner().get(), source.get());
  EXPECT_EQ(child->creator().lock().get(), Creator("Test/Doubler").get());
  // A second child of the same kind gets a suffix after the composed name.
  EXPECT_EQ(source->createChild(acceptors->acceptions().front())->name(), "p\x1F" "Doubler1");
  // After the source updates, the child's input reads the source's output through the new
  // connection.
  Qorn::VScheduler::schedule(source, 0, {});
  Qorn::VScheduler::runPending();
  EXPECT_EQ(child->getSlot("in")->getValueBase({})->toText(), "2");
}

TEST_F(CreatorTest, AChildThatCannotBeWiredLeavesNothingBehind) {
  auto source = MakeScale("p");
  const size_t before = Qorn::VManagedObject::count(typeid(Qorn::VObject));
  auto all = Qorn::VAcceptList::getAcceptors(source, kMin, kMax);
  for (const auto& acception : *all) {
    if (acception.creator.lock()->identifier() != "Broken") continue;
    // Broken's input does not exist, so createChild fails. The unchanged count shows no half-made
    // object remains.
    EXPECT_FALSE(source->createChild(acception));
  }
  EXPECT_EQ(Qorn::VManagedObject::count(typeid(Qorn::VObject)), before);
  // An acception whose creator has gone makes nothing.
  Qorn::VAcception stale = Qorn::VAcceptList::getAcceptors(source, 0, kMax)->acceptions().front();
  Creator("Test/Doubler")->unregisterObject();
  EXPECT_FALSE(stale.creator.lock());
  EXPECT_FALSE(source->createChild(stale));
}

}  // namespace
