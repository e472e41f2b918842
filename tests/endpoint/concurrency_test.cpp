// Tool calls and listings on several threads while providers come and go.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mcp/endpoint/tool_registry.h"
#include "tests/support/rpc_client.h"
#include "tests/support/test_provider.h"

namespace Qorn::mcp::testing {

using namespace tesk::test;

namespace {

// Raised by each CountedProvider constructor and lowered by its destructor, so the final check
// reads zero only once every provider made during the test has been destroyed.
std::atomic<int> live_providers{0};

// Counts its instances, and checks in Run that it has not been destroyed.
class CountedProvider : public TestProvider {
 public:
  explicit CountedProvider(const std::string& label)
      : TestProvider({"shared_tool"}, Answer(label)) {
    ++live_providers;
  }
  ~CountedProvider() override {
    // Cleared before the object goes away, so a Run that still reaches this provider trips the
    // expectation in Run.
    alive_ = false;
    --live_providers;
  }
  bool Run(const std::string& name, const VMCPJsonValue& args,
           const Tessel::StrongPtr<Qorn::ValuePool>& context, VMCPJsonValue& result) override {
    EXPECT_TRUE(alive_);
    return TestProvider::Run(name, args, context, result);
  }

 private:
  std::atomic<bool> alive_{true};
};

TEST(EndpointConcurrencyTest, CallsWhileProvidersRegisterAndUnregister) {
  constexpr int kCallers = 4;
  constexpr int kCallsPerCaller = 300;
  const std::vector<std::string> keys = {"p0", "p1", "p2", "p3"};
  // Always there, and asked last: every call finds some provider.
  VMCPRegistry::Register("zz", Tessel::MakeStrong<CountedProvider>("zz"));

  std::atomic<bool> stop{false};
  std::thread registrar([&] {
    // Every third round unregisters and the other two register, cycling over the four keys. Round
    // 0 unregisters an absent p0, rounds 1 and 2 register p1 and p2, round 3 unregisters p3, and
    // round 5 registers p1 again while it is present.
    for (int round = 0; !stop; ++round) {
      const std::string& key = keys[round % keys.size()];
      if (round % 3 == 0) {
        VMCPRegistry::Unregister(key);
      } else {
        VMCPRegistry::Register(key, Tessel::MakeStrong<CountedProvider>(key));
      }
    }
  });

  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < kCallsPerCaller; ++i) {
        const VMCPJsonValue reply = CallTool("shared_tool", VMCPJsonValue::MakeObject());
        const std::string from = reply["from"].asString("");
        // rfind with position 0 is a prefix test, so any "p" key passes. An empty or missing
        // "from" counts as a failure.
        if (from != "zz" && from.rfind("p", 0) != 0) ++failures;
        // Listings run only on every tenth call (i = 0, 10, ..., 290), which makes 30 per caller.
        if (i % 10 == 0) {
          const VMCPJsonValue tools = Request("tools/list", VMCPJsonValue())["result"]["tools"];
          const size_t count = tools.asArray().size();
          if (count < 22 || count > 26) ++failures;
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  // Set only after every caller has joined, so providers keep changing during all of the calls.
  stop = true;
  registrar.join();

  EXPECT_EQ(failures, 0);
  // Every key is unregistered whether or not the last rounds left it present, and then zz, so the
  // registry should end empty.
  for (const std::string& key : keys) VMCPRegistry::Unregister(key);
  VMCPRegistry::Unregister("zz");
  EXPECT_EQ(VMCPRegistry::Count(), 0u);
  EXPECT_EQ(live_providers, 0) << "the registry kept or lost a provider";
}

}  // namespace
}  // namespace Qorn::mcp::testing
