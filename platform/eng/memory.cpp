// Kernel memory of the engine: tagged allocation, and the securing of user
// memory that a driver reads or writes on behalf of a process.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

// A hexadecimal number at `at`, which moves past it.
std::uintptr_t hexAt(const char*& at, const char* end) {
  std::uintptr_t value = 0;
  for (; at < end; ++at) {
    const char c = *at;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value << 4 | static_cast<std::uintptr_t>(digit);
  }
  return value;
}

// True when every byte of [start, end) is mapped in the process with read
// (and, when asked, write) access. The process's map is read with plain
// reads into a buffer of its own and parsed in place: every securing reads
// it, and a stream with formatted input costs several times the kernel's
// own work of writing it.
bool mappedWithAccess(std::uintptr_t start, std::uintptr_t end, bool write) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Lines are "low-high perms ...\n"; a line cut by the buffer's end is
  // moved to its start before the next read.
  char buffer[16384];
  std::size_t held = 0;
  std::uintptr_t cursor = start;
  int verdict = -1;  // -1: undecided, 0: no, 1: yes
  while (verdict < 0) {
    const ssize_t got = ::read(fd, buffer + held, sizeof buffer - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    const char* line = buffer;
    const char* const last = buffer + held;
    for (const char* newline; verdict < 0 && (newline = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(last - line)))) != nullptr;
         line = newline + 1) {
      const char* at = line;
      const std::uintptr_t low = hexAt(at, newline);
      if (at == newline || *at != '-') continue;
      ++at;
      const std::uintptr_t high = hexAt(at, newline);
      if (newline - at < 3 || *at != ' ') continue;
      const char readable = at[1];
      const char writable = at[2];
      if (high <= cursor) continue;
      if (low > cursor || readable != 'r' || (write && writable != 'w')) {
        verdict = 0;  // a hole, or no access
      } else {
        cursor = high;
        if (cursor >= end) verdict = 1;
      }
    }
    held = static_cast<std::size_t>(last - line);
    std::memmove(buffer, line, held);
    if (held == sizeof buffer) break;  // a line longer than the buffer
  }
  ::close(fd);
  return verdict == 1;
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
