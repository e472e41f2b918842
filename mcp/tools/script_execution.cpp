/*
 * Runs script text sent to the run_script tool through the host's script parser, one line at a
 * time. ScriptText takes the text from 'script' or joins 'lines', SplitLines cuts it at line
 * feeds, and RunLines gives each line a fresh CollectingScriptParser sharing one text buffer and
 * one Definitions set, so what an earlier line defines reaches later ones. Parse errors are
 * collected without stopping the run; an exception stops it. With a directory, the process working
 * directory is changed under a process-wide mutex for the run and changed back afterwards.
 */
#include "mcp/tools/script_execution.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mcp/host/host.h"
#include "mcp/tools/tool_reply.h"

namespace Qorn::mcp {
namespace {

// Name every parser is given; errors are told apart by the line number that reportError prefixes.
constexpr char kScriptName[] = "mcp:run_script";
// getcwd fails when the current directory's path does not fit in this many bytes, and the run is
// then refused.
constexpr size_t kDirectoryBufferSize = 2048;

// Sends parser errors into the caller's vector, each prefixed with the parser's line number;
// errors_ must outlive the parser.
class CollectingScriptParser : public Qorn::VScriptParser {
 public:
  CollectingScriptParser(const std::string& text, int line, std::string& shared,
                         Definitions& definitions, std::vector<std::string>* errors)
      : VScriptParser(kScriptName, text, line, shared, definitions), errors_(errors) {}

 protected:
  void reportError(const std::string& message) override {
    errors_->push_back("line " + std::to_string(line()) + ": " + message);
  }

