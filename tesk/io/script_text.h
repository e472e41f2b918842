#pragma once

#include <string>
#include <string_view>

namespace Qorn::io {

// The text pieces of the .tsk language (see docs/tsk.md).

// A quoted string: "..." with \n, \r, \t, \", \\ and \xHH for every other
// control byte (0x00-0x1F, 0x7F), so the string stays on one line and reads
// back byte for byte. Other bytes (UTF-8 included) stand as they are.
std::string QuoteScriptString(std::string_view text);

// A name as a script writes it: bare when it is a plain word (letters, digits
// and _ : / + - or bytes of 0x80 and above, not a keyword), quoted otherwise.
std::string ScriptName(std::string_view name);

// True for the bytes a bare word is made of.
bool IsBareWordByte(char c);

// Reads the quoted string that starts at text[pos] (a '"'). On success
// advances pos past the closing quote, sets value and returns true; else sets
// error and returns false.
bool ReadQuotedString(std::string_view text, size_t& pos, std::string& value, std::string& error);

}  // namespace Qorn::io
