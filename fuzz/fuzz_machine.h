// What both fuzz programs stand on: a private simulated machine (drive c:
// and the registry in a fresh temporary directory), the process the inputs
// run as, the client's memory with its guard pages, the translation of the
// tagged words of an input into addresses, and the checks that every input
// must leave true.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_input.h"

namespace qlfuzz {

// Gives the program a machine of its own: QL_ROOT and the registry file in
// a fresh temporary directory (memory-backed where the system has one;
// removed when the program exits), the registry held in memory by the
// program alone (qlp/registry.h), small poll limits (a stuck wait costs
// little, and so does a walk of a looping chain), and the board's defaults.
void usePrivateMachine();

// The fuzzer's options with, unless the command line chose otherwise:
// - the plain schedule of inputs (-entropic=0): the entropic schedule's
//   bookkeeping of every feature's frequency costs a large share of an
//   input's time here (an input reaches thousands of features of the driver
//   set);
// - no leak detection of its own (-detect_leaks=0): the leak checker is off
//   (the programs check their kernel memory after every input), so the
//   fuzzer's detection could find nothing, yet it counted every allocation
//   and ran each input that left more blocks than it freed (a cache that
//   grows, a log that keeps its room) a second time.
// For the programs' LLVMFuzzerInitialize, which may change the options.
void defaultOptions(int* argc, char*** argv);

// Keeps the registry as it is now, and puts that copy back, so that an input
// that wrote the registry leaves nothing for the next one.
void keepRegistry();
void restoreRegistry();

// The two processes an input runs as (the first until it switches); their
// end releases what the kernel kept for them, as the end of a real process
// does, and must leave no driver object of theirs behind.
std::uint32_t inputProcess(unsigned which = 0);
void beginInputProcess();
// The calls go on as the other process.
void switchInputProcess();
// The current process ends now; the calls go on as a new process of the
// same id.
void endCurrentProcess();
// Both end; what the boards recorded of the input (their logs, the faults
// of the streams the client made them run) is forgotten, so that a long run
// keeps its memory.
void endInputProcess();

// Stops the program with a message when a condition that every input must
// leave true does not hold; the fuzzer records the input as a crash.
void require(bool condition, const char* what);

// The outputs of the calls of one input, one after the other (at most
// kOutputLogBytes are kept).
class OutputLog {
 public:
  static constexpr std::size_t kOutputLogBytes = 16 * 1024;
  void clear() { bytes_.clear(); }
  void append(std::span<const std::uint8_t> output);
  // The pointer-sized word at `offset` (modulo the log's size); 0 while the
  // log holds less than a word.
  std::uint64_t word(std::uint32_t offset) const;

 private:
  std::vector<std::uint8_t> bytes_;
};

// The client's memory: a guard page, the read-write arena, a read-only area
// and another guard page (fuzz_input.h), and a block of kernel memory that a
// client address may name.
class ClientMemory {
 public:
  ClientMemory();
  ClientMemory(const ClientMemory&) = delete;
  ClientMemory& operator=(const ClientMemory&) = delete;

  // The arena zeroed, then loaded with `content` from its start, then its
  // tagged words turned into addresses.
  void load(std::span<const std::uint8_t> content, const OutputLog& outputs);
  // The address a tagged word names. Any other word stays as it is, unless
  // it is an address of memory the client does not own (the program's, the
  // platform's): that becomes an address in the lowest page (fuzz_input.h).
  std::uint64_t resolve(std::uint64_t word, const OutputLog& outputs) const;
  // Every 8-byte-aligned tagged word of `bytes` resolved in place.
  void resolveWords(std::span<std::uint8_t> bytes, const OutputLog& outputs) const;
  // Every 8-byte-aligned word of `bytes` that is now the address of memory
  // the client does not own becomes one in the lowest page (a word that a
  // later step changed after it was resolved).
  void dropForeignWords(std::span<std::uint8_t> bytes) const;

  // Whether the client may write `length` bytes at `address`: in its arena,
  // or in one mapping of board memory in its process.
  bool clientWritable(std::uint64_t address, std::size_t length) const;

  std::uint8_t* arena() const { return span_ + kGuardBytes; }
  std::uintptr_t arenaAddress(std::size_t offset) const {
    return reinterpret_cast<std::uintptr_t>(arena()) + offset;
  }

 private:
  // The program, the platform and the sanitizers share the client's address
  // space here; a client can name none of their memory (in the system the
  // kernel's own memory would be refused, and nothing else is there): such
  // an address becomes one in the lowest page. The sanitizer's shadow is
  // refused by the kernel.
  bool foreign(std::uint64_t address) const;
  std::uint64_t withoutForeign(std::uint64_t word) const;
  bool ownedByClient(std::uint64_t address) const;

  std::uint8_t* span_;
  void* kernelBlock_;
};

// Every 8-byte-aligned tagged word of `bytes` resolved against the log, or
// for any region but Output, against `bytes` itself (the miniport program's
// own request input).
void resolveRequestWords(std::span<std::uint8_t> bytes, const OutputLog& outputs);

}  // namespace qlfuzz
