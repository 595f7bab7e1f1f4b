// The machine's private records, shared by its source files.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qlp/board/board.h"
#include "qlp/board/machine.h"

namespace qlp::board {

// The bits a pixel of `bytes` bytes holds (all 32 from four bytes up).
constexpr std::uint32_t pixelBits(std::size_t bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

// Whether the processor has AVX2, asked once.
inline bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

// Makes room in one of the board's logs for `more` entries. When it must
// grow, it takes room for its whole bound at once (up to kLogRoom entries,
// doubling past that): growing by doubling from small copied everything
// kept at each step and touched fresh memory each time. The room is only
// touched as entries are written.
constexpr std::size_t kLogRoom = std::size_t{1} << 24;
template <class T, class Allocator>
[[gnu::noinline]] void growLog(std::vector<T, Allocator>& log, std::size_t need, std::size_t bound) {
  log.reserve(std::max({std::min(bound, kLogRoom), need, 2 * log.capacity()}));
}
// (The growth apart: its comparisons of references keep locals in memory,
// and in the sanitizer builds such a local costs every call, here every
// register access, a guarded stack frame.)
template <class T, class Allocator>
void roomInLog(std::vector<T, Allocator>& log, std::size_t more, std::size_t bound) {
  const std::size_t need = log.size() + more;
  if (need > log.capacity()) growLog(log, need, bound);
}

// An entry appended field by field, for the same reason (a braced
// temporary is such a local).
template <class T, class Allocator>
T& appendedTo(std::vector<T, Allocator>& log) {
  return log.emplace_back();
}

struct Machine::MemoryRegion {
  PhysAddr base = 0;
  std::uint32_t size = 0;
  Region kind = Region::None;
  unsigned board = 0;
  int fd = -1;                 // backing of RAM, AGP and frame buffers
  std::byte* host = nullptr;   // the engine's mapping of the whole region
};

struct Machine::PciFunction {
  std::uint8_t bus = 0;
  std::uint8_t device = 0;
  std::uint8_t function = 0;
  std::array<std::uint8_t, 256> bytes{};
  std::array<std::uint8_t, 256> writable{};  // bit mask per byte
  // Memory BARs (index 0-5): size 0 when not implemented. A write of all ones
  // makes the BAR read its size mask until the next write.
  std::array<std::uint32_t, 6> barSize{};
  std::array<bool, 6> barSizing{};
};

// The twin table, each entry resolved to the register it finally reaches,
// as a table of the 4 KB pages of the register range that hold an entry:
// per word of such a page the register it reaches.
struct AliasPages {
  static constexpr std::uint32_t kPageWords = 1024;
  std::array<std::uint8_t, RegisterStore::kWords / kPageWords> page{};  // 0: no entry, else 1 + its table
  std::vector<std::array<std::uint32_t, kPageWords>> tables;
};
const AliasPages& aliasPages();

// The register an access at `offset` reaches, through the twin table.
inline std::uint32_t canonical(const AliasPages& pages, std::uint32_t offset) {
  if ((offset & 3) != 0 || offset / 4 >= RegisterStore::kWords) return offset;
  const std::uint8_t slot = pages.page[offset / 4 / AliasPages::kPageWords];
  return slot == 0 ? offset : pages.tables[slot - 1][offset / 4 % AliasPages::kPageWords];
}
inline std::uint32_t canonical(std::uint32_t offset) {
  static const AliasPages& pages = aliasPages();
  return canonical(pages, offset);
}

// Whether no register of the 4 KB page holding `offset` has a twin.
inline bool canonicalPageFree(std::uint32_t offset) {
  static const AliasPages& pages = aliasPages();
  return offset / 4 < RegisterStore::kWords && pages.page[offset / 4 / AliasPages::kPageWords] == 0;
}

}  // namespace qlp::board
