#pragma once

#include <string>

#include <vector>

#include "tesk/io/data_formats.h"
#include "tesk/io/file_series.h"
#include "tesk/objects/object.h"
#include "tesk/values/parameter.h"

namespace Qorn {

// A scene object that holds the data of one file: a mesh ("Mesh" output), a
// point cloud ("Points") or a grid ("Grid"), for the display and transform
// modules to consume. Its FileName input says which file; setting it (or
// firing Reload) reads the file on the next update. A file that cannot be
// read leaves the data output empty and says why in the LoadError output, so
// a saved scene that refers to a missing file still replays.
//
// A series object holds one step of a time series at a time (numbered files
// named by a '*' pattern, a .pvd collection, an Exodus file's time steps):
// its TimeStep input picks the step (0-based), its Time output says the
// step's time, and changing it reads that step.
class DataFileObject : public VObject {
 public:
  static constexpr const char* kFileName = "FileName";
  static constexpr const char* kReload = "Reload";
  static constexpr const char* kLoadError = "LoadError";
  static constexpr const char* kTimeStep = "TimeStep";
  static constexpr const char* kTime = "Time";

  explicit DataFileObject(io::DataKind kind, bool series = false);

  io::DataKind kind() const { return kind_; }
  bool isSeries() const { return series_; }
  // The name of the data output for kind: "Mesh", "Points" or "Grid".
  static const char* OutputName(io::DataKind kind);

  // Publishes data that was just read from path, and records path as the
  // file name, without reading the file again.
  void adopt(const std::string& path, const io::LoadedData& data);
  // The same for the first step of a series whose steps were just found.
  void adoptSeries(const std::string& path, const io::LoadedData& data, std::vector<io::SeriesStep> steps);

  // Reads the file without the scene lock and publishes its data under it.
  UpdateComputation prepareUpdate(const Tessel::StrongPtr<ValuePool>& context) override;
  void actionFired(const std::string& input, const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  // What path holds (its step-th step, for a series, whose steps are found
  // again unless given), or why that is not data of this object's kind;
  // takes no lock.
  struct Reading {
    io::DataParse parse;
    std::vector<io::SeriesStep> steps;
    int step = 0;
  };
  Reading read(const std::string& path, int step, std::vector<io::SeriesStep> steps) const;
  void publishData(const io::LoadedData& data, const std::string& error, const Tessel::StrongPtr<ValuePool>& context);
  void publishStep(const std::vector<io::SeriesStep>& steps, int step, const Tessel::StrongPtr<ValuePool>& context);

  const io::DataKind kind_;
  const bool series_;
  Tessel::StrongPtr<VValueParameter<int>> timeStep_;
  Tessel::StrongPtr<VValueParameter<double>> time_;
  // The steps of the series loadedPath_ names and the one published;
  // guarded by the scene lock.
  std::vector<io::SeriesStep> steps_;
  int loadedStep_ = 0;
  Tessel::StrongPtr<VValueParameter<std::string>> fileName_;
  Tessel::StrongPtr<VParameter> data_;
  Tessel::StrongPtr<VValueParameter<std::string>> error_;
  std::string loadedPath_;  // the file the data output holds; guarded by the scene lock
  bool reloadRequested_ = false;
};

// The registered name of the creator of file objects of kind
// ("Files/MeshFile", "Files/PointCloudFile", "Files/VolumeFile", ...), or of
// series objects ("Files/MeshSeries", "Files/VolumeSeries", ...).
const char* FileCreatorName(io::DataKind kind, bool series = false);

// Registers the creators of file objects, Files/RawVolume among them. Safe to call more than once and
// from several threads: they register once per process.
void RegisterFileCreators();

}  // namespace Qorn
