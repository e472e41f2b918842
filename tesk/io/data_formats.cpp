#include "tesk/io/data_formats.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tesk/io/nrrd_format.h"
#include "tesk/io/obj_format.h"
#include "tesk/io/ply_format.h"
#include "tesk/io/point_cloud_formats.h"

namespace Qorn::io {
namespace {

template <class T, class Parser>
DataParse Parse(std::string_view bytes, Parser parser) {
  auto result = parser(bytes);
  if (!result.ok()) return DataParse{LoadedData(), std::move(result.error)};
  return DataParse{LoadedData(data::Share(std::move(result.value))), {}};
}

DataParse ReadObj(std::string_view bytes) { return Parse<data::TriangleMesh>(bytes, ParseObj); }
DataParse ReadPly(std::string_view bytes) { return Parse<data::TriangleMesh>(bytes, ParsePly); }
DataParse ReadCsv(std::string_view bytes) { return Parse<data::PointCloud>(bytes, ParseCsvPoints); }
DataParse ReadXyz(std::string_view bytes) { return Parse<data::PointCloud>(bytes, ParseXyzPoints); }
DataParse ParseNrrdBytes(std::string_view bytes) { return Parse<data::ScalarGrid>(bytes, ParseNrrd); }

DataParse ReadNrrdStream(std::istream& in) {
  auto result = ReadNrrd(in);
  if (!result.ok()) return DataParse{LoadedData(), std::move(result.error)};
  return DataParse{LoadedData(data::Share(std::move(result.value))), {}};
}

// The stream checks of ReadWholeFile, with its messages.
bool OpenToRead(const std::string& path, std::ifstream& file, std::string& error) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    error = "cannot read '" + path + "': it is a directory";
    return false;
  }
  file.open(path, std::ios::binary);
  if (!file) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

const std::vector<DataFormat>& DataFormats() {
  static const std::vector<DataFormat> kFormats = {
      {"obj", "Wavefront OBJ mesh", DataKind::kMesh, ReadObj, nullptr},
      {"ply", "PLY mesh", DataKind::kMesh, ReadPly, nullptr},
      {"csv", "CSV point cloud", DataKind::kPointCloud, ReadCsv, nullptr},
      {"xyz", "XYZ point cloud", DataKind::kPointCloud, ReadXyz, nullptr},
      {"nrrd", "NRRD volume", DataKind::kGrid, ParseNrrdBytes, ReadNrrdStream},
  };
  return kFormats;
}

const DataFormat* FindDataFormat(std::string_view extension) {
  for (const DataFormat& format : DataFormats())
    if (extension == format.extension) return &format;
  return nullptr;
}

std::string ExtensionOf(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (extension.size() < 2) return {};
  extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream file;
  if (!OpenToRead(path, file, error)) return false;
  std::ostringstream contents;
  contents << file.rdbuf();
  if (file.bad()) {
    error = "cannot read '" + path + "'";
    return false;
  }
  bytes = std::move(contents).str();
  return true;
}

DataParse LoadDataFile(const std::string& path) {
  const DataFormat* format = FindDataFormat(ExtensionOf(path));
  if (!format) return DataParse{LoadedData(), "'" + path + "' is not a data file this program reads (by its extension)"};
  std::string bytes, error;
  DataParse parse;
  if (format->read) {
    std::ifstream file;
    if (!OpenToRead(path, file, error)) return DataParse{LoadedData(), error};
    parse = format->read(file);
  } else {
    if (!ReadWholeFile(path, bytes, error)) return DataParse{LoadedData(), error};
    parse = format->parse(bytes);
  }
  if (!parse.error.empty()) parse.error = "'" + path + "': " + parse.error;
  return parse;
}

}  // namespace Qorn::io
