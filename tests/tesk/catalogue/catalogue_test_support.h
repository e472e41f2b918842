/*
 * Gives catalogue tests a fixture that registers the built-in creators before each test, plus
 * helpers to reach them. Creators are looked up in the managed-object registry under the
 * VInputCreatorBase type and cast down to VCreatorBase. Create asks one creator for a new object,
 * AcceptorIdentifiers and CreateChild walk an object's accept list across every quality, and
 * Output reads a typed output value in a given context. Helpers report a problem through gtest and
 * then return an empty value, so a test can go on and check the rest.
 */
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "tesk/catalogue/builtin_creators.h"
#include "tesk/objects/accept_list.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/scheduler.h"
#include "tests/tesk/scene_test_support.h"

namespace catalogue_test {

// The full int range, passed as the quality bounds of getAcceptors so creators of every quality
// are listed.
constexpr int kLowest = std::numeric_limits<int>::min();
constexpr int kHighest = std::numeric_limits<int>::max();

// A scene test with the built-in creators registered.
class CatalogueTest : public host_test::HostTest {
 protected:
  // Registers the built-ins before each test body runs, so Creator and AllCreators can find them.
  void SetUp() override { Qorn::RegisterBuiltinCreators(); }

  // Looks the name up among registrations of type VInputCreatorBase; an unknown name or an object
  // that is not a VCreatorBase gives an empty pointer.
  static Tessel::StrongPtr<Qorn::VCreatorBase> Creator(const std::string& name) {
    return Tessel::DynamicCast<Qorn::VCreatorBase>(
        Qorn::VManagedObject::find(typeid(Qorn::VInputCreatorBase), name).lock());
  }

  static std::vector<Tessel::StrongPtr<Qorn::VCreatorBase>> AllCreators() {
    std::vector<Tessel::StrongPtr<Qorn::VCreatorBase>> creators;
    // Registered objects that do not cast to VCreatorBase are skipped rather than added as null.
    for (const auto& object : All(typeid(Qorn::VInputCreatorBase))) {
      if (auto creator = Tessel::DynamicCast<Qorn::VCreatorBase>(object)) creators.push_back(creator);
    }
    return creators;
  }

  // A new object from the named creator, as create_object makes one.
  static Tessel::StrongPtr<Qorn::VObject> Create(const std::string& creator, const std::string& name = "") {
    auto found = Creator(creator);
    EXPECT_TRUE(found) << "no creator " << creator;
    // Without a creator it returns an empty pointer after the failed expectation, so callers must
    // check the result.
    return found ? found->create(Qorn::VCreationRequest{name, {}}) : Tessel::StrongPtr<Qorn::VObject>();
  }

  // The identifiers of every creator that can consume object's output, any maturity.
  static std::vector<std::string> AcceptorIdentifiers(const Tessel::StrongPtr<Qorn::VObject>& object) {
    std::vector<std::string> identifiers;
    const auto acceptors = Qorn::VAcceptList::getAcceptors(object, kLowest, kHighest);
    for (const auto& acception : *acceptors) {
      // Acceptors whose creator has already expired are skipped.
      if (auto creator = acception.creator.lock()) identifiers.push_back(creator->identifier());
    }
    return identifiers;
  }

  // The child that the creator with that identifier makes from object's output,
  // wired as display_object and transform_object make it.
  static Tessel::StrongPtr<Qorn::VObject> CreateChild(const Tessel::StrongPtr<Qorn::VObject>& object,
                                                      const std::string& identifier) {
    const auto acceptors = Qorn::VAcceptList::getAcceptors(object, kLowest, kHighest);
    for (const auto& acception : *acceptors) {
      auto creator = acception.creator.lock();
      // The first live acceptor with a matching identifier wins, and the child is built from that
      // accept entry, not from the creator alone.
      if (creator && creator->identifier() == identifier) return object->createChild(acception);
    }
    // Reached only when no live acceptor matches; records a non-fatal failure and returns an empty
    // pointer.
    ADD_FAILURE() << identifier << " cannot consume " << object->name();
    return {};
  }

  // Reads the named output in context (empty for the global values) and casts it to
  // VTypedValueBase<T>; a missing output or a value of another type gives a failure and a default
  // T.
  template <class T>
  static T Output(const Tessel::StrongPtr<Qorn::VObject>& object, const std::string& output,
                  const Tessel::StrongPtr<Qorn::ValuePool>& context = {}) {
    auto parameter = object->getOutput(output);
    if (!parameter) {
      ADD_FAILURE() << object->name() << " has no output " << output;
      return T();
    }
    auto value = parameter->getValue(context);
    auto* typed = dynamic_cast<const Qorn::VTypedValueBase<T>*>(value.get());
    EXPECT_TRUE(typed) << output << " holds another type";
    return typed ? typed->getValue() : T();
  }
};

}  // namespace catalogue_test
