// The save and restore of the engine's register state around the adapter's
// deep power states: the register lists, the geometry units' state written
// back by unit area, and the colour-lookup reset.
#include <iterator>

#include "talvor.h"

namespace talvor_state {
namespace {

using namespace qlengine;

// Registers the save and the restore name.
constexpr std::uint32_t kSaveStart = 0xB0011C;
constexpr std::uint32_t kOrigin = 0xA00818;
constexpr std::uint32_t kOriginMode = 0xA00858;
constexpr std::uint32_t kResultSelect = 0xD22004;
constexpr std::uint32_t kResultMask = 0xD22000;
constexpr std::uint32_t kResult = 0xD2201C;
// Written between the two halves of the save.
constexpr struct {
  std::uint32_t r;
  std::uint32_t value;
} kSetupWords[] = {{0xA00814, 0xFF00FF00}, {kOrigin, 0}, {kOriginMode, 80}, {0xA0080C, 0}};

// The geometry run's words 128 to 135 are written back to two register
// sets of their own.
constexpr std::uint32_t kRunPairs = 128;

// The colour-lookup reset.
constexpr std::uint32_t kLookupEnable = 0x4E200C;
constexpr std::uint32_t kLookupStatus = 0x4E1018;
constexpr std::uint32_t kLookupControl = 0x4E2008;
constexpr std::uint32_t kLookupCommand = 0x4E101C;
constexpr std::uint32_t kLookupAddress = 0x4E1408;
constexpr std::uint32_t kLookupClear[] = {0x4E1140, 0x4E1144, 0x4E1148, 0x4E114C};
constexpr std::uint32_t kLookupEntries = 256;
constexpr std::uint32_t kCommandStart = 2;
constexpr std::uint32_t kCommandEntry = 30;
constexpr std::uint32_t kStatusNoLookup = 1u << 23;
constexpr std::uint32_t kStatusLookup = 1u << 13;

// The unit flags from the configuration word: each flag group has four bits,
// one a unit, unit 0's the group's top bit (0x80222200) and unit u's u bits
// below it.
constexpr std::uint32_t kUnitMaskBits = 0x80222200u;

constexpr RegGroup kGeometryRunGroup = group(kGeometryRun, kGeometryRunWords);

// Returns the position after the last word stored, which lets calls be chained into one array. The
// caller provides room for all the words of the groups; nothing here checks it.
std::uint32_t* save(const BoardInfo& board, std::span<const RegGroup> groups, std::uint32_t* out) {
  for (const RegGroup& g : groups) {
    for (std::uint32_t i = 0; i < g.count; ++i) *out++ = readRegister(board, g.read + 4 * i);
  }
  return out;
}

// The returned function holds the board by reference, so it must not outlive the caller's board.
// It gives the shared record and group writers one way to write a run of consecutive registers.
auto registerRuns(const BoardInfo& board) {
  return [&board](std::uint32_t r, const std::uint32_t* values, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) writeRegister(board, r + 4 * i, values[i]);
  };
}

// The values carry no register addresses, so the groups have to be the ones save() filled them
// from, in the same order.
void restore(const BoardInfo& board, std::span<const RegGroup> groups, const std::uint32_t* values) {
  qlengine::writeGroups(groups, values, registerRuns(board));
}

// The lookup is disabled in every case; the rest runs when bit 23 of the status is clear, bit 13
// is set and the kind in bits 16 to 18 is 0, 1 or 3. Status 0x12000 has kind 1 and goes on, while
// 0x22000 has kind 2 and returns.
void resetColorLookup(const BoardInfo& board) {
  writeRegister(board, kLookupEnable, 0);
  const ULONG control = readRegister(board, kLookupStatus);
  const ULONG kind = (control >> 16) & 7;
  if ((control & kStatusNoLookup) != 0 || (kind != 0 && kind != 1 && kind != 3) || (control & kStatusLookup) == 0) {
    return;
  }
  writeRegister(board, kLookupControl, control);
  writeRegister(board, kLookupCommand, kCommandStart);
  for (std::uint32_t i = 0; i < kLookupEntries; ++i) {
    // The entry number sits above the low eight bits, so entry 255 is addressed as 0xFF00. The
    // address must be written before the command that acts on it.
    writeRegister(board, kLookupAddress, i << 8);
    writeRegister(board, kLookupCommand, kCommandEntry);
  }
  for (std::uint32_t r : kLookupClear) writeRegister(board, r, 0);
  writeRegister(board, kLookupControl, control);
  writeRegister(board, kLookupEnable, 0);
  writeRegister(board, kLookupCommand, 0);
}

// The saved word of one of the geometry unit's single registers.
std::uint32_t geometryWord(const SaveArea& area, std::uint32_t r) {
  // The register list and the saved words share one index. A register outside the list yields 0,
  // which the caller cannot tell from a saved zero.
  for (std::size_t i = 0; i < std::size(kGeometryWords); ++i) {
    if (kGeometryWords[i] == r) return area.geometryWords[i];
  }
  return 0;
}

// Chooses what to write from the saved mode and configuration words, not from the live registers,
// so the choice does not depend on how far the restore has got.
void restoreUnits(const BoardInfo& board, const SaveArea& area) {
  const std::uint32_t config = geometryWord(area, kTextureConfig);
  const std::uint32_t* chained = area.chained;
  const std::span<const std::uint32_t> g8(chained, kBaseArea);
  auto run = registerRuns(board);
  const TextureRecords records = unitRecords(geometryWord(area, kTextureMode), config);
  for (TextureRecord record : records.list()) {
    switch (record) {
      case TextureRecord::G8G10Whole:
        restore(board, kG8, chained);
        restore(board, kG10, chained + kExtraArea);
        break;
      case TextureRecord::G10: {
        const std::uint32_t* words = chained + kExtraArea;
        writeTextureRecord(words, groupRecordFlags(kG10Selector, g8, words[kRecordWord47]), run);
        break;
      }
      case TextureRecord::G9: {
        const std::uint32_t* words = chained + kBaseArea;
        writeTextureRecord(words, groupRecordFlags(kG9Selector, g8, words[kRecordWord47]), run);
        break;
      }
      default: {
        // The enumerators from Bank0 on must be consecutive and in unit order, because the
        // difference indexes area.units directly. A new record kind that is not a bank needs a
        // case of its own above.
        const auto unit = static_cast<std::size_t>(record) - static_cast<std::size_t>(TextureRecord::Bank0);
        writeTextureRecord(area.units[unit], unitRecordFlags(unit, config), run);
        break;
      }
    }
  }
}

}  // namespace

