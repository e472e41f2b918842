/*
 * Owns blocks of typed samples. Allocate and Free choose, by byte size alone, between a plain
 * zeroed heap array and, from 1 MiB up, a block mapped from the system and aligned to 2 MiB.
 * SampleArray keeps the type and count, from which byteSize() recomputes the size that Free needs,
 * so its copy, move and destruction paths all free with the size they allocated with. A moved-from
 * array has no block and a count of 0.
 */
#include "tesk/data/sample_array.h"

#include <cstring>
#include <new>
#include <utility>

#include "tesk/core/huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Qorn::data {
namespace {

// From this size on a block is mapped from the system: its pages are zero
// until written, and a 2 MiB-aligned start lets huge pages cover it all.
constexpr std::size_t kMappedBytes = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

#if defined(__linux__)
std::byte* MapZeroed(std::size_t bytes) {
  // Map a huge page more than needed and give back what lies outside the aligned block.
  const std::size_t mapped = bytes + kHugePage;
  void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start);
  // Example: a 3 MiB request maps 5 MiB; if that mapping starts 1 MiB past a 2 MiB boundary, the
  // first 1 MiB is given back, the block starts on the boundary, and the 1 MiB beyond its end
  // (rounded up to a multiple of 4096) is given back too.
  const std::uintptr_t aligned = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = first + mapped;
  const std::uintptr_t used = (aligned + bytes + 4095) & ~std::uintptr_t{4095};
  if (aligned > first) munmap(start, aligned - first);
  if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
  PreferHugePages(reinterpret_cast<void*>(aligned), bytes);
  return reinterpret_cast<std::byte*>(aligned);
}

void Unmap(std::byte* bytes, std::size_t size) { munmap(bytes, size); }
#else
// Off Linux the large path is an ordinary zeroed heap array, and Unmap frees it to match.
std::byte* MapZeroed(std::size_t bytes) { return new std::byte[bytes](); }
void Unmap(std::byte* bytes, std::size_t) { delete[] bytes; }
#endif

std::byte* Allocate(std::size_t bytes) {
  // An empty array holds a null pointer, which Free then ignores.
  if (bytes == 0) return nullptr;
  if (bytes >= kMappedBytes) return MapZeroed(bytes);
  return new std::byte[bytes]();
}

void Free(std::byte* bytes, std::size_t size) {
  if (!bytes) return;
  if (size >= kMappedBytes) Unmap(bytes, size);
  else delete[] bytes;
}

}  // namespace

const char* SampleTypeName(SampleType type) {
  switch (type) {
    case SampleType::kInt8: return "int8";
    case SampleType::kUint8: return "uint8";
    case SampleType::kInt16: return "int16";
    case SampleType::kUint16: return "uint16";
    case SampleType::kInt32: return "int32";
    case SampleType::kUint32: return "uint32";
    case SampleType::kFloat: return "float32";
    case SampleType::kDouble: return "float64";
  }
  // This line is reached only for a value outside the enumerators.
  return "float32";
}

std::size_t SizeOf(SampleType type) {
  return WithSampleType(type, []<class T>(T) { return sizeof(T); });
}

SampleArray::SampleArray(SampleType type, std::size_t count)
    : type_(type), count_(count), bytes_(Allocate(count * SizeOf(type))) {}

SampleArray::SampleArray(const SampleArray& other) : SampleArray(other.type_, other.count_) {
  // The memcpy is skipped for an empty array, whose block is null.
  if (count_ > 0) std::memcpy(bytes_, other.bytes_, byteSize());
}

SampleArray::SampleArray(SampleArray&& other) noexcept
    : type_(other.type_), count_(std::exchange(other.count_, 0)), bytes_(std::exchange(other.bytes_, nullptr)) {}

SampleArray& SampleArray::operator=(const SampleArray& other) {
  // Copying first and then move-assigning means a failed allocation leaves this array as it was.
  if (this != &other) *this = SampleArray(other);
  return *this;
}

SampleArray& SampleArray::operator=(SampleArray&& other) noexcept {
  if (this != &other) {
    // The block is freed before the type and count change, because release recomputes the block's
    // size from them.
    release();
    type_ = other.type_;
    count_ = std::exchange(other.count_, 0);
    bytes_ = std::exchange(other.bytes_, nullptr);
  }
  return *this;
}

SampleArray::~SampleArray() { release(); }

void SampleArray::release() {
  Free(bytes_, byteSize());
  bytes_ = nullptr;
  count_ = 0;
}

float SampleArray::value(std::size_t i) const {
  // Each call performs one type dispatch, which is why passes over a volume use WithSamples
  // instead.
  return WithSampleType(type_, [&]<class T>(T) { return static_cast<float>(as<T>()[i]); });
}

bool SampleArray::operator==(const SampleArray& other) const {
  return type_ == other.type_ && count_ == other.count_ &&
         (count_ == 0 || std::memcmp(bytes_, other.bytes_, byteSize()) == 0);
}

}  // namespace Qorn::data
