// The Exodus II reader on valid Exodus II files of every shape: the bytes
// choose what a file holds (counts, element types, connectivity that may name
// nodes that do not exist, variable names, truth tables, times, word and
// integer sizes, classic or netCDF-4 storage),
// the Exodus II library writes it, and the reader reads it. Bytes go into the
// file through the libraries only: the netCDF library is not ours to fuzz, and
// may fail on garbage in ways no reader of it can prevent. Beyond what the
// Exodus II library writes, the first block's element type name may be made
// longer than Exodus II allows, through netCDF.
#include <exodusII.h>
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tesk/data/triangle_mesh.h"
#include "tesk/io/exodus_format.h"

namespace {

// Takes values from the front of the bytes; zeros once they run out.
class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A value from 0 to most.
  int upTo(int most) { return byte() % (most + 1); }
  std::int64_t integer() {
    std::int64_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return static_cast<std::int32_t>(value);
  }
  double real() {
    // Mostly small exact values; now and then any double, NaN and infinities included.
    if (byte() % 8 != 0) return (static_cast<int>(byte()) - 128) / 4.0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  std::string text(std::size_t longest) {
    std::string text;
    for (std::size_t length = byte() % (longest + 1); text.size() < length;) text += static_cast<char>(byte() % 95 + 32);
    return text;
  }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& choices) {
    return choices[byte() % N];
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr std::array<const char*, 18> kElementTypes = {
    "HEX8", "HEX20", "hex", "TETRA4", "TETRA10", "TET4", "WEDGE6", "PYRAMID5", "TRI3",
    "QUAD4", "SHELL4", "SHELL3", "TRISHELL6", "BAR2", "SPHERE", "NSIDED", "CIRCLE", "UNKNOWN"};
constexpr std::array<int, 9> kNodesPerElement = {1, 2, 3, 4, 5, 6, 8, 10, 20};
constexpr std::array<const char*, 12> kVariableNames = {"v_x", "v_y", "v_z", "v_X", "v_Y", "v_Z",
                                                       "vX", "vY", "vZ", "t", "BlockId", ""};

struct Block {
  std::int64_t id;
  std::string type;
  std::int64_t nodesPerElement;
  std::vector<std::int64_t> connectivity;
  std::int64_t elements() const { return nodesPerElement ? std::int64_t(connectivity.size()) / nodesPerElement : 0; }
};

struct Model {
  int dimensions = 3;
  int wordSize = 8;
  bool integers64 = false;
  bool netcdf4 = false;
  std::vector<double> coordinates[3];
  std::vector<Block> blocks;
  std::vector<std::string> nodalNames;
  std::vector<std::string> elementNames;
  std::vector<int> truth;
  std::vector<double> times;
  std::size_t step = 0;
  std::string longElementType;  // empty: as written
};

std::vector<std::string> Names(FuzzBytes& bytes) {
  std::vector<std::string> names(static_cast<std::size_t>(bytes.upTo(5)));
  for (std::string& name : names) name = bytes.byte() % 4 ? bytes.pick(kVariableNames) : bytes.text(40);
  return names;
}

Model ModelOf(FuzzBytes& bytes) {
  Model model;
  model.dimensions = bytes.upTo(2) + 1;
  model.wordSize = bytes.byte() % 2 ? 4 : 8;
  model.integers64 = bytes.byte() % 2;
  model.netcdf4 = bytes.byte() % 4 == 0;
  const int nodes = bytes.upTo(40);
  for (int axis = 0; axis < model.dimensions; ++axis)
    for (int n = 0; n < nodes; ++n) model.coordinates[axis].push_back(bytes.real());
  std::set<std::int64_t> ids;
  for (int b = bytes.upTo(4); b > 0; --b) {
    Block block;
    block.id = bytes.byte() % 4 ? bytes.upTo(20) : bytes.integer();
    if (!ids.insert(block.id).second) continue;
    block.type = bytes.byte() % 8 ? bytes.pick(kElementTypes) : bytes.text(32);
    block.nodesPerElement = bytes.pick(kNodesPerElement);
    const int elements = bytes.upTo(12);
    for (int i = 0; i < elements * block.nodesPerElement; ++i) {
      // Mostly nodes that exist; now and then 0, a negative, or one past the last.
      const int pick = bytes.byte();
      block.connectivity.push_back(pick < 240 || nodes == 0 ? pick % std::max(nodes, 1) + 1
                                                            : std::array<std::int64_t, 3>{0, -pick, nodes + 1}[pick % 3]);
    }
    model.blocks.push_back(std::move(block));
  }
  model.nodalNames = Names(bytes);
  model.elementNames = Names(bytes);
  for (std::size_t i = 0; i < model.blocks.size() * model.elementNames.size(); ++i) model.truth.push_back(bytes.byte() % 4 != 0);
  for (int t = bytes.upTo(3); t > 0; --t) model.times.push_back(bytes.real());
  model.step = static_cast<std::size_t>(bytes.upTo(static_cast<int>(model.times.size()) + 1));
  if (bytes.byte() % 8 == 0) model.longElementType = std::string(static_cast<std::size_t>(bytes.upTo(255)), 'Q') + "HEX";
  return model;
}

std::vector<char*> Pointers(std::vector<std::string>& names) {
  std::vector<char*> pointers;
  for (std::string& name : names) pointers.push_back(name.data());
  return pointers;
}

// Writes the model as Exodus II; false when the library refuses it.
bool Write(Model& model, const std::string& path) {
  int computeWordSize = 8;
  int fileWordSize = model.wordSize;
  const int mode = EX_CLOBBER | EX_ALL_INT64_API | (model.integers64 ? EX_ALL_INT64_DB : 0) |
                   (model.netcdf4 ? EX_NETCDF4 : 0);
  const int id = ex_create(path.c_str(), mode, &computeWordSize, &fileWordSize);
  if (id < 0) return false;
  const auto nodes = static_cast<std::int64_t>(model.coordinates[0].size());
  std::int64_t elements = 0;
  for (const Block& block : model.blocks) elements += block.elements();
  bool written =
      ex_put_init(id, "fuzz", model.dimensions, nodes, elements, static_cast<std::int64_t>(model.blocks.size()), 0, 0) >= 0;
  if (written && nodes > 0)
    written = ex_put_coord(id, model.coordinates[0].data(), model.dimensions > 1 ? model.coordinates[1].data() : nullptr,
                           model.dimensions > 2 ? model.coordinates[2].data() : nullptr) >= 0;
  for (const Block& block : model.blocks) {
    if (!written) break;
    written = ex_put_block(id, EX_ELEM_BLOCK, block.id, block.type.c_str(), block.elements(), block.nodesPerElement, 0,
                           0, 0) >= 0 &&
              (block.connectivity.empty() ||
               ex_put_conn(id, EX_ELEM_BLOCK, block.id, block.connectivity.data(), nullptr, nullptr) >= 0);
  }
  const int nodal = static_cast<int>(model.nodalNames.size());
  const int element = static_cast<int>(model.elementNames.size());
  if (written && nodal > 0)
    written = ex_put_variable_param(id, EX_NODAL, nodal) >= 0 &&
              ex_put_variable_names(id, EX_NODAL, nodal, Pointers(model.nodalNames).data()) >= 0;
  if (written && element > 0)
    written = ex_put_variable_param(id, EX_ELEM_BLOCK, element) >= 0 &&
              ex_put_variable_names(id, EX_ELEM_BLOCK, element, Pointers(model.elementNames).data()) >= 0 &&
              (model.blocks.empty() || ex_put_truth_table(id, EX_ELEM_BLOCK, static_cast<int>(model.blocks.size()),
                                                          element, model.truth.data()) >= 0);
  for (int step = 1; written && step <= static_cast<int>(model.times.size()); ++step) {
    written = ex_put_time(id, step, &model.times[static_cast<std::size_t>(step - 1)]) >= 0;
    std::vector<double> values(static_cast<std::size_t>(nodes));
    for (int v = 1; written && v <= nodal && nodes > 0; ++v) {
      for (std::size_t n = 0; n < values.size(); ++n) values[n] = v * 100.0 + step * 10.0 + static_cast<double>(n);
      written = ex_put_var(id, step, EX_NODAL, v, 1, nodes, values.data()) >= 0;
    }
    for (std::size_t b = 0; written && b < model.blocks.size(); ++b)
      for (int v = 1; written && v <= element; ++v) {
        const Block& block = model.blocks[b];
        if (block.elements() == 0 || !model.truth[b * model.elementNames.size() + static_cast<std::size_t>(v - 1)])
          continue;
        std::vector<double> blockValues(static_cast<std::size_t>(block.elements()), v + step * 0.5);
        written = ex_put_var(id, step, EX_ELEM_BLOCK, v, block.id, block.elements(), blockValues.data()) >= 0;
      }
  }
  written = ex_close(id) >= 0 && written;
  if (!written || model.longElementType.empty()) return written;
  int file = 0;
  int variable = 0;
  const std::string& name = model.longElementType;
  if (nc_open(path.c_str(), NC_WRITE, &file) != NC_NOERR) return false;
  written = nc_redef(file) == NC_NOERR && nc_inq_varid(file, "connect1", &variable) == NC_NOERR &&
            nc_put_att_text(file, variable, "elem_type", name.size() + 1, name.c_str()) == NC_NOERR;
  return nc_close(file) == NC_NOERR && written;
}

// A mesh the reader accepted must be whole: triangles that name vertices,
// an array tuple per vertex or per triangle, and each triangle's block one
// the file has.
bool Usable(const Qorn::data::TriangleMesh& mesh, const Model& model) {
  if (!Qorn::data::IsWellFormed(mesh) || mesh.triangles.empty()) return false;
  const Qorn::data::DataArray* blockIds = mesh.arrays.findCell("BlockId");
  if (!blockIds || blockIds->tuples() != mesh.triangles.size()) return false;
  for (std::size_t t = 0; t < blockIds->tuples(); ++t) {
    const double id = blockIds->values.type() == Qorn::data::SampleType::kInt32
                          ? blockIds->values.as<std::int32_t>()[t]
                          : blockIds->values.as<double>()[t];
    if (std::none_of(model.blocks.begin(), model.blocks.end(), [&](const Block& b) { return double(b.id) == id; }))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes bytes(data, size);
  Model model = ModelOf(bytes);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("fuzz_exodus_" + std::to_string(getpid()) + ".e")).string();
  if (Write(model, path)) {
    const auto times = Qorn::io::ExodusStepTimes(path);
    if (times.size() != model.times.size()) __builtin_trap();
    std::string note;
    const auto read = Qorn::io::ReadExodusStep(path, model.step, &note);
    if (read.ok() ? !Usable(read.value, model) : read.error.find(path) == std::string::npos) __builtin_trap();
    if (model.step > std::max<std::size_t>(model.times.size(), 1) - 1 && read.ok()) __builtin_trap();
  }
  std::remove(path.c_str());
  return 0;
}
