#pragma once

#include <list>
#include <string>

#include "tesk/core/reference.h"
#include "tesk/objects/object.h"

namespace Qorn {

// How a load treats the scene. There is one way: every load makes a new
// object (a name that is taken gets a numeric suffix).
enum class VLoaderMode { kNewObject = 0 };

// Reads files into the scene. The loader is chosen by the file's extension:
// .obj and .ply (meshes), .csv and .xyz (point clouds), .nrrd and .raw (volumes). Each
// load makes a file object (see DataFileObject) named after the file's stem,
// holding the data as its output. A .tsk scene script is not loaded: it is
// refused with a message that says how scripts are run instead.
class VLoader {
 public:
  struct LoadSuccess {
    std::string loader;  // the name of the loader that read the file; empty on failure
    std::string error;   // why nothing was loaded; empty on success
  };

  // Loads the one file named in files. When text is not empty it is taken as
  // the file's contents instead of reading the file (the name still chooses
  // the loader and names the object). Returns the new object, or an empty
  // pointer with result.error saying what is wrong (no such file, unknown
  // extension, bad header, truncated data, counts that do not match). Never
  // throws on bad input. Does not run an update step: the object holds its
  // data at once. The file is read and parsed as off-scene work (see
  // RunOffScene), so others may change the scene meanwhile; only making the
  // object touches it.
  static Tessel::StrongPtr<VObject> Load(LoadSuccess& result, const std::list<std::string>& files,
                                         const std::string& text, VLoaderMode mode = VLoaderMode());
};

}  // namespace Qorn
