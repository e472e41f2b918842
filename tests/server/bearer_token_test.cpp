/*
 * Checks where the server's bearer token comes from and how an Authorization header is compared
 * with it. The load tests give LoadBearerToken a token file path (empty for none) and an
 * environment value (null for unset), then check its success flag, the trimmed token or a
 * non-empty error. A fixed token of "s3cret" is matched against headers with BearerTokenMatches.
 */
#include "server/bearer_token.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace tesk::server {
namespace {

// The file is named after the running test, so tests do not share a file. It is removed when the
// object is destroyed; in the loop below that happens at the end of each case.
class TokenFile {
 public:
  explicit TokenFile(const std::string& content)
      : path_(::testing::TempDir() + "bearer_token_test_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TokenFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(LoadBearerTokenTest, TakesTheFileBeforeTheVariable) {
  struct {
    const char* file_content;  // nullptr: no --token-file
    const char* env_value;     // nullptr: variable unset
    bool ok;
    const char* token;
  } kCases[] = {
      {nullptr, nullptr, true, ""},
      {nullptr, "", true, ""},
      {nullptr, "s3cret", true, "s3cret"},
      {nullptr, "  s3cret\n", true, "s3cret"},
      {"from-file\n", "from-env", true, "from-file"},
      {"\r\n from-file \r\n", nullptr, true, "from-file"},
      {"", "from-env", false, ""},
      {"two words", nullptr, false, ""},
      {"caf\xc3\xa9", nullptr, false, ""},
      {nullptr, "tab\tinside", false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.file_content ? c.file_content : "<no file>") + " / " +
                 (c.env_value ? c.env_value : "<unset>"));
    std::unique_ptr<TokenFile> file;
    if (c.file_content) file = std::make_unique<TokenFile>(c.file_content);
    // Starting from "stale" means a passing case proves the token was overwritten, even with ""
    // when neither source is given.
    std::string token = "stale";
    std::string error;
    // When both sources are given the file wins. An empty file is an error, not a fall back to the
    // variable.
    EXPECT_EQ(LoadBearerToken(file ? file->path() : "", c.env_value, token, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(token, c.token);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(LoadBearerTokenTest, ErrorsNameTheSourceButNeverTheToken) {
  TokenFile file("bad token");
  std::string token;
  std::string error;
  ASSERT_FALSE(LoadBearerToken(file.path(), nullptr, token, error));
  // The error names the file's path but must not repeat the rejected contents.
  EXPECT_NE(error.find(file.path()), std::string::npos) << error;
  EXPECT_EQ(error.find("bad token"), std::string::npos) << error;

  ASSERT_FALSE(LoadBearerToken(file.path() + ".missing", nullptr, token, error));
  // For a missing file the whole message is fixed, system error text included.
  EXPECT_EQ(error, "cannot read token file '" + file.path() + ".missing': No such file or directory");
}

// The scheme word is compared without regard to case, the token byte for byte. Exactly one space
// may separate them, so the double-space case fails.
TEST(BearerTokenMatchesTest, AcceptsOnlyTheExactTokenAfterTheScheme) {
  struct {
    const char* authorization;
    bool matches;
  } kCases[] = {
      {"Bearer s3cret", true},
      {"bearer s3cret", true},
      {"BEARER s3cret", true},
      {"", false},
      {"s3cret", false},
      {"Bearer", false},
      {"Bearer ", false},
      {"Bearer s3cre", false},
      {"Bearer s3cret2", false},
      {"Bearer S3cret", false},
      {"Bearer  s3cret", false},
      {"Basic s3cret", false},
      {"Bearer t3cret", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.authorization);
    EXPECT_EQ(BearerTokenMatches(c.authorization, "s3cret"), c.matches);
  }
}

}  // namespace
}  // namespace tesk::server
