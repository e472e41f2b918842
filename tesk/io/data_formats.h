#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tesk/data/shared_data.h"

namespace Qorn::io {

// What a data file holds once read: a mesh, a point cloud or a grid.
using LoadedData = std::variant<data::SharedTriangleMesh, data::SharedPointCloud, data::SharedScalarGrid>;

// The kinds of data, in the order of LoadedData's alternatives.
enum class DataKind { kMesh = 0, kPointCloud = 1, kGrid = 2 };

struct DataParse {
  LoadedData data;
  std::string error;  // empty on success
};

// A file format the loaders read, chosen by the file's extension.
struct DataFormat {
  const char* extension;  // lower case, without the dot
  const char* loaderName;
  DataKind kind;
  DataParse (*parse)(std::string_view bytes);
  // For big files: reads from a binary stream at its start, with the same
  // results as parse over its bytes; null when the format has none.
  DataParse (*read)(std::istream& in);
};

// Every data format, in a fixed order.
const std::vector<DataFormat>& DataFormats();
// The format for a lower-case extension, or nullptr.
const DataFormat* FindDataFormat(std::string_view extension);

// The extension of the file name in path, lower-cased, without the dot;
// empty when there is none.
std::string ExtensionOf(const std::string& path);

// Reads the whole file. Returns false with error set ("cannot open ...: reason").
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// Reads path in the format its extension names, from the file straight into
// the data when the format can. The error names the path.
DataParse LoadDataFile(const std::string& path);

}  // namespace Qorn::io
