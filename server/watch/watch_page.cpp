#include "server/watch/watch_page.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "mcp/json/json_value.h"
#include "mcp/stats/stats_snapshot.h"
#include "mcp/tools/run_tool.h"
#include "server/local_origin.h"
#include "server/watch/page_files.h"

namespace tesk::server {
namespace {

using Qorn::mcp::VMCPJsonValue;

constexpr char kApiPrefix[] = "/watch/api/";
constexpr char kFilePrefix[] = "/watch/";
// An idle stream says so this often; a write that fails ends a stream whose page has gone.
constexpr std::chrono::seconds kKeepAliveInterval{15};
// Changes that come in a burst (a script of many calls) go out as one notice.
constexpr std::chrono::milliseconds kCoalesceDelay{100};

// The page's own files may run scripts and start the layout worker; nothing
// else may, so even a name that slipped into markup could not run.
constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; worker-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string ContentTypeOf(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  // The HTTP library compresses text/* replies for clients that accept it,
  // at its slowest setting: seconds for the layout library, on every load.
  // It leaves this equally valid script type alone; on loopback, size does
  // not matter.
  if (name.ends_with(".js")) return "application/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

const EmbeddedFile* FindFile(std::string_view name) {
  for (const EmbeddedFile& file : EmbeddedFiles())
    if (file.name == name) return &file;
  return nullptr;
}

void SetCommonHeaders(httplib::Response& response) {
  response.set_header("Content-Security-Policy", kContentSecurityPolicy);
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_header("Cache-Control", "no-store");
}

void SendText(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text + "\n", "text/plain; charset=utf-8");
}

void SendJson(httplib::Response& response, const VMCPJsonValue& value) {
  response.status = 200;
  response.set_content(value.dump(), "application/json; charset=utf-8");
}

VMCPJsonValue Arguments(std::initializer_list<std::pair<const char*, std::string>> members) {
  VMCPJsonValue args = VMCPJsonValue::MakeObject();
  for (const auto& [key, value] : members) args[key] = value;
  return args;
}

VMCPJsonValue SceneGraph(uint64_t version) {
  VMCPJsonValue listing = Qorn::mcp::RunTool("list_objects", VMCPJsonValue::MakeObject(), {});
  VMCPJsonValue contexts = Qorn::mcp::RunTool("list_contexts", VMCPJsonValue::MakeObject(), {});
  VMCPJsonValue graph = VMCPJsonValue::MakeObject();
  graph["version"] = static_cast<double>(version);
  graph["objects"] = std::move(listing["objects"]);
  graph["connections"] = std::move(listing["connections"]);
  graph["contexts"] = std::move(contexts["contexts"]);
  if (contexts.has("viewers_without_context"))
    graph["viewers_without_context"] = std::move(contexts["viewers_without_context"]);
  return graph;
}

}  // namespace

WatchPage::WatchPage(WatchHub& hub, std::string bearer_token, bool loopback_only)
    : hub_(hub), access_(std::move(bearer_token)), loopback_only_(loopback_only) {}

std::string WatchPage::Url(const std::string& base) const { return base + "/" + access_.EntryQuery(); }

bool WatchPage::Serve(const httplib::Request& request, httplib::Response& response) {
  const std::string& path = request.path;
  if (path != "/" && !path.starts_with(kFilePrefix)) return false;
  SetCommonHeaders(response);
  // Page requests come in bursts from a browser that keeps up to six
  // connections open; closing each frees its worker for MCP clients.
  response.set_header("Connection", "close");
  if (loopback_only_ && !IsLocalOrigin("http://" + request.get_header_value("Host"))) {
    SendText(response, 403, "this page answers only to localhost, 127.0.0.1 or [::1]");
    return true;
  }
  if (request.method != "GET") {
    response.set_header("Allow", "GET");
    SendText(response, 405, "the watch page only reads: use GET");
    return true;
  }
  if (access_.Check(request, response) != PageAccess::Verdict::kAllowed) return true;
  if (path.starts_with(kApiPrefix)) {
    ServeApi(path.substr(sizeof kApiPrefix - 1), request, response);
    return true;
  }
  const std::string name = path == "/" ? "index.html" : path.substr(sizeof kFilePrefix - 1);
  const EmbeddedFile* file = FindFile(name);
  if (!file) {
    SendText(response, 404, "no such file of the watch page");
    return true;
  }
  response.status = 200;
  response.set_content(std::string(file->bytes), ContentTypeOf(name));
  return true;
}

void WatchPage::ServeApi(const std::string& what, const httplib::Request& request, httplib::Response& response) {
  if (what == "graph") return SendJson(response, SceneGraph(hub_.Current().scene));
  if (what == "object") {
    return SendJson(response, Qorn::mcp::RunTool("describe_object",
                                                 Arguments({{"object", request.get_param_value("name")},
                                                            {"context", request.get_param_value("context")}}),
                                                 {}));
  }
  if (what == "activity") return SendJson(response, hub_.activity().Json());
  if (what == "captures") return SendJson(response, hub_.captures().Json());
  if (what == "capture") {
    const auto capture = hub_.captures().Of(request.get_param_value("viewer"));
    if (!capture) return SendText(response, 404, "the agent has not captured this viewer");
    VMCPJsonValue reply = VMCPJsonValue::MakeObject();
    reply["image"] = capture->png_base64;
    reply["serial"] = static_cast<double>(capture->serial);
    return SendJson(response, reply);
  }
  if (what == "stats") {
    // Reading the statistics before anything was counted would start their
    // clock, which the agent would see.
    if (!hub_.activity().AnyCallSeen()) return SendJson(response, VMCPJsonValue::MakeObject());
    return SendJson(response, Qorn::mcp::StatsSnapshot());
  }
  if (what == "picture") {
    std::string png, error;
    if (!pictures_.Picture(request.get_param_value("viewer"), hub_.Current().scene, png, error))
      return SendText(response, 404, error);
    response.status = 200;
    response.set_content(png, "image/png");
    return;
  }
  if (what == "events") return ServeEvents(response);
  SendText(response, 404, "no such data on the watch page");
}

void WatchPage::ServeEvents(httplib::Response& response) {
  if (!hub_.StreamOpened(kMaxOpenStreams)) {
    // Each stream holds one of the server's workers for as long as it lasts.
    return SendText(response, 503, "too many watch pages are open; close one and reload");
  }
  response.status = 200;
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, seen = WatchHub::Versions{}, started = false](size_t, httplib::DataSink& sink) mutable {
        if (!started) {
          started = true;
          seen = hub_.Current();
          const std::string hello = "retry: 1000\nevent: hello\ndata: {}\n\n";
          return sink.write(hello.data(), hello.size());
        }
        WatchHub::Versions now = hub_.WaitForChange(seen, kKeepAliveInterval);
        if (hub_.stopped()) return false;
        if (now == seen) {
          const std::string ping = ": still here\n\n";
          return sink.is_writable() && sink.write(ping.data(), ping.size());
        }
        std::this_thread::sleep_for(kCoalesceDelay);
        now = hub_.Current();
        std::string events;
        auto notice = [&events](const char* kind, uint64_t version) {
          events += std::string("event: ") + kind + "\ndata: " + std::to_string(version) + "\n\n";
        };
        if (now.scene != seen.scene) notice("scene", now.scene);
        if (now.activity != seen.activity) notice("activity", now.activity);
        if (now.captures != seen.captures) notice("captures", now.captures);
        seen = now;
        return sink.write(events.data(), events.size());
      },
      [this](bool) { hub_.StreamClosed(); });
}

}  // namespace tesk::server
