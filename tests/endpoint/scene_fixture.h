#pragma once

// A small scene in the host stand-in: plain objects and value contexts that
// are taken out again when the test ends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tesk/objects/object.h"
#include "tesk/values/value_pool.h"

namespace Qorn::mcp::testing {

class PlainObject : public Qorn::VObject {};

class SceneTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& object : objects_) object->remove();
  }

  // Creates an object; its name may come back with a suffix when taken.
  Tessel::StrongPtr<Qorn::VObject> Add(const std::string& name) {
    Tessel::StrongPtr<Qorn::VObject> object = Qorn::VObject::create<PlainObject>(name);
    objects_.push_back(object);
    return object;
  }

  // Takes an object made elsewhere out of the scene when the test ends.
  Tessel::StrongPtr<Qorn::VObject> Keep(const Tessel::StrongPtr<Qorn::VObject>& object) {
    EXPECT_TRUE(object);
    if (object) objects_.push_back(object);
    return object;
  }

  Tessel::StrongPtr<Qorn::ValuePool> AddContext(const std::string& name) {
    Tessel::StrongPtr<Qorn::ValuePool> pool = Qorn::ValuePool::create(name);
    EXPECT_EQ(pool->name(), name) << "a context of that name already exists";
    pools_.push_back(pool);
    return pool;
  }

 private:
  std::vector<Tessel::StrongPtr<Qorn::VObject>> objects_;
  std::vector<Tessel::StrongPtr<Qorn::ValuePool>> pools_;
};

}  // namespace Qorn::mcp::testing
