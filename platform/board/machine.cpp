// The simulated machine: physical memory, host mappings, the machine's life.
#include "qlp/board/machine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/machine_internal.h"
#include "qlp/exit.h"

namespace qlp::board {
namespace {

// Adds one byte less than a page and clears the low bits, which needs a page size that is a power
// of two. With 4096-byte pages 1 becomes 4096, 4096 stays as it is, 4097 becomes 8192, and 0 stays
// 0.
std::uint64_t roundUpToPage(std::uint64_t value) { return (value + kPageSize - 1) & ~std::uint64_t{kPageSize - 1}; }

// For set-up steps in the constructor that have no way to report an error. The abort runs no
// destructors and no exit handlers.
[[noreturn]] void machineFailure(const char* what) {
  std::fflush(stdout);  // what the program printed first comes first
  std::fprintf(stderr, "simulated machine: %s failed\n", what);
  std::abort();
}

// Guards the making and deleting of the process's machine and the stored configuration. It is
// never deleted, so shutdownMachine can still lock it while the process exits and static objects
// are being destroyed.
std::mutex& lifeMutex() {
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

// What the next machine is built from. Callers hold lifeMutex() for as long as they use the
// reference.
MachineConfig& nextConfig() {
  static MachineConfig& config = *new MachineConfig;
  return config;
}

// Written only under lifeMutex(), read without it. The release store pairs with the acquire loads,
// so a thread that sees the pointer also sees a fully built machine.
std::atomic<Machine*> g_machine{nullptr};

// Every change of any machine's mapping table (a mapping made or removed,
// a machine built or gone) moves this on.
std::atomic<std::uint64_t> g_mappingGeneration{1};

// The mapping a thread last found by a host address: a register access
// looks up the same mapping word after word. It counts while nothing has
// changed since: its generation is the current one. In the static TLS
// block, read without a call: every register access reads it.
struct LastMapping {
  // The global count starts at 1, so the zero of a fresh thread never matches and its first lookup
  // goes to the table.
  std::uint64_t generation = 0;
  // Compared by address only. A later machine may be built at the same address; the destructor's
  // step of the generation makes the old entry stale in that case.
  const Machine* machine = nullptr;
  std::uintptr_t first = 0;  // the host range the mapping spans
  std::uintptr_t end = 0;
  std::uint64_t physical = 0;  // what `first` stands for
  Region region = Region::None;
  unsigned board = 0;
};
constinit thread_local LastMapping t_lastMapping [[gnu::tls_model("initial-exec")]];

}  // namespace

// ---- PageAllocator ----

PageAllocator::PageAllocator(PhysAddr base, std::uint64_t size, PhysAddr firstAllocatable)
    : base_(base), size_(size), first_(firstAllocatable) {}

// The caller holds mutex_ and passes a size already rounded to pages. Runs never overlap, so only
// the neighbours on either side of `start` need a look.
bool PageAllocator::fits(std::uint64_t start, std::uint64_t bytes) const {
  if (start < first_ || start + bytes > std::uint64_t{base_} + size_) return false;
  auto next = runs_.lower_bound(start);
  // This run begins at or after `start`, so it collides only if it begins before the new one ends.
  if (next != runs_.end() && next->first < start + bytes) return false;
  if (next != runs_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second > start) return false;
  }
  return true;
}

// First fit, going upwards from the first allocatable address. `highest` is the last address the
// run may occupy, so with 0x1FFF a page at 0x1000 fits and one at 0x2000 does not.
std::optional<PhysAddr> PageAllocator::allocate(std::uint64_t bytes, std::uint64_t alignment, std::uint64_t highest) {
  // The alignment mask below works only for powers of two, so any other alignment is refused.
  if (bytes == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return std::nullopt;
  bytes = roundUpToPage(bytes);
  alignment = std::max<std::uint64_t>(alignment, kPageSize);
  std::lock_guard lock(mutex_);
  const std::uint64_t limit = std::min<std::uint64_t>(std::uint64_t{base_} + size_, highest + 1);
  // Move past each run that overlaps the candidate until one fits.
  auto align = [&](std::uint64_t at) { return (at + alignment - 1) & ~(alignment - 1); };
  std::uint64_t candidate = align(first_);
  while (candidate + bytes <= limit) {
    // The run before `next` is the last that starts below the candidate's end; if it ends at or
    // below the candidate, nothing overlaps. Take first_ 0x1000, a run from 0x1000 to 0x3000 and a
    // request of 0x1000 bytes aligned to 0x2000: the candidate 0x2000 collides, the next one is
    // align(0x3000) = 0x4000, and that fits.
    auto next = runs_.lower_bound(candidate + bytes);
    if (next == runs_.begin() || std::prev(next)->first + std::prev(next)->second <= candidate) {
      runs_[candidate] = bytes;
      return static_cast<PhysAddr>(candidate);
    }
    candidate = align(std::prev(next)->first + std::prev(next)->second);
  }
  return std::nullopt;
}

// An unaligned start is refused rather than moved, since the caller asked for this very address.
// The size is still rounded up to whole pages.
bool PageAllocator::allocateAt(PhysAddr start, std::uint64_t bytes) {
  if (bytes == 0 || start % kPageSize != 0) return false;
  bytes = roundUpToPage(bytes);
  std::lock_guard lock(mutex_);
  if (!fits(start, bytes)) return false;
  runs_[start] = bytes;
  return true;
}

// Takes only the exact start of a run and releases all of it. An address inside a run, or one
// freed already, gives false.
bool PageAllocator::free(PhysAddr start) {
  std::lock_guard lock(mutex_);
  return runs_.erase(start) == 1;
}

// Gives the size rounded to pages, not the size asked for, and 0 when no run starts exactly here.
std::uint64_t PageAllocator::runSize(PhysAddr start) const {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(start);
  return it == runs_.end() ? 0 : it->second;
}

// Counts from first_, so the space below it is not reported as free. The sum may be scattered over
// gaps, so an allocation of this many bytes can still fail.
std::uint64_t PageAllocator::freeBytes() const {
  std::lock_guard lock(mutex_);
  std::uint64_t used = 0;
  for (const auto& [start, bytes] : runs_) used += bytes;
  return (std::uint64_t{base_} + size_ - first_) - used;
}

// ---- Machine ----

Machine::Machine(const MachineConfig& config)
    : config_(config), ram_(kRamBase, kRamSize, kRamFirstAllocatable), agp_(kAgpBase, kAgpSize, kAgpBase) {
  // Only the machine's own copy is clamped, to 1 or 2, before the loop below uses the count to
  // index the per-board tables.
  if (config_.boards < 1) config_.boards = 1;
  if (config_.boards > 2) config_.boards = 2;
  auto backed = [this](const char* name, PhysAddr base, std::uint32_t size, Region kind, unsigned board) {
    auto region = std::make_unique<MemoryRegion>();
    region->base = base;
    region->size = size;
    region->kind = kind;
    region->board = board;
    // Backing by a file descriptor lets map() map the same pages again at other host addresses, so
    // all views of a region share their contents.
    region->fd = ::memfd_create(name, MFD_CLOEXEC);
    if (region->fd < 0) machineFailure("memfd_create");
    // A new memfd is empty, and touching a page beyond its end would raise SIGBUS. The extended
    // file reads as zeros.
    if (::ftruncate(region->fd, size) != 0) machineFailure("ftruncate");
    void* host = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, region->fd, 0);
    if (host == MAP_FAILED) machineFailure("mmap");
    region->host = static_cast<std::byte*>(host);
    memory_.push_back(std::move(region));
  };
  backed("ql-ram", kRamBase, kRamSize, Region::Ram, 0);
  backed("ql-agp", kAgpBase, kAgpSize, Region::Agp, 0);
  for (unsigned i = 0; i < config_.boards; ++i) {
    // Registers get an address range but no file and no host memory: readPhysical, writePhysical
    // and hostAddress refuse them, and map() hands out pages that cannot be accessed.
    auto registers = std::make_unique<MemoryRegion>();
    registers->base = registerBarOf(i);
    registers->size = kBarSize;
    registers->kind = Region::Registers;
    registers->board = i;
    memory_.push_back(std::move(registers));
    backed("ql-framebuffer", frameBufferBarOf(i), kBarSize, Region::FrameBuffer, i);
    // The board receives a machine still under construction. Its own two regions are listed by
    // now, but later boards, the companion and the PCI bus do not exist yet.
    boards_.push_back(std::make_unique<Board>(*this, i, kBoardBus[i], kBoardDevice, registerBarOf(i),
                                              frameBufferBarOf(i), config_.boardDeviceIds[i]));
  }
  if (config_.companion) {
    auto bar1 = std::make_unique<MemoryRegion>();
    bar1->base = kCompanionBar1;
    bar1->size = kCompanionBar1Size;
    bar1->kind = Region::Companion;
    memory_.push_back(std::move(bar1));
    companion_ = std::make_unique<CompanionVga>();
  }
  // Comes last, once the boards and the companion exist.
  buildPciBus();
}

Machine::~Machine() {
  // Makes every thread's remembered mapping stale. No lock is taken here, so no other thread may
  // still be using the machine.
  g_mappingGeneration.fetch_add(1, std::memory_order_acq_rel);
  for (auto& [start, entry] : mappings_) ::munmap(reinterpret_cast<void*>(start), entry.span);
  mappings_.clear();
  // The boards and the companion are members and are destroyed after this body, so their
  // destructors must not touch this memory.
  for (auto& region : memory_) {
    if (region->host != nullptr) ::munmap(region->host, region->size);
    if (region->fd >= 0) ::close(region->fd);
  }
}

// The whole range must lie within one region; one that straddles two gives null even if they
// adjoin. The sums are made in 64 bits so that an end beyond the range of PhysAddr does not wrap
// round.
const Machine::MemoryRegion* Machine::memoryRegion(PhysAddr physical, std::uint64_t length) const {
  for (const auto& region : memory_) {
    if (physical >= region->base && std::uint64_t{physical} + length <= std::uint64_t{region->base} + region->size) {
      return region.get();
    }
  }
  return nullptr;
}

// An empty range belongs to no region. `board` is written only when a region is found.
Region Machine::regionOf(PhysAddr physical, std::uint64_t length, unsigned* board) const {
  const MemoryRegion* region = length == 0 ? nullptr : memoryRegion(physical, length);
  if (region == nullptr) return Region::None;
  if (board != nullptr) *board = region->board;
  return region->kind;
}

// Maps whole pages but returns the address that matches `physical` within them. Null means an
// empty range, one not inside a single region, or a failed mmap.
void* Machine::map(PhysAddr physical, std::uint32_t length, std::uint32_t process) {
  if (length == 0) return nullptr;
  const MemoryRegion* region = memoryRegion(physical, length);
  if (region == nullptr) return nullptr;
  const std::uint64_t first = physical & ~std::uint64_t{kPageSize - 1};
  // With 4096-byte pages, physical 0x1FF0 and length 0x20 give first 0x1000 and an end rounded up
  // to 0x3000, so the span is 0x2000 and the returned address lies 0xFF0 into it.
  const std::size_t span = roundUpToPage(std::uint64_t{physical} + length) - first;
  void* host;
  if (region->kind == Region::Registers || region->kind == Region::Companion) {
    // Only reserves host addresses: a direct load or store faults. Such an address serves as a key
    // that resolveRegister or resolveCompanion turns into an offset.
    host = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  } else {
    // mmap takes only page-aligned file offsets, so the bases of backed regions must be
    // page-aligned.
    host = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_SHARED, region->fd,
                  static_cast<off_t>(first - region->base));
  }
  if (host == MAP_FAILED) return nullptr;
  void* address = static_cast<std::byte*>(host) + (physical - first);
  std::unique_lock lock(mapMutex_);
  // The key is the page-aligned start of the host range, not the returned address. Lookups
  // therefore take the last key at or below an address and then check the span.
  mappings_[reinterpret_cast<std::uintptr_t>(host)] =
      HostMapping{Mapping{address, length, physical, process, region->kind, region->board}, span};
  g_mappingGeneration.fetch_add(1, std::memory_order_acq_rel);
  return address;
}

