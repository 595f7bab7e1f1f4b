// The engine state of a 3D context: the register groups, the save program
// that reads them back into a save image, the image's layout, and the
// restore program built from an image, with the texture-unit records that
// the saved texture state selects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "miniport/talvor_engine_state.h"

namespace qlut {

// The register groups, the records and their selection are the board's
// (shared with the miniport's power save).
using namespace qlengine;

// The register the utility image reads in a bank's shared second-block
// place.
inline constexpr std::uint32_t kBankSharedRegister = 0xEA0080;

inline constexpr std::uint32_t kBankRecordWords = wordsOf(bankGroups(0)) + std::size(kBankSecondOrder);
inline constexpr std::uint32_t kUnitSelections = 2;

// Byte offsets in the save image: the values the engine writes back, in
// program order.
struct SaveImageLayout {
  std::uint32_t g1, g2, g3, g4, g5, g6, g7, g8, g9, g10, unitWords, geometryWords, geometryRun, g14, banks,
      g11, end;
};

constexpr SaveImageLayout saveImageLayout() {
  SaveImageLayout l{};
  l.g1 = 8;  // after the two words of the start
  l.g2 = l.g1 + 4 * wordsOf(kG1);
  l.g3 = l.g2 + 4 * wordsOf(kG2);
  l.g4 = l.g3 + 4 * wordsOf(kG3);
  l.g5 = l.g4 + 4 * wordsOf(kG4);
  l.g6 = l.g5 + 4 * wordsOf(kG5);
  l.g7 = l.g6 + 4 * wordsOf(kG6);
  l.g8 = l.g7 + 4 * wordsOf(kG7);
  l.g9 = l.g8 + 4 * wordsOf(kG8);
  l.g10 = l.g9 + 4 * wordsOf(kG9);
  l.unitWords = l.g10 + 4 * wordsOf(kG10);
  l.geometryWords = l.unitWords + 4 * kUnitSelections;
  l.geometryRun = l.geometryWords + 4 * static_cast<std::uint32_t>(std::size(kGeometryWords));
  l.g14 = l.geometryRun + 4 * kGeometryRunWords;
  l.banks = l.g14 + 4 * wordsOf(kG14);
  l.g11 = l.banks + 4 * kBankRecordWords * kBanks;
  l.end = l.g11 + 4 * wordsOf(kG11);
  return l;
}

inline constexpr SaveImageLayout kImage = saveImageLayout();
inline constexpr std::uint32_t kImageBytes = 4096;
static_assert(kImage.g2 == 112 && kImage.g3 == 192 && kImage.g4 == 324 && kImage.g5 == 900 && kImage.g6 == 908);
static_assert(kImage.g7 == 1052 && kImage.g9 == 1124 && kImage.g10 == 1332 && kImage.banks == 2828);
static_assert(kImage.g11 == 3660 && kBankRecordWords * 4 == 208 && kImage.end <= kImageBytes);

// Block sizes of the programs.
inline constexpr std::uint32_t kSaveProgramBytes = 5632;
inline constexpr std::uint32_t kRestoreProgramBytes = 8000;

// The save program, once per board; answers its length in words (a multiple
// of two), 0 when it would not fit.
std::size_t buildSaveProgram(std::span<std::uint32_t> out, unsigned textureUnits);

// The restore program of a save image; answers its length in words (a
// multiple of two), 0 when it would not fit.
std::size_t buildRestoreProgram(std::span<const std::uint32_t> image, unsigned textureUnits,
                                std::span<std::uint32_t> out);

// The records that the saved texture mode and configuration select, in
// order (the configuration's bits 4-5 count the units, bit 8 is the switch,
// bits 6-7 the selector).
TextureRecords selectTextureRecords(std::uint32_t mode, std::uint32_t config);

// The flags a bank's record is written with.
std::uint32_t bankRecordFlags(std::size_t bank, std::uint32_t config);

}  // namespace qlut
