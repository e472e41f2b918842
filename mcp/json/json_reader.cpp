#include <charconv>
#include <cstdint>
#include <cstdlib>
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

// A sign and up to 15 digits: exact in a double, so it needs no rounding and
// no library call. Most numbers in messages are of this kind.
bool ConvertSmallInteger(const char* first, const char* last, double* value) {
  const bool negative = *first == '-';
  const char* digits = (negative || *first == '+') ? first + 1 : first;
  if (digits == last || last - digits > 15) return false;
  uint64_t integer = 0;
  for (const char* p = digits; p != last; ++p) {
    if (!IsDigit(*p)) return false;
    integer = integer * 10 + (*p - '0');
  }
  *value = negative ? -static_cast<double>(integer) : static_cast<double>(integer);
  return true;
}

// What strtod makes of the non-empty span: the longest prefix that forms a
// number, 0 when there is none. from_chars gives the same correctly rounded
// result faster; it differs only in refusing a leading '+' and out-of-range values.
double ConvertNumber(const char* first, const char* last) {
  double value = 0;
  if (ConvertSmallInteger(first, last, &value)) return value;
  const char* start = *first == '+' ? first + 1 : first;
  const std::errc error = std::from_chars(start, last, value).ec;
  if (error == std::errc()) return value;
  if (error == std::errc::invalid_argument) return 0;
  return StrtodInCLocale(std::string(first, last));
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
        return ReadArray(into, depth + 1);
      case '{':
        return ReadObject(into, depth + 1);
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

  void ReadArray(VMCPJsonValue& into, int depth) {
    if (depth > kMaxNesting) return Fail("nesting too deep");
    ++cursor_;
    into.Become(VMCPJsonValue::Array);
    SkipWhitespace();
    if (At(']')) {
      ++cursor_;
      return;
    }
    // Elements gather on a stack shared by all arrays being read, so each
    // array is allocated once at its final size instead of growing.
    const size_t first_pending = pending_.size();
    for (;;) {
      VMCPJsonValue element;
      ReadValue(element, depth);
      if (!ok_) return;
      pending_.push_back(std::move(element));
      SkipWhitespace();
      if (At(',')) {
        ++cursor_;
        continue;
      }
      if (At(']')) {
        ++cursor_;
        auto& elements = into.elements_;
        elements.reserve(pending_.size() - first_pending);
        std::move(pending_.begin() + first_pending, pending_.end(), std::back_inserter(elements));
        pending_.resize(first_pending);
        return;
      }
      return Fail("expected ',' or ']' in array");
    }
  }

  void ReadObject(VMCPJsonValue& into, int depth) {
    if (depth > kMaxNesting) return Fail("nesting too deep");
    ++cursor_;
    into.Become(VMCPJsonValue::Object);
    SkipWhitespace();
    if (At('}')) {
      ++cursor_;
      return;
    }
    auto& members = into.members_;
    std::string key;
    for (;;) {
      SkipWhitespace();
      if (!At('"')) return Fail("expected string key in object");
      key.clear();
      ReadString(key);
      if (!ok_) return;
      SkipWhitespace();
      if (!At(':')) return Fail("expected ':' after object key");
      ++cursor_;
      // Keys usually arrive sorted, so the end is tried first as the place to insert.
      const size_t count_before = members.size();
      auto member = members.try_emplace(members.end(), key);
      if (members.size() == count_before) member->second = VMCPJsonValue();  // last one wins
      ReadValue(member->second, depth);
      if (!ok_) return;
      SkipWhitespace();
      if (At(',')) {
        ++cursor_;
        continue;
      }
      if (At('}')) {
        ++cursor_;
        return;
      }
      return Fail("expected ',' or '}' in object");
    }
  }

  const char* cursor_;
  const char* const end_;
  bool ok_ = true;
  std::string error_;
  std::vector<VMCPJsonValue> pending_;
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
