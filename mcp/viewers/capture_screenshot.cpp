/*
 * Renders one viewer's scene to a PNG for the capture_screenshot tool and builds the reply around
 * it. CaptureScreenshot first validates the arguments, resolves include or exclude handles and
 * picks the viewer. It also reads the viewer's frame buffer and scene inputs, all before taking
 * the process-wide CaptureGuard, so argument errors never wait on a render. RenderUnderGuard
 * renders into the guard's shared buffers and copies what the reply needs into a RenderedFrame
 * before the guard is released. Each image's digest is recorded per viewer and argument set, so a
 * repeat of an unchanged picture is flagged in the reply.
 */
#include "mcp/viewers/capture_screenshot.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mcp/host/render.h"
#include "mcp/stats/request_stats.h"
#include "mcp/tools/tool_reply.h"
#include "mcp/tools/handles.h"
#include "mcp/viewers/identical_images.h"
#include "mcp/viewers/internal/viewer_collector.h"
#include "mcp/viewers/screenshot_grab.h"

namespace Qorn::mcp {
namespace {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;
using ObjectPtr = Tessel::StrongPtr<Qorn::VObject>;

// Enough for a 3840 x 2160 capture with depth; the buffers of a larger one
// are freed after it instead of being kept for the next.
constexpr size_t kKeptBufferBytes = size_t{96} << 20;

// Inclusive RenderCategory range that FilteredSceneObjects always keeps and that an exclude may
// not name: -300000 and -100001 are inside it, -100000 is not.
constexpr int kCameraBandLow = -300000;
constexpr int kCameraBandHigh = -100001;

// Returned when CaptureGuard::enter finds the calling thread already holding the guard, instead of
// locking a mutex that thread would wait on forever.
constexpr const char* kNestedCaptureError =
    "another capture_screenshot render is already in progress on this same call thread (a nested/reentrant MCP "
    "request, most likely two overlapping HTTP requests serviced while the first render's own wait was still "
    "pumping events) - retry once the earlier request has completed rather than issuing concurrent "
    "capture_screenshot calls.";
// IdenticalNote places an optional repeat count between this part and the closing one.
constexpr const char* kIdenticalNoteStart =
    "This image is byte-identical to the previous capture of this viewer with these arguments";
constexpr const char* kIdenticalNoteEnd =
    ". The render was performed and cost what it costs, so if you are polling for a change, stop and wait for "
    "something to change it instead. Note this is a statement about the IMAGE only: camera pose and scene state "
    "are reported separately and are not covered by it.";
// Used when depth was requested but the frame gave no depth object; the color image is still
// returned.
constexpr const char* kNoDepthNote =
    "depth was requested but the active renderer did not provide depth data for this frame; only the color "
    "image is included";

bool InCameraBand(int category) { return category >= kCameraBandLow && category <= kCameraBandHigh; }

// Serialises renders process-wide and owns the buffers they fill. The owner
// slot turns a capture asked for from inside a running render on the same
// thread into an error: locking the mutex there would never return.
class CaptureGuard {
 public:
  // A function-local static, so every capture in the process shares one mutex, one owner slot and
  // one set of buffers.
  static CaptureGuard& Instance() {
    static CaptureGuard guard;
    return guard;
  }

  // False, at once, when the calling thread already holds the guard;
  // otherwise waits for it.
  bool enter() {
    // owner_ equals this thread's id only while this thread holds the guard, as when a nested
    // request is served during the first render's wait; std::mutex is not recursive, so locking
    // here would never return.
    if (owner_.load() == std::this_thread::get_id()) return false;
    // try_lock comes first so wait_hook runs only when another thread really holds the guard, just
    // before this one blocks.
    if (!mutex_.try_lock()) {
      if (wait_hook) wait_hook();
      mutex_.lock();
    }
    // The owner is set only once the mutex is held, and leave clears it before unlocking, so
    // owner_ never names a thread that does not hold the lock.
    owner_.store(std::this_thread::get_id());
    return true;
  }
  void leave() {
    owner_.store(std::thread::id());
    mutex_.unlock();
  }
  // Only for the holder of the guard.
  internal::CaptureBuffers& buffers() { return buffers_; }

