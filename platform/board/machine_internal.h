// The machine's private records, shared by its source files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "qlp/board/machine.h"

namespace qlp::board {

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

// The register an access at `offset` reaches, through the twin table.
std::uint32_t canonical(std::uint32_t offset);

}  // namespace qlp::board
