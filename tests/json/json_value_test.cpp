/*
 * Tests the value type's reading, writing, copying and assignment rules, for objects built in code
 * and for objects parsed from text. Readers return the given fallback whenever the kind differs.
 * Const lookups never insert, while writers turn Null into an object or array. Entries written
 * through the inserting operator[] on a value of another kind stay hidden from const reads and
 * from dump. A parsed object must behave like a built one through every change, and any map it has
 * handed out must stay valid.
 */
#include "mcp/json/json_value.h"

#include <climits>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace Qorn::mcp {
namespace {

// asInt truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. For 1e10, which is out of int
// range, the test expects INT_MIN. A null char pointer still makes a String, which reads as "".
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

// Lookup through a const reference returns Null and adds nothing, even on a String. Only the
// non-const operator[] adds the key, as the last two lines show.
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

// Keys come out in sorted order, so "a" is first although "b" was written first. push_back on a
// Number leaves it a Number, and asArray then reads as empty.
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

// Changing the copy's nested list leaves the original's list at two elements. Emptying
// original["list"] after the assignment leaves "assigned" untouched.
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

// Each case assigns or pushes a value that lives inside the target itself, so the source must be
// read out before the target's old contents go. Pushing an element of the same array covers the
// case where the array grows while its own element is the argument.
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

// On a String, text["key"] = 1 stores an entry that the same non-const operator[] finds again. A
// const read still sees Null and has() says false, and neither dump nor a copy carries the entry.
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

// A parse error fails the current test but does not stop it, and the value is still returned.
VMCPJsonValue Parsed(const std::string& text) {
  std::string error;
  VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
  EXPECT_EQ(error, "") << text;
  return value;
}

// The keys are in the map's order, which is sorted.
std::vector<std::string> MapKeys(const VMCPJsonValue& value) {
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.asObject()) keys.push_back(key);
  return keys;
}

// An object read from text behaves as one built in code, through every change.
TEST(JsonValueTest, ChangesToAReadObjectShowEverywhere) {
  // Each case changes a freshly parsed {"b":2,"a":1} and gives the dump expected afterwards, with
  // keys sorted.
  const struct {
    const char* name;
    void (*change)(VMCPJsonValue&);
    std::string dump;
  } kCases[] = {
      {"add a key", [](VMCPJsonValue& v) { v["c"] = 3; }, R"({"a":1,"b":2,"c":3})"},
      {"replace a value", [](VMCPJsonValue& v) { v["a"] = "x"; }, R"({"a":"x","b":2})"},
      {"insert Null by looking", [](VMCPJsonValue& v) { v["0"]; }, R"({"0":null,"a":1,"b":2})"},
      {"change a nested value", [](VMCPJsonValue& v) { v["n"]["m"] = true; }, R"({"a":1,"b":2,"n":{"m":true}})"},
      {"assign a whole value", [](VMCPJsonValue& v) { v = Parsed(R"({"y":0,"x":1})"); }, R"({"x":1,"y":0})"},
      {"assign a part of itself", [](VMCPJsonValue& v) { v = v["a"]; }, "1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each change runs twice: once on an untouched parse, and once after asObject has been walked.
    // Both paths must give the same result.
    for (const bool map_built_first : {false, true}) {
      VMCPJsonValue value = Parsed(R"({"b":2,"a":1})");
      if (map_built_first) {
        EXPECT_EQ(MapKeys(value), (std::vector<std::string>{"a", "b"}));
      }
      c.change(value);
      EXPECT_EQ(value.dump(), c.dump);
      // Dumping, parsing that text and dumping again must give the same text.
      EXPECT_EQ(Parsed(value.dump()).dump(), c.dump);
      // The text is rebuilt from asObject and compared only while the value is still an Object.
      // After "assign a part of itself" it is the Number 1, whose asObject is empty.
      std::string walked = value.kind() == VMCPJsonValue::Object ? "{" : "";
      for (const auto& [key, member] : value.asObject()) {
        walked += (walked.size() > 1 ? ",\"" : "\"") + key + "\":" + member.dump();
      }
      if (value.kind() == VMCPJsonValue::Object) {
        EXPECT_EQ(walked + "}", c.dump);
      }
    }
  }
}

// A map handed out before a change stays valid and shows the change, as the
// members of a built object do.
TEST(JsonValueTest, TheMapOfAReadObjectOutlivesChanges) {
  // The map reference and the reference to its "b" entry are taken before any change.
  VMCPJsonValue value = Parsed(R"({"b":{"x":1},"a":[1]})");
  const std::map<std::string, VMCPJsonValue>& members = value.asObject();
  const VMCPJsonValue& b = members.at("b");
  value["c"] = 3;
  value["b"]["y"] = 2;
  // The map keeps its address through the changes, now holds three keys, and shows "y" through the
  // earlier reference to "b".
  EXPECT_EQ(&value.asObject(), &members);
  EXPECT_EQ(members.size(), 3u);
  EXPECT_EQ(b.dump(), R"({"x":1,"y":2})");
}

// The map is built before the copy, and the copy is then changed only inside "k". The original's
// "k" must keep two keys.
TEST(JsonValueTest, CopiesAndMovesOfAReadObjectAreIndependent) {
  VMCPJsonValue original = Parsed(R"({"k":{"b":1,"a":2},"j":[]})");
  EXPECT_EQ(original.asObject().size(), 2u);
  VMCPJsonValue copy = original;
  copy["k"]["c"] = 3;
  EXPECT_EQ(original.dump(), R"({"j":[],"k":{"a":2,"b":1}})");
  EXPECT_EQ(copy.dump(), R"({"j":[],"k":{"a":2,"b":1,"c":3}})");
  EXPECT_EQ(MapKeys(copy["k"]), (std::vector<std::string>{"a", "b", "c"}));

  // A moved-from read object hands over both its keys and its nested values. An explicit null
  // member still counts for has().
  const VMCPJsonValue moved = std::move(original);
  EXPECT_EQ(MapKeys(moved), (std::vector<std::string>{"j", "k"}));
  EXPECT_EQ(moved["k"]["b"].asInt(0), 1);
  EXPECT_FALSE(moved.has("c"));
  EXPECT_TRUE(Parsed(R"({"n":null})").has("n"));
}

// Hidden entries behave the same on parsed strings, arrays, numbers and booleans. dump still gives
// back the exact input text.
TEST(JsonValueTest, ReadValuesOfOtherKindsKeepHiddenEntries) {
  for (const std::string text : {R"("abc")", "[1]", "2", "true"}) {
    SCOPED_TRACE(text);
    VMCPJsonValue value = Parsed(text);
    value["key"] = 1;
    EXPECT_EQ(value["key"].asInt(0), 1);
    const VMCPJsonValue& read = value;
    EXPECT_FALSE(read.has("key"));
    EXPECT_TRUE(read.asObject().empty());
    EXPECT_EQ(value.dump(), text);
  }
}

}  // namespace
}  // namespace Qorn::mcp
