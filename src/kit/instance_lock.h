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

  // False when another process holds the lock; holder() then says what it plays.
  bool Acquire(const std::string& name);
  void Release();
  // Tells a later copy what this one plays (a line of text kept in the lock file).
  void Describe(const std::string& text);
  const std::string& holder() const { return holder_; }

 private:
  int fd_ = -1;
  std::string holder_;
};

}  // namespace tsu
