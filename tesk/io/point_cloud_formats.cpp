/*
 * Reads point clouds from comma- or blank-separated text and writes them back as CSV. ParseRows
 * drives both readers: it skips blank and '#' lines, and the first remaining line fixes the column
 * layout, through ColumnsFromHeader when any field is not a number, else through ColumnsByPosition
 * from the field count. Every later row must have that many fields and adds a point plus its
 * scalar, normal, colour and extra-column values. Extra columns collect into one double buffer per
 * array while rows are read, and become shared arrays only after the last row.
 */
#include "tesk/io/point_cloud_formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tesk/core/work_monitor.h"
#include "tesk/io/internal/text_scan.h"

namespace Qorn::io {
namespace {

using Result = ParseResult<data::PointCloud>;

// Columns that become one named point array: one, or the name:0, name:1,
// ... columns of a vector as ParaView writes them.
struct ArrayColumns {
  // After grouping, the columns are ordered by component number, so position k holds name:k.
  std::string name;
  std::vector<size_t> columns;
};

// The layout taken from the first data line; count is the field count every row must match, and
// the x, y, z defaults serve files without a header.
struct Columns {
  size_t x = 0, y = 1, z = 2;
  std::optional<size_t> scalar;
  std::string scalarName;
  std::optional<std::array<size_t, 3>> normal, color;
  std::vector<ArrayColumns> arrays;
  size_t count = 0;
};

// A colour channel as 0..1: values above 1 are taken as bytes (0..255).
float Channel(float value) { return std::clamp(value > 1.0f ? value / 255.0f : value, 0.0f, 1.0f); }

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

bool AllNumbers(const std::vector<std::string_view>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](std::string_view f) { return internal::ParseFloat(f).has_value(); });
}

// ParaView writes each name in double quotes.
std::string_view Unquoted(std::string_view name) {
  // At least two characters are needed, so a lone double quote stays as it is.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return name.substr(1, name.size() - 2);
  return name;
}

// "name:2" as {name, 2}; none for a name without a component number.
std::optional<std::pair<std::string_view, size_t>> ComponentOf(std::string_view name) {
  const size_t colon = name.rfind(':');
  // rfind takes the last colon, so "a:b:1" gives {"a:b", 1}; ":2" (no name) and "a:" (no number)
  // give none.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return std::nullopt;
  const auto component = internal::ParseInteger(name.substr(colon + 1));
  // The text after the colon must start with a digit, so "v:-1" or "v:+1" is never a component.
  if (!component || *component < 0 || !std::isdigit(static_cast<unsigned char>(name[colon + 1]))) return std::nullopt;
  return std::pair{name.substr(0, colon), static_cast<size_t>(*component)};
}

// Whether the columns are name:0 .. name:n-1, each once; sorts them by component when they are.
bool NumberComponents(const std::vector<std::string_view>& names, std::vector<size_t>& columns) {
  // A single column is never grouped, so a lone "v:0" stays an array named "v:0".
  if (columns.size() < 2) return false;
  // names.size() marks an empty slot, since no column index reaches it; e.g. columns {5, 3} named
  // "v:1", "v:0" become {3, 5}.
  std::vector<size_t> byComponent(columns.size(), names.size());
  for (size_t column : columns) {
    const auto component = ComponentOf(names[column]);
    // Fails on a component out of range (v:0 and v:2 as two columns) or on a repeated one; columns
    // is only rewritten on success.
    if (!component || component->second >= columns.size() || byComponent[component->second] != names.size())
      return false;
    byComponent[component->second] = column;
  }
  columns = std::move(byComponent);
  return true;
}

// The columns no coordinate, normal, colour or the scalar took, each an
// array, except that name:0 .. name:n-1 (each once) join into one of n
// components, in the order of their first column.
std::vector<ArrayColumns> ArraysOfColumns(const std::vector<std::string_view>& names, const std::vector<bool>& taken) {
  // Groups by base name in the order of each group's first column; a name without a component is
  // its own base, so "v" and "v:0" share group "v" and then split apart.
  std::vector<ArrayColumns> groups;
  std::unordered_map<std::string, size_t> groupOf;
  for (size_t i = 0; i < names.size(); ++i) {
    if (taken[i]) continue;
    const auto component = ComponentOf(names[i]);
    std::string name(component ? component->first : names[i]);
    // try_emplace adds the name only when new, giving the next group index.
    const auto [found, added] = groupOf.try_emplace(name, groups.size());
    if (added) groups.push_back({std::move(name), {i}});
    else groups[found->second].columns.push_back(i);
  }
  std::vector<ArrayColumns> arrays;
  for (ArrayColumns& group : groups) {
    if (NumberComponents(names, group.columns)) {
      arrays.push_back(std::move(group));
      continue;
    }
    // A group that is not exactly name:0 .. name:n-1 falls back to one array per column, each
    // under its full name.
    for (size_t column : group.columns) arrays.push_back({std::string(names[column]), {column}});
  }
  return arrays;
}

