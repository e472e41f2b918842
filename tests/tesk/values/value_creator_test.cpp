/*
 * Checks two registries keyed by type-name strings. One maps a name to a factory of values and the
 * other maps a name to a factory of named parameters. A factory is found only between its
 * registration and its removal. Registering the same name again replaces the factory. Removing a
 * name that is not present returns false.
 */
#include <gtest/gtest.h>

#include <string>

#include "tesk/values/value_creator.h"

namespace {

TEST(ValueCreatorTest, FactoriesAreFoundByTypeNameUntilRemoved) {
  const std::string kType = "ValueCreatorTest::Number";
  // An unregistered name yields a null value rather than failing.
  EXPECT_FALSE(Qorn::VValueCreator::create(kType));
  Qorn::VValueCreator::registerCreator(kType, [] { return Qorn::MakeValue<double>(1.5); });
  ASSERT_TRUE(Qorn::VValueCreator::hasCreator(kType));
  auto value = Qorn::VValueCreator::create(kType);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type(), typeid(double));
  EXPECT_EQ(value->toText(), "1.5");
  // A later registration replaces the earlier one.
  Qorn::VValueCreator::registerCreator(kType, [] { return Qorn::MakeValue<double>(2); });
  EXPECT_EQ(Qorn::VValueCreator::create(kType)->toText(), "2");
  EXPECT_TRUE(Qorn::VValueCreator::unregisterCreator(kType));
  EXPECT_FALSE(Qorn::VValueCreator::unregisterCreator(kType));
  EXPECT_FALSE(Qorn::VValueCreator::create(kType));
}

TEST(ValueCreatorTest, TypedSlotCreatorsMakeNamedParameters) {
  const std::string kType = "ValueCreatorTest::Flag";
  // The factory is handed the input's name and here makes a bool parameter of that name holding
  // true.
  Qorn::TypedSlotCreator::registerTypedSlotCreator(kType, [](const std::string& input) {
    return Tessel::StrongPtr<Qorn::VParameter>(
        Tessel::MakeStrong<Qorn::VValueParameter<bool>>(input, true));
  });
  auto parameter = Qorn::TypedSlotCreator::create(kType, "visible");
  ASSERT_TRUE(parameter);
  EXPECT_EQ(parameter->name(), "visible");
  EXPECT_EQ(parameter->type(), typeid(bool));
  EXPECT_FALSE(Qorn::TypedSlotCreator::create("ValueCreatorTest::Other", "x"));
  EXPECT_TRUE(Qorn::TypedSlotCreator::unregisterTypedSlotCreator(kType));
  EXPECT_FALSE(Qorn::TypedSlotCreator::hasTypedSlotCreator(kType));
}

}  // namespace
