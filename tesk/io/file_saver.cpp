#include "tesk/io/file_saver.h"

#include "tesk/io/data_exporters.h"
#include "tesk/io/scene_script.h"
#include "tesk/objects/object.h"

namespace Qorn::io {
namespace {

// The whole scene as a .tsk script. Every context's values are in the script,
// so the context a save is asked for does not change what is written.
class SceneScriptSaver final : public FileSaver {
 public:
  SceneScriptSaver() : FileSaver("tsk") {}

 protected:
  bool Write(const Tessel::StrongPtr<ValuePool>&, AtomicFile& file, std::string& error) override {
    return file.write(SceneScript(), error);
  }
};

std::vector<VSaveable::NamedSaver> ApplicationStateSavers() {
  return {{"Tesk scene script", Tessel::MakeStrong<SceneScriptSaver>()}};
}

// The object model asks for formats but knows none: these are installed
// while the library loads, before anything can save.
struct SaverFormatsInstaller {
  SaverFormatsInstaller() { InstallSaverFormats({.applicationState = &ApplicationStateSavers, .sceneObject = &DataExporters}); }
};
const SaverFormatsInstaller kSaverFormatsInstaller;

}  // namespace

bool FileSaver::Save(const std::string& path, const Tessel::StrongPtr<ValuePool>& context) {
  std::string error;
  // The system would cut the path at the NUL and write another file.
  if (path.find('\0') != std::string::npos) error = "the path holds a NUL byte, which no file name can hold";
  AtomicFile file(path);
  bool ok = error.empty() && Write(context, file, error) && file.commit(error);
  std::lock_guard<std::mutex> lock(errorMutex_);
  lastError_ = ok ? std::string() : error;
  return ok;
}

std::string FileSaver::lastError() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return lastError_;
}

}  // namespace Qorn::io
