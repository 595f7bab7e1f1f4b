// Physical memory for the kernel: the contiguous allocator, I/O-space
// mappings, and the physical-memory section whose views map physical memory
// into a process.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>

#include "ddk/kernel.h"
#include "kernel/kernel_internal.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"

namespace qlp {
namespace {

// Turns a driver's Mm and Zw calls into allocations in the machine's RAM and mappings in its
// address space. One State under one mutex remembers contiguous blocks, open section handles and
// views with their owning process; I/O mappings are known to the machine alone. The mutex guards
// just these tables: the planner and the machine are called with it released. Mapping a view needs
// an open section handle first.
constexpr std::uint64_t kPage = 4096;
constexpr char16_t kPhysicalMemoryName[] = u"\\Device\\PhysicalMemory";
// Section handles count up from here; the section object is one word.
constexpr std::uintptr_t kSectionHandleBase = 0x5EC00000;
int g_sectionObject;

struct Contiguous {
  board::PhysAddr physical;
  std::uint32_t bytes;
};

struct View {
  std::uint32_t process;
};

struct State {
  std::mutex mutex;
  ContiguousPlanner planner;
  std::map<void*, Contiguous> contiguous;  // by system address
  std::set<std::uintptr_t> sections;       // open section handles
  // Not set back by resetMemory, so a handle from before a reset does not match one opened after
  // it.
  std::uintptr_t nextSection = 0;
  std::map<void*, View> views;             // section views by base
};

State& state() {
  // Allocated and not deleted, so calls made late in process exit, after static destructors have
  // begun, still find it.
  static State& s = *new State;
  return s;
}

// Length counts bytes, so it is halved to get units. Only ASCII letters are compared without
// regard to case; other units must match exactly.
bool isPhysicalMemoryName(const UNICODE_STRING* name) {
  if (name == nullptr || name->Buffer == nullptr) return false;
  const std::size_t units = name->Length / 2;
  const std::size_t wanted = std::char_traits<char16_t>::length(kPhysicalMemoryName);
  if (units != wanted) return false;
  for (std::size_t i = 0; i < units; ++i) {
    char16_t a = name->Buffer[i];
    char16_t b = kPhysicalMemoryName[i];
    if (a < 0x80 && b < 0x80) {
      if (std::tolower(static_cast<int>(a)) != std::tolower(static_cast<int>(b))) return false;
    } else if (a != b) {
      return false;
    }
  }
  return true;
}

}  // namespace

void setContiguousPlanner(ContiguousPlanner planner) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.planner = std::move(planner);
}

namespace kernel {

// Takes the records out under the lock and unmaps afterwards. With the order reversed, a new view
// could be given the same address and then lose its record.
void endProcessViews(std::uint32_t process) {
  State& s = state();
  std::vector<void*> mine;
  {
    std::lock_guard lock(s.mutex);
    for (auto it = s.views.begin(); it != s.views.end();) {
      if (it->second.process == process) {
        mine.push_back(it->first);
        it = s.views.erase(it);
      } else {
        ++it;
      }
    }
  }
  forgetVideoPortViews(process);
  board::Machine* machine = board::runningMachine();
  if (machine == nullptr) return;
  for (void* view : mine) machine->unmap(view);
  // Anything else mapped into the process goes too.
  for (const board::Mapping& mapping : machine->mappings()) {
    if (mapping.process == process) machine->unmap(mapping.address);
  }
}

// Appends without clearing `out`, one entry per mapping, so a process with three mappings is added
// three times. Process 0 is system space and is left out.
void allProcessesOwning(std::vector<std::uint32_t>& out) {
  if (board::Machine* machine = board::runningMachine()) {
    for (const board::Mapping& mapping : machine->mappings()) {
      if (mapping.process != 0) out.push_back(mapping.process);
    }
  }
  engineProcesses(out);
}

// Moves the blocks out under the lock, then unmaps and frees them without it. Views are only
// forgotten here, not unmapped.
void resetMemory() {
  State& s = state();
  std::map<void*, Contiguous> contiguous;
  {
    std::lock_guard lock(s.mutex);
    contiguous.swap(s.contiguous);
    s.views.clear();
    s.sections.clear();
    s.planner = nullptr;
  }
  if (board::Machine* machine = board::runningMachine()) {
    for (const auto& [address, block] : contiguous) {
      machine->unmap(address);
      machine->ram().free(block.physical);
    }
  }
}

}  // namespace kernel
}  // namespace qlp

using qlp::state;

