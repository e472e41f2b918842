// What journaling adds to a change, side by side with the same change
// unjournaled: a set_parameter answered through the server's change point,
// in scenes of growing size. The journal writes to a temporary folder and
// flushes every record to disk, as the server does; the parts it is made of
// (the scene script that finds the change, the statements that record it)
// are timed on their own.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "server/journal/journal_session.h"
#include "server/journal/scene_diff.h"
#include "server/log.h"
#include "server/message_handler.h"
#include "server/scene_changes.h"
#include "tesk/catalogue/builtin_creators.h"
#include "tesk/catalogue/default_scene.h"
#include "tesk/io/run_script.h"
#include "tesk/io/scene_script.h"
#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"

namespace {

using tesk::server::JournalSession;
using tesk::server::SceneChanges;

// The default scene and size torus meshes, Torus0 ... Torus<size-1>.
class Scene {
 public:
  explicit Scene(int size) {
    Qorn::RegisterBuiltinCreators();
    Qorn::BuildDefaultScene();
    std::string script = "# DELETE IF EXISTS\n";
    for (int i = 0; i < size; ++i) script += "<> Torus" + std::to_string(i) + " = new Sources/TorusMesh\n";
    std::vector<std::string> errors;
    Qorn::RunScript("bench", script, errors);
    Qorn::VScheduler::runPending();
  }
  ~Scene() {
    for (const auto& object : Qorn::SceneObjects()) object->remove();
    Qorn::VScheduler::runPending();
  }
};

class StateDirectory {
 public:
  StateDirectory() : path_(std::filesystem::temp_directory_path() / ("journal-bench-" + std::to_string(::getpid()))) {}
  ~StateDirectory() { std::filesystem::remove_all(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Each call sets another value, so each one is a change.
std::string SetRadius(int64_t i) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"set_parameter","arguments":)"
         R"({"object":"Torus0","parameter":"MajorRadius","value":")" +
         std::to_string(0.5 + static_cast<double>(i % 1000) / 1000) + R"("}}})";
}

const tesk::server::MessageHandler kAnswer = [](const std::string& text) {
  return tesk::server::AnswerMessage(text, {});
};

void Run(benchmark::State& state, SceneChanges& changes) {
  int64_t i = 0;
  for (auto _ : state) {
    const std::string reply = changes.Answer(SetRadius(++i), kAnswer);
    if (reply.find(R"(\"success\":true)") == std::string::npos) {
      state.SkipWithError(("unexpected reply: " + reply.substr(0, 300)).c_str());
      return;
    }
  }
  state.counters["scene_script_bytes"] = static_cast<double>(Qorn::io::SceneScript().size());
}

void BM_SetParameterUnjournaled(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  SceneChanges changes;  // no listener: messages pass straight through
  Run(state, changes);
}

void BM_SetParameterJournaled(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  StateDirectory directory;
  tesk::server::ServerOptions options;
  options.state_dir = directory.path();
  JournalSession journal;
  SceneChanges changes;
  std::string error;
  if (!journal.Open(options, error) || !journal.Begin(changes, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Run(state, changes);
}

// Finding a change: the whole scene written as a script.
void BM_SceneScript(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Qorn::io::SceneScript());
}

// Recording it: the statements between two scene scripts one value apart.
void BM_SceneDiff(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  const std::string before = Qorn::io::SceneScript();
  kAnswer(SetRadius(1));
  const std::string after = Qorn::io::SceneScript();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tesk::server::SceneDiff(tesk::server::SplitSceneScript(before), tesk::server::SplitSceneScript(after)));
  }
}

// The server's notices would drown the figures.
const bool kQuiet = (tesk::server::SetLogLevel(tesk::server::LogLevel::Error), true);

BENCHMARK(BM_SetParameterUnjournaled)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetParameterJournaled)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneScript)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneDiff)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
