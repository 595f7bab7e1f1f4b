// The lane order of the texel port (0x64303C for writes, 0x6A0C08 for
// reads): each byte of the register is the same permutation of the four
// bytes of a data word. Counting the bytes from the most significant one,
// the two-bit fields of the order byte, from its top down, name the byte of
// the data word that goes to bytes 0, 1, 2 and 3 of the stored word. 0x1B
// keeps the word as it is; 0xE4 reverses its bytes; 0x4E swaps the bytes of
// each half; 0xB1 swaps the halves; 0x39 keeps the top byte and reverses the
// other three. A read gives the stored word back through the inverse order,
// so that a word written and read under one order comes back unchanged.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kTexelLanesNormal = 0x1B1B1B1B;

constexpr std::uint32_t qlTexelByte(std::uint32_t word, unsigned fromTop) { return (word >> (24 - 8 * fromTop)) & 0xFF; }

// The word stored for a data word written under the order.
constexpr std::uint32_t qlTexelLanesApply(std::uint32_t word, std::uint32_t order) {
  std::uint32_t out = 0;
  for (unsigned k = 0; k < 4; ++k) out |= qlTexelByte(word, (order >> (6 - 2 * k)) & 3) << (24 - 8 * k);
  return out;
}

// The data word that gives this stored word under the order.
constexpr std::uint32_t qlTexelLanesInvert(std::uint32_t stored, std::uint32_t order) {
  std::uint32_t out = 0;
  for (unsigned k = 0; k < 4; ++k) out |= qlTexelByte(stored, k) << (24 - 8 * ((order >> (6 - 2 * k)) & 3));
  return out;
}

static_assert(qlTexelLanesApply(0x11223344, 0x1B) == 0x11223344);
static_assert(qlTexelLanesApply(0x11223344, 0xE4) == 0x44332211);
static_assert(qlTexelLanesApply(0x11223344, 0x4E) == 0x22114433);
static_assert(qlTexelLanesApply(0x11223344, 0xB1) == 0x33441122);
static_assert(qlTexelLanesApply(0x11223344, 0x39) == 0x11443322);
static_assert(qlTexelLanesInvert(qlTexelLanesApply(0x11223344, 0x39), 0x39) == 0x11223344);