extern "C" {

PVOID MmAllocateContiguousMemory(SIZE_T bytes, PHYSICAL_ADDRESS highestAcceptable) {
  if (bytes == 0 || bytes > 0xFFFFFFFFu || highestAcceptable.QuadPart < 0) return nullptr;
  const std::uint64_t highest = std::min<std::uint64_t>(static_cast<std::uint64_t>(highestAcceptable.QuadPart),
                                                        0xFFFFFFFFu);
  qlp::ContiguousPlanner planner;
  {
    std::lock_guard lock(state().mutex);
    // Copied so that it runs without the lock; a planner calling back into this code would
    // otherwise block on the non-recursive mutex.
    planner = state().planner;
  }
  qlp::ContiguousPlacement placement;
  if (planner) placement = planner(bytes, highest);
  qlp::board::Machine& machine = qlp::board::machine();
  std::optional<qlp::board::PhysAddr> physical;
  switch (placement.kind) {
    case qlp::ContiguousPlacement::Fail:
      return nullptr;
    case qlp::ContiguousPlacement::At: {
      // The bound applies to the last byte of the last whole page: 5000 bytes round to 8192, so a
      // block at 0x10000 ends at 0x11FFF and `highest` must be at least that.
      const std::uint64_t rounded = (bytes + qlp::kPage - 1) / qlp::kPage * qlp::kPage;
      if (placement.physical + rounded - 1 > highest) return nullptr;
      // A refused place leaves `physical` empty and the call fails; the default allocator is not
      // tried.
      if (machine.ram().allocateAt(placement.physical, bytes)) physical = placement.physical;
      break;
    }
    case qlp::ContiguousPlacement::Default:
      physical = machine.ram().allocate(bytes, qlp::kPage, highest);
      break;
  }
  if (!physical) return nullptr;
  void* address = machine.map(*physical, static_cast<std::uint32_t>(bytes));
  if (address == nullptr) {
    // The block is not in the table yet, so nothing else would give this RAM back.
    machine.ram().free(*physical);
    return nullptr;
  }
  std::lock_guard lock(state().mutex);
  state().contiguous[address] = qlp::Contiguous{*physical, static_cast<std::uint32_t>(bytes)};
  return address;
}

// An address that is not the base of a recorded block is ignored, which covers a repeated free.
// The record goes before the unmap, as in endProcessViews.
void MmFreeContiguousMemory(PVOID base) {
  qlp::Contiguous block{};
  {
    std::lock_guard lock(state().mutex);
    auto it = state().contiguous.find(base);
    if (it == state().contiguous.end()) return;
    block = it->second;
    state().contiguous.erase(it);
  }
  if (qlp::board::Machine* machine = qlp::board::runningMachine()) {
    machine->unmap(base);
    machine->ram().free(block.physical);
  }
}

// Adds the distance from the mapping's start to its physical address: 0x234 bytes into a mapping
// of 0x100000 gives 0x100234. The result is 0 with no machine, for an unmapped address or inside a
// process's view.
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID base) {
  PHYSICAL_ADDRESS result{};
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return result;
  auto mapping = machine->findMapping(base);
  if (!mapping || mapping->process != 0) return result;
  result.QuadPart = mapping->physical + (static_cast<std::byte*>(base) - static_cast<std::byte*>(mapping->address));
  return result;
}

