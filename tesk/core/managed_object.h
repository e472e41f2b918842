#pragma once

#include <atomic>
#include <string>
#include <typeinfo>

#include "tesk/core/reference.h"

namespace Qorn {

class VManagedObject;

// Visits registered objects; see VManagedObject::traverse.
class VManagedObjectIterator {
 public:
  virtual ~VManagedObjectIterator() = default;
  // Called once per visited object. Returning false ends the traversal.
  virtual bool apply(int quality, const Tessel::StrongPtr<VManagedObject>& object,
                     const std::string& name) = 0;
};

// The base of everything the host registers by name: scene objects (under
// typeid(VObject)) and creators (under typeid(VInputCreatorBase)).
//
// The registry keeps a strong reference to each registered object, so a
// registered object lives until it is unregistered and its last other
// reference is gone. Names are unique per registration type: a name that is
// taken gets the smallest decimal suffix 1, 2, 3, ... that makes it free
// ("Sphere", "Sphere1", "Sphere2"; a taken "Sphere1" becomes "Sphere11").
// An empty proposed name counts as "Object".
//
// Every static operation is safe to call from any thread.
class VManagedObject : public Tessel::ReferenceBase<VManagedObject> {
 public:
  ~VManagedObject() override = default;

  // Registers object under type with a unique name derived from
  // proposedName and the given quality; returns the name it got. An object
  // registers at most once: a second call returns its current name unchanged.
  static std::string registerObject(const Tessel::StrongPtr<VManagedObject>& object,
                                    const std::type_info& type, const std::string& proposedName,
                                    int quality);
  // Takes this object out of the registry. Returns false when it was not
  // registered (or already unregistered). Its name stays readable.
  bool unregisterObject();

  // The registered object of that exact name (byte for byte), or an empty
  // pointer. Constant time.
  static Tessel::WeakPtr<VManagedObject> find(const std::type_info& type, const std::string& name);

  // Calls it.apply once per object registered under type whose quality lies
  // in lo..hi (inclusive), in registration order, until apply returns false.
  // The registry is copied first and no lock is held during apply, so apply
  // may register, unregister or traverse itself; objects registered meanwhile
  // are not visited, objects unregistered meanwhile may still be.
  static void traverse(const std::type_info& type, VManagedObjectIterator& it, int lo, int hi);

  // The number of objects registered under type.
  static size_t count(const std::type_info& type);

  // The registered name; empty before registration.
  const std::string& name() const { return name_; }
  int quality() const { return quality_; }
  bool isRegistered() const { return registered_.load(std::memory_order_acquire); }

 private:
  std::string name_;
  int quality_ = 0;
  const std::type_info* registeredType_ = nullptr;
  std::atomic<bool> registered_{false};
};

}  // namespace Qorn
