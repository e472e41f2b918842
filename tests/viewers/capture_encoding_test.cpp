/*
 * Checks how capture_screenshot encodes what a PatternRenderer draws. Colour and depth images must
 * decode to the pattern pixel for pixel, depth metadata must say linear only when that holds, and
 * the frame's camera must be reported. A missing depth buffer gives a note rather than a failure,
 * and byte-identical repeats are counted. Every test starts from one viewer, Pattern, made in
 * SetUp; renderer_ lets a test change the view, tint or depth delivery between calls, and its
 * lastLayer shows what the tool asked the renderer for.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/viewers/viewer_test_support.h"

namespace viewer_test {
namespace {

using Layer = Qorn::VFrameBuffer::Grab::Layer;

// Note sent when depth was asked for but the renderer supplied none; it also takes the place of
// the identical-image note.
constexpr const char* kNoDepthNote =
    "depth was requested but the active renderer did not provide depth data for this frame; only the color image "
    "is included";

class CaptureEncodingTest : public ViewerToolTest {
 protected:
  void SetUp() override {
    renderer_ = Tessel::MakeStrong<PatternRenderer>();
    AddPatternViewer("Pattern", renderer_);
  }

  Tessel::StrongPtr<PatternRenderer> renderer_;
};

TEST_F(CaptureEncodingTest, EveryImageDecodesToTheRenderedPixels) {
  // Each case checks what the renderer was asked for (format code and element types) and what came
  // back. A typeid(void) depth element means no depth was requested; png16 asks for 16-bit depth
  // samples, and the default asks for 8-bit ones. The last case shows a non-number width and a
  // null height falling back to 800 by 600.
  const struct {
    const char* args;
    int formatCode;
    const std::type_info* depthElement;
    uint32_t width, height;
  } kCases[] = {
      {R"({"width": 37, "height": 23})", 2, &typeid(void), 37, 23},
      {R"({"width": 37, "height": 23, "alpha": true})", 6, &typeid(void), 37, 23},
      {R"({"width": 37, "height": 23, "depth": true})", 10, &typeid(uint8_t), 37, 23},
      {R"({"width": 37, "height": 23, "depth": true, "depth_format": "png16", "alpha": true})", 14,
       &typeid(uint16_t), 37, 23},
      {R"({"width": 35, "height": 25, "depth": true, "depth_format": "png16"})", 10, &typeid(uint16_t), 35, 25},
      {R"({"width": 1, "height": 1, "depth": true, "alpha": true})", 14, &typeid(uint8_t), 1, 1},
      {R"({"width": "wide", "height": null})", 2, &typeid(void), 800, 600},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    std::string error;
    const VMCPJsonValue args = VMCPJsonValue::parse(c.args, &error);
    const ToolResult result = CallTool("capture_screenshot", args);
    EXPECT_EQ(renderer_->lastLayer.formatCode, c.formatCode);
    EXPECT_EQ(*renderer_->lastLayer.colorElement, typeid(uint8_t));
    EXPECT_EQ(*renderer_->lastLayer.depthElement, *c.depthElement);
    EXPECT_EQ(result.reply["width"].asNumber(0), c.width);
    EXPECT_EQ(result.reply["height"].asNumber(0), c.height);

    const bool alpha = args["alpha"].asBool(false), depth = args["depth"].asBool(false);
    // Colour comes first, with depth as a second image only when it was requested.
    ASSERT_EQ(result.images.size(), depth ? 2u : 1u);
    const DecodedImage& color = result.color();
    ASSERT_EQ(color.width, c.width);
    ASSERT_EQ(color.height, c.height);
    ASSERT_EQ(color.channels, alpha ? 4 : 3);
    int wrong = 0;
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        for (int channel = 0; channel < color.channels; ++channel) {
          // Mismatches are counted rather than reported one by one, so a wrong frame gives a
          // single message.
          wrong += color.at(x, y)[channel] != PatternColor(x, y, channel);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "colour bytes that differ from the rendered frame";
    if (!depth) continue;

    const bool depth16 = args["depth_format"].asString("") == "png16";
    const DecodedImage& depth_image = result.depth();
    ASSERT_EQ(depth_image.width, c.width);
    ASSERT_EQ(depth_image.height, c.height);
    ASSERT_EQ(depth_image.channels, 3);
    EXPECT_EQ(result.reply["depth"]["format"].asString(""), depth16 ? "png16" : "png8");
    EXPECT_EQ(result.reply["depth"]["width"].asNumber(0), c.width);
    EXPECT_EQ(result.reply["depth"]["height"].asNumber(0), c.height);
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint8_t* pixel = depth_image.at(x, y);
        const std::vector<int> got{pixel[0], pixel[1], pixel[2]};
        const uint16_t sample = PatternDepth16(x, y);
        const uint8_t grey = PatternDepth8(x, y);
        // png16 splits the sample into red (high byte) and green (low byte) with blue 0, so 0x1234
        // gives 0x12, 0x34, 0; png8 repeats one grey level in all three channels.
        const std::vector<int> expected =
            depth16 ? std::vector<int>{sample >> 8, sample & 0xFF, 0} : std::vector<int>{grey, grey, grey};
        if (got != expected) {
          ADD_FAILURE() << "depth pixel " << x << "," << y;
          // Stops at the first wrong depth pixel; the return leaves the whole test, so later cases
          // are not run after it.
          return;
        }
      }
    }
  }
}

// Linear-depth offset and scale are given only for a perspective view whose near and far values
// differ. png16 starts at near and grows, while png8 starts at far with a negative scale.
TEST_F(CaptureEncodingTest, DepthMapsLinearlyOnlyForAPerspectiveViewWithDepthRange) {
  const struct {
    const char* name;
    bool orthographic;
    double nearVal, farVal;
    const char* format;
    bool linear;
    double offset, scale;
  } kCases[] = {
      {"perspective png16", false, 1, 100, "png16", true, 1, 99 * 1.5259021896696422e-05},
      {"perspective png8", false, 1, 100, "png8", true, 100, -99 * 0.00392156862745098},
      {"orthographic png16", true, 1, 100, "png16", false, 0, 0},
      {"orthographic png8", true, 0.5, 8, "png8", false, 0, 0},
      {"perspective without depth range", false, 5, 5, "png16", false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    renderer_->view.orthographic = c.orthographic;
    renderer_->view.nearVal = c.nearVal;
    renderer_->view.farVal = c.farVal;
    const VMCPJsonValue depth =
        CallTool("capture_screenshot", Args({{"width", 6}, {"height", 4}, {"depth", true}, {"depth_format", c.format}}))
            .reply["depth"];
    // The default is the opposite of the expected value, so a missing member fails the check.
    EXPECT_EQ(depth["linear"].asBool(!c.linear), c.linear);
    EXPECT_EQ(depth["nearVal"].asNumber(-1), c.nearVal);
    EXPECT_EQ(depth["farVal"].asNumber(-1), c.farVal);
    EXPECT_EQ(depth["orthographic"].asBool(!c.orthographic), c.orthographic);
    // offset and scale appear only together with linear depth.
    EXPECT_EQ(depth.has("offset"), c.linear);
    EXPECT_EQ(depth.has("scale"), c.linear);
    if (c.linear) {
      EXPECT_DOUBLE_EQ(depth["offset"].asNumber(0), c.offset);
      EXPECT_DOUBLE_EQ(depth["scale"].asNumber(0), c.scale);
    }
  }
}

// The camera member holds exactly eight entries: the observer, the three axis vectors and the four
// frustum bounds, each as set on the view.
TEST_F(CaptureEncodingTest, ReportsTheCameraOfTheFrame) {
  Qorn::VWorldView& view = renderer_->view;
  view.camera.position = {1, 2, 3};
  view.camera.right = {0, 0, -1};
  view.camera.up = {0, 1, 0};
  view.camera.forward = {-1, 0, 0};
  view.left = -0.4;
  view.right = 0.5;
  view.bottom = -0.25;
  view.top = 0.3;
  const VMCPJsonValue camera = CallTool("capture_screenshot", Args({{"width", 4}, {"height", 4}})).reply["camera"];
  const struct {
    const char* key;
    std::vector<double> expected;
  } kMembers[] = {
      {"observer", {1, 2, 3}},   {"forward", {-1, 0, 0}},   {"right", {0, 0, -1}},    {"up", {0, 1, 0}},
      {"frustumLeft", {-0.4}},   {"frustumRight", {0.5}},   {"frustumBottom", {-0.25}}, {"frustumTop", {0.3}},
  };
  EXPECT_EQ(camera.asObject().size(), std::size(kMembers)) << camera.dump();
  for (const auto& member : kMembers) {
    SCOPED_TRACE(member.key);
    std::vector<double> got;
    // The one-element expectations are the frustum bounds, read as plain numbers; vectors are read
    // element by element.
    if (member.expected.size() == 1) got.push_back(camera[member.key].asNumber(-99));
    for (const VMCPJsonValue& component : camera[member.key].asArray()) got.push_back(component.asNumber(-99));
    EXPECT_EQ(got, member.expected);
  }
}

TEST_F(CaptureEncodingTest, MissingDepthIsANoteNotAFailure) {
  // The renderer now hands back no depth buffer.
  renderer_->deliverDepth = false;
  const VMCPJsonValue args = Args({{"width", 5}, {"height", 5}, {"depth", true}, {"depth_format", "png16"}});
  const ToolResult first = CallTool("capture_screenshot", args);
  EXPECT_TRUE(first.reply["success"].asBool(false));
  // Only the colour image is sent, and the reply has no depth member.
  EXPECT_FALSE(first.reply.has("depth"));
  EXPECT_EQ(first.reply["note"].asString(""), kNoDepthNote);
  EXPECT_EQ(first.images.size(), 1u);

  const VMCPJsonValue repeat = CallTool("capture_screenshot", args).reply;
  // The repeat still counts as identical, but its note is the depth note.
  EXPECT_EQ(repeat["identical_repeats"].dump(), "1");
  EXPECT_EQ(repeat["note"].asString(""), kNoDepthNote) << "the depth note replaces the identical-image note";
}

// Expected identical-image note: the first repeat has no count, and from the second on it adds ' -
// N times in a row now', so 3 gives ' - 3 times in a row now'.
std::string IdenticalNote(int repeats) {
  std::string note = "This image is byte-identical to the previous capture of this viewer with these arguments";
  if (repeats > 1) note += " - " + std::to_string(repeats) + " times in a row now";
  return note +
         ". The render was performed and cost what it costs, so if you are polling for a change, stop and wait for "
         "something to change it instead. Note this is a statement about the IMAGE only: camera pose and scene state "
         "are reported separately and are not covered by it.";
}

// Records are kept per viewer and argument set. A different width keeps its own count, and going
// back to width 4 continues from 2 to 3. Twin shares the renderer, so its pixels match, yet it
// starts a record of its own.
TEST_F(CaptureEncodingTest, CountsByteIdenticalRepeatsPerViewerAndArguments) {
  AddPatternViewer("Twin", renderer_);
  const auto capture = [](const char* viewer, int width) {
    return CallTool("capture_screenshot", Args({{"viewer", viewer}, {"width", width}, {"height", 3}})).reply;
  };
  const struct {
    const char* step;
    const char* viewer;
    int width;
    int repeats;  // 0: not reported as identical
  } kSteps[] = {
      {"first capture", "Pattern", 4, 0},
      {"same again", "Pattern", 4, 1},
      {"and again", "Pattern", 4, 2},
      {"other arguments keep their own record", "Pattern", 5, 0},
      {"back to the first arguments", "Pattern", 4, 3},
      {"another viewer has its own records", "Twin", 4, 0},
      {"other arguments, repeated", "Pattern", 5, 1},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.step);
    const VMCPJsonValue reply = capture(step.viewer, step.width);
    ASSERT_TRUE(reply["success"].asBool(false)) << reply.dump();
    if (step.repeats == 0) {
      EXPECT_FALSE(reply.has("identical_to_previous"));
      EXPECT_FALSE(reply.has("identical_repeats"));
      EXPECT_FALSE(reply.has("note"));
    } else {
      EXPECT_EQ(reply["identical_to_previous"].dump(), "true");
      EXPECT_EQ(reply["identical_repeats"].asNumber(0), step.repeats);
      EXPECT_EQ(reply["note"].asString(""), IdenticalNote(step.repeats));
    }
  }
}

TEST_F(CaptureEncodingTest, AChangedImageStartsCountingAgain) {
  const VMCPJsonValue args = Args({{"viewer", "Pattern"}, {"width", 9}, {"height", 2}});
  const auto repeats = [&] { return CallTool("capture_screenshot", args).reply["identical_repeats"].dump(); };
  // The member is absent on a first capture, so its dump is 'null'.
  EXPECT_EQ(repeats(), "null");
  EXPECT_EQ(repeats(), "1");
  renderer_->view.camera.position = {0, 0, 9};
  // Moving the camera alone does not change the pattern, so the count goes on.
  EXPECT_EQ(repeats(), "2") << "a moved camera that shows the same pixels is still the same image";
  // A tint changes the pixels, which restarts the record.
  renderer_->tint = 1;
  EXPECT_EQ(repeats(), "null") << "one byte differs";
  EXPECT_EQ(repeats(), "1");
}

// Each viewer remembers eight argument sets. Capturing a ninth drops width 100 even though it was
// captured again just before, so repeating a set does not keep it from being dropped.
TEST_F(CaptureEncodingTest, AViewerKeepsTheRecordsOfItsEightLatestArgumentSets) {
  const auto capture = [](int width) {
    return CallTool("capture_screenshot", Args({{"viewer", "Pattern"}, {"width", width}, {"height", 2}})).reply;
  };
  capture(100);
  for (int width = 101; width < 108; ++width) capture(width);  // eight records now
  EXPECT_EQ(capture(100)["identical_repeats"].dump(), "1") << "still remembered";
  capture(108);  // a ninth: the oldest record goes
  EXPECT_FALSE(capture(100).has("identical_repeats")) << "forgotten, so recorded anew";
  EXPECT_EQ(capture(100)["identical_repeats"].dump(), "1");
}

}  // namespace
}  // namespace viewer_test
