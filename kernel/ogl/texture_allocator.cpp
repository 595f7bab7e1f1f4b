// The texture-memory allocator: the manager's start on a board, the engine
// bracket and the waits, slots in the descriptor table, blocks and halves
// of texture memory, the pieces of a texture and their programming, and
// eviction by priority and use stamp.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "display/texture_units.h"
#include "dsm/texture_blocks.h"
#include "qlp/limits.h"
#include "textures.h"

namespace qlkx {
namespace {

constexpr qlp::PollLimit kUnitsIdleLimit{"ogl.textureUnitsIdle", 1000000};
constexpr qlp::PollLimit kFifoBusyLimit{"ogl.engineFifoBusy", 1000000};

constexpr ULONG kEngineOwned = 0xA70;
constexpr ULONG kEngineReleased = 0xA50;
// Ceiling of the use stamps: markInUse halves all stamps when the counter reaches it, and in MRU
// mode a freed descriptor is given it, so that it looks most recently used and goes first.
constexpr std::uint32_t kStampLimit = 0x7FFFFFFF;
constexpr std::uint32_t kAllSubSlots = 0xFFFF;
// Rounds of eviction a first piece may ask for.
constexpr int kFirstPieceRounds = 2;
// A tiled texture holds one 256 x 256 tile.
constexpr std::uint32_t kTileEdge = 256;
constexpr std::uint32_t kTileLog2 = 8;

// The tables of every board slot, constant-initialised and trivially
// destroyed; a board's manager points at its own.
constinit TextureTables g_tables[kBoardSlots] = {};
static_assert(std::is_trivially_destructible_v<TextureTables>);

// The block sets hold 32 blocks a word, so block 37 is bit 5 of word 1.
bool testBit(const std::uint32_t (&set)[kBlocks / 32], unsigned block) { return hasBit(set, block); }
void setBit(std::uint32_t (&set)[kBlocks / 32], unsigned block) { set[block / 32] |= 1u << (block % 32); }
void clearBit(std::uint32_t (&set)[kBlocks / 32], unsigned block) { set[block / 32] &= ~(1u << (block % 32)); }

// One word per block tells who holds its halves: bits 16-31 for the upper, bits 0-15 for the
// lower. Each field is kFreeHalf or the holding descriptor's number shifted left by 4, so
// descriptor 5 appears as 0x50.
std::uint32_t upperHalf(const BlockMap& map, unsigned block) { return map.halves[block] >> 16; }
std::uint32_t lowerHalf(const BlockMap& map, unsigned block) { return map.halves[block] & 0xFFFF; }
// Replaces the upper field and keeps the lower one, whose holder may be a different descriptor.
void setUpper(BlockMap& map, unsigned block, std::uint32_t value) {
  map.halves[block] = (map.halves[block] & 0xFFFF) | value << 16;
}
void setLower(BlockMap& map, unsigned block, std::uint32_t value) {
  map.halves[block] = (map.halves[block] & 0xFFFF0000) | (value & 0xFFFF);
}

// The tables set up afresh; what an earlier entry on this board held is
// forgotten, as its contexts are, and the owners stay (their processes
// still hold their driver objects).
void resetTables(TextureTables& tables) {
  // The pointer is carried across the memset, which zeroes it with the rest. Zero is not relied on
  // to mean a free half or no owner: initialiseTextureMemory fills those arrays itself afterwards.
  TextureOwner* owners = tables.owners;
  std::memset(static_cast<void*>(&tables), 0, sizeof tables);
  tables.owners = owners;
}

// ---- Slots ----

struct SlotClass {
  // True when the texture needs a descriptor to itself.
  bool whole;
  // Becomes the low four bits of the descriptor's key, so textures of different classes do not
  // share a descriptor.
  std::uint32_t sizeClass;
  // Sub-slots taken besides the first, as bits relative to it; takeSubSlot adds bit 0.
  std::uint32_t pattern;
  std::uint32_t allowed;  // first sub-slots
};

constexpr SlotClass kWholeDescriptor = {true, kWholeClass, 0xFFFF, 1};

// Chooses how many of a descriptor's 16 sub-slots a texture takes and where it may start, from its
// dimension, log2 size and bytes per texel. Sizes beyond the shared classes, and textures flagged
// as single-level, get a whole descriptor.
SlotClass slotClass(const TextureRecord& r) {
  if ((r.flags & kTexSingleLevel) != 0) return kWholeDescriptor;
  const std::uint32_t l = r.log2Size;
  const std::uint32_t b = r.bytesPerTexel;
  switch (r.dimension) {
    case 1: {
      // The threshold is the same 16384 bytes for the three texel sizes: 2^14 x 1, 2^13 x 2 and
      // 2^12 x 4. Each doubling above it doubles the sub-slots: for one-byte texels, log2 size 15
      // takes 2 starting at an even one, 16 takes 4 starting at a multiple of 4, and 17 takes 8
      // starting at 0 or 8.
      const std::uint32_t t = b == 1 ? 14 : b == 2 ? 13 : 12;
      if (l < t) return {false, 0, 0x0, 0xFFFF};
      if (l == t) return {false, 1, 0x0, 0xFFFF};
      if (l == t + 1) return {false, 2, 0x2, 0x5555};
      if (l == t + 2) return {false, 3, 0xE, 0x1111};
      if (l == t + 3) return {false, 4, 0xFE, 0x0101};
      return kWholeDescriptor;
    }
    case 2: {
      const std::uint32_t t = b == 4 ? 6 : 7;
      if (l <= t) return {false, 0, 0x0, 0xFFFF};
      // With bit 0 added the pattern is 0x23, sub-slots 0, 1 and 5. The starts 0, 2, 8 and 10 give
      // 0x23, 0x8C, 0x2300 and 0x8C00, which do not overlap, so four such textures fit one
      // descriptor.
      if (l == t + 1) return {false, 1, 0x22, 0x0505};
      // Shares size class 1 with the case above, so both can carry the same key: this one takes
      // 0xCC7F from sub-slot 0 and leaves room for a smaller one at sub-slot 8 (0x2300).
      if (l == t + 2) return {false, 1, 0xCC7E, 0x0001};
      return kWholeDescriptor;
    }
    case 3:
      if (l <= 5) return {false, 1, 0x0, 0x5555};
      if (l == 6) return {false, 1, 0x1444, 0x0001};
      return kWholeDescriptor;
    default:
      return kWholeDescriptor;
  }
}

// Records the texture in sub-slot j and returns its slot. The caller must have checked that the
// shifted pattern is free and fits 16 bits, since the bits are simply merged in. The descriptor
// keeps a pointer to the record until freeSubSlots clears it, and its priority rises to the
// highest of its textures.
std::int32_t takeSubSlot(OglBoard& board, unsigned d, unsigned j, std::uint32_t key, std::uint32_t pattern,
                         TextureRecord& r) {
  TextureTables& t = tablesOf(board);
  Descriptor& desc = t.descriptors[d];
  desc.key = key;
  desc.occupancy |= (pattern | 1) << j;
  desc.patterns[j] = (pattern | 1) << j;
  desc.records[j] = &r;
  desc.priority = std::max(desc.priority, r.priority);
  t.status[d].subSlots[j] = SubSlotStatus{r.processId, r.handle, 0xFFFF, 0};
  r.slot = slotOf(d, j);
  return r.slot;
}

// ---- Blocks ----

// The first block of the bank whose half (or whole) is free for the owner.
std::int32_t findBlock(const BlockMap& map, unsigned bank, Half half, std::uint32_t owner) {
  // The lowest free block of the bank wins. A half is given out only if the other half has no
  // owner or the same one, so two processes do not share a block.
  for (unsigned b = bank * kBankBlocks; b < (bank + 1) * kBankBlocks; ++b) {
    if (!testBit(map.available, b)) continue;
    const bool upperFree = upperHalf(map, b) == kFreeHalf;
    const bool lowerFree = lowerHalf(map, b) == kFreeHalf;
    switch (half) {
      case Half::Upper:
        if (upperFree && (map.lowerOwner[b] == kNoProcess || map.lowerOwner[b] == owner)) return static_cast<std::int32_t>(b);
        break;
      case Half::Lower:
        if (lowerFree && (map.upperOwner[b] == kNoProcess || map.upperOwner[b] == owner)) return static_cast<std::int32_t>(b);
        break;
      // No owner test is needed here: unclaim resets a half's owner together with its free mark.
      case Half::Whole:
        if (upperFree && lowerFree) return static_cast<std::int32_t>(b);
        break;
    }
  }
  return -1;
}

// Enters the descriptor as holder in both the block map and its own bit sets, which must agree for
// unclaim to work. It does not test that the half is free, so findBlock has to come first. A whole
// block lowers freeHalves by 2 but counts as one in blockCount.
void claim(TextureTables& t, unsigned d, unsigned block, Half half, std::uint32_t owner) {
  BlockMap& map = t.blocks;
  Descriptor& desc = t.descriptors[d];
  if (half != Half::Lower) {
    setUpper(map, block, d << 4);
    map.upperOwner[block] = owner;
    --map.freeHalves;
    setBit(desc.upperBlocks, block);
  }
  if (half != Half::Upper) {
    setLower(map, block, d << 4);
    map.lowerOwner[block] = owner;
    --map.freeHalves;
    setBit(desc.lowerBlocks, block);
  }
  ++desc.blockCount;
}

// Frees a half only while the map still names this descriptor as its holder, so releasing twice
// neither frees another descriptor's half nor counts it twice in freeHalves.
void unclaim(TextureTables& t, unsigned d, unsigned block, Half half) {
  BlockMap& map = t.blocks;
  Descriptor& desc = t.descriptors[d];
  if (half != Half::Lower && upperHalf(map, block) == (d << 4)) {
    setUpper(map, block, kFreeHalf);
    map.upperOwner[block] = kNoProcess;
    ++map.freeHalves;
    clearBit(desc.upperBlocks, block);
  }
  if (half != Half::Upper && lowerHalf(map, block) == (d << 4)) {
    setLower(map, block, kFreeHalf);
    map.lowerOwner[block] = kNoProcess;
    ++map.freeHalves;
    clearBit(desc.lowerBlocks, block);
  }
  if (desc.blockCount > 0) --desc.blockCount;
}

// Every half the descriptor holds goes back.
void releaseHalves(TextureTables& t, unsigned d) {
  Descriptor& desc = t.descriptors[d];
  for (unsigned b = 0; b < kBlocks; ++b) {
    const bool upper = testBit(desc.upperBlocks, b);
    const bool lower = testBit(desc.lowerBlocks, b);
    if (upper || lower) unclaim(t, d, b, upper && lower ? Half::Whole : upper ? Half::Upper : Half::Lower);
  }
  // Drops bits that unclaim left set because the map named another holder. The count is zeroed
  // outright too: two half claims on one block count 2, while the single whole release above takes
  // off 1.
  std::fill(std::begin(desc.upperBlocks), std::end(desc.upperBlocks), 0u);
  std::fill(std::begin(desc.lowerBlocks), std::end(desc.lowerBlocks), 0u);
  desc.blockCount = 0;
}

// ---- Eviction ----

void evictDescriptor(OglBoard& board, unsigned d) {
  TextureTables& t = tablesOf(board);
  // Textures changed in texture memory are read into their kernel copies
  // before their blocks go.
  for (unsigned s = 0; s < kSubSlots; ++s) {
    TextureRecord* r = t.descriptors[d].records[s];
    if (r != nullptr && (t.status[d].subSlots[s].flags & kStatusModified) != 0) readIntoKernelCopy(board, *r);
  }
  // This clears the modified marks, so it has to follow the loop that reads them.
  freeSubSlots(board, d, kAllSubSlots, true);
}

// ---- Pieces ----

// How a piece finds its block.
enum class Rule : std::uint8_t {
  First,      // bank 0, then bank 1, then eviction for one block (twice)
  Alternate,  // the bank other than the previous piece's
  Toggle,     // the bank of the manager's toggle, which flips
};

// Turns the pieces a layout asks for into blocks, either claiming new ones or taking them from a
// given list. The pieces are stored in the board's shared table, so a second placement on the same
// board overwrites those of the first. A failure is sticky; the caller then calls undo to give the
// claims back.
class Placer {
 public:
  Placer(OglBoard& board, TextureRecord& record, unsigned descriptor)
      : board_(board), t_(tablesOf(board)), record_(record), d_(descriptor) {}

