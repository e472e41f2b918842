#include "tesk/io/point_cloud_formats.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "tesk/io/internal/text_scan.h"

namespace Qorn::io {
namespace {

using Result = ParseResult<data::PointCloud>;

struct Columns {
  size_t x = 0, y = 1, z = 2;
  std::optional<size_t> scalar;
  size_t count = 0;
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

bool AllNumbers(const std::vector<std::string_view>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](std::string_view f) { return internal::ParseFloat(f).has_value(); });
}

ParseResult<Columns> ColumnsFromHeader(const std::vector<std::string_view>& names) {
  Columns columns;
  columns.count = names.size();
  std::optional<size_t> x, y, z, named, other;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = Lower(names[i]);
    if (name == "x") x = i;
    else if (name == "y") y = i;
    else if (name == "z") z = i;
    else if (name == "scalar" || name == "value" || name == "s") named = named.value_or(i);
    else other = other.value_or(i);
  }
  if (!x || !y || !z) return ParseResult<Columns>::Failure("the header names no x, y and z columns");
  columns.x = *x, columns.y = *y, columns.z = *z;
  columns.scalar = named ? named : other;
  return ParseResult<Columns>{columns, {}};
}

Columns ColumnsByPosition(size_t count) {
  Columns columns;
  columns.count = count;
  if (count > 3) columns.scalar = 3;
  return columns;
}

// Reads the rows shared by both formats once the fields of each line are known.
template <class Split>
Result ParseRows(std::string_view bytes, const char* format, Split split, bool allowHeader) {
  data::PointCloud cloud;
  std::optional<Columns> columns;
  std::string_view line;
  size_t number = 0;
  auto at = [&](const std::string& message) {
    return Result::Failure(std::string(format) + " line " + std::to_string(number) + ": " + message);
  };
  while (internal::NextLine(bytes, line)) {
    ++number;
    std::string_view trimmed = internal::Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::vector<std::string_view> fields = split(trimmed);
    if (!columns) {
      if (allowHeader && !AllNumbers(fields)) {
        auto header = ColumnsFromHeader(fields);
        if (!header.ok()) return at(header.error);
        columns = header.value;
        continue;
      }
      if (fields.size() < 3) return at("a point needs at least three values (x, y, z)");
      columns = ColumnsByPosition(fields.size());
    }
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
  }
  if (cloud.points.empty()) return Result::Failure(std::string(format) + ": the file holds no points");
  return Result{std::move(cloud), {}};
}

}  // namespace

ParseResult<data::PointCloud> ParseCsvPoints(std::string_view bytes) {
  return ParseRows(bytes, "csv", [](std::string_view line) { return internal::SplitFields(line, ','); }, true);
}

ParseResult<data::PointCloud> ParseXyzPoints(std::string_view bytes) {
  return ParseRows(bytes, "xyz", [](std::string_view line) { return internal::SplitBlanks(line); }, false);
}

std::string WriteCsvPoints(const data::PointCloud& cloud) {
  using internal::FormatFloat;
  const bool withScalars = cloud.hasScalars();
  std::string text = withScalars ? "x,y,z,scalar\n" : "x,y,z\n";
  for (size_t i = 0; i < cloud.points.size(); ++i) {
    const auto& p = cloud.points[i];
    text += FormatFloat(p.x) + ',' + FormatFloat(p.y) + ',' + FormatFloat(p.z);
    if (withScalars) text += ',' + FormatFloat(cloud.scalars[i]);
    text += '\n';
  }
  return text;
}

}  // namespace Qorn::io
