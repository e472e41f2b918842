#pragma once

#include <string>

namespace Qorn::io {

// The whole scene as a .tsk script that rebuilds it in a fresh process:
// every object made by a creator (replacing any object of its name, under a
// "# DELETE IF EXISTS" comment), then every input value that has a text form
// and is not fed, globally and in each viewer's value context where that
// context holds its own copy, then every connection. Objects not made by a
// creator cannot be rebuilt; a comment names each, and their values and
// connections are left out.
std::string SceneScript();

}  // namespace Qorn::io
