#pragma once

#include <string>

#include "tesk/io/data_formats.h"
#include "tesk/objects/object.h"
#include "tesk/values/parameter.h"

namespace Qorn {

// A scene object that holds the data of one file: a mesh ("Mesh" output), a
// point cloud ("Points") or a grid ("Grid"), for the display and transform
// modules to consume. Its FileName input says which file; setting it (or
// firing Reload) reads the file on the next update. A file that cannot be
// read leaves the data output empty and says why in the LoadError output, so
// a saved scene that refers to a missing file still replays.
class DataFileObject : public VObject {
 public:
  static constexpr const char* kFileName = "FileName";
  static constexpr const char* kReload = "Reload";
  static constexpr const char* kLoadError = "LoadError";

  explicit DataFileObject(io::DataKind kind);

  io::DataKind kind() const { return kind_; }
  // The name of the data output for kind: "Mesh", "Points" or "Grid".
  static const char* OutputName(io::DataKind kind);

  // Publishes data that was just read from path, and records path as the
  // file name, without reading the file again.
  void adopt(const std::string& path, const io::LoadedData& data);

  // Reads the file without the scene lock and publishes its data under it.
  UpdateComputation prepareUpdate(const Tessel::StrongPtr<ValuePool>& context) override;
  void actionFired(const std::string& input, const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  // What path holds, or why that is not data of this object's kind; takes no lock.
  io::DataParse read(const std::string& path) const;
  void publishData(const io::LoadedData& data, const std::string& error, const Tessel::StrongPtr<ValuePool>& context);

  const io::DataKind kind_;
  Tessel::StrongPtr<VValueParameter<std::string>> fileName_;
  Tessel::StrongPtr<VParameter> data_;
  Tessel::StrongPtr<VValueParameter<std::string>> error_;
  std::string loadedPath_;  // the file the data output holds; guarded by the scene lock
  bool reloadRequested_ = false;
};

// The registered name of the creator of file objects of kind
// ("Files/MeshFile", "Files/PointCloudFile", "Files/VolumeFile").
const char* FileCreatorName(io::DataKind kind);

// Registers the creators of file objects, Files/RawVolume among them. Safe to call more than once and
// from several threads: they register once per process.
void RegisterFileCreators();

}  // namespace Qorn
