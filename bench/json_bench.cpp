// Parse and dump of MCP-shaped messages with our value type and its peers,
// nlohmann::json, RapidJSON and (reading only) simdjson, on the same generated
// texts in one run.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include "mcp/json/json_value.h"

namespace {

using Qorn::mcp::VMCPJsonValue;
using nlohmann::json;

// Full precision, so RapidJSON reads every number as exactly as the others do.
constexpr unsigned kRapidFlags = rapidjson::kParseFullPrecisionFlag;

// The name becomes a part of the registered benchmark name; the text is the JSON every runner
// reads or rebuilds.
struct Message {
  const char* name;
  std::string text;
};

// Appends words until the text reaches length characters, so it can overshoot by one word. About
// one separator in 40 is a newline, and some words carry quotes, so the strings need escaping when
// written.
std::string Words(std::mt19937& random, size_t length) {
  static const char* const kWords[] = {
      "object", "handle", "viewer", "context", "parameter", "call", "describe_object", "the",
      "value", "with", "first", "list_objects", "wire", "scene", "a", "to", "of", "'filter'",
      "\"name\"", "display", "module", "isosurface", "returns", "when", "agent", "next"};
  std::string text;
  while (text.size() < length) {
    if (!text.empty()) text += (random() % 40 == 0) ? "\n" : " ";
    text += kWords[random() % std::size(kWords)];
  }
  return text;
}

std::string InitializeRequest() {
  return json{{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "initialize"},
              {"params",
               {{"protocolVersion", "2025-06-18"},
                {"capabilities",
                 {{"roots", {{"listChanged", true}}},
                  {"sampling", json::object()},
                  {"elicitation", json::object()}}},
                {"clientInfo",
                 {{"name", "example-agent-client"},
                  {"title", "Example Agent Client for Scenes"},
                  {"version", "1.4.2"}}}}}}
      .dump();
}

std::string ToolsCallRequest() {
  return json{{"jsonrpc", "2.0"},
              {"id", 42},
              {"method", "tools/call"},
              {"params",
               {{"name", "set_parameter"},
                {"arguments",
                 {{"object", "Isosurface 2"},
                  {"parameter", "threshold"},
                  {"value", "0.35"},
                  {"context", "Viewer 1"}}}}}}
      .dump();
}

// A fixed seed makes the text the same on every run. It has 21 tools with 3 arguments each, mostly
// long description strings.
std::string ToolsListReply() {
  std::mt19937 random(1);
  json tools = json::array();
  for (int t = 0; t < 21; ++t) {
    json properties = json::object();
    for (int p = 0; p < 3; ++p) {
      properties["argument_" + std::to_string(p)] = {{"type", p == 2 ? "boolean" : "string"},
                                                     {"description", Words(random, 110)}};
    }
    tools.push_back({{"name", "tool_number_" + std::to_string(t)},
                     {"description", Words(random, 760)},
                     {"inputSchema",
                      {{"type", "object"},
                       {"properties", properties},
                       {"required", {"argument_0"}}}}});
  }
  return json{{"jsonrpc", "2.0"}, {"id", 2}, {"result", {{"tools", tools}}}}.dump();
}

std::string ScreenshotReply() {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(2);
  // 2 << 20 is 2,097,152 characters from the base64 alphabet, so one long string value dominates
  // this message.
  std::string data(2 << 20, 'A');
  for (char& c : data) c = kAlphabet[random() % 64];
  // The summary is dumped to text and embedded as a string, so its quotes appear escaped inside
  // the reply.
  const std::string summary =
      json{{"success", true}, {"width", 1024}, {"height", 768}, {"context", "Viewer 1"}}.dump();
  return json{{"jsonrpc", "2.0"},
              {"id", 3},
              {"result",
               {{"content",
                 {{{"type", "image"}, {"mimeType", "image/png"}, {"data", data}},
                  {{"type", "text"}, {"text", summary}}}},
                {"isError", false}}}}
      .dump();
}

// A number-heavy listing: 3900 objects, each with six random doubles, integers and a boolean, from
// seed 3.
std::string SceneListing() {
  static const char* const kTypes[] = {"Isosurface", "SliceGrid", "SurfaceDisplay",
                                       "PointCloudSource", "GaussianBlobs", "Camera"};
  std::mt19937 random(3);
  std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
  json objects = json::array();
  for (int i = 0; i < 3900; ++i) {
    json bounds = json::array();
    for (int k = 0; k < 6; ++k) bounds.push_back(coordinate(random));
    const char* type = kTypes[random() % std::size(kTypes)];
    objects.push_back({{"name", std::string(type) + " " + std::to_string(i)},
                       {"type", type},
                       {"index", i},
                       {"quality", static_cast<int>(random() % 20) - 10},
                       {"points", random() % 1000000},
                       {"cells", random() % 2000000},
                       {"bounds", bounds},
                       {"scale", 0.25 * (random() % 16)},
                       {"visible", random() % 2 == 0}});
  }
  return json{{"jsonrpc", "2.0"},
              {"id", 4},
              {"result", {{"objects", objects}, {"count", objects.size()}}}}
      .dump();
}

// Writes the document in compact form with no spacing, for comparison with the reference reading.
std::string RapidText(const rapidjson::Document& document) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return buffer.GetString();
}

