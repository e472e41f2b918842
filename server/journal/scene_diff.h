#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::server {

// A scene script (as the host's saver writes it) taken apart by statement.
struct SceneStatements {
  // "<> Name = new Creator" lines, in creation order.
  std::vector<std::string> objects;
  // Value lines by what they set: '{"Context"} Object.Input' or 'Object.Input'.
  std::map<std::string, std::string> values;
  // Connection lines by the input they feed: 'Object.Input'.
  std::map<std::string, std::string> connections;
  // The keys of both maps in the order the script has them, which is the
  // order replaying them must keep.
  std::vector<std::string> value_order, connection_order;
  // False when a statement could not be taken apart; such a scene is only
  // ever recorded whole.
  bool understood = true;
};

// The length of the '{"Context"} ' that starts target, 0 when it has none.
size_t ContextPrefixLength(std::string_view target);

SceneStatements SplitSceneScript(const std::string& script);

// The .tsk statements that turn a scene saved as before into one saved as
// after: new objects, then changed values, then new connections. Empty when
// nothing changed. std::nullopt when the language cannot say it: an object
// was deleted or the creation order changed, a connection was cut, or a value
// a context held of its own was dropped; the caller then records the whole
// scene.
std::optional<std::string> SceneDiff(const SceneStatements& before, const SceneStatements& after);

}  // namespace tesk::server
