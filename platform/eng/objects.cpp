// Engine objects: semaphores, driver objects with their clean-ups, images,
// strings, the calling process and debug output.
#include <algorithm>
#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "ddk/eng.h"
#include "kernel/kernel_internal.h"
#include "qlp/kernel.h"
#include "qlp/loader.h"
#include "win32k/display_device.h"

namespace qlp {
namespace {

// Keeps the engine's semaphores and driver objects in one process-wide table guarded by a single
// mutex, next to thin wrappers for images, string conversion, process handles and debug output. A
// semaphore handle is the object's address and counts only while that address is in the table; a
// driver object handle is a number looked up in a map. Clean-up procedures run after the table
// mutex is released, because it is not recursive and a clean-up may call back into these
// functions. Ending a process, deleting one object and resetting the engine each take entries out
// of the table in their own way.
struct Semaphore {
  std::recursive_mutex mutex;
};

// A driver object belongs to the process that created it. The holder means something only while
// locks is above zero; it keeps its old value after the last unlock.
struct DriverObject {
  DRIVEROBJ object;
  std::uint32_t process;
  std::thread::id holder;
  unsigned locks = 0;
};

struct Objects {
  std::mutex mutex;
  std::set<Semaphore*> semaphores;
  std::uintptr_t nextDriverObject = 0;
  // Entries are held by pointer, so the DRIVEROBJ address given out by a lock stays the same when
  // the entry is moved out of the map and back.
  std::map<std::uintptr_t, std::unique_ptr<DriverObject>> driverObjects;
};

Objects& objects() {
  // Allocated once and never freed, so the table stays usable during static destruction at exit.
  static Objects& o = *new Objects;
  return o;
}

// Looks the address up without dereferencing it, so a null or already deleted handle gives null.
// The table mutex is released on return; a caller can then block on the semaphore without stalling
// the other users of the table.
Semaphore* semaphoreOf(HSEMAPHORE handle) {
  auto* semaphore = reinterpret_cast<Semaphore*>(handle);
  Objects& o = objects();
  std::lock_guard lock(o.mutex);
  return o.semaphores.count(semaphore) != 0 ? semaphore : nullptr;
}

// Runs the clean-ups of the given objects, each under its device's lock.
void cleanUp(std::vector<std::unique_ptr<DriverObject>>& ended) {
  for (auto& entry : ended) {
    DRIVEROBJ* object = &entry->object;
    if (object->pFreeProc == nullptr) continue;
    win32k::underDeviceLock(object->hdev, [object] { object->pFreeProc(object); });
  }
}

}  // namespace

// Process 0 counts the objects of all processes.
std::size_t driverObjects(std::uint32_t process) {
  Objects& o = objects();
  std::lock_guard lock(o.mutex);
  return static_cast<std::size_t>(std::count_if(o.driverObjects.begin(), o.driverObjects.end(), [process](const auto& e) {
    return process == 0 || e.second->process == process;
  }));
}

namespace kernel {

// Takes the process's objects out under the mutex and cleans them up after releasing it. Lock
// counts are not consulted, and the result of a clean-up is ignored: the objects are freed when
// the vector goes out of scope.
void endProcessDriverObjects(std::uint32_t process) {
  std::vector<std::unique_ptr<DriverObject>> ended;
  {
    Objects& o = objects();
    std::lock_guard lock(o.mutex);
    for (auto it = o.driverObjects.begin(); it != o.driverObjects.end();) {
      if (it->second->process == process) {
        ended.push_back(std::move(it->second));
        it = o.driverObjects.erase(it);
      } else {
        ++it;
      }
    }
  }
  cleanUp(ended);
}

// Each object copied its dhpdev at creation, so a device that gets a new one must have the copies
// replaced. Objects of the same hdev with some other dhpdev are left as they are.
void rebindDriverObjects(HDEV hdev, DHPDEV from, DHPDEV to) {
  Objects& o = objects();
  std::lock_guard lock(o.mutex);
  for (auto& [id, entry] : o.driverObjects) {
    if (entry->object.hdev == hdev && entry->object.dhpdev == from) entry->object.dhpdev = to;
  }
}

// Appends without removing duplicates: a process with two driver objects is added twice. The mutex
// is released before securedProcesses adds its own.
void engineProcesses(std::vector<std::uint32_t>& out) {
  {
    Objects& o = objects();
    std::lock_guard lock(o.mutex);
    for (const auto& [id, entry] : o.driverObjects) out.push_back(entry->process);
  }
  securedProcesses(out);
}

void resetSurfaces();

void resetEngine() {
  Objects& o = objects();
  std::set<Semaphore*> semaphores;
  {
    std::lock_guard lock(o.mutex);
    // Drops the driver objects without calling their clean-up procedures. The id counter is not
    // reset, so old handles do not come to name new objects.
    o.driverObjects.clear();
    semaphores.swap(o.semaphores);
  }
  for (Semaphore* semaphore : semaphores) delete semaphore;
  resetSecuredRanges();
  resetSurfaces();
}

}  // namespace kernel
}  // namespace qlp

