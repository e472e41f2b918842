#include "tesk/io/saveable.h"

#include "tesk/io/atomic_file.h"
#include "tesk/io/data_exporters.h"
#include "tesk/io/scene_script.h"
#include "tesk/objects/object.h"

namespace Qorn {
namespace {

// The whole scene as a .tsk script. Every context's values are in the script,
// so the context a save is asked for does not change what is written.
class SceneScriptSaver final : public TeskSaver {
 public:
  SceneScriptSaver() : TeskSaver("tsk") {}

 protected:
  bool Render(const Tessel::StrongPtr<ValuePool>&, std::string& bytes, std::string&) override {
    bytes = io::SceneScript();
    return true;
  }
};

class ApplicationState final : public VSaveable {
 protected:
  std::vector<NamedSaver> savers() const override {
    return {{"Tesk scene script", Tessel::MakeStrong<SceneScriptSaver>()}};
  }
};

}  // namespace

bool TeskSaver::Save(const std::string& path, const Tessel::StrongPtr<ValuePool>& context) {
  std::string bytes, error;
  // The system would cut the path at the NUL and write another file.
  if (path.find('\0') != std::string::npos) error = "the path holds a NUL byte, which no file name can hold";
  bool ok = error.empty() && Render(context, bytes, error) && io::WriteFileAtomically(path, bytes, error);
  std::lock_guard<std::mutex> lock(errorMutex_);
  lastError_ = ok ? std::string() : error;
  return ok;
}

std::string TeskSaver::lastError() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return lastError_;
}

VSaveable& VSaveable::GlobalState() {
  static ApplicationState* state = new ApplicationState;  // never destroyed: savers may run at exit
  return *state;
}

void VSaveable::iterate_savers(const SaverCallback& callback) const {
  for (const NamedSaver& entry : savers())
    if (!callback(entry.name, entry.saver)) return;
}

Tessel::StrongPtr<TeskSaver> VSaveable::getSaverByExt(const std::string& extension) const {
  for (const NamedSaver& entry : savers())
    if (entry.saver->extension() == extension) return entry.saver;
  return {};
}

std::vector<VSaveable::NamedSaver> VSaveable::savers() const {
  // Scene objects are saveable through their data outputs; the object model
  // keeps no list of formats of its own.
  if (auto* object = dynamic_cast<const VObject*>(this)) return io::DataExporters(*object);
  return {};
}

}  // namespace Qorn
