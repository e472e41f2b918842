/*
 * Tests the text the value writer produces and that parsing it gives the value back. Numbers must
 * match printf "%.17g" except for small integers, -0, NaN and infinities. Strings get JSON escapes
 * only for quote, backslash and control bytes, and this is checked for every byte at every offset
 * of a 91-byte string. Containers are written without spaces, with sorted keys. Parsed canonical
 * texts and random doubles must survive a write-and-read cycle exactly.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/json/json_value.h"

namespace Qorn::mcp {
namespace {

using namespace std::string_literals;

// Seventeen significant digits are enough to read any double back exactly, so this is the
// reference text for general numbers.
std::string Printf17g(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", x);
  return buffer;
}

// 0.1 keeps all 17 digits. -0.0 is written as "0" where printf would give "-0". Non-finite values
// become null. The literal 9007199254740993.0 already rounds to 9007199254740992 when compiled, so
// that is the text expected.
TEST(JsonWriterTest, NumberTexts) {
  const struct {
    double value;
    const char* text;
  } kCases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {3.0, "3"},
      {-7.0, "-7"},
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {0.1, "0.10000000000000001"},
      {1.0 / 3, "0.33333333333333331"},
      {2147483648.0, "2147483648"},
      {-2147483649.0, "-2147483649"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {-999999999999999.0, "-999999999999999"},
      {999999999999999.5, "999999999999999.5"},
      {1e15, "1000000000000000"},
      {-1e15, "-1000000000000000"},
      {1234567890123456.0, "1234567890123456"},
      {1e17, "1e+17"},
      {-1e17, "-1e+17"},
      {9007199254740993.0, "9007199254740992"},
      {1e300, "1.0000000000000001e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "4.9406564584124654e-324"},
      {1e-7, "9.9999999999999995e-08"},
      {0.5e-5, "5.0000000000000004e-06"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VMCPJsonValue(c.value).dump(), c.text);
  }
  // The int constructor at both ends of the 32-bit range.
  EXPECT_EQ(VMCPJsonValue(2147483647).dump(), "2147483647");
  EXPECT_EQ(VMCPJsonValue(-2147483647 - 1).dump(), "-2147483648");
}

// 1e400 and -1e400 overflow to infinities when parsed and are written as null, while 1e308 stays
// finite. Passing nullptr as the error pointer is accepted.
TEST(JsonWriterTest, OverflowingNumbersWriteNull) {
  EXPECT_EQ(VMCPJsonValue::parse("[1e400,-1e400,1e308]", nullptr).dump(),
            "[null,null,1e+308]");
}

// Numbers that are not small integers must read exactly as printf's "%.17g" does.
TEST(JsonWriterTest, GeneralNumbersMatchPrintf) {
  // The fixed seed makes the 200,000 draws repeat on every run.
  std::mt19937_64 random(7);
  std::vector<double> values = {0.1, 0.2, 0.3, 1e15, 1e16, 1e21, 1e22, 1e23, 123.456,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::epsilon()};
  for (int i = 0; i < 200000; ++i) {
    // Random bit patterns cover every exponent. Non-finite ones are dropped, since they are
    // written as null.
    const uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
    // A random integer, shifted by a random count, is divided by a power of ten between 10^-10 and
    // 10^19. This gives short decimals of many sizes.
    values.push_back(static_cast<double>(static_cast<int64_t>(random() >> (random() % 64))) /
                     std::pow(10.0, static_cast<int>(random() % 30) - 10));
    // The magnitudes of coordinates and parameters, and the edges of the
    // fixed-notation band, where the writer takes its fast path.
    const double unit = static_cast<double>(random() >> 11) / 9007199254740992.0;
    for (double scale : {1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1.0, 100.0, 1e5, 1e14, 1e15, 1e16}) {
      values.push_back(unit * scale);
    }
  }
  // Each edge is tested together with the double just below it and the double just above it.
  for (double edge : {1e-6, 9.9999999999999995e-7, 1e-5, 1e-4, 9.9999999999999991e-5, 0.99999999999999989,
                      9.9999999999999982, 99999999999999.984, 999999999999999.88, 4503599627370495.5}) {
    values.push_back(edge);
    values.push_back(std::nextafter(edge, 0.0));
    values.push_back(std::nextafter(edge, 1e300));
  }
  for (double value : values) {
    // Small integers are skipped because the writer prints them without printf's exponent. For
    // example, 1e15 itself is not skipped but -0.0 is. The negated value is checked as well.
    const bool small_integer = std::trunc(value) == value && std::fabs(value) < 1e15;
    if (small_integer) continue;
    // ASSERT stops at the first mismatch, so a broken writer reports one value instead of hundreds
    // of thousands.
    ASSERT_EQ(VMCPJsonValue(value).dump(), Printf17g(value)) << Printf17g(value);
    ASSERT_EQ(VMCPJsonValue(-value).dump(), Printf17g(-value)) << Printf17g(-value);
  }
}

// Only quote, backslash and bytes below 0x20 are escaped. '/', 0x7f, valid UTF-8 and invalid bytes
// pass through unchanged. "\0"s builds a one-byte string, since a plain literal would stop at the
// NUL.
TEST(JsonWriterTest, StringEscapes) {
  const struct {
    std::string bytes;
    std::string text;
  } kCases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\0"s, R"("\u0000")"},
      {"\x01", R"("\u0001")"},
      {"\x0b", R"("\u000b")"},
      {"\x1f", R"("\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xff\xfe\x80", "\"\xff\xfe\x80\""},
      {"say \"hi\"\\ now\n", R"("say \"hi\"\\ now\n")"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VMCPJsonValue(c.bytes).dump(), c.text);
  }
}

// Bytes to escape are found many at a time (64-byte blocks, then 16- and
// 8-byte steps), so every byte value is tried at every position of a block
// and of the steps after it.
TEST(JsonWriterTest, EveryByteAtEveryOffset) {
  const std::map<int, std::string> kNamedEscapes = {{'"', "\\\""}, {'\\', "\\\\"}, {8, "\\b"},
                                                    {9, "\\t"},   {10, "\\n"},    {12, "\\f"},
                                                    {13, "\\r"}};
  for (int byte = 0; byte < 256; ++byte) {
    std::string escaped(1, static_cast<char>(byte));
    if (kNamedEscapes.count(byte)) {
      escaped = kNamedEscapes.at(byte);
    } else if (byte < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
      escaped = buffer;
    }
    // 91 = 64 + 16 + 8 + 3, so the string reaches past one block, a 16-byte step, an 8-byte step
    // and a short tail.
    for (size_t at = 0; at < 91; ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at);
      std::string bytes(91, 'x');
      bytes[at] = static_cast<char>(byte);
      std::string expected = bytes;
      expected.replace(at, 1, escaped);
      EXPECT_EQ(VMCPJsonValue(bytes).dump(), "\"" + expected + "\"");
    }
  }
}

// Keys are sorted bytewise, so "Beta" comes before "a\nkey", which comes before "alpha", because
// 'B' < 'a' and '\n' < 'l'. The key itself is escaped too.
TEST(JsonWriterTest, ContainersAreCompactAndSorted) {
  VMCPJsonValue reply;
  reply["zeta"] = VMCPJsonValue::MakeArray();
  reply["alpha"]["inner"] = true;
  reply["Beta"] = "text";
  reply["a\nkey"] = 1;
  reply["list"].push_back(VMCPJsonValue());
  reply["list"].push_back(VMCPJsonValue::MakeObject());
  reply["list"].push_back(2.5);
  reply["list"].push_back(false);
  EXPECT_EQ(reply.dump(),
            R"({"Beta":"text","a\nkey":1,"alpha":{"inner":true},)"
            R"("list":[null,{},2.5,false],"zeta":[]})");
  EXPECT_EQ(VMCPJsonValue().dump(), "null");
  EXPECT_EQ(VMCPJsonValue::MakeObject().dump(), "{}");
}

// Neither the hidden entry nor the push_back on a Number shows up in the output.
TEST(JsonWriterTest, HiddenEntriesAreNotWritten) {
  VMCPJsonValue number(5);
  number["hidden"] = 1;
  number.push_back(2);
  EXPECT_EQ(number.dump(), "5");
}

// dumpTo appends after the existing text and does not clear it.
TEST(JsonWriterTest, DumpToAppends) {
  std::string out = "prefix:";
  VMCPJsonValue(1).dumpTo(out);
  VMCPJsonValue("x").dumpTo(out);
  EXPECT_EQ(out, "prefix:1\"x\"");
}

// Each text must parse without error and dump to a fixed point. Texts 3 and 6 are already in the
// writer's form, so their dump must equal the input exactly. The others may be written
// differently, for example with escapes or bytes changed.
TEST(JsonWriterTest, CanonicalTextsRoundTrip) {
  const std::string kTexts[] = {
      "null",
      "[]",
      "{}",
      R"({"a":[true,false,null,0,-1,1.5,"x"],"b":{"c":{"d":[]}}})",
      R"({"id":"\u0000\u001f\"\\/\b\f\n\r\t","jsonrpc":"2.0"})",
      "\"\xF0\x9F\x98\x80 \xED\xA0\xBD \xff\"",
      R"([0.10000000000000001,1e+17,1000000000000000,-2147483648,4.9406564584124654e-324])",
      R"({"":1,"\u0001":2,"A":3,"a":4,"\u00e9":5})",
  };
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    std::string error;
    const VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
    ASSERT_EQ(error, "");
    const std::string dumped = value.dump();
    EXPECT_EQ(VMCPJsonValue::parse(dumped, nullptr).dump(), dumped);
  }
  EXPECT_EQ(VMCPJsonValue::parse(kTexts[3], nullptr).dump(), kTexts[3]);
  EXPECT_EQ(VMCPJsonValue::parse(kTexts[6], nullptr).dump(), kTexts[6]);
}

// Any double written and read back is the same double.
TEST(JsonWriterTest, NumbersRoundTripExactly) {
  // Each random finite double is written, parsed and compared bit for bit with memcmp, so even a
  // last-bit difference fails.
  std::mt19937_64 random(3);
  for (int i = 0; i < 50000; ++i) {
    const uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const double back = VMCPJsonValue::parse(VMCPJsonValue(value).dump(), nullptr).asNumber(0);
    if (value == 0) {
      EXPECT_EQ(back, 0);  // -0 is written as 0
      continue;
    }
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << Printf17g(value);
  }
}

}  // namespace
}  // namespace Qorn::mcp
