#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tesk/core/reference.h"
#include "tesk/values/value_pool.h"

namespace Qorn {

class VObject;

// Writes one file format. Held by Tessel::StrongPtr. The formats themselves
// are the file folder's (io/file_saver.h); the object model only names them.
class TeskSaver : public Tessel::ReferenceBase<TeskSaver> {
 public:
  explicit TeskSaver(std::string extension) : extension_(std::move(extension)) {}
  ~TeskSaver() override = default;

  // The file extension the format is chosen by: lower case, without the dot.
  const std::string& extension() const { return extension_; }

  // Writes the file at path, reading values through context (empty: the
  // global context). The file appears whole or not at all: a failed save
  // leaves whatever was at path before. Returns false when nothing could be
  // written (no data to write, directory not writable, ...); lastError()
  // then says why.
  virtual bool Save(const std::string& path, const Tessel::StrongPtr<ValuePool>& context) = 0;
  virtual std::string lastError() const = 0;

 private:
  const std::string extension_;
};

// Something that can be written to files in one or more formats: the
// application state (GlobalState(), saved as a .tsk scene script) and every
// scene object (its data outputs exported as .obj/.ply meshes, .csv point
// clouds and .nrrd grids).
class VSaveable {
 public:
  virtual ~VSaveable() = default;

  // The application state: the whole scene as a .tsk script.
  static VSaveable& GlobalState();

  using SaverCallback = std::function<bool(const std::string& name, const Tessel::StrongPtr<TeskSaver>& saver)>;
  // Calls callback with a readable name and the saver of each format, in a
  // fixed order, until it returns false.
  void iterate_savers(const SaverCallback& callback) const;
  // The saver for a lower-case extension without its dot, or an empty pointer.
  Tessel::StrongPtr<TeskSaver> getSaverByExt(const std::string& extension) const;

  struct NamedSaver {
    std::string name;
    Tessel::StrongPtr<TeskSaver> saver;
  };

 protected:
  // The formats this target offers. The default offers a scene object's data
  // exporters (nothing for anything else).
  virtual std::vector<NamedSaver> savers() const;
};

// The formats the application state and scene objects are saved in. The file
// folder (io/), which builds on the object model, installs them once while
// the library loads, before anything can ask; until then nothing offers any.
struct VSaverFormats {
  std::vector<VSaveable::NamedSaver> (*applicationState)() = nullptr;
  std::vector<VSaveable::NamedSaver> (*sceneObject)(const VObject& object) = nullptr;
};
void InstallSaverFormats(const VSaverFormats& formats);
// What is installed now, so that a test can install another set for a while
// and put this one back.
VSaverFormats InstalledSaverFormats();

}  // namespace Qorn
