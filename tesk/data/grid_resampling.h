#pragma once

#include <memory>

#include "tesk/data/scalar_grid.h"

namespace Qorn::data {

// The grid on a uniform lattice, for filters that need one: a uniform grid
// is returned as it is; a rectilinear or curvilinear grid is resampled
// (trilinearly, every field with it) onto the lattice over its bounds whose
// spacing is its finest along each axis, at most 4 times its own sample
// count along an axis and 2^28 samples in all (coarser where that would be
// exceeded). Samples of the lattice that fall outside a curvilinear grid's
// cells are NaN in floating fields and 0 in integer ones. Null stays null.
std::shared_ptr<const ScalarGrid> UniformGridOf(const std::shared_ptr<const ScalarGrid>& grid);

}  // namespace Qorn::data
