#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tesk/io/parse_result.h"

namespace Qorn::io {

// One dataset of a ParaView collection: the time it shows, its file as the
// collection writes it (relative to the collection's folder unless
// absolute) and its part number (0 when not given).
struct PvdEntry {
  double time = 0;
  std::string file;
  int part = 0;
};

// The DataSet entries of a .pvd file's Collection, sorted by time (entries
// of one time keep their order). Returns an error for text that is not such
// a collection, or an entry without a file or with a bad time or part.
ParseResult<std::vector<PvdEntry>> ParsePvdCollection(std::string_view bytes);

}  // namespace Qorn::io
