// The engine state of a 3D context: the register groups, the save program
// that reads them back into a save image, the image's layout, and the
// restore program built from an image, with the texture-unit records that
// the saved texture state selects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qlut {

// A group of consecutive registers: read at `read` by the save program,
// written at `write` by the restore program.
struct RegGroup {
  std::uint32_t read;
  std::uint32_t write;
  std::uint32_t count;
};

constexpr RegGroup group(std::uint32_t r, std::uint32_t count = 1) { return {r, r, count}; }
constexpr RegGroup twin(std::uint32_t read, std::uint32_t write, std::uint32_t count = 1) {
  return {read, write, count};
}

inline constexpr RegGroup kG1[] = {
    group(0xA4303C), group(0xAA0408), group(0x922000), group(0x922004), group(0xB00000, 7),
    group(0xB00020, 6), group(0xB00044), group(0xB08010, 2), group(0xB08008), group(0xB0800C),
    group(0xB08044), group(0xB08048), group(0xB08000), group(0xB08004),
};
inline constexpr RegGroup kG2[] = {
    group(0xAC1000), group(0xAC1004), group(0xAC1010), group(0xAC1014), group(0xAC1018),
    group(0xAC101C), group(0xAC1020), group(0xAC1024), group(0xAC1028), group(0xAC1030),
    group(0xAC1034), group(0xAC1038), group(0xAC1040), group(0xAC1044), group(0xAC1050),
    group(0xAC1054), twin(0x92080C, 0xA0080C), twin(0xAC0818, 0xA00818), twin(0xAC0858, 0xA00858),
    twin(0x920808, 0xA00808),
};
inline constexpr RegGroup kG3[] = {
    group(0xEE231C), group(0xCB0038), twin(0xD00410, 0xE00410), twin(0xD00414, 0xE00414),
    twin(0xD00418, 0xE00418), twin(0xD0040C, 0xE0040C), twin(0xD2081C, 0xE0081C), twin(0xD20824, 0xE00824),
    twin(0xD2082C, 0xE0082C), twin(0xD2083C, 0xE0083C), twin(0xD20844, 0xE00844), twin(0xD2084C, 0xE0084C),
    twin(0xD20404, 0xE00404), twin(0xD2086C, 0xE0086C), twin(0xD20874, 0xE00874), twin(0xD20408, 0xE00408),
    twin(0xD20850, 0xE00850), twin(0xD20900, 0xE00900, 16),
};
inline constexpr RegGroup kG4[] = {group(0xDC3000, 128), group(0xDC4000, 8), group(0xDC4020, 8)};
inline constexpr RegGroup kG5[] = {group(0xCC1000), group(0xCC1004)};
// The restore program writes only the last four groups; the first one's
// word goes to register 0x901204.
inline constexpr RegGroup kG6[] = {group(0xD01204), group(0xD01200), group(0xD01208), group(0xD0120C),
                                   group(0xD01100, 32)};
inline constexpr RegGroup kG7[] = {
    group(0xD21110), group(0xD2111C), group(0xD21120), group(0xD21124), group(0xD21128),
    group(0xD21134), group(0xD21144), group(0xD21154), group(0xD21160), group(0xD21164),
};
inline constexpr RegGroup kG8[] = {
    group(0xEE23C0), group(0xEE23C4), group(0xEE23C8), group(0xEE2344),
    group(0xEE2318), group(0xEE2354), group(0xEE2358), group(0xEE2340),
};
inline constexpr RegGroup kG9[] = {
    group(0xEE2000, 13), group(0xEE2038), group(0xEE2034), group(0xEE2034), group(0xEE2040, 13), group(0xEE2078),
    group(0xEE2074),     group(0xEE2074), group(0xEE207C, 4), group(0xEE2200, 12), group(0xEE2114, 4),
};
inline constexpr RegGroup kG10[] = {
    group(0xEE208C, 13), group(0xEE20C4), group(0xEE20C0), group(0xEE20C0), group(0xEE20C8, 13), group(0xEE2100),
    group(0xEE20FC),     group(0xEE20FC), group(0xEE2104, 4), group(0xEE2240, 12), group(0xEE2124, 4),
};
// Only with texture units.
inline constexpr RegGroup kG11[] = {
    group(0xCE1200), group(0xCE120C), group(0xCE1214), group(0xCE1208), group(0xCE1210), group(0xD21144),
    group(0xCE1204),
};
inline constexpr RegGroup kG12[] = {group(0xC80C00, 3), group(0xC80C0C, 3), group(0xC80C3C),
                                    group(0xC80C18, 3), group(0xC80C24, 3), group(0xC80C30)};
