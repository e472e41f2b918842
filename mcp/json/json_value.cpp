#include "mcp/json/json_value.h"

#include <climits>
#include <cmath>
#include <memory>
#include <utility>

namespace Qorn::mcp {

VMCPJsonValue::VMCPJsonValue(bool b) : kind_(Bool), boolean_(b) {}
VMCPJsonValue::VMCPJsonValue(int i) : kind_(Number), number_(static_cast<double>(i)) {}
VMCPJsonValue::VMCPJsonValue(double d) : kind_(Number), number_(d) {}
VMCPJsonValue::VMCPJsonValue(const char* s) : kind_(String) {
  std::construct_at(&text_, s ? s : "");
}
VMCPJsonValue::VMCPJsonValue(const std::string& s) : kind_(String) {
  std::construct_at(&text_, s);
}
VMCPJsonValue::VMCPJsonValue(std::string&& s) : kind_(String) {
  std::construct_at(&text_, std::move(s));
}
VMCPJsonValue::VMCPJsonValue(const std::vector<VMCPJsonValue>& v) : kind_(Array) {
  std::construct_at(&elements_, v);
}
VMCPJsonValue::VMCPJsonValue(const std::map<std::string, VMCPJsonValue>& m) : kind_(Object) {
  std::construct_at(&members_, m);
}

VMCPJsonValue::VMCPJsonValue(const VMCPJsonValue& other)
    : kind_(other.kind_),
      boolean_(other.boolean_),
      number_(other.number_),
      hidden_(other.hidden_ ? std::make_unique<Hidden>(*other.hidden_) : nullptr) {
  switch (kind_) {
    case String:
      std::construct_at(&text_, other.text_);
      break;
    case Array:
      std::construct_at(&elements_, other.elements_);
      break;
    case Object:
      std::construct_at(&members_, other.members_);
      break;
    default:
      break;
  }
}

VMCPJsonValue::VMCPJsonValue(VMCPJsonValue&& other) noexcept
    : boolean_(other.boolean_), number_(other.number_), hidden_(std::move(other.hidden_)) {
  MovePayloadFrom(other);
}

VMCPJsonValue& VMCPJsonValue::operator=(const VMCPJsonValue& other) {
  if (this != &other) *this = VMCPJsonValue(other);
  return *this;
}

VMCPJsonValue& VMCPJsonValue::operator=(VMCPJsonValue&& other) noexcept {
  if (this == &other) return *this;
  // other may live inside this value's payload, which is about to end.
  VMCPJsonValue taken(std::move(other));
  DestroyPayload();
  boolean_ = taken.boolean_;
  number_ = taken.number_;
  hidden_ = std::move(taken.hidden_);
  MovePayloadFrom(taken);
  return *this;
}

VMCPJsonValue::~VMCPJsonValue() { DestroyPayload(); }

void VMCPJsonValue::Become(Kind kind) {
  DestroyPayload();
  kind_ = kind;
  switch (kind_) {
    case String:
      std::construct_at(&text_);
      break;
    case Array:
      std::construct_at(&elements_);
      break;
    case Object:
      std::construct_at(&members_);
      break;
    default:
      break;
  }
}

void VMCPJsonValue::DestroyPayload() {
  switch (kind_) {
    case String:
      std::destroy_at(&text_);
      break;
    case Array:
      std::destroy_at(&elements_);
      break;
    case Object:
      std::destroy_at(&members_);
      break;
    default:
      break;
  }
}

void VMCPJsonValue::MovePayloadFrom(VMCPJsonValue& other) noexcept {
  kind_ = other.kind_;
  switch (kind_) {
    case String:
      std::construct_at(&text_, std::move(other.text_));
      break;
    case Array:
      std::construct_at(&elements_, std::move(other.elements_));
      break;
    case Object:
      std::construct_at(&members_, std::move(other.members_));
      break;
    default:
      break;
  }
}

VMCPJsonValue::Hidden& VMCPJsonValue::hidden() {
  if (!hidden_) hidden_ = std::make_unique<Hidden>();
  return *hidden_;
}

VMCPJsonValue VMCPJsonValue::MakeArray() {
  VMCPJsonValue value;
  value.Become(Array);
  return value;
}

VMCPJsonValue VMCPJsonValue::MakeObject() {
  VMCPJsonValue value;
  value.Become(Object);
  return value;
}

bool VMCPJsonValue::asBool(bool def) const { return kind_ == Bool ? boolean_ : def; }

double VMCPJsonValue::asNumber(double def) const { return kind_ == Number ? number_ : def; }

int VMCPJsonValue::asInt(int def) const {
  if (kind_ != Number) return def;
  const double truncated = std::trunc(number_);
  if (!(truncated >= INT_MIN && truncated <= INT_MAX)) return INT_MIN;
  return static_cast<int>(truncated);
}

std::string VMCPJsonValue::asString(const std::string& def) const {
  return kind_ == String ? text_ : def;
}

const std::vector<VMCPJsonValue>& VMCPJsonValue::asArray() const {
  static const std::vector<VMCPJsonValue> kEmpty;
  return kind_ == Array ? elements_ : kEmpty;
}

const std::map<std::string, VMCPJsonValue>& VMCPJsonValue::asObject() const {
  static const std::map<std::string, VMCPJsonValue> kEmpty;
  return kind_ == Object ? members_ : kEmpty;
}

bool VMCPJsonValue::has(const std::string& key) const {
  return kind_ == Object && members_.find(key) != members_.end();
}

const VMCPJsonValue& VMCPJsonValue::operator[](const std::string& key) const {
  static const VMCPJsonValue kNull;
  if (kind_ != Object) return kNull;
  const auto it = members_.find(key);
  return it == members_.end() ? kNull : it->second;
}

VMCPJsonValue& VMCPJsonValue::operator[](const std::string& key) {
  if (kind_ == Null) Become(Object);
  return kind_ == Object ? members_[key] : hidden().members[key];
}

void VMCPJsonValue::push_back(const VMCPJsonValue& v) {
  if (kind_ == Null) Become(Array);
  if (kind_ == Array) {
    elements_.push_back(v);
  } else {
    hidden().elements.push_back(v);
  }
}

void VMCPJsonValue::push_back(VMCPJsonValue&& v) {
  if (kind_ == Null) Become(Array);
  if (kind_ == Array) {
    elements_.push_back(std::move(v));
  } else {
    hidden().elements.push_back(std::move(v));
  }
}

std::vector<VMCPJsonValue>& VMCPJsonValue::mutableElements() {
  return kind_ == Array ? elements_ : hidden().elements;
}

}  // namespace Qorn::mcp
