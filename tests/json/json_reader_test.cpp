/*
 * Checks VMCPJsonValue::parse against fixed texts, generated numbers and damaged documents. The
 * Outcome, ParsedString and ParsedNumber helpers wrap a parse call and check the optional error
 * string, the value kind and the Null result of a failure, so each test only lists inputs and
 * expected dumps or bytes. The cases cover every error message, numbers scanned leniently but
 * converted bit for bit as strtod converts them, object members sorted by key bytes with the last
 * duplicate winning, escape decoding to UTF-8, raw bytes inside strings, special bytes at every
 * offset, a nesting limit of 512 levels, and damaged input that never throws.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/json/json_value.h"

namespace Qorn::mcp {
namespace {

using namespace std::string_literals;

// The dump of the parsed value, or "error: " and the message.
std::string Outcome(const std::string& text) {
  // The error string starts non-empty so that a successful parse must clear it. If parse left it
  // alone, the result would read "error: stale".
  std::string error = "stale";
  const VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
  if (!error.empty()) {
    EXPECT_EQ(value.kind(), VMCPJsonValue::Null) << "a failed parse must return Null";
    return "error: " + error;
  }
  return value.dump();
}

std::string ParsedString(const std::string& text) {
  std::string error;
  const VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(value.kind(), VMCPJsonValue::String);
  // The fallback string differs from every expected string, so a wrong kind also fails the
  // comparison.
  return value.asString("not a string");
}

double ParsedNumber(const std::string& text) {
  std::string error;
  const VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(value.kind(), VMCPJsonValue::Number);
  // The fallback -12345 appears in no case, so a value that is not a number cannot pass unnoticed.
  return value.asNumber(-12345);
}

TEST(JsonReaderTest, DocumentedTextsGiveTheirResults) {
  const struct {
    std::string text;
    std::string outcome;
  } kCases[] = {
      {"  {\"b\":1,\"a\":[true,null,\"x\"]}  ", "{\"a\":[true,null,\"x\"],\"b\":1}"},
      {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
      {"{\"a\":[1,{\"x\":1}],\"a\":3}", "{\"a\":3}"},
      {"{\"a\":1,\"b\":2,\"a\":{}}", "{\"a\":{},\"b\":2}"},
      {"[1,]", "error: expected a value"},
      {"[1 2]", "error: expected ',' or ']' in array"},
      {"{\"a\" 1}", "error: expected ':' after object key"},
      {"{1:2}", "error: expected string key in object"},
      {"{\"a\":1 \"b\":2}", "error: expected ',' or '}' in object"},
      {"tru", "error: expected 'true'"},
      {"", "error: unexpected end of input"},
      {" \t\r\n ", "error: unexpected end of input"},
      {"\"abc", "error: unterminated string"},
      {"\"\\u12\"", "error: truncated \\u escape"},
      {"\"\\u12g4\"", "error: invalid \\u escape"},
      {"\"\\x\"", "error: invalid escape character"},
      {"{} trailing", "{}"},
      {"1 2", "1"},
      {"[] ]", "[]"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Outcome(c.text), c.outcome);
  }
}

TEST(JsonReaderTest, EveryErrorMessage) {
  const struct {
    std::string text;
    std::string error;
  } kCases[] = {
      {"[", "unexpected end of input"},
      {"{\"a\":", "unexpected end of input"},
      {"]", "expected a value"},
      {"}", "expected a value"},
      {",", "expected a value"},
      {":", "expected a value"},
      {"x", "expected a value"},
      {"[,1]", "expected a value"},
      {"\f1", "expected a value"},  // form feed is not whitespace
      {"\v1", "expected a value"},
      {"truE", "expected 'true'"},
      {"[t]", "expected 'true'"},
      {"fals", "expected 'false'"},
      {"folse", "expected 'false'"},
      {"nul", "expected 'null'"},
      {"[n", "expected 'null'"},
      {"\"", "unterminated string"},
      {"[\"a", "unterminated string"},
      {"{\"key", "unterminated string"},
      {"\"\\", "unterminated escape"},
      {"\"abc\\", "unterminated escape"},
      {"\"\\u", "truncated \\u escape"},
      {"\"\\u00e", "truncated \\u escape"},
      {"\"\\ud83d\\u12", "truncated \\u escape"},
      {"\"\\uzzzz\"", "invalid \\u escape"},
      {"\"\\u00e9\\u-123\"", "invalid \\u escape"},
      {"\"\\ud83d\\uDE0g\"", "invalid \\u escape"},
      {"\"\\a\"", "invalid escape character"},
      {"\"\\U00e9\"", "invalid escape character"},
      {"\"\\0\"", "invalid escape character"},
      {"[1", "expected ',' or ']' in array"},
      {"[1;2]", "expected ',' or ']' in array"},
      {"[nullx]", "expected ',' or ']' in array"},
      {"[1}", "expected ',' or ']' in array"},
      {"{", "expected string key in object"},
      {"{,}", "expected string key in object"},
      {"{\"a\":1,}", "expected string key in object"},
      {"{'a':1}", "expected string key in object"},
      {"{\"a\"", "expected ':' after object key"},
      {"{\"a\"=1}", "expected ':' after object key"},
      {"{\"a\":1", "expected ',' or '}' in object"},
      {"{\"a\":1]", "expected ',' or '}' in object"},
      // Only the first error counts, however much is wrong after it.
      {"[1 2 {\"a\" 3}", "expected ',' or ']' in array"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Outcome(c.text), "error: " + c.error);
  }
}

// A literal is matched by its own letters alone. What follows is judged by the surrounding
// context, and at the top level it is ignored like any other trailing text.
TEST(JsonReaderTest, LiteralsIgnoreWhatFollows) {
  const struct {
    std::string text;
    std::string outcome;
  } kCases[] = {
      {"nullx", "null"},     {"true1", "true"},       {"falsehood", "false"},
      {" null ", "null"},    {"[true,false]", "[true,false]"},
      {"{\"a\":null}", "{\"a\":null}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Outcome(c.text), c.outcome);
  }
}

TEST(JsonReaderTest, ErrorPointerIsOptionalAndClearedOnSuccess) {
  // A null error pointer is accepted whether the parse succeeds or fails. A failure still yields
  // Null.
  EXPECT_EQ(VMCPJsonValue::parse("[1]", nullptr).asArray().size(), 1u);
  EXPECT_EQ(VMCPJsonValue::parse("[1", nullptr).kind(), VMCPJsonValue::Null);
  std::string error = "left over";
  VMCPJsonValue::parse("null", &error);
  EXPECT_EQ(error, "");
}

TEST(JsonReaderTest, NumbersScanLeniently) {
  const struct {
    std::string text;
    double value;
  } kCases[] = {
      {"0", 0},          {"-0", -0.0},      {"7", 7},          {"+1", 1},
      {".5", 0.5},       {"-.5", -0.5},     {"01", 1},         {"1.", 1},
      {"1e", 1},         {"1e+", 1},        {"1E2", 100},      {"1e-2", 0.01},
      {"-", 0},          {"+", 0},          {".", 0},          {"-.", 0},
      {"e5", 0},         {"E5", 0},         {"-e5", 0},        {"2147483648", 2147483648.0},
      {"1.5e3x", 1500},  {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"4.9e-324", 4.9406564584124654e-324},  {"1e-400", 0},     {"-1e-400", -0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const double value = ParsedNumber(c.text);
    EXPECT_EQ(value, c.value);
    // Comparing signbit separates -0 from 0, which == treats as equal.
    EXPECT_EQ(std::signbit(value), std::signbit(c.value));
  }
  EXPECT_EQ(ParsedNumber("1e400"), HUGE_VAL);
  EXPECT_EQ(ParsedNumber("-1e400"), -HUGE_VAL);
  // Inside an array a lone "-" scans as the number 0, so the array stays valid.
  EXPECT_EQ(Outcome("[1,-,2]"), "[1,0,2]");
}

// The conversion must agree bit for bit with strtod on the same scanned bytes.
TEST(JsonReaderTest, NumbersMatchStrtodBitForBit) {
  // The fixed seed makes the 20000 texts the same on every run. A text has an optional sign, up to
  // 21 digits, an optional '.' with up to 21 digits, and an optional exponent with up to 3 digits.
  // Any part may be empty, so forms like "." or "e" are compared too.
  std::mt19937_64 random(20240611);
  const std::string kAlphabet = "0123456789";
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (random() % 4 == 0) text += (random() % 2) ? '-' : '+';
    for (int n = random() % 22; n > 0; --n) text += kAlphabet[random() % 10];
    if (random() % 2) {
      text += '.';
      for (int n = random() % 22; n > 0; --n) text += kAlphabet[random() % 10];
    }
    if (random() % 3 == 0) {
      text += (random() % 2) ? 'e' : 'E';
      if (random() % 2) text += (random() % 2) ? '-' : '+';
      for (int n = random() % 4; n > 0; --n) text += kAlphabet[random() % 10];
    }
    // When every random part came out empty there is nothing to scan, so the case is skipped.
    if (text.empty()) continue;
    SCOPED_TRACE(text);
    const double expected = std::strtod(text.c_str(), nullptr);
    const double value = ParsedNumber(text);
    // memcmp compares all bits, so a result differing only in the last bit of the mantissa or in
    // the sign of zero fails.
    ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " vs " << expected;
  }
}

// Numbers of 16 to 19 digits with a small power of ten, among them values
// exactly halfway between two doubles, where a second rounding would go wrong.
TEST(JsonReaderTest, LongDigitRunsMatchStrtodBitForBit) {
  std::vector<std::string> texts = {"9007199254740993", "9007199254740995", "9007199254740993e3",
                                    "18014398509481985", "1.8014398509481985e-10",
                                    "9999999999999999999", "0.30000000000000004", "-12.345678901234567"};
  std::mt19937_64 random(20261213);
  for (int i = 0; i < 20000; ++i) {
    // A nonzero lead digit plus 15 to 18 more gives 16 to 19 digits. The point goes before any
    // index from 0 to size-1, so at least one digit follows it. The optional exponent ranges from
    // -30 to 30.
    std::string digits = std::to_string(random() % 9 + 1);
    for (int n = 15 + random() % 4; n > 0; --n) digits += static_cast<char>('0' + random() % 10);
    const size_t point = random() % digits.size();
    std::string text = (random() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point);
    if (random() % 2) text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const double expected = std::strtod(text.c_str(), nullptr);
    const double value = ParsedNumber(text);
    ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " vs " << expected;
  }
}

// What std::map gives when the members are assigned in the text's order.
std::string MapDump(const std::vector<std::pair<std::string, int>>& members) {
  // std::map keeps the last value assigned to each key and iterates in std::string order, which
  // compares bytes as unsigned. For example, [("b",0),("a",1),("b",2)] gives {"a":1,"b":2}.
  std::map<std::string, int> map;
  for (const auto& [key, number] : members) map[key] = number;
  std::string text = "{";
  for (const auto& [key, number] : map) {
    if (text.size() > 1) text += ",";
    text += "\"" + key + "\":" + std::to_string(number);
  }
  return text + "}";
}

// Objects of every size, keys in any order and repeated anywhere: the members
// come out sorted by key bytes, the last of a repeated key wins, and lookups,
// asObject and forEachMember all see that same set.
TEST(JsonReaderTest, MembersSortedByKeyBytesAndLastDuplicateWins) {
  // The keys include the empty key, keys differing only in case, a two-byte UTF-8 key and a key
  // longer than 16 bytes. 41 sizes times 20 rounds repeat keys in every arrangement.
  const std::vector<std::string> kKeys = {"", "a", "ab", "b", "B", "id", "\xc3\xa9", "z", "zz",
                                          "method", "params", "a long key beyond sixteen bytes"};
  std::mt19937 random(7);
  for (int size = 0; size <= 40; ++size) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::pair<std::string, int>> members;
      std::string text = "{";
      for (int i = 0; i < size; ++i) {
        const std::string& key = kKeys[random() % kKeys.size()];
        members.emplace_back(key, i);
        // Spaces around ':' and ',' check that whitespace inside objects is skipped.
        text += (i ? ", \"" : "\"") + key + "\" : " + std::to_string(i);
      }
      text += "}";
      SCOPED_TRACE(text);
      std::string error;
      const VMCPJsonValue value = VMCPJsonValue::parse(text, &error);
      ASSERT_EQ(error, "");
      const std::string expected = MapDump(members);
      EXPECT_EQ(value.dump(), expected);

      std::map<std::string, int> last;
      for (const auto& [key, number] : members) last[key] = number;
      for (const std::string& key : kKeys) {
        EXPECT_EQ(value.has(key), last.count(key) == 1) << key;
        // For every candidate key, has and operator[] must agree with the last assignment. A
        // missing key returns the -1 fallback.
        EXPECT_EQ(value[key].asInt(-1), last.count(key) ? last[key] : -1) << key;
      }
      std::vector<std::pair<std::string, int>> walked;
      value.forEachMember([&walked](const std::string& key, const VMCPJsonValue& member) {
        walked.emplace_back(key, member.asInt(-1));
      });
      const std::vector<std::pair<std::string, int>> expected_members(last.begin(), last.end());
      // forEachMember must visit the members once each, in sorted key order, and asObject must
      // iterate the same sequence.
      EXPECT_EQ(walked, expected_members);
      std::vector<std::pair<std::string, int>> mapped;
      for (const auto& [key, member] : value.asObject()) mapped.emplace_back(key, member.asInt(-1));
      EXPECT_EQ(mapped, walked);
    }
  }
}

TEST(JsonReaderTest, NestedObjectsKeepTheirOwnMembers) {
  const struct {
    std::string text;
    std::string dump;
  } kCases[] = {
      {R"({"z":{"y":1,"x":2},"a":[{"d":1,"c":{"f":1,"e":2}}]})",
       R"({"a":[{"c":{"e":2,"f":1},"d":1}],"z":{"x":2,"y":1}})"},
      {R"({"a":{"b":1},"a":{"c":2}})", R"({"a":{"c":2}})"},
      {R"([{"b":1,"a":2},{},{"b":3,"b":4}])", R"([{"a":2,"b":1},{},{"b":4}])"},
      {R"({"k":{"k":{"k":{}}},"j":null})", R"({"j":null,"k":{"k":{"k":{}}}})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Outcome(c.text), c.dump);
  }
}

// A failed parse leaves nothing behind for the next one on the same thread.
TEST(JsonReaderTest, AFailedParseDoesNotLeakIntoTheNext) {
  // Both failures stop inside several open containers. The clean result of the third parse shows
  // that no partly built container is carried over.
  EXPECT_EQ(Outcome(R"({"a":[1,2,{"b":3,"c":)"), "error: unexpected end of input");
  EXPECT_EQ(Outcome(R"([[1,2],{"x":[3,)"), "error: unexpected end of input");
  EXPECT_EQ(Outcome(R"({"q":[4],"p":{"r":5}})"), R"({"p":{"r":5},"q":[4]})");
}

TEST(JsonReaderTest, EscapesDecode) {
  const struct {
    std::string text;
    std::string bytes;
  } kCases[] = {
      {R"("\"\\\/")", "\"\\/"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9")", "A\xC3\xA9"},
      {R"("\u20ac")", "\xE2\x82\xAC"},
      {R"("\u20AC")", "\xE2\x82\xAC"},
      {R"("\u07ff\u0800\uffff")", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {R"("\u0000")", "\0"s},
      {R"("a\u0000b")", "a\0b"s},
      // A pair is one four-byte character; a half on its own keeps its own three bytes.
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      {R"("\ud800\udc00")", "\xF0\x90\x80\x80"},
      {R"("\ud83d")", "\xED\xA0\xBD"},
      {R"("\ude00")", "\xED\xB8\x80"},
      {R"("\ude00\ud83d")", "\xED\xB8\x80\xED\xA0\xBD"},
      {R"("\ud83dx")", "\xED\xA0\xBDx"},
      {R"("\ud83d\u0041")", "\xED\xA0\xBD" "A"},
      {R"("\ud83d\ud83d\ude00")", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {R"("\ud83d\n")", "\xED\xA0\xBD\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsedString(c.text), c.bytes);
  }
}

TEST(JsonReaderTest, RawBytesPassThroughUnchecked) {
  // Control bytes, invalid UTF-8 and NULs inside quotes are copied as they are. The s suffix keeps
  // embedded NULs in the literals.
  const std::string kCases[] = {
      "tab\there", "new\nline", "nul\0inside"s, "\x01\x1f\x7f", "\xff\xfe invalid utf-8 \xc3",
      "\xED\xA0\xBD", std::string(1000, '\0'),
  };
  for (const std::string& bytes : kCases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ParsedString("\"" + bytes + "\""), bytes);
  }
  // Outside a string a NUL byte cannot start a value. After a complete value it is just ignored
  // trailing input.
  EXPECT_EQ(Outcome("\0"s), "error: expected a value");
  EXPECT_EQ(Outcome("[1,\0]"s), "error: expected a value");
  EXPECT_EQ(Outcome("7\0junk"s), "7");
}

// Quotes and backslashes are found many bytes at a time (64-byte blocks,
// then 16- and 8-byte steps); every position in each must count.
TEST(JsonReaderTest, SpecialBytesAtEveryOffset) {
  // For each length and position, an escaped quote at that position must decode to a quote byte.
  // An unescaped quote there must end the string, with the rest ignored as trailing text.
  for (size_t length = 0; length < 150; ++length) {
    for (size_t at = 0; at < length; ++at) {
      std::string plain(length, 'a');
      for (size_t i = 0; i < length; ++i) plain[i] = static_cast<char>('a' + i % 26);
      SCOPED_TRACE(testing::Message() << "length " << length << " at " << at);
      std::string escaped = plain;
      escaped.replace(at, 1, "\\\"");
      std::string expected = plain;
      expected[at] = '"';
      EXPECT_EQ(ParsedString("\"" + escaped + "\""), expected);
      EXPECT_EQ(Outcome("\"" + plain.substr(0, at) + "\"" + plain.substr(at) + "\""),
                "\"" + plain.substr(0, at) + "\"");
    }
    // For every length, text with no closing quote reports an unterminated string.
    EXPECT_EQ(Outcome("\"" + std::string(length, 'z')), "error: unterminated string");
  }
}

TEST(JsonReaderTest, LongStringsSurvive) {
  std::string base64;
  // 2 << 20 is 2,097,152 characters, cycled from a 28-character alphabet.
  for (int i = 0; i < 2 << 20; ++i) base64 += "ABCDEFGHabcdefgh+/0123456789"[i % 28];
  const VMCPJsonValue value = VMCPJsonValue::parse("{\"data\":\"" + base64 + "\"}", nullptr);
  EXPECT_EQ(value["data"].asString(""), base64);
}

std::string Nested(int depth, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += "1";
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonReaderTest, NestingIsBounded) {
  const struct {
    std::string text;
    std::string error;
  } kCases[] = {
      {Nested(512, "[", "]"), ""},
      {Nested(512, "{\"a\":", "}"), ""},
      {Nested(256, "[{\"k\":", "}]"), ""},
      {Nested(513, "[", "]"), "nesting too deep"},
      {Nested(513, "{\"a\":", "}"), "nesting too deep"},
      {"[" + Nested(256, "[{\"k\":", "}]") + "]", "nesting too deep"},
      {std::string(300000, '['), "nesting too deep"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 24));
    std::string error;
    const VMCPJsonValue value = VMCPJsonValue::parse(c.text, &error);
    EXPECT_EQ(error, c.error);
    // A failed parse must return Null, and every successful one here returns a container.
    EXPECT_EQ(value.kind() != VMCPJsonValue::Null, c.error.empty());
  }
  std::string deep_objects;
  for (int i = 0; i < 300000; ++i) deep_objects += "{\"a\":";
  EXPECT_EQ(Outcome(deep_objects), "error: nesting too deep");
}

// Every cut of a valid document and every single-byte corruption of it must
// give a value or one of the reader's messages: no throw, no crash.
TEST(JsonReaderTest, DamagedTextNeverThrows) {
  const std::string document =
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"set_parameter",)"
      R"("arguments":{"object":"Iso\u0041","value":[1.5e3,-2,true,false,null],)"
      R"("text":"a\"b\\c\/\b\f\n\r\t\ud83d\ude00"}}})";
  const std::set<std::string> kMessages = {
      "", "unexpected end of input", "expected a value", "expected 'true'",
      "expected 'false'", "expected 'null'", "unterminated string", "unterminated escape",
      "truncated \\u escape", "invalid \\u escape", "invalid escape character",
      "expected ',' or ']' in array", "expected string key in object",
      "expected ':' after object key", "expected ',' or '}' in object"};
  std::mt19937 random(99);
  for (size_t cut = 0; cut <= document.size(); ++cut) {
    std::string error;
    EXPECT_NO_THROW(VMCPJsonValue::parse(document.substr(0, cut), &error));
    EXPECT_TRUE(kMessages.count(error)) << cut << ": " << error;
    // Every strict prefix of the document must fail, and only the full text parses.
    EXPECT_EQ(error.empty(), cut == document.size()) << cut;
    for (int trial = 0; trial < 8; ++trial) {
      std::string damaged = document;
      // At each position, eight random bytes replace that byte in turn. At cut == size there is
      // nothing to replace, so the intact document is parsed again.
      if (cut < damaged.size()) damaged[cut] = static_cast<char>(random());
      EXPECT_NO_THROW(VMCPJsonValue::parse(damaged, &error));
      EXPECT_TRUE(kMessages.count(error)) << error;
    }
  }
}

}  // namespace
}  // namespace Qorn::mcp