using qlp::objects;

extern "C" {

HSEMAPHORE EngCreateSemaphore() {
  auto* semaphore = new (std::nothrow) qlp::Semaphore;
  if (semaphore == nullptr) return nullptr;
  std::lock_guard lock(objects().mutex);
  objects().semaphores.insert(semaphore);
  return reinterpret_cast<HSEMAPHORE>(semaphore);
}

void EngAcquireSemaphore(HSEMAPHORE handle) {
  if (qlp::Semaphore* semaphore = qlp::semaphoreOf(handle)) semaphore->mutex.lock();
}

void EngReleaseSemaphore(HSEMAPHORE handle) {
  if (qlp::Semaphore* semaphore = qlp::semaphoreOf(handle)) semaphore->mutex.unlock();
}

void EngDeleteSemaphore(HSEMAPHORE handle) {
  auto* semaphore = reinterpret_cast<qlp::Semaphore*>(handle);
  {
    std::lock_guard lock(objects().mutex);
    if (objects().semaphores.erase(semaphore) == 0) return;
  }
  delete semaphore;
}

// The creating process becomes the owner, and dhpdev is read from the device now.
HDRVOBJ EngCreateDriverObj(PVOID pvObj, FREEOBJPROC freeProc, HDEV hdev) {
  auto entry = std::make_unique<qlp::DriverObject>();
  entry->object = DRIVEROBJ{pvObj, freeProc, hdev, qlp::win32k::pdevOf(hdev)};
  entry->process = qlp::currentProcess();
  std::lock_guard lock(objects().mutex);
  // Ids stay below 2^31: they cross into user mode as 32-bit words.
  std::uintptr_t id = ++objects().nextDriverObject;
  if (id > 0x7FFFFFFF) return nullptr;
  objects().driverObjects[id] = std::move(entry);
  return reinterpret_cast<HDRVOBJ>(id);
}

// Only the owning process can lock, and one thread at a time. The holder may lock again, each time
// raising the count; another thread gets null at once instead of waiting.
DRIVEROBJ* EngLockDriverObj(HDRVOBJ handle) {
  std::lock_guard lock(objects().mutex);
  auto it = objects().driverObjects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == objects().driverObjects.end()) return nullptr;
  qlp::DriverObject& entry = *it->second;
  if (entry.process != qlp::currentProcess()) return nullptr;
  if (entry.locks > 0 && entry.holder != std::this_thread::get_id()) return nullptr;
  entry.holder = std::this_thread::get_id();
  ++entry.locks;
  return &entry.object;
}