  // Set through SetCaptureWaitHookForTesting; an empty function is skipped.
  std::function<void()> wait_hook;

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  // Kept from one render to the next while within kKeptBufferBytes (96 MiB); ScreenshotGrab fills
  // them only while its caller holds the guard.
  internal::CaptureBuffers buffers_;
};

// Leaves the guard however the render ends, a thrown exception included.
class HeldGuard {
 public:
  // Takes no lock itself: build it only after enter returned true, since its destructor is what
  // leaves.
  explicit HeldGuard(CaptureGuard& guard) : guard_(guard) {}
  ~HeldGuard() { guard_.leave(); }
  HeldGuard(const HeldGuard&) = delete;
  HeldGuard& operator=(const HeldGuard&) = delete;

 private:
  CaptureGuard& guard_;
};

// Defaults match those CaptureScreenshot passes to args; depth16 is set only when depth is on and
// depth_format is png16.
struct CaptureSettings {
  int width = 800;
  int height = 600;
  bool alpha = false;
  bool depth = false;
  bool depth16 = false;
};

// What the guarded render leaves for the reply, copied out of the shared
// buffers before the guard is left.
struct RenderedFrame {
  // The other fields are filled only when status is 0 and a PNG was produced.
  Qorn::VFrameBuffer::RenderResult result;
  uint32_t width = 0, height = 0;
  std::string imageBase64;  // empty when no image was encoded
  VMCPJsonValue camera;
  VMCPJsonValue depth;
};

// Resolves the handles of a filter array in order; on the first unknown one
// sets unknown to it and returns false.
bool ResolveHandles(const VMCPJsonValue& handles, std::vector<ObjectPtr>& objects, std::string& unknown) {
  // Objects keep the array's order, so objects[i] matches element i; CaptureScreenshot relies on
  // this to name a refused exclude entry.
  for (const VMCPJsonValue& element : handles.asArray()) {
    const std::string handle = element.asString("");
    ObjectPtr object = FindObject(handle);
    if (!object) {
      unknown = handle;
      return false;
    }
    objects.push_back(std::move(object));
  }
  return true;
}

VMCPJsonValue CameraBandRefusal(const std::string& handle, int category) {
  VMCPJsonValue reply = ErrorReply(
      "'" + handle + "' cannot be excluded from a capture. Its RenderCategory (" + std::to_string(category) +
      ") is in the camera/lens/navigation band, which does not draw anything - those objects establish the "
      "projection, model-view and lighting state for the frame, so removing one would not omit a visible thing, "
      "it would render black. Everything that IS drawn can be excluded, backgrounds and overlays included. "
      "Excluding this would have no visible effect, so the request is refused rather than answered with an "
      "unchanged image.");
  // Besides the text, the reply carries the category and the kept range, so a caller sees why the
  // handle was refused.
  reply["render_category"] = category;
  reply["preserved_range"] = "-300000 .. -100001";
  return reply;
}

VMCPJsonValue MultipleViewersReply(const std::vector<Tessel::StrongPtr<Qorn::Viewer>>& viewers) {
  VMCPJsonValue reply = ErrorReply(
      "multiple viewers exist (" + std::to_string(viewers.size()) +
      ") - a wrong guess can silently return an empty image, so specify which one via 'viewer' (see the "
      "'viewers' list) rather than relying on a default pick.");
  VMCPJsonValue handles = VMCPJsonValue::MakeArray();
  // Every viewer's handle is listed so the caller can pass one as 'viewer' on the next call.
  for (const auto& viewer : viewers) handles.push_back(HandleFor(viewer));
  reply["viewers"] = std::move(handles);
  return reply;
}

// The value of the viewer's input of type T as seen through context, or the
// input's own value when the context holds none; empty without such an input.
template <class T>
const Qorn::VTypedValueBase<T>* InputValue(const Qorn::Viewer& viewer, const Context& context,
                                           Tessel::StrongPtr<Qorn::VValueBase>& holder) {
  Tessel::StrongPtr<Qorn::VSlot> slot;
  // Returning false stops at the first input whose type is T, so with several such inputs the
  // first visited is used.
  viewer.iterate_inputs([&](const Tessel::StrongPtr<Qorn::VSlot>& input) {
    if (input->type() != typeid(T)) return true;
    slot = input;
    return false;
  });
  if (!slot) return nullptr;
  const Tessel::StrongPtr<Qorn::VParameter> parameter = slot->getParameter();
  // The value as seen through context is tried first, then the parameter's own value.
  holder = parameter->getLocalValue(context, "", true);
  if (!holder) holder = parameter->getLocalValue({});
  // The result points into holder, which the caller must keep alive while using it; a value of
  // another type gives nullptr.
  return dynamic_cast<const Qorn::VTypedValueBase<T>*>(holder.get());
}

// The selection without the excluded objects, or with only the included
// ones; the camera band always stays and objects that are gone leave.
Qorn::VSceneObjects FilteredSceneObjects(const Qorn::VSceneObjects& scene, const std::vector<ObjectPtr>& include,
                                         const std::vector<ObjectPtr>& exclude) {
  std::set<const Qorn::VObject*> included, excluded;
  for (const ObjectPtr& object : include) included.insert(object.get());
  for (const ObjectPtr& object : exclude) excluded.insert(object.get());
  Qorn::VSceneObjects filtered;
  scene.selection.iterate([&](int category, const ObjectPtr& object) {
    // Objects that are no longer live are dropped even when no filter names them.
    if (!object.isLive()) return true;
    // Camera-band entries skip both tests. An empty set disables its test, so an 'include' given
    // as an empty array keeps every live object.
    if (!InCameraBand(category)) {
      if (!excluded.empty() && excluded.count(object.get())) return true;
      if (!included.empty() && !included.count(object.get())) return true;
    }
    // Each kept entry is inserted under its original category.
    filtered.selection.insert(category, object);
    return true;
  });
  return filtered;
}

RenderedFrame RenderUnderGuard(CaptureGuard& guard, const CaptureSettings& settings,
                               Qorn::VFrameBuffer::Renderer& renderer, const Qorn::VSceneObjects& scene,
                               const Qorn::VFrameBuffer& frame_buffer) {
  // The caller must already have entered guard; HeldGuard leaves it on return or on a throw from
  // the render, after frame holds its own copies of the PNG text, camera and depth descriptions.
  HeldGuard held(guard);
  auto grab = Tessel::MakeStrong<internal::ScreenshotGrab>(settings.alpha, settings.depth, settings.depth16,
                                                            guard.buffers());
  RenderedFrame frame;
  frame.result = renderer.render(*grab, settings.width, settings.height, scene, frame_buffer,
                                 Qorn::VRenderPrecision());
  // A zero status with an empty PNG leaves imageBase64 empty, which CaptureScreenshot reports as
  // no image data.
  if (frame.result.status == 0 && !grab->colorPng().empty()) {
    frame.width = grab->width();
    frame.height = grab->height();
    frame.imageBase64 = internal::Base64Text(grab->colorPng());
    frame.camera = grab->cameraDescription();
    frame.depth = grab->depthDescription();
  }
  // Done while still holding the guard, since the buffers belong to whichever thread holds it;
  // larger buffers are freed, smaller ones kept for the next capture.
  guard.buffers().releaseIfLargerThan(kKeptBufferBytes);
  return frame;
}

std::string IdenticalNote(uint64_t repeats) {
  std::string note = kIdenticalNoteStart;
  // repeats 1 gives the plain note; 3 adds " - 3 times in a row now" before the closing part.
  if (repeats > 1) note += " - " + std::to_string(repeats) + " times in a row now";
  return note + kIdenticalNoteEnd;
}

VMCPJsonValue CaptureScreenshot(const ToolArguments& args, const Context& context) {
  CaptureSettings settings;
  settings.width = args.integer("width", 800);
  settings.height = args.integer("height", 600);
  settings.alpha = args.flag("alpha", false);
  settings.depth = args.flag("depth", false);
  // depth_format is read and checked only when depth is on, so a bad format without depth is not
  // an error.
  if (settings.depth) {
    const std::string format = args.text("depth_format", "png8");
    if (format != "png8" && format != "png16") {
      return ErrorReply("unknown depth_format '" + format + "' - expected 'png8' or 'png16'");
    }
    settings.depth16 = format == "png16";
  }

  const VMCPJsonValue& include_arg = args["include"];
  const VMCPJsonValue& exclude_arg = args["exclude"];
  // An argument counts as given only when it is a JSON array; giving both is an error before any
  // handle is looked up.
  const bool filtering_include = include_arg.kind() == VMCPJsonValue::Array;
  const bool filtering_exclude = exclude_arg.kind() == VMCPJsonValue::Array;
  if (filtering_include && filtering_exclude) {
    return ErrorReply("'exclude' and 'include' are mutually exclusive - specify at most one");
  }
  std::vector<ObjectPtr> include, exclude;
  std::string unknown;
  if (!ResolveHandles(include_arg, include, unknown)) {
    return ErrorReply("'include' names an unknown object handle '" + unknown + "'");
  }
  if (!ResolveHandles(exclude_arg, exclude, unknown)) {
    return ErrorReply("'exclude' names an unknown object handle '" + unknown + "'");
  }
  // Runs after both lists resolved, so an unknown handle is reported before a camera-band refusal;
  // i indexes the original array because ResolveHandles kept its order.
  for (size_t i = 0; i < exclude.size(); ++i) {
    const int category = exclude[i]->RenderCategory();
    if (InCameraBand(category)) return CameraBandRefusal(exclude_arg.asArray()[i].asString(""), category);
  }

  Tessel::StrongPtr<Qorn::Viewer> viewer;
  const std::string viewer_arg = args.text("viewer");
  // A named viewer must exist and cast to Viewer; without a name exactly one viewer must exist,
  // and with several the reply lists them rather than picking one.
  if (!viewer_arg.empty()) {
    viewer = Tessel::DynamicCast<Qorn::Viewer>(FindObject(viewer_arg));
    if (!viewer.isLive()) return ErrorReply("'" + viewer_arg + "' is not a viewer, or does not exist");
  } else {
    const auto viewers = internal::CollectViewers();
    if (viewers.empty()) return ErrorReply("no viewer exists in the current scene");
    if (viewers.size() > 1) return MultipleViewersReply(viewers);
    viewer = viewers.front();
  }
  const std::string viewer_handle = HandleFor(viewer);

  Tessel::StrongPtr<Qorn::VValueBase> frame_buffer_holder;
  // frame_buffer points into frame_buffer_holder, which stays alive until RenderUnderGuard below
  // has used it.
  const auto* frame_buffer = InputValue<Qorn::VFrameBuffer>(*viewer, context, frame_buffer_holder);
  if (!frame_buffer) return ErrorReply("viewer '" + viewer_handle + "' provides no frame buffer");
  const Tessel::StrongPtr<Qorn::VFrameBuffer::Renderer> renderer = frame_buffer->getValue().renderer;
  // A missing renderer is reported before the guard is touched, so it never makes another capture
  // wait.
  if (!renderer) {
    return ErrorReply("no render capability is available right now for viewer '" + viewer_handle +
                      "' (no renderer is currently active in this process)");
  }

  Tessel::StrongPtr<Qorn::VValueBase> scene_holder;
  const auto* scene_value = InputValue<Qorn::VSceneObjects>(*viewer, context, scene_holder);
  // A viewer without a scene input renders an empty VSceneObjects instead of failing.
  Qorn::VSceneObjects scene = scene_value ? scene_value->getValue() : Qorn::VSceneObjects();
  // Filtering runs only when one array was given, so a plain capture passes the scene through
  // unchanged.
  if (filtering_include || filtering_exclude) scene = FilteredSceneObjects(scene, include, exclude);

  CaptureGuard& guard = CaptureGuard::Instance();
  // enter and RenderUnderGuard's HeldGuard form a pair: nothing may return between them, or the
  // guard would stay held and every later capture would block.
  if (!guard.enter()) return ErrorReply(kNestedCaptureError);
  RenderedFrame frame = RenderUnderGuard(guard, settings, *renderer, scene, frame_buffer->getValue());

  if (frame.result.status != 0) {
    // An empty failure reason becomes "unknown error".
    return ErrorReply("render failed: " + (frame.result.reason.empty() ? "unknown error" : frame.result.reason));
  }
  if (frame.imageBase64.empty()) return ErrorReply("render produced no image data");

  VMCPJsonValue reply = SuccessReply();
  reply["viewer"] = viewer_handle;
  // Width and height come from the grab rather than the request, stored as JSON numbers.
  reply["width"] = static_cast<double>(frame.width);
  reply["height"] = static_cast<double>(frame.height);
  // The Base64 text stands for the PNG bytes one to one, so its digest tells
  // identical images apart exactly as the bytes' would.
  const uint64_t repeats = internal::RecordCapturedImage(viewer_handle, DigestOf(args.all().dump()),
                                                         internal::ImageDigest(frame.imageBase64));
  reply["image"] = internal::ImageContent(std::move(frame.imageBase64));
  if (repeats > 0) {
    reply["identical_to_previous"] = true;
    reply["identical_repeats"] = static_cast<double>(repeats);
    reply["note"] = IdenticalNote(repeats);
  }
  // The camera description is added only when the grab produced it as an object.
  if (frame.camera.kind() == VMCPJsonValue::Object) reply["camera"] = std::move(frame.camera);
  // With depth requested but none returned, kNoDepthNote is written to 'note'.
  if (settings.depth) {
    if (frame.depth.kind() == VMCPJsonValue::Object) {
      reply["depth"] = std::move(frame.depth);
    } else {
      reply["note"] = kNoDepthNote;
    }
  }
  return reply;
}

constexpr ToolParameter kCaptureScreenshotParameters[] = {
    {"viewer", ParameterType::kString, false,
     "Handle of the viewer to capture (from list_objects/describe_scene). Omit to capture the "
     "first viewer found in the scene."},
    {"width", ParameterType::kInt, false,
     "Image width in pixels (default 800)."},
    {"height", ParameterType::kInt, false,
     "Image height in pixels (default 600)."},
    {"alpha", ParameterType::kBool, false,
     "If true, render RGBA instead of RGB (default false)."},
    {"depth", ParameterType::kBool, false,
     "If true, also capture a depth buffer from the SAME rendered frame as the color image "
     "(guaranteed in sync - never two separate requests). Returns a 'depth' object alongside "
     "'image': a PNG plus 'offset'/'scale' to convert each pixel into linear distance from "
     "the camera along its view axis (EyeDepth = offset + scale*raw) - NOT full world-space "
     "XYZ. A capable client can go further to real per-pixel world-space XYZ using the "
     "'camera' object (see below) - see fathom/mcp/GUIDE.md for the exact recipe."},
    {"depth_format", ParameterType::kString, false,
     "Only meaningful with depth=true. \"png8\" (default): a viewable grayscale depth image, "
     "256 levels. \"png16\": full 65536-level precision, packed into the PNG's red (high "
     "byte) and green (low byte) channels - reconstruct raw = R*256+G before applying "
     "offset/scale. Use png16 for anything beyond a quick visual check."},
    {"exclude", ParameterType::kStringArray, false,
     "Object handles to remove from this render only (e.g. drop a background or bounding-box "
     "object so it doesn't clutter a shot meant for inspecting a point cloud) - does not "
     "touch the scene itself, just this one capture. Mutually exclusive with 'include'. "
     "Anything the frame actually DRAWS can be excluded - scene content, backgrounds, "
     "celestial objects, and screen-space overlays such as an interaction lasso. The only "
     "exception is the camera/lens/navigation band, which draws nothing and instead "
     "establishes the projection and lighting: naming one of those is refused with its "
     "RenderCategory, because removing it would render black rather than omit something "
     "visible. An unresolvable handle is an error too, not a silent skip."},
    {"include", ParameterType::kStringArray, false,
     "Render ONLY these object handles, nothing else in the scene - for isolating a single "
     "object. That means only these: unnamed backgrounds and overlays are dropped along with "
     "the rest of the content, so expect a bare object on an empty ground rather than the "
     "usual framing. The camera/lens/navigation band is still kept, since without it there is "
     "no frame to put the object in. Mutually exclusive with 'exclude'. An unresolvable "
     "handle is an error, not a silent skip."},
};

}  // namespace

const BuiltinTool kCaptureScreenshotTool = {
    .name = "capture_screenshot",
    .description =
        "Render the current scene, as seen by an existing viewer, to a PNG image and return it. "
        "Requires a real render capability to be available at runtime (e.g. a GL-backed renderer "
        "active in this process) - fails with a clear error if none is, rather than guessing or "
        "blocking. Every successful result also includes a 'camera' object "
        "(observer/forward/right/up/frustum) describing that viewer's live camera pose at capture "
        "time - this is the only way to read live per-viewer camera state at all, independent of "
        "'depth'; no other tool exposes it. Can also capture a synced depth buffer (see 'depth') "
        "and render only a subset of the scene (see 'exclude'/'include').",
    .parameters = kCaptureScreenshotParameters,
    .context = ContextArgument::kIgnored,
    .run = CaptureScreenshot,
    .title = "Capture screenshot",
    .annotations = {.read_only = true, .idempotent = true},
};

// Installs the function CaptureGuard::enter calls when it finds the guard busy, just before it
// blocks; an empty function turns this off.
void SetCaptureWaitHookForTesting(std::function<void()> hook) {
  CaptureGuard::Instance().wait_hook = std::move(hook);
}

}  // namespace Qorn::mcp
