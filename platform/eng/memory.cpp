// Kernel memory of the engine: tagged allocation, and the securing of user
// memory that a driver reads or writes on behalf of a process.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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
#include "win32/kernel32.h"

namespace qlp {
namespace {

struct Secured {
  std::uintptr_t id;
  std::uintptr_t start;
  std::size_t length;
  std::uint32_t process;
};

// The ranges secured now, in the order of their ids (which only grow), in
// room kept from call to call: a driver secures and releases a range or two
// around every escape, and a table that allocated per range would cost a
// good part of the securing.
struct Securing {
  std::mutex mutex;
  std::uintptr_t nextId = 0;
  std::vector<Secured> ranges;

  // The range with the id, or the end.
  std::vector<Secured>::iterator find(std::uintptr_t id) {
    // Ranges are mostly released in the reverse order of their securing.
    if (!ranges.empty() && ranges.back().id == id) return ranges.end() - 1;
    const auto at = std::lower_bound(ranges.begin(), ranges.end(), id,
                                     [](const Secured& range, std::uintptr_t wanted) { return range.id < wanted; });
    return at != ranges.end() && at->id == id ? at : ranges.end();
  }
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

// The loaded segments of the kernel images and of the platform library,
// found again only when an image was loaded or dropped since they were last
// found: every securing of client memory asks, and the walk of the loaded
// objects costs far more than the test.
struct ImageSegments {
  std::mutex mutex;
  bool known = false;
  std::uint64_t changes = 0;  // the loader's count when they were found
  std::vector<Range> ranges;
};

ImageSegments& imageSegments() {
  static ImageSegments& s = *new ImageSegments;
  return s;
}

std::vector<Range> findImageSegments(std::uint64_t& changes) {
  std::vector<std::uintptr_t> bases;
  for (void* handle : detail::kernelImageHandles(&changes)) {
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
  return segmentsOf(bases);
}

bool overlapsKernelImage(std::uintptr_t start, std::uintptr_t end) {
  const auto overlaps = [&](const std::vector<Range>& ranges) {
    for (const Range& range : ranges) {
      if (start < range.end && range.start < end) return true;
    }
    return false;
  };
  // The loader's lock is never taken while this one is held.
  ImageSegments& s = imageSegments();
  const std::uint64_t now = detail::imageTableChanges();
  {
    std::lock_guard lock(s.mutex);
    if (s.known && s.changes == now) return overlaps(s.ranges);
  }
  std::uint64_t changes = 0;
  std::vector<Range> ranges = findImageSegments(changes);
  const bool found = overlaps(ranges);
  std::lock_guard lock(s.mutex);
  s.ranges = std::move(ranges);
  s.changes = changes;
  s.known = true;
  return found;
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

// The process's table of mappings, a block at a time and line by line,
// without the stream library (its reading and scanning cost more than the
// kernel's writing of the table, which is read at every securing of client
// memory) and without allocating. Of a line longer than the block only its
// start is given: the addresses and the access come first.
class MapReader {
 public:
  MapReader() : fd_(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC)) {}
  ~MapReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  MapReader(const MapReader&) = delete;
  MapReader& operator=(const MapReader&) = delete;

  // The next line without its newline; false at the end or when the table
  // cannot be read.
  bool next(std::string_view& line) {
    while (fd_ >= 0) {
      if (const void* found = std::memchr(buffer_ + begin_, '\n', end_ - begin_)) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_);
        line = std::string_view(buffer_ + begin_, at - begin_);
        begin_ = at + 1;
        if (std::exchange(skipping_, false)) continue;
        return true;
      }
      if (begin_ == 0 && end_ == kBlock) {
        // A line longer than the block: its start now, the rest skipped.
        end_ = 0;
        if (!std::exchange(skipping_, true)) {
          line = std::string_view(buffer_, kBlock);
          return true;
        }
      }
      std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      buffer_[end_] = '\0';
      ssize_t got = 0;
      do {
        got = ::read(fd_, buffer_ + end_, kBlock - end_);
      } while (got < 0 && errno == EINTR);
      if (got < 0) return false;
      if (got == 0) {
        // The last line, when it has no newline.
        if (end_ == 0 || skipping_) return false;
        line = std::string_view(buffer_, end_);
        begin_ = end_ = 0;
        return true;
      }
      end_ += static_cast<std::size_t>(got);
      buffer_[end_] = '\0';
    }
    return false;
  }

