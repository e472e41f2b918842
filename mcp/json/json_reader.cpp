#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "mcp/json/internal/byte_scan.h"
#include "mcp/json/json_value.h"

namespace Qorn::mcp {
namespace {

// Deeper text is refused rather than recursed into, so a hostile message of
// nothing but '[' cannot exhaust the stack.
constexpr int kMaxNesting = 512;

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of four hex digits at p, or -1 when one of them is not a hex digit.
int HexQuad(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigitValue(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendUtf8(std::string& out, unsigned code) {
  if (code <= 0x7F) {
    out.push_back(static_cast<char>(code));
  } else if (code <= 0x7FF) {
    const char bytes[] = {static_cast<char>(0xC0 | (code >> 6)),
                          static_cast<char>(0x80 | (code & 0x3F))};
    out.append(bytes, 2);
  } else if (code <= 0xFFFF) {
    const char bytes[] = {static_cast<char>(0xE0 | (code >> 12)),
                          static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (code & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (code >> 18)),
                          static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (code & 0x3F))};
    out.append(bytes, 4);
  }
}

// strtod in the "C" locale, so a host that switched LC_NUMERIC to a comma
// decimal separator still reads "1.5" as 1.5.
double StrtodInCLocale(const std::string& span) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(span.c_str(), nullptr, c_locale);
}

// The parts of a number's text: its digits as one integer (up to 19 of
// them, so the integer is exact) and the power of ten that scales it.
constexpr int kMaxExactDigits = 19;
struct Decimal {
  bool negative = false;
  uint64_t digits = 0;
  int power_of_ten = 0;
};

// The correctly rounded double of a decimal whose digits and power of ten
// are both exact in a floating type: one multiplication or division then
// rounds once. With doubles that holds for up to 2^53 and 10^22; with the
// x87's 64-bit significand for every 19-digit integer and up to 10^27, and
// rounding that result on to a double is right unless it lies exactly
// halfway between two doubles, which is left to the general conversion.
bool ConvertExactDecimal(const Decimal& decimal, double* value) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int power = decimal.power_of_ten;
  double magnitude;
  if (decimal.digits == 0) {
    magnitude = 0;
  } else if (decimal.digits <= (uint64_t{1} << 53) && power >= -22 && power <= 22) {
    const double digits = static_cast<double>(decimal.digits);
    magnitude = power < 0 ? digits / kPowers[-power] : digits * kPowers[power];
  } else if constexpr (std::numeric_limits<long double>::digits == 64) {
    static constexpr long double kWidePowers[] = {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
        1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
        1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    if (power < -27 || power > 27) return false;
    const long double digits = static_cast<long double>(decimal.digits);
    const long double wide = power < 0 ? digits / kWidePowers[-power] : digits * kWidePowers[power];
    uint64_t significand;
    std::memcpy(&significand, &wide, sizeof significand);
    if ((significand & 0x7FF) == 0x400) return false;  // exactly halfway
    magnitude = static_cast<double>(wide);
  } else {
    return false;
  }
  *value = decimal.negative ? -magnitude : magnitude;
  return true;
}

// What strtod makes of the non-empty span: the longest prefix that forms a
// number, 0 when there is none. from_chars gives the same correctly rounded
// result faster; it differs only in refusing a leading '+' and out-of-range values.
double ConvertNumber(const char* first, const char* last) {
  double value = 0;
  const char* start = *first == '+' ? first + 1 : first;
  const std::errc error = std::from_chars(start, last, value).ec;
  if (error == std::errc()) return value;
  if (error == std::errc::invalid_argument) return 0;
  return StrtodInCLocale(std::string(first, last));
}

using Member = std::pair<std::string, VMCPJsonValue>;

bool KeyBefore(const Member& a, const Member& b) { return a.first < b.first; }

// Short objects, the usual kind in a message, are put in order in place; the
// library's sort would first allocate a buffer.
void InsertionSortByKey(std::vector<Member>& members) {
  for (size_t i = 1; i < members.size(); ++i) {
    if (!KeyBefore(members[i], members[i - 1])) continue;
    Member moving = std::move(members[i]);
    size_t j = i;
    for (; j > 0 && KeyBefore(moving, members[j - 1]); --j) members[j] = std::move(members[j - 1]);
    members[j] = std::move(moving);
  }
}

// Sorts the members by key bytes, keeping the text's order among equal keys,
// then keeps only the last member of each key.
void OrderByKeyLastWins(std::vector<Member>& members) {
  const auto not_strictly_before = [](const Member& a, const Member& b) { return !KeyBefore(a, b); };
  if (std::adjacent_find(members.begin(), members.end(), not_strictly_before) == members.end()) {
    return;
  }
  constexpr size_t kInsertionSortLimit = 16;
  if (members.size() <= kInsertionSortLimit) {
    InsertionSortByKey(members);
  } else {
    std::stable_sort(members.begin(), members.end(), KeyBefore);
  }
  auto kept = members.begin();
  for (auto next = kept + 1; next != members.end(); ++next) {
    if (next->first == kept->first) {
      *kept = std::move(*next);
    } else if (++kept != next) {
      *kept = std::move(*next);
    }
  }
  members.erase(kept + 1, members.end());
}

// When a container opens, room is made for as many entries as the last
// container of its kind at the same depth held, within these bounds.
// Siblings in a message are mostly alike (the objects of a listing, the
// arguments of a call), so entries are read in place and seldom moved.
constexpr size_t kLeastCapacity = 4;
constexpr size_t kMostGuessedCapacity = 64;
constexpr int kRememberedDepths = 16;

size_t GuessedCapacity(size_t last_sibling_size) {
  return std::clamp(last_sibling_size, kLeastCapacity, kMostGuessedCapacity);
}

// A container that held far fewer entries than the room made gives the rest
// back, so a text of many small containers after a large one cannot make
// the value much larger than its entries.
template <class T>
void ReturnUnusedRoom(std::vector<T>& entries) {
  if (entries.capacity() > 2 * entries.size() + kLeastCapacity) entries.shrink_to_fit();
}

}  // namespace

// Reads one value from a cursor over the caller's bytes. The first error is
// kept and every reading step returns as soon as one is recorded; the value
// built so far is then thrown away by parse.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text)
      : cursor_(text.data()), end_(text.data() + text.size()) {}

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  void ReadValue(VMCPJsonValue& into, int depth) {
    SkipWhitespace();
    if (cursor_ == end_) return Fail("unexpected end of input");
    switch (*cursor_) {
      case '"':
        into.Become(VMCPJsonValue::String);
        return ReadString(into.text_);
      case '[':
        into.Become(VMCPJsonValue::Array);
        return ReadArray(into.elements_, depth + 1);
      case '{': {
        std::vector<Member> members = ReadObject(depth + 1);
        if (ok_) into.BecomeFlatObject(std::move(members));
        return;
      }
      case 't':
        return ReadLiteral("true", "expected 'true'", into, VMCPJsonValue::Bool, true);
      case 'f':
        return ReadLiteral("false", "expected 'false'", into, VMCPJsonValue::Bool, false);
      case 'n':
        return ReadLiteral("null", "expected 'null'", into, VMCPJsonValue::Null, false);
      default:
        return ReadNumber(into);
    }
  }

