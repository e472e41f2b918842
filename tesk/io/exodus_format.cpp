/*
 * Reads Exodus II files through the Exodus II and netCDF libraries into unstructured cells or
 * their boundary surface. ReadCells drives each read under one global lock. It opens the file and
 * checks its counts and each block's claimed sizes against the file's size before allocating
 * anything. It then reads the node coordinates, the connectivity of blocks with a known element
 * shape, a BlockId cell array and, when the file has time steps, the chosen step's nodal and
 * element variables. Contents held in memory are first written to a temporary file, since the
 * library reads by name; SurfaceOf turns cells into a triangle mesh.
 */
#include "tesk/io/exodus_format.h"

#include <exodusII.h>
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>

#include "tesk/core/work_monitor.h"
#include "tesk/io/exodus_element_types.h"

namespace Qorn::io {
namespace {

using data::DataArray;
using data::SampleArray;
using data::SampleType;
using data::SharedDataArray;
using data::UnstructuredCells;
using data::Vec3;

// Both libraries keep global state (the open files, the last error, the
// options), so one read runs at a time.
std::mutex& LibraryMutex() {
  // A function-local static: created on first use, and the one mutex serves every reader in the
  // process.
  static std::mutex mutex;
  return mutex;
}

// The longest name the library hands back; longer ones it cuts.
constexpr std::size_t kNameBuffer = MAX_STR_LENGTH + 1;

// Deflate, which netCDF-4 files may compress their variables with, shrinks
// data at most 1032 times.
constexpr std::uint64_t kMostCompression = 1032;

// ex_get_err reports the last error the library recorded. A zero code means it recorded none; any
// other code is given to nc_strerror for its text.
std::string LibraryFault() {
  const char* message = nullptr;
  const char* function = nullptr;
  int code = 0;
  ex_get_err(&message, &function, &code);
  return code == 0 ? std::string("the Exodus II library failed") : std::string(nc_strerror(code));
}

// An Exodus II file open for reading, closed with it.
class ExodusFile {
 public:
  ExodusFile() = default;
  ExodusFile(const ExodusFile&) = delete;
  ExodusFile& operator=(const ExodusFile&) = delete;
  ~ExodusFile() {
    if (id_ >= 0) ex_close(id_);
  }

  // Opens path, whose size is fileSize, with every integer passed as 64 bits
  // and every real as a double.
  bool open(const std::string& path, std::uint64_t fileSize, std::string& error) {
    // Without EX_VERBOSE the library writes no messages and without
    // EX_ABORT it never ends the process; stdout is the server's channel.
    ex_opts(EX_DEFAULT);
    // Asks the library to hand back reals as 8-byte doubles whatever the file stores; fileWordSize
    // then says what the file itself stores.
    int computeWordSize = 8;
    int fileWordSize = 0;
    float version = 0.0f;
    id_ = ex_open(path.c_str(), EX_READ | EX_ALL_INT64_API, &computeWordSize, &fileWordSize, &version);
    if (id_ < 0) {
      error = "not an Exodus II file (" + LibraryFault() + ")";
      return false;
    }
    // A file of 4-byte words stores floats, and arrays made from it are float arrays; any other
    // word size is treated as doubles.
    floatSize_ = fileWordSize == 4 ? 4 : 8;
    // Whether bulk integers such as connectivity are stored in 64 bits decides how many bytes each
    // integer is taken to occupy in the size checks.
    intSize_ = (ex_int64_status(id_) & EX_BULK_INT64_DB) ? 8 : 4;
    int format = 0;
    const bool compressible = nc_inq_format(id_, &format) == NC_NOERR &&
                              (format == NC_FORMAT_NETCDF4 || format == NC_FORMAT_NETCDF4_CLASSIC);
    // capacity_ bounds how many bytes of data the file may claim to hold. For files that cannot be
    // compressed it is their size. For netCDF-4 files, which may deflate, it is 1032 times their
    // size unless that would overflow 64 bits, so a 1 MB netCDF-4 file may claim about 1 GB.
    capacity_ = compressible && fileSize <= std::numeric_limits<std::uint64_t>::max() / kMostCompression
                    ? fileSize * kMostCompression
                    : fileSize;
    return true;
  }