// Shifting the mask picks one unit's bit in each flag group; it holds for units 0 to 3, as a
// larger shift would reach into the next group. Unit 1 has the mask 0x40111100, so configuration
// 0x40010000 keeps bits 30 and 16 and gives enable and wide tail, plus both near flags because
// their groups are clear.
std::uint32_t unitRecordFlags(std::size_t unit, std::uint32_t config) {
  const std::uint32_t m = config & (kUnitMaskBits >> unit);
  std::uint32_t flags = kRecordUnit;
  if ((m & 0x3C000) != 0) flags |= kRecordWideTail;
  if ((m & 0x3C0000) != 0) flags |= kRecordWideMiddle;
  if ((m & 0xF0000000) != 0) flags |= kRecordEnable;
  // The two near flags work the other way round: a clear bit sets them.
  if ((m & 0x3C00) == 0) flags |= kRecordFirstNear;
  if ((m & 0x3C0) == 0) flags |= kRecordSecondNear;
  return flags;
}

// Takes three fields of the configuration word: bits 26 and 27, bit 23, and bits 24 and 25. For
// 0x05800000 they are 1, true and 1.
TextureRecords unitRecords(std::uint32_t mode, std::uint32_t config) {
  return selectTextureRecords(mode, {(config >> 26) & 3, ((config >> 23) & 1) != 0, (config >> 24) & 3});
}

}  // namespace talvor_state

using namespace talvor_state;