  std::size_t count() const { return count_; }
  bool failed() const { return failed_; }
  PlacedPiece* pieces() { return t_.pieces; }
  // The list is not copied and must outlive the placer. Its blocks already belong to the
  // descriptor, so nothing is claimed for them.
  void useList(const std::uint32_t* list, std::size_t entries) {
    list_ = list;
    listEntries_ = entries;
  }

  // A piece at level-`level` coordinates (shifted to level 0), with its
  // level code and half type.
  void add(std::int64_t x, std::int64_t y, std::int64_t z, unsigned level, std::uint32_t levelCode, bool border,
           Half half, Rule rule) {
    // Layout code can keep calling after a failure without checking each piece.
    if (failed_) return;
    if (count_ >= kMostPieces) {
      failed_ = true;
      return;
    }
    PlacedPiece& p = t_.pieces[count_];
    // Shifts in 64 bits before clamping, so large coordinates do not overflow: x = 128 at level 1
    // becomes 256.
    const auto shift = [&](std::int64_t v, std::int64_t most) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v << level, 0, most));
    };
    // For a border piece z is a face code, not a coordinate, so it is stored unshifted.
    p.piece = TexturePiece{shift(x, 0xFFFF), shift(y, 0xFFFF), border ? static_cast<std::int32_t>(z) : shift(z, 0x7FFF),
                           levelCode, border ? 1u : 0u};
    p.half = half;
    p.block = -1;
    if (list_ != nullptr) {
      if (count_ >= listEntries_) {
        failed_ = true;
        return;
      }
      p.block = static_cast<std::int32_t>(list_[count_]);
    } else {
      p.block = findFor(half, rule);
      if (p.block < 0) {
        failed_ = true;
        return;
      }
      // Claiming before the next search keeps the same block from being found again; the bank is
      // kept for a following Rule::Alternate.
      claim(t_, d_, static_cast<unsigned>(p.block), half, record_.processId);
      previousBank_ = static_cast<unsigned>(p.block) / kBankBlocks;
    }
    // Counted only once its block is settled, so undo does not meet a piece without one.
    ++count_;
  }

  // Gives back what this placement claimed.
  void undo() {
    // Listed blocks are still in use by the other textures of the descriptor and must stay
    // claimed.
    if (list_ != nullptr) return;
    for (std::size_t i = 0; i < count_; ++i) unclaim(t_, d_, static_cast<unsigned>(t_.pieces[i].block), t_.pieces[i].half);
    count_ = 0;
  }

 private:
  std::int32_t findFor(Half half, Rule rule) {
    const std::uint32_t owner = record_.processId;
    switch (rule) {
      case Rule::First:
        // Up to three searches with an eviction between them: search, evict, search, evict,
        // search, then give up. The placer's own descriptor is excluded, so it cannot lose the
        // blocks this placement has already claimed.
        for (int round = 0;; ++round) {
          for (unsigned bank = 0; bank < 2; ++bank) {
            if (std::int32_t b = findBlock(t_.blocks, bank, half, owner); b >= 0) return b;
          }
          if (round == kFirstPieceRounds) return -1;
          evictFor(board_, 1, static_cast<int>(d_));
        }
      case Rule::Alternate:
        // Looks in one bank without evicting, so the piece fails if that bank is full.
        return findBlock(t_.blocks, 1 - previousBank_, half, owner);
      case Rule::Toggle: {
        // The toggle belongs to the board's manager, so the alternation carries on from one
        // texture to the next. It flips even when the search finds nothing.
        TextureManager& tm = board_.textures;
        const unsigned bank = tm.bankToggle & 1;
        tm.bankToggle ^= 1;
        return findBlock(t_.blocks, bank, half, owner);
      }
    }
    return -1;
  }

  OglBoard& board_;
  TextureTables& t_;
  TextureRecord& record_;
  unsigned d_;
  std::size_t count_ = 0;
  bool failed_ = false;
  unsigned previousBank_ = 0;
  // Null means that blocks are claimed rather than taken from a list.
  const std::uint32_t* list_ = nullptr;
  std::size_t listEntries_ = 0;
};

