#pragma once

namespace Qorn {

// Whether new viewers get the software renderer. On by default; a process
// that is to run without render capability (tesk-mcp --no-renderer) turns it
// off before it builds its scene. Viewers made earlier keep what they have.
// Thread-safe.
void SetRenderingAvailable(bool available);
bool RenderingAvailable();

}  // namespace Qorn
