// The board's register map: offsets from the start of BAR0, the values the
// status registers report, and the one table of read twins and aliases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace qlp::board::reg {

// Identity.
inline constexpr std::uint32_t kBoardTag = 0x000000;       // 4-byte board tag
inline constexpr std::uint32_t kBoardIdentity = 0x641C2C;  // device id in bits 16-31

// DMA input.
inline constexpr std::uint32_t kDmaStatus = 0x641100;  // bits 8-15 0xF0 idle, bits 0-7 free slots
inline constexpr std::uint32_t kDmaKickMode = 0x641C48;  // bit 1: short kick
inline constexpr std::uint32_t kDmaAddress = 0x2C9940;  // page address | 1
inline constexpr std::uint32_t kDmaControl = 0x2C9980;  // length << 16 | offset | 3; starts the transfer
inline constexpr std::uint32_t kWriteBackStart = 0x2D4074;  // window start | 1
inline constexpr std::uint32_t kWriteBackEnd = 0x2D4078;    // window end | 1
inline constexpr std::uint32_t kWriteBackDestination = 0x2D407C;  // count << 16 | window offset | 1
inline constexpr std::uint32_t kWriteBackData = 0x2D4080;         // next word to write back

// Engine control and status.
inline constexpr std::uint32_t kEngineControl = 0xA41000;  // bits 0-1 software flags, bit 8 reset
inline constexpr std::uint32_t kEngineStatus = 0xA41400;   // bit 24 busy
inline constexpr std::uint32_t kFifoStatus = 0xA41440;     // (v >> 1) - 10 free entries
inline constexpr std::uint32_t kReadBackMode = 0xA43030;   // 6 read-back, 4 normal

// Per-unit results: 0xD2201C shows the word that 0xD22004 selects; a write
// also reaches every result whose bit is set in 0xD22000.
inline constexpr std::uint32_t kResultMask = 0xD22000;
inline constexpr std::uint32_t kResultSelect = 0xD22004;
inline constexpr std::uint32_t kResult = 0xD2201C;

// Texture units.
inline constexpr std::uint32_t kTextureStatus = 0x4E1018;  // bit 15 none, 8-10 units, 18-20 memory, 21 busy
inline constexpr std::uint32_t kTextureMemory = 0x922008;  // bits 19-20: 16 MB each
inline constexpr std::uint32_t kTextureBlock = 0x4E1000;        // block of the piece being described
inline constexpr std::uint32_t kTextureCommand = 0x4E101C;      // 6 piece word, 26 release sub-slot, 30 clear descriptor
inline constexpr std::uint32_t kTextureReserved = 0x4E1180;     // four words: the selected unit's reserved blocks
inline constexpr std::uint32_t kTexturePieceWord = 0x4E1404;    // piece word, or sub-slot << 24
inline constexpr std::uint32_t kTextureDescriptor = 0x4E1408;   // descriptor << 8
inline constexpr std::uint32_t kTextureUnitSelect = 0x4E200C;   // the unit that reads reach
inline constexpr std::uint32_t kTexelWriteMode = 0x600C08;      // (32 | 34) << 16 | mode value | packing bits
inline constexpr std::uint32_t kTexelReadMode = 0x600C0C;
inline constexpr std::uint32_t kTexelWriteAddress = 0x600C10;   // x | y << 16
inline constexpr std::uint32_t kTexelReadAddress = 0x600C14;
inline constexpr std::uint32_t kTexelMask = 0x600C2C;           // texels of the next data word, from bit 31 down
inline constexpr std::uint32_t kTexelReadBurst = 0x600C5C;      // starts a burst of 32 texels
inline constexpr std::uint32_t kTexelData = 0x660000;
inline constexpr std::uint32_t kTexelWriteLanes = 0x64303C;
inline constexpr std::uint32_t kTexelReadLanes = 0x6A0C08;
// The texture unit the engine draws from and copies into.
inline constexpr std::uint32_t kUnitDescriptor = 0xCE1200;  // descriptor << 8
inline constexpr std::uint32_t kUnitPiece = 0xCE1400;       // sub-slot in bits 24-27, level code in 16-19

// Display.
inline constexpr std::uint32_t kPixelClock = 0x800050;  // byte 0 M - 1, byte 1 N - 1
inline constexpr std::uint32_t kDisplaySize = 0x80005C;  // (height - 1) << 16 | ...
inline constexpr std::uint32_t kScanLine = 0x800070;     // bits 0-11 line, 12-13 field (2 in display)
inline constexpr std::uint32_t kBlankHold = 0xAC1020;    // 1: the engine is busy until the next vertical blank
inline constexpr std::uint32_t kShownBuffer = 0x921300;  // window identifier 0: 3 shows buffer 1, else buffer 0
inline constexpr std::uint32_t kInDisplay = 2;           // the field of a line in the display
inline constexpr std::uint32_t kClockCount = 0x800098;   // pixel clocks of the last timer run, 6 bits a byte
inline constexpr std::uint32_t kTimer = 0x80009C;        // starts a run; reads 0 when done