// A broken fast path must not look good: every library's result is compared
// with the reference reading of the same text once, before timing.
bool SameAsReference(const std::string& output, const std::string& original) {
  // Both texts are read by nlohmann::json and compared as values. Spacing and number spelling do
  // not matter, and with its default map-backed objects neither does key order.
  return json::parse(output) == json::parse(original);
}

void ParseOurs(benchmark::State& state, const Message& message) {
  std::string error;
  // Our reading is checked by dumping it and comparing the values with the original text.
  if (!SameAsReference(VMCPJsonValue::parse(message.text, &error).dump(), message.text)) {
    return state.SkipWithError("our parse differs");
  }
  for (auto _ : state) {
    VMCPJsonValue value = VMCPJsonValue::parse(message.text, &error);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * message.text.size());
}

// nlohmann::json is the reference reader itself, so it is not checked against itself.
void ParseNlohmann(benchmark::State& state, const Message& message) {
  for (auto _ : state) {
    json value = json::parse(message.text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * message.text.size());
}

void ParseRapid(benchmark::State& state, const Message& message) {
  {
    rapidjson::Document document;
    document.Parse<kRapidFlags>(message.text.data(), message.text.size());
    if (document.HasParseError() || !SameAsReference(RapidText(document), message.text)) {
      return state.SkipWithError("RapidJSON parse differs");
    }
  }
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse<kRapidFlags>(message.text.data(), message.text.size());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(state.iterations() * message.text.size());
}

// simdjson's DOM reader, its parser reused as its documentation advises.
void ParseSimdjson(benchmark::State& state, const Message& message) {
  // padded_string copies the text with the padding simdjson reads past the end. It is built once,
  // so only the parse is timed.
  const simdjson::padded_string padded(message.text);
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (parser.parse(padded).get(document) != simdjson::SUCCESS ||
      !SameAsReference(simdjson::minify(document), message.text)) {
    return state.SkipWithError("simdjson parse differs");
  }
  for (auto _ : state) {
    // Each parse overwrites document; the element is valid only until the parser's next parse.
    benchmark::DoNotOptimize(parser.parse(padded).get(document));
  }
  state.SetBytesProcessed(state.iterations() * message.text.size());
}

// Leaves the heap as a server's is after a while of parsing and freeing
// requests: the text is parsed many times and the values freed in a random
// order, so the value read next gets its blocks from scattered free lists.
// Every writer measures a value built after this.
template <class Parse>
void ChurnHeap(const Message& message, Parse parse) {
  // A fixed seed gives the same order of frees on every run.
  std::mt19937 random(5);
  using Value = decltype(parse(message.text));
  std::vector<Value> kept;
  // Enough copies for about 8 MiB of text, and at least 2 so halving leaves something. For
  // example, the roughly 2.1 MB screenshot gives 8,388,608 / ~2,100,000 = 3 copies, while a
  // 100-byte request would give 83,886.
  const size_t copies = std::max<size_t>(2, (8 << 20) / message.text.size());
  // Each round refills to copies, shuffles, and drops the back half, freeing values in an order
  // unrelated to their allocation. The survivors are freed when kept goes out of scope.
  for (int round = 0; round < 4; ++round) {
    while (kept.size() < copies) kept.push_back(parse(message.text));
    std::shuffle(kept.begin(), kept.end(), random);
    kept.resize(kept.size() / 2);
  }
}

void DumpOurs(benchmark::State& state, const Message& message) {
  ChurnHeap(message, [](const std::string& text) { return VMCPJsonValue::parse(text, nullptr); });
  // Built after the churn, so its blocks come from the disturbed heap.
  const VMCPJsonValue value = VMCPJsonValue::parse(message.text, nullptr);
  std::string out;
  value.dumpTo(out);
  if (!SameAsReference(out, message.text)) return state.SkipWithError("our dump differs");
  for (auto _ : state) {
    // clear keeps the string's capacity, so after the first dump the loop times writing into an
    // existing buffer.
    out.clear();
    value.dumpTo(out);
    benchmark::DoNotOptimize(out.data());
  }
  // Uses the size of the last dump, which equals every other, since the value does not change.
  state.SetBytesProcessed(state.iterations() * out.size());
}

void DumpNlohmann(benchmark::State& state, const Message& message) {
  ChurnHeap(message, [](const std::string& text) { return json::parse(text); });
  const json value = json::parse(message.text);
  // Measured once, outside the loop, for the byte count.
  const size_t size = value.dump().size();
  for (auto _ : state) {
    // dump returns a new string each time, so its allocation is part of the figure.
    std::string out = value.dump();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void DumpRapid(benchmark::State& state, const Message& message) {
  // The lambda returns a unique_ptr, so kept holds pointers and each document is freed when its
  // pointer is dropped by resize.
  ChurnHeap(message, [](const std::string& text) {
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse<kRapidFlags>(text.data(), text.size());
    return document;
  });
  rapidjson::Document document;
  document.Parse<kRapidFlags>(message.text.data(), message.text.size());
  rapidjson::StringBuffer buffer;
  {
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
  }
  if (!SameAsReference(buffer.GetString(), message.text)) {
    return state.SkipWithError("RapidJSON dump differs");
  }
  const size_t size = buffer.GetSize();
  for (auto _ : state) {
    // Clear empties the buffer and keeps its memory; a fresh writer is made on each pass.
    buffer.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// Every runner on every message of the corpus, registered before main runs.
bool RegisterCorpus() {
  // Static, so each message is generated once. The vector is built when RegisterCorpus runs during
  // static initialisation.
  static const std::vector<Message> kCorpus = {
      {"initialize", InitializeRequest()}, {"tools_call", ToolsCallRequest()},
      {"tools_list", ToolsListReply()},    {"screenshot", ScreenshotReply()},
      {"scene_listing", SceneListing()},
  };
  using Runner = void (*)(benchmark::State&, const Message&);
  const struct {
    const char* name;
    Runner run;
  } kRunners[] = {{"BM_Parse/ours", ParseOurs},   {"BM_Parse/nlohmann", ParseNlohmann},
                  {"BM_Parse/rapidjson", ParseRapid}, {"BM_Parse/simdjson", ParseSimdjson},
                  {"BM_Dump/ours", DumpOurs},
                  {"BM_Dump/nlohmann", DumpNlohmann}, {"BM_Dump/rapidjson", DumpRapid}};
  for (const Message& message : kCorpus) {
    for (const auto& runner : kRunners) {
      // Names read like BM_Parse/ours/initialize/<bytes>; 5 messages times 7 runners gives 35
      // benchmarks.
      const std::string name = std::string(runner.name) + "/" + message.name + "/" +
                               std::to_string(message.text.size());
      benchmark::RegisterBenchmark(name.c_str(), runner.run, message);
    }
  }
  return true;
}

// The namespace-scope initialiser runs RegisterCorpus before main, so the benchmarks exist when
// the runner lists them.
const bool kCorpusRegistered = RegisterCorpus();

}  // namespace
