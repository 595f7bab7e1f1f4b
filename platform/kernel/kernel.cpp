// The kernel's own services: the current process, kernel memory, the end of
// a process, registry queries and debug printing.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "ddk/kernel.h"
#include "kernel/kernel_internal.h"
#include "kernel/kept_room.h"
#include "registry/read.h"
#include "qlp/renderers.h"
#include "qlp/exit.h"
#include "qlp/kernel.h"
#include "win32/advapi32.h"
#include "win32/kernel32.h"

namespace qlp {
namespace {

// In the static TLS block, read without a call: every securing and lock asks.
constinit thread_local std::uint32_t t_process [[gnu::tls_model("initial-exec")]] = 0;

struct Allocation {
  std::size_t bytes;
  std::uint32_t tag;
};

struct Memory {
  std::mutex mutex;
  std::map<std::uintptr_t, Allocation> blocks;
  std::size_t failSkip = 0;   // allocations that still succeed before ...
  std::size_t failCount = 0;  // ... this many fail
};

Memory& memory() {
  static Memory& m = *new Memory;
  return m;
}

// Asked at every look at the current process, so the step's being in place
// is read from a flag first (std::call_once alone costs a few thread-local
// stores at every call).
void installExitStep() {
  static std::atomic<bool> installed{false};
  if (installed.load(std::memory_order_acquire)) return;
  static std::once_flag once;
  std::call_once(once, [] { setExitStep(ExitStep::EndProcess, &endAllProcesses); });
  installed.store(true, std::memory_order_release);
}

}  // namespace

std::uint32_t currentProcess() {
  installExitStep();
  return t_process != 0 ? t_process : GetCurrentProcessId();
}

void setCurrentProcess(std::uint32_t process) {
  installExitStep();
  t_process = process;
}

void endProcess(std::uint32_t process) {
  if (process == 0) return;
  kernel::endProcessDriverObjects(process);
  kernel::endProcessSecuredRanges(process);
  kernel::endProcessViews(process);
}

void endAllProcesses() {
  std::vector<std::uint32_t> processes;
  kernel::allProcessesOwning(processes);
  std::sort(processes.begin(), processes.end());
  processes.erase(std::unique(processes.begin(), processes.end()), processes.end());
  for (std::uint32_t process : processes) endProcess(process);
}

void failKernelAllocations(std::size_t skip, std::size_t count) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  m.failSkip = skip;
  m.failCount = count;
}

std::size_t kernelAllocations(ULONG tag) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  if (tag == 0) return m.blocks.size();
  return static_cast<std::size_t>(
      std::count_if(m.blocks.begin(), m.blocks.end(), [tag](const auto& b) { return b.second.tag == tag; }));
}

void resetKernel() {
  endAllProcesses();
  kernel::stopDisplay();
  setRendererPalette(nullptr);
  kernel::resetEngine();
  kernel::resetVideoPort();
  kernel::resetMemory();
  kernel::releaseAllAllocations();
  t_process = 0;
}

namespace kernel {

std::uint32_t processOfHandle(HANDLE handle) {
  if (handle == nullptr) return 0;
  if (handle == NtCurrentProcess()) return currentProcess();
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

HANDLE handleOfProcess(std::uint32_t process) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(process));
}

void* allocate(std::size_t bytes, std::uint32_t tag, bool zero) {
  installExitStep();
  if (bytes == 0) bytes = 1;
  Memory& m = memory();
  {
    std::lock_guard lock(m.mutex);
    if (m.failCount != 0) {
      if (m.failSkip == 0) {
        --m.failCount;
        return nullptr;
      }
      --m.failSkip;
    }
  }
  void* block = zero ? std::calloc(1, bytes) : std::malloc(bytes);
  if (block == nullptr) return nullptr;
  std::lock_guard lock(m.mutex);
  m.blocks[reinterpret_cast<std::uintptr_t>(block)] = Allocation{bytes, tag};
  return block;
}

bool release(void* block) {
  if (block == nullptr) return false;
  Memory& m = memory();
  {
    std::lock_guard lock(m.mutex);
    auto it = m.blocks.find(reinterpret_cast<std::uintptr_t>(block));
    if (it == m.blocks.end()) return false;
    m.blocks.erase(it);
  }
  std::free(block);
  return true;
}

