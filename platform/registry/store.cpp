// The registry file: selection, locking, the parsed copy kept between calls,
// atomic replacement, and the control calls of qlp/registry.h.
#include "registry/store.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "qlp/paths.h"
#include "qlp/registry.h"
#include "registry/format.h"

namespace qlp::registry {
namespace {

// The file selection and the current user; a leaf lock of its own, since the
// store asks for the file while it holds processMutex().
struct Settings {
  std::mutex mutex;
  std::string file;
  std::string user;
  std::function<void()> commitHook;
};
Settings& settings() {
  static Settings& s = *new Settings;
  return s;
}

// The parsed file and what identifies the file it came from. The file stays
// open (heldFd) so that its inode number cannot be given to a newer file
// while we compare against it.
struct Cache {
  std::string path;
  bool valid = false;  // tree (or error) stands for the file identified below
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  int heldFd = -1;
  std::unique_ptr<Tree> tree;
  std::string error;     // non-empty: the file cannot be used, and why
  std::string reported;  // the error last printed on standard error
};
Cache& cache() {
  static Cache& c = *new Cache;
  return c;
}

// Counts the changes of the tree in memory: a write of this process, a file
// read again, a tree dropped. What a reader keeps of the tree stays good
// while the count stands.
std::uint64_t& changeCount() {
  static std::uint64_t count = 0;
  return count;
}

// The file this process holds (holdRegistry): its lock file stays open and
// locked exclusively, and the parsed copy stands for the file.
struct Hold {
  std::string path;
  int lockFd = -1;
  bool inMemory = false;  // writes stay in memory until the hold ends
  bool unwritten = false;  // the copy in memory holds writes the file lacks
};
Hold& hold() {
  static Hold& h = *new Hold;
  return h;
}

bool holding(const std::string& path) { return hold().lockFd >= 0 && hold().path == path; }

// The lock file this process reads under, kept open from call to call: a
// read takes and drops its shared lock on it instead of opening and closing
// the file. The lock belongs to the open file, which a forked child shares:
// the child opens one of its own.
struct ReadLock {
  std::string path;
  int fd = -1;
};
ReadLock& readLock() {
  static ReadLock& kept = *new ReadLock;
  return kept;
}

void dropReadLock() {
  ReadLock& kept = readLock();
  if (kept.fd >= 0) ::close(kept.fd);
  kept.fd = -1;
  kept.path.clear();
}

// The kept descriptor of the lock file at lockPath; -1 while there is no
// lock file (nobody has written yet).
int readLockOf(const std::string& lockPath) {
  static bool forkHandled = false;  // under processMutex(), as every store call
  if (!forkHandled) {
    ::pthread_atfork(nullptr, nullptr, [] {
      ReadLock& kept = readLock();
      if (kept.fd >= 0) ::close(kept.fd);
      kept.fd = -1;
    });
    forkHandled = true;
  }
  ReadLock& kept = readLock();
  if (kept.fd >= 0 && kept.path == lockPath) return kept.fd;
  dropReadLock();
  kept.fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (kept.fd >= 0) kept.path = lockPath;
  return kept.fd;
}

// Whether the kept lock file has been removed since it was opened: a writer
// now locks the file made in its place.
bool readLockRemoved(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) != 0 || st.st_nlink == 0;
}

bool sameFile(const Cache& c, const struct stat& st) {
  return c.exists && c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
         c.modified.tv_sec == st.st_mtim.tv_sec && c.modified.tv_nsec == st.st_mtim.tv_nsec;
}

void remember(Cache& c, const std::string& path, const struct stat& st, int fd) {
  if (c.heldFd >= 0) ::close(c.heldFd);
  c.heldFd = fd;
  c.path = path;
  c.valid = true;
  c.exists = true;
  c.device = st.st_dev;
  c.inode = st.st_ino;
  c.size = st.st_size;
  c.modified = st.st_mtim;
}

void forget(Cache& c) {
  ++changeCount();
  if (c.heldFd >= 0) ::close(c.heldFd);
  c.heldFd = -1;
  c.valid = false;
  c.exists = false;
  c.tree.reset();
}

void setEmpty(Cache& c, const std::string& path) {
  forget(c);
  c.path = path;
  c.valid = true;
  c.tree = std::make_unique<Tree>();
  c.error.clear();
}

void setUnreadable(Cache& c, const std::string& path, int error) {
  forget(c);
  c.error = "registry file \"" + path + "\" cannot be read: " + std::strerror(error);
}

bool readAll(int fd, std::string& text) {
  char buffer[8192];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Brings the cache up to date with the file at path; whether it stood for
// that file already.
bool refresh(Cache& c, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      setUnreadable(c, path, errno);
      return false;
    }
    if (c.valid && c.path == path && !c.exists) return true;
    setEmpty(c, path);
    return false;
  }
  if (c.valid && c.path == path && sameFile(c, st)) return true;

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      setEmpty(c, path);
    } else {
      setUnreadable(c, path, errno);
    }
    return false;
  }
  std::string text;
  if (::fstat(fd, &st) != 0 || !readAll(fd, text)) {
    int error = errno;
    ::close(fd);
    setUnreadable(c, path, error);
    return false;
  }
  ParseResult parsed = parseTree(text);
  remember(c, path, st, fd);
  ++changeCount();
  c.tree = std::move(parsed.tree);
  if (c.tree) {
    c.error.clear();
  } else {
    c.error = "registry file \"" + path + "\", line " + std::to_string(parsed.line) + ": " + parsed.why +
              "; it is left as it is, and registry calls fail until it is replaced";
    c.reported.clear();  // a new corrupt file is told about even when its fault reads the same
  }
  return false;
}

