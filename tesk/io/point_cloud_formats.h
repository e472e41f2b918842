#pragma once

#include <string>
#include <string_view>

#include "tesk/data/point_cloud.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// Comma-separated points: one point per line. A first line that is not
// numbers is a header naming the columns (any case, each perhaps in double
// quotes as ParaView writes them): x, y and z (or Points:0, Points:1,
// Points:2) are the coordinates; nx, ny, nz (or normal_x...) a normal; r, g,
// b (or red, green, blue; 0..1, or 0..255 when above 1) a colour; a column
// named scalar, value, s or intensity, else the first other column, the
// scalar, which scalarName names. Every further column becomes a named point
// array of doubles, except that name:0, name:1, ... name:n-1 join into one
// array `name` of n components. Without a header the columns are x y z,
// then a scalar (4 columns), a normal (6), or a normal and a scalar (7);
// further columns of other widths are a scalar and whatever follows it,
// which is dropped. Every line must have as many fields as the first one; a
// line that differs is an error naming its line number. Empty lines and
// lines starting with '#' are skipped.
ParseResult<data::PointCloud> ParseCsvPoints(std::string_view bytes);

// The same rows separated by blanks.
ParseResult<data::PointCloud> ParseXyzPoints(std::string_view bytes);

// The points as CSV with a header line (x,y,z[,scalar]); ParseCsvPoints reads
// it back to an equal cloud.
std::string WriteCsvPoints(const data::PointCloud& cloud);

}  // namespace Qorn::io
