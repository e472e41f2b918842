// Object handles: the escaping of names, and finding objects by handle or by
// a short name that exactly one object has.

#include <gtest/gtest.h>

#include <string>

#include "mcp/tools/handles.h"
#include "tests/support/scene_fixture.h"

namespace Qorn::mcp::testing {

using namespace tesk::test;

namespace {

TEST(HandleTest, Encode) {
  struct {
    std::string name;
    std::string handle;
  } cases[] = {
      {"T1", "T1"},
      {"50%", "50%25"},
      {"a\x1F" "b", "a%1Fb"},
      {"line\nfeed", "line%0Afeed"},
      {std::string("nul\0x", 5), "nul%00x"},
      {"\t\r", "%09%0D"},
      {"Grüße \"/' \x7F", "Grüße \"/' \x7F"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(EncodeHandle(c.name), c.handle);
  }
}

TEST(HandleTest, Decode) {
  struct {
    std::string handle;
    std::string name;
  } cases[] = {
      {"a%1Fb", "a\x1F" "b"},
      {"a%1fb", "a\x1F" "b"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"50%2", "50%2"},
      {"%zz", "%zz"},
      {"%4g", "%4g"},
      {"%41", "A"},
      {"%2541", "%41"},
      {"%%41", "%A"},
      {"%00", std::string(1, '\0')},
      {"Grüße", "Grüße"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(DecodeHandle(c.handle), c.name);
  }
}

TEST(HandleTest, EveryByteRoundTrips) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string handle = EncodeHandle(all);
  for (char c : handle) EXPECT_GT(static_cast<unsigned char>(c), 0x1F);
  EXPECT_EQ(DecodeHandle(handle), all);
  EXPECT_EQ(DecodeHandle(EncodeHandle(handle)), handle);
}

using FindObjectTest = SceneTest;

TEST_F(FindObjectTest, HandleForIsTheEncodedName) {
  EXPECT_EQ(HandleFor(Tessel::StrongPtr<Qorn::VObject>()), "");
  auto object = Add("hf 50%\n");
  EXPECT_EQ(HandleFor(object), "hf 50%25%0A");
}

TEST_F(FindObjectTest, FindsByFullNameOrUniqueShortName) {
  auto first = Add("fo_p\x1F" "Slice");
  auto second = Add("fo_q\x1F" "Slice");
  auto unique = Add("fo_r\x1F" "Only");
  auto plain = Add("fo plain");
  auto percent = Add("fo 50%");
  ASSERT_EQ(first->name(), "fo_p\x1F" "Slice");
  struct {
    const char* handle;
    Qorn::VObject* found;
  } cases[] = {
      {"fo_p%1FSlice", first.get()},
      {"fo_q%1fSlice", second.get()},
      {"fo_p\x1F" "Slice", first.get()},  // a raw name needs no escaping
      {"Slice", nullptr},                 // ambiguous: never picks one
      {"Only", unique.get()},             // no full name "Only", one short name
      {"fo_r", nullptr},
      {"fo plain", plain.get()},
      {"fo 50%25", percent.get()},
      {"fo 50%", percent.get()},  // a trailing '%' stays literal
      {"FO PLAIN", nullptr},
      {"fo plain ", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(FindObject(c.handle).get(), c.found);
  }
  // Every handle the library hands out finds its object again.
  for (const auto& object : {first, second, unique, plain, percent}) {
    EXPECT_EQ(FindObject(HandleFor(object)).get(), object.get());
  }
}

TEST_F(FindObjectTest, RemovedObjectsAreNotFound) {
  auto kept = Add("fo_s\x1F" "Twin");
  auto removed = Add("fo_t\x1F" "Twin");
  EXPECT_FALSE(FindObject("Twin"));
  removed->remove();
  EXPECT_FALSE(FindObject("fo_t%1FTwin"));
  // With its twin gone, the short name is unique again.
  EXPECT_EQ(FindObject("Twin").get(), kept.get());
}

TEST(UnknownObjectReplyTest, QuotesTheHandleAsGiven) {
  EXPECT_EQ(UnknownObjectReply("a%1Fb").dump(), R"({"error":"unknown object 'a%1Fb'","success":false})");
}

}  // namespace
}  // namespace Qorn::mcp::testing
