#pragma once

#include <string>

#include "server/watch/page_access.h"
#include "server/watch/viewer_pictures.h"
#include "server/watch/watch_hub.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace tesk::server {

// The live page for a person watching the agent: the page itself at "/",
// its files under "/watch/", and its data under "/watch/api/": the scene
// graph, an object's parameters in a chosen context, each viewer's picture,
// the agent's last capture per viewer, its activity, the request statistics,
// and one event stream per open page ("/watch/api/events") that says what
// changed, so the page fetches only that.
//
// Read-only: nothing here changes the scene, and reads go around the
// JSON-RPC endpoint, so they count in no statistics. Callers check the Origin
// first, as for /mcp; this checks access (see PageAccess), and on a loopback
// server the Host header too, so a page of another site that a rebound DNS
// name points here gets nothing.
class WatchPage {
 public:
  static constexpr int kMaxOpenStreams = 4;

  WatchPage(WatchHub& hub, std::string bearer_token, bool loopback_only);

  // The link to print for the page of the server at base ("http://host:port").
  std::string Url(const std::string& base) const;

  // True when path belongs to the page; response is then set.
  bool Serve(const httplib::Request& request, httplib::Response& response);

 private:
  void ServeApi(const std::string& what, const httplib::Request& request, httplib::Response& response);
  void ServeEvents(httplib::Response& response);

  WatchHub& hub_;
  PageAccess access_;
  const bool loopback_only_;
  ViewerPictures pictures_;
};

}  // namespace tesk::server
