// Lets only one copy of the program run per user and machine: each copy
// takes an open-file-description write lock on one lock file and keeps it
// until the process ends (the system releases it then, even after a crash).
// The lock file's place does not depend on where the program lies, so a
// copy started from another folder is refused too.
#pragma once

#include <string>

namespace belvane {

// $XDG_RUNTIME_DIR/belvane.lock, else /tmp/belvane-<uid>.lock.
std::string SingleInstanceLockPath();

class TSingleInstance {
 public:
  // Opens (creating, mode 0600, never through a symbolic link) and locks
  // LockPath. Only a lock held by another process counts as another copy;
  // any other failure (the file cannot be opened or locked) lets this copy
  // run as if it were alone.
  explicit TSingleInstance(const std::string& lockPath);
  // Closes the file, releasing the lock.
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when another process holds the lock: the program must not start.
  bool HeldByAnother() const { return FHeldByAnother; }

 private:
  int FHandle = -1;
  bool FHeldByAnother = false;
};

}  // namespace belvane