void TalvorHwSaveState(const BoardInfo& board, TalvorSaveArea& area) {
  writeRegister(board, kSaveStart, 0);
  // The set-up words in the middle of the save overwrite both registers, so their values are read
  // first and written back after the last list.
  const ULONG origin = readRegister(board, kOrigin);
  const ULONG originMode = readRegister(board, kOriginMode);
  writeRegister(board, kResultSelect, 0);

  save(board, kList1, area.list1);
  save(board, kDmaSingles, area.dmaSingles);
  area.savedOnly = readRegister(board, kSavedOnly);
  for (std::size_t i = 0; i < std::size(kEngineSingles); ++i) {
    area.engineSingles[i] = readRegister(board, kEngineSingles[i]);
  }
  save(board, std::span(&kEngineBlock, 1), area.engineBlock);
  save(board, kList2, area.list2);
  save(board, kList3, area.list3);

  for (const auto& write : kSetupWords) writeRegister(board, write.r, write.value);
  save(board, kList4, area.list4);
  save(board, kList5, area.list5);
  save(board, kList6, area.list6);
  save(board, kList7, area.list7);
  save(board, kList8, area.list8);
  // The three lists must follow one another in this order, since the restore finds G9 at kBaseArea
  // and G10 at kExtraArea in the same array.
  std::uint32_t* chained = save(board, kG8, area.chained);
  chained = save(board, kG9, chained);
  save(board, kG10, chained);
  for (std::size_t i = 0; i < std::size(kResultSelectors); ++i) {
    // Both results are read through one register, so the selector has to be written before each
    // read.
    writeRegister(board, kResultSelect, kResultSelectors[i]);
    area.results[i] = readRegister(board, kResult);
  }

  for (std::size_t i = 0; i < std::size(kGeometryWords); ++i) {
    area.geometryWords[i] = readRegister(board, kGeometryWords[i]);
  }
  save(board, std::span(&kGeometryRunGroup, 1), area.geometryRun);
  save(board, kG14, area.geometryList);
  for (std::size_t unit = 0; unit < kBanks; ++unit) {
    std::uint32_t* words = save(board, bankGroups(unit), area.units[unit]);
    // The shared word's register is not read; the marker fills its place so that the words after
    // it keep their positions in the record. For the others, unit 0 with d = 8 reads 0xCA1204.
    for (int d : kBankSecondOrder) {
      *words++ = d == kBankSharedWord ? kUnitMarker : readRegister(board, unitRegister(unit, d));
    }
  }
  save(board, kList12, area.list12);

  writeRegister(board, kOrigin, origin);
  writeRegister(board, kOriginMode, originMode);
}

void TalvorHwRestoreState(const BoardInfo& board, const TalvorSaveArea& area) {
  waitEngineIdle(board, kPowerIdle);
  restore(board, kList1, area.list1);
  restore(board, kDmaSingles, area.dmaSingles);
  restore(board, kList2, area.list2);
  restore(board, kList3, area.list3);
  restore(board, kList4, area.list4);
  restore(board, kList5, area.list5);
  restore(board, kList6, area.list6);
  // The first group is left out, so the values must be advanced by that group's count or the
  // remaining registers would receive their neighbours' words. The first word is written to its
  // separate target after the switch below.
  restore(board, std::span(kList7).subspan(1), area.list7 + kList7[0].count);
  restore(board, kList8, area.list8);
  writeRegister(board, kG6Switch, kG6SwitchValue);
  writeRegister(board, kG6FirstTarget, area.list7[0]);

  // G8 has eight groups and eight words, so i serves as both group and word index. The word at
  // kG8Last is written near the end, after the units.
  for (std::uint32_t i = 0; i < kG8Restored; ++i) writeRegister(board, kG8[i].write, area.chained[i]);
  for (std::uint32_t r : kClipRegisters) writeRegister(board, r, kClipValue);
  for (std::size_t i = 0; i < std::size(kClipTailRegisters); ++i) {
    writeRegister(board, kClipTailRegisters[i], kClipTailValues[i]);
  }
  writeRegister(board, kResultMask, kAllResults);
  // The saves under the two selectors are merged into one write: 0x1 and 0x20000000 would go out
  // as 0x20000001.
  writeRegister(board, kResult, area.results[0] | area.results[1]);

  for (std::uint32_t i = 0; i < kGeometryRestoredWords; ++i) {
    writeRegister(board, kGeometryRun + 4 * i, area.geometryRun[i]);
  }
  // The same bits go to both register sets without conversion; k = 3 sends word 131 to offset 12
  // of each.
  for (std::uint32_t k = 0; k < kFloatPairs; ++k) {
    writeRegister(board, kIntegerRegisters + 4 * k, area.geometryRun[kRunPairs + k]);
    writeRegister(board, kFloatRegisters + 4 * k, area.geometryRun[kRunPairs + k]);
  }
  restore(board, kG14, area.geometryList);
  // Walks the list backwards, the reverse of the save. The index is unsigned, so it is tested
  // before it is decremented and the last pass uses 0.
  for (std::size_t i = std::size(kGeometryWords); i-- > 0;) {
    writeRegister(board, kGeometryWords[i], area.geometryWords[i]);
  }
  restore(board, kList12, area.list12);
  restoreUnits(board, area);
  writeRegister(board, kG8[kG8Last].write, area.chained[kG8Last]);
  resetColorLookup(board);
  waitEngineIdle(board, kPowerIdle);
}