// Prints an error once; a good file ends the episode.
void report(Cache& c) {
  if (c.error.empty()) {
    c.reported.clear();
  } else if (c.error != c.reported) {
    std::fflush(stdout);  // what the program printed first comes first
    std::fprintf(stderr, "%s\n", c.error.c_str());
    c.reported = c.error;
  }
}

LONG ioError(int error) {
  return (error == EACCES || error == EPERM || error == EROFS) ? static_cast<LONG>(ERROR_ACCESS_DENIED)
                                                               : static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
}

void lockFile(int fd, int operation) {
  while (::flock(fd, operation) != 0 && errno == EINTR) {
  }
}

// Flushes the directory that holds `path`, so that a rename in it survives a
// power loss.
bool flushDirectory(const std::string& path) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  if (directory.empty()) directory = ".";
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

void runCommitHook() {
  std::function<void()> hook;
  {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    hook = s.commitHook;
  }
  if (hook) hook();
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Whether the file in use is the one held and its copy in memory stands for
// it, without copying the file's name.
bool heldAndCurrent(const Cache& c) {
  const Hold& h = hold();
  if (h.lockFd < 0 || !c.valid || !c.error.empty() || c.path != h.path) return false;
  {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    if (!s.file.empty()) return s.file == h.path;
  }
  return qlp::registryFile() == h.path;
}

}  // namespace

void tellOnce(const std::string& text) {
  static std::mutex& mutex = *new std::mutex;
  static std::set<std::string>& told = *new std::set<std::string>;
  std::lock_guard lock(mutex);
  if (told.insert(text).second) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

std::mutex& processMutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}

