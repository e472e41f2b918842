#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/json/json_value.h"
#include "server/starting_scene.h"
#include "tesk/core/managed_object.h"
#include "tesk/objects/object.h"
#include "tesk/render/rendering_switch.h"

// Sends the bytes as one JSON-RPC message to the endpoint, with the default
// scene and a data source behind it. Every reply must be JSON text. A message
// that changes which objects exist has the scene rebuilt afterwards, so inputs
// start from the same scene and objects do not pile up.
//
// The process works in a scratch directory of its own. Messages that could
// write, or read from devices, outside it are skipped: save_state, load_file
// and run_script's directory only take plain names there, and no string may
// name a device or process file.

using Qorn::mcp::VMCPJsonValue;

namespace {

std::set<std::string> ObjectNames() {
  struct Collect : Qorn::VManagedObjectIterator {
    bool apply(int, const Tessel::StrongPtr<Qorn::VManagedObject>& managed, const std::string& name) override {
      if (Tessel::DynamicCast<Qorn::VObject>(managed)) names.insert(name);
      return true;
    }
    std::set<std::string> names;
  } collect;
  Qorn::VManagedObject::traverse(typeid(Qorn::VObject), collect, INT_MIN, INT_MAX);
  return collect.names;
}

void RemoveAllObjects() {
  for (const auto& object : Qorn::SceneObjects()) object->remove();
}

std::set<std::string> BuildScene() {
  std::string error;
  if (!tesk::server::BuildStartingScene("", error)) abort();
  Qorn::mcp::HandleJsonRpc(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"create_object",)"
      R"("arguments":{"creator":"Sources/SphereMesh","name":"Sphere"}}})",
      Tessel::StrongPtr<Qorn::ValuePool>());
  return ObjectNames();
}

std::string scratch_directory;

void RemoveScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_directory, ignored);
}

// Corpus folders must be given as absolute paths: relative ones would be
// read and written inside the scratch directory.
void EnterScratchDirectory() {
  char pattern[] = "/tmp/fuzz_handle_json_rpc.XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
  scratch_directory = pattern;
  atexit(RemoveScratchDirectory);
}

bool AnyString(const VMCPJsonValue& value, bool (*test)(const std::string&)) {
  switch (value.kind()) {
    case VMCPJsonValue::String:
      return test(value.asString(""));
    case VMCPJsonValue::Array:
      for (const auto& element : value.asArray())
        if (AnyString(element, test)) return true;
      return false;
    case VMCPJsonValue::Object:
      for (const auto& [key, member] : value.asObject())
        if (test(key) || AnyString(member, test)) return true;
      return false;
    default:
      return false;
  }
}

bool NamesSystemFile(const std::string& s) {
  return s.find("/dev") != std::string::npos || s.find("/proc") != std::string::npos ||
         s.find("/sys") != std::string::npos;
}

bool LeavesDirectory(const std::string& s) {
  return s.find('/') != std::string::npos || s.find("..") != std::string::npos || s.find('\\') != std::string::npos;
}

bool Unsafe(const VMCPJsonValue& request) {
  if (AnyString(request, NamesSystemFile)) return true;
  const VMCPJsonValue& params = request["params"];
  const std::string tool = params["name"].asString("");
  const VMCPJsonValue& args = params["arguments"];
  if (tool == "save_state" || tool == "load_file") return AnyString(args, LeavesDirectory);
  if (tool == "run_script") return AnyString(args["directory"], LeavesDirectory);
  return false;
}

bool Skipped(const std::string& text) {
  std::string error;
  const VMCPJsonValue message = VMCPJsonValue::parse(text, &error);
  if (!error.empty()) return false;
  if (message.kind() != VMCPJsonValue::Array) return Unsafe(message);
  for (const auto& request : message.asArray())
    if (Unsafe(request)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterScratchDirectory();
  // Screenshots are fuzzed as answers without pixels; rendering is the
  // renderer's own tests' business and would only slow the search.
  Qorn::SetRenderingAvailable(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::set<std::string> scene = BuildScene();
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (Skipped(text)) return -1;

  const std::string reply = Qorn::mcp::HandleJsonRpc(text, Tessel::StrongPtr<Qorn::ValuePool>());
  if (!reply.empty()) {
    std::string error;
    VMCPJsonValue::parse(reply, &error);
    if (!error.empty()) __builtin_trap();
  }

  if (ObjectNames() != scene) {
    RemoveAllObjects();
    scene = BuildScene();
  }
  return 0;
}