// Rounds up, so 5 becomes 3 and 1 stays 1: a side of a smaller level does not reach 0.
constexpr std::uint32_t halve(std::uint32_t size) { return (size + 1) / 2; }
std::uint32_t log2Of(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
  return qlTextureLog2(std::max({a, b, c}));
}

// The "at most" sizes of the block count: such a level takes a few pieces,
// margins and the rest of its chain included.
bool small2D(std::uint32_t w, std::uint32_t h, std::uint32_t bytes) {
  return log2Of(w, h) <= (bytes == 4 ? 8u : 9u);
}
bool small3D(std::uint32_t w, std::uint32_t h, std::uint32_t d) { return log2Of(w, h, d) <= 6; }

// What the layout functions share during one placement. `first` and `other` are Upper and Lower in
// half-block mode and both Whole otherwise.
struct Layout {
  Placer& placer;
  const TextureRecord& record;
  Half first;
  Half other;
  std::uint32_t bytes;
};

// The two halves of the level go to different banks: a width of 1024 gives pieces at x = 0 and x =
// 512.
void layoutSmall1D(Layout& l, std::uint32_t w, unsigned level, std::uint32_t code) {
  l.placer.add(0, 0, 0, level, code, false, l.first, Rule::First);
  l.placer.add(w / 2, 0, 0, level, code, false, l.other, Rule::Alternate);
}

