#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tesk/catalogue/builtin_creators.h"
#include "tesk/data/sample_array.h"
#include "tesk/io/file_data_object.h"
#include "tesk/io/loader.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"
#include "tests/support/scene_fixture.h"

namespace io_test {

using Qorn::SceneObjects;

inline Tessel::StrongPtr<Qorn::VObject> Find(const std::string& name) {
  return Tessel::DynamicCast<Qorn::VObject>(Qorn::VManagedObject::find(typeid(Qorn::VObject), name).lock());
}

// Every sample as a float, whatever the grid's type.
inline std::vector<float> SampleValues(const Qorn::data::SampleArray& samples) {
  std::vector<float> values;
  for (size_t i = 0; i < samples.size(); ++i) values.push_back(samples.value(i));
  return values;
}

// The process's resident memory and its peak since the peak was last reset, in KiB.
inline long StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a NIfTI-1 header says of its volume.
struct NiftiHeader {
  std::array<int16_t, 3> counts;
  int16_t datatype;  // 4 int16, 16 float32, ...
  int16_t bits_per_sample;
  std::array<float, 3> spacing;
  float slope = 0, intercept = 0;  // slope 0: the samples are not scaled
  float sform[3][4];
};

// A NIfTI-1 file as scanners' converters write it: the 348-byte header with
// its sform, four bytes of extension flag, then samples from offset 352.
inline std::string NiftiFile(const NiftiHeader& header, const std::string& samples) {
  std::string bytes(352, '\0');
  auto put = [&bytes](size_t offset, auto value) { std::memcpy(bytes.data() + offset, &value, sizeof value); };
  put(0, int32_t{348});
  const int16_t dims[8] = {3, header.counts[0], header.counts[1], header.counts[2], 1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) put(40 + 2 * i, dims[i]);
  put(70, header.datatype);
  put(72, header.bits_per_sample);
  const float pixdim[4] = {1, header.spacing[0], header.spacing[1], header.spacing[2]};
  for (int i = 0; i < 4; ++i) put(76 + 4 * i, pixdim[i]);
  put(108, 352.0f);  // vox_offset
  put(112, header.slope);
  put(116, header.intercept);
  put(254, int16_t{1});  // sform_code
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) put(280 + 16 * r + 4 * c, header.sform[r][c]);
  std::memcpy(bytes.data() + 344, "n+1\0", 4);
  return bytes + samples;
}

// A scene test with the built-in and file creators registered (once per
// process; they stay) and a fresh temporary directory.
class IoSceneTest : public tesk::test::SceneTest {
 protected:
  void SetUp() override {
    Qorn::RegisterBuiltinCreators();
    Qorn::RegisterFileCreators();
    dir_ = std::filesystem::temp_directory_path() /
           ("tesk_io_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    tesk::test::SceneTest::TearDown();
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes bytes as the file name, expects loading it to fail and returns why.
  std::string LoadError(const std::string& name, const std::string& bytes) {
    WriteFile(Path(name), bytes);
    Qorn::VLoader::LoadSuccess result;
    EXPECT_FALSE(Qorn::VLoader::Load(result, {Path(name)}, ""));
    return result.error;
  }

  std::filesystem::path dir_;
};

}  // namespace io_test
