#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Qorn::mcp {

// The library's one JSON value: requests, replies, tool arguments and tool
// declarations are all of this type. A plain value with deep copies; object
// members are kept sorted by key bytes, which is the order the writer uses.
//
// An object read from text keeps its members in one sorted block, so reading
// a message costs no allocation per member; the map that asObject returns is
// built from that block on the first call. The first inserting operator[] on
// such an object moves its members into a map for good: references into the
// block taken before then end, while the map from asObject lives on as the
// object's own.
//
// Readers never convert between kinds: a value of another kind reads as the
// default the caller passes. A value is used by one thread at a time; const
// readers may run concurrently on a value that nobody modifies.
class VMCPJsonValue {
 public:
  enum Kind : int { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  VMCPJsonValue() {}
  VMCPJsonValue(bool b);
  VMCPJsonValue(int i);
  VMCPJsonValue(double d);
  // A null pointer gives the empty string (still of kind String).
  VMCPJsonValue(const char* s);
  VMCPJsonValue(const std::string& s);
  // Takes the text over without copying it (a capture's megabytes of Base64).
  VMCPJsonValue(std::string&& s);
  VMCPJsonValue(const std::vector<VMCPJsonValue>& v);
  VMCPJsonValue(const std::map<std::string, VMCPJsonValue>& m);

  // Copies are deep and share nothing; a move takes the whole contents.
  VMCPJsonValue(const VMCPJsonValue& other);
  // Scalars, most of the values in a message, are moved and ended inline.
  VMCPJsonValue(VMCPJsonValue&& other) noexcept
      : kind_(other.kind_),
        boolean_(other.boolean_),
        number_(other.number_),
        hidden_(std::move(other.hidden_)) {
    if (kind_ >= String) MovePayloadFrom(other);
  }
  VMCPJsonValue& operator=(const VMCPJsonValue& other);
  VMCPJsonValue& operator=(VMCPJsonValue&& other) noexcept;
  ~VMCPJsonValue() {
    if (kind_ >= String) DestroyPayload();
  }

  static VMCPJsonValue MakeArray();
  static VMCPJsonValue MakeObject();

  Kind kind() const { return kind_; }

  bool asBool(bool def) const;
  double asNumber(double def) const;
  // Truncates toward zero; a number outside the int range, or NaN, gives INT_MIN.
  int asInt(int def) const;
  std::string asString(const std::string& def) const;
  // A shared empty container when the kind does not match.
  const std::vector<VMCPJsonValue>& asArray() const;
  const std::map<std::string, VMCPJsonValue>& asObject() const;
  // Calls visit(key, value) for each member in key order, without building
  // the map of an object read from text; nothing for other kinds.
  template <class Visit>
  void forEachMember(Visit&& visit) const;
  // True only for an Object that holds the key (a Null member counts).
  bool has(const std::string& key) const;
  // The member, or a shared Null value; never inserts.
  const VMCPJsonValue& operator[](const std::string& key) const;

  // A Null value becomes an empty Object first; the member is inserted as Null
  // when missing. On other kinds the entry is made where nobody sees it.
  VMCPJsonValue& operator[](const std::string& key);
  // A Null value becomes an empty Array first; on other kinds the element is
  // stored where nobody sees it.
  void push_back(const VMCPJsonValue& v);
  // The same, taking v's contents over (a capture's megabytes of Base64).
  void push_back(VMCPJsonValue&& v);
  // The elements, to change or move out of in place; on other kinds a vector
  // nobody sees.
  std::vector<VMCPJsonValue>& mutableElements();

  // Never throws for bad input: on failure returns Null and sets *error to the
  // first error's message; on success clears *error.
  static VMCPJsonValue parse(const std::string& text, std::string* error);
  // Compact text: no whitespace, members in key order.
  std::string dump() const;
  // Appends the text to out without clearing it first.
  void dumpTo(std::string& out) const;

 private:
  // Entries the inserting writers make on a value of another kind: kept, but
  // invisible to every reader and to the writer.
  struct Hidden {
    std::vector<VMCPJsonValue> elements;
    std::map<std::string, VMCPJsonValue> members;
  };

  using Member = std::pair<std::string, VMCPJsonValue>;
  using MemberMap = std::map<std::string, VMCPJsonValue>;
  // The members of an object read from text: sorted by key, each key once.
  // The map that asObject hands out is built at most once and then kept;
  // const readers on several threads may race to build it, and one wins.
  struct FlatMembers {
    std::vector<Member> entries;
    mutable std::atomic<MemberMap*> map{nullptr};
  };

  // Ends the current kind's payload and starts an empty one for kind.
  void Become(Kind kind);
  // Ends the current payload and starts an object held in one sorted block.
  void BecomeFlatObject(std::vector<Member>&& sorted_unique);
  // Moves a flat object's members into the map before a change.
  void MapMembers();
  const VMCPJsonValue* FindMember(const std::string& key) const;
  void DestroyPayload();
  // This value has no live payload yet; takes other's kind and payload.
  void MovePayloadFrom(VMCPJsonValue& other) noexcept;
  Hidden& hidden();

  Kind kind_ = Null;
  bool boolean_ = false;
  // An Object whose members live in flat_ rather than members_.
  bool flat_object_ = false;
  double number_ = 0;
  // Only the payload of the current kind is alive, so a value is as large as
  // its largest payload rather than all of them together; most values in a
  // message are scalars, and their size decides how fast big messages are
  // built and freed. The map is held by pointer, which keeps values small
  // and lets a flat object take over the map it built for asObject. Only a
  // moved-from object has none, and reads as empty.
  union {
    std::string text_;
    std::vector<VMCPJsonValue> elements_;
    std::unique_ptr<MemberMap> members_;
    FlatMembers flat_;
  };
  std::unique_ptr<Hidden> hidden_;

  friend class JsonReader;
};

template <class Visit>
void VMCPJsonValue::forEachMember(Visit&& visit) const {
  if (kind_ != Object) return;
  if (flat_object_) {
    for (const auto& [key, value] : flat_.entries) visit(key, value);
  } else if (members_) {
    for (const auto& [key, value] : *members_) visit(key, value);
  }
}

}  // namespace Qorn::mcp
