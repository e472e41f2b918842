#pragma once

#include <string>
#include <vector>

namespace Qorn {

// Runs a .tsk script against the live scene, one line after another with
// VScriptParser; a line with an error has no effect and the next line runs.
// Each error is appended to errors as "<name>:<line>: <message>". Lines may
// end in "\n" or "\r\n". The creators of file objects are registered first,
// so a saved scene that refers to data files replays. Returns true when no
// line had an error.
bool RunScript(const std::string& name, const std::string& text, std::vector<std::string>& errors);

// RunScript on the contents of the file at path, named by path: what the
// program does when it is started with a saved scene. A file that cannot be
// read gives one error and runs nothing.
bool RunScriptFile(const std::string& path, std::vector<std::string>& errors);

}  // namespace Qorn
