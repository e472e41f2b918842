#pragma once

#include <list>
#include <map>
#include <string>

#include "tesk/core/reference.h"

namespace Qorn {

// Runs one line of a .tsk scene script (the language is described in
// docs/tsk.md): a comment, an object creation (optionally replacing an
// existing object of that name with '<>'), a parameter assignment (optionally
// through a viewer's value context with a {"ViewerName"} prefix), a
// connection, or an action firing.
//
// Errors never throw: each is handed to reportError with a message that names
// what is wrong; the line's statement then has no effect. A statement that
// would replace an object someone else is still using is refused rather than
// pulling the object away from under its user.
//
// exec() runs under the scene lock, so a statement is atomic with respect to
// other threads' host calls.
class VScriptParser : public Tessel::ReferenceBase<VScriptParser> {
 public:
  using Definitions = std::map<std::string, std::list<std::string>>;

  // name identifies the script in messages (a file name, say); text is the
  // line without its line break; line is its 1-based number. shared and
  // definitions carry state from line to line for languages that need it;
  // every .tsk statement stands on its own line, so this parser keeps nothing
  // in them.
  VScriptParser(std::string name, std::string text, int line, std::string& shared, Definitions& definitions);
  ~VScriptParser() override = default;

  // Parses and runs the line against the live scene.
  void exec();

  const std::string& name() const { return name_; }
  const std::string& text() const { return text_; }
  int line() const { return line_; }
  // The number of errors reported so far.
  int errorCount() const { return errors_; }

 protected:
  // Receives each error. The message does not repeat the script name or the
  // line number (see name(), line()). The default writes
  // "<name>:<line>: <message>" to standard error.
  virtual void reportError(const std::string& message);

 private:
  void error(const std::string& message);

  const std::string name_;
  const std::string text_;
  const int line_;
  int errors_ = 0;
};

}  // namespace Qorn
