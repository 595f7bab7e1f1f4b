// The engine state registers of the Talvor board, as the images that save
// and restore them see them: groups of consecutive registers with their
// read and write twins, the texture-unit records written back from a saved
// state, and which records the saved texture mode and configuration select.
// The utility image's hardware-context switch and the miniport's power save
// read the same tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qlengine {

// A group of consecutive registers: read at `read` when saved, written at
// `write` when restored.
struct RegGroup {
  std::uint32_t read;
  std::uint32_t write;
  std::uint32_t count;
};

constexpr RegGroup group(std::uint32_t r, std::uint32_t count = 1) { return {r, r, count}; }
constexpr RegGroup twin(std::uint32_t read, std::uint32_t write, std::uint32_t count = 1) {
  return {read, write, count};
}

constexpr std::uint32_t wordsOf(std::span<const RegGroup> groups) {
  std::uint32_t words = 0;
  for (const RegGroup& g : groups) words += g.count;
  return words;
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
// A restore writes only the last four groups at their registers; the first
// one's word goes to register 0x901204.
inline constexpr RegGroup kG6[] = {group(0xD01204), group(0xD01200), group(0xD01208), group(0xD0120C),
                                   group(0xD01100, 32)};
inline constexpr std::uint32_t kG6FirstTarget = 0x901204;
inline constexpr std::uint32_t kG6Switch = 0xA00120;  // written 2 before that word
inline constexpr std::uint32_t kG6SwitchValue = 2;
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

// The words of G8 a restore writes first (the first three) and last (word 7).
inline constexpr std::uint32_t kG8Restored = 3;
inline constexpr std::uint32_t kG8Last = 7;

// Fixed values a restore writes: the clip registers, and every unit's
// result through the result mask.
inline constexpr std::uint32_t kClipRegisters[] = {0xEE2300, 0xEE2304, 0xEE2308, 0xEE230C};
inline constexpr std::uint32_t kClipValue = 0xFFFF;
inline constexpr std::uint32_t kClipTailRegisters[] = {0xEE2310, 0xEE2314};
inline constexpr std::uint32_t kClipTailValues[] = {15, 4095};
inline constexpr std::uint32_t kAllResults = 255;

// The four texture-unit register banks: a table at the bank's base, then
// single words of its second register block.
inline constexpr std::size_t kBanks = 4;
inline constexpr std::uint32_t kBankBases[kBanks] = {0xC80C00, 0xC80C40, 0xC80C80, 0xC80CC0};
inline constexpr std::uint32_t kBankTailGroups[kBanks] = {0xC80420, 0xC80460, 0xC804A0, 0xC804E0};
inline constexpr std::uint32_t kBankSecondBases[kBanks] = {0xCA1004, 0xCA3004, 0xCA5004, 0xCA7004};
inline constexpr std::uint32_t kBankSecondStep = 64;
// The second-block words in their order (by index d); kBankSharedWord marks
// the place of a word that is not the bank's own (the utility image reads
// register 0xEA0080 there, the miniport keeps a marker).
inline constexpr int kBankSharedWord = -1;
inline constexpr int kBankSecondOrder[] = {8, 9, 10, 4, 5, 6, 7, 12, 13, 14, 15, kBankSharedWord, 0, 1, 2, 3};

constexpr std::array<RegGroup, 17> bankGroups(std::size_t bank) {
  const std::uint32_t b = kBankBases[bank];
  return {group(b + 0x00, 3),  group(b + 0x0C, 3),  group(b + 0x3C),     group(b + 0x18, 3),  group(b + 0x24, 3),
          group(b + 0x30),     group(b + 0x34),     group(b + 0x38),     group(b + 0x100, 3), group(b + 0x10C, 3),
          group(b + 0x13C),    group(b + 0x118, 3), group(b + 0x124, 3), group(b + 0x130),    group(b + 0x134),
          group(b + 0x138),    group(kBankTailGroups[bank], 4)};
}

// The register of second-block word `d` of a bank.
constexpr std::uint32_t bankSecondRegister(std::size_t bank, int d) {
  return kBankSecondBases[bank] + kBankSecondStep * static_cast<std::uint32_t>(d);
}

// The geometry unit's state words, saved one by one in this order, and its
// register run.
inline constexpr std::uint32_t kTextureConfig = 0xCA0030;
inline constexpr std::uint32_t kTextureMode = 0xCB0020;
inline constexpr std::uint32_t kGeometryWords[] = {kTextureConfig, kTextureMode, 0xCB0008, 0xCB0010,
                                                   0xCB0018,       0xC8077C,     0xC80F4C, 0xC80F8C};
inline constexpr std::uint32_t kGeometryRun = 0xC90000;
inline constexpr std::uint32_t kGeometryRunWords = 168;
inline constexpr std::uint32_t kGeometryRestoredWords = 160;
// Eight words of the run are written back twice: as saved to the float
// registers and to the integer registers.
inline constexpr std::uint32_t kFloatPairs = 8;
inline constexpr std::uint32_t kFloatRegisters = 0xC901E0;
inline constexpr std::uint32_t kIntegerRegisters = 0xC90280;

// A texture-unit record: 52 words, written back to the G12 and G13
// registers and a unit's second block under these flags.
inline constexpr std::uint32_t kRecordWords = 52;
inline constexpr std::uint32_t kRecordUnit = 0x01;        // words 48-51 are written
inline constexpr std::uint32_t kRecordWideTail = 0x02;    // ... four of them to 0xCA3200, else three to 0xCA2200
inline constexpr std::uint32_t kRecordEnable = 0x04;      // 0xCA0400 = 1, else 0
inline constexpr std::uint32_t kRecordWideMiddle = 0x08;  // words 39-42 to 0xCA3100, else 39-41 to 0xCA2100
inline constexpr std::uint32_t kRecordSecondNear = 0x10;  // word 30 to 0xC80D34, else word 31 to 0xC80D38
inline constexpr std::uint32_t kRecordFirstNear = 0x20;   // word 14 to 0xC80C34, else word 15 to 0xC80C38
inline constexpr std::uint32_t kRecordWord47 = 47;

static_assert(wordsOf(bankGroups(0)) + std::size(kBankSecondOrder) == kRecordWords);
static_assert(wordsOf(kG9) == kRecordWords && wordsOf(kG10) == kRecordWords);

// Writes groups at their write registers from consecutive saved words:
// `run(register, values, count)` once per group.
template <class Run>
void writeGroups(std::span<const RegGroup> groups, const std::uint32_t* values, Run&& run) {
  for (const RegGroup& g : groups) {
    run(g.write, values, g.count);
    values += g.count;
  }
}

// Writes a texture-unit record under its flags, piece by piece through
// `run(register, values, count)`.
template <class Run>
void writeTextureRecord(const std::uint32_t* record, std::uint32_t flags, Run&& run) {
  writeGroups(kG12, record, run);
  if ((flags & kRecordFirstNear) != 0) {
    run(0xC80C34, record + 14, 1);
  } else {
    run(0xC80C38, record + 15, 1);
  }
  writeGroups(kG13, record + 16, run);
  if ((flags & kRecordSecondNear) != 0) {
    run(0xC80D34, record + 30, 1);
  } else {
    run(0xC80D38, record + 31, 1);
  }
  run(0xC80420, record + 32, 3);
  run(0xC8042C, record + 35, 1);
  run(0xCA2080, record + 36, 3);
  if ((flags & kRecordWideMiddle) != 0) {
    run(0xCA3100, record + 39, 4);
  } else {
    run(0xCA2100, record + 39, 3);
  }
  run(0xCA3040, record + 43, 4);
  const std::uint32_t enable = (flags & kRecordEnable) != 0 ? 1 : 0;
  run(0xCA0400, &enable, 1);
  if ((flags & kRecordUnit) != 0) {
    if ((flags & kRecordWideTail) != 0) {
      run(0xCA3200, record + 48, 4);
    } else {
      run(0xCA2200, record + 48, 3);
    }
  }
}

// The saved G8 words the G9 and G10 records' flags come from.
inline constexpr std::size_t kG8TailWide = 3;    // 0xEE2344
inline constexpr std::size_t kG8MiddleWide = 4;  // 0xEE2318
inline constexpr std::size_t kG8FirstNear = 5;   // 0xEE2354
inline constexpr std::size_t kG8SecondNear = 6;  // 0xEE2358
inline constexpr std::uint32_t kG10Selector = 1;
inline constexpr std::uint32_t kG9Selector = 2;

// The flags of the G10 record (selector 1) and the G9 record (selector 2),
// from the saved G8 words and the record's word 47.
constexpr std::uint32_t groupRecordFlags(std::uint32_t selector, std::span<const std::uint32_t> g8,
                                         std::uint32_t word47) {
  std::uint32_t flags = selector == kG10Selector ? kRecordUnit : 0;
  if ((selector & g8[kG8TailWide]) != 0) flags |= kRecordWideTail;
  if ((selector & g8[kG8MiddleWide]) != 0) flags |= kRecordWideMiddle;
  if ((selector & g8[kG8FirstNear]) == 0) flags |= kRecordFirstNear;
  if ((selector & g8[kG8SecondNear]) == 0) flags |= kRecordSecondNear;
  if (word47 != 0) flags |= kRecordEnable;
  return flags;
}

// The records a restore writes, in order.
enum class TextureRecord : std::uint8_t { Bank0, Bank1, Bank2, Bank3, G10, G9, G8G10Whole };
struct TextureRecords {
  std::array<TextureRecord, 6> items{};
  std::size_t count = 0;
  constexpr void add(TextureRecord record) { items[count++] = record; }
  constexpr std::span<const TextureRecord> list() const { return {items.data(), count}; }
};

// What selects them, decoded from the saved configuration word (each image
// has its own decoding): a count of units (0 to 3), a one-bit switch and a
// two-bit selector.
struct RecordSelection {
  std::uint32_t count;
  bool on;
  std::uint32_t select;
};

// The records the saved texture mode selects, in order; the G9 record
// always comes last. G8G10Whole stands for G8 and G10 written whole at their
// own registers.
constexpr TextureRecords selectTextureRecords(std::uint32_t mode, RecordSelection s) {
  using R = TextureRecord;
  constexpr R kBank[] = {R::Bank0, R::Bank1, R::Bank2, R::Bank3};
  const std::uint32_t c = s.count & 3;
  TextureRecords records;
  auto firstBanks = [&] {
    for (std::uint32_t k = 0; k < c; ++k) records.add(kBank[k]);
  };
  switch (mode) {
    case 1:
    case 4:
    case 7:
      firstBanks();
      break;
    case 2:
      if ((s.on && s.select != 0) || (!s.on && s.select == 0)) {
        records.add(R::G8G10Whole);
        records.add(c == 0 ? R::Bank1 : R::Bank0);
      }
      break;
    case 3:
      if (c != 0) {
        records.add(R::Bank0);
      } else if (!s.on) {
        records.add(R::Bank1);
      }
      break;
    case 5:
      if (s.on) {
        firstBanks();
      } else if (c == 0) {
        records.add(R::Bank1);
        records.add(R::Bank2);
      } else if (c == 1) {
        records.add(R::Bank2);
        records.add(R::Bank0);
      } else {
        records.add(R::Bank0);
        records.add(R::Bank1);
      }
      break;
    case 6:
    case 9:
      if (c != 0) records.add(R::G10);
      if (c == 1 && !s.on) {
        records.add(R::Bank2);
      } else if (c == 2) {
        records.add(R::Bank1);
      }
      break;
    case 8:
      if (c == 2) {
        records.add(R::Bank0);
        records.add(R::Bank1);
        records.add(R::Bank3);
      } else if (c == 3) {
        records.add(R::Bank0);
        records.add(R::Bank1);
      } else if (s.on && c == 1) {
        records.add(R::Bank0);
      } else if (!s.on && c == 0) {
        records.add(R::Bank3);
        records.add(R::Bank2);
      } else if (!s.on && c == 1) {
        records.add(R::Bank3);
        records.add(R::Bank2);
        records.add(R::Bank0);
      }
      break;
    default:
      break;
  }
  records.add(R::G9);
  return records;
}

}  // namespace qlengine
