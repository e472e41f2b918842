/*
 * Parses PLY files in ascii, binary little-endian or binary big-endian form into a triangle mesh
 * or a point cloud, and writes a mesh as binary little-endian PLY. ParseHeader turns the header
 * into elements with typed properties and finds the offset where the data begins. ParsePlyContents
 * then walks the elements in header order with a BodyReader, which yields each number as a double.
 * From the vertex element it fills positions, normals, colours and extra per-vertex arrays, and it
 * fans face index lists into triangles. When no triangle results, the vertex data moves into the
 * point cloud; ParsePly requires faces.
 */
#include "tesk/io/ply_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/io/internal/text_scan.h"

namespace Qorn::io {
namespace {

// Binary values are copied straight into native types and byte-swapped only for big-endian files,
// so both reading and writing rely on a little-endian host.
static_assert(std::endian::native == std::endian::little, "binary data is read by copying bytes");

using internal::Quoted;
using Result = ParseResult<PlyContents>;

enum class Scalar { kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kFloat32, kFloat64 };

// Accepts both the classic and the sized PLY type names; any other name gives nullopt.
std::optional<Scalar> ScalarNamed(std::string_view name) {
  struct Entry {
    const char* name;
    Scalar scalar;
  };
  static constexpr Entry kNames[] = {
      {"char", Scalar::kInt8},     {"int8", Scalar::kInt8},     {"uchar", Scalar::kUint8},
      {"uint8", Scalar::kUint8},   {"short", Scalar::kInt16},   {"int16", Scalar::kInt16},
      {"ushort", Scalar::kUint16}, {"uint16", Scalar::kUint16}, {"int", Scalar::kInt32},
      {"int32", Scalar::kInt32},   {"uint", Scalar::kUint32},   {"uint32", Scalar::kUint32},
      {"float", Scalar::kFloat32}, {"float32", Scalar::kFloat32}, {"double", Scalar::kFloat64},
      {"float64", Scalar::kFloat64}};
  for (const Entry& entry : kNames)
    if (name == entry.name) return entry.scalar;
  return std::nullopt;
}

// The width in bytes of one value in a binary body.
size_t SizeOf(Scalar scalar) {
  switch (scalar) {
    case Scalar::kInt8:
    case Scalar::kUint8:
      return 1;
    case Scalar::kInt16:
    case Scalar::kUint16:
      return 2;
    case Scalar::kInt32:
    case Scalar::kUint32:
    case Scalar::kFloat32:
      return 4;
    case Scalar::kFloat64:
      return 8;
  }
  return 1;
}

bool IsInteger(Scalar scalar) { return scalar != Scalar::kFloat32 && scalar != Scalar::kFloat64; }

// For a list, listCount is the type of the length prefix and type is the type of each item.
struct Property {
  std::string name;
  Scalar type;
  std::optional<Scalar> listCount;  // set for list properties
};

// Each instance holds its properties' values in declared order, which is the order they appear in
// the body.
struct Element {
  std::string name;
  size_t count = 0;
  std::vector<Property> properties;
};

// dataOffset is the byte index just past the end_header line.
struct Header {
  bool binary = false;
  bool bigEndian = false;
  std::vector<Element> elements;
  size_t dataOffset = 0;
};

ParseResult<Header> ParseHeader(std::string_view bytes) {
  using HeaderResult = ParseResult<Header>;
  Header header;
  std::string_view rest = bytes, line;
  if (!internal::NextLine(rest, line) || internal::Trim(line) != "ply")
    return HeaderResult::Failure("ply: the file does not start with 'ply'");
  bool sawFormat = false;
  while (true) {
    if (!internal::NextLine(rest, line)) return HeaderResult::Failure("ply: the header has no 'end_header'");
    auto words = internal::SplitBlanks(line);
    if (words.empty() || words[0] == "comment" || words[0] == "obj_info") continue;
    if (words[0] == "end_header") break;
    if (words[0] == "format") {
      // Only version 1.0 is accepted.
      if (words.size() != 3 || words[2] != "1.0")
        return HeaderResult::Failure("ply: bad format line " + Quoted(line));
      if (words[1] == "ascii") header.binary = false;
      else if (words[1] == "binary_little_endian") header.binary = true;
      else if (words[1] == "binary_big_endian") header.binary = header.bigEndian = true;
      else return HeaderResult::Failure("ply: format " + Quoted(words[1]) +
                                        " is not supported (ascii, binary_little_endian or binary_big_endian)");
      sawFormat = true;
    } else if (words[0] == "element") {
      // "element vertex 8" gives 8. A missing count, extra words or a negative count fail.
      auto count = words.size() == 3 ? internal::ParseInteger(words[2]) : std::nullopt;
      if (!count || *count < 0) return HeaderResult::Failure("ply: bad element line " + Quoted(line));
      header.elements.push_back(Element{std::string(words[1]), static_cast<size_t>(*count), {}});
    } else if (words[0] == "property") {
      if (header.elements.empty()) return HeaderResult::Failure("ply: a property comes before any element");
      Property property;
      if (words.size() == 5 && words[1] == "list") {
        auto count = ScalarNamed(words[2]);
        auto item = ScalarNamed(words[3]);
        // The length prefix must be an integer type; the items may be floats.
        if (!count || !item || !IsInteger(*count))
          return HeaderResult::Failure("ply: bad list property " + Quoted(line));
        property = Property{std::string(words[4]), *item, count};
      } else if (words.size() == 3) {
        auto type = ScalarNamed(words[1]);
        if (!type) return HeaderResult::Failure("ply: unknown property type " + Quoted(words[1]));
        property = Property{std::string(words[2]), *type, std::nullopt};
      } else {
        return HeaderResult::Failure("ply: bad property line " + Quoted(line));
      }
      header.elements.back().properties.push_back(property);
    } else {
      return HeaderResult::Failure("ply: unknown header line " + Quoted(line));
    }
  }
  if (!sawFormat) return HeaderResult::Failure("ply: the header has no format line");
  // rest has been advanced past the end_header line, so the difference is the length of the
  // header.
  header.dataOffset = bytes.size() - rest.size();
  return HeaderResult{std::move(header), {}};
}

// Reads numbers one at a time from the body, as text words or as binary.
class BodyReader {
 public:
  BodyReader(std::string_view body, bool binary, bool bigEndian)
      : body_(body), binary_(binary), bigEndian_(bigEndian) {}

