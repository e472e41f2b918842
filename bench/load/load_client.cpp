// tesk_load_client: N clients, one keep-alive connection each, send the same
// MCP request to a Streamable HTTP endpoint for a fixed time, then print one
// JSON line with the request count, failures, throughput and latency
// percentiles. Each client first does the MCP handshake, so servers that keep
// sessions (Mcp-Session-Id) are measured the way their clients use them.
//
//   tesk_load_client PORT METHOD SECONDS CLIENTS
//   METHOD: ping | tools/list | a tool name (called with no arguments)

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPath[] = "/mcp";

std::string RequestBody(const std::string& method, int id) {
  const std::string head = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",";
  if (method == "ping" || method == "tools/list") return head + "\"method\":\"" + method + "\"}";
  return head + "\"method\":\"tools/call\",\"params\":{\"name\":\"" + method + "\",\"arguments\":{}}}";
}

// A reply counts when it is a JSON-RPC result that is not a failed tool call.
// Bodies are JSON (both servers are set to answer so) or a single SSE event
// that carries the JSON.
bool IsGoodReply(const httplib::Result& reply) {
  if (!reply || reply->status != 200) return false;
  const std::string& body = reply->body;
  return body.find("\"result\"") != std::string::npos && body.find("\"isError\":true") == std::string::npos;
}

// The text of a JSON string member, found by its key; enough for the
// protocolVersion of an initialize result.
std::string StringMember(const std::string& body, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  const size_t start = body.find(marker);
  if (start == std::string::npos) return "";
  const size_t from = start + marker.size();
  const size_t end = body.find('"', from);
  return end == std::string::npos ? "" : body.substr(from, end - from);
}

struct ClientResult {
  std::vector<int64_t> latencies_ns;
  uint64_t failures = 0;
  std::string first_failure;
};

class McpClient {
 public:
  explicit McpClient(int port) : http_("127.0.0.1", port) {
    http_.set_keep_alive(true);
    // Headers and body go out in separate writes; without this, Nagle and
    // delayed ACKs add tens of milliseconds to every request.
    http_.set_tcp_nodelay(true);
    http_.set_connection_timeout(std::chrono::seconds(5));
    http_.set_read_timeout(std::chrono::seconds(30));
    headers_ = {{"Accept", "application/json, text/event-stream"}};
  }

  bool Handshake(std::string& error) {
    const auto reply = Post(
        "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
        "\"2025-06-18\",\"capabilities\":{},\"clientInfo\":{\"name\":\"tesk-load\",\"version\":\"1.0\"}}}");
    if (!IsGoodReply(reply)) {
      error = reply ? "initialize answered " + std::to_string(reply->status) + ": " + reply->body
                    : "initialize failed: " + httplib::to_string(reply.error());
      return false;
    }
    const std::string version = StringMember(reply->body, "protocolVersion");
    if (reply->has_header("Mcp-Session-Id")) {
      headers_.emplace("Mcp-Session-Id", reply->get_header_value("Mcp-Session-Id"));
    }
    headers_.emplace("MCP-Protocol-Version", version);
    const auto initialized = Post("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}");
    if (!initialized || initialized->status != 202) {
      error = "notifications/initialized was not accepted";
      return false;
    }
    return true;
  }

  httplib::Result Post(const std::string& body) {
    return http_.Post(kPath, headers_, body, "application/json");
  }

 private:
  httplib::Client http_;
  httplib::Headers headers_;
};

// The start line every client waits at after its handshake, so the clock
// starts for all of them at once.
struct StartLine {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  Clock::time_point deadline;  // written before go is set
};

void RunClient(int port, const std::string& method, StartLine& start_line, ClientResult& result) {
  McpClient client(port);
  std::string error;
  const bool connected = client.Handshake(error);
  start_line.ready.fetch_add(1);
  while (!start_line.go.load(std::memory_order_acquire)) std::this_thread::yield();
  if (!connected) {
    result.failures = 1;
    result.first_failure = error;
    return;
  }
  result.latencies_ns.reserve(1 << 20);
  for (int id = 1; Clock::now() < start_line.deadline; ++id) {
    const std::string body = RequestBody(method, id);
    const Clock::time_point sent = Clock::now();
    const auto reply = client.Post(body);
    const Clock::time_point answered = Clock::now();
    if (!IsGoodReply(reply)) {
      if (result.failures++ == 0) {
        result.first_failure = reply ? std::to_string(reply->status) + ": " + reply->body.substr(0, 300)
                                     : httplib::to_string(reply.error());
      }
      continue;
    }
    result.latencies_ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(answered - sent).count());
  }
}

double PercentileMicros(const std::vector<int64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(fraction * sorted.size()));
  return sorted[index] / 1000.0;
}

// JSON string content for an error text: quotes, backslashes and control bytes escaped.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PORT METHOD SECONDS CLIENTS\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string method = argv[2];
  const double seconds = std::atof(argv[3]);
  const int clients = std::atoi(argv[4]);
  if (port <= 0 || port > 65535 || seconds <= 0 || seconds > 600 || clients <= 0 || clients > 64) {
    std::fprintf(stderr, "%s: PORT 1-65535, SECONDS up to 600, CLIENTS 1-64\n", argv[0]);
    return 2;
  }

  std::vector<ClientResult> results(static_cast<size_t>(clients));
  StartLine start_line;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] { RunClient(port, method, start_line, results[i]); });
  }
  while (start_line.ready.load() < clients) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  start_line.deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  start_line.go.store(true, std::memory_order_release);
  for (std::thread& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<int64_t> latencies;
  uint64_t failures = 0;
  std::string first_failure;
  for (const ClientResult& result : results) {
    latencies.insert(latencies.end(), result.latencies_ns.begin(), result.latencies_ns.end());
    failures += result.failures;
    if (first_failure.empty()) first_failure = result.first_failure;
  }
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "{\"method\":\"%s\",\"clients\":%d,\"seconds\":%.3f,\"requests\":%zu,\"failures\":%llu,"
      "\"requests_per_second\":%.1f,\"p50_us\":%.1f,\"p99_us\":%.1f,\"first_failure\":\"%s\"}\n",
      Escaped(method).c_str(), clients, elapsed, latencies.size(), static_cast<unsigned long long>(failures),
      latencies.size() / elapsed, PercentileMicros(latencies, 0.50), PercentileMicros(latencies, 0.99),
      Escaped(first_failure).c_str());
  return failures == 0 ? 0 : 1;
}
