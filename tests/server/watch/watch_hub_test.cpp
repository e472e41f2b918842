/*
 * Tests WatchHub's version counters and its blocking wait, and ActivityLog's shortening and
 * bounded history. Each change method raises one counter in Versions. WaitForChange takes the
 * versions a page last saw and returns the current ones: at once if any differ, otherwise after
 * its timeout or at Stop. ActivityLog keeps at most kCapacity calls and lists them newest first.
 */
#include "server/watch/watch_hub.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/deadline.h"

namespace tesk::server {
namespace {

// A wait's own timeout, far beyond the bound the test puts on it: a wait
// that returns within that bound did not time out.
constexpr std::chrono::hours kLongTimeout{1};
constexpr std::chrono::seconds kBound{10};

TEST(WatchHubTest, AWaitReturnsAtOnceWhenSomethingChangedSinceWhatThePageSaw) {
  WatchHub hub;
  const WatchHub::Versions seen = hub.Current();
  hub.SceneChanged();
  hub.CapturesChanged();
  WatchHub::Versions now;
  test::FinishesWithin(kBound, "a wait after a change did not return at once",
                       [&] { now = hub.WaitForChange(seen, kLongTimeout); });
  // Each change call raised only its own counter, by one; activity stayed as it was seen.
  EXPECT_EQ(now.scene, seen.scene + 1);
  EXPECT_EQ(now.activity, seen.activity);
  EXPECT_EQ(now.captures, seen.captures + 1);
}

TEST(WatchHubTest, AWaitWithNothingNewEndsAfterItsTimeoutOrAtStop) {
  WatchHub hub;
  hub.ActivityChanged();
  const WatchHub::Versions seen = hub.Current();
  // With nothing new and a 1 ms timeout, the wait hands back exactly the versions it was given.
  EXPECT_EQ(hub.WaitForChange(seen, std::chrono::milliseconds(1)), seen);
  EXPECT_FALSE(hub.stopped());
  hub.Stop();
  EXPECT_TRUE(hub.stopped());
  // After Stop, even an hour-long wait must return at once with unchanged versions.
  test::FinishesWithin(kBound, "a stopped hub made a stream wait",
                       [&] { EXPECT_EQ(hub.WaitForChange(seen, kLongTimeout), seen); });
}

TEST(ActivityLogTest, ShortensLongArgumentsWithoutSplittingACharacter) {
  struct {
    std::string text;
    size_t bytes;
    std::string expected;
  } kCases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\xE2\x80\xA6"},
      {"", 0, ""},
      // "é" is two bytes: a cut in its middle keeps none of it.
      {"a\xC3\xA9\xC3\xA9", 2, "a\xE2\x80\xA6"},
      {"a\xC3\xA9\xC3\xA9", 3, "a\xC3\xA9\xE2\x80\xA6"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.bytes));
    // The cut keeps at most the given bytes, backs off to a character boundary and appends the
    // three-byte ellipsis only when something was cut. "a" followed by two "é" cut at 2 lands
    // inside the first "é" and keeps only "a".
    EXPECT_EQ(ActivityLog::Shortened(c.text, c.bytes), c.expected);
  }
}

TEST(ActivityLogTest, KeepsTheNewestCallsNewestFirst) {
  ActivityLog log;
  EXPECT_FALSE(log.AnyCallSeen());
  uint64_t last = 0;
  // kCapacity + 5 calls push out the first five, so the oldest kept has arguments "5" and the
  // newest kCapacity + 4.
  for (size_t i = 0; i < ActivityLog::kCapacity + 5; ++i) last = log.Begin("ping", "", std::to_string(i));
  log.Finish(last, true, "it broke");
  log.Finish(1, false, "");  // long gone: ignored
  // Json lists newest first, so front is the last call begun and the one finished as failed.
  const auto calls = log.Json()["calls"].asArray();
  ASSERT_EQ(calls.size(), ActivityLog::kCapacity);
  EXPECT_EQ(calls.front()["arguments"].asString(""), std::to_string(ActivityLog::kCapacity + 4));
  EXPECT_EQ(calls.front()["state"].asString(""), "failed");
  EXPECT_EQ(calls.front()["error"].asString(""), "it broke");
  EXPECT_TRUE(calls.front().has("duration_ms"));
  EXPECT_EQ(calls.back()["arguments"].asString(""), "5");
  EXPECT_EQ(calls.back()["state"].asString(""), "running");
  EXPECT_FALSE(calls.back().has("duration_ms"));
  EXPECT_TRUE(log.AnyCallSeen());
}

}  // namespace
}  // namespace tesk::server
