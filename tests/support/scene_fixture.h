#pragma once

// The fixture of every test that builds a scene in the host stand-in. Each
// test leaves the host as it found it: every scene object is taken out (also
// those the tools or the host made), and so are the creators and value
// contexts the test made through the fixture.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tesk/core/reference.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/values/value_pool.h"

namespace tesk::test {

using ObjectPtr = Tessel::StrongPtr<Qorn::VObject>;

// An object with nothing of its own.
class PlainObject : public Qorn::VObject {};

class SceneTest : public ::testing::Test {
 protected:
  // Runs the host's pending updates first, so no update of a removed object
  // is left over for the next test.
  void TearDown() override;

  // Takes every scene object out now, last made first.
  static void RemoveAllObjects();

  // Creates an object of type T; its name may come back with a suffix when taken.
  template <class T = PlainObject, class... Args>
  Tessel::StrongPtr<T> Add(const std::string& name, Args&&... args) {
    return Qorn::VObject::create<T>(name, std::forward<Args>(args)...);
  }

  // A value context of exactly that name, held until the test ends.
  Tessel::StrongPtr<Qorn::ValuePool> AddContext(const std::string& name);

  // Registers a creator for this test only; returns the name it got.
  std::string AddCreator(Qorn::CreatorInfo info, Qorn::VCreator::Factory factory);

  // Unregisters a creator registered elsewhere when the test ends.
  Tessel::StrongPtr<Qorn::VCreatorBase> KeepCreator(const Tessel::StrongPtr<Qorn::VCreatorBase>& creator);

 private:
  // Weak, so that a creator a test unregisters itself is gone as it would be.
  std::vector<Tessel::WeakPtr<Qorn::VCreatorBase>> creators_;
  std::vector<Tessel::StrongPtr<Qorn::ValuePool>> contexts_;
};

}  // namespace tesk::test
