#include "tesk/io/loader.h"

#include <algorithm>
#include <filesystem>

#include "tesk/core/off_scene_work.h"
#include "tesk/io/data_formats.h"
#include "tesk/io/file_data_object.h"
#include "tesk/io/file_series.h"
#include "tesk/objects/creator.h"

namespace Qorn {
namespace {

std::string KnownExtensions() {
  std::string known;
  for (const io::DataFormat& format : io::DataFormats()) known += std::string(known.empty() ? "." : ", .") + format.extension;
  return known;
}

Tessel::StrongPtr<VObject> Fail(VLoader::LoadSuccess& result, std::string error) {
  result.loader.clear();
  result.error = std::move(error);
  return {};
}

}  // namespace

Tessel::StrongPtr<VObject> VLoader::Load(LoadSuccess& result, const std::list<std::string>& files,
                                         const std::string& text, VLoaderMode) {
  if (files.size() != 1)
    return Fail(result, files.empty() ? "no file was named" : "one file is loaded at a time; " +
                                                                  std::to_string(files.size()) + " were named");
  const std::string& path = files.front();
  if (path.empty()) return Fail(result, "no file was named");
  if (path.find('\0') != std::string::npos)
    return Fail(result, "'" + io::PrintablePath(path) + "' holds a NUL byte, which no file name can hold");
  const std::string extension = io::ExtensionOf(path);
  if (extension.empty())
    return Fail(result, "'" + path + "' has no file extension, which is what selects the loader (" +
                            KnownExtensions() + ")");
  if (extension == "tsk")
    return Fail(result, "'" + path + "' is a scene script, not data: run its statements as a script, or start "
                        "the program with it to rebuild that scene");
  const bool seriesPattern = text.empty() && io::IsSeriesPattern(path);
  const io::DataFormat* format = seriesPattern ? nullptr : io::FindDataFormat(extension);
  if (!format && !seriesPattern)
    return Fail(result, "no loader reads '." + extension + "' files (known: " + KnownExtensions() + ")");

  // Reading and parsing touch no scene state; only making the object does.
  io::DataParse parse;
  std::vector<io::SeriesStep> steps;
  RunOffScene([&] {
    if (!seriesPattern) {
      parse = text.empty() ? io::ReadDataFile(*format, path) : format->parse(text, path);
      // A file of several time steps is a series too, shown from its first.
      if (text.empty() && parse.error.empty()) steps = io::StepsWithin(path);
      return;
    }
    auto found = io::SeriesStepsOf(path);
    if (!found.ok()) {
      parse.error = found.error;
      return;
    }
    steps = std::move(found.value);
    parse = io::ReadSeriesStep(steps.front());
  });
  if (!parse.error.empty()) return Fail(result, text.empty() ? parse.error : "'" + path + "': " + parse.error);

  // A series is read by the format of its steps' files.
  if (seriesPattern) format = io::FindDataFormat(io::ExtensionOf(steps.front().file));
  if (!format) return Fail(result, "no loader reads '" + steps.front().file + "'");

  RegisterFileCreators();
  // What the file holds, not its extension, says which kind of object holds it.
  const bool series = !steps.empty();
  const char* creatorName = FileCreatorName(static_cast<io::DataKind>(parse.data.index()), series);
  auto creator =
      Tessel::DynamicCast<VCreatorBase>(VManagedObject::find(typeid(VInputCreatorBase), creatorName).lock());
  if (!creator) return Fail(result, std::string("the creator '") + creatorName + "' is not registered");
  std::string stem = std::filesystem::path(path).stem().string();
  if (extension == "nii.gz") stem = std::filesystem::path(stem).stem().string();
  // A pattern's object is named after what its files share: "run_" of run_*.vti.
  if (series) stem.erase(std::remove(stem.begin(), stem.end(), '*'), stem.end());
  auto object = Tessel::DynamicCast<DataFileObject>(creator->create(VCreationRequest{stem.empty() ? "Data" : stem, {}}));
  if (!object) return Fail(result, std::string("the creator '") + creatorName + "' made nothing");
  // An absolute name keeps a saved scene's reference valid from any working directory.
  std::error_code code;
  std::filesystem::path absolute = std::filesystem::absolute(path, code);
  const std::string kept = code ? path : absolute.lexically_normal().string();
  if (series) object->adoptSeries(kept, parse.data, std::move(steps));
  else object->adopt(kept, parse.data);
  result.loader = format->loaderName;
  result.error.clear();
  return object;
}

}  // namespace Qorn
