#include "fuzz_machine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <sanitizer/asan_interface.h>

#include "ddk/eng.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"
#include "qlp/limits.h"
#include "qlp/registry.h"

namespace qlfuzz {
namespace {

// Every bounded wait polls at most this often: a stuck engine costs an input
// little time, and the wait's failure path runs.
constexpr std::uint64_t kPollCap = 64;

// Process ids are below 2^22; these are never the program's own.
constexpr std::uint32_t kInputProcessBit = 0x40000000;

// The lowest pages are never mapped.
constexpr std::uint32_t kLowBytes = 0x10000;

constexpr std::size_t kKernelBytes = 4096;
constexpr std::uint64_t kAddressSpaceEnd = std::uint64_t{1} << 47;
constexpr ULONG kKernelTag = 'F' | 'u' << 8 | 'z' << 16 | 'z' << 24;

// Where the program keeps its files; a plain array, removed at exit.
char g_directory[256];

void removeDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(g_directory, ignored);
}

std::uint64_t readWord(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

void writeWord(std::uint8_t* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// The address sanitizer's shadow: [low, high]. Below it lies low memory,
// above it high memory, where the heaps and the mappings of the program are.
struct Shadow {
  std::uint64_t low;
  std::uint64_t high;
};

Shadow sanitizerShadow() {
  std::size_t scale = 0;
  std::size_t offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  return Shadow{offset, ((kAddressSpaceEnd - 1) >> scale) + offset};
}

}  // namespace

namespace {

// Where the machine's files go: the directory the fuzz script names in
// QL_FUZZ_MACHINES (it removes the directory when the run ends, so a process
// that stops on a finding leaves nothing behind); else memory-backed when the
// system has such a directory, since every write of the registry is flushed
// to disk and an input may write it often; the temporary directory otherwise.
std::filesystem::path machineParent() {
  std::error_code error;
  if (const char* named = std::getenv("QL_FUZZ_MACHINES"); named != nullptr && *named != '\0' &&
                                                            std::filesystem::is_directory(named, error))
    return named;
  const std::filesystem::path memory = "/dev/shm";
  if (std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK | X_OK) == 0) return memory;
  return std::filesystem::temp_directory_path();
}

}  // namespace

void usePrivateMachine() {
  const std::string pattern = (machineParent() / "qlfuzz-XXXXXX").string();
  require(pattern.size() < sizeof g_directory, "a short temporary directory name");
  std::memcpy(g_directory, pattern.c_str(), pattern.size() + 1);
  require(::mkdtemp(g_directory) != nullptr, "a temporary directory");
  // Registered before anything of the platform's, so that it runs after the
  // platform's exit step.
  std::atexit(removeDirectory);
  ::setenv("QL_ROOT", (std::string(g_directory) + "/c").c_str(), 1);
  qlp::setRegistryFile(std::string(g_directory) + "/registry.qlr");
  // Nobody else uses this machine: the registry is read and written in
  // memory (an input may write it often, and the file would be written at
  // each).
  require(qlp::holdRegistryInMemory(), "the registry held");
  qlp::setLimitCap(kPollCap);
}

void defaultOptions(int* argc, char*** argv) {
  static char entropic[] = "-entropic=0";
  static char detectLeaks[] = "-detect_leaks=0";
  static std::vector<char*>& options = *new std::vector<char*>((*argv), (*argv) + *argc);
  for (char* option : {entropic, detectLeaks}) {
    const std::string_view name(option, std::string_view(option).find('=') + 1);
    auto chosen = [name](const char* given) { return std::string_view(given).starts_with(name); };
    if (std::none_of((*argv) + 1, (*argv) + *argc, chosen)) options.push_back(option);
  }
  options.push_back(nullptr);
  *argc = static_cast<int>(options.size() - 1);
  *argv = options.data();
}

void keepRegistry() { require(qlp::keepRegistryCopy(), "the registry kept"); }

void restoreRegistry() { require(qlp::restoreRegistryCopy(), "the registry put back"); }

std::uint32_t inputProcess(unsigned which) {
  // Asked once: a system call costs a visible share of an input, and the
  // program never forks.
  static const auto program = static_cast<std::uint32_t>(::getpid());
  return (program << 1 | (which & 1)) | kInputProcessBit;
}

void beginInputProcess() { qlp::setCurrentProcess(inputProcess(0)); }

void switchInputProcess() {
  qlp::setCurrentProcess(qlp::currentProcess() == inputProcess(0) ? inputProcess(1) : inputProcess(0));
}

void endCurrentProcess() {
  const std::uint32_t process = qlp::currentProcess();
  qlp::endProcess(process);
  require(qlp::driverObjects(process) == 0, "no driver object outlives its process");
}

void endInputProcess() {
  for (unsigned which : {0u, 1u}) {
    qlp::setCurrentProcess(inputProcess(which));
    endCurrentProcess();
  }
  qlp::setCurrentProcess(0);
  if (qlp::board::Machine* machine = qlp::board::runningMachine()) {
    for (std::size_t i = 0; i < machine->boardCount(); ++i) {
      machine->board(i).clearLog();
      machine->board(i).clearFaults();
    }
  }
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "qlfuzz: broken: %s\n", what);
  std::abort();
}

