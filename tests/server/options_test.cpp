/*
 * Tests ParseOptions, which fills a ServerOptions from an argument vector and returns an empty
 * string on success or an error message otherwise. Accepted vectors are rendered by Describe into
 * a short text compared with a table. Rejected vectors must yield the exact message. Each case
 * starts from a fresh ServerOptions, so no value carries over between rows.
 */
#include "server/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::server {
namespace {

// The options a case sets, written out so a table row shows them at a glance.
std::string Describe(const ServerOptions& o) {
  std::string text;
  if (o.show_help) text += "help ";
  if (o.show_version) text += "version ";
  // The host is printed as stored. The table shows the parser drops IPv6 brackets, so
  // "[::1]:65535" appears as "http=::1:65535", and a bare port takes host 127.0.0.1.
  if (o.http) text += "http=" + o.http_host + ":" + std::to_string(o.http_port) + " ";
  if (o.watch) text += "watch=" + o.watch_host + ":" + std::to_string(o.watch_port) + " ";
  if (!o.context_name.empty()) text += "context=" + o.context_name + " ";
  if (!o.renderer) text += "no-renderer ";
  // Prints the enum's integer value; the table pins debug to 3 and error to 0.
  if (o.log_level != LogLevel::Info) text += "log=" + std::to_string(static_cast<int>(o.log_level)) + " ";
  // Plug-ins keep their command-line order, and both "--plugin X" and "--plugin=X" forms add to
  // the list.
  for (const std::string& plugin : o.plugins) text += "plugin=" + plugin + " ";
  if (!o.token_file.empty()) text += "token-file=" + o.token_file + " ";
  if (!o.scene_file.empty()) text += "scene=" + o.scene_file + " ";
  if (!o.journal) text += "no-journal ";
  if (o.resume) text += "resume ";
  if (!o.state_dir.empty()) text += "state=" + o.state_dir + " ";
  if (!o.scene_name.empty()) text += "scene-name=" + o.scene_name + " ";
  if (o.list_scenes) text += "list-scenes ";
  return text;
}

// Covers both "--opt value" and "--opt=value" forms, IPv6 and wildcard hosts, port 0, and "--"
// ending option parsing. It also checks that naming the default scene differs from naming none.
TEST(ParseOptionsTest, ReadsEveryOption) {
  struct {
    std::vector<std::string> args;
    const char* expected;
  } kCases[] = {
      {{}, ""},
      {{"--help"}, "help "},
      {{"-h"}, "help "},
      {{"--version"}, "version "},
      {{"--http", "8080"}, "http=127.0.0.1:8080 "},
      {{"--http=0"}, "http=127.0.0.1:0 "},
      {{"--http", "0.0.0.0:9000"}, "http=0.0.0.0:9000 "},
      {{"--http", "[::1]:65535"}, "http=::1:65535 "},
      {{"--watch", "8766"}, "watch=127.0.0.1:8766 "},
      {{"--watch=[::1]:0"}, "watch=::1:0 "},
      {{"--context", "MonoViewer"}, "context=MonoViewer "},
      {{"--context=Split View 2"}, "context=Split View 2 "},
      {{"--no-renderer"}, "no-renderer "},
      {{"--log-level", "debug"}, "log=3 "},
      {{"--log-level=error"}, "log=0 "},
      {{"--plugin", "a.so", "--plugin=b.so"}, "plugin=a.so plugin=b.so "},
      {{"--token-file", "/run/token"}, "token-file=/run/token "},
      {{"scene.tsk"}, "scene=scene.tsk "},
      {{"--no-renderer", "saved.tsk", "--http", "1234"}, "http=127.0.0.1:1234 no-renderer scene=saved.tsk "},
      {{"--resume"}, "resume "},
      {{"--no-journal"}, "no-journal "},
      {{"--state", "/tmp/s", "--scene=lab"}, "state=/tmp/s scene-name=lab "},
      {{"--resume", "start.tsk"}, "scene=start.tsk resume "},
      // Naming the default scene is not the same as naming none.
      {{"--scene", "default"}, "scene-name=default "},
      {{"--list-scenes", "--state", "/tmp/s"}, "state=/tmp/s list-scenes "},
      // After "--" a name that looks like an option is a scene file.
      {{"--", "--odd.tsk"}, "scene=--odd.tsk "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ServerOptions options;
    // ASSERT ends the whole test at the first rejected row, so Describe is never run on options
    // from a failed parse.
    ASSERT_EQ(ParseOptions(c.args, options), "");
    EXPECT_EQ(Describe(options), c.expected);
  }
}

// Rejections cover unknown options, and missing or empty values. They also cover ports outside 0
// to 65535, a missing address before ":", and a bracketed address without ":PORT". Conflicting
// pairs are rejected too: --watch with --http, and --resume with --no-journal. Flags like
// "--version=2" or "--resume=yes" count as unknown options, not as flags with a value.
TEST(ParseOptionsTest, RejectsBadArgumentsWithAMessageNamingThem) {
  struct {
    std::vector<std::string> args;
    const char* error;
  } kCases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate' (see --help)"},
      {{"--http"}, "option '--http' needs a value"},
      {{"--http", "80a"}, "--http: '80a' is not a port number (0 to 65535)"},
      {{"--http", "65536"}, "--http: '65536' is not a port number (0 to 65535)"},
      {{"--http", "localhost:"}, "--http: '' is not a port number (0 to 65535)"},
      {{"--http", ":8080"}, "--http: ':8080' has an empty address"},
      {{"--http", "[::1]8080"}, "--http: '[::1]8080' is not [ADDRESS]:PORT"},
      {{"--watch"}, "option '--watch' needs a value"},
      {{"--watch", "web"}, "--watch: 'web' is not a port number (0 to 65535)"},
      {{"--http", "8765", "--watch", "8766"},
       "--watch is for stdio; with --http the watch page is served at / on the HTTP port"},
      {{"--log-level", "loud"}, "--log-level: 'loud' is not one of error, warning, info, debug"},
      {{"--plugin="}, "--plugin needs a file path"},
      {{"--token-file", ""}, "--token-file needs a file path"},
      {{"--context"}, "option '--context' needs a value"},
      {{"--version=2"}, "unknown option '--version=2' (see --help)"},
      {{"a.tsk", "b.tsk"}, "only one scene file can be given ('a.tsk' and 'b.tsk')"},
      {{"--state="}, "--state needs a directory"},
      {{"--scene"}, "option '--scene' needs a value"},
      {{"--scene="}, "--scene needs a scene name"},
      {{"--list-scenes=all"}, "unknown option '--list-scenes=all' (see --help)"},
      {{"--resume=yes"}, "unknown option '--resume=yes' (see --help)"},
      {{"--resume", "--no-journal"}, "--resume needs the journal; it cannot be combined with --no-journal"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ServerOptions options;
    // EXPECT, not ASSERT, so every row is checked even after one mismatch.
    EXPECT_EQ(ParseOptions(c.args, options), c.error);
  }
}

}  // namespace
}  // namespace tesk::server
