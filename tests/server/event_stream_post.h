#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/server/http_test_server.h"

namespace tesk::server {

// Posts body with headers, accepting an event stream, and hands each event's
// data to on_event as it arrives (comments as ""); on_event returns false to
// close the connection.
inline httplib::Result PostEvents(const HttpTestServer& server, httplib::Headers headers, std::string body,
                                  const std::function<bool(const std::string&)>& on_event) {
  httplib::Request request;
  request.method = "POST";
  request.path = "/mcp";
  request.headers = std::move(headers);
  request.headers.emplace("Accept", "application/json, text/event-stream");
  request.headers.emplace("Content-Type", "application/json");
  request.body = std::move(body);
  auto buffer = std::make_shared<std::string>();
  request.content_receiver = [buffer, on_event](const char* data, size_t length, uint64_t, uint64_t) {
    buffer->append(data, length);
    for (size_t end; (end = buffer->find("\n\n")) != std::string::npos;) {
      const std::string event = buffer->substr(0, end);
      buffer->erase(0, end + 2);
      const size_t at = event.find("data: ");
      if (!on_event(at == std::string::npos ? "" : event.substr(at + 6))) return false;
    }
    return true;
  };
  return server.Client()->send(request);
}

}  // namespace tesk::server
