// Cost of the host registry's lookup by name and of a full traversal, for
// 100 to 100,000 registered objects: find should stay flat, traverse linear.
#include <benchmark/benchmark.h>

#include <limits>
#include <string>
#include <vector>

#include "tesk/core/managed_object.h"

namespace {

// Empty tag whose typeid is the key for every registerObject, find and traverse call in this file,
// so all four benchmarks look up and walk the same set of objects.
struct BenchKey {};

class Thing : public Qorn::VManagedObject {};

// Counts each call of apply during a traverse; BM_Traverse compares that count with n before
// timing.
class Counter : public Qorn::VManagedObjectIterator {
 public:
  bool apply(int, const Tessel::StrongPtr<Qorn::VManagedObject>&, const std::string&) override {
    ++count;
    return true;
  }
  size_t count = 0;
};

// Registers n objects named "Object<i>" for the length of one benchmark.
class Population {
 public:
  explicit Population(int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      auto thing = Tessel::MakeStrong<Thing>();
      // The quality runs from -3000 to 3999 and then repeats: i = 0 gives -3000, i = 3000 gives 0,
      // i = 7000 gives -3000 again. Below n = 3001 every quality is negative.
      Qorn::VManagedObject::registerObject(thing, typeid(BenchKey), "Object" + std::to_string(i),
                                           static_cast<int>(i % 7000) - 3000);
      // Holding the strong pointers keeps every registered object alive until the destructor
      // unregisters it.
      things_.push_back(thing);
    }
  }
  ~Population() {
    // Unregistering each object here means the next benchmark, at another size, starts with only
    // its own n objects under BenchKey.
    for (auto& thing : things_) thing->unregisterObject();
  }
  const Tessel::StrongPtr<Thing>& at(size_t i) const { return things_[i]; }

 private:
  std::vector<Tessel::StrongPtr<Thing>> things_;
};

void BM_Find(benchmark::State& state) {
  const int64_t n = state.range(0);
  Population population(n);
  std::vector<std::string> names;
  // The stride n / 64 + 1 spreads at most 64 names across the whole range. For n = 100 the stride
  // is 2, giving Object0, Object2 ... Object98 (50 names). For n = 100000 it is 1563, giving 64
  // names.
  for (int64_t i = 0; i < n; i += n / 64 + 1) names.push_back("Object" + std::to_string(i));
  // Each name is Object<k * stride>, so the last name must map back to element (size - 1) *
  // stride. For n = 100 that is 49 * 2 = 98.
  if (Qorn::VManagedObject::find(typeid(BenchKey), names.back()).lock().get() !=
      population.at((names.size() - 1) * (n / 64 + 1)).get()) {
    state.SkipWithError("find returned the wrong object");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    auto found = Qorn::VManagedObject::find(typeid(BenchKey), names[next]);
    benchmark::DoNotOptimize(found);
    // Cycles through the names so the lookups do not all hit one entry.
    if (++next == names.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FindMissing(benchmark::State& state) {
  Population population(state.range(0));
  const std::string missing = "NoSuchObject";
  for (auto _ : state) {
    auto found = Qorn::VManagedObject::find(typeid(BenchKey), missing);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Traverse(benchmark::State& state) {
  const int64_t n = state.range(0);
  Population population(n);
  Counter check;
  // The full int range admits every quality, so the check fails unless every one of the n objects
  // is visited.
  Qorn::VManagedObject::traverse(typeid(BenchKey), check, std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max());
  if (check.count != static_cast<size_t>(n)) {
    state.SkipWithError("traverse missed objects");
    return;
  }
  for (auto _ : state) {
    Counter counter;
    Qorn::VManagedObject::traverse(typeid(BenchKey), counter, std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max());
    benchmark::DoNotOptimize(counter.count);
  }
  // Items are counted per visited object, so the rate stays flat if traverse is linear.
  state.SetItemsProcessed(state.iterations() * n);
}

// Only modern qualities (0 and up): the walk still reads every entry.
void BM_TraverseModernOnly(benchmark::State& state) {
  const int64_t n = state.range(0);
  Population population(n);
  for (auto _ : state) {
    Counter counter;
    // With a lower bound of 0, no object matches at n = 100 or 1000. At n = 10000 the matches are
    // i = 3000 to 6999, which is 4000 objects.
    Qorn::VManagedObject::traverse(typeid(BenchKey), counter, 0, std::numeric_limits<int>::max());
    benchmark::DoNotOptimize(counter.count);
  }
  // Counted as n items, the same as BM_Traverse, so the two rates compare directly.
  state.SetItemsProcessed(state.iterations() * n);
}

// A multiplier of 10 over 100 to 100000 gives the sizes 100, 1000, 10000 and 100000.
BENCHMARK(BM_Find)->RangeMultiplier(10)->Range(100, 100000);
BENCHMARK(BM_FindMissing)->RangeMultiplier(10)->Range(100, 100000);
BENCHMARK(BM_Traverse)->RangeMultiplier(10)->Range(100, 100000);
BENCHMARK(BM_TraverseModernOnly)->RangeMultiplier(10)->Range(100, 100000);

}  // namespace
