// A plug-in for the end-to-end tests that decides when long work ends: the
// creator Test/LatchedMesh passes a mesh on unchanged, but its computation
// for round N works, reporting progress and heeding cancellation, until the
// file its Latch input names holds a number of at least N. The test writes
// that file, so whether the work is still running is the test's own state,
// whatever the machine's speed. It registers no tool: what the agent sees of
// the server stays as it is.

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tesk/core/work_monitor.h"
#include "tesk/data/shared_data.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"

namespace {

class LatchedMesh : public Qorn::VObject {
 public:
  static constexpr char kInput[] = "In";

  LatchedMesh() {
    addInput<Qorn::data::SharedTriangleMesh>(kInput, nullptr, {.help = "The mesh passed on"});
    addInput<std::string>("Latch", "", {.help = "The file whose number opens the rounds up to it"});
    addInput<int>("Round", 0, {.help = "The round this computation waits for", .min = 0, .max = 1000000});
    mesh_ = addOutput<Qorn::data::SharedTriangleMesh>("Out", nullptr, {.help = "The mesh, once its round opened"});
  }

  Qorn::UpdateComputation prepareUpdate(const Tessel::StrongPtr<Qorn::ValuePool>& context) override {
    const auto mesh = readInput<Qorn::data::SharedTriangleMesh>(kInput, context);
    const std::string latch = readInput<std::string>("Latch", context);
    const int round = readInput<int>("Round", context);
    const Tessel::StrongPtr<LatchedMesh> self(this);
    return [self, mesh, latch, round, context]() -> Qorn::UpdateCommit {
      Qorn::WorkTracker tracker(0, "held by the test");
      while (OpenedRounds(latch) < round) {
        tracker.check();
        tracker.advance();
        // Polite to the machine; the test's outcome never depends on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return [self, mesh, context] { self->mesh_->setValue(mesh, context); };
    };
  }

 private:
  // The number in the latch file; 0 while there is none.
  static int OpenedRounds(const std::string& latch) {
    int opened = 0;
    std::ifstream(latch) >> opened;
    return opened;
  }

  Tessel::StrongPtr<Qorn::VValueParameter<Qorn::data::SharedTriangleMesh>> mesh_;
};

Tessel::StrongPtr<Qorn::VCreatorBase> creator;

}  // namespace

extern "C" __attribute__((visibility("default"))) int tesk_plugin_load() {
  creator = Qorn::RegisterObjectCreator<LatchedMesh>(
      {.name = "Test/LatchedMesh", .identifier = "LatchedMesh", .category = "Test",
       .summary = "Passes a mesh on once the test opens its latch", .description = "For the end-to-end tests",
       .quality = 3000,
       .accepts = {{&typeid(Qorn::data::SharedTriangleMesh), LatchedMesh::kInput, "holds the mesh for a test"}}});
  return 0;
}

extern "C" __attribute__((visibility("default"))) void tesk_plugin_unload() { creator = {}; }