 private:
  std::vector<std::string>* errors_;
};

// The working directory belongs to the whole process. Every run that changes
// it holds this from the change to the restore, so concurrent runs with
// directories cannot interleave their changes.
std::mutex& WorkingDirectoryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Empty unless a test installs one; a function-local static, so it persists across calls.
std::function<void()>& DirectoryWaitHook() {
  static std::function<void()> hook;
  return hook;
}

std::unique_lock<std::mutex> HoldWorkingDirectory() {
  // Trying first lets the hook run only when another run really holds the lock; the run then
  // blocks as usual.
  std::unique_lock<std::mutex> lock(WorkingDirectoryMutex(), std::try_to_lock);
  if (!lock.owns_lock()) {
    if (DirectoryWaitHook()) DirectoryWaitHook()();
    lock.lock();
  }
  return lock;
}

std::string ScriptText(const ToolArguments& args) {
  std::string script = args.text("script");
  // 'script' wins when non-empty; 'lines' is used only when it is an array, and non-string
  // elements read as empty text. ["a", 5, "b"] gives "a\n\nb"; while the text is still empty no
  // line break is added, so leading empty elements add nothing.
  if (!script.empty() || args["lines"].kind() != VMCPJsonValue::Array) return script;
  for (const VMCPJsonValue& line : args["lines"].asArray()) {
    if (!script.empty()) script += "\n";
    script += line.asString("");
  }
  return script;
}

// A trailing line feed yields a final empty line, and each line loses one trailing carriage
// return: "a\r\nb\n" gives a, b and an empty line.
std::list<std::string> SplitLines(const std::string& script) {
  std::list<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = script.find('\n', start);
    std::string line =
        script.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// executed counts the lines finished before the run stopped; collected errors never stop a run,
// only a failure does.
struct RunOutcome {
  std::vector<std::string> errors;
  // Why an exception stopped the run; set even when its text is empty.
  std::optional<std::string> failure;
  int executed = 0;
};

RunOutcome RunLines(const std::list<std::string>& lines) {
  RunOutcome outcome;
  // Shared by every line's parser, so state that one line leaves is there for the next.
  std::string shared;
  Qorn::VScriptParser::Definitions definitions;
  int number = 0;
  for (const std::string& line : lines) {
    ++number;
    outcome.executed = number - 1;
    try {
      // A fresh parser per line gets that line's own number for its error messages.
      Tessel::StrongPtr<Qorn::VScriptParser> parser = Tessel::MakeStrong<CollectingScriptParser>(
          line, number, shared, definitions, &outcome.errors);
      parser->exec();
    } catch (const std::exception& exception) {
      outcome.failure = exception.what();
      return outcome;
    } catch (...) {
      outcome.failure = "a non-standard exception";
      return outcome;
    }
  }
  // Every line ran, those that reported errors included.
  outcome.executed = number;
  return outcome;
}

VMCPJsonValue RunScript(const ToolArguments& args, const Tessel::StrongPtr<Qorn::ValuePool>&) {
  const std::string script = ScriptText(args);
  // Only fully empty text is refused; a script of blank lines still runs.
  if (script.empty()) return ErrorReply("missing 'script' (the .tsk script text to run)");
  const std::list<std::string> lines = SplitLines(script);
  const std::string directory = args.text("directory");

  // chdir would stop at the NUL and run the script in another directory.
  if (directory.find('\0') != std::string::npos)
    return ErrorReply("cannot enter directory '" + io::PrintablePath(directory) +
                      "': the path holds a NUL byte, which no directory name can hold");

  RunOutcome outcome;
  // No lock is taken here, so such a run never waits, and it runs in whatever directory the
  // process has at the time.
  if (directory.empty()) {
    outcome = RunLines(lines);
  } else {
    // Held to the end of this block, past the restore, so another directory run cannot change the
    // directory in between.
    const std::unique_lock<std::mutex> lock = HoldWorkingDirectory();
    char saved[kDirectoryBufferSize];
    // The old directory must be known before leaving it, or there would be nothing to return to.
    if (!::getcwd(saved, sizeof saved))
      return ErrorReply(
          "cannot determine the current directory, so 'directory' cannot be honoured safely");
    // A failed chdir returns before anything runs, releasing the lock, with the directory
    // unchanged.
    if (::chdir(directory.c_str()) != 0)
      return ErrorReply("cannot enter directory '" + directory + "': " + std::strerror(errno));
    outcome = RunLines(lines);
    // Nothing better can be done when the old directory has gone meanwhile.
    [[maybe_unused]] const int restored = ::chdir(saved);
  }

  VMCPJsonValue reply = SuccessReply();
  // Counts the split lines, a trailing empty one included.
  reply["lines"] = static_cast<int>(lines.size());
  reply["executed"] = outcome.executed;
  // When a run both logged errors and threw, this branch wins and the exception's text is not put
  // in the reply.
  if (!outcome.errors.empty()) {
    VMCPJsonValue errors = VMCPJsonValue::MakeArray();
    for (const std::string& error : outcome.errors) errors.push_back(error);
    reply["errors"] = errors;
    MarkFailed(reply, "the script had " + std::to_string(outcome.errors.size()) +
                          " error(s) - see 'errors'. Statements that did parse have already taken "
                          "effect; check with describe_scene before retrying, so you don't create "
                          "anything twice.");
  } else if (outcome.failure) {
    MarkFailed(reply, "the script failed at line " + std::to_string(outcome.executed + 1) + ": " +
                          *outcome.failure + " - the statements before it have already taken effect.");
  } else {
    reply["note"] =
        "Script executed with no errors. Anything it created is visible to "
        "list_objects/describe_scene. "
        "A .tsk script's own {\"Name\"} context syntax works inside it, so this is also the way to "
        "set "
        "many per-viewer values at once without one set_parameter call each.";
  }
  return reply;
}

// The only names RunScript may read; debug builds assert on any other.
constexpr ToolParameter kRunScriptParameters[] = {
    {"script", ParameterType::kString, false,
     "The .tsk script text to execute, one statement per line - exactly what would be in a "
     ".tsk file. Executed statement by statement in order; if one fails the earlier ones have "
     "already taken effect."},
    {"lines", ParameterType::kStringArray, false,
     "The same script as an array of individual lines, instead of 'script'. Use whichever is "
     "easier to emit correctly."},
    {"directory", ParameterType::kString, false,
     "Optional directory to run the script in, so any relative file path inside it resolves "
     "the way it would if the script had been loaded from a file there. Omit to use the "
     "process's own working directory."},
};

}  // namespace

// The context is ignored, so RunScript gets no resolved context.
const BuiltinTool kRunScriptTool = {
    .name = "run_script",
    .description =
        "Run a fragment of Tesk's own .tsk script language. This is the escape hatch that reaches "
        "anything the other tools do not: Tesk's whole application state IS a .tsk script, so any "
        "construct a saved project can express can be executed here - notably the {\"ViewerName\"} "
        "context-relative assignment syntax, which sets a per-viewer value without one "
        "set_parameter call per value. Prefer the specific tools for ordinary work (they verify "
        "what they did and report handles back); reach for this for bulk edits and for anything "
        "with no tool of its own. Read an existing .tsk file first if you are unsure of the syntax "
        "- guessing it wastes a step. DO NOT replay a whole saved scene through this tool. Two "
        "independent reasons. First, it cannot succeed anyway: save_state writes property values "
        "that contain literal newlines (an 'info'/'tooltip' string spanning lines), which do not "
        "parse back, so a replayed scene stops with syntax errors part-way through - leaving the "
        "scene half-rebuilt. Second, a full replay has been observed to crash one instance and "
        "hang another; the trigger is NOT established, so treat it as unsafe rather than as a "
        "known mechanism. In particular the obvious theory is wrong: a saved .tsk does delete each "
        "object before recreating it (the '<>' operator, under a '# DELETE IF EXISTS' comment), "
        "including the server handling this request, but that delete is REFUSED - the in-flight "
        "request holds a reference, so the object survives and the call answers normally (tested "
        "both build configs). To reinstate a saved scene, start a fresh instance with the .tsk on "
        "its command line; that is the route that works.",
    .parameters = kRunScriptParameters,
    .context = ContextArgument::kIgnored,
    .run = RunScript,
    .title = "Run script",
    .annotations = {.destructive = true, .open_world = true},
};

// Replaces the hook HoldWorkingDirectory calls on a waiting run's thread.
void SetDirectoryWaitHookForTesting(std::function<void()> hook) { DirectoryWaitHook() = std::move(hook); }

}  // namespace Qorn::mcp
