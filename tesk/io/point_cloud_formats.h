#pragma once

#include <string>
#include <string_view>

#include "tesk/data/point_cloud.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// Comma-separated points: one point per line, x, y, z and optionally a
// scalar. A first line that is not numbers is a header naming the columns:
// then the columns named x, y and z (any case) are the coordinates and a
// column named scalar, value or s, else the first other column, is the
// scalar. Without a header the columns are x, y, z[, scalar]. Every line must
// have as many fields as the first one. Empty lines and lines starting with
// '#' are skipped.
ParseResult<data::PointCloud> ParseCsvPoints(std::string_view bytes);

// Blank-separated points: "x y z" or "x y z scalar" per line, the same number
// of values on every line; empty lines and '#' comments are skipped.
ParseResult<data::PointCloud> ParseXyzPoints(std::string_view bytes);

// The points as CSV with a header line (x,y,z[,scalar]); ParseCsvPoints reads
// it back to an equal cloud.
std::string WriteCsvPoints(const data::PointCloud& cloud);

}  // namespace Qorn::io