void releaseAllAllocations() {
  Memory& m = memory();
  std::map<std::uintptr_t, Allocation> blocks;
  {
    std::lock_guard lock(m.mutex);
    blocks.swap(m.blocks);
    m.failSkip = 0;
    m.failCount = 0;
  }
  for (const auto& [address, block] : blocks) std::free(reinterpret_cast<void*>(address));
}

bool overlapsAllocation(std::uintptr_t start, std::size_t length) {
  Memory& m = memory();
  std::lock_guard lock(m.mutex);
  auto it = m.blocks.upper_bound(start);
  if (it != m.blocks.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second.bytes > start) return true;
  }
  return it != m.blocks.end() && it->first < start + length;
}

namespace {
// `units` units of the text into `out`, its room kept.
void narrowUnits(const WCHAR* text, std::size_t units, std::string& out) {
  out.resize(text != nullptr ? units : 0);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
}
}  // namespace

std::string narrow(const WCHAR* text) {
  std::string out;
  narrowInto(text, out);
  return out;
}

void narrowInto(const WCHAR* text, std::string& out) {
  std::size_t units = 0;
  if (text != nullptr) {
    while (text[units] != 0) ++units;
  }
  narrowUnits(text, units, out);
}

// The text made at its full length at once: the registry queries narrow a
// path and a value name for every setting read.
std::string narrow(const WCHAR* text, std::size_t units) {
  std::string out;
  narrowUnits(text, units, out);
  return out;
}

