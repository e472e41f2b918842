#pragma once

#include <string>
#include <string_view>

#include "tesk/data/scalar_grid.h"
#include "tesk/io/atomic_file.h"
#include "tesk/io/input_file.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// NRRD volumes: magic NRRD0001..NRRD0005, encodings raw, gzip and ascii,
// sample types signed and unsigned char, short and int, float and double (and their other
// NRRD spellings), little or big endian, dimension 1 to 3 (missing axes have
// one sample). Placement from "space directions" of any signs and "space
// origin" (an LPS "space" is turned into this program's RAS world, see
// grid_placement.h), else from "spacings". Samples keep their type, ascii
// data too: its values must be numbers the type holds.
// ParseNrrd reads data attached to the header; ParseNrrdFile also reads the
// "data file" a detached header (.nhdr) names, beside headerPath.
ParseResult<data::ScalarGrid> ParseNrrd(std::string_view bytes);
ParseResult<data::ScalarGrid> ParseNrrdFile(std::string_view bytes, const std::string& headerPath);
// Reads the open file (and the data file it names) from disk, raw samples
// straight into the grid's array.
ParseResult<data::ScalarGrid> LoadNrrdFile(InputFile& file);

// Writes the grid to file as a raw little-endian NRRD of the grid's sample
// type that the readers read back to an equal grid: the header, then the
// samples from their array in pieces, so a big volume is never copied
// whole. Returns false with error set when a write fails.
bool WriteNrrd(const data::ScalarGrid& grid, AtomicFile& file, std::string& error);

}  // namespace Qorn::io
