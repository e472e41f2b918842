#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tesk/catalogue/builtin_creators.h"
#include "tesk/io/file_data_object.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/objects/scheduler.h"

namespace io_test {

inline std::vector<Tessel::StrongPtr<Qorn::VObject>> SceneObjects() {
  struct Collector : Qorn::VManagedObjectIterator {
    std::vector<Tessel::StrongPtr<Qorn::VObject>> objects;
    bool apply(int, const Tessel::StrongPtr<Qorn::VManagedObject>& object, const std::string&) override {
      if (auto scene = Tessel::DynamicCast<Qorn::VObject>(object)) objects.push_back(scene);
      return true;
    }
  } collector;
  Qorn::VManagedObject::traverse(typeid(Qorn::VObject), collector, std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max());
  return collector.objects;
}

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
// process; they stay) and a fresh temporary directory. Every object a test
// made is removed afterwards.
class IoSceneTest : public ::testing::Test {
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
    Qorn::VScheduler::runPending();
    for (const auto& object : SceneObjects()) object->remove();
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

}  // namespace io_test
