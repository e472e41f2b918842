/*
 * Runs a script by splitting its text into lines and giving each line its own CollectingParser,
 * numbered from 1, so a failing line leaves the next one free to run. CollectingParser sends every
 * error into the caller's vector instead of standard error. Success is judged by whether that
 * vector grew, so errors already in it do not count against this script.
 */
#include "tesk/io/run_script.h"

#include "tesk/io/data_formats.h"
#include "tesk/io/file_data_object.h"
#include "tesk/io/script_parser.h"

namespace Qorn {
namespace {

class CollectingParser final : public VScriptParser {
 public:
  CollectingParser(const std::string& name, std::string text, int line, std::string& shared,
                   Definitions& definitions, std::vector<std::string>& errors)
      : VScriptParser(name, std::move(text), line, shared, definitions), errors_(errors) {}

 protected:
  void reportError(const std::string& message) override {
    errors_.push_back(name() + ":" + std::to_string(line()) + ": " + message);
  }

 private:
  std::vector<std::string>& errors_;
};

// A final "\n" ends the last line rather than starting an empty one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Drops one trailing '\r' so "\r\n" endings give the same lines as "\n"; for example "a\r\nb"
    // gives "a" and "b".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool RunScript(const std::string& name, const std::string& text, std::vector<std::string>& errors) {
  RegisterFileCreators();
  // Errors are counted from the current size, so a caller may gather several scripts' errors in
  // one vector and still get a per-script result.
  const size_t errorsBefore = errors.size();
  std::string shared;
  VScriptParser::Definitions definitions;
  int number = 0;
  for (std::string& line : SplitLines(text)) {
    auto parser = Tessel::MakeStrong<CollectingParser>(name, std::move(line), ++number, shared, definitions, errors);
    parser->exec();
  }
  return errors.size() == errorsBefore;
}

bool RunScriptFile(const std::string& path, std::vector<std::string>& errors) {
  std::string text, error;
  if (!io::ReadWholeFile(path, text, error)) {
    errors.push_back(error);
    return false;
  }
  return RunScript(path, text, errors);
}

}  // namespace Qorn
