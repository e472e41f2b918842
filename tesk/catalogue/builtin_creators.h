#pragma once

namespace Qorn {

// Registers the creators of every built-in kind of object: data sources,
// transforms, display modules and the scene's furniture (viewer, camera,
// background, colour map, mouse and keyboard, camera navigation). Safe to
// call more than once and from several threads: a creator whose name is
// registered already is left as it is, so a second call adds only the
// built-in creators that were unregistered meanwhile.
void RegisterBuiltinCreators();

}  // namespace Qorn
