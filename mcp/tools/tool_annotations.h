#pragma once

namespace Qorn::mcp {

// MCP's hints about what calling a tool does, so that a client can run
// read-only tools without asking and warn before destructive ones. All four
// are always written: MCP's own defaults (destructive, open-world) fit none
// of this library's tools.
struct ToolAnnotations {
  // Changes nothing: reads the scene, the statistics or a render.
  bool read_only = false;
  // May delete or overwrite what the user had (objects, wiring, files) or run
  // arbitrary script.
  bool destructive = false;
  // Repeating a call with the same arguments changes nothing more.
  bool idempotent = false;
  // Reaches beyond the scene: the file system.
  bool open_world = false;
};

}  // namespace Qorn::mcp
