/*
 * Holds the fixed list of built-in tool descriptors. During static initialisation, a
 * namespace-scope object hands that list and VMCPRegistry::RunAny to InstallToolDispatch.
 * BuiltinTools exposes the same array read-only, so the catalogue and the dispatch always see one
 * list.
 */
#include "mcp/endpoint/internal/builtin_tools.h"

#include "mcp/endpoint/tool_registry.h"
#include "mcp/stats/stats_snapshot.h"
#include "mcp/tools/creators.h"
#include "mcp/tools/file_loading.h"
#include "mcp/tools/modules.h"
#include "mcp/tools/object_description.h"
#include "mcp/tools/object_lifecycle.h"
#include "mcp/tools/parameter_writes.h"
#include "mcp/tools/scene_listing.h"
#include "mcp/tools/script_execution.h"
#include "mcp/tools/state_saving.h"
#include "mcp/tools/tool_dispatch.h"
#include "mcp/tools/wiring.h"
#include "mcp/viewers/capture_screenshot.h"
#include "mcp/viewers/list_contexts.h"
#include "mcp/viewers/send_interaction.h"

namespace Qorn::mcp::internal {
namespace {

// BuiltinToolCatalog walks this array in order, so its order is the tools/list order. The header's
// count of 21 must match its length.
constexpr const BuiltinTool* kBuiltinTools[] = {
    &kListCreatorsTool,
    &kCreateObjectTool,
    &kDeleteObjectTool,
    &kLoadFileTool,
    &kDescribeObjectTool,
    &kDescribeSceneTool,
    &kListObjectsTool,
    &kSendInteractionTool,
    &kListContextsTool,
    &kMcpStatsTool,
    &kSetParameterTool,
    &kTriggerActionTool,
    &kConnectObjectsTool,
    &kDisconnectObjectsTool,
    &kDisplayObjectTool,
    &kListDisplayOptionsTool,
    &kTransformObjectTool,
    &kListTransformsTool,
    &kRunScriptTool,
    &kSaveStateTool,
    &kCaptureScreenshotTool,
};

// RunTool lives below this folder and learns its tools here, while the
// library loads, before any caller can reach it.
struct DispatchInstaller {
  DispatchInstaller() { InstallToolDispatch(kBuiltinTools, &VMCPRegistry::RunAny); }
};
// kBuiltinTools is constexpr, so it is constant-initialised and already filled when this object's
// constructor runs during dynamic initialisation.
const DispatchInstaller kDispatchInstaller;

}  // namespace

// Returns a span over the static array, which stays valid for the whole program and needs no copy.
std::span<const BuiltinTool* const> BuiltinTools() { return kBuiltinTools; }

}  // namespace Qorn::mcp::internal