  // Returns nullopt on truncated data or on a word that does not parse.
  std::optional<double> read(Scalar type) {
    return binary_ ? readBinary(type) : readText(type);
  }
  // Text bodies first skip blanks and newlines. Binary bodies have no separators, so any leftover
  // byte means the reader is not at the end.
  bool atEnd() {
    if (!binary_)
      while (!body_.empty() && (internal::IsBlank(body_.front()) || body_.front() == '\n')) body_.remove_prefix(1);
    return body_.empty();
  }
  size_t remaining() const { return body_.size(); }
  bool binary() const { return binary_; }

 private:
  std::optional<double> readBinary(Scalar type) {
    size_t size = SizeOf(type);
    if (body_.size() < size) return std::nullopt;
    // Eight bytes hold the widest type, double.
    unsigned char raw[8];
    std::memcpy(raw, body_.data(), size);
    body_.remove_prefix(size);
    // Reversing the bytes turns a big-endian int16 stored as 01 02 into 02 01, which a
    // little-endian load reads as 0x0102 = 258.
    if (bigEndian_)
      for (size_t i = 0; i < size / 2; ++i) std::swap(raw[i], raw[size - 1 - i]);
    switch (type) {
      case Scalar::kInt8: return Load<int8_t>(raw);
      case Scalar::kUint8: return Load<uint8_t>(raw);
      case Scalar::kInt16: return Load<int16_t>(raw);
      case Scalar::kUint16: return Load<uint16_t>(raw);
      case Scalar::kInt32: return Load<int32_t>(raw);
      case Scalar::kUint32: return Load<uint32_t>(raw);
      case Scalar::kFloat32: return Load<float>(raw);
      case Scalar::kFloat64: return Load<double>(raw);
    }
    return std::nullopt;
  }
  template <class T>
  static double Load(const unsigned char* raw) {
    T value;
    std::memcpy(&value, raw, sizeof value);
    return static_cast<double>(value);
  }
  // A word ends at a blank or a newline. An integer property needs an integer word, so "1.5" fails
  // there, while float properties parse as double.
  std::optional<double> readText(Scalar type) {
    if (atEnd()) return std::nullopt;
    size_t end = 0;
    while (end < body_.size() && !internal::IsBlank(body_[end]) && body_[end] != '\n') ++end;
    std::string_view word = body_.substr(0, end);
    body_.remove_prefix(end);
    if (IsInteger(type)) {
      auto value = internal::ParseInteger(word);
      if (!value) return std::nullopt;
      return static_cast<double>(*value);
    }
    return internal::ParseDouble(word);
  }

