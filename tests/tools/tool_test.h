#pragma once

// Drives the scene tools as a client does (tools/call through HandleJsonRpc)
// on small scenes built in the host stand-in, and gives the reply back as JSON.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "mcp/json/json_value.h"
#include "scene_objects.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/render/rendering_switch.h"
#include "tesk/render/viewer.h"
#include "tesk/values/value_pool.h"
#include "tests/support/reply_matchers.h"
#include "tests/support/rpc_client.h"
#include "tests/support/scene_fixture.h"

namespace Qorn::mcp::testing {

using Context = Tessel::StrongPtr<Qorn::ValuePool>;
using ObjectPtr = Tessel::StrongPtr<Qorn::VObject>;
using tesk::test::PlainFailure;
using tesk::test::ToolFailedWith;

inline VMCPJsonValue Args(
    std::initializer_list<std::pair<const std::string, VMCPJsonValue>> members) {
  return tesk::test::Object(members);
}

class ToolTest : public tesk::test::SceneTest {
 protected:
  void SetUp() override { Qorn::SetRenderingAvailable(false); }

  // The tool's own reply: the text item of a tools/call result, parsed.
  // Checks on the way that "isError" is set exactly when the call failed,
  // and that the reply says which it is.
  VMCPJsonValue Call(const std::string& tool, const VMCPJsonValue& args,
                     const Context& context = Context()) {
    const VMCPJsonValue reply = tesk::test::CallTool(tool, args, context);
    EXPECT_EQ(reply["success"].kind(), VMCPJsonValue::Bool) << reply.dump();
    return reply;
  }

  // Creates an object through a creator, so it reports the creator's texts.
  ObjectPtr AddMadeBy(const Tessel::StrongPtr<Qorn::VCreatorBase>& creator, const std::string& name) {
    ObjectPtr object = creator->create(Qorn::VCreationRequest{name, {}});
    EXPECT_TRUE(object);
    return object;
  }

  // A viewer and its own value context.
  Context AddViewer(const std::string& name) {
    Tessel::StrongPtr<Qorn::Viewer> viewer = Add<Qorn::Viewer>(name);
    return viewer->valuePool();
  }
};

}  // namespace Qorn::mcp::testing
