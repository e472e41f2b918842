#include "mcp/json/json_value.h"

#include <climits>
#include <cmath>

namespace Qorn::mcp {

VMCPJsonValue::VMCPJsonValue(bool b) : kind_(Bool), boolean_(b) {}
VMCPJsonValue::VMCPJsonValue(int i) : kind_(Number), number_(static_cast<double>(i)) {}
VMCPJsonValue::VMCPJsonValue(double d) : kind_(Number), number_(d) {}
VMCPJsonValue::VMCPJsonValue(const char* s) : kind_(String), text_(s ? s : "") {}
VMCPJsonValue::VMCPJsonValue(const std::string& s) : kind_(String), text_(s) {}
VMCPJsonValue::VMCPJsonValue(const std::vector<VMCPJsonValue>& v) : kind_(Array) {
  containers().elements = v;
}
VMCPJsonValue::VMCPJsonValue(const std::map<std::string, VMCPJsonValue>& m) : kind_(Object) {
  containers().members = m;
}

VMCPJsonValue::VMCPJsonValue(const VMCPJsonValue& other)
    : kind_(other.kind_),
      boolean_(other.boolean_),
      number_(other.number_),
      text_(other.text_),
      containers_(other.containers_ ? std::make_unique<Containers>(*other.containers_)
                                    : nullptr) {}

VMCPJsonValue& VMCPJsonValue::operator=(const VMCPJsonValue& other) {
  if (this != &other) *this = VMCPJsonValue(other);
  return *this;
}

VMCPJsonValue::Containers& VMCPJsonValue::containers() {
  if (!containers_) containers_ = std::make_unique<Containers>();
  return *containers_;
}

VMCPJsonValue VMCPJsonValue::MakeArray() {
  VMCPJsonValue value;
  value.kind_ = Array;
  return value;
}

VMCPJsonValue VMCPJsonValue::MakeObject() {
  VMCPJsonValue value;
  value.kind_ = Object;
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
  return kind_ == Array && containers_ ? containers_->elements : kEmpty;
}

const std::map<std::string, VMCPJsonValue>& VMCPJsonValue::asObject() const {
  static const std::map<std::string, VMCPJsonValue> kEmpty;
  return kind_ == Object && containers_ ? containers_->members : kEmpty;
}

bool VMCPJsonValue::has(const std::string& key) const {
  const auto& members = asObject();
  return members.find(key) != members.end();
}

const VMCPJsonValue& VMCPJsonValue::operator[](const std::string& key) const {
  static const VMCPJsonValue kNull;
  const auto& members = asObject();
  const auto it = members.find(key);
  return it == members.end() ? kNull : it->second;
}

VMCPJsonValue& VMCPJsonValue::operator[](const std::string& key) {
  if (kind_ == Null) kind_ = Object;
  return containers().members[key];
}

void VMCPJsonValue::push_back(const VMCPJsonValue& v) {
  if (kind_ == Null) kind_ = Array;
  containers().elements.push_back(v);
}

}  // namespace Qorn::mcp
