// The AGP services of the video port: physical reservations in the AGP
// aperture, committed page by page, and virtual reservations that map a
// physical reservation into a process.
#include <map>
#include <mutex>
#include <vector>

#include "ddk/videoport.h"
#include "kernel/kernel_internal.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"

namespace qlp {
namespace {

// Keeps the books for AGP memory handed to a miniport: what a context stands for, which of its
// pages are committed, and when the board's allocator and mapper are called. A caller reserves
// physical pages first, then passes that context on to reserve a view of them in a process; page
// runs are committed and freed separately in each. One mutex guards both tables and the armed
// failures, and each service holds it through its lookup and change. An unknown context makes a
// release or free do nothing and a commit or virtual reservation fail.
constexpr std::uint32_t kPage = 4096;

struct Physical {
  board::PhysAddr address;
  ULONG pages;
  std::vector<bool> committed;
};

struct Virtual {
  std::uintptr_t physical;  // its physical reservation
  std::uint32_t process;
  void* address;
  std::vector<bool> committed;
};

struct Agp {
  std::mutex mutex;
  // Both tables draw from this one counter, so a physical context is never found among the virtual
  // ones, or the reverse. It is raised before use, so the first id is 1 and a null context matches
  // no reservation.
  std::uintptr_t nextId = 0;
  std::map<std::uintptr_t, Physical> physical;
  std::map<std::uintptr_t, Virtual> virtuals;
  // Indexed by AgpStep; failNextAgp arms an entry and the next matching call that reaches
  // takeFailure clears it.
  bool fail[4] = {};
};

// Allocated once and not deleted, so the tables stay usable while other static objects are
// destroyed at exit.
Agp& agp() {
  static Agp& a = *new Agp;
  return a;
}

// Contexts are small ids.
PVOID contextOf(std::uintptr_t id) { return reinterpret_cast<PVOID>(id); }
std::uintptr_t idOf(PVOID context) { return reinterpret_cast<std::uintptr_t>(context); }

// Reads and clears the flag in one go, so an armed failure hits one call. The caller must hold the
// mutex. Callers test it before the context and range, so a call that would have failed anyway
// still uses it up.
bool takeFailure(Agp& a, AgpStep step) {
  bool& flag = a.fail[static_cast<int>(step)];
  bool failing = flag;
  flag = false;
  return failing;
}

// The sum is taken in 64 bits so that a large offset cannot wrap: offset 0xFFFFFFFF with 1 page
// gives 0x100000000 and is refused, where a 32-bit sum would give 0 and pass. An empty run is
// refused too.
bool inRange(ULONG pages, ULONG offset, std::size_t total) {
  return pages > 0 && static_cast<std::uint64_t>(offset) + pages <= total;
}

PHYSICAL_ADDRESS reservePhysical(PVOID, ULONG pages, VIDEO_PORT_CACHE_TYPE, PVOID* context) {
  PHYSICAL_ADDRESS result{};
  if (context == nullptr) return result;
  *context = nullptr;
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  if (takeFailure(a, AgpStep::ReservePhysical) || pages == 0) return result;
  auto address = board::machine().agp().allocate(static_cast<std::uint64_t>(pages) * kPage);
  if (!address) return result;
  std::uintptr_t id = ++a.nextId;
  a.physical[id] = Physical{*address, pages, std::vector<bool>(pages)};
  *context = contextOf(id);
  result.QuadPart = *address;
  return result;
}

void releasePhysical(PVOID, PVOID context) {
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  auto it = a.physical.find(idOf(context));
  if (it == a.physical.end()) return;
  // Without a running machine there is no allocator to give the memory back to, but the record is
  // still erased.
  if (board::Machine* machine = board::runningMachine()) machine->agp().free(it->second.address);
  a.physical.erase(it);
}

BOOLEAN commitPhysical(PVOID, PVOID context, ULONG pages, ULONG offset) {
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  auto it = a.physical.find(idOf(context));
  if (takeFailure(a, AgpStep::CommitPhysical) || it == a.physical.end() ||
      !inRange(pages, offset, it->second.committed.size())) {
    return FALSE;
  }
  // Pages already committed are simply marked again, so overlapping runs are accepted.
  for (ULONG i = 0; i < pages; ++i) it->second.committed[offset + i] = true;
  return TRUE;
}

void freePhysical(PVOID, PVOID context, ULONG pages, ULONG offset) {
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  auto it = a.physical.find(idOf(context));
  if (it == a.physical.end() || !inRange(pages, offset, it->second.committed.size())) return;
  for (ULONG i = 0; i < pages; ++i) it->second.committed[offset + i] = false;
}

PVOID reserveVirtual(PVOID, HANDLE processHandle, PVOID physicalContext, PVOID* context) {
  if (context == nullptr) return nullptr;
  *context = nullptr;
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  auto it = a.physical.find(idOf(physicalContext));
  if (takeFailure(a, AgpStep::ReserveVirtual) || it == a.physical.end()) return nullptr;
  const std::uint32_t process = kernel::processOfHandle(processHandle);
  void* address = board::machine().map(it->second.address, it->second.pages * kPage, process);
  if (address == nullptr) return nullptr;
  std::uintptr_t id = ++a.nextId;
  // The view gets its own page marks, all clear at first and as many as the physical reservation
  // has pages. Commits on one side do not show on the other.
  a.virtuals[id] = Virtual{it->first, process, address, std::vector<bool>(it->second.pages)};
  *context = contextOf(id);
  return address;
}

void releaseVirtual(PVOID, PVOID context) {
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  auto it = a.virtuals.find(idOf(context));
  if (it == a.virtuals.end()) return;
  if (board::Machine* machine = board::runningMachine()) machine->unmap(it->second.address);
  a.virtuals.erase(it);
}

PVOID commitVirtual(PVOID, PVOID context, ULONG pages, ULONG offset) {
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  auto it = a.virtuals.find(idOf(context));
  if (takeFailure(a, AgpStep::CommitVirtual) || it == a.virtuals.end() ||
      !inRange(pages, offset, it->second.committed.size())) {
    return nullptr;
  }
  for (ULONG i = 0; i < pages; ++i) it->second.committed[offset + i] = true;
  // The result points at the first page of the run, not at the start of the view: offset 3 gives
  // the base plus 12288 bytes.
  return static_cast<std::byte*>(it->second.address) + static_cast<std::size_t>(offset) * kPage;
}

void freeVirtual(PVOID, PVOID context, ULONG pages, ULONG offset) {
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  auto it = a.virtuals.find(idOf(context));
  if (it == a.virtuals.end() || !inRange(pages, offset, it->second.committed.size())) return;
  for (ULONG i = 0; i < pages; ++i) it->second.committed[offset + i] = false;
}

}  // namespace

void failNextAgp(AgpStep step) {
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  a.fail[static_cast<int>(step)] = true;
}

namespace kernel {

// Process 0 stands for all processes here and drops every view. Only the records are erased; this
// function makes no unmap call.
void forgetVideoPortViews(std::uint32_t process) {
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  std::erase_if(a.virtuals, [process](const auto& v) { return process == 0 || v.second.process == process; });
}

void resetAgp() {
  Agp& a = agp();
  std::lock_guard lock(a.mutex);
  a.virtuals.clear();
  if (board::Machine* machine = board::runningMachine()) {
    for (const auto& [id, reservation] : a.physical) machine->agp().free(reservation.address);
  }
  a.physical.clear();
  // An armed failure that was not used up must not carry over into whatever runs after the reset.
  for (bool& flag : a.fail) flag = false;
}

}  // namespace kernel
}  // namespace qlp

// The table is written only when the result is TRUE. The services ignore their first argument, so
// reservations are told apart by context alone, not by the device that made them.
extern "C" BOOLEAN VideoPortGetAgpServices(PVOID extension, PVIDEO_PORT_AGP_SERVICES services) {
  if (extension == nullptr || services == nullptr) return FALSE;
  const qlp::board::MachineConfig& config = qlp::board::machine().config();
  if (static_cast<std::int8_t>(config.hostBridgeRevision) <= 0x21) return FALSE;
  *services = VIDEO_PORT_AGP_SERVICES{qlp::reservePhysical, qlp::releasePhysical, qlp::commitPhysical,
                                      qlp::freePhysical,    qlp::reserveVirtual,  qlp::releaseVirtual,
                                      qlp::commitVirtual,   qlp::freeVirtual,     qlp::board::kAgpSize};
  return TRUE;
}
