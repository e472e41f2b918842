#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mcp/viewers/identical_images.h"

namespace {

using Qorn::mcp::internal::ImageDigest;

// The digest reads 32-byte blocks, then words, then single bytes: a change
// anywhere in any of those parts, or in the length alone, must show.
TEST(ImageDigest, EveryChangedByteAndEveryLengthGivesAnotherDigest) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "QUJDRGVm+/"[i % 10];
  std::set<uint64_t> digests;
  for (size_t at = 0; at < text.size(); ++at) {
    std::string changed = text;
    changed[at] ^= 1;
    digests.insert(ImageDigest(changed));
  }
  for (size_t length = 0; length <= text.size(); ++length) digests.insert(ImageDigest(text.substr(0, length)));
  EXPECT_EQ(digests.size(), 2 * text.size() + 1);
  EXPECT_NE(ImageDigest(std::string(64, '\0')), ImageDigest(std::string(65, '\0')));
  EXPECT_EQ(ImageDigest(text), ImageDigest(std::string(text))) << "the same bytes give the same digest";
}

}  // namespace