// A small 2D level; `face` is the face code of a 3D border face (z), or -1.
void layoutSmall2D(Layout& l, std::uint32_t w, std::uint32_t h, unsigned level, std::uint32_t code, std::int32_t face) {
  const bool border = face >= 0;
  const std::int64_t z = border ? face : 0;
  // Two-byte texels take four pieces at fixed offsets of 256, whatever the width and height; the
  // second of each pair goes to the bank opposite the first.
  if (l.bytes == 2) {
    l.placer.add(0, 0, z, level, code, border, l.first, Rule::First);
    l.placer.add(256, 0, z, level, code, border, l.other, Rule::Alternate);
    l.placer.add(0, 256, z, level, code, border, l.first, Rule::First);
    l.placer.add(256, 256, z, level, code, border, l.other, Rule::Alternate);
    return;
  }
  l.placer.add(0, 0, z, level, code, border, l.first, Rule::First);
  // Splits the longer side, the width when equal: 256 x 128 puts the second piece at x = 128, 128
  // x 256 at y = 128.
  if (w >= h) {
    l.placer.add(w / 2, 0, z, level, code, border, l.other, Rule::Alternate);
  } else {
    l.placer.add(0, h / 2, z, level, code, border, l.other, Rule::Alternate);
  }
}

// Two, four or eight pieces for one, two or four bytes a texel, spread over the banks by the
// manager's toggle. Half-block mode is limited to 2D textures, so `other` is Whole here.
void layoutSmall3D(Layout& l, std::uint32_t w, std::uint32_t h, std::uint32_t d, unsigned level, std::uint32_t code) {
  auto add = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    l.placer.add(x, y, z, level, code, false, l.other, Rule::Toggle);
  };
  switch (l.bytes) {
    case 1:
      add(0, 0, 0);
      if (w >= h) {
        add(w / 2, 0, 0);
      } else {
        add(0, h / 2, 0);
      }
      break;
    case 2:
      add(0, 0, 0);
      add(0, h / 2, 0);
      add(0, 0, d / 2);
      add(0, h / 2, d / 2);
      break;
    default:
      // Bits 0, 1 and 2 of the octant choose the far half in x, y and z: octant 3 is (w / 2, h /
      // 2, 0).
      for (std::uint32_t octant = 0; octant < 8; ++octant) {
        add((octant & 1) != 0 ? w / 2 : 0, (octant & 2) != 0 ? h / 2 : 0, (octant & 4) != 0 ? d / 2 : 0);
      }
      break;
  }
}

// A 2D level of tiles, column by column; `face` as for the small layout.
void layoutTiles2D(Layout& l, std::uint32_t w, std::uint32_t h, unsigned level, std::uint32_t code, std::int32_t face) {
  // Every tile holds 262144 bytes: 256 x 256 x 4, 512 x 256 x 2 or 512 x 512 x 1.
  const std::uint32_t tileWidth = l.bytes == 4 ? 256 : 512;
  const std::uint32_t tileHeight = l.bytes == 1 ? 512 : 256;
  const bool border = face >= 0;
  for (std::uint32_t x = 0; x < w && !l.placer.failed(); x += tileWidth) {
    for (std::uint32_t y = 0; y < h && !l.placer.failed(); y += tileHeight) {
      // Each column starts afresh from bank 0 and then alternates, so tiles above one another lie
      // in different banks.
      l.placer.add(x, y, border ? face : 0, level, code, border, l.other, y == 0 ? Rule::First : Rule::Alternate);
    }
  }
}

// Lays out a level and, with `chain`, the smaller ones, stopping at the first small level, whose
// pieces cover the rest. For 1024 x 1024 at four bytes: 16 tiles at level 0, 4 at level 1 (512 x
// 512), then 2 pieces for 256 x 256, 22 in all. The level code falls by one as the level rises.
void layout2D(Layout& l, std::uint32_t w, std::uint32_t h, unsigned level, std::uint32_t code, bool withBorder,
              bool chain, std::int32_t face) {
  if (small2D(w, h, l.bytes)) {
    layoutSmall2D(l, w, h, level, code, face);
    return;
  }
  layoutTiles2D(l, w, h, level, code, face);
  if (withBorder) {
    // The border takes two half blocks in opposite banks, the second at half the texture's size:
    // 512 for log2 size 10. The recursion below passes false for the border, so these pieces are
    // added once for the whole chain.
    const std::int32_t borderFace = (h >= w ? 1 : 0) | 4;
    const std::int64_t second = std::int64_t{1} << (l.record.log2Size - 1);
    l.placer.add(0, 0, borderFace, 0, code, true, Half::Upper, Rule::First);
    l.placer.add(second, 0, borderFace, 0, code, true, Half::Lower, Rule::Alternate);
  }
  if (chain && code > 0) layout2D(l, halve(w), halve(h), level + 1, code - 1, false, true, face);
}

void layout3D(Layout& l, std::uint32_t w, std::uint32_t h, std::uint32_t d, unsigned level, std::uint32_t code,
              bool withBorder, bool chain) {
  if (small3D(w, h, d)) {
    layoutSmall3D(l, w, h, d, level, code);
    return;
  }
  // Every brick holds 262144 bytes: 64 x 32 x 32 x 4, 64 x 64 x 32 x 2 or 64 x 64 x 64 x 1.
  const std::uint32_t brickW = 64;
  const std::uint32_t brickH = l.bytes == 4 ? 32 : 64;
  const std::uint32_t brickD = l.bytes == 1 ? 64 : 32;
  for (std::uint32_t x = 0; x < w && !l.placer.failed(); x += brickW) {
    for (std::uint32_t y = 0; y < h && !l.placer.failed(); y += brickH) {
      for (std::uint32_t z = 0; z < d && !l.placer.failed(); z += brickD) {
        l.placer.add(x, y, z, level, code, false, l.other, Rule::Toggle);
      }
    }
  }
  if (withBorder) {
    struct Face {
      std::uint32_t a;
      std::uint32_t b;
      std::int32_t code;
    };
    const Face faces[] = {{w, h, 27}, {w, h, 25}, {w, d, 26}, {w, d, 29}, {d, h, 28}, {d, h, 30}};
    // Each face is laid out as a single 2D level, with its face code travelling in z.
    for (const Face& f : faces) layout2D(l, f.a, f.b, level, code, false, false, f.code);
  }
  // Unlike the 2D chain, the border flag is passed on, so each level too large for the small
  // layout adds its own six faces. Without a border, 128 x 128 x 128 at four bytes gives 32 bricks
  // and then the 8 pieces of the 64 x 64 x 64 level.
  if (chain && code > 0) layout3D(l, halve(w), halve(h), halve(d), level + 1, code - 1, withBorder, true);
}

