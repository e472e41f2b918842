/*
 * Every newline-separated piece gets its own parser, and all of them are handed the same shared
 * string and definitions table. Errors are silenced. Scheduled work runs once, after the last
 * line, and the scene is emptied before the next input arrives.
 */
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tesk/catalogue/builtin_creators.h"
#include "tesk/io/file_data_object.h"
#include "tesk/io/script_parser.h"
#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"

// Runs each line of the input as a .tsk statement against a live scene with
// the built-in creators, runs an update step, then clears the scene so inputs
// do not pile up objects.

namespace {

// Overrides reportError with a no-op so that faulty fuzz statements print nothing. All parsing
// comes from VScriptParser unchanged.
class QuietParser final : public Qorn::VScriptParser {
 public:
  using VScriptParser::VScriptParser;

 protected:
  void reportError(const std::string&) override {}
};

// Collects every VObject first and removes them only after the traversal has finished, so removal
// never changes the set being walked.
void ClearScene() {
  struct Collector : Qorn::VManagedObjectIterator {
    std::vector<Tessel::StrongPtr<Qorn::VObject>> objects;
    bool apply(int, const Tessel::StrongPtr<Qorn::VManagedObject>& object, const std::string&) override {
      if (auto scene = Tessel::DynamicCast<Qorn::VObject>(object)) objects.push_back(scene);
      return true;
    }
  } collector;
  // The lowest and highest int are passed so that no bound excludes an object.
  Qorn::VManagedObject::traverse(typeid(Qorn::VObject), collector, std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max());
  for (const auto& object : collector.objects) object->remove();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A function-local static runs the creator registrations once per process, on the first input,
  // instead of on every call.
  static bool registered = (Qorn::RegisterBuiltinCreators(), Qorn::RegisterFileCreators(), true);
  (void)registered;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string shared;
  Qorn::VScriptParser::Definitions definitions;
  int number = 0;
  size_t start = 0;
  // The <= also parses the piece after the last newline, even when it is empty. For example,
  // "a\nb" gives "a" and "b", "a\n" gives "a" and "", and an empty input gives one empty piece.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The counter passed is 1 for the first piece, 2 for the second, and so on.
    auto parser = Tessel::MakeStrong<QuietParser>("fuzz", text.substr(start, end - start), ++number, shared, definitions);
    parser->exec();
    start = end + 1;
  }
  Qorn::VScheduler::runPending();
  // Clearing after every input keeps objects made by one input from affecting the next.
  ClearScene();
  return 0;
}
