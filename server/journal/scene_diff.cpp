/*
 * Takes a saved scene script apart into object, value and connection statements, and turns two
 * such splits into the statements that lead from one to the other. SplitSceneScript follows the
 * section headers and keys each value or connection line by its target, keeping script order
 * beside the maps. SceneDiff checks that after only adds objects and keeps what before needed,
 * then emits the added and changed lines in after's order.
 */
#include "server/journal/scene_diff.h"

#include <string_view>

#include "tesk/io/script_text.h"

namespace tesk::server {

size_t ContextPrefixLength(std::string_view target) {
  // For {"ab"} X.y the quoted string ends at offset 5, the next two bytes are "} ", and 7 is
  // returned; any other shape gives 0.
  if (target.substr(0, 1) != "{") return 0;
  size_t pos = 1;
  std::string value, error;
  if (!Qorn::io::ReadQuotedString(target, pos, value, error) || target.substr(pos, 2) != "} ") return 0;
  return pos + 2;
}

namespace {

enum class Section { Header, Objects, Values, Connections };

// Advances pos past one name, bare or quoted; false when there is none.
bool SkipName(std::string_view line, size_t& pos) {
  if (pos < line.size() && line[pos] == '"') {
    std::string value, error;
    return Qorn::io::ReadQuotedString(line, pos, value, error);
  }
  const size_t start = pos;
  while (pos < line.size() && Qorn::io::IsBareWordByte(line[pos])) ++pos;
  return pos > start;
}

// The length of the '[{"Context"} ]Object.Input' that starts line, or 0.
size_t TargetLength(std::string_view line) {
  size_t pos = ContextPrefixLength(line);
  // A line opening with "{" whose prefix does not parse is refused here rather than read as a bare
  // name.
  if (line.substr(0, 1) == "{" && pos == 0) return 0;
  if (!SkipName(line, pos) || line.substr(pos, 1) != ".") return 0;
  ++pos;
  return SkipName(line, pos) ? pos : 0;
}

// The target without its context prefix: the input a connection would feed.
std::string InputOf(const std::string& target) { return target.substr(ContextPrefixLength(target)); }

}  // namespace


SceneStatements SplitSceneScript(const std::string& script) {
  SceneStatements statements;
  Section section = Section::Header;
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    const std::string line = script.substr(start, end - start);
    start = end + 1;
    // Headers are matched before comment lines are skipped, so they switch the section even though
    // they start with '#'; lines before the first header are dropped.
    if (line == "# DELETE IF EXISTS") section = Section::Objects;
    if (line == "# Values") section = Section::Values;
    if (line == "# Connections") section = Section::Connections;
    if (line.empty() || line.front() == '#') continue;
    if (section == Section::Objects) {
      statements.objects.push_back(line);
    } else if (section == Section::Values || section == Section::Connections) {
      const size_t length = TargetLength(line);
      // An unreadable line is still stored, but it marks the whole split as unfit for SceneDiff.
      if (length == 0) statements.understood = false;
      const bool is_value = section == Section::Values;
      auto& by_target = is_value ? statements.values : statements.connections;
      auto& order = is_value ? statements.value_order : statements.connection_order;
      const std::string target = line.substr(0, length);
      // A repeated target keeps its first line and enters the order only once.
      if (by_target.emplace(target, line).second) order.push_back(target);
    }
  }
  return statements;
}

std::optional<std::string> SceneDiff(const SceneStatements& before, const SceneStatements& after) {
  // Before's objects must be a prefix of after's; a removed or reordered object fails here.
  if (!before.understood || !after.understood || after.objects.size() < before.objects.size()) return std::nullopt;
  for (size_t i = 0; i < before.objects.size(); ++i)
    if (before.objects[i] != after.objects[i]) return std::nullopt;
  // A connection whose source changed still has its key and is re-emitted below; only a cut one
  // fails.
  for (const auto& [input, line] : before.connections)
    if (!after.connections.count(input)) return std::nullopt;
  // A value line disappears when its input became fed (harmless: the feed
  // wins) or when a context dropped its own copy (not expressible).
  for (const auto& [target, line] : before.values)
    if (!after.values.count(target) && !after.connections.count(InputOf(target))) return std::nullopt;

  std::string statements;
  if (after.objects.size() > before.objects.size()) statements += "# DELETE IF EXISTS\n";
  for (size_t i = before.objects.size(); i < after.objects.size(); ++i) statements += after.objects[i] + '\n';
  auto add_changed = [&statements](const std::vector<std::string>& order,
                                   const std::map<std::string, std::string>& old_lines,
                                   const std::map<std::string, std::string>& new_lines) {
    for (const std::string& target : order) {
      const std::string& line = new_lines.at(target);
      auto old = old_lines.find(target);
      // Lines that are the same in both scripts are left out, so nothing unchanged is replayed.
      if (old == old_lines.end() || old->second != line) statements += line + '\n';
    }
  };
  add_changed(after.value_order, before.values, after.values);
  add_changed(after.connection_order, before.connections, after.connections);
  return statements;
}

}  // namespace tesk::server
