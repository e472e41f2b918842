#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tesk/data/sample_array.h"
#include "tesk/data/vec3.h"
#include "tesk/io/internal/vtk_cursor.h"

namespace Qorn::io::internal {

// The sample type that holds values of a VTK type name exactly: 'long' and
// the other 64-bit integers become doubles (refused beyond 2^53, where a
// double would round them), 'bit' bytes of 0 or 1. None for names that are
// not number types.
std::optional<data::SampleType> VtkSampleType(std::string_view type);

// Reads count values of the VTK type `type` that start at the cursor, in
// the file's encoding, into values (of VtkSampleType(type)). Binary values
// go straight into their array and are turned to the machine's byte order
// there. The count is checked against what the file can still hold before
// anything is allocated. Messages name each bad value as "<noun> <index>".
std::optional<std::string> ReadVtkValues(VtkCursor& cursor, std::string_view type, std::uint64_t count,
                                         const std::string& noun, data::SampleArray& values);

// Passes over count values of type.
std::optional<std::string> SkipVtkValues(VtkCursor& cursor, std::string_view type, std::uint64_t count,
                                         const std::string& what);

// Reads the point list that follows a "POINTS n type" keyword (the keyword read).
std::optional<std::string> ReadVtkPoints(VtkCursor& cursor, std::vector<data::Vec3>& points);

// Value i of an array of whole numbers, when it is one from 0 to below limit.
std::optional<std::uint64_t> VtkIndexAt(const data::SampleArray& values, std::size_t i, std::uint64_t limit);

}  // namespace Qorn::io::internal
