/*
 * Writes and reads the text pieces of the script language: quoted strings with escapes, bare
 * words, and names that choose between the two. QuoteScriptString and ReadQuotedString are
 * inverses, so a string written by one reads back byte for byte through the other. ScriptName
 * quotes a name whenever LineReader would not read it back as the same bare word.
 */
#include "tesk/io/script_text.h"

#include <cctype>

namespace Qorn::io {
namespace {

constexpr const char* kHexDigits = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsKeyword(std::string_view word) { return word == "new" || word == "fire"; }

}  // namespace

std::string QuoteScriptString(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      default:
        // Any other control byte becomes \x plus two lowercase hex digits, for example byte 0x01
        // becomes "\x01".
        if (byte < 0x20 || byte == 0x7F) {
          quoted += "\\x";
          quoted += kHexDigits[byte >> 4];
          quoted += kHexDigits[byte & 15];
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

bool IsBareWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Bytes of 0x80 and above count as word bytes, so UTF-8 names stay bare.
  return std::isalnum(byte) || c == '_' || c == ':' || c == '/' || c == '+' || c == '-' || byte >= 0x80;
}

std::string ScriptName(std::string_view name) {
  // Keywords are quoted so that a name such as "new" is not read back as the keyword.
  bool bare = !name.empty() && !IsKeyword(name);
  for (char c : name) bare = bare && IsBareWordByte(c);
  return bare ? std::string(name) : QuoteScriptString(name);
}

bool ReadQuotedString(std::string_view text, size_t& pos, std::string& value, std::string& error) {
  value.clear();
  // Starts one byte past pos, which must be the opening quote.
  size_t i = pos + 1;
  while (i < text.size()) {
    char c = text[i++];
    if (c == '"') {
      pos = i;
      return true;
    }
    if (c != '\\') {
      value += c;
      continue;
    }
    if (i >= text.size()) break;
    char escape = text[i++];
    switch (escape) {
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case 't': value += '\t'; break;
      case '"': value += '"'; break;
      case '\\': value += '\\'; break;
      case 'x': {
        int high = i < text.size() ? HexValue(text[i]) : -1;
        int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        if (high < 0 || low < 0) {
          error = "'\\x' in a string must be followed by two hexadecimal digits";
          return false;
        }
        // Two hex digits give high*16+low; "\x7f" gives 7*16+15 = 127.
        value += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        // A non-printable escape byte is shown as '?' so the message stays on one line.
        error = std::string("unknown escape '\\") + (std::isprint(static_cast<unsigned char>(escape)) ? std::string(1, escape) : "?") +
                "' in a string (use \\n, \\r, \\t, \\\", \\\\ or \\xHH)";
        return false;
    }
  }
  error = "a string is not closed with '\"' before the end of the line";
  return false;
}

}  // namespace Qorn::io
