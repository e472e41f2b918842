#pragma once

#include <string>

#include "mcp/host/host.h"
#include "mcp/json/json_value.h"

namespace Qorn::mcp {

// An object handle is the object's host name with '%' and the bytes 0x00 to
// 0x1F written as '%' and two upper-case hex digits ("%1F", "%25", "%0A");
// every other byte, UTF-8 included, is kept. Both conversions are pure and
// DecodeHandle(EncodeHandle(s)) == s for every s.
std::string EncodeHandle(const std::string& name);
// Decodes one level of escapes; a '%' not followed by two hex digits (either
// case) stays a literal '%', so a hand-typed name decodes to itself.
std::string DecodeHandle(const std::string& handle);

// The handle of a live object, or "" for an empty or no longer live pointer.
std::string HandleFor(const Tessel::StrongPtr<Qorn::VObject>& object);

// The live object a handle names: first by its exact full name, else by a
// short name (BaseName(), or the part after the last 0x1F) that exactly one
// live object has. Empty for an empty handle, no match, or an ambiguous short
// name: it never picks one of several candidates. Safe from any thread; the
// returned pointer keeps the object alive while it is held.
Tessel::StrongPtr<Qorn::VObject> FindObject(const std::string& handle);

// The reply of a tool given a handle that names nothing:
// "unknown object '<handle>'", quoting the handle exactly as passed.
VMCPJsonValue UnknownObjectReply(const std::string& handle);

}  // namespace Qorn::mcp