  int id() const { return id_; }
  bool storesFloats() const { return floatSize_ == 4; }
  // True when the file can hold count values of size bytes each (each of
  // them `per` times), with no product that could overflow.
  bool holds(std::uint64_t count, std::uint64_t size, std::uint64_t per = 1) const {
    // Dividing instead of multiplying cannot overflow. Example: capacity 1000 bytes, 100 nodes of
    // 3 doubles gives 1000 / 8 / 3 = 41 < 100, so the claim is refused. A per of 0 claims nothing
    // and always fits.
    return per == 0 || count <= capacity_ / size / per;
  }
  bool holdsReals(std::uint64_t count, std::uint64_t per = 1) const { return holds(count, floatSize_, per); }
  bool holdsIntegers(std::uint64_t count, std::uint64_t per = 1) const { return holds(count, intSize_, per); }

 private:
  int id_ = -1;
  std::uint64_t floatSize_ = 8;
  std::uint64_t intSize_ = 4;
  // Zero until open succeeds.
  std::uint64_t capacity_ = 0;
};

// The file's global sizes from its header; ReadCounts checks them all before any of them sizes a
// buffer.
struct Counts {
  std::int64_t dimensions = 0;
  std::int64_t nodes = 0;
  std::int64_t elements = 0;
  std::int64_t blocks = 0;
  std::int64_t steps = 0;
};

// The counts come from ex_get_init plus the number of time steps. Node-set and side-set counts and
// the title are read and dropped.
bool ReadCounts(const ExodusFile& file, Counts& counts, std::string& error) {
  char title[MAX_LINE_LENGTH + 1] = {};
  std::int64_t nodeSets = 0;
  std::int64_t sideSets = 0;
  if (ex_get_init(file.id(), title, &counts.dimensions, &counts.nodes, &counts.elements, &counts.blocks, &nodeSets,
                  &sideSets) < 0) {
    error = "cannot read its counts (" + LibraryFault() + ")";
    return false;
  }
  counts.steps = ex_inquire_int(file.id(), EX_INQ_TIME);
  if (counts.dimensions < 1 || counts.dimensions > 3) {
    error = "its points have " + std::to_string(counts.dimensions) + " coordinates; 1, 2 or 3 are read";
    return false;
  }
  if (counts.nodes < 0 || counts.elements < 0 || counts.blocks < 0 || counts.steps < 0) {
    error = "it claims a negative count of nodes, elements, blocks or time steps";
    return false;
  }
  // A surface indexes its vertices in 32 bits.
  if (counts.nodes > std::numeric_limits<std::uint32_t>::max()) {
    error = "it has " + std::to_string(counts.nodes) + " nodes; a surface is made of at most " +
            std::to_string(std::numeric_limits<std::uint32_t>::max());
    return false;
  }
  // Each node takes `dimensions` reals, each block one integer id and each step one real time. A
  // file too small for these claims is refused before any of them is allocated.
  const auto nodes = static_cast<std::uint64_t>(counts.nodes);
  if (!file.holdsReals(nodes, static_cast<std::uint64_t>(counts.dimensions)) ||
      !file.holdsIntegers(static_cast<std::uint64_t>(counts.blocks)) ||
      !file.holdsReals(static_cast<std::uint64_t>(counts.steps))) {
    error = "it claims " + std::to_string(counts.nodes) + " nodes, " + std::to_string(counts.blocks) +
            " element blocks and " + std::to_string(counts.steps) + " time steps, more than its size can hold";
    return false;
  }
  return true;
}

bool ReadPoints(const ExodusFile& file, const Counts& counts, std::vector<Vec3>& points, std::string& error) {
  const auto nodes = static_cast<std::size_t>(counts.nodes);
  std::vector<double> x(nodes, 0.0);
  // y and z stay empty for files of fewer dimensions, so null is passed for them and the missing
  // coordinates become 0. The doubles are narrowed to float in points.
  std::vector<double> y(counts.dimensions > 1 ? nodes : 0, 0.0);
  std::vector<double> z(counts.dimensions > 2 ? nodes : 0, 0.0);
  if (nodes > 0 && ex_get_coord(file.id(), x.data(), y.empty() ? nullptr : y.data(), z.empty() ? nullptr : z.data()) < 0) {
    error = "cannot read its node coordinates (" + LibraryFault() + ")";
    return false;
  }
  points.resize(nodes);
  for (std::size_t i = 0; i < nodes; ++i)
    points[i] = Vec3{static_cast<float>(x[i]), y.empty() ? 0.0f : static_cast<float>(y[i]),
                     z.empty() ? 0.0f : static_cast<float>(z[i])};
  return true;
}

// One element block, and where its elements went among the cells.
struct Block {
  std::int64_t id = 0;
  std::string elementType;
  std::int64_t elements = 0;
  std::int64_t nodesPerElement = 0;
  // Empty for element types without a surface or with an unknown name; such blocks add no cells.
  std::optional<ExodusElementShape> shape;
  // Index of the block's first cell among all cells, set by ReadConnectivity. Its elements occupy
  // cells firstCell to firstCell + elements - 1.
  std::size_t firstCell = 0;  // when shape is set
};

std::string BlockName(const Block& block) { return "element block " + std::to_string(block.id); }

// The library copies a block's element type name into a buffer of
// MAX_STR_LENGTH + 1 characters whatever its length, so a longer name (which
// no Exodus II writer writes, but a file may hold) would overrun it. Exodus
// II keeps the name of the block with index `ordinal` (from 0) as the
// attribute elem_type of the netCDF variable connect<ordinal + 1>; a block
// without elements has none, and the library then reads no name.
bool ElementTypeFits(const ExodusFile& file, std::size_t ordinal, std::string& error) {
  int variable = 0;
  const std::string connectivity = "connect" + std::to_string(ordinal + 1);
  // Without the variable or its attribute the library reads no name, so nothing can overrun.
  if (nc_inq_varid(file.id(), connectivity.c_str(), &variable) != NC_NOERR) return true;
  std::size_t length = 0;
  if (nc_inq_attlen(file.id(), variable, "elem_type", &length) != NC_NOERR) return true;
  std::string name(length, '\0');
  // A length of exactly MAX_STR_LENGTH + 1 still fits when its last character is a NUL terminator.
  // Anything longer is refused before ex_get_block copies it.
  const bool fits = length <= MAX_STR_LENGTH ||
                    (length == MAX_STR_LENGTH + 1 &&
                     nc_get_att_text(file.id(), variable, "elem_type", name.data()) == NC_NOERR && name.back() == '\0');
  if (!fits)
    error = "the element type name of its element block " + std::to_string(ordinal + 1) + " is " +
            std::to_string(length) + " characters long; Exodus II names hold at most " + std::to_string(MAX_STR_LENGTH);
  return fits;
}

bool ReadBlock(const ExodusFile& file, std::int64_t id, Block& block, std::string& error) {
  // Zero-filled so the copied name ends in a NUL within the array.
  char elementType[kNameBuffer + 1] = {};
  std::int64_t edgesPerElement = 0;
  std::int64_t facesPerElement = 0;
  std::int64_t attributes = 0;
  block.id = id;
  if (ex_get_block(file.id(), EX_ELEM_BLOCK, id, elementType, &block.elements, &block.nodesPerElement,
                   &edgesPerElement, &facesPerElement, &attributes) < 0) {
    error = "cannot read " + BlockName(block) + " (" + LibraryFault() + ")";
    return false;
  }
  block.elementType = elementType;
  block.shape = ExodusElementShapeOf(block.elementType);
  if (block.elements < 0 || block.nodesPerElement < 0) {
    error = BlockName(block) + " claims a negative count of elements or nodes per element";
    return false;
  }
  // Blocks without elements skip this check. Example: a HEX block of 4 nodes per element fails
  // here, since a hexahedron needs 8 corners.
  if (block.shape && block.elements > 0 && block.nodesPerElement < static_cast<std::int64_t>(block.shape->corners)) {
    error = BlockName(block) + " has " + block.elementType + " elements of " + std::to_string(block.nodesPerElement) +
            " nodes; they need at least " + std::to_string(block.shape->corners);
    return false;
  }
  return true;
}

// Appends the block's elements to cells, by their corner nodes.
bool ReadConnectivity(const ExodusFile& file, const Counts& counts, Block& block, UnstructuredCells& cells,
                      std::string& error) {
  const auto elements = static_cast<std::size_t>(block.elements);
  const auto perElement = static_cast<std::size_t>(block.nodesPerElement);
  // ReadCells has checked this product against the file's size before this allocation.
  std::vector<std::int64_t> connectivity(elements * perElement);
  if (!connectivity.empty() &&
      ex_get_conn(file.id(), EX_ELEM_BLOCK, block.id, connectivity.data(), nullptr, nullptr) < 0) {
    error = "cannot read the connectivity of " + BlockName(block) + " (" + LibraryFault() + ")";
    return false;
  }
  // Called only for blocks whose shape is set.
  const ExodusElementShape& shape = *block.shape;
  // Records where this block's cells begin, so element variables and BlockId can be placed later.
  block.firstCell = cells.cellCount();
  for (std::size_t element = 0; element < elements; ++element) {
    const std::int64_t* nodes = connectivity.data() + element * perElement;
    for (std::size_t corner = 0; corner < shape.corners; ++corner) {
      // cornerNodes says which node of the element is each corner. For a wedge listing nodes 10 11
      // 12 13 14 15, kWedgeToVtk gives corners 10 12 11 13 15 14, stored 0-based as 9 11 10 12 14
      // 13. Extra nodes of higher-order elements are never read.
      const std::int64_t node = nodes[shape.cornerNodes[corner]];
      // Nodes are 1-based in the file, and any out-of-range node fails the whole read. Because
      // ReadCounts bounds the node count to 32 bits, node - 1 always fits the uint32 cast.
      if (node < 1 || node > counts.nodes) {
        error = BlockName(block) + ": element " + std::to_string(element + 1) + " names node " + std::to_string(node) +
                ", but the nodes are numbered 1 to " + std::to_string(counts.nodes);
        return false;
      }
      cells.connectivity.push_back(static_cast<std::uint32_t>(node - 1));
    }
    cells.types.push_back(shape.type);
    // offsets began with 0 in ReadCells, so each element's entry marks one past its last corner.
    cells.offsets.push_back(cells.connectivity.size());
  }
  return true;
}

// A variable of the file as an array: one variable, or the two or three
// components of a vector (1-based variable indices, x first).
struct Field {
  std::string name;
  std::vector<int> variables;
  // A two-variable vector is padded to three components; its z is filled in when the values are
  // read.
  int components() const { return variables.size() == 1 ? 1 : 3; }
};

// The name of the vector whose x component is named `name`: name_x or name_X
// as simulation codes write them, nameX as VTK's writer does; empty when name
// is no x component.
std::string VectorNameOf(const std::string& name) {
  // Example: "vel_x" and "velX" both give "vel", while "x", "temp" and "_x" give empty, so none of
  // the last three starts a vector.
  if (name.size() < 2 || (name.back() != 'x' && name.back() != 'X')) return {};
  const std::size_t length = name.size() - (name[name.size() - 2] == '_' ? 2 : 1);
  return name.substr(0, length);
}

// How many variables from first on are the components of one vector: 3 for
// x, y and z components written alike, 2 for x and y alone in a flat file,
// else 0.
std::size_t VectorLength(const std::vector<std::string>& names, std::size_t first, bool planar) {
  const std::string& name = names[first];
  if (VectorNameOf(name).empty()) return 0;
  // stem keeps any separator and the case of its x, so "vel_x" looks for "vel_y" and "vel_z"
  // directly after it.
  const std::string stem = name.substr(0, name.size() - 1);
  const bool upper = name.back() == 'X';
  auto is = [&](std::size_t index, char axis) {
    return index < names.size() && names[index] == stem + static_cast<char>(upper ? axis - 'a' + 'A' : axis);
  };
  // Components must follow one another in x, y, z order. "vel_x" followed by "p" stays a scalar
  // named "vel_x".
  if (!is(first + 1, 'y')) return 0;
  if (is(first + 2, 'z')) return 3;
  // Without a z, x and y form a vector only when the file is two-dimensional.
  return planar ? 2 : 0;
}

// Example: {"temp", "vel_x", "vel_y", "vel_z", "p"} becomes temp (variable 1), vel (variables 2 to
// 4) and p (variable 5). Every name lands in exactly one field.
std::vector<Field> FieldsOf(const std::vector<std::string>& names, bool planar) {
  std::vector<Field> fields;
  for (std::size_t i = 0; i < names.size();) {
    const std::size_t length = std::max<std::size_t>(VectorLength(names, i, planar), 1);
    Field field;
    field.name = length == 1 ? names[i] : VectorNameOf(names[i]);
    for (std::size_t c = 0; c < length; ++c) field.variables.push_back(static_cast<int>(i + c + 1));
    fields.push_back(std::move(field));
    i += length;
  }
  return fields;
}

bool ReadVariableNames(const ExodusFile& file, ex_entity_type kind, std::vector<std::string>& names,
                       std::string& error) {
  int count = 0;
  // The count is checked against the file's size, taking each name as MAX_STR_LENGTH bytes, before
  // buffers are made for it.
  if (ex_get_variable_param(file.id(), kind, &count) < 0 || count < 0) {
    error = "cannot read how many variables it has (" + LibraryFault() + ")";
    return false;
  }
  if (!file.holds(static_cast<std::uint64_t>(count), MAX_STR_LENGTH)) {
    error = "it claims " + std::to_string(count) + " variables, more than its size can hold";
    return false;
  }
  // Each name gets kNameBuffer + 1 zeroed bytes, more than the longest name the library hands
  // back, so each ends in a NUL.
  std::vector<std::vector<char>> buffers(static_cast<std::size_t>(count), std::vector<char>(kNameBuffer + 1, '\0'));
  std::vector<char*> pointers;
  for (auto& buffer : buffers) pointers.push_back(buffer.data());
  if (count > 0 && ex_get_variable_names(file.id(), kind, count, pointers.data()) < 0) {
    error = "cannot read its variable names (" + LibraryFault() + ")";
    return false;
  }
  names.clear();
  for (const auto& buffer : buffers) names.emplace_back(buffer.data());
  return true;
}

// values (tuples interleaved) as an array in the file's word size.
SharedDataArray MakeArray(const std::string& name, int components, const std::vector<double>& values,
                          bool storesFloats) {
  auto array = std::make_shared<DataArray>();
  array->name = name;
  array->components = components;
  // The sample type follows the file's stored word size. Values are read as doubles and narrowed
  // when the file stores floats.
  array->values = SampleArray(storesFloats ? SampleType::kFloat : SampleType::kDouble, values.size());
  WithSamples(array->values, [&](auto samples) {
    using T = typename decltype(samples)::value_type;
    for (std::size_t i = 0; i < values.size(); ++i) samples[i] = static_cast<T>(values[i]);
  });
  return array;
}

// Reads component `component` of field's values of one object (a block, or
// all nodes) into the tuples of values from first on.
bool ReadComponent(const ExodusFile& file, int step, ex_entity_type kind, const Field& field, std::size_t component,
                   std::int64_t object, std::size_t count, std::vector<double>& values, std::size_t first,
                   std::string& error) {
  // The library fills `read` with count values of one component, which are scattered into values
  // at a stride of `components`. Example: component 1 (y) of a 3-component field with first 10
  // lands in values[31], values[34] and so on.
  std::vector<double> read(count);
  if (count > 0 && ex_get_var(file.id(), step, kind, field.variables[component], object,
                              static_cast<std::int64_t>(count), read.data()) < 0) {
    error = "cannot read the values of its variable '" + field.name + "' (" + LibraryFault() + ")";
    return false;
  }
  const auto components = static_cast<std::size_t>(field.components());
  for (std::size_t i = 0; i < count; ++i) values[(first + i) * components + component] = read[i];
  return true;
}

// Reads the variables of one time step (1-based, as the library counts) as
// arrays of the cells.
struct VariableReader {
  const ExodusFile& file;
  int step;
  WorkTracker& tracker;
  std::string& error;