 private:
  void Fail(const char* message) {
    if (!ok_) return;
    ok_ = false;
    error_ = message;
  }

  void SkipWhitespace() {
    while (cursor_ != end_ && IsWhitespace(*cursor_)) ++cursor_;
  }

  bool At(char c) const { return cursor_ != end_ && *cursor_ == c; }

  // Only the literal's own bytes are checked; whatever follows is left to the caller.
  void ReadLiteral(std::string_view literal, const char* message, VMCPJsonValue& into,
                   VMCPJsonValue::Kind kind, bool boolean) {
    if (static_cast<size_t>(end_ - cursor_) < literal.size() ||
        std::string_view(cursor_, literal.size()) != literal) {
      return Fail(message);
    }
    cursor_ += literal.size();
    into.Become(kind);
    into.boolean_ = boolean;
  }

  // The scan is deliberately lenient: every part is optional, and the number is
  // whatever strtod makes of the bytes scanned. The digits are gathered on
  // the way, so the usual numbers need no second look at their text.
  void ReadNumber(VMCPJsonValue& into) {
    const char* const start = cursor_;
    const char* p = cursor_;
    Decimal decimal;
    decimal.negative = p != end_ && *p == '-';
    if (p != end_ && (*p == '-' || *p == '+')) ++p;
    int digit_count = 0;
    int fraction_digits = 0;
    for (; p != end_ && IsDigit(*p); ++p, ++digit_count) {
      decimal.digits = decimal.digits * 10 + (*p - '0');
    }
    if (p != end_ && *p == '.') {
      for (++p; p != end_ && IsDigit(*p); ++p, ++digit_count, ++fraction_digits) {
        decimal.digits = decimal.digits * 10 + (*p - '0');
      }
    }
    int exponent = 0;
    bool exponent_has_digits = true;
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      const bool negative_exponent = p != end_ && *p == '-';
      if (p != end_ && (*p == '-' || *p == '+')) ++p;
      const char* const exponent_start = p;
      for (; p != end_ && IsDigit(*p); ++p) {
        if (exponent < 10000) exponent = exponent * 10 + (*p - '0');
      }
      exponent_has_digits = p != exponent_start;
      if (negative_exponent) exponent = -exponent;
    }
    cursor_ = p;
    if (cursor_ == start) return Fail("expected a value");
    into.Become(VMCPJsonValue::Number);
    decimal.power_of_ten = exponent - fraction_digits;
    const bool exact_digits = digit_count > 0 && digit_count <= kMaxExactDigits;
    if (!(exact_digits && exponent_has_digits && ConvertExactDecimal(decimal, &into.number_))) {
      into.number_ = ConvertNumber(start, cursor_);
    }
  }

  void ReadString(std::string& out) {
    ++cursor_;
    for (;;) {
      const char* run = cursor_;
      cursor_ = internal::FindQuoteOrBackslash(cursor_, end_);
      out.append(run, cursor_ - run);
      if (cursor_ == end_) return Fail("unterminated string");
      if (*cursor_++ == '"') return;
      ReadEscape(out);
      if (!ok_) return;
    }
  }

  // The cursor is just past the backslash.
  void ReadEscape(std::string& out) {
    if (cursor_ == end_) return Fail("unterminated escape");
    const char c = *cursor_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return;
      case 'b':
        out.push_back('\b');
        return;
      case 'f':
        out.push_back('\f');
        return;
      case 'n':
        out.push_back('\n');
        return;
      case 'r':
        out.push_back('\r');
        return;
      case 't':
        out.push_back('\t');
        return;
      case 'u':
        return ReadUnicodeEscape(out);
      default:
        return Fail("invalid escape character");
    }
  }

  // The cursor is just past "\u". A high surrogate directly followed by an
  // escaped low surrogate is one character; any other half is kept by itself.
  void ReadUnicodeEscape(std::string& out) {
    if (end_ - cursor_ < 4) return Fail("truncated \\u escape");
    const int code = HexQuad(cursor_);
    cursor_ += 4;
    if (code < 0) return Fail("invalid \\u escape");
    if (code >= 0xD800 && code <= 0xDBFF && end_ - cursor_ >= 6 && cursor_[0] == '\\' &&
        cursor_[1] == 'u') {
      const int low = HexQuad(cursor_ + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cursor_ += 6;
        return AppendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
      }
    }
    AppendUtf8(out, static_cast<unsigned>(code));
  }

  // Each element is read in its place at the end of elements, which only this
  // array's own loop grows.
  void ReadArray(std::vector<VMCPJsonValue>& elements, int depth) {
    if (depth > kMaxNesting) return Fail("nesting too deep");
    ++cursor_;
    SkipWhitespace();
    if (At(']')) {
      ++cursor_;
      return;
    }
    size_t& expected = array_sizes_[std::min(depth, kRememberedDepths - 1)];
    elements.reserve(GuessedCapacity(expected));
    for (;;) {
      ReadValue(elements.emplace_back(), depth);
      if (!ok_) return;
      SkipWhitespace();
      if (At(',')) {
        ++cursor_;
        continue;
      }
      if (At(']')) {
        ++cursor_;
        expected = elements.size();
        ReturnUnusedRoom(elements);
        return;
      }
      return Fail("expected ',' or ']' in array");
    }
  }

  // The members in key order, each key once (the last one read wins).
  std::vector<Member> ReadObject(int depth) {
    std::vector<Member> members;
    if (depth > kMaxNesting) {
      Fail("nesting too deep");
      return members;
    }
    ++cursor_;
    SkipWhitespace();
    if (At('}')) {
      ++cursor_;
      return members;
    }
    size_t& expected = object_sizes_[std::min(depth, kRememberedDepths - 1)];
    members.reserve(GuessedCapacity(expected));
    for (;;) {
      SkipWhitespace();
      if (!At('"')) {
        Fail("expected string key in object");
        return members;
      }
      Member& member = members.emplace_back();
      ReadString(member.first);
      if (!ok_) return members;
      SkipWhitespace();
      if (!At(':')) {
        Fail("expected ':' after object key");
        return members;
      }
      ++cursor_;
      ReadValue(member.second, depth);
      if (!ok_) return members;
      SkipWhitespace();
      if (At(',')) {
        ++cursor_;
        continue;
      }
      if (At('}')) {
        ++cursor_;
        expected = members.size();
        OrderByKeyLastWins(members);
        ReturnUnusedRoom(members);
        return members;
      }
      Fail("expected ',' or '}' in object");
      return members;
    }
  }

  const char* cursor_;
  const char* const end_;
  bool ok_ = true;
  std::string error_;
  size_t array_sizes_[kRememberedDepths] = {};
  size_t object_sizes_[kRememberedDepths] = {};
};

VMCPJsonValue VMCPJsonValue::parse(const std::string& text, std::string* error) {
  JsonReader reader(text);
  VMCPJsonValue value;
  reader.ReadValue(value, 0);
  if (error) *error = reader.error();
  if (!reader.ok()) return VMCPJsonValue();
  return value;
}

}  // namespace Qorn::mcp
