#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "server/http_transport.h"
#include "server/message_handler.h"
#include "tesk/values/value_pool.h"

namespace tesk::server {

// A real HTTP transport on 127.0.0.1 and a free port, answering through the
// real endpoint on a thread of its own for the life of the object.
class HttpTestServer {
 public:
  explicit HttpTestServer(HttpSettings settings = {})
      : HttpTestServer([](const std::string& text) { return AnswerMessage(text, Tessel::StrongPtr<Qorn::ValuePool>()); },
                       std::move(settings)) {}
  // Answering through handle instead, as the server wires it.
  explicit HttpTestServer(MessageHandler handle, HttpSettings settings = {})
      : transport_(WithFreePort(std::move(settings)), std::move(handle)) {
    std::string error;
    bound_ = transport_.Bind(error);
    if (bound_) serving_ = std::thread([this] { transport_.Serve(); });
  }
  ~HttpTestServer() {
    transport_.Stop();
    if (serving_.joinable()) serving_.join();
  }

  bool bound() const { return bound_; }
  int port() const { return transport_.port(); }

  // A client with bounded waits, so a fault cannot hang the test.
  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port());
    client->set_connection_timeout(5);
    client->set_read_timeout(10);
    client->set_write_timeout(10);
    return client;
  }

 private:
  static HttpSettings WithFreePort(HttpSettings settings) {
    settings.host = "127.0.0.1";
    settings.port = 0;
    return settings;
  }

  HttpTransport transport_;
  bool bound_ = false;
  std::thread serving_;
};

}  // namespace tesk::server