// Names are matched case-insensitively after unquoting, but arrays and scalarName keep the
// unquoted original spelling.
ParseResult<Columns> ColumnsFromHeader(const std::vector<std::string_view>& header) {
  Columns columns;
  columns.count = header.size();
  std::vector<std::string_view> names;
  for (std::string_view name : header) names.push_back(Unquoted(name));
  // A later x, y, z, normal or colour column overwrites an earlier one, while named and other keep
  // the first match through value_or.
  std::optional<size_t> x, y, z, nx, ny, nz, r, g, b, named, other;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = Lower(names[i]);
    if (name == "x") x = i;
    else if (name == "y") y = i;
    else if (name == "z") z = i;
    else if (name == "points:0" && !x) x = i;
    else if (name == "points:1" && !y) y = i;
    else if (name == "points:2" && !z) z = i;
    else if (name == "nx" || name == "normal_x") nx = i;
    else if (name == "ny" || name == "normal_y") ny = i;
    else if (name == "nz" || name == "normal_z") nz = i;
    else if (name == "r" || name == "red") r = i;
    else if (name == "g" || name == "green") g = i;
    else if (name == "b" || name == "blue") b = i;
    else if (name == "scalar" || name == "value" || name == "s" || name == "intensity") named = named.value_or(i);
    else other = other.value_or(i);
  }
  if (!x || !y || !z) return ParseResult<Columns>::Failure("the header names no x, y and z columns");
  columns.x = *x, columns.y = *y, columns.z = *z;
  // Normals and colours need all three columns; a partial set, such as only r and g, stays untaken
  // and becomes arrays.
  if (nx && ny && nz) columns.normal = std::array<size_t, 3>{*nx, *ny, *nz};
  if (r && g && b) columns.color = std::array<size_t, 3>{*r, *g, *b};
  // With no named scalar column, the first unrecognised column is the scalar; e.g.
  // x,y,z,temp,pressure gives scalar temp and one array pressure.
  columns.scalar = named ? named : other;
  std::vector<bool> taken(names.size(), false);
  for (size_t column : {*x, *y, *z}) taken[column] = true;
  for (const auto& triple : {columns.normal, columns.color})
    if (triple)
      for (size_t column : *triple) taken[column] = true;
  if (columns.scalar) {
    taken[*columns.scalar] = true;
    columns.scalarName = names[*columns.scalar];
  }
  columns.arrays = ArraysOfColumns(names, taken);
  return ParseResult<Columns>{columns, {}};
}

// Without a header: x y z, then a scalar (4 columns), a normal (6), or a
// normal and a scalar (7); further columns of other widths are a scalar and
// whatever follows it.
Columns ColumnsByPosition(size_t count) {
  // Layouts without a header never have arrays, so extra columns are dropped; e.g. 5 columns give
  // scalar 3 and ignore column 4, and 3 columns give only points.
  Columns columns;
  columns.count = count;
  if (count == 6 || count == 7) {
    columns.normal = std::array<size_t, 3>{3, 4, 5};
    if (count == 7) columns.scalar = 6;
  } else if (count > 3) {
    columns.scalar = 3;
  }
  return columns;
}

// Reads the values of the extra columns of one row, tuple by tuple, onto values.
bool ReadArrayColumns(const std::vector<std::string_view>& fields, const ArrayColumns& array,
                      std::vector<double>& values, std::string& error) {
  // Values are appended in component order, so a buffer holds each row's tuple in turn: v:0, v:1,
  // v:2, then the next row.
  for (size_t column : array.columns) {
    const auto value = internal::ParseDouble(fields[column]);
    if (!value) {
      error = "the " + internal::Quoted(array.name) + " value " + internal::Quoted(fields[column]) + " is not a number";
      return false;
    }
    values.push_back(*value);
  }
  return true;
}

// Each buffer holds rows × components doubles; the arrays built so far go to UniqueArrayName along
// with the wanted name.
std::vector<data::SharedDataArray> SharedArrays(const std::vector<ArrayColumns>& columns,
                                                std::vector<std::vector<double>>& values) {
  std::vector<data::SharedDataArray> arrays;
  for (size_t a = 0; a < columns.size(); ++a) {
    data::DataArray array;
    array.name = data::UniqueArrayName(columns[a].name, arrays);
    array.components = static_cast<int>(columns[a].columns.size());
    array.values = data::SampleArray(data::SampleType::kDouble, values[a].size());
    std::copy(values[a].begin(), values[a].end(), array.values.as<double>().begin());
    // Frees each buffer once it is copied, so only one array's values exist twice at a time.
    values[a] = {};
    arrays.push_back(std::make_shared<const data::DataArray>(std::move(array)));
  }
  return arrays;
}

