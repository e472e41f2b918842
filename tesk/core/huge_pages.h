#pragma once

#include <cstddef>

namespace Qorn {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages. Call it on a fresh, untouched allocation of many
// megabytes: touching it then costs one fault per 2 MiB instead of one per
// 4 KiB, which makes a large array's first pass several times faster.
// Changes nothing the program can observe; does nothing where unsupported.
void PreferHugePages(void* data, std::size_t bytes);

}  // namespace Qorn
