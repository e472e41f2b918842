#include "mcp/stats/request_stats.h"

#include <gtest/gtest.h>

#include <string>

namespace Qorn::mcp {
namespace {

TEST(DigestOfTest, IsTheFnv1aHashInEightHexDigits) {
  struct {
    std::string text;
    const char* digest;
  } kCases[] = {
      // The empty text has no digest, not the bare offset basis 811c9dc5.
      {"", ""},
      // Published 32-bit FNV-1a vectors.
      {"a", "e40c292c"},
      {"foobar", "bf9cf968"},
      // What a tools/call without arguments is digested as.
      {"null", "77074ba4"},
      // Bytes above 0x7f are taken as unsigned; a NUL byte is hashed, not an end.
      {"\xff", "7a0b824e"},
      {std::string(1, '\0'), "050c5d1f"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DigestOf(c.text), c.digest);
  }
}

}  // namespace
}  // namespace Qorn::mcp
