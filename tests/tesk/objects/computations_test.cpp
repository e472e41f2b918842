// Long updates run without the scene lock; a frame waits only for the
// computations upstream of what it draws, hearing their progress.

#include "tesk/objects/computations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "tesk/core/scene_lock.h"
#include "tesk/core/work_monitor.h"
#include "tesk/objects/scheduler.h"
#include "tests/support/deadline.h"
#include "tests/support/scene_fixture.h"

namespace {

using namespace std::chrono_literals;
using tesk::test::SceneTest;

// Publishes "Out" = its input plus one, computing until the test opens the gate.
class GatedSource : public Qorn::VObject {
 public:
  // The constructor keeps a typed handle to "Out" so the commit closure can write it directly,
  // without looking the output up again.
  GatedSource() {
    addInput<int>("In", 0);
    out_ = addOutput<int>("Out", 0);
  }
  // The computation sets and notifies `started` on the updater thread. StartComputation awaits it,
  // so every test acts only while the update is mid-flight. The computation spins until the test
  // or TearDown sets `released`.
  std::atomic<bool> started{false};
  std::atomic<bool> released{false};

  // The update has two stages. This call reads "In" in the given context and returns a computation
  // closure. When run, that closure loops until released and then returns a commit closure that
  // writes in + 1. For example, with "In" at 0, the commit makes "Out" read 1.
  Qorn::UpdateComputation prepareUpdate(const Tessel::StrongPtr<Qorn::ValuePool>& context) override {
    const int in = readInput<int>("In", context);
    const Tessel::StrongPtr<GatedSource> self(this);
    return [self, in, context]() -> Qorn::UpdateCommit {
      // On each pass of the loop the tracker is checked and advanced. Test 2 expects a waiter
      // downstream to hear this as "waiting: gated", so the label given here is what waiters
      // report.
      Qorn::WorkTracker tracker(0, "gated");
      self->started = true;
      self->started.notify_all();
      while (!self->released) {
        tracker.check();
        tracker.advance();
        std::this_thread::yield();
      }
      // The new value is only returned here, not applied. "Out" stays 0 until the commit runs,
      // which the first and third tests rely on.
      return [self, in, context] { self->out_->setValue(in + 1, context); };
    };
  }

 private:
  Tessel::StrongPtr<Qorn::VValueParameter<int>> out_;
};

// Consumer has only an "In" input, so it can be wired downstream of the source or left unrelated.
class Consumer : public Qorn::VObject {
 public:
  Consumer() { addInput<int>("In", 0); }
};

// Records what a waiter hears; can be cancelled.
class Listener : public Qorn::WorkMonitor {
 public:
  // The two numbers are ignored; only the message is stored. `heard` is notified so a test blocked
  // in Await wakes at once.
  void progress(double, double, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = message;
    heard = true;
    heard.notify_all();
  }
  // ACancelledWaiterStopsWaiting sets `cancel` before waiting, so the first check already sees it.
  bool cancelled() const override { return cancel; }
  std::string last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  std::atomic<bool> heard{false};
  std::atomic<bool> cancel{false};

 private:
  // The mutex guards `last_` because progress runs on the waiting thread while the test thread
  // calls last().
  std::mutex mutex_;
  std::string last_;
};

class ComputationsTest : public SceneTest {
 protected:
  // source -> consumer, and an unrelated object; source's update is running
  // on updater when this returns.
  void StartComputation() {
    source_ = Add<GatedSource>("Source");
    consumer_ = Add<Consumer>("Consumer");
    other_ = Add<Consumer>("Other");
    ASSERT_EQ(consumer_->attach("In", source_, "Out"), Qorn::VSlotContainer::kAttachAccepted);
    // The update is queued with no delay in the empty context. runPending runs on its own thread,
    // where it blocks inside the gated computation while the test thread goes on.
    Qorn::VScheduler::schedule(source_, 0, {});
    updater_ = std::thread([] { Qorn::VScheduler::runPending(); });
    tesk::test::Await(source_->started, 10s, "the source's computation never started");
  }
  void TearDown() override {
    // The gate must open before the join. Otherwise the updater would spin until the join gave up
    // after 10s. This also ends the computation the cancel test leaves running.
    if (source_) source_->released = true;
    if (updater_.joinable()) tesk::test::Join(updater_, 10s, "the released computation never ended");
    SceneTest::TearDown();
  }
  // Out reads "Out" as text in the empty context and parses it, so it reads 0 before the commit
  // and 1 after.
  int Out() { return std::stoi(source_->getOutput("Out")->getValueAsText({})); }

  Tessel::StrongPtr<GatedSource> source_;
  Tessel::StrongPtr<Consumer> consumer_;
  Tessel::StrongPtr<Consumer> other_;
  std::thread updater_;
};

TEST_F(ComputationsTest, TheSceneStaysReadableAndTheResultIsCommittedAfter) {
  StartComputation();
  // The test thread takes the scene lock while the computation is still running. If the updater
  // held the lock, this could not finish in time.
  tesk::test::FinishesWithin(10s, "the scene lock was held during the computation", [&] {
    Qorn::SceneLock lock(Qorn::SceneMutex());
    EXPECT_EQ(Out(), 0);
  });
  // other_ has nothing computing upstream of it, so waitFor must return without waiting.
  tesk::test::FinishesWithin(10s, "waiting for an object with nothing computing upstream did not return at once",
                             [&] { Qorn::Computations::waitFor({other_}); });
  source_->released = true;
  // Once the updater has joined, runPending has returned with the commit applied, so "Out" reads 0
  // + 1.
  tesk::test::Join(updater_, 10s, "the released computation never ended");
  EXPECT_EQ(Out(), 1);
}

TEST_F(ComputationsTest, WaitingDownstreamHearsProgressUntilTheCommit) {
  StartComputation();
  Listener listener;
  std::thread drawer([&] {
    // The scope installs the listener on the drawer thread only, so waitFor on that thread reports
    // to it.
    Qorn::WorkScope scope(&listener);
    Qorn::Computations::waitFor({consumer_});
    EXPECT_EQ(Out(), 1);  // committed before the wait ends
  });
  tesk::test::Await(listener.heard, 10s, "the waiter downstream never heard the computation's progress");
  // The message heard is "waiting: " followed by the tracker's label.
  EXPECT_EQ(listener.last(), "waiting: gated");
  source_->released = true;
  tesk::test::Join(drawer, 10s, "the waiter downstream never saw the commit");
}

TEST_F(ComputationsTest, ACancelledWaiterStopsWaiting) {
  StartComputation();
  Listener listener;
  listener.cancel = true;
  // With `cancel` already set, waitFor throws WorkCancelled instead of blocking until the commit.
  Qorn::WorkScope scope(&listener);
  tesk::test::FinishesWithin(10s, "the cancelled waiter kept waiting", [&] {
    EXPECT_THROW(Qorn::Computations::waitFor({consumer_}), Qorn::WorkCancelled);
  });
  // The gate is still closed, so nothing was committed; TearDown releases it afterwards.
  EXPECT_EQ(Out(), 0);
}

}  // namespace
