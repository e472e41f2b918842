#include "mcp/json/json_value.h"

#include <climits>
#include <type_traits>
#include <utility>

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

TEST(JsonValueTest, CopiesAreDeepAndIndependent) {
  VMCPJsonValue original;
  original["list"].push_back(1);
  original["list"].push_back(VMCPJsonValue::MakeObject());
  original["text"] = "abc";

  VMCPJsonValue copy = original;
  copy["list"].push_back(3);
  copy["text"] = "changed";
  EXPECT_EQ(original.dump(), R"({"list":[1,{}],"text":"abc"})");
  EXPECT_EQ(copy.dump(), R"({"list":[1,{},3],"text":"changed"})");

  VMCPJsonValue assigned(5);
  assigned = original;
  original["list"] = VMCPJsonValue();
  EXPECT_EQ(assigned.dump(), R"({"list":[1,{}],"text":"abc"})");
}

TEST(JsonValueTest, AssigningAPartOfItselfKeepsThePart) {
  VMCPJsonValue value;
  value["inner"]["leaf"] = "kept";
  value = value["inner"];
  EXPECT_EQ(value.dump(), R"({"leaf":"kept"})");
  value["list"].push_back("moved");
  value = std::move(value["list"]);
  EXPECT_EQ(value.dump(), R"(["moved"])");

  VMCPJsonValue same;
  same["a"] = 1;
  const VMCPJsonValue& alias = same;
  same = alias;
  EXPECT_EQ(same.dump(), R"({"a":1})");

  VMCPJsonValue array;
  array.push_back("x");
  array.push_back(array.asArray()[0]);
  EXPECT_EQ(array.dump(), R"(["x","x"])");
}

// Arrays of values are moved, never deep-copied, when they grow.
static_assert(std::is_nothrow_move_constructible_v<VMCPJsonValue>);
static_assert(std::is_nothrow_move_assignable_v<VMCPJsonValue>);

TEST(JsonValueTest, HiddenEntriesStayOnTheirValue) {
  VMCPJsonValue text("abc");
  text["key"] = 1;
  EXPECT_EQ(text["key"].asInt(0), 1);  // the inserting form finds its own entry again
  const VMCPJsonValue& read = text;
  EXPECT_EQ(read["key"].kind(), VMCPJsonValue::Null);
  EXPECT_FALSE(text.has("key"));
  EXPECT_EQ(text.dump(), R"("abc")");
  const VMCPJsonValue copy = text;
  EXPECT_EQ(copy.asString(""), "abc");
  EXPECT_EQ(copy.dump(), R"("abc")");
}

}  // namespace
}  // namespace Qorn::mcp
