/*
 * Implements the JSON value as a tagged union: kind_ says which one of text_, elements_, members_
 * or flat_ is alive, the constructors, Become, BecomeFlatObject and MovePayloadFrom start the
 * payload of their kind, and DestroyPayload ends it. Object members live either in a heap map or,
 * for objects read from text, in a sorted vector with a lazily built map beside it. FindMember
 * searches either form, and the first inserting operator[] converts a flat object to the map form
 * through MapMembers. Writes that hit a value of another kind land in a separately allocated
 * Hidden block, which copies and moves carry along but no reader consults.
 */
#include "mcp/json/json_value.h"

#include <algorithm>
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
  // Objects built from a map start in the map form, never flat, with the map copied into a new
  // heap allocation.
  std::construct_at(&members_, std::make_unique<MemberMap>(m));
}

// Copies the scalar fields and a fresh deep copy of any Hidden block, then starts a copy of only
// the payload the kind selects; Null, Bool and Number have none.
VMCPJsonValue::VMCPJsonValue(const VMCPJsonValue& other)
    : kind_(other.kind_),
      boolean_(other.boolean_),
      flat_object_(other.flat_object_),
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
      // A flat copy takes only the sorted entries: its map pointer starts null, so the copy builds
      // its own map on its first asObject call and shares nothing with the source.
      if (flat_object_) {
        std::construct_at(&flat_);
        flat_.entries = other.flat_.entries;
      } else {
        // A moved-from source has no map; the copy gets an empty one, so it reads as an empty
        // object and still accepts inserts.
        std::construct_at(&members_, other.members_ ? std::make_unique<MemberMap>(*other.members_)
                                                    : std::make_unique<MemberMap>());
      }
      break;
    default:
      break;
  }
}

VMCPJsonValue& VMCPJsonValue::operator=(const VMCPJsonValue& other) {
  // Builds the full copy before touching this value and then move-assigns it, so a copy that
  // throws leaves this value unchanged.
  if (this != &other) *this = VMCPJsonValue(other);
  return *this;
}

VMCPJsonValue& VMCPJsonValue::operator=(VMCPJsonValue&& other) noexcept {
  if (this == &other) return *this;
  // other may live inside this value's payload, which is about to end.
  VMCPJsonValue taken(std::move(other));
  // The old payload ends only after taken holds other's contents; MovePayloadFrom then sets kind_
  // and flat_object_ and starts the new payload in the freed storage.
  DestroyPayload();
  boolean_ = taken.boolean_;
  number_ = taken.number_;
  hidden_ = std::move(taken.hidden_);
  MovePayloadFrom(taken);
  return *this;
}

void VMCPJsonValue::Become(Kind kind) {
  DestroyPayload();
  kind_ = kind;
  // An Object made here starts in the map form with an empty map, never flat.
  flat_object_ = false;
  switch (kind_) {
    case String:
      std::construct_at(&text_);
      break;
    case Array:
      std::construct_at(&elements_);
      break;
    case Object:
      std::construct_at(&members_, std::make_unique<MemberMap>());
      break;
    default:
      break;
  }
}

// Leaves kind_ unchanged, so every caller either sets the new kind itself or is the destructor.
void VMCPJsonValue::DestroyPayload() {
  switch (kind_) {
    case String:
      std::destroy_at(&text_);
      break;
    case Array:
      std::destroy_at(&elements_);
      break;
    case Object:
      if (flat_object_) {
        // The map asObject may have built is owned through this raw pointer and is freed here
        // along with the entries.
        delete flat_.map.load(std::memory_order_acquire);
        std::destroy_at(&flat_);
      } else {
        std::destroy_at(&members_);
      }
      break;
    default:
      break;
  }
}

// The source keeps its kind, but its string and vector are left empty, its map pointer becomes
// null, and a flat source hands over both its entries and any built map, so destroying it later
// frees nothing twice.
void VMCPJsonValue::MovePayloadFrom(VMCPJsonValue& other) noexcept {
  kind_ = other.kind_;
  flat_object_ = other.flat_object_;
  switch (kind_) {
    case String:
      std::construct_at(&text_, std::move(other.text_));
      break;
    case Array:
      std::construct_at(&elements_, std::move(other.elements_));
      break;
    case Object:
      if (flat_object_) {
        std::construct_at(&flat_);
        flat_.entries = std::move(other.flat_.entries);
        // exchange clears the source's pointer in the same step that reads it, so exactly one
        // value owns the map.
        flat_.map.store(other.flat_.map.exchange(nullptr, std::memory_order_acq_rel),
                        std::memory_order_release);
      } else {
        std::construct_at(&members_, std::move(other.members_));
      }
      break;
    default:
      break;
  }
}

