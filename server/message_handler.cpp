#include "server/message_handler.h"

#include <exception>
#include <mutex>

#include "mcp/endpoint/handle_json_rpc.h"
#include "mcp/endpoint/json_rpc_envelope.h"
#include "mcp/json/json_value.h"
#include "server/change_release.h"
#include "server/log.h"
#include "server/scene_changes.h"
#include "tesk/core/work_monitor.h"
#include "tesk/objects/scheduler.h"

namespace tesk::server {

using Qorn::mcp::VMCPJsonValue;

std::string InternalErrorReply(const std::string& text, const std::string& reason) {
  std::string parse_error;
  const VMCPJsonValue request = VMCPJsonValue::parse(text, &parse_error);
  // A notification gets no reply, not even this one.
  if (request.kind() == VMCPJsonValue::Object && !request.has("id")) return "";
  return Qorn::mcp::MakeError(request["id"], Qorn::mcp::kInternalError, "internal error: " + reason).dump();
}

std::string CancelledReply(const std::string& text) {
  std::string parse_error;
  const VMCPJsonValue request = VMCPJsonValue::parse(text, &parse_error);
  if (request.kind() == VMCPJsonValue::Object && !request.has("id")) return "";
  return Qorn::mcp::MakeError(request["id"], kRequestCancelled,
                              "request cancelled: the work it started was stopped and its change taken back; "
                              "every object keeps its previous output")
      .dump();
}

namespace {

// What a message changed is brought up to date at once, so the next message
// (and the agent) sees its effects. A failing update does not cost the reply.
void RunHostUpdate() {
  try {
    Qorn::VScheduler::runPending();
  } catch (const Qorn::WorkCancelled&) {
    throw;  // the message's own outcome, not a failure of the scene
  } catch (const std::exception& failure) {
    Log(LogLevel::Error, std::string("the scene update failed: ") + failure.what());
  } catch (...) {
    Log(LogLevel::Error, "the scene update failed with an unknown exception");
  }
}

// Runs the message itself, without the update it starts; for a changing
// message, applied learns the scene before and after it, even when it is
// cancelled or fails midway. Other clients' changes wait for it, except
// while it runs off-scene work (see ChangeRelease).
std::string ApplyMessage(const std::string& text, const Tessel::StrongPtr<Qorn::ValuePool>& context,
                         bool may_change_scene, AppliedChange& applied) {
  if (!may_change_scene) return Qorn::mcp::HandleJsonRpc(text, context);
  std::unique_lock<std::mutex> applying(ChangeMutex());
  applied.before = CurrentSceneScript();
  ChangeRelease release(applying, applied);
  Qorn::OffSceneScope off_scene(&release);
  try {
    std::string reply = Qorn::mcp::HandleJsonRpc(text, context);
    applied.applied = CurrentSceneScript();
    return reply;
  } catch (...) {
    applied.applied = CurrentSceneScript();
    throw;
  }
}

}  // namespace

std::string AnswerMessage(const std::string& text,
                          const Tessel::StrongPtr<Qorn::ValuePool>& context, AppliedChange* change) {
  // A message that only reads leaves the queue to whoever changed the
  // scene: it must not wait for, nor run, another client's computation.
  const bool may_change_scene = MayChangeScene(text);
  AppliedChange own;
  AppliedChange& applied = change ? *change : own;
  std::string reason;
  try {
    std::string reply = ApplyMessage(text, context, may_change_scene, applied);
    if (may_change_scene) RunHostUpdate();
    return reply;
  } catch (const Qorn::WorkCancelled&) {
    Log(LogLevel::Info, "a request was cancelled; the work it started stopped and its change was taken back");
    if (may_change_scene) RollBackChange(applied.before, applied.applied);
    return CancelledReply(text);
  } catch (const std::exception& failure) {
    reason = failure.what();
  } catch (...) {
    reason = "unknown exception";
  }
  Log(LogLevel::Error, "a message failed with an exception (" + reason + "); answered -32603");
  if (may_change_scene) RunHostUpdate();
  try {
    return InternalErrorReply(text, reason);
  } catch (...) {
    // Out of memory even for the error reply: say nothing rather than die.
    return "";
  }
}

}  // namespace tesk::server
