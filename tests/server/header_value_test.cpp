#include "server/header_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tesk::server {
namespace {

TEST(DecodeHeaderValueTest, DecodesTheBase64FormAndPassesOtherValues) {
  const struct {
    const char* value;
    std::optional<std::string> decoded;
  } kCases[] = {
      {"describe_scene", "describe_scene"},
      {"tesk://scene", "tesk://scene"},
      {"", ""},
      {"=?base64?dGVzazovL3NjZW5l?=", "tesk://scene"},
      {"=?base64?w6lsw6h2ZQ==?=", "\xC3\xA9l\xC3\xA8ve"},
      {"=?base64?w6lsw6h2ZQ?=", "\xC3\xA9l\xC3\xA8ve"},  // padding left out
      {"=?base64?YQ==?=", "a"},
      {"=?base64?" "?=", ""},  // split: "??=" would read as a trigraph
      // Not the wrapped form: taken as it is.
      {"=?base64?YQ==", "=?base64?YQ=="},
      {"?=", "?="},
      {"=?BASE64?YQ==?=", "=?BASE64?YQ==?="},
      // Wrapped but not Base64.
      {"=?base64?Y Q==?=", std::nullopt},
      {"=?base64?@@@@?=", std::nullopt},
      {"=?base64?Y?=", std::nullopt},
      {"=?base64?YQ=?=", std::nullopt},
      {"=?base64?YQ===?=", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(DecodeHeaderValue(c.value), c.decoded);
  }
}

}  // namespace
}  // namespace tesk::server