std::uint32_t bitsOf(const TextureRecord& r) { return 8u * r.bytesPerTexel; }

}  // namespace

// ---- The bracket and the waits ----

void waitFifoDrained(OglBoard& board) {
  BoardInfo& info = board.record->info;
  if (info.registerBase == nullptr) return;
  const OglEngine engine(info);
  std::uint32_t polls = 0;
  qlp::pollUntil(kFifoBusyLimit, [&] {
    ++polls;
    return (engine.read(texreg::kFifoBusy) & kFifoBusyBit) == 0;
  });
  info.waitCounters[kWaitFifoBusy] += polls;
}

// Brackets nest: the depth is kept per board, and only the outermost one takes the engine.
// Functions such as freeSubSlots can therefore open their own whether or not the caller holds one.
EngineBracket::EngineBracket(OglBoard& board) : board_(board) {
  if (board_.textures.bracketDepth++ > 0) return;
  BoardInfo& info = board_.record->info;
  if (info.registerBase != nullptr) {
    OglEngine(info).write(texreg::kEngineOwner, kEngineOwned);
    waitFifoDrained(board_);
  }
  if (info.engineSemaphore != nullptr) EngAcquireSemaphore(info.engineSemaphore);
}

// The outermost bracket drains the FIFO before it hands the engine back, so that work queued
// inside is finished under its ownership; the semaphore goes last.
EngineBracket::~EngineBracket() {
  if (--board_.textures.bracketDepth > 0) return;
  BoardInfo& info = board_.record->info;
  if (info.registerBase != nullptr) {
    waitFifoDrained(board_);
    OglEngine(info).write(texreg::kEngineOwner, kEngineReleased);
  }
  if (info.engineSemaphore != nullptr) EngReleaseSemaphore(info.engineSemaphore);
}

// Waits for the drawing engine first, then for the texture units. It loops over the manager's unit
// count, which must be set before the call; with no units the poll ends at its first look. Unit 0
// is left selected.
void waitUnitsIdle(OglBoard& board) {
  BoardInfo& info = board.record->info;
  const OglEngine engine(info);
  engine.waitIdle();
  if (info.registerBase == nullptr) return;
  const unsigned units = board.textures.units;
  for (unsigned u = 0; u < units; ++u) {
    engine.write(texreg::kUnitEcho, u);
    engine.read(texreg::kUnitEcho);
  }
  engine.write(texreg::kUnitEcho, 0);
  std::uint32_t polls = 0;
  qlp::pollUntil(kUnitsIdleLimit, [&] {
    // Every look counts, the last one included, so the counter rises by at least 1 a wait.
    ++polls;
    bool busy = false;
    for (unsigned u = 0; u < units; ++u) {
      engine.write(texreg::kUnitSelect, u);
      if ((engine.read(texreg::kStatus) & kStatusBusy) != 0) busy = true;
    }
    return !busy;
  });
  info.waitCounters[kWaitUnitsIdle] += polls;
  engine.write(texreg::kUnitSelect, 0);
}

// ---- The manager's start ----

void initialiseTextureMemory(OglBoard& board) {
  TextureManager& tm = board.textures;
  // Runs once for a board; a second run would wipe the tables while records still hold slots in
  // them.
  if (tm.initialised) return;
  BoardInfo& info = board.record->info;
  TextureTables& tables = g_tables[info.boardIndex % kBoardSlots];
  resetTables(tables);
  tm.tables = &tables;
  tm.firstHalf = Half::Whole;
  tm.otherHalf = Half::Whole;
  const OglEngine engine(info);
  engine.waitIdle();
  {
    EngineBracket bracket(board);
    engine.write(texreg::kUnitSelect, 0);
    const ULONG status = engine.read(texreg::kStatus);
    // With 0 units the set-up below is skipped and the block map stays zeroed: no block is
    // available.
    tm.units = (status & kMemoryConfigMask) < kMemoryConfigUsable ? 0 : qlTextureUnitsOf(status);
    // One bit a unit: 2 units give 3.
    tm.unitMask = (1u << tm.units) - 1;
    waitUnitsIdle(board);
    if (tm.units != 0) {
      engine.write(texreg::kWriteUnits, tm.unitMask);
      engine.write(texreg::kCommand, kCommandProgram);
      std::uint32_t reserved[kBlocks / 32] = {};
      for (unsigned u = 0; u < tm.units; ++u) {
        engine.write(texreg::kUnitSelect, u);
        // Pieces are written to all units together, so a block that is reserved in any one of them
        // is unusable in all.
        for (unsigned i = 0; i < kBlocks / 32; ++i) reserved[i] |= engine.read(texreg::kReserved + 4 * i);
      }
      BlockMap& map = tables.blocks;
      std::uint32_t reservedCount = 0;
      for (unsigned i = 0; i < kBlocks / 32; ++i) {
        map.available[i] = ~reserved[i];
        reservedCount += static_cast<std::uint32_t>(std::popcount(reserved[i]));
      }
      for (unsigned d = 0; d < kDescriptors; ++d) {
        engine.write(texreg::kDescriptor, d << 8);
        engine.write(texreg::kCommand, kCommandClearDescriptor);
      }
      map.availableCount = kBlocks - reservedCount;
      for (unsigned b = 0; b < kBlocks; ++b) {
        // Reserved blocks are marked free as well; findBlock passes over them by the available
        // set, and freeHalves below leaves them out.
        map.halves[b] = kFreeHalf << 16 | kFreeHalf;
        map.upperOwner[b] = kNoProcess;
        map.lowerOwner[b] = kNoProcess;
      }
      map.freeHalves = 2 * map.availableCount;
      for (unsigned i = 0; i < 4; ++i) engine.write(texreg::kClearWords + 4 * i, 0);
      engine.write(texreg::kWriteUnits, tm.unitMask);
      engine.write(texreg::kUnitSelect, 0);
      engine.write(texreg::kCommand, kCommandIdle);
    }
  }
  tm.initialised = true;
}

