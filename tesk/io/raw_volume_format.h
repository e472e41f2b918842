#pragma once

#include <string>
#include <string_view>

#include "tesk/data/scalar_grid.h"
#include "tesk/io/input_file.h"
#include "tesk/io/parse_result.h"
#include "tesk/io/raw_volume_layout.h"

namespace Qorn::io {

// Bare raw volumes (.raw): samples without a header, laid out as the file's
// name or the text beside it says (see RawVolumeLayoutOf; the text is read
// from NAME.raw.txt, else NAME.txt). A file whose layout neither tells fails
// with an error that names the Files/RawVolume creator, which reads any
// layout. ParseRawVolumeFile reads bytes already in memory, path naming the
// file they came from; LoadRawVolumeFile reads the open file.
ParseResult<data::ScalarGrid> ParseRawVolumeFile(std::string_view bytes, const std::string& path);
ParseResult<data::ScalarGrid> LoadRawVolumeFile(InputFile& file);

// Reads the samples source holds as layout says. The source must hold the
// header and the samples exactly, else the error names both sizes. One
// component becomes the grid's active scalar named layout.name; more become
// a point array of that name with no active scalar. The samples go from the
// source straight into their array, a piece at a time (progress reported to
// this thread's work monitor, WorkCancelled thrown when it is cancelled),
// and are turned to this machine's byte order in place.
ParseResult<data::ScalarGrid> ReadRawVolume(ByteSource& source, const RawVolumeLayout& layout);

}  // namespace Qorn::io
