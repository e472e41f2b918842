/*
 * Checks how parameters turn values into text and back. Every type with a text form must
 * round-trip. Numbers and integers clamp to min and max properties and refuse anything that is not
 * fully a number. Booleans, enumerations, colours and 3-vectors each accept several spellings. A
 * refused write returns false and leaves the stored value as it was. Actions, frame buffers,
 * read-only parameters and component-member writes refuse text. Type names are also checked for
 * how they read.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tesk/core/typename.h"
#include "tesk/render/frame_buffer.h"
#include "tesk/values/color_value.h"
#include "tesk/values/enum_value.h"
#include "tesk/values/parameter.h"
#include "tesk/values/vector3.h"

namespace {

using Qorn::VColor;
using Qorn::VEnum;
using Qorn::VVector3;

template <class T>
Tessel::StrongPtr<Qorn::VValueParameter<T>> Parameter(T value, std::optional<double> min = {},
                                                      std::optional<double> max = {}) {
  // min and max are attached as double properties of the parameter. Writes from text are clamped
  // against them.
  auto parameter = Tessel::MakeStrong<Qorn::VValueParameter<T>>("p", std::move(value));
  if (min) parameter->properties().setValue("min", Qorn::MakeValue<double>(*min));
  if (max) parameter->properties().setValue("max", Qorn::MakeValue<double>(*max));
  return parameter;
}

// Writes text into a parameter holding initial; returns the result and the
// text read back.
template <class T>
std::pair<bool, std::string> Write(T initial, const std::string& text,
                                   std::optional<double> min = {}, std::optional<double> max = {}) {
  // Every case starts from a fresh parameter, so a refused write shows the initial value in the
  // returned text.
  auto parameter = Parameter(std::move(initial), min, max);
  bool ok = parameter->setValueFromText(text, {});
  return {ok, parameter->getValueAsText({})};
}

// getValueAsText then setValueFromText on a parameter holding other gives
// back the same value.
template <class T>
void ExpectRoundTrip(const T& value, const T& other) {
  auto source = Parameter(value);
  const std::string text = source->getValueAsText({});
  SCOPED_TRACE(text);
  // The target starts from a different value, so equality afterwards proves that the text alone
  // carried the value.
  auto target = Parameter(other);
  ASSERT_TRUE(target->setValueFromText(text, {}));
  EXPECT_TRUE(target->getValue({})->equals(*source->getValue({})));
  EXPECT_EQ(target->getValueAsText({}), text);
}

TEST(ValueTextTest, EveryTextTypeRoundTrips) {
  // Covers full precision (1/3), the extremes of magnitude, and the smallest subnormal double,
  // 5e-324.
  for (double value : {0.0, 0.1, 1.0 / 3.0, -123.456, 1e-300, 1e300, 5e-324, 100.0})
    ExpectRoundTrip(value, 42.0);
  for (int value : {0, -5, 7, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
    ExpectRoundTrip(value, 42);
  ExpectRoundTrip(true, false);
  ExpectRoundTrip(false, true);
  // Quotes, a newline, and leading and trailing spaces must all survive the trip unchanged.
  for (const char* text : {"", "plain", "with \"quotes\" and\nnewline", "\xC3\xBC" "mlaut", " padded "})
    ExpectRoundTrip(std::string(text), std::string("other"));
  const std::vector<std::string> kEntries{"visible", "icon", "hidden"};
  for (int index : {0, 1, 2}) ExpectRoundTrip(VEnum(kEntries, index), VEnum(kEntries, 0));
  ExpectRoundTrip(VColor{0.1, 0.2, 0.3, 1}, VColor{});
  ExpectRoundTrip(VColor{1.0 / 3.0, 0, 1, 0.25}, VColor{});
  ExpectRoundTrip(VVector3{1.5, -2, 1e-9}, VVector3{});
}

// A max of 100 clamps 1e9 to 100, and a min of 0 lifts -5 to 0. Surrounding spaces are trimmed.
// Overflow (1e400), trailing characters, a comma decimal, nan and inf are all refused and leave 7.
TEST(ValueTextTest, NumbersClampAndRefuseWhatIsNoNumber) {
  struct {
    const char* text;
    std::optional<double> min, max;
    bool ok;
    const char* stored;
  } kCases[] = {
      {"1e9", {}, 100.0, true, "100"},
      {"-5", 0.0, {}, true, "0"},
      {" 2.5 ", {}, {}, true, "2.5"},
      {"0.1", {}, {}, true, "0.1"},
      {"1e400", {}, {}, false, "7"},
      {"abc", {}, {}, false, "7"},
      {"", {}, {}, false, "7"},
      {"2.5x", {}, {}, false, "7"},
      {"1,5", {}, {}, false, "7"},
      {"nan", {}, {}, false, "7"},
      {"inf", {}, 10.0, false, "7"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Write(7.0, c.text, c.min, c.max), std::make_pair(c.ok, std::string(c.stored)));
  }
}

// Halves round away from zero, so -2.5 gives -3. A value past the int range clamps to 2147483647.
// min 1 and max 32 turn 50 into 32 and 0 into 1.
TEST(ValueTextTest, IntegersRoundAndClamp) {
  struct {
    const char* text;
    std::optional<double> min, max;
    bool ok;
    const char* stored;
  } kCases[] = {
      {"12", {}, {}, true, "12"},       {"2.6", {}, {}, true, "3"},
      {"-2.5", {}, {}, true, "-3"},     {"1e12", {}, {}, true, "2147483647"},
      {"50", 1.0, 32.0, true, "32"},    {"0", 1.0, 32.0, true, "1"},
      {"twelve", {}, {}, false, "4"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Write(4, c.text, c.min, c.max), std::make_pair(c.ok, std::string(c.stored)));
  }
}

// Case and surrounding spaces are ignored. Numbers other than 0 and 1 are refused, as are empty
// text and unknown words.
TEST(ValueTextTest, BooleansAcceptTheUsualWordsInAnyCase) {
  struct {
    const char* text;
    bool ok;
    const char* stored;
  } kCases[] = {{"true", true, "true"},  {"TRUE", true, "true"}, {"1", true, "true"},
                {"On", true, "true"},    {"yes", true, "true"},  {"false", true, "false"},
                {" 0 ", true, "false"},  {"OFF", true, "false"}, {"No", true, "false"},
                {"maybe", false, "true"}, {"", false, "true"},   {"2", false, "true"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Write(true, c.text), std::make_pair(c.ok, std::string(c.stored)));
  }
}

// An entry name matches in any case after trimming. A number is rounded to an index, so 1.4 gives
// 1, "icon". It is then clamped into range, so 7 gives the last entry and -1 gives the first.
TEST(ValueTextTest, EnumerationsSnapToAnEntry) {
  const VEnum kStatus({"visible", "icon", "hidden"}, 0);
  struct {
    const char* text;
    bool ok;
    const char* stored;
  } kCases[] = {{"icon", true, "icon"},  {"HIDDEN", true, "hidden"}, {" Icon ", true, "icon"},
                {"2", true, "hidden"},   {"1.4", true, "icon"},      {"7", true, "hidden"},
                {"-1", true, "visible"}, {"shown", false, "visible"}, {"", false, "visible"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Write(kStatus, c.text), std::make_pair(c.ok, std::string(c.stored)));
  }
}

// Colours accept six- or eight-digit hex or three or four numbers separated by spaces or commas.
// Components above 1 clamp, so 2 becomes 1. Hex 80 becomes 128 / 255 = 0.5019607843137255. Vectors
// need exactly three numbers.
TEST(ValueTextTest, ColoursAndVectorsReadTheirForms) {
  struct {
    const char* text;
    bool ok;
    const char* stored;
  } kColors[] = {{"#FF0000", true, "1 0 0"},          {"#ff000080", true, "1 0 0 0.5019607843137255"},
                 {"0.5, 0.25, 2", true, "0.5 0.25 1"}, {"0 0 0 0.5", true, "0 0 0 0.5"},
                 {"1 2", false, "0 0 0"},              {"#GG0000", false, "0 0 0"},
                 {"red", false, "0 0 0"}};
  for (const auto& c : kColors) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Write(VColor{}, c.text), std::make_pair(c.ok, std::string(c.stored)));
  }
  struct {
    const char* text;
    bool ok;
    const char* stored;
  } kVectors[] = {{"1,2,3", true, "1 2 3"},       {" -1  0.5 1e3 ", true, "-1 0.5 1000"},
                  {"1 2", false, "0 0 0"},        {"1 2 3 4", false, "0 0 0"},
                  {"1 two 3", false, "0 0 0"}};
  for (const auto& c : kVectors) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Write(VVector3{}, c.text), std::make_pair(c.ok, std::string(c.stored)));
  }
}

TEST(ValueTextTest, ValuesWithoutTextFormRefuseTextWrites) {
  auto action = Tessel::MakeStrong<Qorn::VAction>();
  auto actionParameter = Parameter(action);
  EXPECT_TRUE(actionParameter->isAction());
  // An action has no text form. The write is refused, the same action object stays, and its text
  // is empty.
  EXPECT_FALSE(actionParameter->setValueFromText("fire", {}));
  EXPECT_EQ(actionParameter->getTypedValue({}).get(), action.get());
  EXPECT_EQ(actionParameter->getValueAsText({}), "");

  auto frameBuffer = Parameter(Qorn::VFrameBuffer{});
  EXPECT_FALSE(frameBuffer->isAction());
  EXPECT_FALSE(frameBuffer->setValueFromText("", {}));
}

TEST(ValueTextTest, ReadOnlyParametersAndComponentMembersRefuseText) {
  auto output = Parameter(1.0);
  output->setReadOnly(true);
  EXPECT_FALSE(output->setValueFromText("2", {}));
  EXPECT_EQ(output->getValueAsText({}), "1");

  auto vector = Parameter(VVector3{1, 2, 3});
  // Text reads and writes of a named member such as "x" are refused on this parameter. The whole
  // vector still reads as "1 2 3".
  EXPECT_FALSE(vector->setValueFromText("5", {}, "x"));
  EXPECT_EQ(vector->getValueAsText({}, "x"), "");
  EXPECT_EQ(vector->getValueAsText({}), "1 2 3");
}

}  // namespace

namespace {

// std::string is shown under that name. A vector keeps its allocator argument written out, with a
// space before each closing bracket.
TEST(TypenameTest, TypesReadAsPeopleWriteThem) {
  struct {
    const std::type_info& type;
    const char* name;
  } kCases[] = {{typeid(double), "double"},
                {typeid(std::string), "std::string"},
                {typeid(Tessel::StrongPtr<Qorn::VAction>), "Tessel::StrongPtr<Qorn::VAction>"},
                {typeid(std::vector<std::string>), "std::vector<std::string, std::allocator<std::string > >"},
                {typeid(Qorn::VEnum), "Qorn::VEnum"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tessel::Typename(c.type), c.name);
  }
}

}  // namespace
