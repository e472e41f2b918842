/*
 * Maps file extensions to readers that turn a file into a mesh, point cloud or grid, and reads
 * files through them. LoadDataFile takes the extension from the path, finds its entry in the
 * DataFormats table and passes that entry to ReadDataFile. If the format has a load function,
 * ReadDataFile gives it an open file; otherwise it reads the whole file into memory and parses the
 * bytes. Each reader wraps a format parser's result into the LoadedData variant, and ReadDataFile
 * puts the quoted path in front of any parse error.
 */
#include "tesk/io/data_formats.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/io/exodus_format.h"
#include "tesk/io/nifti_format.h"
#include "tesk/io/nrrd_format.h"
#include "tesk/io/obj_format.h"
#include "tesk/io/ply_format.h"
#include "tesk/io/point_cloud_formats.h"
#include "tesk/io/raw_volume_format.h"
#include "tesk/io/stl_format.h"
#include "tesk/io/vtk_format.h"
#include "tesk/io/vtk_xml_format.h"

namespace Qorn::io {
namespace {

// Runs parser on the input and, on success, shares the parsed value into LoadedData. On failure
// the data is left default-constructed and only the error is carried.
template <class T, class Input, class Parser>
DataParse Parse(Input&& input, Parser parser) {
  auto result = parser(input);
  if (!result.ok()) return DataParse{LoadedData(), std::move(result.error)};
  return DataParse{LoadedData(data::Share(std::move(result.value))), {}};
}

DataParse ReadObj(std::string_view bytes, const std::string&) { return Parse<data::TriangleMesh>(bytes, ParseObj); }
DataParse ReadStl(std::string_view bytes, const std::string&) { return Parse<data::TriangleMesh>(bytes, ParseStl); }
DataParse ReadCsv(std::string_view bytes, const std::string&) { return Parse<data::PointCloud>(bytes, ParseCsvPoints); }
DataParse ReadXyz(std::string_view bytes, const std::string&) { return Parse<data::PointCloud>(bytes, ParseXyzPoints); }
// NRRD and raw readers also get the path, through a lambda that captures it by reference; the
// lambda lives only during Parse, so the reference stays valid.
DataParse ReadNrrd(std::string_view bytes, const std::string& path) {
  return Parse<data::ScalarGrid>(bytes, [&path](std::string_view text) { return ParseNrrdFile(text, path); });
}
DataParse ReadNifti(std::string_view bytes, const std::string&) { return Parse<data::ScalarGrid>(bytes, ParseNifti); }
DataParse LoadNrrd(InputFile& file) { return Parse<data::ScalarGrid>(file, LoadNrrdFile); }
DataParse LoadNifti(InputFile& file) { return Parse<data::ScalarGrid>(file, LoadNiftiFile); }
DataParse ReadRaw(std::string_view bytes, const std::string& path) {
  return Parse<data::ScalarGrid>(bytes, [&path](std::string_view raw) { return ParseRawVolumeFile(raw, path); });
}
DataParse LoadRaw(InputFile& file) { return Parse<data::ScalarGrid>(file, LoadRawVolumeFile); }

// A PLY file with faces becomes a mesh and one without faces becomes a point cloud, taken from
// whichever part the parser filled in.
DataParse ReadPly(std::string_view bytes, const std::string&) {
  auto result = ParsePlyContents(bytes);
  if (!result.ok()) return DataParse{LoadedData(), std::move(result.error)};
  if (result.value.hasFaces) return DataParse{LoadedData(data::Share(std::move(result.value.mesh))), {}};
  return DataParse{LoadedData(data::Share(std::move(result.value.points))), {}};
}

// The Exodus II library reads files by name: an open file is read by its
// path, contents in memory through a temporary copy.
DataParse ReadExodus(std::string_view bytes, const std::string&) {
  return Parse<data::TriangleMesh>(bytes, ParseExodusContents);
}
DataParse LoadExodus(InputFile& file) { return Parse<data::TriangleMesh>(file, LoadExodusFile); }

// Whatever alternative the VTK parser produced is shared and placed in LoadedData through
// std::visit. Each VTK reader therefore yields whatever kind of data the file holds, rather than
// one fixed kind.
DataParse FromVtk(ParseResult<VtkData> result) {
  if (!result.ok()) return DataParse{LoadedData(), std::move(result.error)};
  return std::visit([](auto&& value) { return DataParse{LoadedData(data::Share(std::move(value))), {}}; },
                    std::move(result.value));
}
DataParse ReadVtk(std::string_view bytes, const std::string&) { return FromVtk(ParseVtk(bytes)); }
DataParse LoadVtk(InputFile& file) { return FromVtk(LoadVtkFile(file)); }
DataParse ReadVtkXml(std::string_view bytes, const std::string&) { return FromVtk(ParseVtkXml(bytes)); }
DataParse LoadVtkXml(InputFile& file) { return FromVtk(LoadVtkXmlFile(file)); }

std::string Quote(const std::string& text) { return std::string(1, '\'') + text + '\''; }

}  // namespace

// Example: a path of "a", a NUL byte, then "b" prints as a\0b, so a message shows where the NUL
// stood instead of ending there.
std::string PrintablePath(const std::string& path) {
  std::string printable;
  for (char c : path) {
    if (c == '\0') printable += "\\0";
    else printable += c;
  }
  return printable;
}

const std::vector<DataFormat>& DataFormats() {
  // Entries are searched in order by exact extension, so an extension listed twice would only ever
  // reach its first entry. Entries with a load function read open files themselves; the others get
  // the whole file in memory.
  static const std::vector<DataFormat> kFormats = {
      {"obj", "Wavefront OBJ mesh", ReadObj},
      {"ply", "PLY mesh or point cloud", ReadPly},
      {"stl", "STL mesh", ReadStl},
      {"vtk", "Legacy VTK data", ReadVtk, LoadVtk},
      {"vti", "VTK XML image data", ReadVtkXml, LoadVtkXml},
      {"vtr", "VTK XML rectilinear grid", ReadVtkXml, LoadVtkXml},
      {"vts", "VTK XML structured grid", ReadVtkXml, LoadVtkXml},
      {"vtp", "VTK XML polygonal data", ReadVtkXml, LoadVtkXml},
      {"vtu", "VTK XML unstructured grid", ReadVtkXml, LoadVtkXml},
      {"csv", "CSV point cloud", ReadCsv},
      {"xyz", "XYZ point cloud", ReadXyz},
      {"nrrd", "NRRD volume", ReadNrrd, LoadNrrd},
      {"nhdr", "NRRD volume", ReadNrrd, LoadNrrd},
      {"nii", "NIfTI-1 volume", ReadNifti, LoadNifti},
      {"nii.gz", "NIfTI-1 volume", ReadNifti, LoadNifti},
      {"raw", "Raw volume", ReadRaw, LoadRaw},
      {"e", "Exodus II mesh", ReadExodus, LoadExodus},
      {"ex2", "Exodus II mesh", ReadExodus, LoadExodus},
      {"exo", "Exodus II mesh", ReadExodus, LoadExodus},
      {"g", "Exodus II mesh", ReadExodus, LoadExodus},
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
  // The std::filesystem extension keeps its dot, so a size under 2 means there is no extension at
  // all, or only a bare dot as in "notes.".
  if (extension.size() < 2) return {};
  extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A ".gz" name counts as NIfTI only when the name beneath it ends in .nii. "head.NII.GZ" gives
  // "nii.gz", while "table.csv.gz" stays "gz" and so matches no format.
  if (extension == "gz" && ExtensionOf(std::filesystem::path(path).replace_extension().string()) == "nii") return "nii.gz";
  return extension;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  if (path.find('\0') != std::string::npos) {
    // The system would cut the path at the NUL and read another file.
    error = "cannot read '" + PrintablePath(path) + "': the path holds a NUL byte, which no file name can hold";
    return false;
  }
  std::error_code code;
  // With the error_code overload a failed query returns false, so the file is then treated as not
  // a directory and the open below is tried.
  if (std::filesystem::is_directory(path, code)) {
    error = "cannot read '" + path + "': it is a directory";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  // In pieces, so a slow disk or a big file shows progress and can be stopped.
  constexpr std::size_t kPiece = 4u << 20;
  // When the size cannot be read, the tracker gets a total of 0 and nothing is reserved; the loop
  // still reads to the end.
  const std::uintmax_t size = std::filesystem::file_size(path, code);
  WorkTracker tracker(code ? 0 : size, "reading the file");
  std::string contents;
  if (!code) contents.reserve(size);
  std::vector<char> piece(kPiece);
  // The last read comes up short and sets eof and fail, which ends the loop. Its gcount still
  // holds the bytes it got, so they are appended before the loop test.
  while (file) {
    tracker.check();
    file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    contents.append(piece.data(), static_cast<std::size_t>(file.gcount()));
    tracker.advance(static_cast<std::uint64_t>(file.gcount()));
  }
  // Reaching the end also sets failbit, so only badbit marks a real read error. bytes is left
  // untouched on any failure.
  if (file.bad()) {
    error = "cannot read '" + path + "'";
    return false;
  }
  bytes = std::move(contents);
  return true;
}

DataParse ReadDataFile(const DataFormat& format, const std::string& path) {
  std::string error;
  DataParse parse;
  // A format with a load function gets the open file and takes what it needs from it; the others
  // get the whole file read into memory first.
  if (format.load) {
    InputFile file;
    if (!file.open(path, error)) return DataParse{LoadedData(), error};
    parse = format.load(file);
  } else {
    std::string bytes;
    if (!ReadWholeFile(path, bytes, error)) return DataParse{LoadedData(), error};
    parse = format.parse(bytes, path);
  }
  // Only parse errors get the quoted, printable path in front. Open and read errors return above
  // unchanged.
  if (!parse.error.empty()) parse.error = Quote(PrintablePath(path)) + ": " + parse.error;
  return parse;
}

DataParse LoadDataFile(const std::string& path) {
  const DataFormat* format = FindDataFormat(ExtensionOf(path));
  // ExtensionOf lower-cases the extension before the exact match, so "Mesh.OBJ" finds the OBJ
  // format, and a name without an extension finds none.
  if (!format) return DataParse{LoadedData(), "'" + path + "' is not a data file this program reads (by its extension)"};
  return ReadDataFile(*format, path);
}

}  // namespace Qorn::io
