#pragma once

#include <string>

#include "tesk/data/shared_data.h"
#include "tesk/io/raw_volume_layout.h"
#include "tesk/objects/object.h"
#include "tesk/values/enum_value.h"
#include "tesk/values/parameter.h"
#include "tesk/values/vector3.h"

namespace Qorn {

// A scene object that reads a raw volume file of any layout, which its
// inputs describe: FileName, Dimensions ("X Y Z"), SampleType, ByteOrder,
// Components per sample, Spacing, Origin and HeaderBytes to pass over. It
// publishes the volume as its Grid output (one component: the active
// scalar; more: a point array, named after the file) and says in LoadError
// why it could not, e.g. when the file's size is not what the inputs make
// it. Changing any input (or firing Reload) reads the file again on the
// next update, without the scene lock.
class RawVolumeObject : public VObject {
 public:
  static constexpr const char* kFileName = "FileName";
  static constexpr const char* kDimensions = "Dimensions";
  static constexpr const char* kSampleType = "SampleType";
  static constexpr const char* kByteOrder = "ByteOrder";
  static constexpr const char* kComponents = "Components";
  static constexpr const char* kSpacing = "Spacing";
  static constexpr const char* kOrigin = "Origin";
  static constexpr const char* kHeaderBytes = "HeaderBytes";
  static constexpr const char* kReload = "Reload";
  static constexpr const char* kGrid = "Grid";
  static constexpr const char* kLoadError = "LoadError";

  RawVolumeObject();

  UpdateComputation prepareUpdate(const Tessel::StrongPtr<ValuePool>& context) override;
  void actionFired(const std::string& input, const Tessel::StrongPtr<ValuePool>& context) override;

 private:
  // What the inputs ask to read; error says what is wrong with them.
  struct Request {
    std::string path;
    io::RawVolumeLayout layout;
    std::string error;
    friend bool operator==(const Request&, const Request&) = default;
  };
  Request requestOf(const Tessel::StrongPtr<ValuePool>& context) const;
  void publishGrid(const data::SharedScalarGrid& grid, const std::string& error, const Tessel::StrongPtr<ValuePool>& context);

  Tessel::StrongPtr<VValueParameter<std::string>> fileName_;
  Tessel::StrongPtr<VValueParameter<std::string>> dimensions_;
  Tessel::StrongPtr<VValueParameter<VEnum>> sampleType_;
  Tessel::StrongPtr<VValueParameter<VEnum>> byteOrder_;
  Tessel::StrongPtr<VValueParameter<int>> components_;
  Tessel::StrongPtr<VValueParameter<VVector3>> spacing_;
  Tessel::StrongPtr<VValueParameter<VVector3>> origin_;
  Tessel::StrongPtr<VValueParameter<int>> headerBytes_;
  Tessel::StrongPtr<VValueParameter<data::SharedScalarGrid>> grid_;
  Tessel::StrongPtr<VValueParameter<std::string>> error_;
  Request loaded_;  // what the Grid output was read from; guarded by the scene lock
  bool reloadRequested_ = false;
};

// The registered name of the creator of raw volume objects.
inline constexpr const char* kRawVolumeCreatorName = "Files/RawVolume";

// Registers that creator. Safe to call more than once and from several
// threads: it registers once per process.
void RegisterRawVolumeCreator();

}  // namespace Qorn
