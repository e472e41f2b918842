#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "tesk/data/sample_array.h"
#include "tesk/io/grid_placement.h"

namespace Qorn::io {

// Reads the next bytes of a volume's data into `into`: all of them, or as
// many as the data still holds, saying how many in got. Returns false with
// error set when the data cannot be read.
using ReadPiece = std::function<bool(std::span<std::byte> into, std::size_t& got, std::string& error)>;

// Reads a volume's samples, in the file's order, into samples, which
// placement laid out: straight into their array when the file's order is
// the grid's, otherwise up to 16 MiB at a time, each piece put in place.
// Each sample's bytes are turned around when swap. got says how many bytes
// read gave: fewer than the samples take only where the data ended early.
bool ReadPlacedSamples(GridPlacement& placement, data::SampleArray& samples, bool swap, const ReadPiece& read,
                       std::uint64_t& got, std::string& error);

// Turns the bytes of every sample around, in place.
void SwapSampleBytes(data::SampleArray& samples);
void SwapSampleBytes(std::span<std::byte> bytes, data::SampleType type);

}  // namespace Qorn::io
