#pragma once

// Drives the scene tools as a client does (tools/call through HandleJsonRpc)
// on small scenes built in the host stand-in, and gives the reply back as JSON.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/json/json_value.h"
#include "scene_objects.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/render/rendering_switch.h"
#include "tesk/render/viewer.h"
#include "tesk/values/value_pool.h"

namespace Qorn::mcp::testing {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;
using ObjectPtr = Tessel::StrongPtr<Qorn::VObject>;

inline VMCPJsonValue Args(
    std::initializer_list<std::pair<const std::string, VMCPJsonValue>> members) {
  return VMCPJsonValue(std::map<std::string, VMCPJsonValue>(members));
}

// A failed tool reply with exactly this error text.
MATCHER_P(ToolFailedWith, text, "fails with \"" + std::string(text) + "\"") {
  *result_listener << "reply " << arg.dump();
  return arg["success"].kind() == VMCPJsonValue::Bool && !arg["success"].asBool(true) &&
         arg["error"].asString("") == text;
}

// A reply made by the common error builder: nothing but "success" and "error".
MATCHER_P(PlainFailure, text, "is {\"error\": \"" + std::string(text) + "\", \"success\": false}") {
  *result_listener << "reply " << arg.dump();
  return arg.asObject().size() == 2 && !arg["success"].asBool(true) &&
         arg["error"].asString("") == text;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override { Qorn::SetRenderingAvailable(false); }

  void TearDown() override { RemoveAll(); }

  // Takes every object the test made out of the scene.
  void RemoveAll() {
    for (const ObjectPtr& object : objects_) object->remove();
    objects_.clear();
  }

  // The tool's own reply: the text item of a tools/call result, parsed.
  // Checks on the way that "isError" is set exactly when the call failed.
  VMCPJsonValue Call(const std::string& tool, const VMCPJsonValue& args,
                     const Context& context = Context()) {
    VMCPJsonValue request = VMCPJsonValue::MakeObject();
    request["jsonrpc"] = "2.0";
    request["id"] = 7;
    request["method"] = "tools/call";
    request["params"]["name"] = tool;
    request["params"]["arguments"] = args;
    std::string error;
    const VMCPJsonValue envelope = VMCPJsonValue::parse(HandleJsonRpc(request.dump(), context), &error);
    EXPECT_EQ(error, "");
    const VMCPJsonValue& result = envelope["result"];
    const auto& content = result["content"].asArray();
    if (content.empty()) {
      ADD_FAILURE() << "no content in " << envelope.dump();
      return VMCPJsonValue();
    }
    const VMCPJsonValue reply = VMCPJsonValue::parse(content.back()["text"].asString(""), &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(result["isError"].asBool(false), !reply["success"].asBool(false)) << envelope.dump();
    return reply;
  }

  // Creates an object of type T; its name may come back with a suffix.
  template <class T>
  Tessel::StrongPtr<T> Add(const std::string& name) {
    Tessel::StrongPtr<T> object = Qorn::VObject::create<T>(name);
    objects_.push_back(object);
    return object;
  }

  // Creates an object through a creator, so it reports the creator's texts.
  ObjectPtr AddMadeBy(const Tessel::StrongPtr<Qorn::VCreatorBase>& creator, const std::string& name) {
    ObjectPtr object = creator->create(Qorn::VCreationRequest{name, {}});
    EXPECT_TRUE(object);
    objects_.push_back(object);
    return object;
  }

  // A viewer and its own value context.
  Context AddViewer(const std::string& name) {
    Tessel::StrongPtr<Qorn::Viewer> viewer = Add<Qorn::Viewer>(name);
    return viewer->valuePool();
  }

 private:
  std::vector<ObjectPtr> objects_;
};

}  // namespace Qorn::mcp::testing
