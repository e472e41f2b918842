#pragma once

namespace Qorn {

// Registers the creators of every built-in kind of object: data sources,
// transforms, display modules and the scene's furniture (viewer, camera,
// background, colour map, mouse and keyboard, camera navigation). Safe to
// call more than once and from several threads: the creators register once
// per process.
void RegisterBuiltinCreators();

}  // namespace Qorn
