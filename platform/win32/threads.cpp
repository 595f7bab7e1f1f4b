// Threads, errors, time and critical sections.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "win32/kernel32.h"

namespace {
// One per thread, so an error set on one thread is not seen on another. With constinit there is no
// initialisation check on access.
constinit thread_local DWORD t_lastError [[gnu::tls_model("initial-exec")]] = 0;
constinit thread_local DWORD t_threadId [[gnu::tls_model("initial-exec")]] = 0;

std::recursive_mutex* lockOf(LPCRITICAL_SECTION section) {
  return static_cast<std::recursive_mutex*>(section->lockObject);
}
}  // namespace

extern "C" {

DWORD GetCurrentThreadId() {
  // Zero marks "not asked yet", which works because no thread has the id 0; later calls skip the
  // system call.
  if (t_threadId == 0) t_threadId = static_cast<DWORD>(::syscall(SYS_gettid));
  return t_threadId;
}

// Asked of the system once per process: the kernel's stand-ins ask at every
// securing and lock. A child of fork() asks again.
DWORD GetCurrentProcessId() {
  static std::atomic<DWORD> known{0};
  static std::once_flag forkHandler;
  std::call_once(forkHandler, [] { ::pthread_atfork(nullptr, nullptr, [] { known.store(0); }); });
  // Relaxed order is enough: threads that race here all store the same id.
  DWORD id = known.load(std::memory_order_relaxed);
  if (id == 0) {
    id = static_cast<DWORD>(::getpid());
    known.store(id, std::memory_order_relaxed);
  }
  return id;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

void Sleep(DWORD milliseconds) {
  // Zero gives up the rest of the time slice without a timed wait.
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  // The cast wraps at 2^32 ms, about 49.7 days, so compare ticks by unsigned subtraction.
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Must run before any other call on the section, since the others use the mutex allocated here.
// DeleteCriticalSection frees it, and no thread may hold it then.
void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  *section = CRITICAL_SECTION{};
  section->lockObject = new std::recursive_mutex;
  section->LockCount = -1;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  delete lockOf(section);
  section->lockObject = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  lockOf(section)->lock();
  // Owner and count are written only while the mutex is held, which is what protects them.
  section->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
  ++section->RecursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!lockOf(section)->try_lock()) return FALSE;
  section->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
  ++section->RecursionCount;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  // Done before the unlock, since afterwards another thread may be writing these fields. After two
  // enters, the first leave keeps the owner and the second clears it.
  if (--section->RecursionCount == 0) section->OwningThread = nullptr;
  lockOf(section)->unlock();
}

LONG InterlockedIncrement(LONG volatile* value) {
  // fetch_add returns the old value, so 1 is added to return the new one: 5 becomes 6 and 6 is
  // returned.
  return std::atomic_ref<LONG>(*const_cast<LONG*>(value)).fetch_add(1) + 1;
}

LONG InterlockedDecrement(LONG volatile* value) {
  return std::atomic_ref<LONG>(*const_cast<LONG*>(value)).fetch_sub(1) - 1;
}

LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return std::atomic_ref<LONG>(*const_cast<LONG*>(target)).exchange(value);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  // On failure the call loads the target's current value into comparand; on success the two were
  // equal. Either way the old value is returned: with comparand 3 and exchange 7, a target of 3
  // becomes 7 and returns 3, while a target of 5 stays and returns 5.
  std::atomic_ref<LONG>(*const_cast<LONG*>(target)).compare_exchange_strong(comparand, exchange);
  return comparand;
}

}  // extern "C"
