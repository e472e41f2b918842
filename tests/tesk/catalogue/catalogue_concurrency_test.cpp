/*
 * Checks the creator catalogue and the scheduler when several threads use them at once. The first
 * test empties the catalogue and refills it from four threads; the second builds four separate
 * field-to-isosurface pipelines, one per thread, and then checks that each computed its own mesh.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tesk/data/shared_data.h"
#include "tests/tesk/catalogue/catalogue_test_support.h"

namespace catalogue_test {
namespace {

constexpr int kThreads = 4;

// A creator registered twice would either raise the count or come back under a suffixed name, so
// both the count and the plain names are checked.
TEST_F(CatalogueTest, ConcurrentRegistrationFillsTheCatalogueOnce) {
  const size_t full = Qorn::VManagedObject::count(typeid(Qorn::VInputCreatorBase));
  // Emptying the catalogue first means every thread really registers, rather than finding
  // everything already present.
  for (const auto& creator : AllCreators()) creator->unregisterObject();
  ASSERT_EQ(Qorn::VManagedObject::count(typeid(Qorn::VInputCreatorBase)), 0u);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([] { Qorn::RegisterBuiltinCreators(); });
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(Qorn::VManagedObject::count(typeid(Qorn::VInputCreatorBase)), full);
  for (const auto& creator : AllCreators()) {
    EXPECT_EQ(creator->name(), creator->category() + "/" + creator->identifier()) << "no suffixed duplicate";
  }
}

TEST_F(CatalogueTest, PipelinesBuiltOnSeveralThreadsAllCompute) {
  std::vector<Tessel::StrongPtr<Qorn::VObject>> surfaces(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &surfaces] {
      const auto source = Create("Sources/DistanceField", "Field" + std::to_string(t));
      source->getSlot("Resolution")->getParameter()->setValueFromText("24", {});
      surfaces[t] = CreateChild(source, "Isosurface");
      // Thread 0 gets level 0.3 and thread 1 gets 0.2, and the last check compares exactly these
      // two.
      surfaces[t]->getSlot("Isovalue")->getParameter()->setValueFromText(t % 2 ? "0.2" : "0.3", {});
      Qorn::VScheduler::runPending();
    });
  }
  for (auto& thread : threads) thread.join();
  // Runs whatever the threads left pending, so every pipeline has computed before any output is
  // read.
  Qorn::VScheduler::runPending();

  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(surfaces[t]);
    const auto mesh = Output<Qorn::data::SharedTriangleMesh>(surfaces[t], "Mesh");
    ASSERT_TRUE(mesh);
    EXPECT_FALSE(mesh->triangles.empty());
  }
  // Each pipeline kept its own level: the wider tube has the larger surface.
  EXPECT_GT(Output<Qorn::data::SharedTriangleMesh>(surfaces[0], "Mesh")->triangles.size(),
            Output<Qorn::data::SharedTriangleMesh>(surfaces[1], "Mesh")->triangles.size());
}

}  // namespace
}  // namespace catalogue_test
