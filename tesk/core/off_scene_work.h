#pragma once

#include <functional>

namespace Qorn {

// Long work that neither reads nor changes the scene, such as reading and
// parsing a file before its object is made. A program that lets one change of
// the scene happen at a time (a server with many clients) may let the others
// change it while such work runs: the thread that makes a change installs an
// OffSceneRunner with OffSceneScope that says how. Without one the work just
// runs.
class OffSceneRunner {
 public:
  virtual ~OffSceneRunner() = default;
  // Runs work on this thread and returns, or throws what it throws, once it
  // is done and the scene is held again as it was before the call.
  virtual void run(const std::function<void()>& work) = 0;
};

// Installs runner as this thread's for the scope's life (nullptr: none).
class OffSceneScope {
 public:
  explicit OffSceneScope(OffSceneRunner* runner);
  ~OffSceneScope();
  OffSceneScope(const OffSceneScope&) = delete;
  OffSceneScope& operator=(const OffSceneScope&) = delete;

 private:
  OffSceneRunner* previous_;
};

// Runs work through this thread's runner, or directly when there is none.
// Call it without the scene lock held: nobody else can change the scene
// while this thread holds that.
void RunOffScene(const std::function<void()>& work);

}  // namespace Qorn
