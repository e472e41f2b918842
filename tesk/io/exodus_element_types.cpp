#include "tesk/io/exodus_element_types.h"

#include <cctype>
#include <string>

namespace Qorn::io {
namespace {

using data::CellType;

// Exodus II numbers the corners of tetrahedra, hexahedra and pyramids as VTK
// does: the base counter-clockwise seen from the opposite corner or face
// (the library's own side lists agree: the hexahedron's bottom side is nodes
// 1 4 3 2, the tetrahedron's 1 3 2, the pyramid's base 1 4 3 2, each outward).
// Its wedge is the mirror of VTK's: its side 4, the triangle 1 3 2, faces
// outward, so nodes 1 2 3 turn towards the far triangle 4 5 6, where VTK's
// points 0 1 2 turn away from 3 4 5. Swapping the second and third node of
// both triangles gives VTK's order. Higher-order elements list their corner
// nodes first, in the linear element's order, so the first corners are used.
constexpr std::array<std::size_t, 8> kInOrder = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<std::size_t, 8> kWedgeToVtk = {0, 2, 1, 3, 5, 4, 6, 7};

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

std::optional<ExodusElementShape> ExodusElementShapeOf(std::string_view elementType) {
  const std::string name = UpperCase(elementType);
  const std::size_t letters = name.find_first_of("0123456789");
  const std::string topology = name.substr(0, letters);
  const std::string nodes = letters == std::string::npos ? std::string() : name.substr(letters);
  if (nodes.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;

  if (topology == "HEX" || topology == "HEXAHEDRON") return ExodusElementShape{CellType::kHexahedron, 8, kInOrder};
  if (topology == "TETRA" || topology == "TET") return ExodusElementShape{CellType::kTetra, 4, kInOrder};
  if (topology == "WEDGE") return ExodusElementShape{CellType::kWedge, 6, kWedgeToVtk};
  if (topology == "PYRAMID") return ExodusElementShape{CellType::kPyramid, 5, kInOrder};
  if (topology == "TRI" || topology == "TRIANGLE" || topology == "TRISHELL")
    return ExodusElementShape{CellType::kTriangle, 3, kInOrder};
  // A three-node shell is a triangular one.
  if (topology == "SHELL" && nodes == "3") return ExodusElementShape{CellType::kTriangle, 3, kInOrder};
  if (topology == "QUAD" || topology == "SHELL") return ExodusElementShape{CellType::kQuad, 4, kInOrder};
  return std::nullopt;
}

}  // namespace Qorn::io