void OutputLog::append(std::span<const std::uint8_t> output) {
  const std::size_t room = kOutputLogBytes - bytes_.size();
  bytes_.insert(bytes_.end(), output.begin(), output.begin() + static_cast<std::ptrdiff_t>(std::min(room, output.size())));
}

std::uint64_t OutputLog::word(std::uint32_t offset) const {
  if (bytes_.size() < sizeof(std::uint64_t)) return 0;
  const std::size_t at = offset % (bytes_.size() - sizeof(std::uint64_t) + 1);
  return readWord(bytes_.data() + at);
}

ClientMemory::ClientMemory() {
  void* span = ::mmap(nullptr, kUserSpan, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  require(span != MAP_FAILED, "the client's memory");
  span_ = static_cast<std::uint8_t*>(span);
  require(::mprotect(span_ + kGuardBytes, kArenaBytes + kReadOnlyBytes, PROT_READ | PROT_WRITE) == 0,
          "the client's arena");
  // The read-only area holds a text a client may name.
  static constexpr char kText[] = "DoTimeout";
  std::memcpy(span_ + kGuardBytes + kArenaBytes, kText, sizeof kText);
  require(::mprotect(span_ + kGuardBytes + kArenaBytes, kReadOnlyBytes, PROT_READ) == 0,
          "the client's read-only area");
  kernelBlock_ = EngAllocMem(FL_ZERO_MEMORY, kKernelBytes, kKernelTag);
  require(kernelBlock_ != nullptr, "a block of kernel memory");
}

void ClientMemory::load(std::span<const std::uint8_t> content, const OutputLog& outputs) {
  std::memset(arena(), 0, kArenaBytes);
  const std::size_t n = std::min(content.size(), kArenaBytes);
  std::copy_n(content.begin(), n, arena());
  resolveWords(std::span(arena(), n), outputs);
}

// Whether the page of `address` is mapped in the program.
bool isMapped(std::uint64_t address) {
  constexpr std::uint64_t kPage = 4096;
  return ::msync(reinterpret_cast<void*>(address & ~(kPage - 1)), kPage, MS_ASYNC) == 0;
}

bool ClientMemory::foreign(std::uint64_t address) const {
  if (address < kLowBytes || address >= kAddressSpaceEnd || ownedByClient(address)) return false;
  const Shadow shadow = sanitizerShadow();
  // High memory is the program's whether it is mapped yet or not (a heap
  // grows between the check and the kernel's use).
  if (address > shadow.high) return true;
  return address < shadow.low && isMapped(address);
}

std::uint64_t ClientMemory::withoutForeign(std::uint64_t word) const {
  return foreign(word) ? word % kLowBytes : word;
}

bool ClientMemory::ownedByClient(std::uint64_t address) const {
  const auto start = reinterpret_cast<std::uintptr_t>(span_);
  if (address >= start && address - start < kUserSpan) return true;
  // The board memory mapped into the client's process.
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return false;
  const std::optional<qlp::board::Mapping> mapping = machine->findMapping(reinterpret_cast<const void*>(address));
  return mapping && mapping->process == qlp::currentProcess();
}

bool ClientMemory::clientWritable(std::uint64_t address, std::size_t length) const {
  const auto arenaStart = reinterpret_cast<std::uintptr_t>(arena());
  if (address >= arenaStart && address - arenaStart <= kArenaBytes && length <= kArenaBytes - (address - arenaStart)) {
    return true;
  }
  qlp::board::Machine* machine = qlp::board::runningMachine();
  if (machine == nullptr) return false;
  const std::optional<qlp::board::Mapping> mapping = machine->findMapping(reinterpret_cast<const void*>(address));
  if (!mapping || mapping->process != qlp::currentProcess()) return false;
  const auto start = reinterpret_cast<std::uintptr_t>(mapping->address);
  return length <= mapping->length && address - start <= mapping->length - length;
}

std::uint64_t ClientMemory::resolve(std::uint64_t word, const OutputLog& outputs) const {
  if (!isTagged(word)) return withoutForeign(word);
  const std::uint32_t offset = offsetOf(word);
  switch (regionOf(word)) {
    case Region::User:
      return reinterpret_cast<std::uintptr_t>(span_) + offset % kUserSpan;
    case Region::Kernel:
      return reinterpret_cast<std::uintptr_t>(kernelBlock_) + offset % kKernelBytes;
    case Region::Output:
      // Outputs hold what the client made the kernel answer (register
      // values it wrote, say): words of its own like any other.
      return withoutForeign(outputs.word(offset));
    case Region::Low:
      return offset % kLowBytes;
  }
  return word;
}

void ClientMemory::resolveWords(std::span<std::uint8_t> bytes, const OutputLog& outputs) const {
  for (std::size_t at = 0; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t)) {
    writeWord(bytes.data() + at, resolve(readWord(bytes.data() + at), outputs));
  }
}

