#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace Qorn::data {

// The number types volume files store their samples in. A volume keeps its
// file's type, so an 8-bit scan costs one byte a sample.
enum class SampleType : std::uint8_t { kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kFloat, kDouble };

std::size_t SizeOf(SampleType type);
// "int8", "uint8", ..., "float32", "float64": the names files and numpy use.
const char* SampleTypeName(SampleType type);

template <class T>
constexpr SampleType SampleTypeOf() {
  if constexpr (std::is_same_v<T, std::int8_t>) return SampleType::kInt8;
  else if constexpr (std::is_same_v<T, std::uint8_t>) return SampleType::kUint8;
  else if constexpr (std::is_same_v<T, std::int16_t>) return SampleType::kInt16;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return SampleType::kUint16;
  else if constexpr (std::is_same_v<T, std::int32_t>) return SampleType::kInt32;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return SampleType::kUint32;
  else if constexpr (std::is_same_v<T, float>) return SampleType::kFloat;
  else {
    static_assert(std::is_same_v<T, double>, "not a sample type");
    return SampleType::kDouble;
  }
}

// Calls visit(T{}) with the C++ type of `type`: the one place a sample type
// becomes a template argument, so every kernel is compiled once per type.
template <class Visit>
decltype(auto) WithSampleType(SampleType type, Visit&& visit) {
  switch (type) {
    case SampleType::kInt8: return visit(std::int8_t{});
    case SampleType::kUint8: return visit(std::uint8_t{});
    case SampleType::kInt16: return visit(std::int16_t{});
    case SampleType::kUint16: return visit(std::uint16_t{});
    case SampleType::kInt32: return visit(std::int32_t{});
    case SampleType::kUint32: return visit(std::uint32_t{});
    case SampleType::kDouble: return visit(double{});
    case SampleType::kFloat: break;
  }
  return visit(float{});
}

// count samples of one type in one block of exactly count * SizeOf(type)
// bytes, zero when made. Big blocks come straight from the system, zeroed
// lazily and backed by huge pages where it can, so a fresh volume costs
// little before its samples are written.
class SampleArray {
 public:
  SampleArray() = default;
  SampleArray(SampleType type, std::size_t count);
  SampleArray(const SampleArray& other);
  SampleArray(SampleArray&& other) noexcept;
  SampleArray& operator=(const SampleArray& other);
  SampleArray& operator=(SampleArray&& other) noexcept;
  ~SampleArray();

  SampleType type() const { return type_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t byteSize() const { return count_ * SizeOf(type_); }
  std::byte* bytes() { return bytes_; }
  const std::byte* bytes() const { return bytes_; }

  template <class T>
  std::span<T> as() {
    assert(SampleTypeOf<T>() == type_);
    return {reinterpret_cast<T*>(bytes_), count_};
  }
  template <class T>
  std::span<const T> as() const {
    assert(SampleTypeOf<T>() == type_);
    return {reinterpret_cast<const T*>(bytes_), count_};
  }

  // Sample i as a float, whatever its type: for the few places that read
  // single samples, never for a pass over the volume.
  float value(std::size_t i) const;

  // Same type, same count, same bytes.
  bool operator==(const SampleArray& other) const;

 private:
  void release();

  SampleType type_ = SampleType::kFloat;
  std::size_t count_ = 0;
  std::byte* bytes_ = nullptr;
};

// Calls visit(std::span<const T>) (or std::span<T>) with the samples in their own type.
template <class Visit>
decltype(auto) WithSamples(const SampleArray& samples, Visit&& visit) {
  return WithSampleType(samples.type(), [&]<class T>(T) { return visit(samples.as<T>()); });
}
template <class Visit>
decltype(auto) WithSamples(SampleArray& samples, Visit&& visit) {
  return WithSampleType(samples.type(), [&]<class T>(T) { return visit(samples.as<T>()); });
}

}  // namespace Qorn::data
