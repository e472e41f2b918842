#pragma once

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "tesk/core/managed_object.h"
#include "tesk/objects/object.h"

namespace Qorn {

// The registration type of object creators: every creator registers under
// typeid(VInputCreatorBase) (see VCreatorBase::registerCreator).
struct VInputCreatorBase final {};

// What a creator is asked to make.
struct VCreationRequest {
  std::string name;                  // proposed object name (may be taken: a suffix is added)
  Tessel::StrongPtr<VObject> parent;  // the object the new one will consume, or empty
};

// What a creator's object consumes: an input that takes outputs of a value
// type, with a sentence that says why one would use it. Owned by its creator.
class VConnectionInfo : public Tessel::ReferenceBase<VConnectionInfo> {
 public:
  VConnectionInfo(const std::type_info& type, std::string via, std::string why)
      : type_(type), via_(std::move(via)), why_(std::move(why)) {}

  const std::type_info& type() const { return type_; }
  // The consuming input's name.
  const std::string& via() const { return via_; }
  const std::string& why() const { return why_; }

 private:
  const std::type_info& type_;
  const std::string via_;
  const std::string why_;
};

// The descriptive record of a creator.
// (Every member has an initialiser, so leaving some out draws no warning.)
struct CreatorInfo {
  std::string name{};        // registered name, e.g. "Compute/Isosurface"
  std::string identifier{};  // short name, e.g. "Isosurface" (may be empty)
  std::string category{};
  std::string summary{};
  std::string description{};
  int quality = 0;  // maturity: >= 0 modern, < 0 experimental and older
  struct Accept {
    const std::type_info* type = nullptr;
    std::string via{};
    std::string why{};
  };
  std::vector<Accept> accepts{};
};

// A factory of scene objects of one kind, registered by name under
// typeid(VInputCreatorBase) with its quality.
class VCreatorBase : public VManagedObject {
 public:
  explicit VCreatorBase(CreatorInfo info);

  // Registers creator; returns the name it got (a taken name gets a suffix).
  static std::string registerCreator(const Tessel::StrongPtr<VCreatorBase>& creator);

  const std::string& identifier() const { return info_.identifier; }
  const std::string& category() const { return info_.category; }
  const std::string& summary() const { return info_.summary; }
  const std::string& description() const { return info_.description; }

  // Makes and publishes a new object named after request.name, with this as
  // its creator; an empty pointer when nothing was made. The default calls
  // makeObject.
  virtual Tessel::StrongPtr<VObject> create(const VCreationRequest& request);

  // The inputs through which this creator's objects consume outputs.
  const std::vector<Tessel::StrongPtr<VConnectionInfo>>& connections() const { return connections_; }

 protected:
  // Builds and publishes the object (VObject::create<T>(name, ...)).
  virtual Tessel::StrongPtr<VObject> makeObject(const VCreationRequest& request) = 0;

 private:
  const CreatorInfo info_;
  std::vector<Tessel::StrongPtr<VConnectionInfo>> connections_;
};

// A creator from a function.
class VCreator final : public VCreatorBase {
 public:
  using Factory = std::function<Tessel::StrongPtr<VObject>(const VCreationRequest&)>;
  VCreator(CreatorInfo info, Factory factory)
      : VCreatorBase(std::move(info)), factory_(std::move(factory)) {}

 protected:
  Tessel::StrongPtr<VObject> makeObject(const VCreationRequest& request) override {
    return factory_(request);
  }

 private:
  const Factory factory_;
};

// Registers a creator of objects of type T (default-constructible VObject
// subclass); returns it.
template <class T>
Tessel::StrongPtr<VCreatorBase> RegisterObjectCreator(CreatorInfo info) {
  auto creator = Tessel::MakeStrong<VCreator>(std::move(info), [](const VCreationRequest& request) {
    return Tessel::StrongPtr<VObject>(VObject::create<T>(request.name));
  });
  VCreatorBase::registerCreator(creator);
  return creator;
}

}  // namespace Qorn
