// Kernel memory of the engine: tagged allocation, and the securing of user
// memory that a driver reads or writes on behalf of a process.
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ddk/eng.h"
#if defined(__SANITIZE_ADDRESS__)
#define QL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QL_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef QL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif
#include "kernel/kernel_internal.h"
#include "loader/loader_internal.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"

namespace qlp {
namespace {

struct Secured {
  std::uintptr_t start;
  std::size_t length;
  std::uint32_t process;
};

struct Securing {
  std::mutex mutex;
  std::uintptr_t nextId = 0;
  std::map<std::uintptr_t, Secured> ranges;
};

Securing& securing() {
  static Securing& s = *new Securing;
  return s;
}

struct Range {
  std::uintptr_t start;
  std::uintptr_t end;
};

// The loaded segments of the objects whose load addresses are given.
std::vector<Range> segmentsOf(const std::vector<std::uintptr_t>& bases) {
  struct Walk {
    const std::vector<std::uintptr_t>* bases;
    std::vector<Range> ranges;
  } walk{&bases, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* w = static_cast<Walk*>(data);
        bool wanted = false;
        for (std::uintptr_t base : *w->bases) wanted = wanted || base == info->dlpi_addr;
        if (!wanted) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD) continue;
          const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
          w->ranges.push_back(Range{start, start + header.p_memsz});
        }
        return 0;
      },
      &walk);
  return walk.ranges;
}

// The loaded segments of the kernel images and of the platform library.
bool overlapsKernelImage(std::uintptr_t start, std::uintptr_t end) {
  std::vector<std::uintptr_t> bases;
  for (void* handle : detail::kernelImageHandles()) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) bases.push_back(map->l_addr);
  }
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&segmentsOf), &self) != 0) {
    if (void* handle = dlopen(self.dli_fname, RTLD_NOLOAD | RTLD_LAZY)) {
      link_map* map = nullptr;
      if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) bases.push_back(map->l_addr);
      dlclose(handle);
    }
  }
  for (const Range& range : segmentsOf(bases)) {
    if (start < range.end && range.start < end) return true;
  }
  return false;
}

// In a build with the address sanitizer, its shadow memory (and the gap
// within it) is mapped but belongs to no client: a client cannot name it.
bool overlapsSanitizerShadow([[maybe_unused]] std::uintptr_t start, [[maybe_unused]] std::uintptr_t end) {
#ifdef QL_ADDRESS_SANITIZER
  std::size_t scale = 0;
  std::size_t offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  constexpr std::uintptr_t kHighestUserAddress = 0x7FFFFFFFFFFF;
  const std::uintptr_t shadowEnd = (kHighestUserAddress >> scale) + offset + 1;
  return start < shadowEnd && offset < end;
#else
  return false;
#endif
}

// True when every byte of [start, end) is mapped in the process with read
// (and, when asked, write) access.
bool mappedWithAccess(std::uintptr_t start, std::uintptr_t end, bool write) {
  std::ifstream maps("/proc/self/maps");
  std::uintptr_t cursor = start;
  for (std::string line; std::getline(maps, line);) {
    unsigned long low = 0;
    unsigned long high = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &low, &high, perms) != 3) continue;
    if (high <= cursor) continue;
    if (low > cursor) return false;  // a hole
    if (perms[0] != 'r' || (write && perms[1] != 'w')) return false;
    cursor = high;
    if (cursor >= end) return true;
  }
  return false;
}

}  // namespace

std::size_t securedRanges() {
  Securing& s = securing();
  std::lock_guard lock(s.mutex);
  return s.ranges.size();
}

namespace kernel {

void endProcessSecuredRanges(std::uint32_t process) {
  Securing& s = securing();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.ranges, [process](const auto& r) { return r.second.process == process; });
}

void securedProcesses(std::vector<std::uint32_t>& out) {
  Securing& s = securing();
  std::lock_guard lock(s.mutex);
  for (const auto& [id, range] : s.ranges) out.push_back(range.process);
}

void resetSecuredRanges() {
  Securing& s = securing();
  std::lock_guard lock(s.mutex);
  s.ranges.clear();
}

}  // namespace kernel
}  // namespace qlp

extern "C" {

PVOID EngAllocMem(ULONG flags, ULONG size, ULONG tag) {
  return qlp::kernel::allocate(size, tag, (flags & FL_ZERO_MEMORY) != 0);
}

void EngFreeMem(PVOID mem) { qlp::kernel::release(mem); }

HANDLE EngSecureMem(PVOID address, ULONG length, ULONG access) {
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  if (address == nullptr || length == 0 || start + length < start) return nullptr;
  if (access != PAGE_READONLY && access != PAGE_READWRITE) return nullptr;
  const std::uintptr_t end = start + length;
  if (qlp::kernel::overlapsAllocation(start, length)) return nullptr;
  const std::uint32_t process = qlp::currentProcess();
  if (qlp::board::Machine* machine = qlp::board::runningMachine()) {
    for (const qlp::board::Mapping& mapping : machine->mappings()) {
      const auto low = reinterpret_cast<std::uintptr_t>(mapping.address);
      if (start < low + mapping.length && low < end && mapping.process != process) return nullptr;
    }
    if (machine->overlapsKernelMapping(address, length)) return nullptr;
  }
  if (qlp::overlapsKernelImage(start, end) || qlp::overlapsSanitizerShadow(start, end)) return nullptr;
  if (!qlp::mappedWithAccess(start, end, access == PAGE_READWRITE)) return nullptr;
  qlp::Securing& s = qlp::securing();
  std::lock_guard lock(s.mutex);
  std::uintptr_t id = ++s.nextId;
  s.ranges[id] = qlp::Secured{start, length, process};
  return reinterpret_cast<HANDLE>(id);
}

void EngUnsecureMem(HANDLE secure) {
  qlp::Securing& s = qlp::securing();
  std::lock_guard lock(s.mutex);
  s.ranges.erase(reinterpret_cast<std::uintptr_t>(secure));
}

}  // extern "C"
