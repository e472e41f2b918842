#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "tesk/data/scalar_grid.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// NRRD volumes with the data in the same file: magic NRRD0001..NRRD0005,
// "encoding: raw", sample types uchar, short, ushort, int, float and double
// (and their other NRRD spellings), little endian (or any endian for one-byte
// samples), dimension 1 to 3 (missing axes have one sample). The spacing
// comes from "spacings" or from axis-aligned "space directions", the origin
// from "space origin" (else 0). Samples become floats.
ParseResult<data::ScalarGrid> ParseNrrd(std::string_view bytes);

// The same from a seekable stream opened in binary mode at its start: the
// samples go from the stream straight into the grid, so reading a volume
// takes the memory of the grid alone. The same errors as ParseNrrd, and
// "the file cannot be read" when the stream fails.
ParseResult<data::ScalarGrid> ReadNrrd(std::istream& in);

// The grid as a raw little-endian float NRRD that ParseNrrd reads back to an
// equal grid.
std::string WriteNrrd(const data::ScalarGrid& grid);

}  // namespace Qorn::io