StoreAccess::StoreAccess(Mode mode) : mode_(mode) {
  Cache& c = cache();
  // A write may change any key, whether or not it reaches the file.
  if (mode == Mode::write) ++changeCount();
  if (heldAndCurrent(c)) return;  // the name is looked up again if the call writes
  path_ = qlp::registryFile();
  const std::string& path = path_;
  std::string lockPath = path + ".lock";
  if (mode == Mode::write) {
    // A place that cannot be written is said in a sentence, with what to do
    // when it is the default one in the current directory.
    const std::string hint = std::getenv("QL_ROOT") == nullptr && std::getenv("QL_REGISTRY") == nullptr
                                 ? ": the machine is kept under qlroot/ in the current directory; run in a "
                                   "directory you can write, or set QL_ROOT to one"
                                 : "";
    std::error_code error;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
      if (const std::string problem = rootProblem(); !problem.empty()) {
        tellOnce(problem);
        status_ = static_cast<LONG>(ERROR_PATH_NOT_FOUND);
        return;
      }
      std::filesystem::create_directories(parent, error);
      if (error) {
        tellOnce("the registry " + path + " cannot be made (" + parent.string() + ": " + error.message() + ")" +
                 hint);
        status_ = ioError(error.value());
        return;
      }
    }
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd_ < 0) {
      const int failure = errno;
      status_ = ioError(failure);
      tellOnce("the registry " + path + " cannot be written (" + std::strerror(failure) + ")" + hint);
      return;
    }
    if (!holding(path)) lockFile(lockFd_, LOCK_EX);
  } else {
    // Without a lock file nobody has written yet; the file only ever changes
    // by rename, so reading without the lock still sees a whole file.
    keptLock_ = true;
    lockFd_ = readLockOf(lockPath);
    if (lockFd_ >= 0 && !holding(path)) {
      lockFile(lockFd_, LOCK_SH);
      locked_ = true;
    }
  }
  // A file that changed may have been written under a lock file made anew:
  // the lock is taken again on the one there now before the file is read.
  if (!refresh(c, path) && locked_ && readLockRemoved(lockFd_)) {
    ::flock(lockFd_, LOCK_UN);
    locked_ = false;
    dropReadLock();
    lockFd_ = readLockOf(lockPath);
    if (lockFd_ >= 0) {
      lockFile(lockFd_, LOCK_SH);
      locked_ = true;
    }
    refresh(c, path);
  }
  report(c);
  if (!c.error.empty()) status_ = static_cast<LONG>(ERROR_BADDB);
}

StoreAccess::~StoreAccess() {
  if (keptLock_) {
    if (locked_) ::flock(lockFd_, LOCK_UN);
  } else if (lockFd_ >= 0) {
    ::close(lockFd_);  // closing the only descriptor releases the lock
  }
}

Tree& StoreAccess::tree() { return *cache().tree; }

std::uint64_t StoreAccess::generation() const { return changeCount(); }

LONG StoreAccess::commit() {
  if (mode_ != Mode::write || status_ != ERROR_SUCCESS) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  if (path_.empty()) path_ = qlp::registryFile();
  Cache& c = cache();
  if (holding(path_) && hold().inMemory) {
    hold().unwritten = true;
    return ERROR_SUCCESS;
  }
  std::string text = formatTree(*c.tree);
  std::string temporary = path_ + ".tmp." + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int error = errno;
    forget(c);
    return ioError(error);
  }
  // The new file is on disk before it replaces the old one, and the
  // replacement is on disk before the call returns: after a crash or a power
  // loss the file is the old one or the new one, whole, and a value reported
  // written stays written.
  struct stat st {};
  if (!writeAll(fd, text) || ::fsync(fd) != 0 || ::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    forget(c);
    return ioError(error);
  }
  runCommitHook();
  if (::rename(temporary.c_str(), path_.c_str()) != 0) {
    int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    forget(c);
    return ioError(error);
  }
  if (!flushDirectory(path_)) {
    // The new file is in place but may not survive a power loss: the write
    // is not reported done, and the file is read again by the next call.
    int error = errno;
    ::close(fd);
    forget(c);
    return ioError(error);
  }
  std::unique_ptr<Tree> tree = std::move(c.tree);
  remember(c, path_, st, fd);
  c.tree = std::move(tree);
  return ERROR_SUCCESS;
}

std::string storeError() {
  StoreAccess access(StoreAccess::Mode::read);
  return cache().error;
}

bool holdStore(bool inMemory) {
  Hold& h = hold();
  const std::string path = qlp::registryFile();
  if (holding(path)) {
    if (!inMemory) writeHeldCopy();
    h.inMemory = inMemory;
    return true;
  }
  releaseStore();
  // Taken as a write would take it, so that a missing directory is made.
  {
    StoreAccess access(StoreAccess::Mode::write);
    if (access.status() != ERROR_SUCCESS) return false;
  }
  const int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  lockFile(fd, LOCK_EX);
  h.path = path;
  h.lockFd = fd;
  h.inMemory = inMemory;
  h.unwritten = false;
  // The file as it is under the lock, whatever another process wrote before.
  refresh(cache(), path);
  return true;
}