std::u16string widen(std::string_view text) {
  std::u16string out;
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

bool readValue(HKEY root, const std::string& path, const std::string& name, DWORD& type, std::string& bytes) {
  return qlp::registry::valueAt(root, path, name, type, bytes) == ERROR_SUCCESS;
}

std::string kernelValueBytes(DWORD type, const std::string& bytes) {
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return bytes;
  std::string text = bytes;
  if (type != REG_MULTI_SZ) text = text.substr(0, text.find('\0'));
  if (text.empty() || text.back() != '\0') text.push_back('\0');
  std::string wide(2 * text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) wide[2 * i] = text[i];
  return wide;
}

void printBounded(const char* prefix, const char* format, va_list args) {
  char text[512];
  int used = 0;
  if (prefix != nullptr) used = std::snprintf(text, sizeof text, "%s", prefix);
  if (used < 0) used = 0;
  if (format != nullptr && static_cast<std::size_t>(used) < sizeof text) {
    std::vsnprintf(text + used, sizeof text - static_cast<std::size_t>(used), format, args);
  }
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace kernel
}  // namespace qlp

namespace {

// The root and path a relative registry query names.
bool registryKeyOf(ULONG relativeTo, const std::string& path, HKEY& root, std::string& full) {
  auto join = [&](std::string_view base) {
    full.reserve(base.size() + 1 + path.size());
    full.assign(base);
    if (!path.empty()) full.append("\\").append(path);
  };
  switch (relativeTo & 0xFFFF) {
    case RTL_REGISTRY_SERVICES:
      root = HKEY_LOCAL_MACHINE;
      join("SYSTEM\\CurrentControlSet\\Services");
      return true;
    case RTL_REGISTRY_CONTROL:
      root = HKEY_LOCAL_MACHINE;
      join("SYSTEM\\CurrentControlSet\\Control");
      return true;
    case RTL_REGISTRY_WINDOWS_NT:
      root = HKEY_LOCAL_MACHINE;
      join("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
      return true;
    case RTL_REGISTRY_DEVICEMAP:
      root = HKEY_LOCAL_MACHINE;
      join("HARDWARE\\DEVICEMAP");
      return true;
    case RTL_REGISTRY_USER:
      root = HKEY_CURRENT_USER;
      full.assign(path);
      return true;
    case RTL_REGISTRY_ABSOLUTE: {
      auto startsWith = [&](std::string_view prefix) {
        return path.size() >= prefix.size() && strncasecmp(path.c_str(), prefix.data(), prefix.size()) == 0;
      };
      constexpr std::string_view kMachine = "\\Registry\\Machine\\";
      constexpr std::string_view kUser = "\\Registry\\User\\";
      if (startsWith(kMachine)) {
        root = HKEY_LOCAL_MACHINE;
        full.assign(path, kMachine.size());
        return true;
      }
      if (startsWith(kUser)) {
        root = HKEY_USERS;
        full.assign(path, kUser.size());
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// What a registry query keeps to itself: the kernel reads settings many
// thousand times a second, so the texts and the reads are made in room each
// thread keeps. A query routine that queries again gets room of its own,
// and so does a query after the thread's room is gone.
struct QueryTexts {
  std::string path;
  std::string full;
  std::vector<std::string> names;
  std::vector<qlp::registry::ValueRead> reads;
};

// The room a thread keeps, and whether a query of the thread holds it.
struct KeptQueryTexts {
  QueryTexts texts;
  bool taken = false;
};

class QueryRoom {
 public:
  QueryRoom() : kept_(qlp::kernel::KeptRoom<KeptQueryTexts>::get()), nested_(kept_ == nullptr || kept_->taken) {
    if (!nested_) kept_->taken = true;
  }
  ~QueryRoom() {
    if (!nested_) kept_->taken = false;
  }
  QueryRoom(const QueryRoom&) = delete;
  QueryRoom& operator=(const QueryRoom&) = delete;
  QueryTexts& texts() { return nested_ ? own_ : kept_->texts; }

 private:
  KeptQueryTexts* kept_;
  bool nested_;
  QueryTexts own_;
};

}  // namespace

extern "C" {

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  if (destination == nullptr) return;
  std::size_t units = 0;
  if (source != nullptr) {
    while (source[units] != 0) ++units;
  }
  units = std::min<std::size_t>(units, 0x7FFE);
  destination->Length = static_cast<USHORT>(units * 2);
  destination->MaximumLength = static_cast<USHORT>(source != nullptr ? units * 2 + 2 : 0);
  destination->Buffer = const_cast<PWSTR>(source);
}

NTSTATUS RtlQueryRegistryValues(ULONG relativeTo, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE table, PVOID context,
                                PVOID /*environment*/) {
  if (table == nullptr) return STATUS_INVALID_PARAMETER;
  QueryRoom room;
  QueryTexts& t = room.texts();
  HKEY root = nullptr;
  qlp::kernel::narrowInto(path, t.path);
  if (!registryKeyOf(relativeTo, t.path, root, t.full)) return STATUS_INVALID_PARAMETER;
  // Only named values handed to a routine are served: the entries before
  // the first other one are read together, in one look at the registry, and
  // their routines run after it.
  std::size_t served = 0;
  bool unserved = false;
  for (PRTL_QUERY_REGISTRY_TABLE entry = table; entry->QueryRoutine != nullptr || entry->Name != nullptr; ++entry) {
    if (entry->Name == nullptr || entry->QueryRoutine == nullptr) {
      unserved = true;
      break;
    }
    ++served;
  }
  if (t.names.size() < served) t.names.resize(served);
  if (t.reads.size() < served) t.reads.resize(served);
  const std::span<qlp::registry::ValueRead> reads(t.reads.data(), served);
  for (std::size_t i = 0; i < served; ++i) {
    qlp::kernel::narrowInto(table[i].Name, t.names[i]);
    reads[i].name = t.names[i];
  }
  if (qlp::registry::valuesAt(root, t.full, reads) != ERROR_SUCCESS) return STATUS_OBJECT_NAME_NOT_FOUND;
  for (std::size_t i = 0; i < served; ++i) {
    const RTL_QUERY_REGISTRY_TABLE& entry = table[i];
    if (!reads[i].found) {
      if ((entry.Flags & RTL_QUERY_REGISTRY_REQUIRED) != 0) return STATUS_OBJECT_NAME_NOT_FOUND;
      continue;
    }
    // The routine gets a block of the value's size alone, so that the
    // sanitizer sees a read past its end.
    std::string data = qlp::kernel::kernelValueBytes(reads[i].type, reads[i].bytes);
    NTSTATUS status = entry.QueryRoutine(entry.Name, reads[i].type, data.data(), static_cast<ULONG>(data.size()),
                                         context, entry.EntryContext);
    if (status != STATUS_SUCCESS) return status;
  }
  return unserved ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

HANDLE PsGetCurrentProcessId() { return qlp::kernel::handleOfProcess(qlp::currentProcess()); }

ULONG DbgPrint(PCHAR format, ...) {
  va_list args;
  va_start(args, format);
  qlp::kernel::printBounded(nullptr, format, args);
  va_end(args);
  return 0;
}

}  // extern "C"
