#pragma once

// Expected texts kept as files beside the tests, so long texts are compared
// whole and reviewed in one place.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace Qorn::mcp::testing {

inline std::string ReadGolden(const std::string& name) {
  const std::string path = std::string(TESK_SOURCE_DIR) + "/tests/endpoint/golden/" + name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.good()) << "cannot read " << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace Qorn::mcp::testing
