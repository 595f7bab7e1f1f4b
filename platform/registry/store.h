// The registry file behind the Reg* calls: one file shared by every process,
// read under a shared lock, replaced atomically under an exclusive one, and
// parsed again only when another process has changed it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "registry/tree.h"

namespace qlp::registry {

// Serialises the registry calls of this process (the file lock does not
// separate threads of one process). Every registry call holds it throughout.
std::mutex& processMutex();

// One call's use of the store. The caller holds processMutex(). Holds the file
// lock for its lifetime and brings the tree up to date with the file.
class StoreAccess {
 public:
  enum class Mode { read, write };
  explicit StoreAccess(Mode mode);
  ~StoreAccess();
  StoreAccess(const StoreAccess&) = delete;
  StoreAccess& operator=(const StoreAccess&) = delete;

  // ERROR_SUCCESS when tree() may be used; ERROR_BADDB when the file is
  // corrupt or unreadable; for a write, the error of taking the lock.
  LONG status() const { return status_; }
  Tree& tree();
  // Changes whenever the tree may have changed (a write of this process, or
  // the file read again or dropped): what a reader found in tree() stays
  // true while it stands.
  std::uint64_t generation() const;
  // Writes the tree back to the file (write mode, status() successful). On
  // failure the tree is dropped and read again by the next call.
  LONG commit();

 private:
  Mode mode_;
  std::string path_;
  int lockFd_ = -1;
  bool keptLock_ = false;  // lockFd_ is the process's kept read lock
  bool locked_ = false;    // a shared lock taken on it
  LONG status_ = ERROR_SUCCESS;
};

// Says a problem with the machine's registry on standard error (after what
// the program printed before it), once per process for each text.
void tellOnce(const std::string& text);

// Why the store is unusable, or empty (the caller holds processMutex()).
std::string storeError();

// The calls behind holdRegistry(), holdRegistryInMemory(), releaseRegistry(),
// registryText(), replaceRegistry(), keepRegistryCopy() and
// restoreRegistryCopy(); the caller holds processMutex().
bool holdStore(bool inMemory);
void releaseStore();
// Writes the held copy's writes to the file now (holdRegistryInMemory).
void writeHeldCopy();
bool keepStoreCopy();
bool restoreStoreCopy();
std::string storeText();
bool replaceStore(std::string_view text);

}  // namespace qlp::registry
