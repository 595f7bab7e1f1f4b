// The texture units a board reports in its texture status register
// (0x4E1018): the utility image and the kernel OpenGL extension decode it
// alike.
#pragma once

#include <cstdint>

// Bit 15: no texture unit is fitted.
inline constexpr std::uint32_t kTextureStatusNoUnits = 1u << 15;

// 0 to 3 units: bits 8 to 10 hold 0 for one unit, 1 for two, 3 for three;
// any other value means none.
constexpr unsigned qlTextureUnitsOf(std::uint32_t status) {
  if ((status & kTextureStatusNoUnits) != 0) return 0;
  switch ((status >> 8) & 7) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 3:
      return 3;
    default:
      return 0;
  }
}

static_assert(qlTextureUnitsOf(0x100000) == 1 && qlTextureUnitsOf(0x300) == 3 && qlTextureUnitsOf(0x8000) == 0);
