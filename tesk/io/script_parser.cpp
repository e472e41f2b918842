/*
 * Turns one script line into a Statement with LineReader, then carries it out against the scene
 * objects, creators and value contexts found by name. LineReader walks the line with one cursor.
 * It only ever fills the Statement and an error string, and stops at the first syntax error. exec
 * then takes the scene lock and checks, in order, the context, the creator or object, the input
 * and the kind of value. Every refusal goes through error(), which counts it and hands it to the
 * overridable reportError.
 */
#include "tesk/io/script_parser.h"

#include <cstdio>
#include <optional>

#include "tesk/core/scene_lock.h"
#include "tesk/core/typename.h"
#include "tesk/io/script_text.h"
#include "tesk/objects/creator.h"
#include "tesk/objects/object.h"
#include "tesk/values/action.h"

namespace Qorn {
namespace {

// kind says which of the other fields were filled; fields a kind does not use stay empty.
struct Statement {
  enum Kind { kNothing, kCreate, kAssign, kConnect, kFire };
  Kind kind = kNothing;
  bool replace = false;
  // Empty when the line has no {...} prefix, which is kept apart from a prefix naming the empty
  // string.
  std::optional<std::string> context;
  std::string object, input, value, creator, source, output;
};

// A name for messages: as a script would write it, so control bytes show.
std::string Show(const std::string& name) { return io::ScriptName(name); }
std::string Show(const std::string& object, const std::string& input) { return Show(object) + '.' + Show(input); }

// Reads one line into a Statement, reporting the first syntax error.
class LineReader {
 public:
  explicit LineReader(const std::string& text) : text_(text) {}

  std::optional<Statement> read(std::string& error) {
    Statement statement;
    skipBlanks();
    if (atEnd()) return statement;
    if (consume("{")) {
      statement.context = name("a value context name", error);
      if (!statement.context) return std::nullopt;
      skipBlanks();
      if (!consume("}")) return fail(error, "expected '}' after the value context name");
      skipBlanks();
      if (atEnd()) return fail(error, "a value context prefix needs a statement after it");
    }
    if (!body(statement, error)) return std::nullopt;
    skipBlanks();
    if (!atEnd()) return fail(error, "unexpected text " + rest() + " after the statement");
    // Checked only once the body is read, because the kind is not known until then.
    if (statement.context && (statement.kind == Statement::kCreate || statement.kind == Statement::kConnect))
      return fail(error, "a {\"Context\"} prefix applies only to assignments and action firings");
    return statement;
  }

 private:
  bool body(Statement& s, std::string& error) {
    if (consume("<>")) {
      s.replace = true;
      auto object = name("the name of the object to replace", error);
      if (!object) return false;
      s.object = *object;
      skipBlanks();
      if (!consume("=")) return failed(error, "expected '= new \"Creator\"' after '<> " + Show(s.object) + "'");
      return creation(s, error);
    }
    // Tried before a plain name; peekKeyword needs a blank or quote after "fire", so "fire.x = 1"
    // still assigns to an object named fire.
    if (peekKeyword("fire")) {
      s.kind = Statement::kFire;
      return dotted(s.object, s.input, "the action to fire", error);
    }
    auto object = name("an object name", error);
    if (!object) return false;
    s.object = *object;
    skipBlanks();
    if (consume("=")) return creation(s, error);
    if (!consume(".")) return failed(error, "expected '.' and an input name, or '= new', after " + Show(s.object));
    auto input = name("an input name", error);
    if (!input) return false;
    s.input = *input;
    skipBlanks();
    if (consume("<-")) {
      s.kind = Statement::kConnect;
      return dotted(s.source, s.output, "the source object and output", error);
    }
    if (!consume("=")) return failed(error, "expected '=' or '<-' after " + Show(s.object, s.input));
    s.kind = Statement::kAssign;
    auto value = valueText(error);
    if (!value) return false;
    s.value = *value;
    return true;
  }

