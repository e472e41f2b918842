/*
 * Serialises a value to compact JSON text by appending to a caller's string: dumpTo switches on
 * the kind, recurses into elements and members, and hands numbers to AppendNumber and strings and
 * keys to AppendQuoted. Objects are walked with forEachMember, so members come out in key order
 * and a flat object is written without building its map.
 */
#include <charconv>
#include <cmath>
#include <string>

#include "mcp/json/internal/byte_scan.h"
#include "mcp/json/internal/seventeen_digits.h"
#include "mcp/json/json_value.h"

namespace Qorn::mcp {
namespace {

// Integral numbers below this magnitude are written as plain integers.
constexpr double kIntegerLimit = 1e15;

// Integral values inside the limit take the integer path: 42.0 writes 42, and -0.0 writes 0
// because the cast gives 0 and 0.0 == -0.0. Values like 0.5 and 1e15 fall through to the
// seventeen-digit text.
void AppendNumber(std::string& out, double x) {
  // NaN and infinities have no JSON text; null keeps the reply parseable.
  if (!std::isfinite(x)) {
    out.append("null", 4);
    return;
  }
  char buffer[64];
  if (x > -kIntegerLimit && x < kIntegerLimit) {
    // The limit keeps x well inside the long long range, so this cast is defined, and the
    // comparison then rejects any fractional part.
    const long long integral = static_cast<long long>(x);
    if (static_cast<double>(integral) == x) {
      out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, integral).ptr);
      return;
    }
  }
  // Byte for byte the text of printf's "%.17g": the fast path for the usual
  // magnitudes, the library's general formatting for the rest.
  if (const char* end = internal::WriteSeventeenDigits(x, buffer)) {
    out.append(buffer, end - buffer);
    return;
  }
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 17);
  out.append(buffer, written.ptr);
}

void AppendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out.append("\\\"", 2);
      return;
    case '\\':
      out.append("\\\\", 2);
      return;
    case '\b':
      out.append("\\b", 2);
      return;
    case '\t':
      out.append("\\t", 2);
      return;
    case '\n':
      out.append("\\n", 2);
      return;
    case '\f':
      out.append("\\f", 2);
      return;
    case '\r':
      out.append("\\r", 2);
      return;
    default: {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(escape, sizeof escape);
    }
  }
}

void AppendQuoted(std::string& out, const std::string& text) {
  // Room for the common case of nothing to escape; reserve grows geometrically.
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  const char* cursor = text.data();
  const char* const end = cursor + text.size();
  // Each pass appends the whole run of bytes needing no escape in one call and then escapes the
  // single byte that ended it; the loop stops when the scan reaches end.
  for (;;) {
    const char* run = cursor;
    cursor = internal::FindByteToEscape(cursor, end);
    out.append(run, cursor - run);
    if (cursor == end) break;
    AppendEscaped(out, static_cast<unsigned char>(*cursor++));
  }
  out.push_back('"');
}

}  // namespace

std::string VMCPJsonValue::dump() const {
  std::string out;
  dumpTo(out);
  return out;
}

void VMCPJsonValue::dumpTo(std::string& out) const {
  switch (kind_) {
    case Null:
      out.append("null", 4);
      return;
    case Bool:
      if (boolean_) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      return;
    case Number:
      AppendNumber(out, number_);
      return;
    case String:
      AppendQuoted(out, text_);
      return;
    case Array: {
      out.push_back('[');
      // The flag puts a comma before every element but the first, and an empty array writes [].
      bool first = true;
      for (const VMCPJsonValue& element : elements_) {
        if (!first) out.push_back(',');
        first = false;
        element.dumpTo(out);
      }
      out.push_back(']');
      return;
    }
    case Object: {
      out.push_back('{');
      bool first = true;
      forEachMember([&](const std::string& key, const VMCPJsonValue& value) {
        if (!first) out.push_back(',');
        first = false;
        AppendQuoted(out, key);
        out.push_back(':');
        value.dumpTo(out);
      });
      out.push_back('}');
      return;
    }
  }
}

}  // namespace Qorn::mcp