// ---- Slots ----

std::int32_t allocateSlot(OglBoard& board, TextureRecord& r) {
  TextureTables& t = tablesOf(board);
  const SlotClass c = slotClass(r);
  // The key is dimension, format and size class, four bits each from the top: a 2D texture of
  // format 1 and class 1 has 0x211. Only textures with equal keys share a descriptor.
  const std::uint32_t keyBase = ((std::uint32_t{r.dimension} << 4 | r.format) << 4);
  if (c.whole) {
    // Nothing is evicted to make room: when no descriptor is empty the caller gets kNoSlot.
    for (unsigned d = 0; d < kDescriptors; ++d) {
      if (t.descriptors[d].occupancy == 0) return takeSubSlot(board, d, 0, keyBase | kWholeClass, 0xFFFF, r);
    }
    return kNoSlot;
  }
  const std::uint32_t key = keyBase | c.sizeClass;
  for (unsigned d = 0; d < kDescriptors; ++d) {
    const Descriptor& desc = t.descriptors[d];
    // Descriptors are tried in order, so an empty one is taken even if a later one has a matching
    // key.
    if (desc.occupancy == 0) return takeSubSlot(board, d, 0, key, c.pattern, r);
    if (desc.key != key) continue;
    for (unsigned j = 0; j < kSubSlots; ++j) {
      if (((c.allowed >> j) & 1) == 0) continue;
      // The whole pattern has to fit the 16 sub-slots and miss those taken: pattern 0x2 at
      // sub-slot 4 asks for 0x30.
      const std::uint32_t bits = (1u << j) | (c.pattern << j);
      if (bits <= 0xFFFF && (bits & desc.occupancy) == 0) return takeSubSlot(board, d, j, key, c.pattern, r);
    }
  }
  return kNoSlot;
}

// ---- Pieces ----

std::uint32_t pieceWord(std::uint32_t levelCode, std::int32_t z, std::uint32_t log2Size, unsigned subSlot,
                        std::uint32_t dimension) {
  // Bits 0-14 z, 16-19 level code, 20-23 log2 size, 24-27 sub-slot, 28-29 dimension less one. A 2D
  // texture of log2 size 10 with level code 8 at z 0 in sub-slot 0 gives 0x10A80000.
  return (levelCode & 0xF) << 16 | (static_cast<std::uint32_t>(z) & 0x7FFF) | (log2Size & 0xF) << 20 |
         (subSlot & 0xF) << 24 | ((dimension - 1) & 3) << 28;
}

// Loads the registers that describe one piece and writes the command last, as it acts on them.
// Callers hold an EngineBracket and write kCommandProgram before the first piece and kCommandIdle
// after the last. The record's format must be in the texel format table, since the lookup is
// dereferenced unchecked.
void programPiece(OglBoard& board, unsigned descriptor, std::uint32_t block, const TexturePiece& piece,
                  const TextureRecord& record, unsigned subSlot) {
  const OglEngine engine(board.record->info);
  engine.write(texreg::kDescriptor, descriptor << 8);
  engine.write(texreg::kBlock, block);
  selectWriter(board, static_cast<std::uint32_t>(piece.x), static_cast<std::uint32_t>(piece.y),
               *texelFormat(record.format), piece.border != 0 ? TexelKind::Border : TexelKind::Image);
  const std::uint32_t textureLog2 = record.tiled != 0 ? kTileLog2 : record.log2Size;
  engine.write(texreg::kPieceWord, pieceWord(piece.log2Size, piece.z, textureLog2, subSlot, record.dimension));
  engine.write(texreg::kCommand, kCommandPiece);
}

