#pragma once

#include <map>
#include <mutex>
#include <string>

#include "server/request_work.h"

namespace tesk::server {

// The requests of one transport whose work is under way, by id, so that
// notifications/cancelled can stop them. HTTP keeps no session, so two
// clients may use the same id at once: a cancel that would match more than
// one request stops none rather than another client's.
class InFlightRequests {
 public:
  // Keeps work findable under id while it lives.
  class Registration {
   public:
    Registration(InFlightRequests& requests, std::string id, RequestWork& work);
    ~Registration();
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    InFlightRequests& requests_;
    std::multimap<std::string, RequestWork*>::iterator entry_;
  };

  // Cancels the one request in flight under id (JSON text); false when there
  // is none or more than one.
  bool Cancel(const std::string& id);
  // Cancels every request in flight (the server is stopping).
  void CancelAll();

 private:
  std::mutex mutex_;
  std::multimap<std::string, RequestWork*> work_;
};

}  // namespace tesk::server