  // Nodal variables are read for all nodes at once, as object 1. Components absent from the file
  // stay 0, which gives a flat vector its zero z.
  bool readNodal(const std::vector<Field>& fields, UnstructuredCells& cells) {
    const std::size_t nodes = cells.points.size();
    for (const Field& field : fields) {
      tracker.check();
      std::vector<double> values(nodes * static_cast<std::size_t>(field.components()), 0.0);
      for (std::size_t c = 0; c < field.variables.size(); ++c)
        if (!ReadComponent(file, step, EX_NODAL, field, c, 1, nodes, values, 0, error)) return false;
      cells.arrays.points.push_back(MakeArray(data::UniqueArrayName(field.name, cells.arrays.points),
                                              field.components(), values, file.storesFloats()));
      tracker.advance();
    }
    return true;
  }

  // truth[b * variables + v] tells whether block b has variable v + 1.
  bool readElement(const std::vector<Field>& fields, const std::vector<Block>& blocks, const std::vector<int>& truth,
                   std::size_t variables, UnstructuredCells& cells) {
    for (const Field& field : fields) {
      tracker.check();
      const int components = field.components();
      // Cells of blocks that lack a variable, per the truth table, keep NaN, so missing values are
      // told apart from zeros.
      std::vector<double> values(cells.cellCount() * static_cast<std::size_t>(components),
                                 std::numeric_limits<double>::quiet_NaN());
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        if (!block.shape) continue;
        bool read = false;
        for (std::size_t c = 0; c < field.variables.size(); ++c) {
          // truth is laid out block by block; variable indices are 1-based, hence the - 1.
          if (!truth[b * variables + static_cast<std::size_t>(field.variables[c] - 1)]) continue;
          if (!ReadComponent(file, step, EX_ELEM_BLOCK, field, c, block.id, static_cast<std::size_t>(block.elements),
                             values, block.firstCell, error))
            return false;
          read = true;
        }
        // A vector of a flat file has no z component: 0 where x or y was read.
        if (read && field.variables.size() == 2)
          for (std::size_t e = 0; e < static_cast<std::size_t>(block.elements); ++e)
            values[(block.firstCell + e) * 3 + 2] = 0.0;
      }
      cells.arrays.cells.push_back(MakeArray(data::UniqueArrayName(field.name, cells.arrays.cells), components,
                                             values, file.storesFloats()));
      tracker.advance();
    }
    return true;
  }
};

bool ReadTruthTable(const ExodusFile& file, std::size_t blocks, std::size_t variables, std::vector<int>& truth,
                    std::string& error) {
  // Checks blocks times variables integers against the file's size; the division in holds also
  // keeps that product from overflowing.
  if (!file.holdsIntegers(blocks, variables)) {
    error = "it claims " + std::to_string(variables) + " element variables in " + std::to_string(blocks) +
            " blocks, more than its size can hold";
    return false;
  }
  // Empty when there are no blocks or no element variables, and the library is then not asked.
  truth.assign(blocks * variables, 0);
  if (truth.empty()) return true;
  if (ex_get_truth_table(file.id(), EX_ELEM_BLOCK, static_cast<int>(blocks), static_cast<int>(variables),
                         truth.data()) < 0) {
    error = "cannot read which blocks have which variables (" + LibraryFault() + ")";
    return false;
  }
  return true;
}

bool ReadVariables(const ExodusFile& file, const Counts& counts, std::size_t step, const std::vector<Block>& blocks,
                   UnstructuredCells& cells, std::string& error) {
  std::vector<std::string> nodalNames;
  std::vector<std::string> elementNames;
  std::vector<int> truth;
  if (!ReadVariableNames(file, EX_NODAL, nodalNames, error) ||
      !ReadVariableNames(file, EX_ELEM_BLOCK, elementNames, error) ||
      !ReadTruthTable(file, blocks.size(), elementNames.size(), truth, error))
    return false;
  // Only a two-dimensional file may pair x and y components into a vector.
  const bool planar = counts.dimensions == 2;
  const std::vector<Field> nodalFields = FieldsOf(nodalNames, planar);
  const std::vector<Field> elementFields = FieldsOf(elementNames, planar);
  WorkTracker tracker(nodalFields.size() + elementFields.size(), "reading the Exodus II variables");
  // The library counts steps from 1, the callers from 0.
  VariableReader reader{file, static_cast<int>(step) + 1, tracker, error};
  return reader.readNodal(nodalFields, cells) &&
         reader.readElement(elementFields, blocks, truth, elementNames.size(), cells);
}

// Each cell's block id: int32 while every id fits, else double (exact to 2^53).
SharedDataArray BlockIdArray(const std::vector<Block>& blocks, std::size_t cellCount) {
  bool fitsInt32 = true;
  for (const Block& block : blocks)
    if (block.id < std::numeric_limits<std::int32_t>::min() || block.id > std::numeric_limits<std::int32_t>::max())
      fitsInt32 = false;
  auto array = std::make_shared<DataArray>();
  array->name = "BlockId";
  // Every cell came from a shaped block, so the loop below writes each sample.
  array->values = SampleArray(fitsInt32 ? SampleType::kInt32 : SampleType::kDouble, cellCount);
  WithSamples(array->values, [&](auto samples) {
    using T = typename decltype(samples)::value_type;
    for (const Block& block : blocks)
      if (block.shape)
        for (std::size_t e = 0; e < static_cast<std::size_t>(block.elements); ++e)
          samples[block.firstCell + e] = static_cast<T>(block.id);
  });
  return array;
}

// Lists blocks that hold elements but were skipped for lack of a surface shape; empty blocks are
// not named. Example: "left out (element types without a surface): element block 7 (BAR2, 40
// elements)".
std::string LeftOut(const std::vector<Block>& blocks) {
  std::string note;
  for (const Block& block : blocks) {
    if (block.shape || block.elements == 0) continue;
    note += (note.empty() ? "left out (element types without a surface): " : ", ") + BlockName(block) + " (" +
            (block.elementType.empty() ? std::string("no type") : block.elementType) + ", " +
            std::to_string(block.elements) + " elements)";
  }
  return note;
}

ParseResult<UnstructuredCells> ReadCells(InputFile& input, std::size_t step, std::string* note) {
  using Result = ParseResult<UnstructuredCells>;
  // Held for the whole read. The ExodusFile below is declared after the lock, so its destructor
  // closes the file before the lock is released.
  std::lock_guard<std::mutex> lock(LibraryMutex());
  std::string error;
  ExodusFile file;
  if (!file.open(input.path(), input.size(), error)) return Result::Failure(error);
  Counts counts;
  if (!ReadCounts(file, counts, error)) return Result::Failure(error);
  // A file without time steps still allows step 0, which then reads no variables.
  if (step >= static_cast<std::size_t>(std::max<std::int64_t>(counts.steps, 1)))
    return Result::Failure("it has " + std::to_string(counts.steps) + " time steps; step " + std::to_string(step) +
                           " was asked for (steps count from 0)");

  std::vector<std::int64_t> ids(static_cast<std::size_t>(counts.blocks));
  if (!ids.empty() && ex_get_ids(file.id(), EX_ELEM_BLOCK, ids.data()) < 0)
    return Result::Failure("cannot read its element block ids (" + LibraryFault() + ")");
  std::vector<Block> blocks(ids.size());
  std::uint64_t connectivitySize = 0;
  for (std::size_t b = 0; b < ids.size(); ++b) {
    // The name's length is checked before ReadBlock, whose library call copies the name into a
    // fixed buffer.
    if (!ElementTypeFits(file, b, error) || !ReadBlock(file, ids[b], blocks[b], error)) return Result::Failure(error);
    if (!blocks[b].shape) continue;
    const auto elements = static_cast<std::uint64_t>(blocks[b].elements);
    const auto perElement = static_cast<std::uint64_t>(blocks[b].nodesPerElement);
    // Checks both the block's own size and the running total of all connectivity before any of it
    // is read. The first check keeps elements * perElement from overflowing.
    if (!file.holdsIntegers(elements, perElement) || !file.holdsIntegers(connectivitySize + elements * perElement))
      return Result::Failure(BlockName(blocks[b]) + " claims " + std::to_string(blocks[b].elements) + " elements of " +
                             std::to_string(blocks[b].nodesPerElement) + " nodes, more than the file's size can hold");
    connectivitySize += elements * perElement;
  }

  UnstructuredCells cells;
  // One unit for the points and one per block.
  WorkTracker tracker(ids.size() + 1, "reading the Exodus II file");
  tracker.check();
  if (!ReadPoints(file, counts, cells.points, error)) return Result::Failure(error);
  tracker.advance();
  // Starts with 0 so that cell i spans connectivity from offsets[i] to offsets[i + 1].
  cells.offsets.push_back(0);
  for (Block& block : blocks) {
    tracker.check();
    if (block.shape && !ReadConnectivity(file, counts, block, cells, error)) return Result::Failure(error);
    tracker.advance();
  }
  // BlockId is the first cell array, ahead of any element variable.
  cells.arrays.cells.push_back(BlockIdArray(blocks, cells.cellCount()));
  if (counts.steps > 0 && !ReadVariables(file, counts, step, blocks, cells, error)) return Result::Failure(error);
  // note gets the list of left-out blocks, empty when there are none; it is written only when the
  // read gets this far.
  if (note) *note = LeftOut(blocks);
  Result result;
  result.value = std::move(cells);
  return result;
}

// Failures pass through unchanged. Cells whose boundary has no triangles make the surface a
// failure too.
ParseResult<data::TriangleMesh> SurfaceOf(ParseResult<UnstructuredCells> cells) {
  using Result = ParseResult<data::TriangleMesh>;
  if (!cells.ok()) return Result::Failure(std::move(cells.error));
  Result result;
  std::string error;
  if (!data::BoundarySurfaceOf(cells.value, result.value, error)) return Result::Failure(error);
  if (result.value.triangles.empty()) return Result::Failure("none of its elements has a surface");
  // When no scalar was chosen, the first single-component point array becomes it.
  if (result.value.scalarName.empty())
    for (const SharedDataArray& array : result.value.arrays.points)
      if (array->components == 1) {
        result.value.scalarName = array->name;
        break;
      }
  return result;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Puts the quoted path in front of a failure's message; a success passes unchanged.
template <class T>
ParseResult<T> NamingFile(const std::string& path, ParseResult<T> result) {
  if (!result.ok()) result.error = Quoted(path) + ": " + result.error;
  return result;
}

// Removes the file when it goes.
struct TemporaryFile {
  std::string path;
  // path is set only once a file exists, so a failed mkstemp leaves nothing to remove.
  ~TemporaryFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

bool WriteTemporaryCopy(std::string_view bytes, TemporaryFile& copy, std::string& error) {
  std::error_code code;
  // mkstemp replaces the six X with a unique suffix and creates the file, so two reads never share
  // a copy.
  std::string pattern = (std::filesystem::temp_directory_path(code) / "tesk-exodus-XXXXXX").string();
  const int descriptor = code ? -1 : mkstemp(pattern.data());
  if (descriptor < 0) {
    error = "cannot make a temporary file for the contents: " + std::string(std::strerror(errno));
    return false;
  }
  // Recorded before writing, so the copy is removed even when a write below fails.
  copy.path = pattern;
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than asked. The loop carries on from where it stopped, and calls
    // interrupted by a signal are retried.
    const ssize_t piece = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (piece < 0 && errno == EINTR) continue;
    if (piece <= 0) {
      error = "cannot write the contents to a temporary file: " + std::string(std::strerror(errno));
      ::close(descriptor);
      return false;
    }
    written += static_cast<std::size_t>(piece);
  }
  ::close(descriptor);
  return true;
}

}  // namespace

// The time of each step, in step order. Any failure to open or read gives an empty list, the same
// as a file without steps.
std::vector<double> ExodusStepTimes(const std::string& path) {
  InputFile input;
  std::string error;
  if (!input.open(path, error)) return {};
  // The file was opened as an InputFile first, outside the lock, for its size, which bounds the
  // count checks.
  std::lock_guard<std::mutex> lock(LibraryMutex());
  ExodusFile file;
  Counts counts;
  if (!file.open(path, input.size(), error) || !ReadCounts(file, counts, error)) return {};
  std::vector<double> times(static_cast<std::size_t>(counts.steps));
  if (!times.empty() && ex_get_all_times(file.id(), times.data()) < 0) return {};
  return times;
}

// A failure to open the path comes back as InputFile reports it; every later failure gets the path
// in front.
ParseResult<UnstructuredCells> ReadExodusCells(const std::string& path, std::size_t step, std::string* note) {
  InputFile input;
  std::string error;
  if (!input.open(path, error)) return ParseResult<UnstructuredCells>::Failure(error);
  return NamingFile(path, ReadCells(input, step, note));
}

ParseResult<data::TriangleMesh> ReadExodusStep(const std::string& path, std::size_t step, std::string* note) {
  InputFile input;
  std::string error;
  if (!input.open(path, error)) return ParseResult<data::TriangleMesh>::Failure(error);
  return NamingFile(path, SurfaceOf(ReadCells(input, step, note)));
}

// Reads step 0 and drops the note; errors are left without the path, which ReadDataFile adds.
ParseResult<data::TriangleMesh> LoadExodusFile(InputFile& file) { return SurfaceOf(ReadCells(file, 0, nullptr)); }

ParseResult<data::TriangleMesh> ParseExodusContents(std::string_view bytes) {
  // copy is declared before input, so input is destroyed first and the temporary file is removed
  // after it.
  TemporaryFile copy;
  InputFile input;
  std::string error;
  if (!WriteTemporaryCopy(bytes, copy, error) || !input.open(copy.path, error))
    return ParseResult<data::TriangleMesh>::Failure(error);
  return LoadExodusFile(input);
}

}  // namespace Qorn::io