  bool creation(Statement& s, std::string& error) {
    if (!peekKeyword("new"))
      return failed(error, "expected 'new \"Creator\"' after '" + Show(s.object) + " =' (to set a value write " +
                             Show(s.object) + ".Input = value)");
    auto creator = name("a creator name", error);
    if (!creator) return false;
    // A quoted "" name gets this far; it is checked after the creator name, so a missing creator
    // is reported first.
    if (s.object.empty()) return failed(error, "an object name cannot be empty");
    s.kind = Statement::kCreate;
    s.creator = *creator;
    return true;
  }

  bool dotted(std::string& object, std::string& member, const char* what, std::string& error) {
    auto first = name(what, error);
    if (!first) return false;
    skipBlanks();
    if (!consume(".")) return failed(error, std::string("expected Object.Name for ") + what);
    auto second = name(what, error);
    if (!second) return false;
    object = *first;
    member = *second;
    return true;
  }

  std::optional<std::string> name(const char* what, std::string& error) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == '"') {
      std::string value;
      if (!io::ReadQuotedString(text_, pos_, value, error)) return std::nullopt;
      return value;
    }
    size_t start = pos_;
    while (pos_ < text_.size() && io::IsBareWordByte(text_[pos_])) ++pos_;
    // Reports what stood at the cursor, for example "expected an input name at '= 3'", or "at the
    // end of the line".
    if (pos_ == start) return fail(error, std::string("expected ") + what + (atEnd() ? " at the end of the line" : " at " + rest()));
    return text_.substr(start, pos_ - start);
  }

  // A quoted string, or the run of non-blank bytes that follows.
  std::optional<std::string> valueText(std::string& error) {
    skipBlanks();
    if (pos_ >= text_.size()) return fail(error, "expected a value after '='");
    if (text_[pos_] == '"') {
      std::string value;
      if (!io::ReadQuotedString(text_, pos_, value, error)) return std::nullopt;
      return value;
    }
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '\t') ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // A keyword followed by a blank (so an object may still be named "fire").
  bool peekKeyword(std::string_view keyword) {
    skipBlanks();
    if (text_.compare(pos_, keyword.size(), keyword) != 0) return false;
    size_t after = pos_ + keyword.size();
    // A quote may follow directly, so `new"Creator"` reads the same as `new "Creator"`.
    if (after < text_.size() && text_[after] != ' ' && text_[after] != '\t' && text_[after] != '"') return false;
    pos_ = after;
    return true;
  }

  bool consume(std::string_view token) {
    skipBlanks();
    if (text_.compare(pos_, token.size(), token) != 0) return false;
    pos_ += token.size();
    return true;
  }
  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // A '#' outside a quoted string starts a comment, so it counts as the end of the line.
  bool atEnd() const { return pos_ >= text_.size() || text_[pos_] == '#'; }
  std::string rest() const {
    // Shows at most 30 bytes, with control bytes as '?', and adds "..." when more text follows.
    std::string shown = text_.substr(pos_, 30);
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return "'" + shown + (text_.size() - pos_ > 30 ? "...'" : "'");
  }
  // Returning std::nullopt_t lets the one helper serve as the return value of both
  // optional<Statement> and optional<string>.
  static std::nullopt_t fail(std::string& error, std::string message) {
    error = std::move(message);
    return std::nullopt;
  }
  static bool failed(std::string& error, std::string message) {
    error = std::move(message);
    return false;
  }

  // Held by reference, so a LineReader must not outlive the string it reads; exec builds it as a
  // temporary over text_.
  const std::string& text_;
  size_t pos_ = 0;
};

Tessel::StrongPtr<VObject> FindObject(const std::string& name) {
  return Tessel::DynamicCast<VObject>(VManagedObject::find(typeid(VObject), name).lock());
}

// Beyond the registry's reference and the one the statement holds, any strong
// reference is a user (a call in flight, a renderer) that the object must not
// be pulled away from.
bool IsInUse(const Tessel::StrongPtr<VObject>& object) {
  constexpr long kRegistryAndStatement = 2;
  return object->strongCount() > kRegistryAndStatement;
}

}  // namespace

// shared and definitions are taken but not stored; .tsk lines carry no state from line to line.
VScriptParser::VScriptParser(std::string name, std::string text, int line, std::string&, Definitions&)
    : name_(std::move(name)), text_(std::move(text)), line_(line) {}

