#include "mcp/json/json_value.h"

#include <climits>

#include <gtest/gtest.h>

namespace Qorn::mcp {
namespace {

TEST(JsonValueTest, ReadersNeverConvertBetweenKinds) {
  EXPECT_EQ(VMCPJsonValue(7).asInt(0), 7);
  EXPECT_EQ(VMCPJsonValue(7).asNumber(0), 7.0);
  EXPECT_EQ(VMCPJsonValue(2.9).asInt(0), 2);
  EXPECT_EQ(VMCPJsonValue(-2.9).asInt(0), -2);
  EXPECT_EQ(VMCPJsonValue(1e10).asInt(0), INT_MIN);
  EXPECT_FALSE(VMCPJsonValue("true").asBool(false));
  EXPECT_FALSE(VMCPJsonValue(1).asBool(false));
  EXPECT_EQ(VMCPJsonValue(3.0).asString("x"), "x");
  EXPECT_EQ(VMCPJsonValue(static_cast<const char*>(nullptr)).kind(), VMCPJsonValue::String);
  EXPECT_EQ(VMCPJsonValue(static_cast<const char*>(nullptr)).asString("x"), "");
}

TEST(JsonValueTest, ConstLookupNeverInserts) {
  const VMCPJsonValue text("abc");
  EXPECT_EQ(text["a"].kind(), VMCPJsonValue::Null);
  EXPECT_FALSE(text.has("a"));
  EXPECT_TRUE(text.asObject().empty());

  VMCPJsonValue object;
  object["a"] = 1;
  const VMCPJsonValue& read = object;
  EXPECT_EQ(read["missing"].kind(), VMCPJsonValue::Null);
  EXPECT_FALSE(object.has("missing"));
  object["missing"];
  EXPECT_TRUE(object.has("missing"));
}

TEST(JsonValueTest, WritersTurnNullIntoContainers) {
  VMCPJsonValue object;
  object["b"] = 1;
  object["a"] = 2;
  ASSERT_EQ(object.kind(), VMCPJsonValue::Object);
  EXPECT_EQ(object.asObject().begin()->first, "a");

  VMCPJsonValue array;
  array.push_back(true);
  ASSERT_EQ(array.kind(), VMCPJsonValue::Array);
  EXPECT_EQ(array.asArray().size(), 1u);

  VMCPJsonValue number(5);
  number.push_back(true);
  EXPECT_EQ(number.kind(), VMCPJsonValue::Number);
  EXPECT_TRUE(number.asArray().empty());
}

}  // namespace
}  // namespace Qorn::mcp
