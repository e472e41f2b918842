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
  // Returning false (error set) refuses the change: the message's own change
  // is undone (see RollBackChange) and it is answered with an error that
  // says why.
  using Listener = std::function<bool(const std::string& before, const std::string& after, std::string& error)>;

  // Takes the scene as it stands as the starting point; call once, before serving.
  void Start(const std::string& scene_script);
  // Listeners are called in the order they were added; add them before serving.
  // A listener added with wanted hears only of changes made while wanted()
  // is true. While no listener is wanted, messages pass unserialised and
  // unscanned, so the first change heard after such a pause may span several
  // messages.
  void Listen(Listener listener, std::function<bool()> wanted = nullptr);

  // Answers a message, filling in what it changed (see AnswerMessage).
  using ChangingHandler = std::function<std::string(const std::string& text, AppliedChange& change)>;
  // Answers text through answer and tells the listeners when the scene
  // changed since they last heard, before the reply leaves. Messages run
  // concurrently; only the telling is one at a time, so a change another
  // client makes while this message computes is heard with whichever message
  // tells first.
  std::string Answer(const std::string& text, const ChangingHandler& answer);

 private:
  std::mutex mutex_;  // one telling at a time
  std::string scene_;  // the scene as the listeners last heard of it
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

// Held while a message makes its own change (see AnswerMessage) and while a
// change is taken back: changes are made one at a time, while the updates
// they start run side by side, so that the scene before and after a message
// shows its change alone. A message that has changed nothing yet lets go of
// it while it reads a file (see ChangeRelease).
std::mutex& ChangeMutex();

// Takes back the change one message made, from the scene saved as before it
// to the one saved as applied right after it, where the scene still holds
// what the message left: objects it made are removed, objects it deleted come
// back, values and connections it set return to what they were. Whatever
// another client changed since stays. The objects whose inputs are thus back
// to what their outputs were computed from are not queued for an update,
// unless the update step the message started committed them already. Two
// differences remain that the scene cannot undo: a deleted object comes back
// last in creation order, and a context that got a copy of its own keeps it,
// holding the global value it read before.
void RollBackChange(const std::string& before, const std::string& applied);

// The scene script, taken whole under the scene lock.
std::string CurrentSceneScript();

}  // namespace tesk::server
