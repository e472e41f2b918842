/*
 * Converts between host object names and the handles agents pass around, and resolves a handle
 * back to a live object. EncodeHandle and DecodeHandle percent-escape only '%' and control bytes.
 * FindObject decodes the handle and tries the exact full name first. It then falls back to a full
 * traversal with Finder, which accepts a short name only when exactly one object has it.
 */
#include "mcp/tools/handles.h"

#include <climits>

#include "mcp/host/host.h"
#include "mcp/tools/tool_reply.h"

namespace Qorn::mcp {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Separator inside full names; ShortName keeps what follows the last one. Being below 0x20, it is
// always escaped in a handle, as %1F.
constexpr char kNameSeparator = 0x1F;

// Escaping '%' itself is what keeps decoding unambiguous: a name "50%" becomes "50%25" and decodes
// back to "50%".
bool NeedsEscape(unsigned char byte) { return byte == '%' || byte <= 0x1F; }

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::string ShortName(const std::string& name) {
  const size_t separator = name.rfind(kNameSeparator);
  return separator == std::string::npos ? name : name.substr(separator + 1);
}

// Counts the live objects whose BaseName() or short name is exactly the name
// searched for, visiting every object so that an ambiguous name is noticed.
class Finder : public Qorn::VManagedObjectIterator {
 public:
  explicit Finder(const std::string& name) : name_(name) {}

  bool apply(int, const Tessel::StrongPtr<Qorn::VManagedObject>& object,
             const std::string&) override {
    if (!object.isLive()) return true;
    Tessel::StrongPtr<Qorn::VObject> candidate = Tessel::DynamicCast<Qorn::VObject>(object);
    if (!candidate) return true;
    if (candidate->BaseName() == name_ || ShortName(candidate->name()) == name_) {
      // Overwritten on every match; only read by uniqueMatch when exactly one object matched.
      match_ = candidate;
      ++matches_;
    }
    return true;
  }

  Tessel::StrongPtr<Qorn::VObject> uniqueMatch() const {
    return matches_ == 1 ? match_ : Tessel::StrongPtr<Qorn::VObject>();
  }

 private:
  // Refers to the caller's string, which must outlive the Finder; FindObject's local name does.
  const std::string& name_;
  Tessel::StrongPtr<Qorn::VObject> match_;
  int matches_ = 0;
};

}  // namespace

std::string EncodeHandle(const std::string& name) {
  std::string handle;
  handle.reserve(name.size());
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!NeedsEscape(byte)) {
      handle += c;
      continue;
    }
    handle += '%';
    // High nibble then low nibble: byte 0x0A gives "%0A", byte 0x1F gives "%1F".
    handle += kHexDigits[byte >> 4];
    handle += kHexDigits[byte & 0xF];
  }
  return handle;
}

std::string DecodeHandle(const std::string& handle) {
  std::string name;
  name.reserve(handle.size());
  const size_t n = handle.size();
  for (size_t i = 0; i < n;) {
    // i + 2 < n guarantees both hex digits exist; a trailing "%" or "%A" is copied as text.
    if (handle[i] == '%' && i + 2 < n) {
      const int high = HexValue(handle[i + 1]);
      const int low = HexValue(handle[i + 2]);
      if (high >= 0 && low >= 0) {
        name += static_cast<char>(high * 16 + low);
        i += 3;
        continue;
      }
    }
    name += handle[i];
    ++i;
  }
  return name;
}

std::string HandleFor(const Tessel::StrongPtr<Qorn::VObject>& object) {
  if (!object.isLive()) return std::string();
  return EncodeHandle(object->name());
}

Tessel::StrongPtr<Qorn::VObject> FindObject(const std::string& handle) {
  if (handle.empty()) return Tessel::StrongPtr<Qorn::VObject>();
  const std::string name = DecodeHandle(handle);

  // The exact full-name lookup runs first, so a handle from HandleFor resolves without visiting
  // every object.
  Tessel::StrongPtr<Qorn::VManagedObject> exact =
      Qorn::VManagedObject::find(typeid(Qorn::VObject), name).lock();
  if (exact.isLive()) {
    Tessel::StrongPtr<Qorn::VObject> object = Tessel::DynamicCast<Qorn::VObject>(exact);
    if (object) return object;
  }

  Finder finder(name);
  Qorn::VManagedObject::traverse(typeid(Qorn::VObject), finder, INT_MIN, INT_MAX);
  return finder.uniqueMatch();
}

VMCPJsonValue UnknownObjectReply(const std::string& handle) {
  return ErrorReply("unknown object '" + handle + "'");
}

}  // namespace Qorn::mcp
