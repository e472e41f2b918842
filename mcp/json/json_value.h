#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qorn::mcp {

// The library's one JSON value: requests, replies, tool arguments and tool
// declarations are all of this type. A plain value with deep copies; object
// members are kept sorted by key bytes, which is the order the writer uses.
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
  VMCPJsonValue(VMCPJsonValue&& other) noexcept;
  VMCPJsonValue& operator=(const VMCPJsonValue& other);
  VMCPJsonValue& operator=(VMCPJsonValue&& other) noexcept;
  ~VMCPJsonValue();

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

  // Ends the current kind's payload and starts an empty one for kind.
  void Become(Kind kind);
  void DestroyPayload();
  // This value has no live payload yet; takes other's kind and payload.
  void MovePayloadFrom(VMCPJsonValue& other) noexcept;
  Hidden& hidden();

  Kind kind_ = Null;
  bool boolean_ = false;
  double number_ = 0;
  // Only the payload of the current kind is alive, so a value is as large as
  // its largest payload rather than all of them together; most values in a
  // message are scalars, and their size decides how fast big messages are
  // built and freed.
  union {
    std::string text_;
    std::vector<VMCPJsonValue> elements_;
    std::map<std::string, VMCPJsonValue> members_;
  };
  std::unique_ptr<Hidden> hidden_;

  friend class JsonReader;
};

}  // namespace Qorn::mcp