void writeHeldCopy() {
  Hold& h = hold();
  if (h.lockFd < 0 || !h.unwritten) return;
  h.inMemory = false;
  h.unwritten = false;
  StoreAccess access(StoreAccess::Mode::write);
  if (access.status() == ERROR_SUCCESS) access.commit();
}

void releaseStore() {
  Hold& h = hold();
  writeHeldCopy();
  if (h.lockFd >= 0) ::close(h.lockFd);
  h.lockFd = -1;
  h.inMemory = false;
  h.path.clear();
}

namespace {

std::unique_ptr<Tree>& keptCopy() {
  static std::unique_ptr<Tree>& copy = *new std::unique_ptr<Tree>;
  return copy;
}

}  // namespace

bool keepStoreCopy() {
  StoreAccess access(StoreAccess::Mode::read);
  if (access.status() != ERROR_SUCCESS) return false;
  keptCopy() = std::make_unique<Tree>(access.tree());
  return true;
}

bool restoreStoreCopy() {
  if (!keptCopy()) return false;
  auto copy = std::make_unique<Tree>(*keptCopy());
  StoreAccess access(StoreAccess::Mode::write);
  if (access.status() != ERROR_SUCCESS) return false;
  cache().tree = std::move(copy);
  return access.commit() == ERROR_SUCCESS;
}

std::string storeText() {
  StoreAccess access(StoreAccess::Mode::read);
  if (access.status() != ERROR_SUCCESS) return {};
  return formatTree(access.tree());
}

bool replaceStore(std::string_view text) {
  ParseResult parsed = parseTree(text);
  if (!parsed.tree) return false;
  StoreAccess access(StoreAccess::Mode::write);
  if (access.status() != ERROR_SUCCESS) return false;
  cache().tree = std::move(parsed.tree);
  return access.commit() == ERROR_SUCCESS;
}

}  // namespace qlp::registry

namespace qlp {

void setRegistryFile(std::string_view path) {
  auto& s = registry::settings();
  std::lock_guard lock(s.mutex);
  s.file = path;
}

std::string registryFile() {
  auto& s = registry::settings();
  {
    std::lock_guard lock(s.mutex);
    if (!s.file.empty()) return s.file;
  }
  const char* file = std::getenv("QL_REGISTRY");
  if (file != nullptr && *file != '\0') return file;
  return rootDirectory() + "/registry.qlr";
}

void setCurrentUser(std::string_view name) {
  auto& s = registry::settings();
  std::lock_guard lock(s.mutex);
  s.user = name;
}

std::string currentUser() {
  auto& s = registry::settings();
  {
    std::lock_guard lock(s.mutex);
    if (!s.user.empty()) return s.user;
  }
  const char* user = std::getenv("QL_USER");
  if (user != nullptr && *user != '\0') return user;
  return "User";
}

void setRegistryCommitHook(std::function<void()> hook) {
  auto& s = registry::settings();
  std::lock_guard lock(s.mutex);
  s.commitHook = std::move(hook);
}

namespace {

// Runs a change of the store under the process's lock; running out of memory
// on the way is a failed change.
template <class Change>
bool lockedOrFalse(Change change) {
  try {
    std::lock_guard lock(registry::processMutex());
    return change();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool holdRegistry() {
  return lockedOrFalse([] { return registry::holdStore(false); });
}

bool holdRegistryInMemory() {
  return lockedOrFalse([] { return registry::holdStore(true); });
}

bool keepRegistryCopy() {
  return lockedOrFalse([] { return registry::keepStoreCopy(); });
}

bool restoreRegistryCopy() {
  return lockedOrFalse([] { return registry::restoreStoreCopy(); });
}

void releaseRegistry() {
  std::lock_guard lock(registry::processMutex());
  registry::releaseStore();
}

std::string registryText() {
  std::lock_guard lock(registry::processMutex());
  return registry::storeText();
}

bool replaceRegistry(std::string_view text) {
  return lockedOrFalse([text] { return registry::replaceStore(text); });
}

std::string registryError() {
  try {
    std::lock_guard lock(registry::processMutex());
    return registry::storeError();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  }
}

}  // namespace qlp
