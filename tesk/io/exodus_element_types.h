#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "tesk/data/unstructured_cells.h"

namespace Qorn::io {

// How the elements of an Exodus II block become cells: their cell type, how
// many of their nodes are corners, and which node each corner is, in the
// order the cell type numbers its points.
struct ExodusElementShape {
  data::CellType type;
  std::size_t corners;
  std::array<std::size_t, 8> cornerNodes;  // the first `corners` are used
};

// The shape of an element type name as Exodus II files write it, in any case
// and with or without its node count ("HEX", "hex8", "HEX20", "TETRA10",
// "SHELL4", "TRISHELL6", ...): the volume and surface elements, by their
// corner nodes. Empty for the types without a surface (BAR, BEAM, TRUSS,
// SPHERE, CIRCLE, NSIDED, NFACED, ...) and for names it does not know.
std::optional<ExodusElementShape> ExodusElementShapeOf(std::string_view elementType);

}  // namespace Qorn::io