inline constexpr RegGroup kG13[] = {group(0xC80D00, 3), group(0xC80D0C, 3), group(0xC80D3C),
                                    group(0xC80D18, 3), group(0xC80D24, 3), group(0xC80D30)};
inline constexpr RegGroup kG14[] = {group(0xC802C0, 57), group(0xC807C0, 16), group(0xC803A8, 12),
                                    group(0xC80B90, 24), group(0xC80E00, 11), group(0xC90EA0, 24)};

// The four texture-unit register banks (G15 to G18): a table at the bank's
// base, then single words of its second register block.
inline constexpr std::size_t kBanks = 4;
inline constexpr std::uint32_t kBankBases[kBanks] = {0xC80C00, 0xC80C40, 0xC80C80, 0xC80CC0};
inline constexpr std::uint32_t kBankTailGroups[kBanks] = {0xC80420, 0xC80460, 0xC804A0, 0xC804E0};
inline constexpr std::uint32_t kBankSecondBases[kBanks] = {0xCA1004, 0xCA3004, 0xCA5004, 0xCA7004};
inline constexpr std::uint32_t kBankSecondStep = 64;
// The second-block words in their order (by index d); kBankSharedWord stands
// for register 0xEA0080, which every bank reads in that place.
inline constexpr int kBankSharedWord = -1;
inline constexpr int kBankSecondOrder[] = {8, 9, 10, 4, 5, 6, 7, 12, 13, 14, 15, kBankSharedWord, 0, 1, 2, 3};
inline constexpr std::uint32_t kBankSharedRegister = 0xEA0080;

constexpr std::array<RegGroup, 17> bankGroups(std::size_t bank) {
  const std::uint32_t b = kBankBases[bank];
  return {group(b + 0x00, 3),  group(b + 0x0C, 3),  group(b + 0x3C),     group(b + 0x18, 3),  group(b + 0x24, 3),
          group(b + 0x30),     group(b + 0x34),     group(b + 0x38),     group(b + 0x100, 3), group(b + 0x10C, 3),
          group(b + 0x13C),    group(b + 0x118, 3), group(b + 0x124, 3), group(b + 0x130),    group(b + 0x134),
          group(b + 0x138),    group(kBankTailGroups[bank], 4)};
}

// The geometry unit's state words, saved one by one in this order, and its
// register run.
inline constexpr std::uint32_t kTextureConfig = 0xCA0030;  // "a" of the record selection
inline constexpr std::uint32_t kTextureMode = 0xCB0020;    // "m"
inline constexpr std::uint32_t kGeometryWords[] = {kTextureConfig, kTextureMode, 0xCB0008, 0xCB0010,
                                                   0xCB0018,       0xC8077C,     0xC80F4C, 0xC80F8C};
inline constexpr std::uint32_t kGeometryRun = 0xC90000;
inline constexpr std::uint32_t kGeometryRunWords = 168;
inline constexpr std::uint32_t kGeometryRestoredWords = 160;
inline constexpr std::uint32_t kFloatPairs = 8;
inline constexpr std::uint32_t kFloatRegisters = 0xC901E0;    // written as saved
inline constexpr std::uint32_t kIntegerRegisters = 0xC90280;  // written converted to integers

constexpr std::uint32_t wordsOf(std::span<const RegGroup> groups) {
  std::uint32_t words = 0;
  for (const RegGroup& g : groups) words += g.count;
  return words;
}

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

// Texture-unit records of the restore program.
enum class TextureRecord : std::uint8_t { Bank0, Bank1, Bank2, Bank3, G10, G9, G8G10Whole };
struct TextureRecords {
  std::array<TextureRecord, 6> items{};
  std::size_t count = 0;
  void add(TextureRecord record) { items[count++] = record; }
  std::span<const TextureRecord> list() const { return {items.data(), count}; }
};

// The records that the saved texture mode and configuration select, in
// order; the G9 record always comes last. G8G10Whole stands for G8 and G10
// written whole at their own registers.
TextureRecords selectTextureRecords(std::uint32_t mode, std::uint32_t config);

// The flags a record is written with.
std::uint32_t bankRecordFlags(std::size_t bank, std::uint32_t config);
// G10 (selector 1) and G9 (selector 2), from the saved G8 words.
std::uint32_t groupRecordFlags(std::uint32_t selector, std::span<const std::uint32_t> g8, std::uint32_t word47);

}  // namespace qlut