// Finds blocks for a texture that already has a slot and programs its pieces. Returns 0,
// kPlacedTiled or kPlacementFailed; a failure leaves the slot with the record, and textures
// evicted on the way stay evicted.
int placeTexture(OglBoard& board, TextureRecord& r) {
  TextureManager& tm = board.textures;
  TextureTables& t = tablesOf(board);
  BlockMap& map = t.blocks;
  const unsigned d = descriptorOf(r.slot);
  const unsigned subSlot = subSlotOf(r.slot);
  Descriptor& desc = t.descriptors[d];
  // Read from the key rather than from the flags, because the single-level flag may be cleared
  // just below while the descriptor stays a whole one.
  const bool wholeDescriptor = (desc.key & 0xF) == kWholeClass;

  // 1. Half-block mode for small single-level 2D textures without border.
  bool chain = true;
  if ((r.flags & kTexSingleLevel) != 0 && r.dimension == 2 && r.width <= 256 && r.height <= 256 &&
      (r.flags & kTexBorder) == 0) {
    tm.firstHalf = Half::Upper;
    tm.otherHalf = Half::Lower;
    chain = false;
  } else {
    tm.firstHalf = Half::Whole;
    tm.otherHalf = Half::Whole;
    // A texture that does not qualify loses the flag, so no pieces are saved for it and markInUse
    // does not program it again.
    r.flags &= ~kTexSingleLevel;
  }
  const bool withBorder = (r.flags & kTexBorder) != 0;
  const std::uint32_t flags = (withBorder ? QL_TEXTURE_BLOCKS_BORDER : 0u) | (chain ? QL_TEXTURE_BLOCKS_CHAIN : 0u);
  // 2. The blocks it needs, an even count.
  std::uint64_t n = qlTextureBlocks(r.dimension, r.width, r.height, r.depth, bitsOf(r), flags);
  n += n & 1;
  // 3. Larger than texture memory: only 2D textures may go on, to be tiled.
  if (n > map.availableCount && (r.dimension != 2 || tm.disableChunk)) return kPlacementFailed;

  Placer placer(board, r, d);
  // Room for every block twice, once for each half.
  std::uint32_t list[2 * kBlocks];
  r.tiled = 0;
  bool fresh = true;
  if (!wholeDescriptor && n <= map.availableCount) {
    // 4. A shared descriptor's blocks, as the textures of its key use them.
    std::size_t entries = 0;
    // Upper halves are listed first, then lower ones. Whole blocks 3 and 9 give 3, 9, 3, 9: four
    // entries for n = 2, which is what the length test expects.
    for (unsigned b = 0; b < kBlocks; ++b) {
      if (testBit(map.available, b) && testBit(desc.upperBlocks, b)) list[entries++] = b;
    }
    for (unsigned b = 0; b < kBlocks; ++b) {
      if (testBit(map.available, b) && testBit(desc.lowerBlocks, b)) list[entries++] = b;
    }
    // An empty list means the first texture of this descriptor, which claims its own blocks below.
    if (entries != 0) {
      // A list of another length belongs to a texture of another block
      // count: its pieces would not fit.
      if (entries != 2 * n) return kPlacementFailed;
      placer.useList(list, entries);
      fresh = false;
    }
  }
  if (fresh) {
    // 5. A whole descriptor placed again gives its blocks back first.
    if (wholeDescriptor) releaseHalves(t, d);
    if (tm.forceChunk && r.dimension == 2 && r.width >= kTileEdge && r.height >= kTileEdge) {
      n = 2;
      r.tiled = 1;
    }
    // Two halves a block: n = 4 needs 8. The count is tested again afterwards because evictFor can
    // run out of candidates. This descriptor is excluded from the eviction.
    if (map.freeHalves < 2 * n) evictFor(board, static_cast<std::uint32_t>(n), static_cast<int>(d));
    if (map.freeHalves < 2 * n) return kPlacementFailed;
  }

  // 6. The pieces, each with its block.
  Layout layout{placer, r, tm.firstHalf, tm.otherHalf, r.bytesPerTexel};
  // A tiled texture is laid out as one 256 x 256 level with level code 8, without border or chain.
  const std::uint32_t w = r.tiled != 0 ? kTileEdge : r.width;
  const std::uint32_t h = r.tiled != 0 ? kTileEdge : r.height;
  const std::uint32_t code = r.tiled != 0 ? kTileLog2 : r.log2Size;
  switch (r.dimension) {
    case 1:
      layoutSmall1D(layout, w, 0, code);
      break;
    case 2:
      layout2D(layout, w, h, 0, code, withBorder && r.tiled == 0, chain && r.tiled == 0, -1);
      break;
    default:
      layout3D(layout, w, h, r.depth, 0, code, withBorder, chain);
      break;
  }
  if (placer.failed()) {
    placer.undo();
    return kPlacementFailed;
  }

  // 7. The pieces programmed.
  {
    EngineBracket bracket(board);
    const OglEngine engine(board.record->info);
    engine.write(texreg::kCommand, kCommandProgram);
    for (std::size_t i = 0; i < placer.count(); ++i) {
      const PlacedPiece& p = placer.pieces()[i];
      programPiece(board, d, static_cast<std::uint32_t>(p.block), p.piece, r, subSlot);
    }
    engine.write(texreg::kCommand, kCommandIdle);
  }
  // The shared table of pieces is overwritten by the next placement, so up to two are copied into
  // the record, from which markInUse programs them again.
  if ((r.flags & kTexSingleLevel) != 0) {
    r.savedPieceCount = static_cast<std::uint32_t>(std::min<std::size_t>(placer.count(), 2));
    for (std::uint32_t i = 0; i < r.savedPieceCount; ++i) {
      r.savedPieces[i] = placer.pieces()[i].piece;
      r.savedBlocks[i] = static_cast<std::uint32_t>(placer.pieces()[i].block);
    }
  }
  return r.tiled != 0 ? kPlacedTiled : 0;
}

// ---- Freeing and eviction ----

void freeSubSlots(OglBoard& board, unsigned d, std::uint32_t mask, bool evicting) {
  // Frees the textures whose first sub-slot is in the mask. With `evicting` the modified marks of
  // the whole descriptor go first, whatever the mask says, so contents still wanted must have been
  // read before.
  TextureTables& t = tablesOf(board);
  Descriptor& desc = t.descriptors[d];
  DescriptorStatus& st = t.status[d];
  EngineBracket bracket(board);
  const OglEngine engine(board.record->info);
  engine.write(texreg::kCommand, kCommandProgram);
  if (evicting) {
    for (SubSlotStatus& s : st.subSlots) s.flags &= ~kStatusModified;
    st.modified = 0;
  }
  auto lower = [](std::uint8_t& count) {
    // Stops at 0, as an unsigned byte would wrap to 255.
    if (count > 0) --count;
  };
  for (unsigned s = 0; s < kSubSlots; ++s) {
    // A pattern is stored only at a texture's first sub-slot; the others it covers have none and
    // are passed over.
    if (((mask >> s) & 1) == 0 || desc.patterns[s] == 0) continue;
    // The record must not go on naming a slot that another texture may take.
    if (TextureRecord* r = desc.records[s]) r->slot = kNoSlot;
    desc.occupancy &= ~desc.patterns[s];
    desc.patterns[s] = 0;
    desc.records[s] = nullptr;
    SubSlotStatus& status = st.subSlots[s];
    if ((status.flags & kStatusInUse) != 0) lower(st.inUse);
    if ((status.flags & kStatusModified) != 0) lower(st.modified);
    if ((status.flags & kStatusPriority) != 0) lower(st.prioritized);
    status.flags = 0;
    status.priority = 0;
    status.handle = 0;
    engine.write(texreg::kDescriptor, d << 8);
    engine.write(texreg::kPieceWord, s << 24);
    engine.write(texreg::kCommand, kCommandReleaseSubSlot);
  }
  // The blocks serve all textures of the descriptor, so they go back only when the last one has
  // left.
  if (desc.occupancy == 0) {
    engine.write(texreg::kDescriptor, d << 8);
    engine.write(texreg::kCommand, kCommandClearDescriptor);
    st = DescriptorStatus{};
    releaseHalves(t, d);
  }
  // Worked out again from the sub-slots, as the freed ones may have held the highest priority;
  // theirs was set to 0 above.
  desc.priority = 0;
  for (SubSlotStatus& s : st.subSlots) {
    desc.priority = std::max(desc.priority, s.priority);
    s.flags &= ~kStatusPriority;
  }
  st.prioritized = 0;
  // MRU eviction prefers the highest stamp, so this descriptor becomes an early choice.
  if (board.textures.mruMode) desc.stamp = kStampLimit;
  engine.write(texreg::kCommand, kCommandIdle);
}