// The caller must pass entries sorted by key with each key once, since FindMember searches them by
// binary search.
void VMCPJsonValue::BecomeFlatObject(std::vector<Member>&& sorted_unique) {
  DestroyPayload();
  kind_ = Object;
  flat_object_ = true;
  std::construct_at(&flat_);
  flat_.entries = std::move(sorted_unique);
}

// Called only on a flat object; afterwards the value is in the map form.
void VMCPJsonValue::MapMembers() {
  // A map built for asObject already holds the same members; taking it over
  // keeps the references it handed out alive.
  std::unique_ptr<MemberMap> members(flat_.map.exchange(nullptr));
  if (!members) {
    members = std::make_unique<MemberMap>();
    // Because the entries are already sorted, each emplace_hint at end() inserts without a search.
    for (Member& member : flat_.entries) {
      members->emplace_hint(members->end(), std::move(member.first), std::move(member.second));
    }
  }
  std::destroy_at(&flat_);
  flat_object_ = false;
  std::construct_at(&members_, std::move(members));
}

// For a flat object this is a binary search over the entries: key "b" among "a", "b", "c" lands on
// the second entry, and a lower_bound that stops on a different key means the key is absent.
const VMCPJsonValue* VMCPJsonValue::FindMember(const std::string& key) const {
  if (kind_ != Object) return nullptr;
  if (!flat_object_) {
    if (!members_) return nullptr;
    const auto it = members_->find(key);
    return it == members_->end() ? nullptr : &it->second;
  }
  const auto& entries = flat_.entries;
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const Member& member, const std::string& wanted) {
                                     return member.first < wanted;
                                   });
  return it != entries.end() && it->first == key ? &it->second : nullptr;
}

// The block is allocated on first use only, so values that never receive a misplaced write carry a
// null pointer.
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
  // The negated range test is also true for NaN, since every comparison with NaN is false; so 3.9
  // gives 3, -2.5 gives -2, 3e9 and NaN give INT_MIN, and a String gives def.
  if (!(truncated >= INT_MIN && truncated <= INT_MAX)) return INT_MIN;
  return static_cast<int>(truncated);
}

std::string VMCPJsonValue::asString(const std::string& def) const {
  return kind_ == String ? text_ : def;
}

const std::vector<VMCPJsonValue>& VMCPJsonValue::asArray() const {
  // A function-local static outlives any caller, so the returned reference stays valid whatever
  // the value's kind.
  static const std::vector<VMCPJsonValue> kEmpty;
  return kind_ == Array ? elements_ : kEmpty;
}

const std::map<std::string, VMCPJsonValue>& VMCPJsonValue::asObject() const {
  static const std::map<std::string, VMCPJsonValue> kEmpty;
  if (kind_ != Object) return kEmpty;
  if (!flat_object_) return members_ ? *members_ : kEmpty;
  // A map built by an earlier call on any thread is reused; acquire pairs with the
  // compare_exchange below, so its contents are seen complete.
  if (const auto* built = flat_.map.load(std::memory_order_acquire)) return *built;
  auto map = std::make_unique<MemberMap>();
  // The entries are copied, not moved, because the flat block stays the storage that FindMember
  // and forEachMember read.
  for (const Member& member : flat_.entries) map->emplace_hint(map->end(), member);
  MemberMap* expected = nullptr;
  // Publishes this thread's map only if none is set yet; on success ownership passes to flat_.map,
  // to be freed by DestroyPayload or taken over by MapMembers.
  if (flat_.map.compare_exchange_strong(expected, map.get(), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    return *map.release();
  }
  return *expected;  // another thread's map won; ours is dropped
}

bool VMCPJsonValue::has(const std::string& key) const { return FindMember(key) != nullptr; }

const VMCPJsonValue& VMCPJsonValue::operator[](const std::string& key) const {
  static const VMCPJsonValue kNull;
  const VMCPJsonValue* member = FindMember(key);
  return member ? *member : kNull;
}

VMCPJsonValue& VMCPJsonValue::operator[](const std::string& key) {
  if (kind_ == Null) Become(Object);
  // Bool, Number and String values keep the inserted entry in Hidden, so the returned reference is
  // writable but never appears in output.
  if (kind_ != Object) return hidden().members[key];
  // A new key cannot go into the sorted block in place without moving members, so the object
  // becomes a map first; later map inserts leave existing members' addresses unchanged.
  if (flat_object_) MapMembers();
  // Only a moved-from object reaches this point without a map.
  if (!members_) members_ = std::make_unique<MemberMap>();
  return (*members_)[key];
}

void VMCPJsonValue::push_back(const VMCPJsonValue& v) {
  if (kind_ == Null) Become(Array);
  // A value that is neither Null nor Array stores the element in Hidden, where asArray and dumpTo
  // never look.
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
  // On other kinds this hands out the Hidden vector, creating it if needed, so the caller always
  // gets a writable vector.
  return kind_ == Array ? elements_ : hidden().elements;
}

}  // namespace Qorn::mcp
