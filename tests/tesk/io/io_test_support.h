#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tesk/catalogue/builtin_creators.h"
#include "tesk/io/file_data_object.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"
#include "tests/support/scene_fixture.h"

namespace io_test {

using Qorn::SceneObjects;

inline Tessel::StrongPtr<Qorn::VObject> Find(const std::string& name) {
  return Tessel::DynamicCast<Qorn::VObject>(Qorn::VManagedObject::find(typeid(Qorn::VObject), name).lock());
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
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

  std::filesystem::path dir_;
};

}  // namespace io_test