namespace {

// Whether a place of the descriptor is kept for words still to be sent that
// may sample it: a retired record's, or one whose in-use mark was taken
// back while other contexts of its process had words waiting.
bool heldForWaitingWords(const OglBoard& board, const Descriptor& desc) {
  for (const TextureRecord* r : desc.records) {
    if (r == nullptr) continue;
    if (r->retired != 0) return true;
    if (r->released != 0 && awaitedSince(board, r->processId, r->releasedAt, r->releasedBy)) return true;
  }
  return false;
}

}  // namespace

// Evicts one descriptor at a time until two halves a block are free, and returns false when no
// candidate is left; what was evicted by then stays evicted. Descriptors in use, without blocks or
// held for waiting words are passed over.
bool evictFor(OglBoard& board, std::uint32_t blocks, int excluded) {
  TextureTables& t = tablesOf(board);
  const bool mru = board.textures.mruMode;
  while (t.blocks.freeHalves < 2 * blocks) {
    int best = -1;
    for (unsigned d = 0; d < kDescriptors; ++d) {
      const Descriptor& desc = t.descriptors[d];
      if (static_cast<int>(d) == excluded || desc.blockCount == 0 || t.status[d].inUse != 0 ||
          heldForWaitingWords(board, desc)) {
        continue;
      }
      if (best >= 0) {
        const Descriptor& b = t.descriptors[best];
        // Lowest priority first, then the oldest stamp, or the newest in MRU mode. With priorities
        // 1, 0, 0 and stamps 5, 9, 7 the third goes, in MRU mode the second. On equal stamps the
        // later descriptor wins.
        if (desc.priority > b.priority) continue;
        if (desc.priority == b.priority) {
          if (mru ? desc.stamp < b.stamp : desc.stamp > b.stamp) continue;
        }
      }
      best = static_cast<int>(d);
    }
    if (best < 0) return false;
    evictDescriptor(board, static_cast<unsigned>(best));
  }
  return true;
}

// Claims a block for the descriptor outside a texture placement. Returns -1 if the bank has none,
// without evicting.
std::int32_t claimWholeBlock(OglBoard& board, unsigned descriptor, unsigned bank, std::uint32_t owner) {
  TextureTables& t = tablesOf(board);
  const std::int32_t block = findBlock(t.blocks, bank, Half::Whole, owner);
  if (block >= 0) claim(t, descriptor, static_cast<unsigned>(block), Half::Whole, owner);
  return block;
}

// ---- Use stamps ----

void markInUse(OglBoard& board, unsigned d, unsigned s) {
  TextureManager& tm = board.textures;
  TextureTables& t = tablesOf(board);
  SubSlotStatus& status = t.status[d].subSlots[s];
  // A sub-slot already marked is neither counted nor stamped again, so the stamp tells when it was
  // first marked, not its latest use.
  if ((status.flags & kStatusInUse) != 0) return;
  status.flags |= kStatusInUse;
  ++t.status[d].inUse;
  t.descriptors[d].stamp = tm.useCounter++;
  // Halving the counter and all stamps together keeps their order, though neighbours may become
  // equal: 6 and 7 both become 3.
  if (tm.useCounter >= kStampLimit) {
    tm.useCounter /= 2;
    for (Descriptor& desc : t.descriptors) desc.stamp /= 2;
  }
  const TextureRecord* r = t.descriptors[d].records[s];
  // What follows is for single-level textures, whose saved pieces are programmed again each time
  // they are newly marked.
  if (r == nullptr || (r->flags & kTexSingleLevel) == 0 || r->savedPieceCount == 0) return;
  EngineBracket bracket(board);
  const OglEngine engine(board.record->info);
  engine.write(texreg::kCommand, kCommandProgram);
  for (std::uint32_t i = 0; i < r->savedPieceCount; ++i) programPiece(board, d, r->savedBlocks[i], r->savedPieces[i], *r, s);
  engine.write(texreg::kCommand, kCommandIdle);
}

void setMruMode(OglBoard& board, bool on) {
  TextureManager& tm = board.textures;
  if (tm.tables != nullptr && on != tm.mruMode) {
    // Stamps at the end of the range that is evicted first move to the other end, so those
    // descriptors stay first in line: 0 is the lowest for normal eviction, kStampLimit the highest
    // for MRU.
    const std::uint32_t from = on ? 0 : kStampLimit;
    const std::uint32_t to = on ? kStampLimit : 0;
    for (Descriptor& desc : tm.tables->descriptors) {
      if (desc.stamp == from) desc.stamp = to;
    }
  }
  tm.mruMode = on;
}

void evictAllTextures(OglBoard& board) {
  if (board.textures.tables == nullptr || board.textures.units == 0) return;
  TextureTables& t = tablesOf(board);
  for (unsigned d = 0; d < kDescriptors; ++d) {
    // Goes straight to freeSubSlots: marks of use are not looked at, and modified contents are not
    // read into the kernel copies as evictDescriptor does.
    if (t.descriptors[d].blockCount != 0) freeSubSlots(board, d, kAllSubSlots, true);
  }
}

}  // namespace qlkx
