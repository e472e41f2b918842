#pragma once

#include <string>

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn {
class ValuePool;
class VObject;
class VSlot;
}  // namespace Qorn

namespace Qorn::mcp {

// describe_object: the object named by args 'object' with its creator's
// texts, every listed input (value read through context, range, help,
// wiring) and every output. Unknown or ambiguous handles get the
// unknown-object reply. Runs on the caller's thread; reads only.
extern const BuiltinTool kDescribeObjectTool;

// The name people see for an object, read through context: the text of its
// input "iDisplayName", else of its input "DisplayName" (each only when the
// input holds a non-empty text), else BaseName(). "" for an empty pointer.
std::string DisplayName(const Tessel::StrongPtr<Qorn::ValuePool>& context,
                        const Tessel::StrongPtr<Qorn::VObject>& object);

// The live object whose output feeds slot, or an empty pointer when nothing
// (or nothing still in the scene) feeds it.
Tessel::StrongPtr<Qorn::VObject> FeedingObject(const Tessel::StrongPtr<Qorn::VSlot>& slot);

// The texts a tool reports about an object's creator; all empty when the
// creator is gone. does is the description, or the summary when the
// description is empty.
struct CreatorTexts {
  std::string type;
  std::string category;
  std::string does;
};
CreatorTexts CreatorTextsOf(const Tessel::StrongPtr<Qorn::VObject>& object);

}  // namespace Qorn::mcp
