/*
 * Tests the capture_screenshot tool through the ViewerToolTest harness. CaptureScreenshotTest uses
 * one pattern viewer and objects that draw nothing, placed on and just outside the camera band.
 * Against that scene it checks the default reply, the order in which arguments are checked, viewer
 * choice, renderer failures and the guard against a nested capture. CaptureFilterTest renders a
 * camera, a blue background and a red square with the software renderer, then reads pixels to show
 * what include and exclude leave in the image. Refusals are compared as whole JSON dumps, so the
 * exact wording and the keys of each reply matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tesk/render/software_renderer.h"
#include "tests/viewers/viewer_test_support.h"

namespace viewer_test {
namespace {

// A scene object in a chosen render category that draws nothing.
class CategoryObject : public Qorn::VObject {
 public:
  // The category is fixed at construction, so SetUp can put an object exactly on a band edge or
  // one step past it.
  explicit CategoryObject(int category) : category_(category) {}
  int RenderCategory() const override { return category_; }

 private:
  const int category_;
};

// Builds the expected refusal text for a handle and its category. It is compared through dump(),
// so it must match the tool's wording byte for byte.
std::string CameraBandError(const std::string& handle, int category) {
  return "'" + handle + "' cannot be excluded from a capture. Its RenderCategory (" + std::to_string(category) +
         ") is in the camera/lens/navigation band, which does not draw anything - those objects establish the "
         "projection, model-view and lighting state for the frame, so removing one would not omit a visible thing, "
         "it would render black. Everything that IS drawn can be excluded, backgrounds and overlays included. "
         "Excluding this would have no visible effect, so the request is refused rather than answered with an "
         "unchanged image.";
}

class CaptureScreenshotTest : public ViewerToolTest {
 protected:
  // The four category objects test each end of the band "-300000 .. -100001". BandTop (-100001)
  // and BandBottom (-300000) sit on its inclusive ends, while AboveBand (-100000) and BelowBand
  // (-300001) sit one step outside. Content at 0 stands for an ordinary drawn object.
  void SetUp() override {
    // Kept as a member so tests can read its render count and set its failure result and its
    // duringRender hook.
    renderer_ = Tessel::MakeStrong<PatternRenderer>();
    viewer_ = AddPatternViewer("Shot", renderer_);
    Add<CategoryObject>("BandTop", -100001);
    Add<CategoryObject>("BandBottom", -300000);
    Add<CategoryObject>("AboveBand", -100000);
    Add<CategoryObject>("BelowBand", -300001);
    Add<CategoryObject>("Content", 0);
  }

  Tessel::StrongPtr<PatternRenderer> renderer_;
  Tessel::StrongPtr<Qorn::Viewer> viewer_;
};

TEST_F(CaptureScreenshotTest, DefaultsToAnOpaqueColourImageOfTheOnlyViewer) {
  // With no arguments the tool picks the single viewer at 800x600 with three channels and gives no
  // depth section. The reply's "image" holds only the MIME type, while the pixels arrive in
  // result.images.
  const ToolResult result = CallTool("capture_screenshot", Args({}));
  EXPECT_EQ(result.reply["viewer"].asString(""), "Shot");
  EXPECT_EQ(result.reply["width"].dump(), "800");
  EXPECT_EQ(result.reply["height"].dump(), "600");
  EXPECT_FALSE(result.reply.has("depth"));
  EXPECT_TRUE(result.reply.has("camera"));
  EXPECT_EQ(result.reply["image"].dump(), R"({"mimeType":"image/png"})") << "the data went into the image item";
  ASSERT_EQ(result.images.size(), 1u);
  EXPECT_EQ(result.color().width, 800u);
  EXPECT_EQ(result.color().height, 600u);
  EXPECT_EQ(result.color().channels, 3);
}

// Each case is valid for every check before the one it trips, which pins the order of checks. A
// depth_format error wins over an include/exclude clash, a clash wins over unknown handles, and
// unknown handles win over an unknown viewer. The format check is case-sensitive, so 'PNG8' is
// refused. Giving both lists is refused even when both are empty. Only the first unknown handle is
// named ('Missing', not 'Gone'). A non-string element such as 7 is reported as the empty handle. A
// handle that names a non-viewer gets the same error as one that names nothing.
TEST_F(CaptureScreenshotTest, ChecksArgumentsInOrder) {
  const struct {
    const char* args;
    std::string error;
  } kCases[] = {
      {R"({"depth": true, "depth_format": "PNG8"})", "unknown depth_format 'PNG8' - expected 'png8' or 'png16'"},
      {R"({"depth": true, "depth_format": "jpeg", "include": [], "exclude": []})",
       "unknown depth_format 'jpeg' - expected 'png8' or 'png16'"},
      {R"({"include": [], "exclude": []})", "'exclude' and 'include' are mutually exclusive - specify at most one"},
      {R"({"include": ["Content"], "exclude": ["Content"]})",
       "'exclude' and 'include' are mutually exclusive - specify at most one"},
      {R"({"include": ["Content", "Missing", "Gone"]})", "'include' names an unknown object handle 'Missing'"},
      {R"({"include": [7]})", "'include' names an unknown object handle ''"},
      {R"({"exclude": ["Missing"], "viewer": "Nowhere"})", "'exclude' names an unknown object handle 'Missing'"},
      {R"({"viewer": "Nowhere"})", "'Nowhere' is not a viewer, or does not exist"},
      {R"({"viewer": "Content"})", "'Content' is not a viewer, or does not exist"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    std::string error;
    // The parse error text is not checked because every case literal is valid JSON.
    const VMCPJsonValue reply = CallTool("capture_screenshot", VMCPJsonValue::parse(c.args, &error)).reply;
    EXPECT_EQ(reply.dump(), VMCPJsonValue(Args({{"success", false}, {"error", c.error}})).dump());
  }
  // Every refusal above happens before the renderer is reached.
  EXPECT_EQ(renderer_->renders, 0) << "nothing was rendered for a refused call";
}

TEST_F(CaptureScreenshotTest, CameraBandCannotBeExcludedButItsNeighboursCan) {
  const struct {
    const char* handle;
    int category;
    bool refused;
  } kCases[] = {
      {"BandTop", -100001, true},
      {"BandBottom", -300000, true},
      {"AboveBand", -100000, false},
      {"BelowBand", -300001, false},
  };
  // Each call excludes Content as well as the tested handle, so a refusal comes from the band
  // object alone. The 8x8 size keeps the allowed renders small.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.handle);
    const VMCPJsonValue reply =
        CallTool("capture_screenshot", Args({{"exclude", Strings({"Content", c.handle})}, {"width", 8}, {"height", 8}}))
            .reply;
    if (c.refused) {
      EXPECT_EQ(reply.dump(), VMCPJsonValue(Args({{"success", false},
                                                  {"error", CameraBandError(c.handle, c.category)},
                                                  {"render_category", c.category},
                                                  {"preserved_range", "-300000 .. -100001"}}))
                                  .dump());
    } else {
      EXPECT_TRUE(reply["success"].asBool(false)) << reply.dump();
    }
  }
}

// Each of these would be refused if checked as in ChecksArgumentsInOrder. Here depth_format is
// ignored when depth is absent or false. Include and exclude given as strings instead of arrays
// are ignored rather than reported as a clash. An empty include on its own is accepted.
TEST_F(CaptureScreenshotTest, IgnoresTheDepthFormatWithoutDepthAndAFilterThatIsNoArray) {
  const char* kArgs[] = {
      R"({"depth_format": "jpeg", "width": 8, "height": 8})",
      R"({"depth": false, "depth_format": "PNG16", "width": 8, "height": 8})",
      R"({"include": "Content", "exclude": "Content", "width": 8, "height": 8})",
      R"({"include": [], "width": 8, "height": 8})",
  };
  for (const char* args : kArgs) {
    SCOPED_TRACE(args);
    std::string error;
    const ToolResult result = CallTool("capture_screenshot", VMCPJsonValue::parse(args, &error));
    EXPECT_TRUE(result.reply["success"].asBool(false)) << result.reply.dump();
    EXPECT_EQ(result.images.size(), 1u);
  }
}

TEST_F(CaptureScreenshotTest, ChoosesTheViewer) {
  // Removing the only viewer leaves the scene without one, which gives its own error instead of
  // the ambiguity reply.
  viewer_->remove();
  EXPECT_EQ(CallTool("capture_screenshot", Args({})).reply["error"].asString(""),
            "no viewer exists in the current scene");

  AddPatternViewer("First", renderer_);
  // The 0x1F byte in this name comes back as "%1F" in the 'viewers' list, and that escaped form is
  // accepted back as the 'viewer' argument.
  AddPatternViewer("Second\x1FView", renderer_);
  const VMCPJsonValue reply = CallTool("capture_screenshot", Args({})).reply;
  EXPECT_EQ(reply.dump(),
            VMCPJsonValue(Args({{"success", false},
                                {"viewers", Strings({"First", "Second%1FView"})},
                                {"error",
                                 "multiple viewers exist (2) - a wrong guess can silently return an empty image, so "
                                 "specify which one via 'viewer' (see the 'viewers' list) rather than relying on a "
                                 "default pick."}}))
                .dump());

  const VMCPJsonValue chosen =
      CallTool("capture_screenshot", Args({{"viewer", "Second%1FView"}, {"width", 4}, {"height", 4}})).reply;
  EXPECT_EQ(chosen["viewer"].asString(""), "Second%1FView");
  // 'View' is the part of the name after the 0x1F byte.
  EXPECT_EQ(CallTool("capture_screenshot", Args({{"viewer", "View"}, {"width", 4}, {"height", 4}}))
                .reply["viewer"]
                .asString(""),
            "Second%1FView")
      << "found by its unique short name";
}

// The failure result is returned by the pattern renderer. A non-empty reason follows "render
// failed: ", and an empty one becomes "unknown error". A width of 0 gets past argument checking,
// and that frame is refused as "frame refused".
TEST_F(CaptureScreenshotTest, ReportsAMissingOrFailingRenderer) {
  const struct {
    const char* name;
    Qorn::VFrameBuffer::RenderResult failure;
    int width;
    std::string error;
  } kCases[] = {
      {"renderer's reason", {3, "the GPU is gone"}, 8, "render failed: the GPU is gone"},
      {"no reason given", {1, ""}, 8, "render failed: unknown error"},
      {"frame of no size refused by the grab", {0, ""}, 0, "render failed: frame refused"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    renderer_->failure = c.failure;
    EXPECT_EQ(CallTool("capture_screenshot", Args({{"width", c.width}, {"height", 8}})).reply.dump(),
              VMCPJsonValue(Args({{"success", false}, {"error", c.error}})).dump());
  }
  // Clearing the failure and capturing again shows that a failed render does not leave the capture
  // blocked.
  renderer_->failure = {};
  EXPECT_TRUE(CallTool("capture_screenshot", Args({{"width", 8}, {"height", 8}})).reply["success"].asBool(false))
      << "a failed render leaves the guard free";

  // With the renderer cleared, the error names the viewer instead of attempting a render.
  viewer_->setRenderer({});
  EXPECT_EQ(CallTool("capture_screenshot", Args({})).reply["error"].asString(""),
            "no render capability is available right now for viewer 'Shot' (no renderer is currently active in this "
            "process)");
}

// Renders nothing and says it succeeded.
class SilentRenderer : public Qorn::VFrameBuffer::Renderer {
 public:
  // Returns a default RenderResult, which counts as success, but writes nothing into the grab. The
  // tool must still report that no image was produced.
  Qorn::VFrameBuffer::RenderResult render(Qorn::VFrameBuffer::Grab&, int32_t, int32_t, const Qorn::VSceneObjects&,
                                          const Qorn::VFrameBuffer&, const Qorn::VRenderPrecision&) override {
    return {};
  }
};

TEST_F(CaptureScreenshotTest, ARenderWithoutAFrameIsNoImage) {
  viewer_->setRenderer(Tessel::MakeStrong<SilentRenderer>());
  EXPECT_EQ(CallTool("capture_screenshot", Args({})).reply.dump(),
            VMCPJsonValue(Args({{"success", false}, {"error", "render produced no image data"}})).dump());
}

// The hook fires inside the outer render and issues a second capture on the same thread. That
// second capture must fail at once instead of waiting or rendering.
TEST_F(CaptureScreenshotTest, ACaptureFromInsideARenderOnTheSameThreadFailsAtOnce) {
  VMCPJsonValue nested;
  renderer_->duringRender = [&] {
    // The hook clears itself first, so the nested call cannot trigger it again.
    renderer_->duringRender = nullptr;
    nested = CallTool("capture_screenshot", Args({{"width", 4}, {"height", 4}})).reply;
  };
  const VMCPJsonValue outer = CallTool("capture_screenshot", Args({{"width", 4}, {"height", 4}})).reply;
  EXPECT_TRUE(outer["success"].asBool(false)) << outer.dump();
  EXPECT_EQ(nested.dump(),
            VMCPJsonValue(
                Args({{"success", false},
                      {"error",
                       "another capture_screenshot render is already in progress on this same call thread (a "
                       "nested/reentrant MCP request, most likely two overlapping HTTP requests serviced while the "
                       "first render's own wait was still pumping events) - retry once the earlier request has "
                       "completed rather than issuing concurrent capture_screenshot calls."}}))
                .dump());
  // A count of one means the outer call rendered and the nested one stopped before the renderer.
  EXPECT_EQ(renderer_->renders, 1) << "the nested call never reached the renderer";
  EXPECT_TRUE(CallTool("capture_screenshot", Args({{"width", 4}, {"height", 4}})).reply["success"].asBool(false))
      << "the guard is free again afterwards";
}

// The real renderer: a red square in front of a blue background, seen
// straight on by the scene's camera.
class CaptureFilterTest : public ViewerToolTest {
 protected:
  // The camera sits at z = 5 looking at the origin with +y up, so the square lies at the image
  // centre and the corners see only the background.
  void SetUp() override {
    viewer_ = Add<Qorn::Viewer>("Filtered");
    viewer_->setRenderer(Tessel::MakeStrong<Qorn::SoftwareRenderer>(viewer_));
    auto camera = Add<Qorn::CameraObject>("Camera");
    Set(camera, Qorn::CameraObject::kPosition, "0 0 5");
    Set(camera, Qorn::CameraObject::kTarget, "0 0 0");
    Set(camera, Qorn::CameraObject::kUp, "0 1 0");
    auto background = Add<Qorn::BackgroundObject>("Background");
    Set(background, Qorn::BackgroundObject::kColor, "0 0 1");
    AddSurface("Square", Square(1), "1 0 0");
  }

  // The pixels at the centre (where the square is) and in a corner (where
  // only the background is), RGBA.
  struct Probe {
    std::vector<int> centre, corner;
  };
  // Three-channel images read as fully opaque (255) in the fourth slot, so results with and
  // without alpha compare alike. For a 64x48 image the centre sample is (32, 24).
  static Probe ProbeOf(const DecodedImage& image) {
    const auto pick = [&](uint32_t x, uint32_t y) {
      const uint8_t* p = image.at(x, y);
      return std::vector<int>{p[0], p[1], p[2], image.channels == 4 ? p[3] : 255};
    };
    return {pick(image.width / 2, image.height / 2), pick(1, 1)};
  }

  Tessel::StrongPtr<Qorn::Viewer> viewer_;
};

TEST_F(CaptureFilterTest, IncludeAndExcludeNarrowWhatIsDrawnButKeepTheCamera) {
  // kNothing is a fully transparent black pixel, which "alpha": true lets a corner show once the
  // background is not drawn.
  const std::vector<int> kBlue{0, 0, 255, 255}, kNothing{0, 0, 0, 0};
  const struct {
    const char* name;
    VMCPJsonValue filter;
    bool square;
    std::vector<int> corner;
  } kCases[] = {
      {"everything", VMCPJsonValue(), true, kBlue},
      {"empty include", Args({{"include", VMCPJsonValue::MakeArray()}}), true, kBlue},
      {"empty exclude", Args({{"exclude", VMCPJsonValue::MakeArray()}}), true, kBlue},
      {"without the background", Args({{"exclude", Strings({"Background"})}}), true, kNothing},
      {"without the square", Args({{"exclude", Strings({"Square"})}}), false, kBlue},
      {"only the square", Args({{"include", Strings({"Square"})}}), true, kNothing},
      {"only the background", Args({{"include", Strings({"Background"})}}), false, kBlue},
      {"everything again", VMCPJsonValue(), true, kBlue},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VMCPJsonValue args = Args({{"width", 64}, {"height", 48}, {"alpha", true}});
    // Copies each filter key into the base arguments, and a default VMCPJsonValue adds none.
    // Including only the square drops the background just as excluding the background does.
    for (const auto& [key, value] : c.filter.asObject()) args[key] = value;
    const ToolResult result = CallTool("capture_screenshot", args);
    ASSERT_EQ(result.images.size(), 1u) << result.reply.dump();
    const Probe probe = ProbeOf(result.color());
    EXPECT_EQ(probe.corner, c.corner);
    if (c.square) {
      // Red only has to be strong, while green and blue must be exactly zero, so no blue
      // background shows through the square.
      EXPECT_GT(probe.centre[0], 100) << "the square is drawn red where the camera puts it";
      EXPECT_EQ(probe.centre[1], 0);
      EXPECT_EQ(probe.centre[2], 0);
    } else {
      // Without the square, the centre shows the same thing as the corner: blue or transparent.
      EXPECT_EQ(probe.centre, c.corner);
    }
  }
}

}  // namespace
}  // namespace viewer_test
