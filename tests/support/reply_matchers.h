#pragma once

// Matchers for the shape of tool replies:
//   EXPECT_THAT(reply, ToolFailedWith("unknown object 'x'"));

#include <gmock/gmock.h>

#include <string>

#include "mcp/json/json_value.h"

namespace tesk::test {

// A failed tool reply with exactly this error text.
MATCHER_P(ToolFailedWith, text, "fails with \"" + std::string(text) + "\"") {
  *result_listener << "reply " << arg.dump();
  return arg["success"].kind() == Qorn::mcp::VMCPJsonValue::Bool && !arg["success"].asBool(true) &&
         arg["error"].asString("") == text;
}

// A reply made by the common error builder: nothing but "success" and "error".
MATCHER_P(PlainFailure, text, "is {\"error\": \"" + std::string(text) + "\", \"success\": false}") {
  *result_listener << "reply " << arg.dump();
  return arg.asObject().size() == 2 && !arg["success"].asBool(true) &&
         arg["error"].asString("") == text;
}

}  // namespace tesk::test
