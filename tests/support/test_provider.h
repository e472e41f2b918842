/*
 * Declare appends one declaration per name it was given, each with an empty object as its schema,
 * and Run answers only those names, returning false for any other. A call it owns bumps a counter,
 * records the raw pointer of the context it came with and hands the name and arguments to the
 * reply function. MakeProvider wraps the provider in a strong pointer, and Answer builds a reply
 * function whose label lets a test tell which provider answered.
 */
#pragma once

// A tool provider for tests: declares the tools it is given and answers each
// call with what its reply function returns.

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "mcp/endpoint/tool_declaration.h"
#include "mcp/endpoint/tool_provider.h"
#include "mcp/endpoint/tool_registry.h"

namespace tesk::test {

using Qorn::mcp::VMCPJsonValue;

class TestProvider : public Qorn::mcp::VMCPToolProvider {
 public:
  using Reply = std::function<VMCPJsonValue(const std::string& name, const VMCPJsonValue& args)>;

  TestProvider(std::vector<std::string> tools, Reply reply)
      : tools_(std::move(tools)), reply_(std::move(reply)) {}

  void Declare(VMCPJsonValue& tools) override {
    for (const std::string& name : tools_) {
      tools.push_back(Qorn::mcp::DeclareTool(name, "test tool", VMCPJsonValue::MakeObject(), {}));
    }
  }

  bool Run(const std::string& name, const VMCPJsonValue& args,
           const Tessel::StrongPtr<Qorn::ValuePool>& context, VMCPJsonValue& result) override {
    // A name this provider did not declare is refused with false and leaves the counters and
    // result untouched.
    if (std::find(tools_.begin(), tools_.end(), name) == tools_.end()) return false;
    ++calls;
    // Only the raw pointer is kept, so a test can check which context a call ran in without
    // holding the pool alive.
    last_context = context.get();
    result = reply_(name, args);
    return true;
  }

  // Atomic, so a test thread may read these while calls run elsewhere without a data race.
  std::atomic<int> calls{0};
  std::atomic<Qorn::ValuePool*> last_context{nullptr};

 private:
  std::vector<std::string> tools_;
  Reply reply_;
};

inline Tessel::StrongPtr<TestProvider> MakeProvider(std::vector<std::string> tools,
                                                    TestProvider::Reply reply) {
  return Tessel::MakeStrong<TestProvider>(std::move(tools), std::move(reply));
}

// Replies {"from": label, "success": true}.
inline TestProvider::Reply Answer(const std::string& label) {
  return [label](const std::string&, const VMCPJsonValue&) {
    VMCPJsonValue reply = VMCPJsonValue::MakeObject();
    reply["success"] = true;
    reply["from"] = label;
    return reply;
  };
}

}  // namespace tesk::test
