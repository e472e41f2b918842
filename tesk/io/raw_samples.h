#pragma once

#include <cstdint>
#include <string>

#include "tesk/data/sample_array.h"
#include "tesk/io/input_file.h"

namespace Qorn::io {

// Fills samples with their bytes as the source holds them from offset on,
// turning each around when the file's byte order is not this machine's.
// Returns false with error set when the source ends first.
bool ReadRawSamples(ByteSource& source, std::uint64_t offset, bool swap, data::SampleArray& samples, std::string& error);

// Turns the bytes of every sample around, in place.
void SwapSampleBytes(data::SampleArray& samples);

}  // namespace Qorn::io
