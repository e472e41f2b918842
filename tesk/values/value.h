#pragma once

#include <concepts>
#include <string>
#include <typeinfo>
#include <utility>

#include "tesk/core/reference.h"
#include "tesk/values/value_text.h"

namespace Qorn {

class ValueMap;

// A value of some type, held by parameters. Stored values are never changed
// in place: a write stores a new value, so a reader holding a StrongPtr to a
// value sees a stable snapshot without locking.
class VValueBase : public Tessel::ReferenceBase<VValueBase> {
 public:
  ~VValueBase() override = default;

  virtual const std::type_info& type() const = 0;
  virtual Tessel::StrongPtr<VValueBase> clone() const = 0;
  // False for values without a text form (actions, data objects, frame
  // buffers, ...): their text is empty and text writes are refused.
  virtual bool hasTextForm() const = 0;
  virtual std::string toText() const = 0;
  // Parses text into this value, clamped or snapped as properties say
  // ("min"/"max" for numbers). Returns false, leaving the value unchanged,
  // when the text does not convert.
  virtual bool assignFromText(const std::string& text, const ValueMap& properties) = 0;
  // Same type and equal contents.
  virtual bool equals(const VValueBase& other) const = 0;
};

// A value of type T.
template <class T>
class VTypedValueBase : public VValueBase {
 public:
  explicit VTypedValueBase(T value = T()) : value_(std::move(value)) {}

  const T& getValue() const { return value_; }
  // Only for values not yet stored in a parameter (see VValueBase).
  void setValue(T value) { value_ = std::move(value); }

  const std::type_info& type() const override { return typeid(T); }
  bool hasTextForm() const override { return ValueText<T>::kHasText; }
  std::string toText() const override { return ValueText<T>::toText(value_); }
  bool assignFromText(const std::string& text, const ValueMap& properties) override {
    return ValueText<T>::fromText(text, properties, value_);
  }
  bool equals(const VValueBase& other) const override {
    if constexpr (std::equality_comparable<T>) {
      auto* typed = dynamic_cast<const VTypedValueBase<T>*>(&other);
      return typed && typed->value_ == value_;
    } else {
      return this == &other;
    }
  }

 private:
  T value_;
};

// The concrete value class of type T.
template <class T>
class VValue final : public VTypedValueBase<T> {
 public:
  using VTypedValueBase<T>::VTypedValueBase;
  Tessel::StrongPtr<VValueBase> clone() const override {
    return Tessel::MakeStrong<VValue<T>>(this->getValue());
  }
};

template <class T>
Tessel::StrongPtr<VValueBase> MakeValue(T value) {
  return Tessel::MakeStrong<VValue<T>>(std::move(value));
}

}  // namespace Qorn
