#include "server/local_origin.h"

#include <gtest/gtest.h>

namespace tesk::server {
namespace {

TEST(IsLocalOriginTest, AcceptsOnlyPagesServedFromThisMachine) {
  struct {
    const char* origin;
    bool local;
  } kCases[] = {
      {"http://localhost", true},
      {"http://localhost:6274", true},
      {"https://localhost:443", true},
      {"http://127.0.0.1:8080", true},
      {"http://[::1]:3000", true},
      {"HTTP://LocalHost:80", true},
      {"", false},
      {"null", false},
      {"localhost", false},
      {"file://localhost", false},
      {"http://localhost.evil.example", false},
      {"http://localhost@evil.example", false},
      {"http://127.0.0.1.nip.io", false},
      {"http://127.0.0.2", false},
      {"http://localhost:", false},
      {"http://localhost:80/path", false},
      {"http://localhost:123456", false},
      {"https://evil.example", false},
  };
  // SCOPED_TRACE tags each failure with its origin.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(IsLocalOrigin(c.origin), c.local);
  }
}

}  // namespace
}  // namespace tesk::server
