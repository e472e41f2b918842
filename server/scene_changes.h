#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "server/message_handler.h"

namespace tesk::server {

// The one place where the server learns that a message changed the scene, on
// stdio and HTTP alike: after the message is handled and before its reply
// leaves. A change is anything the saved scene shows: objects, values in any
// context, connections, viewers and cameras. It is found by comparing the
// scene script before and after each message that can change the scene (see
// MayChangeScene); other messages pass through untouched and unserialised.
class SceneChanges {
 public:
  // Hears of each change, with the whole scene script before and after it.
  // Returning false (error set) refuses the change: it is undone and the
  // message is answered with an error that says why.
  using Listener = std::function<bool(const std::string& before, const std::string& after, std::string& error)>;

  // Takes the scene as it stands as the starting point; call once, before serving.
  void Start(const std::string& scene_script);
  // Listeners are called in the order they were added; add them before serving.
  // A listener added with wanted hears only of changes made while wanted()
  // is true. While no listener is wanted, messages pass unserialised and
  // unscanned, so the first change heard after such a pause may span several
  // messages.
  void Listen(Listener listener, std::function<bool()> wanted = nullptr);

  // Answers text through answer and tells the listeners when it changed the scene.
  std::string Answer(const std::string& text, const MessageHandler& answer);

 private:
  std::mutex mutex_;  // one changing message at a time, from before it runs until its reply is ready
  std::string scene_;
  struct Registered {
    Listener listener;
    std::function<bool()> wanted;  // empty: always
  };
  std::vector<Registered> listeners_;
};

// Whether text holds a message that can change the scene: a tools/call
// request of a tool that is not a read-only built-in, alone or in a batch.
// Everything else (initialize, ping, lists, resources, notifications,
// describe_scene, mcp_stats, captures) only reads.
bool MayChangeScene(const std::string& text);

// Brings the live scene from the state saved as after back to the one saved
// as before: removes objects that were added, cuts connections that were
// made, and replays the objects, values and connections of before. Two
// differences remain that the scene cannot undo: a deleted object comes back
// last in creation order, and a context that got a copy of its own keeps it,
// holding the global value it read before.
void RevertScene(const std::string& before, const std::string& after);

}  // namespace tesk::server