// Accepts only the exact address map() returned; another address inside the mapping gives false
// and leaves it in place.
bool Machine::unmap(void* address) {
  std::unique_lock lock(mapMutex_);
  auto it = mappings_.upper_bound(reinterpret_cast<std::uintptr_t>(address));
  if (it == mappings_.begin()) return false;
  --it;
  if (it->second.mapping.address != address) return false;
  ::munmap(reinterpret_cast<void*>(it->first), it->second.span);
  // The munmap and the erase share one lock hold. The kernel may give the freed range to a map()
  // in another thread at once, and that call can enter the same key only after the old entry is
  // gone.
  mappings_.erase(it);
  g_mappingGeneration.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

// Matches any byte of the mapped pages, even outside the bytes asked for. The result is a copy, so
// it outlives the lock but may describe a mapping removed since.
std::optional<Mapping> Machine::findMapping(const void* address) const {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::shared_lock lock(mapMutex_);
  auto it = mappings_.upper_bound(at);
  if (it == mappings_.begin()) return std::nullopt;
  --it;
  if (at >= it->first + it->second.span) return std::nullopt;
  return it->second.mapping;
}

namespace {

// True when a byte of the host range lies in a kernel mapping (every byte of
// its span) or, where `process` is given, in the bytes of a mapping of
// another process. The spans never overlap one another, so of those that
// start at or before the range only the last can reach into it: the walk
// starts there rather than at the lowest mapping.
template <class Mappings>
bool overlapsMapping(const Mappings& mappings, const void* address, std::size_t length,
                     const std::uint32_t* process) {
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  // A range that would run past the top of the address space is cut off there instead of wrapping
  // round.
  const std::uintptr_t end = length > UINTPTR_MAX - start ? UINTPTR_MAX : start + length;
  auto from = mappings.upper_bound(start);
  if (from != mappings.begin()) --from;
  for (auto it = from; it != mappings.end(); ++it) {
    const auto& [first, entry] = *it;
    if (first >= end) break;
    const auto low = reinterpret_cast<std::uintptr_t>(entry.mapping.address);
    // Another process's mapping counts by its exact bytes. If it covers 0x10 bytes at 0x234 into a
    // page, a range ending at 0x234 does not touch it, while a mapping of process 0 would count
    // for the whole page.
    if (process != nullptr && entry.mapping.process != *process && start < low + entry.mapping.length && low < end) {
      return true;
    }
    if (entry.mapping.process == 0 && first + entry.span > start && end > start) return true;
  }
  return false;
}

}  // namespace

bool Machine::overlapsKernelMapping(const void* address, std::size_t length) const {
  std::shared_lock lock(mapMutex_);
  return overlapsMapping(mappings_, address, length, nullptr);
}

// Mappings of process 0 count here too, whatever `process` is.
bool Machine::overlapsMappingNotOf(const void* address, std::size_t length, std::uint32_t process) const {
  std::shared_lock lock(mapMutex_);
  return overlapsMapping(mappings_, address, length, &process);
}

std::vector<Mapping> Machine::mappings() const {
  std::shared_lock lock(mapMutex_);
  std::vector<Mapping> all;
  for (const auto& [first, entry] : mappings_) all.push_back(entry.mapping);
  return all;
}

// The mapping found last answers without a lock or a local kept in memory
// (every register access asks; in the sanitizer builds a local whose
// address is taken costs the call a guarded stack frame), the table the
// rest.
Machine::PhysicalAt Machine::physicalAt(std::uintptr_t at, Region region) const {
  const LastMapping& last = t_lastMapping;
  if (last.generation == g_mappingGeneration.load(std::memory_order_acquire) && last.machine == this &&
      at >= last.first && at < last.end) {
    // Mappings do not overlap, so an address in this one is in no other, and a wrong kind is a
    // final answer without asking the table.
    if (last.region != region) return {};
    return {last.physical + (at - last.first), last.board, true};
  }
  return physicalAtFromTable(at, region);
}

Machine::PhysicalAt Machine::physicalAtFromTable(std::uintptr_t at, Region region) const {
  std::shared_lock lock(mapMutex_);
  auto it = mappings_.upper_bound(at);
  if (it == mappings_.begin()) return {};
  --it;
  const HostMapping& entry = it->second;
  if (at >= it->first + entry.span) return {};
  LastMapping& last = t_lastMapping;
  // The shared lock keeps map() and unmap() out, so the generation stored belongs to the table
  // just read. The physical address is rounded down to its page because it has to match the start
  // of the host range. The entry is stored before the kind is checked, so a repeated mismatch is
  // answered quickly too.
  last = LastMapping{g_mappingGeneration.load(std::memory_order_acquire),
                     this,
                     it->first,
                     it->first + entry.span,
                     entry.mapping.physical & ~std::uint64_t{kPageSize - 1},
                     entry.mapping.region,
                     entry.mapping.board};
  if (entry.mapping.region != region) return {};
  return {last.physical + (at - it->first), entry.mapping.board, true};
}

// The outputs are left untouched when the address is not in a mapping of the wanted kind.
bool Machine::physicalOf(const volatile void* address, Region region, std::uint64_t* physical,
                         unsigned* board) const {
  const PhysicalAt found = physicalAt(reinterpret_cast<std::uintptr_t>(const_cast<const void*>(address)), region);
  if (!found.found) return false;
  *physical = found.physical;
  *board = found.board;
  return true;
}

Machine::RegisterAt Machine::registerAt(const volatile void* address) const {
  const PhysicalAt found =
      physicalAt(reinterpret_cast<std::uintptr_t>(const_cast<const void*>(address)), Region::Registers);
  if (!found.found) return {};
  // The constructor gives the register region of board i the number i and appends the boards in
  // the same order, so the number serves as the index.
  Board* board = boards_[found.board].get();
  return {board, static_cast<std::uint32_t>(found.physical - board->registerBar())};
}

bool Machine::resolveRegister(const volatile void* address, Board** board, std::uint32_t* offset) const {
  const RegisterAt found = registerAt(address);
  if (found.board == nullptr) return false;
  *board = found.board;
  *offset = found.offset;
  return true;
}

bool Machine::resolveCompanion(const volatile void* address, std::uint32_t* offset) const {
  std::uint64_t physical = 0;
  unsigned index = 0;
  if (!physicalOf(address, Region::Companion, &physical, &index)) return false;
  // The lookup answers for whole pages, which may reach beyond the bar, so the offset is checked
  // against the bar itself.
  if (physical < kCompanionBar1 || physical >= std::uint64_t{kCompanionBar1} + kCompanionBar1Size) return false;
  *offset = static_cast<std::uint32_t>(physical - kCompanionBar1);
  return true;
}

// An empty read succeeds at any address. Otherwise the range must lie in one region with host
// memory, so registers and the companion's bar give false.
bool Machine::readPhysical(PhysAddr physical, void* out, std::uint32_t length) const {
  if (length == 0) return true;
  const MemoryRegion* region = memoryRegion(physical, length);
  if (region == nullptr || region->host == nullptr) return false;
  std::memcpy(out, region->host + (physical - region->base), length);
  return true;
}

// Writes to the shared pages, so views handed out by map() show the new bytes.
bool Machine::writePhysical(PhysAddr physical, const void* data, std::uint32_t length) {
  if (length == 0) return true;
  const MemoryRegion* region = memoryRegion(physical, length);
  if (region == nullptr || region->host == nullptr) return false;
  std::memcpy(region->host + (physical - region->base), data, length);
  return true;
}

std::byte* Machine::hostAddress(PhysAddr physical, std::uint32_t length) const {
  // An empty range is checked as one byte; otherwise the address just past a region's end would be
  // accepted.
  const MemoryRegion* region = memoryRegion(physical, length == 0 ? 1 : length);
  if (region == nullptr || region->host == nullptr) return nullptr;
  // Points into the machine's own view, which lasts as long as the machine. It is not in the
  // mapping table, so findMapping does not know it.
  return region->host + (physical - region->base);
}

// ---- The machine of the process ----

Machine& machine() {
  if (Machine* running = g_machine.load(std::memory_order_acquire)) return *running;
  std::lock_guard lock(lifeMutex());
  // Another thread may have built the machine while this one waited for the lock.
  if (Machine* running = g_machine.load(std::memory_order_acquire)) return *running;
  // The lock is held while the constructor runs and is not recursive, so nothing called from there
  // may call machine().
  auto* started = new Machine(nextConfig());
  g_machine.store(started, std::memory_order_release);
  setExitStep(ExitStep::MachineShutdown, &shutdownMachine);
  return *started;
}

// Unlike machine(), never starts one; null means none is running.
Machine* runningMachine() { return g_machine.load(std::memory_order_acquire); }

void shutdownMachine() {
  std::lock_guard lock(lifeMutex());
  // The pointer is cleared before the machine is destroyed, so runningMachine() gives null
  // meanwhile. A second call deletes null, which does nothing. References from machine() are
  // invalid afterwards.
  delete g_machine.exchange(nullptr, std::memory_order_acq_rel);
}

void setMachineConfig(const MachineConfig& config) {
  // Comes before the lock below because shutdownMachine takes the same non-recursive mutex. The
  // new configuration takes effect when machine() next builds one.
  shutdownMachine();
  std::lock_guard lock(lifeMutex());
  nextConfig() = config;
}

// Returns a copy of the configuration as it was set, without the constructor's clamping of the
// board count.
MachineConfig machineConfig() {
  std::lock_guard lock(lifeMutex());
  return nextConfig();
}

}  // namespace qlp::board