 private:
  static constexpr std::size_t kBlock = 4096;
  int fd_;
  char buffer_[kBlock + 1] = {};  // a NUL after what was read
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool skipping_ = false;
};

// The hexadecimal number at the start of `text`, up to `stop`, which is
// taken off with it; false when there is none. The reader's block ends with
// a NUL, so the conversion stops within it.
bool hexField(std::string_view& text, char stop, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text.data(), &end, 16);
  const auto used = static_cast<std::size_t>(end - text.data());
  if (used == 0 || used >= text.size() || text[used] != stop) return false;
  text.remove_prefix(used + 1);
  return true;
}

// The kernel's question about the one mapping that holds an address, put to
// the open table of mappings (Linux 6.11 and later): a few steps whatever
// the table's length, where reading the table makes the kernel write every
// line before the range.
struct MappingQuery {
  std::uint64_t size;
  std::uint64_t queryFlags;
  std::uint64_t queryAddress;
  std::uint64_t start;
  std::uint64_t end;
  std::uint64_t flags;
  std::uint64_t pageSize;
  std::uint64_t offset;
  std::uint64_t inode;
  std::uint32_t deviceMajor;
  std::uint32_t deviceMinor;
  std::uint32_t nameSize;
  std::uint32_t buildIdSize;
  std::uint64_t nameAddress;
  std::uint64_t buildIdAddress;
};
static_assert(sizeof(MappingQuery) == 104, "the kernel's layout");
constexpr unsigned long kQueryMapping = _IOWR('f', 17, MappingQuery);
constexpr std::uint64_t kMappingReadable = 0x01;
constexpr std::uint64_t kMappingWritable = 0x02;

enum class Answer { yes, no, unknown };

// The processor's page: the unit a mapping's access is given in.
constexpr unsigned kPageShift = 12;
constexpr std::size_t kPageBytes = std::size_t{1} << kPageShift;

// The table of mappings the questions go to, opened once per process:
// opening it costs more than the question. The table names the process
// that opened it, so a child of fork() opens its own; its copy of the
// parent's stays open, unused.
int mappingTable() {
  // The owner's process id in the high half, the descriptor in the low.
  static std::atomic<std::uint64_t> table{0};
  const auto self = static_cast<std::uint32_t>(GetCurrentProcessId());
  std::uint64_t seen = table.load(std::memory_order_acquire);
  if (seen >> 32 == self) return static_cast<int>(seen & 0xFFFFFFFF);
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const std::uint64_t mine = std::uint64_t{self} << 32 | static_cast<std::uint32_t>(fd);
  while (!table.compare_exchange_weak(seen, mine, std::memory_order_acq_rel)) {
    if (seen >> 32 == self) {
      ::close(fd);  // another thread opened it meanwhile
      return static_cast<int>(seen & 0xFFFFFFFF);
    }
  }
  return fd;
}

// Whether every byte of [start, end) is mapped with the access asked, by
// asking the kernel mapping by mapping; unknown where it cannot answer.
Answer queriedWithAccess(std::uintptr_t start, std::uintptr_t end, bool write) {
  const int fd = mappingTable();
  if (fd < 0) return Answer::unknown;
  Answer answer = Answer::yes;
  for (std::uintptr_t cursor = start; cursor < end && answer == Answer::yes;) {
    MappingQuery query{};
    query.size = sizeof query;
    query.queryAddress = cursor;
    int result = 0;
    do {
      result = ::ioctl(fd, kQueryMapping, &query);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      answer = errno == ENOENT ? Answer::no : Answer::unknown;  // no mapping holds the address: a hole
    } else if (query.start > cursor || query.end <= cursor) {
      answer = Answer::unknown;
    } else if ((query.flags & kMappingReadable) == 0 || (write && (query.flags & kMappingWritable) == 0)) {
      answer = Answer::no;
    } else {
      cursor = query.end;
    }
  }
  return answer;
}

// Probing. A thread that probes points t_probe at its jump buffer; the
// fault handler, installed once in front of whatever handler the process
// had (the sanitizer's, the fuzzer's), jumps back to it. Every other fault
// goes on to that handler as if ours were not there.
constinit thread_local sigjmp_buf* t_probe [[gnu::tls_model("initial-exec")]] = nullptr;

struct FaultHandlers {
  struct sigaction segv {};
  struct sigaction bus {};
};
FaultHandlers g_previous;

void probeFault(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* probe = t_probe) {
    t_probe = nullptr;
    siglongjmp(*probe, 1);
  }
  struct sigaction& previous = signal == SIGSEGV ? g_previous.segv : g_previous.bus;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
  } else {
    // The process's own answer: the faulting instruction runs again under it.
    sigaction(signal, &previous, nullptr);
  }
}

void installProbeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction mine {};
    mine.sa_sigaction = probeFault;
    mine.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGSEGV, &mine, &g_previous.segv);
    sigaction(SIGBUS, &mine, &g_previous.bus);
  });
}

// Touches a byte of every page of [start, end): reads it, or adds zero to
// it atomically (a write that leaves any other thread's value standing).
// Not instrumented: the question is the processor's, whatever the
// sanitizer's shadow says of the bytes.
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void touchPages(std::uintptr_t start,
                                                                                   std::uintptr_t end, bool write) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(kPageBytes);
  for (std::uintptr_t at = start; at < end; at = (at & ~(page - 1)) + page) {
    auto* byte = reinterpret_cast<unsigned char*>(at);
#if defined(__x86_64__)
    if (write) {
      asm volatile("lock addb $0, (%0)" : : "r"(byte) : "memory", "cc");
    } else {
      asm volatile("movb (%0), %%al" : : "r"(byte) : "al", "memory");
    }
#else
    if (write) {
      __atomic_fetch_add(byte, 0, __ATOMIC_RELAXED);
    } else {
      (void)*static_cast<volatile unsigned char*>(byte);
    }
#endif
  }
}

}  // namespace

bool probedWithAccess(std::uintptr_t start, std::uintptr_t end, bool write) {
  if (end <= start) return false;
  installProbeHandler();
  sigjmp_buf here;
  // The signal mask is not saved (that is a system call); a probe that
  // faulted unblocks the two signals the handler may have left blocked.
  if (sigsetjmp(here, 0) != 0) {
    sigset_t faults;
    sigemptyset(&faults);
    sigaddset(&faults, SIGSEGV);
    sigaddset(&faults, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    return false;
  }
  t_probe = &here;
  touchPages(start, end, write);
  t_probe = nullptr;
  return true;
}

namespace {

// True when every byte of [start, end) is mapped in the process with read
// (and, when asked, write) access.
bool mappedWithAccess(std::uintptr_t start, std::uintptr_t end, bool write) {
#ifdef QL_FUZZING
  if (((end - 1) >> kPageShift) - (start >> kPageShift) < kMostProbedPages) return probedWithAccess(start, end, write);
#endif
  if (const Answer answer = queriedWithAccess(start, end, write); answer != Answer::unknown) {
    return answer == Answer::yes;
  }
  MapReader maps;
  std::uintptr_t cursor = start;
  for (std::string_view line; maps.next(line);) {
    unsigned long low = 0;
    unsigned long high = 0;
    if (!hexField(line, '-', low) || !hexField(line, ' ', high) || line.size() < 2) continue;
    if (high <= cursor) continue;
    if (low > cursor) return false;  // a hole
    if (line[0] != 'r' || (write && line[1] != 'w')) return false;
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
  std::erase_if(s.ranges, [process](const Secured& range) { return range.process == process; });
}

void securedProcesses(std::vector<std::uint32_t>& out) {
  Securing& s = securing();
  std::lock_guard lock(s.mutex);
  for (const Secured& range : s.ranges) out.push_back(range.process);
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
    if (machine->overlapsMappingNotOf(address, length, process)) return nullptr;
  }
  if (qlp::overlapsKernelImage(start, end) || qlp::overlapsSanitizerShadow(start, end)) return nullptr;
  if (!qlp::mappedWithAccess(start, end, access == PAGE_READWRITE)) return nullptr;
  qlp::Securing& s = qlp::securing();
  std::lock_guard lock(s.mutex);
  const std::uintptr_t id = ++s.nextId;
  s.ranges.push_back(qlp::Secured{id, start, length, process});
  return reinterpret_cast<HANDLE>(id);
}

void EngUnsecureMem(HANDLE secure) {
  qlp::Securing& s = qlp::securing();
  std::lock_guard lock(s.mutex);
  if (const auto at = s.find(reinterpret_cast<std::uintptr_t>(secure)); at != s.ranges.end()) s.ranges.erase(at);
}

}  // extern "C"