// Reads the rows shared by both formats once the fields of each line are known.
template <class Split>
Result ParseRows(std::string_view bytes, const char* format, Split split) {
  data::PointCloud cloud;
  std::optional<Columns> columns;
  std::vector<std::vector<double>> arrayValues;
  std::string_view line;
  size_t number = 0;
  // number counts every line, skipped ones included, so a message names the line as it stands in
  // the file.
  auto at = [&](const std::string& message) {
    return Result::Failure(std::string(format) + " line " + std::to_string(number) + ": " + message);
  };
  const size_t size = bytes.size();
  WorkTracker tracker(size, "reading the data");
  while (internal::NextLine(bytes, line)) {
    // NextLine consumes bytes, so size minus what is left is the progress so far.
    tracker.reach(size - bytes.size());
    ++number;
    std::string_view trimmed = internal::Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::vector<std::string_view> fields = split(trimmed);
    // Only the first data line can be a header; a later line with a non-number fails below as a
    // bad coordinate or value.
    if (!columns) {
      if (!AllNumbers(fields)) {
        auto header = ColumnsFromHeader(fields);
        if (!header.ok()) return at(header.error);
        columns = header.value;
        // One value buffer for each header array, in the same order as columns->arrays.
        arrayValues.resize(columns->arrays.size());
        // The header row is not a point.
        continue;
      }
      if (fields.size() < 3) return at("a point needs at least three values (x, y, z)");
      columns = ColumnsByPosition(fields.size());
    }
    // The header's field count binds every row as well, so a row with an extra trailing field
    // fails.
    if (fields.size() != columns->count)
      return at("has " + std::to_string(fields.size()) + " values, expected " + std::to_string(columns->count));
    auto x = internal::ParseFloat(fields[columns->x]);
    auto y = internal::ParseFloat(fields[columns->y]);
    auto z = internal::ParseFloat(fields[columns->z]);
    if (!x || !y || !z) return at("the coordinates are not all numbers");
    cloud.points.push_back({*x, *y, *z});
    if (columns->scalar) {
      auto scalar = internal::ParseFloat(fields[*columns->scalar]);
      if (!scalar) return at("the scalar " + internal::Quoted(fields[*columns->scalar]) + " is not a number");
      cloud.scalars.push_back(*scalar);
    }
    if (columns->normal) {
      const auto& n = *columns->normal;
      auto a = internal::ParseFloat(fields[n[0]]), b = internal::ParseFloat(fields[n[1]]), c = internal::ParseFloat(fields[n[2]]);
      if (!a || !b || !c) return at("the normal is not three numbers");
      cloud.normals.push_back({*a, *b, *c});
    }
    if (columns->color) {
      const auto& k = *columns->color;
      auto r = internal::ParseFloat(fields[k[0]]), g = internal::ParseFloat(fields[k[1]]), b = internal::ParseFloat(fields[k[2]]);
      if (!r || !g || !b) return at("the colour is not three numbers");
      // Alpha is always 1; each channel goes through Channel, so 128 becomes about 0.5 and 0.5
      // stays 0.5.
      cloud.colors.push_back({Channel(*r), Channel(*g), Channel(*b), 1.0f});
    }
    // Arrays only exist after a header; a failure stops at the first bad value of the first array
    // that has one.
    for (size_t a = 0; a < columns->arrays.size(); ++a) {
      std::string error;
      if (!ReadArrayColumns(fields, columns->arrays[a], arrayValues[a], error)) return at(error);
    }
  }
  // A file holding only a header or comments fails here.
  if (cloud.points.empty()) return Result::Failure(std::string(format) + ": the file holds no points");
  if (columns) {
    cloud.scalarName = columns->scalarName;
    cloud.arrays.points = SharedArrays(columns->arrays, arrayValues);
  }
  return Result{std::move(cloud), {}};
}

}  // namespace

ParseResult<data::PointCloud> ParseCsvPoints(std::string_view bytes) {
  return ParseRows(bytes, "csv", [](std::string_view line) { return internal::SplitFields(line, ','); });
}

ParseResult<data::PointCloud> ParseXyzPoints(std::string_view bytes) {
  return ParseRows(bytes, "xyz", [](std::string_view line) { return internal::SplitBlanks(line); });
}

// Only coordinates and the scalar are written; normals, colours and arrays are dropped, and
// "scalar" is a header name ParseCsvPoints takes as the scalar column.
std::string WriteCsvPoints(const data::PointCloud& cloud) {
  using internal::FormatFloat;
  const bool withScalars = cloud.hasScalars();
  std::string text = withScalars ? "x,y,z,scalar\n" : "x,y,z\n";
  for (size_t i = 0; i < cloud.points.size(); ++i) {
    const auto& p = cloud.points[i];
    text += FormatFloat(p.x) + ',' + FormatFloat(p.y) + ',' + FormatFloat(p.z);
    // Relies on scalars holding one value per point whenever hasScalars is true.
    if (withScalars) text += ',' + FormatFloat(cloud.scalars[i]);
    text += '\n';
  }
  return text;
}

}  // namespace Qorn::io
