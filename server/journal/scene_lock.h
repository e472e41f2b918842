#pragma once

#include <string>

namespace tesk::server {

// The lock that makes one server the only writer of a scene's folder: an
// flock on the folder's "lock" file, taken without waiting. A folder is only
// ever removed by the server that holds its lock, and a lock is only counted
// as taken when the file it was taken on is still the one at the path, so no
// two servers can believe they hold one journal.
class SceneLock {
 public:
  enum class Outcome { Taken, Held, Failed };

  SceneLock() = default;
  ~SceneLock();
  SceneLock(SceneLock&& other) noexcept;
  SceneLock& operator=(SceneLock&& other) noexcept;
  SceneLock(const SceneLock&) = delete;
  SceneLock& operator=(const SceneLock&) = delete;

  // Creates directory when missing and locks it. Held: another process holds
  // it, and detail is the pid it wrote ("" when unknown). Failed: detail says
  // why it cannot be locked.
  Outcome Take(const std::string& directory, std::string& detail);

  bool held() const { return fd_ >= 0; }
  const std::string& directory() const { return directory_; }

  // Deletes the held folder with everything in it, then lets go of the lock.
  // False (and the folder may be partly emptied) when something could not be
  // deleted.
  bool RemoveFolder();

  void Release();

 private:
  std::string directory_;
  int fd_ = -1;
};

}  // namespace tesk::server
