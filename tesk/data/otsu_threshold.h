#pragma once

#include "tesk/data/scalar_grid.h"

namespace Qorn::data {

// The threshold that best splits the grid's samples into two classes (Otsu's
// method over a 256-bin histogram between the smallest and largest sample:
// the level that maximises the variance between the classes). In a scan it
// separates tissue from background. NaN samples are ignored; a grid of one
// value (or none) gives that value (or 0).
float OtsuThreshold(const ScalarGrid& grid);

}  // namespace Qorn::data
