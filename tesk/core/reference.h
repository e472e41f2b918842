#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

// Intrusive, thread-safe reference counting of the host framework.
//
// Every counted object owns a ReferenceRecord. Strong pointers keep the object
// alive; weak pointers keep only the record alive, so they can tell whether the
// object still lives. "Live" means a strong count above 0.
namespace Tessel {

class ReferenceCounted;

struct ReferenceRecord {
  std::atomic<long> strong{0};
  // One weak count is held by the object itself for as long as it exists.
  std::atomic<long> weak{1};
  std::atomic<ReferenceCounted*> object{nullptr};

  void releaseWeak() {
    if (weak.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

class ReferenceCounted {
 public:
  ReferenceCounted() : record_(new ReferenceRecord) { record_->object.store(this); }
  // A copy is a new object with a record of its own.
  ReferenceCounted(const ReferenceCounted&) : ReferenceCounted() {}
  ReferenceCounted& operator=(const ReferenceCounted&) { return *this; }

  // Called when the last strong reference is about to be released, before the
  // object is destroyed. The default does nothing.
  virtual void lastReferenceReleased() {}

  virtual ~ReferenceCounted() {
    record_->object.store(nullptr);
    record_->releaseWeak();
  }

  long strongCount() const { return record_->strong.load(std::memory_order_acquire); }
  ReferenceRecord* referenceRecord() const { return record_; }

 private:
  ReferenceRecord* record_;
};

// The base a counted class names itself by: class Foo : public ReferenceBase<Foo>.
// The count is a virtual base, so a class may derive from several counted
// interfaces (an object is a managed object and a slot container at once) and
// still hold exactly one count.
template <class T>
class ReferenceBase : public virtual ReferenceCounted {};

namespace detail {
inline void AddStrong(const ReferenceCounted* object) {
  object->referenceRecord()->strong.fetch_add(1, std::memory_order_relaxed);
}

inline void ReleaseStrong(ReferenceCounted* object) {
  ReferenceRecord* record = object->referenceRecord();
  if (record->strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  object->lastReferenceReleased();
  // The hook may have taken a new strong reference; then the object lives on.
  if (record->strong.load(std::memory_order_acquire) == 0) delete object;
}

// Takes a strong reference only while the object is still live.
inline bool TryAddStrong(ReferenceRecord* record) {
  long count = record->strong.load(std::memory_order_acquire);
  while (count > 0) {
    if (record->strong.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
      return true;
  }
  return false;
}
}  // namespace detail

template <class T>
class StrongPtr {
 public:
  StrongPtr() = default;
  StrongPtr(std::nullptr_t) {}
  // Takes a strong reference to a heap object (a fresh object starts at 0).
  explicit StrongPtr(T* object) : object_(object) {
    if (object_) detail::AddStrong(object_);
  }
  StrongPtr(const StrongPtr& other) : StrongPtr(other.object_) {}
  StrongPtr(StrongPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U>
  StrongPtr(const StrongPtr<U>& other) : StrongPtr(static_cast<T*>(other.get())) {}
  template <class U>
  StrongPtr(StrongPtr<U>&& other) noexcept : object_(other.release()) {}
  ~StrongPtr() { reset(); }

  StrongPtr& operator=(StrongPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) detail::ReleaseStrong(object);
  }
  // Gives up the reference without releasing it; for pointer conversions.
  T* release() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Holds an object whose strong count is above 0.
  bool isLive() const { return object_ && object_->strongCount() > 0; }

  friend bool operator==(const StrongPtr& a, const StrongPtr& b) { return a.object_ == b.object_; }

  // Adopts a reference that was already counted (see WeakPtr::lock).
  static StrongPtr adopt(T* object) {
    StrongPtr result;
    result.object_ = object;
    return result;
  }

 private:
  T* object_ = nullptr;
};

template <class T, class... Args>
StrongPtr<T> MakeStrong(Args&&... args) {
  return StrongPtr<T>(new T(std::forward<Args>(args)...));
}

template <class To, class From>
StrongPtr<To> DynamicCast(const StrongPtr<From>& from) {
  return StrongPtr<To>(dynamic_cast<To*>(from.get()));
}

template <class T>
class WeakPtr {
 public:
  WeakPtr() = default;
  WeakPtr(const StrongPtr<T>& strong) { assign(strong.get()); }
  explicit WeakPtr(T* object) { assign(object); }
  WeakPtr(const WeakPtr& other) { assign(other.object_, other.record_); }
  template <class U>
  WeakPtr(const WeakPtr<U>& other) {
    StrongPtr<U> locked = other.lock();
    assign(static_cast<T*>(locked.get()));
  }
  ~WeakPtr() { clear(); }

  WeakPtr& operator=(const WeakPtr& other) {
    if (this != &other) {
      clear();
      assign(other.object_, other.record_);
    }
    return *this;
  }

  // A strong pointer to the object while it is live, else an empty one.
  StrongPtr<T> lock() const {
    if (!record_ || !detail::TryAddStrong(record_)) return StrongPtr<T>();
    return StrongPtr<T>::adopt(object_);
  }
  bool expired() const { return !record_ || record_->strong.load() <= 0; }
  T* unsafeGet() const { return object_; }

 private:
  template <class U>
  friend class WeakPtr;

  void assign(T* object) {
    assign(object, object ? object->referenceRecord() : nullptr);
  }
  void assign(T* object, ReferenceRecord* record) {
    object_ = object;
    record_ = record;
    if (record_) record_->weak.fetch_add(1, std::memory_order_relaxed);
  }
  void clear() {
    if (record_) record_->releaseWeak();
    record_ = nullptr;
    object_ = nullptr;
  }

  T* object_ = nullptr;
  ReferenceRecord* record_ = nullptr;
};

}  // namespace Tessel
