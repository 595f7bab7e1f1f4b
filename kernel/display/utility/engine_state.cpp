// The save and restore programs of a 3D context's engine state, and the
// texture-unit records of the restore program.
#include "engine_state.h"

#include <bit>
#include <cmath>

#include "engine.h"
#include "saturating_int.h"

namespace qlut {
namespace {

struct RegValue {
  std::uint32_t r;
  std::uint32_t value;
};

// The fixed set-up words written in normal mode between the two read-back
// parts of the save program, and first of all by the restore program.
constexpr RegValue kSetupWords[] = {
    {0xAC1004, 0xFF00FF00}, {0xA00818, 0},         {0xA00858, 80},     {0xA0080C, 0}, {0xA00808, 0},
    {0xA00404, 0},          {0xB3C000, 0x8000000}, {0xB3C008, 0x20002}, {0xB3CC10, 0},
};

// The start of the save program; its last two commands give the image's
// first two words.
constexpr std::uint32_t kSaveStartSelect = 0x922004;
constexpr std::uint32_t kSaveStartA = 0xAA0404;
constexpr std::uint32_t kSaveStartB = 0xA4303C;

constexpr RegValue kGeometryStart = {0xDC401C, 0x2C006};
constexpr std::uint32_t kGeometryProgram = 0xDC3000;
constexpr std::uint32_t kGeometryProgramWords[] = {0x7100F, 0x80B88CE};
constexpr std::uint32_t kGeometryBase = 0xDC2000;
constexpr std::uint32_t kGeometryBaseSource = 0xCB0018;
// Saved geometry words written back in this order before G4, and after it.
constexpr std::uint32_t kGeometryBefore[] = {0xC80F8C, 0xC80F4C, 0xC8077C};
// The texture configuration is among these words, so it is back in place before the texture
// records are written.
constexpr std::uint32_t kGeometryAfter[] = {0xCB0010, 0xCB0008, 0xCB0020, kTextureConfig};

void put(CommandWriter& w, const RegValue& write) { w.put(write.r, write.value); }

// Emits one placeholder word per register read. The order of these commands fixes the order of
// words in the save image, so it must stay in step with the kImage offsets used by
// buildRestoreProgram.
void readGroups(CommandWriter& w, std::span<const RegGroup> groups) {
  for (const RegGroup& g : groups) w.run(g.read, g.count, nullptr, kSaveFiller);
}

// The register runs of the shared writers, as command groups.
auto runsOf(CommandWriter& w) {
  // The writer is captured by reference, so the returned callable must not outlive it.
  return [&w](std::uint32_t r, const std::uint32_t* values, std::uint32_t count) { w.run(r, count, values); };
}

// Writes the groups at their write addresses from consecutive saved words.
void writeGroups(CommandWriter& w, std::span<const RegGroup> groups, const std::uint32_t* values) {
  qlengine::writeGroups(groups, values, runsOf(w));
}

void writeRecord(CommandWriter& w, const std::uint32_t* record, std::uint32_t flags) {
  writeTextureRecord(record, flags, runsOf(w));
}

std::uint32_t bit(std::uint32_t word, unsigned index) { return (word >> index) & 1; }

// The saved word of one of the geometry unit's single registers.
std::uint32_t geometryWord(const std::uint32_t* words, std::uint32_t r) {
  // The save program reads these registers in table order, so the table index is also the index of
  // the saved word. A register not in the table yields 0.
  for (std::size_t i = 0; i < std::size(kGeometryWords); ++i) {
    if (kGeometryWords[i] == r) return words[i];
  }
  return 0;
}

}  // namespace

// Builds the list that createManager stores once and save() submits for each outgoing context. A
// result of 0 means that `out` was too small, and createManager then fails.
std::size_t buildSaveProgram(std::span<std::uint32_t> out, unsigned textureUnits) {
  CommandWriter w(out);
  w.put(kSaveStartSelect, 0);
  w.put(reg::kReadBackMode, reg::kReadBackOn);
  w.put(kSaveStartA, 0);
  w.put(kSaveStartB, 0);
  readGroups(w, kG1);
  readGroups(w, kG2);
  readGroups(w, kG3);

  // Read-back is switched off around the set-up words so that they act as writes, then on again
  // for the remaining groups.
  w.put(reg::kReadBackMode, reg::kReadBackOff);
  for (const RegValue& write : kSetupWords) put(w, write);
  w.put(reg::kReadBackMode, reg::kReadBackOn);
  for (std::span<const RegGroup> groups : {std::span<const RegGroup>(kG4), std::span<const RegGroup>(kG5),
                                           std::span<const RegGroup>(kG6), std::span<const RegGroup>(kG7),
                                           std::span<const RegGroup>(kG8), std::span<const RegGroup>(kG9),
                                           std::span<const RegGroup>(kG10)}) {
    readGroups(w, groups);
  }

  for (std::uint32_t unit = 0; unit < kUnitSelections; ++unit) {
    // The selection has to be a real write, so the unit leaves read-back mode for it and returns
    // to it before the result is read. Each pass adds one result word to the image.
    w.put(reg::kUnitReadBackMode, reg::kReadBackOff);
    w.put(reg::kResultSelect, unit);
    w.put(reg::kUnitReadBackMode, reg::kReadBackOn);
    w.put(reg::kResult, kSaveFiller);
  }
  w.put(reg::kUnitReadBackMode, reg::kReadBackOff);
  w.put(reg::kResultSelect, 0);
  w.put(reg::kUnitReadBackMode, reg::kReadBackOn);

  for (std::uint32_t r : kGeometryWords) w.put(r, kSaveFiller);
  w.run(kGeometryRun, kGeometryRunWords, nullptr, kSaveFiller);
  readGroups(w, kG14);
  for (std::size_t bank = 0; bank < kBanks; ++bank) {
    readGroups(w, bankGroups(bank));
    for (int d : kBankSecondOrder) {
      // The shared register is read again for each bank, which gives each bank's record its own
      // copy of that word at the place kBankSecondOrder sets.
      w.put(d == kBankSharedWord ? kBankSharedRegister : bankSecondRegister(bank, d), kSaveFiller);
    }
  }
  // G11 comes last, so leaving it out does not move any earlier word of the image. The restore
  // program must be built with the same textureUnits, which the manager keeps for both.
  if (textureUnits != 0) readGroups(w, kG11);
  w.put(reg::kReadBackMode, reg::kReadBackOff);
  w.padTo8();
  return w.overflow() ? 0 : w.words();
}

TextureRecords selectTextureRecords(std::uint32_t mode, std::uint32_t config) {
  // Takes bits 4-5, bit 8 and bits 6-7 of the configuration. For 0x1A0 these are 2, true and 2.
  return qlengine::selectTextureRecords(mode, {(config >> 4) & 3, bit(config, 8) != 0, (config >> 6) & 3});
}

// Each bank has one bit in five fields of the configuration, starting at bits 0, 10, 14, 18 and
// 22. The two near flags are inverted: a clear bit sets them. For bank 1 and 0x00080802, bits 1,
// 11 and 19 are set, which gives unit, wide middle, enable and second near.
std::uint32_t bankRecordFlags(std::size_t bank, std::uint32_t config) {
  const auto k = static_cast<unsigned>(bank);
  std::uint32_t flags = kRecordUnit;
  if (bit(config, 14 + k) != 0) flags |= kRecordWideTail;
  if (bit(config, 10 + k) != 0) flags |= kRecordWideMiddle;
  if (bit(config, k) != 0) flags |= kRecordEnable;
  if (bit(config, 18 + k) == 0) flags |= kRecordFirstNear;
  if (bit(config, 22 + k) == 0) flags |= kRecordSecondNear;
  return flags;
}

std::size_t buildRestoreProgram(std::span<const std::uint32_t> image, unsigned textureUnits,
                                std::span<std::uint32_t> out) {
  // An image that is too short gives 0 words, the same result as an overflow, and restore() then
  // submits nothing.
  if (image.size() * 4 < kImage.end) return 0;
  auto at = [&](std::uint32_t byteOffset) { return image.data() + byteOffset / 4; };
  const std::uint32_t* g8 = at(kImage.g8);
  const std::uint32_t* geometry = at(kImage.geometryWords);
  const std::uint32_t* run = at(kImage.geometryRun);
  CommandWriter w(out);

  for (const RegValue& write : kSetupWords) put(w, write);
  writeGroups(w, kG1, at(kImage.g1));
  writeGroups(w, kG2, at(kImage.g2));
  writeGroups(w, kG3, at(kImage.g3));
  writeGroups(w, kG5, at(kImage.g5));
  // The first group of G6 is held back, and the value pointer skips its words to stay aligned with
  // the remaining groups. Its first word goes to kG6FirstTarget below, after the switch register
  // is set.
  writeGroups(w, std::span<const RegGroup>(kG6).subspan(1), at(kImage.g6) + kG6[0].count);
  writeGroups(w, kG7, at(kImage.g7));

  w.put(kG6Switch, kG6SwitchValue);
  w.put(kG6FirstTarget, *at(kImage.g6));
  // The index picks both the group and the saved word, which holds only while these leading groups
  // of G8 are one word each.
  for (std::uint32_t i = 0; i < kG8Restored; ++i) w.put(kG8[i].write, g8[i]);
  for (std::uint32_t r : kClipRegisters) w.put(r, kClipValue);
  for (std::size_t i = 0; i < std::size(kClipTailRegisters); ++i) w.put(kClipTailRegisters[i], kClipTailValues[i]);

  const std::uint32_t* units = at(kImage.unitWords);
  w.put(reg::kResultMask, kAllResults);
  // The results saved under selections 0 and 1 go back in one write, merged, with the mask set
  // first.
  w.put(reg::kResult, units[0] | units[1]);

  w.run(kGeometryRun, kGeometryRestoredWords, run);
  for (std::uint32_t i = 0; i < kFloatPairs; ++i) {
    // The float registers lie inside the geometry run, so their byte distance from its start,
    // divided by 4, is the index of the saved word.
    const std::uint32_t bits = run[(kFloatRegisters - kGeometryRun) / 4 + i];
    const auto value = std::bit_cast<float>(bits);
    // A plain cast of a float outside the integer range is undefined in C++, hence the helper.
    const auto integer = static_cast<std::uint32_t>(qlSaturatingInt32(value));
    const RegValue asFloat{kFloatRegisters + 4 * i, bits};
    const RegValue asInteger{kIntegerRegisters + 4 * i, integer};
    // Both registers of a pair are written, and the order decides which one comes last. A whole
    // value such as 3.0 ends with the integer; 2.5 ends with the float, keeping its fraction. A
    // NaN compares unequal to itself and so also ends with its float bits.
    if (std::trunc(value) == value) {
      put(w, asFloat);
      put(w, asInteger);
    } else {
      put(w, asInteger);
      put(w, asFloat);
    }
  }

  writeGroups(w, kG14, at(kImage.g14));
  for (std::uint32_t r : kGeometryBefore) w.put(r, geometryWord(geometry, r));
  put(w, kGeometryStart);
  w.run(kGeometryProgram, std::size(kGeometryProgramWords), kGeometryProgramWords);
  const std::uint32_t base[] = {geometryWord(geometry, kGeometryBaseSource), 0};
  w.run(kGeometryBase, std::size(base), base);
  for (std::uint32_t r : kGeometryAfter) w.put(r, geometryWord(geometry, r));

  writeGroups(w, kG4, at(kImage.g4));
  if (textureUnits != 0) writeGroups(w, kG11, at(kImage.g11));

  // Both selecting words come from the saved image and not from the engine, so the records match
  // the context being restored.
  const std::uint32_t config = geometryWord(geometry, kTextureConfig);
  const std::span<const std::uint32_t> g8Words(g8, wordsOf(kG8));
  const TextureRecords records = selectTextureRecords(geometryWord(geometry, kTextureMode), config);
  for (TextureRecord record : records.list()) {
    switch (record) {
      case TextureRecord::G8G10Whole:
        writeGroups(w, kG8, g8);
        writeGroups(w, kG10, at(kImage.g10));
        break;
      case TextureRecord::G10: {
        const std::uint32_t* words = at(kImage.g10);
        // The flags depend on saved G8 words as well as on word 47 of the group itself.
        writeRecord(w, words, groupRecordFlags(kG10Selector, g8Words, words[kRecordWord47]));
        break;
      }
      case TextureRecord::G9: {
        const std::uint32_t* words = at(kImage.g9);
        writeRecord(w, words, groupRecordFlags(kG9Selector, g8Words, words[kRecordWord47]));
        break;
      }
      default: {
        // The bank number is the distance from Bank0, so the bank enumerators must stay
        // consecutive, and a new kind of record needs its own case above.
        const auto bank = static_cast<std::size_t>(record) - static_cast<std::size_t>(TextureRecord::Bank0);
        writeRecord(w, at(kImage.banks + 4 * kBankRecordWords * static_cast<std::uint32_t>(bank)),
                    bankRecordFlags(bank, config));
        break;
      }
    }
  }
  // Written after the records, so that this saved value is the final one even if the loop wrote
  // the whole of G8.
  w.put(kG8[kG8Last].write, g8[kG8Last]);
  w.padTo8();
  return w.overflow() ? 0 : w.words();
}

}  // namespace qlut
