#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tesk/data/shared_data.h"
#include "tesk/io/input_file.h"

namespace Qorn::io {

// What a data file holds once read: a mesh, a point cloud, a grid or lines.
using LoadedData =
    std::variant<data::SharedTriangleMesh, data::SharedPointCloud, data::SharedScalarGrid, data::SharedLineSet>;

// The kinds of data, in the order of LoadedData's alternatives.
enum class DataKind { kMesh = 0, kPointCloud = 1, kGrid = 2, kLines = 3 };

struct DataParse {
  LoadedData data;
  std::string error;  // empty on success
};

// A file format the loaders read, chosen by the file's extension. What a
// file becomes may depend on its contents (a PLY file without faces is a
// point cloud); path names the file, for formats that refer to others.
// Formats of big data also read an open file themselves (load), taking from
// it only what they need, where it is to go.
struct DataFormat {
  const char* extension;  // lower case, without the dot
  const char* loaderName;
  DataParse (*parse)(std::string_view bytes, const std::string& path);
  DataParse (*load)(InputFile& file) = nullptr;
};

// Every data format, in a fixed order.
const std::vector<DataFormat>& DataFormats();
// The format for a lower-case extension, or nullptr.
const DataFormat* FindDataFormat(std::string_view extension);

// The extension of the file name in path, lower-cased, without the dot;
// empty when there is none. A compressed NIfTI file's is "nii.gz".
std::string ExtensionOf(const std::string& path);

// path with each NUL byte written as \0, for messages.
std::string PrintablePath(const std::string& path);

// Reads the whole file. Returns false with error set ("cannot open ...: reason";
// a path holding a NUL byte is refused). Reports its progress to this
// thread's work monitor and throws WorkCancelled when that is cancelled.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// Reads path in the format its extension names. The error names the path,
// except for a file that cannot be opened or read, whose error is
// ReadWholeFile's.
DataParse ReadDataFile(const DataFormat& format, const std::string& path);
DataParse LoadDataFile(const std::string& path);

}  // namespace Qorn::io
