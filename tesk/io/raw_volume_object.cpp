/*
 * Turns the values of a scene object's inputs into a Request, a path, a RawVolumeLayout and any
 * complaint about them, and reads the file only when that Request differs from loaded_ or Reload
 * was fired. prepareUpdate publishes an empty or bad request at once; otherwise it returns a
 * computation that reads through ReadRawVolume holding only copies, and a commit that stores
 * loaded_ and sets the Grid and LoadError outputs. RegisterRawVolumeCreator adds the creator that
 * makes these objects.
 */
#include "tesk/io/raw_volume_object.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "tesk/io/input_file.h"
#include "tesk/io/raw_volume_format.h"
#include "tesk/objects/creator.h"
#include "tesk/values/number_list.h"

namespace Qorn {
namespace {

using data::SampleType;

struct SampleTypeEntry {
  const char* name;
  SampleType type;
};
// Order matters: the SampleType input's selected index is an index into this table, and index 0,
// UInt8, is the default.
constexpr SampleTypeEntry kSampleTypes[] = {
    {"UInt8", SampleType::kUint8},   {"Int8", SampleType::kInt8},   {"UInt16", SampleType::kUint16},
    {"Int16", SampleType::kInt16},   {"UInt32", SampleType::kUint32}, {"Int32", SampleType::kInt32},
    {"Float32", SampleType::kFloat}, {"Float64", SampleType::kDouble}};

VEnum SampleTypeChoice() {
  std::vector<std::string> names;
  for (const SampleTypeEntry& entry : kSampleTypes) names.push_back(entry.name);
  return VEnum(names, 0);
}

// "256 256 256" or "256x256x256": three whole counts of at least 1.
bool ParseDimensions(std::string text, std::array<int, 3>& counts) {
  // A copy is edited, so "256x256x256" becomes "256 256 256"; each count must be whole and from 1
  // to the largest int, so "256 256 1.5" or "0 8 8" is refused.
  std::replace_if(text.begin(), text.end(), [](char c) { return c == 'x' || c == 'X'; }, ' ');
  std::vector<double> numbers;
  if (!value_text::ParseNumberList(text, numbers) || numbers.size() != 3) return false;
  for (int axis = 0; axis < 3; ++axis) {
    const double number = numbers[axis];
    if (number < 1 || number > std::numeric_limits<int>::max() || number != std::floor(number)) return false;
    counts[axis] = static_cast<int>(number);
  }
  return true;
}

// Errors from reading gain the quoted path in front; a failure to open comes back as the file gave
// it.
io::ParseResult<data::ScalarGrid> ReadRawFile(const std::string& path, const io::RawVolumeLayout& layout) {
  io::InputFile file;
  std::string error;
  if (!file.open(path, error)) return io::ParseResult<data::ScalarGrid>::Failure(error);
  io::ByteSource source(file);
  auto result = io::ReadRawVolume(source, layout);
  if (!result.ok()) result.error = "'" + path + "': " + result.error;
  return result;
}

}  // namespace

RawVolumeObject::RawVolumeObject() {
  fileName_ = addInput<std::string>(kFileName, "",
                                    {.help = "The raw file this object reads; a relative name is taken from "
                                             "the current directory when it is set"});
  fileName_->properties().setValue("FilePath", MakeValue(true));
  dimensions_ = addInput<std::string>(kDimensions, "",
                                      {.help = "The samples along x, y and z, as \"X Y Z\" (or \"XxYxZ\")"});
  sampleType_ = addInput<VEnum>(kSampleType, SampleTypeChoice(), {.help = "The number type of each sample"});
  byteOrder_ = addInput<VEnum>(kByteOrder, VEnum({"LittleEndian", "BigEndian"}, 0),
                               {.help = "The order of the bytes of each sample"});
  // The input's bounds are the same 1..kMostRawComponents that RawVolumeLayoutFault accepts.
  components_ = addInput<int>(kComponents, 1,
                              {.help = "Samples per point: 1 for a scalar, 3 for a vector, up to 9 for a tensor",
                               .min = 1.0,
                               .max = static_cast<double>(io::kMostRawComponents)});
  spacing_ = addInput<VVector3>(kSpacing, VVector3{1, 1, 1}, {.help = "The distance between samples along x, y and z"});
  origin_ = addInput<VVector3>(kOrigin, VVector3{}, {.help = "Where the first sample lies"});
  headerBytes_ = addInput<int>(kHeaderBytes, 0,
                               {.help = "Bytes at the start of the file to pass over before the samples", .min = 0.0});
  addAction(kReload, {.help = "Reads the file again"});
  grid_ = addOutput<data::SharedScalarGrid>(kGrid, {}, {.help = "The volume read; empty when it could not be read"});
  error_ = addOutput<std::string>(kLoadError, "", {.help = "Why the file could not be read; empty when it was"});
}

void RawVolumeObject::actionFired(const std::string& input, const Tessel::StrongPtr<ValuePool>&) {
  // Only the flag is set: the next prepareUpdate reads even though the Request is unchanged, and
  // clears it.
  if (input == kReload) reloadRequested_ = true;
}

RawVolumeObject::Request RawVolumeObject::requestOf(const Tessel::StrongPtr<ValuePool>& context) const {
  Request request;
  request.path = fileName_->getTypedValue(context);
  io::RawVolumeLayout& layout = request.layout;
  // The field's name follows the path, so a renamed file reads as a new Request.
  layout.name = io::RawVolumeFieldName(request.path);
  // When Dimensions does not parse, this message stands: the layout check below runs only while no
  // message is set.
  if (!ParseDimensions(dimensions_->getTypedValue(context), layout.counts))
    request.error = "Dimensions must be three whole counts of at least 1, as \"X Y Z\"";
  // Clamped so any selected index reads inside kSampleTypes.
  const int type = std::clamp(sampleType_->getTypedValue(context).selected(), 0, static_cast<int>(std::size(kSampleTypes)) - 1);
  layout.type = kSampleTypes[type].type;
  layout.bigEndian = byteOrder_->getTypedValue(context).selected() == 1;
  layout.components = components_->getTypedValue(context);
  const VVector3 spacing = spacing_->getTypedValue(context);
  const VVector3 origin = origin_->getTypedValue(context);
  layout.spacing = {spacing.x, spacing.y, spacing.z};
  layout.origin = {origin.x, origin.y, origin.z};
  // A negative HeaderBytes is taken as 0 before the unsigned cast.
  layout.headerBytes = static_cast<std::uint64_t>(std::max(0, headerBytes_->getTypedValue(context)));
  if (request.error.empty())
    if (const std::string fault = io::RawVolumeLayoutFault(layout); !fault.empty()) request.error = "the layout is not readable: " + fault;
  return request;
}

UpdateComputation RawVolumeObject::prepareUpdate(const Tessel::StrongPtr<ValuePool>& context) {
  const Request request = requestOf(context);
  // Request compares every field, error included, so any changed input re-reads or re-publishes,
  // and a repeated one does nothing.
  if (request == loaded_ && !reloadRequested_) return {};
  reloadRequested_ = false;
  // An empty path publishes no grid and no error; a bad layout publishes its message without
  // touching the file. Both store the request, so the same inputs are not handled again until one
  // changes.
  if (request.path.empty() || !request.error.empty()) {
    loaded_ = request;
    publishGrid({}, request.path.empty() ? "" : request.error, context);
    return {};
  }
  // The strong pointer keeps the object alive while the computation and its commit are held.
  const Tessel::StrongPtr<RawVolumeObject> self(this);
  // A big file takes long to read: meanwhile the scene serves everyone else.
  return [self, request, context]() -> UpdateCommit {
    auto result = ReadRawFile(request.path, request.layout);
    // On failure the grid is empty and the error set; on success the error is empty.
    data::SharedScalarGrid grid = result.ok() ? data::Share(std::move(result.value)) : data::SharedScalarGrid();
    return [self, request, grid, error = std::move(result.error), context] {
      self->loaded_ = request;
      self->publishGrid(grid, error, context);
    };
  };
}

void RawVolumeObject::publishGrid(const data::SharedScalarGrid& grid, const std::string& error,
                              const Tessel::StrongPtr<ValuePool>& context) {
  grid_->setValue(grid, context);
  error_->setValue(error, context);
}

void RegisterRawVolumeCreator() {
  static std::once_flag once;
  // call_once makes repeated and concurrent calls register a single creator.
  std::call_once(once, [] {
    auto creator = Tessel::MakeStrong<VCreator>(
        CreatorInfo{kRawVolumeCreatorName, "RawVolume", "Files", "A volume read from a raw file of samples",
                    "Reads FileName, a file of bare samples with no header that says how they lie (a .raw or "
                    ".bin dump, a scanner's or a simulation's output): Dimensions (\"X Y Z\"), SampleType, "
                    "ByteOrder, Components per sample, Spacing, Origin and HeaderBytes to pass over say it. "
                    "Publishes the volume as its Grid output: one component is the grid's scalar, ready for "
                    "isosurfaces and slices; more become a vector or tensor field. LoadError says why a file "
                    "could not be read, e.g. when its size is not what the inputs make it. Raw files named "
                    "NAME_XxYxZ_TYPE.raw load without one, as Files/VolumeFile.",
                    3000,
                    {}},
        [](const VCreationRequest& request) {
          // Each request makes a fresh RawVolumeObject under the name it asks for.
          return Tessel::StrongPtr<VObject>(VObject::create<RawVolumeObject>(request.name));
        });
    VCreatorBase::registerCreator(creator);
  });
}

}  // namespace Qorn
