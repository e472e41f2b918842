/*
 * DataFileObject reads one data file, or one step of a file series, and publishes it as a typed
 * output together with an error text. prepareUpdate compares the requested path and step with what
 * is already loaded. When they differ, it returns a computation that runs the const read method,
 * which touches only the const members kind_ and series_. That computation returns a commit that
 * stores the result and publishes it. adopt and adoptSeries instead publish data that a caller has
 * already read, taking the scene lock themselves. RegisterFileCreators registers, once per
 * process, a single-file creator and a series creator for each data kind.
 */
#include "tesk/io/file_data_object.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "tesk/core/scene_lock.h"
#include "tesk/io/raw_volume_object.h"
#include "tesk/objects/creator.h"

namespace Qorn {
namespace {

// Gives the data output a typed, value-initialized value (an empty shared pointer for these
// kinds), so the output exists with the right type before any file is read.
template <class T>
Tessel::StrongPtr<VParameter> EmptyDataOutput(const char* name) {
  return Tessel::MakeStrong<VValueParameter<T>>(name, T());
}

}  // namespace

DataFileObject::DataFileObject(io::DataKind kind, bool series) : kind_(kind), series_(series) {
  fileName_ = addInput<std::string>(kFileName, "",
                                    {.help = "The data file this object reads; a relative name is taken from "
                                             "the current directory when it is set"});
  fileName_->properties().setValue("FilePath", MakeValue(true));
  addAction(kReload, {.help = "Reads the file again"});
  if (series_)
    timeStep_ = addInput<int>(kTimeStep, 0, {.help = "The step of the series to show, from 0", .min = 0, .max = 2147483647});
  // The data output must be created before addOutputParameter below registers it.
  switch (kind) {
    case io::DataKind::kMesh: data_ = EmptyDataOutput<data::SharedTriangleMesh>(OutputName(kind)); break;
    case io::DataKind::kPointCloud: data_ = EmptyDataOutput<data::SharedPointCloud>(OutputName(kind)); break;
    case io::DataKind::kGrid: data_ = EmptyDataOutput<data::SharedScalarGrid>(OutputName(kind)); break;
    case io::DataKind::kLines: data_ = EmptyDataOutput<data::SharedLineSet>(OutputName(kind)); break;
  }
  addOutputParameter(data_, {.help = "The data read from the file; empty when it could not be read"});
  error_ = addOutput<std::string>(kLoadError, "", {.help = "Why the file could not be read; empty when it was"});
  if (series_) time_ = addOutput<double>(kTime, 0.0, {.help = "The time of the step shown"});
}

// "Data" is returned only for a value outside the four enumerators.
const char* DataFileObject::OutputName(io::DataKind kind) {
  switch (kind) {
    case io::DataKind::kMesh: return "Mesh";
    case io::DataKind::kPointCloud: return "Points";
    case io::DataKind::kGrid: return "Grid";
    case io::DataKind::kLines: return "Lines";
  }
  return "Data";
}

// Setting loadedPath_ to the path that FileName now holds makes the next prepareUpdate find
// nothing changed, so the file is not read a second time.
void DataFileObject::adopt(const std::string& path, const io::LoadedData& data) {
  SceneLock lock(SceneMutex());
  loadedPath_ = path;
  fileName_->setValue(path, {});
  publishData(data, "", {});
}

// Keeping the found steps lets a later TimeStep change reuse them rather than searching for the
// series again.
void DataFileObject::adoptSeries(const std::string& path, const io::LoadedData& data,
                                 std::vector<io::SeriesStep> steps) {
  SceneLock lock(SceneMutex());
  loadedPath_ = path;
  loadedStep_ = 0;
  steps_ = std::move(steps);
  fileName_->setValue(path, {});
  publishData(data, "", {});
  publishStep(steps_, 0, {});
}

// Only sets a flag; the next prepareUpdate consumes it and rereads even if path and step are
// unchanged.
void DataFileObject::actionFired(const std::string& input, const Tessel::StrongPtr<ValuePool>&) {
  if (input == kReload) reloadRequested_ = true;
}

UpdateComputation DataFileObject::prepareUpdate(const Tessel::StrongPtr<ValuePool>& context) {
  const std::string path = fileName_->getTypedValue(context);
  const int step = series_ ? readInput<int>(kTimeStep, context) : 0;
  const bool samePath = path == loadedPath_;
  // Returning an empty computation means there is nothing to do for this update.
  if (samePath && step == loadedStep_ && !reloadRequested_) return {};
  // Changing the step keeps the steps found; a new name or a reload looks again.
  std::vector<io::SeriesStep> known = samePath && !reloadRequested_ ? steps_ : std::vector<io::SeriesStep>();
  reloadRequested_ = false;
  // The strong pointer keeps the object alive while the computation and its commit are pending.
  const Tessel::StrongPtr<DataFileObject> self(this);
  // A big file takes long to read: meanwhile the scene serves everyone else.
  return [self, path, step, known = std::move(known), context]() -> UpdateCommit {
    Reading reading = self->read(path, step, known);
    // The path is recorded even when reading failed, so an unreadable file is not tried again
    // until FileName changes or Reload fires. reading.step is the clamped step, not necessarily
    // the requested one.
    return [self, path, reading = std::move(reading), context] {
      self->loadedPath_ = path;
      self->loadedStep_ = reading.step;
      self->steps_ = reading.steps;
      self->publishData(reading.parse.data, reading.parse.error, context);
      if (self->series_) self->publishStep(reading.steps, reading.step, context);
    };
  };
}

DataFileObject::Reading DataFileObject::read(const std::string& path, int step,
                                             std::vector<io::SeriesStep> steps) const {
  Reading reading;
  reading.step = step;
  // An empty name publishes no data and an empty LoadError, since no error is set.
  if (path.empty()) return reading;
  io::DataParse& parse = reading.parse;
  if (series_) {
    if (steps.empty()) {
      auto found = io::SeriesStepsOf(path);
      if (!found.ok()) {
        parse.error = found.error;
        return reading;
      }
      steps = std::move(found.value);
    }
    // Steps past the end are clamped: with 5 steps, a request for step 9 reads step 4.
    reading.step = std::min(step, static_cast<int>(steps.size()) - 1);
    parse = io::ReadSeriesStep(steps[reading.step]);
    reading.steps = std::move(steps);
  } else {
    parse = io::LoadDataFile(path);
  }
  // The kind check compares the variant's alternative index with the numeric value of kind_. The
  // alternatives of io::LoadedData must therefore stay in DataKind's order.
  if (parse.error.empty() && parse.data.index() != static_cast<size_t>(kind_))
    parse.error = "'" + path + "' does not hold " +
                  (kind_ == io::DataKind::kMesh   ? "a mesh"
                   : kind_ == io::DataKind::kGrid ? "a grid"
                   : kind_ == io::DataKind::kLines ? "lines"
                                                   : "a point cloud");
  // Any error drops whatever was parsed, so the output never holds data alongside a LoadError.
  if (!parse.error.empty()) parse.data = io::LoadedData();
  return reading;
}

// Rewrites TimeStep's help to describe the series. For example, steps at times 0, 0.5 and 1 give
// "...: 3 steps, at times 0 .. 1 (0, 0.5, 1)". A series of more than 12 steps shows only the
// range.
void DataFileObject::publishStep(const std::vector<io::SeriesStep>& steps, int step,
                                 const Tessel::StrongPtr<ValuePool>& context) {
  std::string help = "The step of the series to show, from 0";
  if (!steps.empty()) {
    const auto time = [](double value) {
      char text[32];
      // %g keeps six significant digits, so 1234567 prints as 1.23457e+06 and 0.5 as 0.5.
      std::snprintf(text, sizeof text, "%g", value);
      return std::string(text);
    };
    help += ": " + std::to_string(steps.size()) + (steps.size() == 1 ? " step" : " steps") + ", at times " +
            time(steps.front().time) + (steps.size() > 1 ? " .. " + time(steps.back().time) : "");
    if (steps.size() <= 12) {
      help += " (";
      for (std::size_t i = 0; i < steps.size(); ++i) help += (i > 0 ? ", " : "") + time(steps[i].time);
      help += ")";
    }
  }
  timeStep_->setHelp(help);
  // A step outside the known steps, including any step of an empty list, publishes time 0.
  const bool known = step >= 0 && step < static_cast<int>(steps.size());
  time_->setValue(known ? steps[step].time : 0.0, context);
}

// Each kind publishes a value of its own shared type. When data holds another alternative, or
// nothing, a default-constructed pointer is published as "no data".
void DataFileObject::publishData(const io::LoadedData& data, const std::string& error,
                             const Tessel::StrongPtr<ValuePool>& context) {
  // An empty alternative of another kind (a failed read) publishes "no data".
  Tessel::StrongPtr<VValueBase> value;
  switch (kind_) {
    case io::DataKind::kMesh: {
      auto* mesh = std::get_if<data::SharedTriangleMesh>(&data);
      value = MakeValue(mesh ? *mesh : data::SharedTriangleMesh());
      break;
    }
    case io::DataKind::kPointCloud: {
      auto* points = std::get_if<data::SharedPointCloud>(&data);
      value = MakeValue(points ? *points : data::SharedPointCloud());
      break;
    }
    case io::DataKind::kGrid: {
      auto* grid = std::get_if<data::SharedScalarGrid>(&data);
      value = MakeValue(grid ? *grid : data::SharedScalarGrid());
      break;
    }
    case io::DataKind::kLines: {
      auto* lines = std::get_if<data::SharedLineSet>(&data);
      value = MakeValue(lines ? *lines : data::SharedLineSet());
      break;
    }
  }
  // The data is published before the error text.
  data_->notifyValueChange(value, context);
  error_->setValue(error, context);
}

// The empty string is returned only for a kind outside the four enumerators.
const char* FileCreatorName(io::DataKind kind, bool series) {
  if (series) {
    switch (kind) {
      case io::DataKind::kMesh: return "Files/MeshSeries";
      case io::DataKind::kPointCloud: return "Files/PointCloudSeries";
      case io::DataKind::kGrid: return "Files/VolumeSeries";
      case io::DataKind::kLines: return "Files/LinesSeries";
    }
    return "";
  }
  switch (kind) {
    case io::DataKind::kMesh: return "Files/MeshFile";
    case io::DataKind::kPointCloud: return "Files/PointCloudFile";
    case io::DataKind::kGrid: return "Files/VolumeFile";
    case io::DataKind::kLines: return "Files/LinesFile";
  }
  return "";
}

void RegisterFileCreators() {
  // call_once runs the registration once even if several threads call in at the same time; later
  // calls return without doing anything.
  static std::once_flag once;
  std::call_once(once, [] {
    struct Kind {
      io::DataKind kind;
      const char* identifier;
      const char* summary;
      const char* description;
    };
    const Kind kKinds[] = {
        {io::DataKind::kMesh, "MeshFile", "A triangle mesh read from a file",
         "Reads FileName (.obj, .ply with faces, .stl, .vtk POLYDATA with polygons, .vtp with polygons, or .vtu "
         "as its boundary surface) and publishes it as its Mesh output. Fire Reload to read the file again; "
         "LoadError says why a file could not be read."},
        {io::DataKind::kPointCloud, "PointCloudFile", "A point cloud read from a file",
         "Reads FileName (.csv or .xyz rows with optional normals, colours and scalar, .ply without faces, or .vtk "
         "POLYDATA or .vtp of points) and publishes it as its Points output. LoadError says why a file could not be read."},
        {io::DataKind::kGrid, "VolumeFile", "A scalar volume read from a file",
         "Reads FileName (.nrrd, .nii, .nii.gz, .vtk STRUCTURED_POINTS, .vti, .vtr, .vts, or .raw named "
         "NAME_XxYxZ_TYPE.raw or with its layout in a .txt beside it) and publishes it as its Grid output, ready for "
         "isosurfaces and slices. LoadError says why a file could not be read; Files/RawVolume reads raw files of "
         "any layout."},
        {io::DataKind::kLines, "LinesFile", "Line segments read from a file",
         "Reads FileName (.vtk POLYDATA with LINES, or .vtp with lines) and publishes it as its Lines output. LoadError says why a "
         "file could not be read."},
    };
    for (const Kind& kind : kKinds) {
      io::DataKind dataKind = kind.kind;
      // FileCreatorName is called with its default, so this is the single-file name such as
      // "Files/MeshFile".
      auto creator = Tessel::MakeStrong<VCreator>(
          CreatorInfo{FileCreatorName(dataKind), kind.identifier, "Files", kind.summary, kind.description, 3000, {}},
          [dataKind](const VCreationRequest& request) {
            // The lambda captures dataKind by value, since kind is a loop reference that does not
            // outlive the loop.
            return Tessel::StrongPtr<VObject>(VObject::create<DataFileObject>(request.name, dataKind));
          });
      VCreatorBase::registerCreator(creator);
      const std::string fileIdentifier = kind.identifier;  // "...File"
      // Every identifier in kKinds ends in "File". Dropping those 4 characters gives, for example,
      // "MeshFile" becoming "MeshSeries", which matches FileCreatorName(dataKind, true).
      const std::string seriesIdentifier = fileIdentifier.substr(0, fileIdentifier.size() - 4) + "Series";
      auto series = Tessel::MakeStrong<VCreator>(
          CreatorInfo{FileCreatorName(dataKind, true), seriesIdentifier, "Files",
                      std::string(kind.summary) + ", one step of a time series at a time",
                      "A time series of such data: FileName names numbered files with a '*' where the number "
                      "stands (run_*.vti), a .pvd collection or an Exodus file with time steps. TimeStep picks "
                      "the step (from 0; its help says how many there are and their times), Time says the "
                      "step's time; every object downstream follows. LoadError says why a step could not be read.",
                      3000, {}},
          [dataKind](const VCreationRequest& request) {
            return Tessel::StrongPtr<VObject>(VObject::create<DataFileObject>(request.name, dataKind, true));
          });
      VCreatorBase::registerCreator(series);
    }
    // The raw volume creator is registered inside the same once-only block, so it is also
    // registered a single time.
    RegisterRawVolumeCreator();
  });
}

}  // namespace Qorn