PVOID MmMapIoSpace(PHYSICAL_ADDRESS physical, SIZE_T bytes, MEMORY_CACHING_TYPE /*cacheType*/) {
  if (physical.QuadPart < 0 || physical.QuadPart > 0xFFFFFFFFll || bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  return qlp::board::machine().map(static_cast<qlp::board::PhysAddr>(physical.QuadPart),
                                   static_cast<std::uint32_t>(bytes));
}

void MmUnmapIoSpace(PVOID base, SIZE_T /*bytes*/) {
  if (qlp::board::Machine* machine = qlp::board::runningMachine()) {
    auto mapping = machine->findMapping(base);
    // An address inside the mapping, or a process's view, is left mapped without an error.
    if (mapping && mapping->process == 0 && mapping->address == base) machine->unmap(base);
  }
}

NTSTATUS ZwOpenSection(HANDLE* sectionHandle, ACCESS_MASK /*desiredAccess*/, POBJECT_ATTRIBUTES attributes) {
  if (sectionHandle == nullptr || attributes == nullptr) return STATUS_INVALID_PARAMETER;
  if (!qlp::isPhysicalMemoryName(attributes->ObjectName)) return STATUS_OBJECT_NAME_NOT_FOUND;
  std::lock_guard lock(state().mutex);
  // Incremented before use, so the first handle is 0x5EC00004 and the next 0x5EC00008; the base
  // itself is not given out.
  std::uintptr_t handle = qlp::kSectionHandleBase + 4 * ++state().nextSection;
  state().sections.insert(handle);
  *sectionHandle = reinterpret_cast<HANDLE>(handle);
  return STATUS_SUCCESS;
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, PVOID, KPROCESSOR_MODE, PVOID* object, PVOID) {
  if (object == nullptr) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(state().mutex);
  if (state().sections.count(reinterpret_cast<std::uintptr_t>(handle)) == 0) return STATUS_INVALID_HANDLE;
  *object = &qlp::g_sectionObject;
  return STATUS_SUCCESS;
}

// Referencing keeps no count, so there is nothing to undo.
void ObDereferenceObject(PVOID) {}

// Views made through the handle stay mapped, since the handle is checked only while a view is
// being made.
NTSTATUS ZwClose(HANDLE handle) {
  std::lock_guard lock(state().mutex);
  return state().sections.erase(reinterpret_cast<std::uintptr_t>(handle)) != 0 ? STATUS_SUCCESS
                                                                                : STATUS_INVALID_HANDLE;
}

NTSTATUS ZwMapViewOfSection(HANDLE sectionHandle, HANDLE processHandle, PVOID* baseAddress, ULONG_PTR /*zeroBits*/,
                            SIZE_T /*commitSize*/, PHYSICAL_ADDRESS* sectionOffset, SIZE_T* viewSize,
                            SECTION_INHERIT /*inherit*/, ULONG /*allocationType*/, ULONG /*protect*/) {
  if (baseAddress == nullptr || sectionOffset == nullptr || viewSize == nullptr) return STATUS_INVALID_PARAMETER;
  {
    std::lock_guard lock(state().mutex);
    if (state().sections.count(reinterpret_cast<std::uintptr_t>(sectionHandle)) == 0) return STATUS_INVALID_HANDLE;
  }
  // A view of the whole of physical memory is never given.
  if (*viewSize == 0) return STATUS_UNSUCCESSFUL;
  const std::int64_t offset = sectionOffset->QuadPart;
  if (offset < 0 || offset > 0xFFFFFFFFll) return STATUS_INVALID_VIEW_SIZE;
  // The start is rounded down and the end up to whole pages: offset 0x1234 with size 0x1000 gives
  // start 0x1000, end 0x2234 and size 0x2000.
  const std::uint64_t start = static_cast<std::uint64_t>(offset) & ~(qlp::kPage - 1);
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + *viewSize;
  const std::uint64_t size = (end - start + qlp::kPage - 1) & ~(qlp::kPage - 1);
  if (end > 0x100000000ull || size > 0xFFFFFFFFu) return STATUS_INVALID_VIEW_SIZE;
  const std::uint32_t process = qlp::kernel::processOfHandle(processHandle);
  void* view = qlp::board::machine().map(static_cast<qlp::board::PhysAddr>(start), static_cast<std::uint32_t>(size),
                                         process);
  if (view == nullptr) return STATUS_INVALID_VIEW_SIZE;
  {
    std::lock_guard lock(state().mutex);
    state().views[view] = qlp::View{process};
  }
  *baseAddress = view;
  // The caller gets the rounded offset and size back, and must add its offset within the page to
  // the base address.
  sectionOffset->QuadPart = static_cast<LONGLONG>(start);
  *viewSize = size;
  return STATUS_SUCCESS;
}

NTSTATUS ZwUnmapViewOfSection(HANDLE processHandle, PVOID baseAddress) {
  const std::uint32_t process = qlp::kernel::processOfHandle(processHandle);
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return STATUS_INVALID_PARAMETER;
  // Any address inside the view names it.
  auto mapping = machine->findMapping(baseAddress);
  if (!mapping) return STATUS_INVALID_PARAMETER;
  baseAddress = mapping->address;
  {
    std::lock_guard lock(state().mutex);
    auto it = state().views.find(baseAddress);
    // Mappings not made by ZwMapViewOfSection have no record here and are refused, as are views of
    // another process.
    if (it == state().views.end() || it->second.process != process) return STATUS_INVALID_PARAMETER;
    state().views.erase(it);
  }
  machine->unmap(baseAddress);
  return STATUS_SUCCESS;
}

}  // extern "C"
