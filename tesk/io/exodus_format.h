#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tesk/data/triangle_mesh.h"
#include "tesk/data/unstructured_cells.h"
#include "tesk/io/input_file.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// Exodus II files (.e, .ex2, .exo, .g), the finite element results of
// simulation codes, read through the Exodus II library. What a file shows is
// the boundary surface of all its element blocks at one time step, with
// - a cell array "BlockId" (int32; double for ids beyond 32 bits): the id of
//   the block each triangle's element belongs to,
// - the nodal variables as point arrays and the element variables as cell
//   arrays, in the file's word size (float or double); an element of a block
//   the file gives no value of a variable (its truth table) holds NaN,
// - the components of a vector, consecutive variables written as name_x,
//   name_y, name_z (or _X, _Y, _Z, or nameX, nameY, nameZ as VTK writes them;
//   x and y alone in a two-dimensional file, z then 0), joined into one
//   three-component array named name.
// The active scalar is the first one-component point array. Tetrahedra,
// hexahedra, wedges, pyramids, triangles and quadrilaterals (shells included)
// are read, higher-order ones by their corner nodes; blocks of other types
// (bars, spheres, polyhedra) are left out and, unless empty, named in `note`
// (when given; empty when nothing was left out).
// Sizes are checked against the file's before anything is allocated. Reads
// report their progress to this thread's work monitor, between blocks and
// variables, and throw WorkCancelled when it is cancelled. The libraries
// print nothing. Reads from several threads take turns: the Exodus II and
// netCDF libraries are not made for concurrent use.

// The times of the file's time steps, in order; empty when it has none or
// cannot be read.
std::vector<double> ExodusStepTimes(const std::string& path);

// The surface of the file at time step `step` (from 0; a file without time
// steps has step 0, its geometry, without variables). Errors name the file
// and what is wrong with it.
ParseResult<data::TriangleMesh> ReadExodusStep(const std::string& path, std::size_t step, std::string* note = nullptr);

// The elements of the file at time step `step` as unstructured cells, before
// their surface is taken: one cell per element read, with the arrays above
// per point and per cell.
ParseResult<data::UnstructuredCells> ReadExodusCells(const std::string& path, std::size_t step,
                                                     std::string* note = nullptr);

// ReadExodusStep's step 0 of an open file, or of a file's contents held in
// memory (the library reads files only, so they are written to a temporary
// file first), for the data formats. Their errors do not name the file.
ParseResult<data::TriangleMesh> LoadExodusFile(InputFile& file);
ParseResult<data::TriangleMesh> ParseExodusContents(std::string_view bytes);

}  // namespace Qorn::io