void ClientMemory::dropForeignWords(std::span<std::uint8_t> bytes) const {
  for (std::size_t at = 0; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t)) {
    writeWord(bytes.data() + at, withoutForeign(readWord(bytes.data() + at)));
  }
}

void resolveRequestWords(std::span<std::uint8_t> bytes, const OutputLog& outputs) {
  for (std::size_t at = 0; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t)) {
    const std::uint64_t word = readWord(bytes.data() + at);
    if (!isTagged(word)) continue;
    const std::uint64_t address = regionOf(word) == Region::Output
                                      ? outputs.word(offsetOf(word))
                                      : reinterpret_cast<std::uintptr_t>(bytes.data()) + offsetOf(word) % bytes.size();
    writeWord(bytes.data() + at, address);
  }
}

}  // namespace qlfuzz

// The address sanitizer's defaults for both programs (ASAN_OPTIONS still
// overrides them). No leak check when the program exits, also when it runs
// single inputs by hand: the programs check the kernel memory an input
// leaves after every input, and the machine they boot lives for the whole
// run. A freed block waits in a quarantine of 16 MB, many inputs' worth,
// before its memory is used again, and the allocator keeps what it has:
// with the default quarantine and return of memory to the system most
// allocations touched fresh pages, and the page faults cost about as much
// as the rest of an input. An allocation keeps the innermost 8 calls of its
// stack, not 30: recording the stack of every allocation took a fifth of the
// time, and 8 calls still name the code that allocated a block a report is
// about.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0:quarantine_size_mb=16:allocator_release_to_os_interval_ms=-1:malloc_context_size=8";
}
