/*
 * Keeps RequestWork pointers under their ids in a multimap guarded by one mutex. Registration adds
 * and erases entries, and Cancel and CancelAll call cancel() while holding that same lock.
 */
#include "server/in_flight_requests.h"

#include <utility>

namespace tesk::server {

InFlightRequests::Registration::Registration(InFlightRequests& requests, std::string id, RequestWork& work)
    : requests_(requests) {
  std::lock_guard<std::mutex> lock(requests_.mutex_);
  // The stored iterator lets the destructor erase this entry, not another one under the same id.
  entry_ = requests_.work_.emplace(std::move(id), &work);
}

InFlightRequests::Registration::~Registration() {
  std::lock_guard<std::mutex> lock(requests_.mutex_);
  requests_.work_.erase(entry_);
}

bool InFlightRequests::Cancel(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (work_.count(id) != 1) return false;
  work_.find(id)->second->cancel();
  return true;
}

void InFlightRequests::CancelAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [id, work] : work_) work->cancel();
}

}  // namespace tesk::server
