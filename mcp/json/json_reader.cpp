#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <iterator>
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
struct Decimal {
  bool negative = false;
  uint64_t digits = 0;
  int power_of_ten = 0;
};

// Reads sign, digits, an optional fraction and an optional exponent that
// make up the whole span; false for anything else (too many digits, an
// exponent without digits or out of the small range, no digits at all).
bool SplitDecimal(const char* p, const char* last, Decimal* decimal) {
  constexpr int kMaxDigits = 19;
  constexpr int kMaxExponent = 100;
  decimal->negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int count = 0;
  int fraction_digits = -1;  // -1 until the decimal point
  for (; p != last && *p != 'e' && *p != 'E'; ++p) {
    if (IsDigit(*p)) {
      if (++count > kMaxDigits) return false;
      decimal->digits = decimal->digits * 10 + (*p - '0');
      if (fraction_digits >= 0) ++fraction_digits;
    } else if (*p == '.' && fraction_digits < 0) {
      fraction_digits = 0;
    } else {
      return false;
    }
  }
  if (count == 0) return false;
  int exponent = 0;
  if (p != last) {
    ++p;
    const bool negative_exponent = *p == '-';
    if (p != last && (*p == '-' || *p == '+')) ++p;
    if (p == last) return false;
    for (; p != last; ++p) {
      if (!IsDigit(*p) || exponent > kMaxExponent) return false;
      exponent = exponent * 10 + (*p - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }
  decimal->power_of_ten = exponent - std::max(fraction_digits, 0);
  return true;
}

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
    if (power < -27 || power > 27) return false;
    long double scale = 1;
    for (int i = 0; i < (power < 0 ? -power : power); ++i) scale *= 10;  // exact up to 10^27
    const long double digits = static_cast<long double>(decimal.digits);
    const long double wide = power < 0 ? digits / scale : digits * scale;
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
  Decimal decimal;
  if (SplitDecimal(first, last, &decimal) && ConvertExactDecimal(decimal, &value)) return value;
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

// The elements and members of the containers being read gather on these
// stacks, so each container is allocated once at its final size. They are
// kept per thread from one message to the next, since growing them anew for
// every message would cost more than a small message's own reading.
struct PendingStacks {
  std::vector<VMCPJsonValue> elements;
  std::vector<Member> members;
};

// Moves the entries from first on into a vector of their own.
template <class T>
std::vector<T> TakeFrom(std::vector<T>& stack, size_t first) {
  std::vector<T> taken;
  taken.reserve(stack.size() - first);
  std::move(stack.begin() + first, stack.end(), std::back_inserter(taken));
  stack.erase(stack.begin() + first, stack.end());
  return taken;
}

// Empties the stacks when a parse ends, however it ends; a thread keeps no
// more than a message of ordinary size would need.
class PendingStacksLease {
 public:
  PendingStacksLease() {
    thread_local PendingStacks stacks;
    stacks_ = &stacks;
  }
  ~PendingStacksLease() {
    constexpr size_t kKeptElements = 4096;
    constexpr size_t kKeptMembers = 1024;
    stacks_->elements.clear();
    stacks_->members.clear();
    if (stacks_->elements.capacity() > kKeptElements) stacks_->elements.shrink_to_fit();
    if (stacks_->members.capacity() > kKeptMembers) stacks_->members.shrink_to_fit();
  }
  PendingStacksLease(const PendingStacksLease&) = delete;
  PendingStacksLease& operator=(const PendingStacksLease&) = delete;

  PendingStacks& stacks() { return *stacks_; }

 private:
  PendingStacks* stacks_;
};

}  // namespace

// Reads one value from a cursor over the caller's bytes. The first error is
// kept and every reading step returns as soon as one is recorded; the value
// built so far is then thrown away by parse.
class JsonReader {
 public:
  JsonReader(const std::string& text, PendingStacks& pending)
      : cursor_(text.data()), end_(text.data() + text.size()), pending_(pending) {}

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // slot() gives the value to fill. A container's entries are read first and
  // the slot is asked for only then: it may lie on a pending stack that
  // reading the entries has moved.
  template <class Slot>
  void ReadValue(Slot slot, int depth) {
    SkipWhitespace();
    if (cursor_ == end_) return Fail("unexpected end of input");
    switch (*cursor_) {
      case '"': {
        VMCPJsonValue& into = slot();
        into.Become(VMCPJsonValue::String);
        return ReadString(into.text_);
      }
      case '[': {
        std::vector<VMCPJsonValue> elements = ReadArray(depth + 1);
        if (!ok_) return;
        VMCPJsonValue& into = slot();
        into.Become(VMCPJsonValue::Array);
        into.elements_ = std::move(elements);
        return;
      }
      case '{': {
        std::vector<Member> members = ReadObject(depth + 1);
        if (ok_) slot().BecomeFlatObject(std::move(members));
        return;
      }
      case 't':
        return ReadLiteral("true", "expected 'true'", slot(), VMCPJsonValue::Bool, true);
      case 'f':
        return ReadLiteral("false", "expected 'false'", slot(), VMCPJsonValue::Bool, false);
      case 'n':
        return ReadLiteral("null", "expected 'null'", slot(), VMCPJsonValue::Null, false);
      default:
        return ReadNumber(slot());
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

  void SkipDigits() {
    while (cursor_ != end_ && IsDigit(*cursor_)) ++cursor_;
  }

  void SkipSign() {
    if (At('+') || At('-')) ++cursor_;
  }

  // The scan is deliberately lenient: every part is optional, and the number is
  // whatever strtod makes of the bytes scanned.
  void ReadNumber(VMCPJsonValue& into) {
    const char* start = cursor_;
    SkipSign();
    SkipDigits();
    if (At('.')) {
      ++cursor_;
      SkipDigits();
    }
    if (At('e') || At('E')) {
      ++cursor_;
      SkipSign();
      SkipDigits();
    }
    if (cursor_ == start) return Fail("expected a value");
    into.Become(VMCPJsonValue::Number);
    into.number_ = ConvertNumber(start, cursor_);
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

  std::vector<VMCPJsonValue> ReadArray(int depth) {
    if (depth > kMaxNesting) {
      Fail("nesting too deep");
      return {};
    }
    ++cursor_;
    SkipWhitespace();
    if (At(']')) {
      ++cursor_;
      return {};
    }
    std::vector<VMCPJsonValue>& pending = pending_.elements;
    const size_t first_pending = pending.size();
    for (;;) {
      const size_t index = pending.size();
      pending.emplace_back();
      ReadValue([&pending, index]() -> VMCPJsonValue& { return pending[index]; }, depth);
      if (!ok_) return {};
      SkipWhitespace();
      if (At(',')) {
        ++cursor_;
        continue;
      }
      if (At(']')) {
        ++cursor_;
        return TakeFrom(pending, first_pending);
      }
      Fail("expected ',' or ']' in array");
      return {};
    }
  }

  // The members in key order, each key once (the last one read wins).
  std::vector<Member> ReadObject(int depth) {
    if (depth > kMaxNesting) {
      Fail("nesting too deep");
      return {};
    }
    ++cursor_;
    SkipWhitespace();
    if (At('}')) {
      ++cursor_;
      return {};
    }
    std::vector<Member>& pending = pending_.members;
    const size_t first_pending = pending.size();
    for (;;) {
      SkipWhitespace();
      if (!At('"')) {
        Fail("expected string key in object");
        return {};
      }
      const size_t index = pending.size();
      ReadString(pending.emplace_back().first);
      if (!ok_) return {};
      SkipWhitespace();
      if (!At(':')) {
        Fail("expected ':' after object key");
        return {};
      }
      ++cursor_;
      ReadValue([&pending, index]() -> VMCPJsonValue& { return pending[index].second; }, depth);
      if (!ok_) return {};
      SkipWhitespace();
      if (At(',')) {
        ++cursor_;
        continue;
      }
      if (At('}')) {
        ++cursor_;
        std::vector<Member> members = TakeFrom(pending, first_pending);
        OrderByKeyLastWins(members);
        return members;
      }
      Fail("expected ',' or '}' in object");
      return {};
    }
  }

  const char* cursor_;
  const char* const end_;
  bool ok_ = true;
  std::string error_;
  PendingStacks& pending_;
};

VMCPJsonValue VMCPJsonValue::parse(const std::string& text, std::string* error) {
  PendingStacksLease lease;
  JsonReader reader(text, lease.stacks());
  VMCPJsonValue value;
  reader.ReadValue([&value]() -> VMCPJsonValue& { return value; }, 0);
  if (error) *error = reader.error();
  if (!reader.ok()) return VMCPJsonValue();
  return value;
}

}  // namespace Qorn::mcp
