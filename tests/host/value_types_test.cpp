// Loading the library makes its value types known to the host by name.

#include <gtest/gtest.h>

#include "mcp/host/value_types.h"
#include "tesk/core/typename.h"
#include "tesk/render/scene_objects.h"
#include "tesk/values/value_creator.h"

namespace Qorn::mcp::testing {
namespace {

TEST(LibraryValueTypesTest, HostCanMakeEachByName) {
  const std::vector<std::string> names = LibraryValueTypeNames();
  // The library exposes exactly four value types.
  ASSERT_EQ(names.size(), 4u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Tessel::StrongPtr<Qorn::VValueBase> value = Qorn::VValueCreator::create(name);
    ASSERT_TRUE(value);
    // The created value reports a type whose Typename equals the name it was created from.
    EXPECT_EQ(Tessel::Typename(value->type()), name);
  }
}

TEST(LibraryValueTypesTest, HostCanMakeASceneObjectsInput) {
  const std::string name = Tessel::Typename(typeid(Qorn::VSceneObjects));
  // A slot is created from the type's name and given the slot name "objects". Its type and name
  // must match both.
  Tessel::StrongPtr<Qorn::VParameter> input = Qorn::TypedSlotCreator::create(name, "objects");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->type(), typeid(Qorn::VSceneObjects));
  EXPECT_EQ(input->name(), "objects");
}

}  // namespace
}  // namespace Qorn::mcp::testing
