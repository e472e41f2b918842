#pragma once

#include <string_view>

#include "tesk/data/scalar_grid.h"
#include "tesk/io/input_file.h"
#include "tesk/io/parse_result.h"

namespace Qorn::io {

// NIfTI-1 volumes in one file (.nii, or gzip-compressed .nii.gz), either
// byte order: sample types uint8, int8, int16, uint16, int32, uint32,
// float32 and float64, kept in their type; scaled by scl_slope and
// scl_inter into floats when the slope is set and not the identity. Placement from the sform when its code is set, else from the qform,
// else the voxel sizes alone; world coordinates are NIfTI's own (RAS, see
// grid_placement.h). Of a series of volumes (a fourth dimension) the first
// is read.
ParseResult<data::ScalarGrid> ParseNifti(std::string_view bytes);
// Reads the open file from disk, its samples straight into the grid's array
// (inflated into it, for a compressed file).
ParseResult<data::ScalarGrid> LoadNiftiFile(InputFile& file);

}  // namespace Qorn::io
