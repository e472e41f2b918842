#pragma once

#include <functional>
#include <mutex>

#include "server/message_handler.h"
#include "tesk/core/off_scene_work.h"

namespace tesk::server {

// Lets other clients make their changes while a changing message runs
// off-scene work (reading a file before its object is made): the message
// lets go of ChangeMutex for the work and takes it back before anything of
// its own reaches the scene. It lets go only while it has changed nothing
// yet (a batch whose earlier call changed the scene keeps its change in one
// piece), and takes the scene before it anew afterwards, so that what lies
// between that and the scene after the message is still its change alone,
// for the journal and for RollBackChange, even when the work was cancelled.
class ChangeRelease : public Qorn::OffSceneRunner {
 public:
  // changing holds ChangeMutex for the message whose scene before it applied holds.
  ChangeRelease(std::unique_lock<std::mutex>& changing, AppliedChange& applied)
      : changing_(changing), applied_(applied) {}

  void run(const std::function<void()>& work) override;

 private:
  void retake();

  std::unique_lock<std::mutex>& changing_;
  AppliedChange& applied_;
};

}  // namespace tesk::server