  std::string_view body_;
  bool binary_;
  bool bigEndian_;
};

// A colour channel as 0..1: integers from their type's range, floats as given.
float ChannelShare(double value, Scalar type) {
  // uchar 128 gives 128/255 ≈ 0.502 and int8 -5 clamps to 0. A uint of 4294967295 gives 1, and a
  // float 2.0 clamps to 1.
  double full = 1;
  if (type == Scalar::kUint8 || type == Scalar::kInt8) full = 255;
  else if (type == Scalar::kUint16 || type == Scalar::kInt16) full = 65535;
  else if (IsInteger(type)) full = 4294967295.0;
  return static_cast<float>(std::clamp(value / full, 0.0, 1.0));
}

// The smallest number of body bytes one instance of element can take, so a
// count can be checked against the file size before anything is allocated.
size_t MinimumBytes(const Element& element, bool binary) {
  size_t bytes = 0;
  for (const Property& property : element.properties)
    bytes += binary ? SizeOf(property.listCount.value_or(property.type)) : 2;
  return bytes;
}

data::SampleType SampleTypeOf(Scalar scalar) {
  switch (scalar) {
    case Scalar::kInt8: return data::SampleType::kInt8;
    case Scalar::kUint8: return data::SampleType::kUint8;
    case Scalar::kInt16: return data::SampleType::kInt16;
    case Scalar::kUint16: return data::SampleType::kUint16;
    case Scalar::kInt32: return data::SampleType::kInt32;
    case Scalar::kUint32: return data::SampleType::kUint32;
    case Scalar::kFloat32: return data::SampleType::kFloat;
    case Scalar::kFloat64: return data::SampleType::kDouble;
  }
  return data::SampleType::kFloat;
}

// A vertex property the mesh or cloud has no place of its own for, kept as
// a named array of its declared type.
struct ExtraProperty {
  size_t property;
  data::DataArray array;
};

bool HasPlaceOfItsOwn(std::string_view name) {
  for (std::string_view known : {"x", "y", "z", "nx", "ny", "nz", "red", "green", "blue", "alpha"})
    if (name == known) return true;
  return false;
}

// Creates one array, sized to the vertex count up front, for each non-list property that has no
// place of its own. List properties are skipped.
std::vector<ExtraProperty> ExtraPropertiesOf(const Element& vertex) {
  std::vector<ExtraProperty> extras;
  for (size_t p = 0; p < vertex.properties.size(); ++p) {
    const Property& property = vertex.properties[p];
    if (property.listCount || HasPlaceOfItsOwn(property.name)) continue;
    data::DataArray array;
    array.name = property.name;
    array.values = data::SampleArray(SampleTypeOf(property.type), vertex.count);
    extras.push_back({p, std::move(array)});
  }
  return extras;
}

// Stores value as vertex's sample of the array; false when its type cannot hold it.
bool StoreExtra(data::DataArray& array, size_t vertex, double value) {
  // WithSamples hands over a span of the array's own type. The value is range-checked against that
  // type, so 300 does not fit a uint8 array.
  return data::WithSamples(array.values, [&]<class T>(std::span<T> samples) {
    if (value < static_cast<double>(std::numeric_limits<T>::lowest()) ||
        value > static_cast<double>(std::numeric_limits<T>::max()))
      return false;
    samples[vertex] = static_cast<T>(value);
    return true;
  });
}

// The shortest text that reads back as value.
std::string NumberText(double value) {
  char buffer[32];
  // to_chars without a precision gives the shortest text that reads back to the same double, and
  // 32 characters are enough for it.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

// Moves each array out of extras into a shared const array. Its name first passes through
// UniqueArrayName against the arrays already gathered.
std::vector<data::SharedDataArray> Shared(std::vector<ExtraProperty>& extras) {
  std::vector<data::SharedDataArray> arrays;
  for (ExtraProperty& extra : extras) {
    extra.array.name = data::UniqueArrayName(extra.array.name, arrays);
    arrays.push_back(std::make_shared<const data::DataArray>(std::move(extra.array)));
  }
  return arrays;
}

// Returns -1 when no property has the name; with duplicate names, the first one wins.
int IndexOf(const Element& element, std::string_view name) {
  for (size_t i = 0; i < element.properties.size(); ++i)
    if (element.properties[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

ParseResult<PlyContents> ParsePlyContents(std::string_view bytes) {
  auto header = ParseHeader(bytes);
  if (!header.ok()) return Result::Failure(header.error);
  BodyReader reader(bytes.substr(header.value.dataOffset), header.value.binary, header.value.bigEndian);

  PlyContents contents;
  data::TriangleMesh& mesh = contents.mesh;
  bool sawVertices = false, sawFaces = false;
  std::vector<double> values;
  std::vector<ExtraProperty> extras;
  // The total body size, used as the denominator for progress.
  const size_t body_bytes = reader.remaining();
  WorkTracker tracker(body_bytes, "reading the data");
  for (const Element& element : header.value.elements) {
    const bool isVertex = element.name == "vertex";
    const bool isFace = element.name == "face";
    size_t minimum = MinimumBytes(element, reader.binary());
    // Dividing instead of multiplying avoids overflow: a declared count of 10^18 vertices at 12
    // bytes each fails against a small file without computing the product.
    if (minimum > 0 && element.count > reader.remaining() / minimum)
      return Result::Failure("ply: truncated data: the header declares " + std::to_string(element.count) + " " +
                             element.name + " entries, more than the file can hold");
    int x = IndexOf(element, "x"), y = IndexOf(element, "y"), z = IndexOf(element, "z");
    int nx = IndexOf(element, "nx"), ny = IndexOf(element, "ny"), nz = IndexOf(element, "nz");
    // Either spelling of the face index list is accepted.
    int list = IndexOf(element, "vertex_indices");
    if (list < 0) list = IndexOf(element, "vertex_index");
    if (isVertex) {
      if (x < 0 || y < 0 || z < 0) return Result::Failure("ply: the vertex element lacks x, y or z");
      // A second vertex element could carry colours or normals the first lacks,
      // leaving them for only some of the vertices.
      if (sawVertices) return Result::Failure("ply: the header declares more than one vertex element");
      sawVertices = true;
      extras = ExtraPropertiesOf(element);
    }
    const bool withNormals = isVertex && nx >= 0 && ny >= 0 && nz >= 0;
    const int red = IndexOf(element, "red"), green = IndexOf(element, "green"), blue = IndexOf(element, "blue");
    const int alpha = IndexOf(element, "alpha");
    const bool withColors = isVertex && red >= 0 && green >= 0 && blue >= 0;
    if (isFace) {
      if (list < 0 || !element.properties[list].listCount)
        return Result::Failure("ply: the face element has no vertex_indices list");
      sawFaces = true;
    }
    // Entries of an element without properties hold no bytes; walking a declared count of
    // billions of them would only burn time.
    if (element.properties.empty()) continue;
    // The per-entry values are indexed by property position, which is why x, nx, red and the extra
    // arrays can be read from them directly.
    for (size_t entry = 0; entry < element.count; ++entry) {
      tracker.reach(body_bytes - reader.remaining());
      values.clear();
      std::vector<uint32_t> polygon;
      for (size_t p = 0; p < element.properties.size(); ++p) {
        const Property& property = element.properties[p];
        auto truncated = [&] {
          return Result::Failure("ply: truncated or malformed data in " + element.name + " " + std::to_string(entry) +
                                 " (property " + property.name + ")");
        };
        if (!property.listCount) {
          auto value = reader.read(property.type);
          if (!value) return truncated();
          values.push_back(*value);
          continue;
        }
        auto length = reader.read(*property.listCount);
        if (!length || *length < 0) return truncated();
        // A placeholder, so that values stays indexed by property position even after a list
        // property.
        values.push_back(0);
        for (double i = 0; i < *length; ++i) {
          auto item = reader.read(property.type);
          if (!item) return truncated();
          // Only the face element's index list is collected; items of any other list are read and
          // dropped.
          if (isFace && static_cast<int>(p) == list) {
            // Rejects negative, out-of-range and non-integral indices such as 2.5. Only vertices
            // read earlier count, so a face element that comes before the vertex element sees zero
            // vertices.
            if (*item < 0 || *item >= static_cast<double>(mesh.vertices.size()) || *item != static_cast<uint32_t>(*item))
              return Result::Failure("ply: face " + std::to_string(entry) + " refers to vertex " +
                                     internal::FormatFloat(static_cast<float>(*item)) + " but there are " +
                                     std::to_string(mesh.vertices.size()) + " vertices");
            polygon.push_back(static_cast<uint32_t>(*item));
          }
        }
      }
      if (isVertex) {
        mesh.vertices.push_back({static_cast<float>(values[x]), static_cast<float>(values[y]), static_cast<float>(values[z])});
        if (withNormals)
          mesh.normals.push_back({static_cast<float>(values[nx]), static_cast<float>(values[ny]), static_cast<float>(values[nz])});
        if (withColors) {
          const auto& properties = element.properties;
          // When there is no alpha property, the colour is fully opaque.
          mesh.colors.push_back({ChannelShare(values[red], properties[red].type),
                            ChannelShare(values[green], properties[green].type),
                            ChannelShare(values[blue], properties[blue].type),
                            alpha >= 0 ? ChannelShare(values[alpha], properties[alpha].type) : 1.0f});
        }
        // entry is also the vertex index, since only one vertex element is allowed.
        for (ExtraProperty& extra : extras)
          if (!StoreExtra(extra.array, entry, values[extra.property]))
            return Result::Failure("ply: vertex " + std::to_string(entry) + " property " + extra.array.name + " value " +
                                   NumberText(values[extra.property]) + " lies outside the range of its type");
      }
      if (isFace) {
        if (polygon.size() < 3) return Result::Failure("ply: face " + std::to_string(entry) + " has fewer than three corners");
        for (size_t i = 1; i + 1 < polygon.size(); ++i) mesh.triangles.push_back({polygon[0], polygon[i], polygon[i + 1]});
      }
    }
  }
  // Bytes left over after the last declared element make the whole parse fail.
  if (!reader.atEnd())
    return Result::Failure("ply: " + std::to_string(reader.remaining()) +
                           " bytes of data follow the last element the header declares");
  if (!sawVertices) return Result::Failure("ply: the file has no vertex element");
  // A face element with no entries still leaves the contents as a point cloud.
  contents.hasFaces = sawFaces && !mesh.triangles.empty();
  // The extra arrays move into the mesh's point arrays, which the point cloud takes over below
  // when there are no faces.
  mesh.arrays.points = Shared(extras);
  // Every property holds one number a vertex, so the first is a mesh's
  // scalar. A point cloud's scalars stay empty, as this reader always left
  // them: its properties are among its arrays.
  if (!mesh.arrays.points.empty()) mesh.scalarName = mesh.arrays.points.front()->name;
  if (!contents.hasFaces) {
    // Scanners write point clouds as PLY files without faces.
    if (mesh.vertices.empty()) return Result::Failure("ply: the file holds neither faces nor vertices");
    contents.points.points = std::move(mesh.vertices);
    contents.points.normals = std::move(mesh.normals);
    contents.points.colors = std::move(mesh.colors);
    contents.points.arrays.points = std::move(mesh.arrays.points);
    // Resets the mesh, so that a point-cloud result carries no vertex data twice.
    mesh = data::TriangleMesh();
  }
  return Result{std::move(contents), {}};
}

// Only meshes are accepted: a file that parses as a point cloud fails here.
ParseResult<data::TriangleMesh> ParsePly(std::string_view bytes) {
  auto contents = ParsePlyContents(bytes);
  if (!contents.ok()) return ParseResult<data::TriangleMesh>::Failure(std::move(contents.error));
  if (!contents.value.hasFaces) return ParseResult<data::TriangleMesh>::Failure("ply: the file holds no faces");
  return ParseResult<data::TriangleMesh>{std::move(contents.value.mesh), {}};
}

std::string WritePly(const data::TriangleMesh& mesh) {
  const bool withNormals = mesh.hasNormals();
  const bool withColors = mesh.hasColors();
  std::string text = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(mesh.vertices.size()) +
                     "\nproperty float x\nproperty float y\nproperty float z\n";
  if (withNormals) text += "property float nx\nproperty float ny\nproperty float nz\n";
  // Float channels would keep more, but readers of the field expect bytes.
  if (withColors) text += "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n";
  text += "element face " + std::to_string(mesh.triangles.size()) +
          "\nproperty list uchar uint vertex_indices\nend_header\n";
  // Appends the value's raw bytes, which are little-endian because of the host check at the top of
  // the file.
  auto append = [&text](const auto& value) {
    const char* raw = reinterpret_cast<const char*>(&value);
    text.append(raw, sizeof value);
  };
  // Writes each vertex's values in the same order as the properties declared in the header above.
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    append(mesh.vertices[i].x), append(mesh.vertices[i].y), append(mesh.vertices[i].z);
    if (withNormals) append(mesh.normals[i].x), append(mesh.normals[i].y), append(mesh.normals[i].z);
    if (withColors) {
      const data::Color& color = mesh.colors[i];
      for (float channel : {color.r, color.g, color.b, color.a})
        append(static_cast<uint8_t>(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255)));
    }
  }
  for (const auto& triangle : mesh.triangles) {
    // Each face is written as a uchar length of 3 followed by three 0-based uint32 indices,
    // matching the "list uchar uint" declaration.
    append(uint8_t{3});
    for (uint32_t corner : triangle) append(corner);
  }
  return text;
}

}  // namespace Qorn::io
