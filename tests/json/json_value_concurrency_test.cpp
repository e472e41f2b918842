/*
 * Several threads read one parsed object at once, half walking its top-level map and half taking a
 * nested map and dumping the whole value. The test checks that every thread of a group got the
 * same map address and the same text. Twenty rounds, each with a fresh parse, give the race more
 * chances to show.
 */
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/json/json_value.h"

namespace Qorn::mcp {
namespace {

// Several threads ask one read object for its map at the same moment: all get
// the same complete map, and the readers that never build it run beside them.
TEST(JsonValueConcurrencyTest, ThreadsShareOneMapOfAReadObject) {
  constexpr int kThreads = 8;
  // Each round parses again, so every round starts from an object whose maps no thread has asked
  // for yet.
  for (int round = 0; round < 20; ++round) {
    std::string error;
    const VMCPJsonValue value = VMCPJsonValue::parse(
        R"({"method":"tools/call","id":7,"params":{"name":"x","arguments":{"b":1,"a":2}},"jsonrpc":"2.0"})",
        &error);
    ASSERT_EQ(error, "");
    // The latch holds every thread until all eight have arrived, so the calls below overlap
    // instead of running one after another.
    std::latch start(kThreads);
    std::vector<const std::map<std::string, VMCPJsonValue>*> seen(kThreads);
    std::vector<std::string> texts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // Even threads walk the top-level map, and odd threads take the nested "arguments" map and
        // dump the whole value. Both kinds of access then touch the same parsed data at once.
        if (t % 2 == 0) {
          seen[t] = &value.asObject();
          for (const auto& [key, member] : *seen[t]) texts[t] += key + "=" + member.dump() + ";";
        } else {
          seen[t] = &value["params"]["arguments"].asObject();
          texts[t] = value.dump() + value["method"].asString("");
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      SCOPED_TRACE(t);
      if (t % 2 == 0) {
        // Every even thread must hold the exact map that thread 0 got, not an equal copy.
        EXPECT_EQ(seen[t], seen[0]);
        EXPECT_EQ(texts[t],
                  R"(id=7;jsonrpc="2.0";method="tools/call";params={"arguments":{"a":2,"b":1},"name":"x"};)");
      } else {
        EXPECT_EQ(seen[t], seen[1]);
        EXPECT_EQ(texts[t],
                  R"({"id":7,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"a":2,"b":1},"name":"x"}})"
                  "tools/call");
      }
    }
    // The nested "arguments" object has the two keys "a" and "b".
    EXPECT_EQ(seen[1]->size(), 2u);
  }
}

}  // namespace
}  // namespace Qorn::mcp