// Values the status registers report.
inline constexpr std::uint32_t kDmaIdle = 0xF010;
inline constexpr std::uint32_t kDmaSlots = 16;  // input slots, all free while idle
inline constexpr std::uint32_t kShortKickSlots = 3;  // slots a kick holds until the engine takes it
inline constexpr std::uint32_t kLongKickSlots = 6;
inline constexpr std::uint32_t kEngineBusy = 1u << 24;
inline constexpr std::uint32_t kEngineReset = 1u << 8;
inline constexpr std::uint32_t kFifoRoom = 2 * (1024 + 12);  // room for any group
inline constexpr std::uint32_t kReadBackOn = 6;
inline constexpr std::uint32_t kReadBackOff = 4;

// Sizes of the register BAR.
inline constexpr std::uint32_t kRegisterFileSize = 0x1000000;  // registers: first 16 MB
inline constexpr std::uint32_t kScreenWindow = 0x1000000;      // screen window: second 16 MB

// One entry of the twin table: an access at `at` (and the words after it,
// `words` in all) reaches the register at `reg` (and the words after it).
struct Alias {
  std::uint32_t at;
  std::uint32_t reg;
  std::uint32_t words;
};

// The registers that are read, or written, at another address than their
// own. Entries may chain (a read twin of an alias).
inline constexpr Alias kAliases[] = {
    // Read twins of the direct-write registers.
    {0x920404, 0xA00404, 1},
    {0x920808, 0xA00808, 1},
    {0x92080C, 0xA0080C, 1},
    {0x92081C, 0xA0081C, 1},
    {0x92083C, 0xA0083C, 1},
    {0x92084C, 0xA0084C, 1},
    {0x920850, 0xA00850, 1},
    {0x92086C, 0xA0086C, 1},
    {0x920900, 0xA00900, 2},
    {0xAC0818, 0xA00818, 1},
    {0xAC0858, 0xA00858, 1},
    // Read twins of the pipelined-write registers.
    {0xD0040C, 0xE0040C, 1},
    {0xD00410, 0xE00410, 1},
    {0xD00414, 0xE00414, 1},
    {0xD00418, 0xE00418, 1},
    {0xD20404, 0xE00404, 1},
    {0xD20408, 0xE00408, 1},
    {0xD2081C, 0xE0081C, 1},
    {0xD20824, 0xE00824, 1},
    {0xD2082C, 0xE0082C, 1},
    {0xD2083C, 0xE0083C, 1},
    {0xD20844, 0xE00844, 1},
    {0xD2084C, 0xE0084C, 1},
    {0xD20850, 0xE00850, 1},
    {0xD2086C, 0xE0086C, 1},
    {0xD20874, 0xE00874, 1},
    {0xD20900, 0xE00900, 16},
    // One register written both directly and pipelined.
    {0xE00404, 0xA00404, 1},
    {0xE0081C, 0xA0081C, 1},
    {0xE0084C, 0xA0084C, 1},
    {0xE00850, 0xA00850, 1},
    {0xE0086C, 0xA0086C, 1},
    {0xE00900, 0xA00900, 16},
    {0xA0040C, 0x90040C, 1},
    // Read twins of the DMA set-up registers.
    {0x254070, 0x2D4070, 4},
    {0x24B01C, 0x2CB01C, 1},
    {0x24B028, 0x2CB028, 1},
    {0x249040, 0x2C9040, 1},
    {0x249900, 0x2C9900, 1},
    {0x24B014, 0x2CB014, 1},
    {0x24B800, 0x2CB800, 1},
    // Status and mode registers reached at a second address.
    {0x641400, 0xA41400, 1},
    {0xE43030, 0xA43030, 1},
    {0x8E1018, 0x4E1018, 1},
    // The texture unit's registers at the address the 2D side uses, and the
    // engine reset at the DMA set-up's address.
    {0x8E1200, 0xCE1200, 6},
    {0x8E1400, 0xCE1400, 1},
    {0x249000, 0xA41000, 1},
};

// The register an access at `offset` reaches, following chains. Offsets not
// in the table are their own register.
constexpr std::uint32_t resolve(std::uint32_t offset) {
  for (std::size_t hops = 0; hops <= std::size(kAliases); ++hops) {
    bool moved = false;
    for (const Alias& alias : kAliases) {
      if (offset >= alias.at && offset < alias.at + 4 * alias.words && (offset - alias.at) % 4 == 0) {
        offset = alias.reg + (offset - alias.at);
        moved = true;
        break;
      }
    }
    if (!moved) return offset;
  }
  return offset;
}

static_assert(resolve(0xD20404) == 0xA00404);
static_assert(resolve(0xD2093C) == 0xA0093C);
static_assert(resolve(0x254078) == 0x2D4078);
static_assert(resolve(0x8E1214) == 0xCE1214);

}  // namespace qlp::board::reg
