// Values kept per viewer: written through one viewer's context, read back
// through each context by both reading tools, whichever way the context is
// named (the caller's own, or the 'context' argument).

#include <string>

#include "tool_test.h"

namespace Qorn::mcp::testing {
namespace {

using ContextScopedValuesTest = ToolTest;

// Checks that set_parameter writes into the caller's context or into the one named by 'context',
// and that describe_object and describe_scene read back the same copy in each context. Two
// viewers, Left and Right, a gauge g and a Labelled sign receive five writes. Six reading cases
// then query both objects through both tools, naming the context either way. The last write goes
// through the global context after the viewers already hold their own copies, so only global reads
// see 0.9, and the label set only in viewers is absent there.
TEST_F(ContextScopedValuesTest, EachContextReadsBackItsOwnCopy) {
  const Context left = AddViewer("Left");
  const Context right = AddViewer("Right");
  AddMadeBy(GaugeCreator(), "g");
  Add<Labelled>("sign");
  const auto write = [&](const char* object, const char* parameter, const char* value, const Context& caller,
                         const char* context) {
    VMCPJsonValue args = Args({{"object", object}, {"parameter", parameter}, {"value", value}});
    if (context) args["context"] = context;
    // An ASSERT inside a lambda returns only from the lambda, so a failed write is reported, but
    // the test keeps running.
    ASSERT_EQ(Call("set_parameter", args, caller)["success"].asBool(false), true);
  };
  write("g", "opacity", "0.2", right, nullptr);
  write("g", "opacity", "0.6", Context(), "Left");
  write("sign", "iDisplayName", "Exit", left, nullptr);
  write("sign", "iDisplayName", "Door", Context(), "Right");
  write("g", "opacity", "0.9", Context(), nullptr);  // after the viewers' copies: reaches none of them

  const struct {
    const char* context;  // nullptr: no 'context' argument
    Context caller;
    const char* opacity;
    const char* label;  // nullptr: none
  } kCases[] = {
      {nullptr, left, "0.6", "Exit"},
      {nullptr, right, "0.2", "Door"},
      {nullptr, Context(), "0.9", nullptr},
      {"Left", right, "0.6", "Exit"},
      {"Right", left, "0.2", "Door"},
      {"Left", Context(), "0.6", "Exit"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.context ? c.context : "no context") + " from " +
                 (c.caller ? c.caller->name() : "global"));
    const auto read = [&](const char* tool, const char* key, const char* object) {
      VMCPJsonValue args = Args({{key, object}});
      if (c.context) args["context"] = c.context;
      const VMCPJsonValue reply = Call(tool, args, c.caller);
      // describe_scene answers with a list, and the filter leaves one object in it, so its first
      // entry is compared with describe_object's reply.
      return tool == std::string("describe_scene") ? reply["objects"].asArray().at(0) : reply;
    };
    for (const VMCPJsonValue& gauge :
         {read("describe_object", "object", "g"), read("describe_scene", "filter", "gauge")}) {
      // The name at index 3 is checked first, so a change in parameter order fails there and the
      // test never compares the wrong parameter's value.
      EXPECT_EQ(gauge["parameters"].asArray().at(3)["name"].asString(""), "opacity");
      EXPECT_EQ(gauge["parameters"].asArray().at(3)["value"].asString(""), c.opacity);
    }
    const VMCPJsonValue described = read("describe_object", "object", "sign");
    const VMCPJsonValue listed = read("describe_scene", "filter", "sign");
    EXPECT_EQ(described["display_name"].asString("<none>"), c.label ? c.label : "<none>");
    EXPECT_EQ(listed["label"].asString("<none>"), c.label ? c.label : "<none>");
  }
}

}  // namespace
}  // namespace Qorn::mcp::testing
