// Keeps a second copy of the player from running: an exclusive lock on a file named
// after the lock name in the user's runtime folder.
#pragma once

#include <string>

namespace tsu {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // False when another process holds the lock.
  bool Acquire(const std::string& name);
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace tsu
