#pragma once

#include <functional>

#include "mcp/json/json_value.h"
#include "mcp/tools/builtin_tool.h"

namespace Qorn::mcp {

// run_script: runs .tsk script text (args 'script', else args 'lines' joined
// by line breaks) line by line through the host's script parser. A line with
// errors does not stop the run; an exception does, and is answered rather
// than thrown. Nothing is undone: lines that ran stay in effect.
//
// With args 'directory' the process's working directory is that directory
// for the length of the run and is restored afterwards. Runs with a
// directory are serialised process-wide, so two of them never see or
// restore each other's directory; a run without one does not wait.
extern const BuiltinTool kRunScriptTool;

// For tests, which otherwise cannot tell a run that waits for another's
// directory from one that has not got that far: called on the waiting run's
// thread just before it waits. Set it while no run is in progress; an empty
// function removes it.
void SetDirectoryWaitHookForTesting(std::function<void()> hook);

}  // namespace Qorn::mcp