void VScriptParser::reportError(const std::string& message) {
  std::fprintf(stderr, "%s:%d: %s\n", name_.c_str(), line_, message.c_str());
}

void VScriptParser::error(const std::string& message) {
  ++errors_;
  reportError(message);
}

void VScriptParser::exec() {
  std::string syntaxError;
  std::optional<Statement> parsed = LineReader(text_).read(syntaxError);
  // Syntax errors go through error() as well, so errorCount includes them.
  if (!parsed) return error(syntaxError);
  const Statement& s = *parsed;
  // Blank and comment-only lines return before the scene lock is taken.
  if (s.kind == Statement::kNothing) return;

  SceneLock lock(SceneMutex());
  Tessel::StrongPtr<ValuePool> context;
  if (s.context) {
    // A context prefix that names no existing pool refuses the whole statement rather than falling
    // back to the global value.
    context = ValuePool::findValuePool(*s.context).lock();
    if (!context) return error("no value context named " + Show(*s.context) + " exists (a viewer's is named after it)");
  }

  if (s.kind == Statement::kCreate) {
    // Looked up in the registry under VInputCreatorBase and then cast to VCreatorBase; an entry
    // that does not cast reports "no creator" just as a missing one does.
    auto creator = Tessel::DynamicCast<VCreatorBase>(VManagedObject::find(typeid(VInputCreatorBase), s.creator).lock());
    if (!creator) return error("no creator named " + Show(s.creator));
    if (auto existing = FindObject(s.object)) {
      if (!s.replace)
        return error("an object named " + Show(s.object) + " already exists; write '<>' before the statement to replace it");
      if (IsInUse(existing))
        return error("cannot replace " + Show(s.object) + ": it is in use, so it was left as it is");
      // The old object is removed before create runs, so the new object can take the freed name.
      existing->remove();
    }
    if (!creator->create(VCreationRequest{s.object, {}})) return error("the creator " + Show(s.creator) + " made no object");
    return;
  }

  auto object = FindObject(s.object);
  if (!object) return error("no object named " + Show(s.object));
  // The target input is checked before the kind is handled, so a connection reports a bad target
  // before a bad source.
  auto slot = object->getSlot(s.input);
  if (!slot) return error(Show(s.object) + " has no input named " + Show(s.input));
  const std::string where = Show(s.object, s.input);

  if (s.kind == Statement::kConnect) {
    auto source = FindObject(s.source);
    if (!source) return error("no object named " + Show(s.source));
    auto code = object->attach(s.input, source, s.output);
    if (!VSlotContainer::IsAccepted(code))
      return error("cannot connect " + where + " <- " + Show(s.source, s.output) + ": " +
                   VSlotContainer::AttachErrorCodeMessage(code));
    object->request(VRequest({}, true), 0.0);
    return;
  }

  auto parameter = slot->getParameter();
  if (s.kind == Statement::kFire) {
    if (!parameter->isAction()) return error(where + " is not an action; set it with '=' instead");
    auto value = slot->getValueBase(context);
    // The static_cast depends on isAction() above meaning that the value holds a
    // StrongPtr<VAction>; an empty action pointer fires nothing and reports no error.
    auto& action = static_cast<const VTypedValueBase<Tessel::StrongPtr<VAction>>&>(*value).getValue();
    if (action) action->emitAction(context, parameter);
    return;
  }

  if (parameter->isAction()) return error(where + " is an action; fire it with 'fire " + where + "' instead");
  // A fed input takes its value from the connection, so a value set here would not be the one it
  // holds.
  if (auto owner = slot->getExternalOwner())
    return error(where + " is fed by " + Show(owner->name(), slot->sourceOutputName()) + "; its value comes from there");
  if (!parameter->getValue(context)->hasTextForm())
    return error(where + " holds " + Tessel::Typename(parameter->type()) +
                 " values, which have no text form; connect it to an output instead");
  if (!parameter->setValueFromText(s.value, context))
    return error(io::QuoteScriptString(s.value) + " is not a valid " + Tessel::Typename(parameter->type()) +
                 " value for " + where);
}

}  // namespace Qorn