BOOL EngUnlockDriverObj(HDRVOBJ handle) {
  std::lock_guard lock(objects().mutex);
  auto it = objects().driverObjects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == objects().driverObjects.end()) return FALSE;
  qlp::DriverObject& entry = *it->second;
  // Only the holding thread can unlock, and each lock needs its own unlock.
  if (entry.locks == 0 || entry.holder != std::this_thread::get_id()) return FALSE;
  --entry.locks;
  return TRUE;
}

BOOL EngDeleteDriverObj(HDRVOBJ handle, BOOL callBack, BOOL locked) {
  const auto id = reinterpret_cast<std::uintptr_t>(handle);
  std::unique_ptr<qlp::DriverObject> entry;
  {
    std::lock_guard lock(objects().mutex);
    auto it = objects().driverObjects.find(id);
    if (it == objects().driverObjects.end()) return FALSE;
    qlp::DriverObject& candidate = *it->second;
    if (candidate.process != qlp::currentProcess()) return FALSE;
    // An unlocked object can be deleted whatever the flag says. A locked one goes only if the
    // caller holds it and says so through the flag.
    if (candidate.locks > 0 && (candidate.holder != std::this_thread::get_id() || !locked)) return FALSE;
    // Out of the table while the clean-up runs, so nobody locks it meanwhile.
    entry = std::move(it->second);
    objects().driverObjects.erase(it);
  }
  if (callBack && entry->object.pFreeProc != nullptr && !entry->object.pFreeProc(&entry->object)) {
    std::lock_guard lock(objects().mutex);
    // The clean-up refused, so the object returns under the same id with its lock count intact,
    // and the caller's handle works again.
    objects().driverObjects[id] = std::move(entry);
    return FALSE;
  }
  return TRUE;
}

HANDLE EngLoadImage(LPWSTR name) {
  if (name == nullptr) return nullptr;
  return reinterpret_cast<HANDLE>(qlp::loadImage(qlp::kernel::narrow(name), qlp::ImageKind::Kernel));
}

PVOID EngFindImageProcAddress(HANDLE module, LPSTR name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return qlp::findSymbol(reinterpret_cast<HMODULE>(module), name);
}

void EngUnloadImage(HANDLE module) {
  if (module != nullptr) qlp::unloadImage(reinterpret_cast<HMODULE>(module));
}

void EngMultiByteToUnicodeN(LPWSTR out, ULONG maxBytes, PULONG bytesOut, PCHAR in, ULONG inBytes) {
  // Sizes are in bytes, and one input byte makes one two-byte unit: room for 7 bytes and 5 input
  // bytes give min(3, 5) = 3 units, reported as 6 bytes. No terminator is added.
  ULONG units = out != nullptr && in != nullptr ? std::min<ULONG>(maxBytes / 2, inBytes) : 0;
  // Going through unsigned char stops sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (ULONG i = 0; i < units; ++i) out[i] = static_cast<WCHAR>(static_cast<unsigned char>(in[i]));
  if (bytesOut != nullptr) *bytesOut = units * 2;
}

void EngUnicodeToMultiByteN(PCHAR out, ULONG maxBytes, PULONG bytesOut, PWSTR in, ULONG inBytes) {
  ULONG count = out != nullptr && in != nullptr ? std::min<ULONG>(maxBytes, inBytes / 2) : 0;
  // Units above 0xFF have no single-byte form here and become a question mark, so the output keeps
  // one byte per unit.
  for (ULONG i = 0; i < count; ++i) out[i] = in[i] <= 0xFF ? static_cast<CHAR>(in[i]) : '?';
  if (bytesOut != nullptr) *bytesOut = count;
}

HANDLE EngGetProcessHandle() { return qlp::kernel::handleOfProcess(qlp::currentProcess()); }

HANDLE EngGetCurrentProcessId() { return qlp::kernel::handleOfProcess(qlp::currentProcess()); }

void EngDebugPrint(PCHAR prefix, PCHAR message, va_list ap) { qlp::kernel::printBounded(prefix, message, ap); }

}  // extern "C"
