// The texture-memory allocator through make resident: block counts, size
// classes, sub-slots, pieces with their banks, halves and piece words;
// shared descriptors; halves of one process; eviction by priority and use
// stamp; and a property test of random requests of two processes.
#include <bit>
#include <random>

#include "dsm/texture_blocks.h"
#include "texture_fixture.h"

namespace qltest {
namespace {

// Places textures through the kernel's allocator and compares its tables with each other and with
// the pieces programmed on the board. A texture is created first and then made resident, which
// gives it a slot, descriptor << 4 | sub-slot, or -1 when there is no room. Blocks are handed out
// in halves, each with a holder and an owning process, and the tests count free halves before and
// after a step to find leaks. Several tests write the tables directly to set up a full or foreign
// bank, and one walks through random requests, checking the tables after each.
class TextureAllocatorTest : public KxTextureTest {
 protected:
  // The pieces the board holds for a descriptor: (block, piece word).
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces(unsigned descriptor) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const board::TexturePiece& p : hw().texturePieces(descriptor)) out.emplace_back(p.block, p.pieceWord);
    return out;
  }
  // The fields do not overlap: z sits in the low bits, the level code from bit 16, log2 from bit
  // 20, the sub-slot from bit 24 and the dimension less one from bit 28. A 2D texture with code 6
  // and log2 6 in sub-slot 0 gives 0x10660000.
  static std::uint32_t word(std::uint32_t levelCode, std::uint32_t z, std::uint32_t log2, unsigned subSlot,
                            unsigned dimension) {
    return levelCode << 16 | z | log2 << 20 | subSlot << 24 | (dimension - 1) << 28;
  }

  // Texture memory of 5 blocks a bank, as if the units reserved the rest:
  // five single-level 1D textures (a whole descriptor and a whole block in
  // each bank each) fill it.
  static void shrinkMemory() {
    // Call this while no block is held: the counts are set outright, to blocks 0-4 and 64-68 with
    // two halves each. Clearing the availability bits does not change the counts, and
    // expectConsistent recounts the free halves.
    qlkx::BlockMap& map = tables().blocks;
    for (unsigned b = 0; b < qlkx::kBlocks; ++b) {
      if (b % 64 >= 5) map.available[b / 32] &= ~(1u << (b % 32));
    }
    map.availableCount = 10;
    map.freeHalves = 20;
  }
  static std::unique_ptr<ClientTexture> wholeDescriptorTexture(std::uint8_t seed) {
    return texture(1, 16, 0, 0, 1, 1, 0x40, seed);
  }

  // Every table agrees with every other: halves and maps, occupancy and
  // patterns, records and slots, status counts; no block is shared by two
  // processes; H counts the free halves.
  static void expectConsistent() {
    // A failed ASSERT leaves only this helper, not the test that called it. A caller that must
    // stop there wraps the call in ASSERT_NO_FATAL_FAILURE, as the random test does.
    const qlkx::TextureTables& t = tables();
    std::uint32_t freeCount = 0;
    for (unsigned b = 0; b < qlkx::kBlocks; ++b) {
      // The high 16 bits name the upper half's holder and the low 16 the lower half's, as
      // descriptor << 4, with 0xFFFF for free. So 0x0030FFFF means that descriptor 3 holds the
      // upper half and the lower is free.
      const std::uint32_t upper = t.blocks.halves[b] >> 16;
      const std::uint32_t lower = t.blocks.halves[b] & 0xFFFF;
      // Free halves of blocks that are not available stay out of the count, which is what lets
      // shrinkMemory take blocks away.
      if (qlkx::hasBit(t.blocks.available, b)) freeCount += (upper == 0xFFFF) + (lower == 0xFFFF);
      if (upper != 0xFFFF) {
        ASSERT_TRUE(qlkx::hasBit(t.descriptors[upper >> 4].upperBlocks, b)) << b;
      } else {
        ASSERT_EQ(t.blocks.upperOwner[b], qlkx::kNoProcess) << b;
      }
      if (lower != 0xFFFF) {
        ASSERT_TRUE(qlkx::hasBit(t.descriptors[lower >> 4].lowerBlocks, b)) << b;
      } else {
        ASSERT_EQ(t.blocks.lowerOwner[b], qlkx::kNoProcess) << b;
      }
      if (upper != 0xFFFF && lower != 0xFFFF) {
        ASSERT_EQ(t.blocks.upperOwner[b], t.blocks.lowerOwner[b]) << "block " << b << " serves two processes";
      }
    }
    ASSERT_EQ(t.blocks.freeHalves, freeCount);
    for (unsigned d = 0; d < qlkx::kDescriptors; ++d) {
      const qlkx::Descriptor& desc = t.descriptors[d];
      std::uint32_t occupancy = 0;
      unsigned inUse = 0, modified = 0;
      for (unsigned s = 0; s < qlkx::kSubSlots; ++s) {
        occupancy |= desc.patterns[s];
        ASSERT_EQ(desc.records[s] != nullptr, desc.patterns[s] != 0) << d << "/" << s;
        if (desc.records[s] != nullptr) {
          // A record and its place must name each other: sub-slot 2 of descriptor 3 holds the
          // record whose slot is 3 << 4 | 2 = 50.
          ASSERT_EQ(desc.records[s]->slot, static_cast<std::int32_t>(d << 4 | s));
        }
        inUse += (t.status[d].subSlots[s].flags & qlkx::kStatusInUse) != 0;
        modified += (t.status[d].subSlots[s].flags & qlkx::kStatusModified) != 0;
      }
      ASSERT_EQ(desc.occupancy, occupancy) << d;
      ASSERT_EQ(t.status[d].inUse, inUse) << d;
      ASSERT_EQ(t.status[d].modified, modified) << d;
      // The loop over blocks went from each half to its descriptor; this one goes from the
      // descriptor's bitmaps back to the halves. Both directions are needed, since either table
      // could keep an entry that the other has dropped.
      for (unsigned b = 0; b < qlkx::kBlocks; ++b) {
        if (qlkx::hasBit(desc.upperBlocks, b)) {
          ASSERT_EQ(t.blocks.halves[b] >> 16, d << 4) << d << " block " << b;
        }
        if (qlkx::hasBit(desc.lowerBlocks, b)) {
          ASSERT_EQ(t.blocks.halves[b] & 0xFFFF, d << 4) << d << " block " << b;
        }
      }
      const bool holds = std::any_of(std::begin(desc.upperBlocks), std::end(desc.upperBlocks), [](auto w) { return w; }) ||
                         std::any_of(std::begin(desc.lowerBlocks), std::end(desc.lowerBlocks), [](auto w) { return w; });
      ASSERT_EQ(holds, desc.blockCount != 0) << d;
    }
    // Finds records that still claim a slot which has since been emptied or given to another
    // texture; the loop over descriptors sees only the records that a slot points to.
    for (const qlkx::TextureRecord* head : t.buckets) {
      for (const qlkx::TextureRecord* r = head; r != nullptr; r = r->next) {
        if (r->slot != -1) {
          ASSERT_EQ(t.descriptors[r->slot >> 4].records[r->slot & 15], r);
        }
      }
    }
  }
};

TEST_F(TextureAllocatorTest, PlacementFollowsSizeFormatBorderAndLevels) {
  struct Case {
    const char* what;
    std::uint32_t dimension, w, h, d, format, levels;
    DWORD flags;
    bool force, disable;
    ULONG answer;
    std::int32_t subSlot;        // -1: no slot
    std::uint32_t sizeClass;
    // Counted in halves, so a texture in whole blocks takes twice its piece count (22 pieces, 44
    // halves), while one in half blocks takes one for each piece. The bordered 1024 x 1024 mixes
    // both: 44 + 2 = 46 halves in 24 pieces.
    std::uint32_t halvesTaken;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;  // empty: only counted
    std::size_t pieceCount;
  };
  // Level code and log2 both follow the larger side: 64 is 2 to the 6th, 128 to the 7th and 256 to
  // the 8th.
  const std::uint32_t l6 = word(6, 0, 6, 0, 2);
  const std::uint32_t l8 = word(8, 0, 8, 0, 2);
  const std::uint32_t l7 = word(7, 0, 7, 0, 2);
  const Case cases[] = {
      {"2D RGBA 64 x 64 with its chain", 2, 64, 64, 0, 1, 7, 0, false, false, 0, 0, 0, 4, {{0, l6}, {64, l6}}, 2},
      {"2D 2-byte 256 x 256", 2, 256, 256, 0, 5, 9, 0, false, false, 0, 0, 1, 8,
       {{0, l8}, {64, l8}, {1, l8}, {65, l8}}, 4},
      {"2D 1-byte 128 x 64", 2, 128, 64, 0, 9, 8, 0, false, false, 0, 0, 0, 4, {{0, l7}, {64, l7}}, 2},
      {"single level 128 x 128: halves", 2, 128, 128, 0, 1, 1, 0x40, false, false, 0, 0, 15, 2,
       {{0, l7}, {64, l7}}, 2},
      {"single level 512 x 512: whole blocks and a chain", 2, 512, 512, 0, 1, 1, 0x40, false, false, 0, 0, 15, 12, {},
       6},
      {"2D RGBA 1024 x 1024: 16 + 4 + 2", 2, 1024, 1024, 0, 1, 1, 0, false, false, 0, 0, 15, 44, {}, 22},
      {"with a border: 2 more in halves", 2, 1024, 1024, 0, 1, 1, 0x2, false, false, 0, 0, 15, 46, {}, 24},
      {"1D 8192 texels", 1, 8192, 0, 0, 1, 14, 0, false, false, 0, 0, 2, 4,
       {{0, word(13, 0, 13, 0, 1)}, {64, word(13, 0, 13, 0, 1)}}, 2},
      {"3D 1-byte 64 cubed", 3, 64, 64, 64, 9, 7, 0, false, false, 0, 0, 1, 4, {}, 2},
      {"3D RGBA 128 x 128 x 64: 16 bricks and 8", 3, 128, 128, 64, 1, 1, 0, false, false, 0, 0, 15, 48, {}, 24},
      {"FORCE_TEX_CHUNK: a tile", 2, 2048, 2048, 0, 1, 1, 0, true, false, 2, 0, 15, 4, {{0, l8}, {64, l8}}, 2},
      {"larger than memory", 2, 4096, 4096, 0, 1, 1, 0, false, false, 0, -1, 0, 0, {}, 0},
      {"larger than memory, tiled", 2, 4096, 4096, 0, 1, 1, 0, true, false, 2, 0, 15, 4, {}, 2},
      {"larger than memory, DISABLE_TEX_CHUNK", 2, 4096, 4096, 0, 1, 1, 0, true, true, 0, -1, 0, 0, {}, 0},
      {"3D larger than memory", 3, 256, 256, 128, 1, 1, 0, true, false, 0, -1, 0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both switches are set for each case because the manager keeps them between cases. Where both
    // are on, disableChunk wins and the texture gets no slot instead of a tile.
    manager().forceChunk = c.force;
    manager().disableChunk = c.disable;
    const std::uint32_t halves = freeHalves();
    auto t = texture(c.dimension, c.w, c.h, c.d, c.format, c.levels, c.flags, 1, false);
    ASSERT_EQ(create(*t), 0u);
    // Placed without loading its texels (make resident loads them).
    qlkx::TextureRecord& r = *record(*t);
    ASSERT_EQ(qlkx::allocateSlot(kx(), r), 0);
    const int placed = qlkx::placeTexture(kx(), r);
    // Failure and plain success both map to 0 here, so a failed placement is told apart only by
    // the slot compared next.
    EXPECT_EQ(placed == qlkx::kPlacedTiled ? 2u : 0u, c.answer);
    EXPECT_EQ(placed == qlkx::kPlacementFailed ? -1 : r.slot, c.subSlot);
    EXPECT_EQ(freeHalves(), halves - c.halvesTaken);
    if (c.subSlot >= 0) {
      // Descriptor 0 can be read directly because each case removes its texture, so the next
      // starts from empty tables. The low four bits of the key hold the size class.
      EXPECT_EQ(tables().descriptors[0].key & 0xF, c.sizeClass);
      EXPECT_EQ(pieces(0).size(), c.pieceCount);
      if (!c.pieces.empty()) {
        EXPECT_EQ(pieces(0), c.pieces);
      }
    }
    expectConsistent();
    remove(*t);
    // All halves must come back, or every later case would start with less memory and perhaps in
    // another descriptor.
    EXPECT_EQ(freeHalves(), halves);
    EXPECT_TRUE(pieces(0).empty());
  }
  EXPECT_TRUE(hw().streamFaults().empty());
}

TEST_F(TextureAllocatorTest, TheBlockCountIsTheDeviceModulesSizeCheck) {
  struct Case {
    std::uint32_t dimension, w, h, d, bits, flags;
    std::uint64_t blocks;
  };
  // Flag 2 adds the smaller levels: 2048 x 2048 at 32 bits takes 64 blocks without it and 64 + 16
  // + 4 + 2 = 86 with it. The last case shows that a 12-bit texel size counts as 0 blocks.
  const Case cases[] = {
      {2, 1024, 1024, 0, 32, 2, 22},  {2, 2048, 2048, 0, 32, 2, 86}, {2, 2048, 2048, 0, 32, 0, 64},
      {1, 4096, 0, 0, 8, 3, 2},       {2, 512, 512, 0, 8, 2, 2},     {2, 1024, 512, 0, 16, 3, 4 + 2 + 4},
      {3, 64, 64, 64, 32, 2, 8},      {3, 128, 64, 64, 8, 1, 2 + 2 * (2 + 2 + 2)},
      {2, 16, 16, 0, 12, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qlTextureBlocks(c.dimension, c.w, c.h, c.d, c.bits, c.flags), c.blocks)
        << c.dimension << "D " << c.w << "x" << c.h << "x" << c.d << " " << c.bits << " bits flags " << c.flags;
  }
}

TEST_F(TextureAllocatorTest, TexturesOfOneKeyShareTheirDescriptorsBlocks) {
  auto a = texture(2, 64, 64, 0, 1, 7);
  auto b = texture(2, 64, 64, 0, 1, 7, 0, 9);
  const INT first = place(*a);
  const std::uint32_t halves = freeHalves();
  const INT second = place(*b);
  // Slots 0 and 1 are sub-slots of the same descriptor 0, which is why the second placement takes
  // no halves.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(freeHalves(), halves) << "the second found the first's blocks";
  const auto programmed = pieces(0);
  // Each sub-slot has two pieces of its own, the first texture's at 0 and 1 and the second's at 2
  // and 3. They name the same blocks and differ in their piece words.
  ASSERT_EQ(programmed.size(), 4u);
  EXPECT_EQ(programmed[2].first, programmed[0].first);
  EXPECT_EQ(programmed[3].first, programmed[1].first);
  // Both keep their own texels.
  EXPECT_EQ(slotOp(2, first, a->message.handle), 1u);
  EXPECT_EQ(slotOp(2, second, b->message.handle), 1u);
  EXPECT_EQ(firstDifference(readBack(*a), a->keptImage()), -1);
  EXPECT_EQ(firstDifference(readBack(*b), b->keptImage()), -1);
  // A list of the descriptor's blocks of another length belongs to other
  // pieces: the placement fails and takes nothing.
  remove(*b);
  tables().descriptors[0].lowerBlocks[2] = 0;  // block 64's lower half no longer listed
  auto c = texture(2, 64, 64, 0, 1, 7, 0, 5);
  ASSERT_EQ(create(*c), 0u);
  // Make resident answers 0 even when the placement fails; the slot of -1 is what tells the
  // caller.
  EXPECT_EQ(makeResident(*c), 0u);
  EXPECT_EQ(c->message.slot, -1);
  EXPECT_EQ(freeHalves(), halves);
}

TEST_F(TextureAllocatorTest, AHalfBlockNeverServesTwoProcesses) {
  // Bank 0 is taken but for the lower half of block 0, whose upper half
  // another process holds.
  const std::uint32_t me = process();
  qlkx::BlockMap& map = tables().blocks;
  auto takeBank0 = [&](std::uint32_t upperOwner) {
    for (unsigned b = 0; b < 64; ++b) {
      // Descriptor 201 is a made-up holder: its own bitmaps list none of these blocks, so
      // expectConsistent would fail on this state and is not called here. Its half word is 201 <<
      // 4 = 0xC90.
      map.halves[b] = (201u << 4) << 16 | (b == 0 ? 0xFFFF : 201u << 4);
      map.upperOwner[b] = b == 0 ? upperOwner : me;
      map.lowerOwner[b] = b == 0 ? qlkx::kNoProcess : me;
    }
    // Bank 1 is wholly free with 2 * 64 halves, and bank 0 adds the one left in block 0, 129 in
    // all.
    map.freeHalves = 2 * 64 + 1;
  };
  takeBank0(me + 7);
  // A single-level texture takes an upper half (bank 1, block 64) and a
  // lower half in the other bank: block 0's is not its process's block.
  auto t = texture(2, 128, 128, 0, 1, 1, 0x40);
  ASSERT_EQ(create(*t), 0u);
  // The first piece finds an upper half in bank 1, but the second needs a lower half in bank 0,
  // where the only free one lies beside another process's half. The whole placement must then be
  // undone.
  EXPECT_EQ(makeResident(*t), 0u);
  EXPECT_EQ(t->message.slot, -1);
  EXPECT_EQ(map.freeHalves, 2u * 64 + 1) << "the failed placement gave its upper half back";
  // When the upper half is the caller's own, the lower half serves it.
  takeBank0(me);
  EXPECT_EQ(makeResident(*t), 0u);
  EXPECT_EQ(t->message.slot, 0);
  // 0 here means held by descriptor 0, as 0 << 4; a free half would read 0xFFFF.
  EXPECT_EQ(map.halves[0] & 0xFFFF, 0u);
  EXPECT_EQ(map.halves[64] >> 16, 0u);
  EXPECT_EQ(map.lowerOwner[0], me);
}

TEST_F(TextureAllocatorTest, AnUpperHalfIsNeverTakenBesideAnotherProcesssLowerHalf) {
  // Bank 0 is taken but for the upper half of block 0, whose lower half
  // another process holds. A single-level texture's first piece (an upper
  // half) must go to bank 1, and then its lower half finds no room in bank 0.
  const std::uint32_t me = process();
  qlkx::BlockMap& map = tables().blocks;
  auto takeBank0 = [&](std::uint32_t lowerOwner) {
    for (unsigned b = 0; b < 64; ++b) {
      // The mirror image of the previous test: block 0 now has its upper half free and its lower
      // half held, so the rule is tried on the first piece instead of the second.
      map.halves[b] = (b == 0 ? 0xFFFFu : 201u << 4) << 16 | (201u << 4);
      map.upperOwner[b] = b == 0 ? qlkx::kNoProcess : me;
      map.lowerOwner[b] = b == 0 ? lowerOwner : me;
    }
    map.freeHalves = 2 * 64 + 1;
  };
  takeBank0(me + 7);
  auto t = texture(2, 128, 128, 0, 1, 1, 0x40);
  ASSERT_EQ(create(*t), 0u);
  EXPECT_EQ(makeResident(*t), 0u);
  EXPECT_EQ(t->message.slot, -1);
  // A check of the upper half alone would take it, as it is free; the owner of the other half has
  // to be looked at too.
  EXPECT_EQ(map.halves[0] >> 16, 0xFFFFu) << "block 0's upper half stays free";
  EXPECT_EQ(map.freeHalves, 2u * 64 + 1);
  // Beside the caller's own lower half, the upper half serves it.
  takeBank0(me);
  EXPECT_EQ(makeResident(*t), 0u);
  EXPECT_EQ(t->message.slot, 0);
  // This time the first piece goes into bank 0, beside the caller's own half, which leaves the
  // second its lower half in bank 1.
  EXPECT_EQ(map.halves[0] >> 16, 0u);
  EXPECT_EQ(map.upperOwner[0], me);
}

TEST_F(TextureAllocatorTest, MakingAResidentTextureResidentAgainTakesNoMoreBlocks) {
  struct Case {
    const char* name;
    std::uint32_t dimension, w, h, format, levels;
    DWORD flags;
  };
  const Case cases[] = {
      {"shared descriptor", 2, 64, 64, 1, 7, 0},
      {"whole descriptor", 1, 16, 0, 1, 1, 0x40},
      {"half blocks", 2, 128, 128, 1, 1, 0x40},
      {"large 2D", 2, 512, 512, 1, 10, 0},
  };
  // The cases go through different ways of holding blocks, since each could take a second set when
  // the request is repeated. Reading the texels back afterwards shows that the repeats did not
  // spoil them either.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = texture(c.dimension, c.w, c.h, 0, c.format, c.levels, c.flags);
    const INT slot = place(*t);
    ASSERT_NE(slot, -1);
    const std::uint32_t halves = freeHalves();
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(makeResident(*t), 0u);
      EXPECT_EQ(t->message.slot, slot);
      EXPECT_EQ(freeHalves(), halves);
    }
    EXPECT_EQ(slotOp(2, slot, t->message.handle), 1u);
    EXPECT_EQ(firstDifference(readBack(*t), t->keptImage()), -1);
    expectConsistent();
    remove(*t);
  }
}

TEST_F(TextureAllocatorTest, MarkingInUseReprogramsTheSavedPiecesOfASingleLevelTexture) {
  // The pieces programmed: (block, piece word).
  auto pieceWrites = [] {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // The board keeps the block number until it is written again, so each piece word belongs to
    // the last block seen. The starting value would expose a piece word written before any block
    // was chosen.
    std::uint32_t block = 0xFFFFFFFF;
    for (const auto& [r, value] : cpuWrites()) {
      if (r == qlkx::texreg::kBlock) block = value;
      if (r == qlkx::texreg::kPieceWord) out.emplace_back(block, value);
    }
    return out;
  };
  struct Case {
    const char* name;
    std::uint32_t w, levels;
    DWORD flags;
    bool reprogrammed;
  };
  for (const Case& c : {Case{"single level", 128, 1, 0x40, true}, Case{"mipmapped", 64, 7, 0, false}}) {
    SCOPED_TRACE(c.name);
    auto t = texture(2, c.w, c.w, 0, 1, c.levels, c.flags);
    ASSERT_EQ(create(*t), 0u);
    hw().clearLog();
    ASSERT_EQ(makeResident(*t), 0u);
    const auto placed = pieceWrites();
    // Without this check an empty list of placed pieces would equal an empty list of reprogrammed
    // ones, and the test would pass having shown nothing.
    ASSERT_FALSE(placed.empty());
    hw().clearLog();
    EXPECT_EQ(slotOp(0, t->message.slot, t->message.handle), 1u);
    if (c.reprogrammed) {
      // The first two pieces are the ones kept.
      const auto kept = std::vector(placed.begin(), placed.begin() + std::min<std::ptrdiff_t>(2, std::ssize(placed)));
      EXPECT_EQ(pieceWrites(), kept);
    } else {
      EXPECT_TRUE(pieceWrites().empty());
    }
    // Already in use: nothing again.
    hw().clearLog();
    // Operation 0 only reprograms on the step from unused to in use, so the log must stay empty
    // the second time.
    EXPECT_EQ(slotOp(0, t->message.slot, t->message.handle), 1u);
    EXPECT_TRUE(pieceWrites().empty());
    // Operation 1 ends the use that operation 0 began, before the texture is removed.
    slotOp(1, t->message.slot, t->message.handle);
    remove(*t);
  }
}

TEST_F(TextureAllocatorTest, FreeingASubSlotMarksTheDescriptorMostRecentInMruMode) {
  for (const bool mru : {false, true}) {
    SCOPED_TRACE(mru ? "MRU" : "LRU");
    qlkx::setMruMode(kx(), mru);
    auto a = texture(2, 64, 64, 0, 1, 7);
    auto b = texture(2, 64, 64, 0, 1, 7, 0, 9);
    const INT first = place(*a);
    const INT second = place(*b);
    ASSERT_EQ(first >> 4, second >> 4);
    // One use gives the descriptor a real stamp, so the two outcomes differ: least recent mode
    // must keep it, the other replaces it with 0x7FFFFFFF. The first texture stays in place, so
    // freeing the second does not free the descriptor.
    slotOp(0, first, a->message.handle);
    slotOp(1, first, a->message.handle);
    const std::uint32_t used = tables().descriptors[first >> 4].stamp;
    remove(*b);
    EXPECT_EQ(tables().descriptors[first >> 4].stamp, mru ? 0x7FFFFFFFu : used);
    remove(*a);
  }
  // The mode belongs to the board, not to the textures, so it is set back after the loop.
  qlkx::setMruMode(kx(), false);
}

TEST_F(TextureAllocatorTest, EvictionTakesTheLowestPriorityThenTheStampThenTheHigherIndex) {
  // Five textures fill memory; a sixth needs one of them to go.
  struct Case {
    const char* what;
    std::array<WORD, 5> priorities;
    std::array<int, 5> useOrder;  // the order of their last use (-1: never used)
    bool mru;
    unsigned inUse;  // mask of textures kept in use
    int evicted;     // -1: none, the sixth fails
  };
  // Each row settles one step of the choice. In the first, textures 1 and 3 share the lowest
  // priority 3 and the higher index goes. With use order {2, 0, 4, 1, 3}, texture 1 was used first
  // and goes in LRU mode, and texture 2 was used last and goes in MRU mode.
  const Case cases[] = {
      {"lowest priority", {9, 3, 7, 3, 8}, {-1, -1, -1, -1, -1}, false, 0, 3},
      {"least recently used", {5, 5, 5, 5, 5}, {2, 0, 4, 1, 3}, false, 0, 1},
      {"most recently used", {5, 5, 5, 5, 5}, {2, 0, 4, 1, 3}, true, 0, 2},
      {"equal: the higher index", {5, 5, 5, 5, 5}, {-1, -1, -1, -1, -1}, false, 0, 4},
      {"priority before the stamp", {1, 5, 5, 5, 5}, {4, 0, 1, 2, 3}, false, 0, 0},
      {"never one in use", {1, 2, 3, 4, 5}, {-1, -1, -1, -1, -1}, false, 0b00011, 2},
      {"all in use: nothing goes", {1, 2, 3, 4, 5}, {-1, -1, -1, -1, -1}, false, 0b11111, -1},
  };
  shrinkMemory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qlkx::setMruMode(kx(), c.mru);
    std::vector<std::unique_ptr<ClientTexture>> textures;
    for (int i = 0; i < 5; ++i) {
      textures.push_back(wholeDescriptorTexture(static_cast<std::uint8_t>(i)));
      textures.back()->message.priority = c.priorities[static_cast<std::size_t>(i)];
      // Texture i must land in descriptor i, or the expected index would not name the right
      // victim.
      ASSERT_EQ(place(*textures.back()), i << 4);
    }
    // Each use is ended at once, so it leaves a stamp but no texture in use. Textures marked -1
    // match no round and keep the stamp they got when placed.
    for (int order = 0; order < 5; ++order) {
      for (int i = 0; i < 5; ++i) {
        if (c.useOrder[static_cast<std::size_t>(i)] != order) continue;
        ClientTexture& t = *textures[static_cast<std::size_t>(i)];
        slotOp(0, t.message.slot, t.message.handle);
        slotOp(1, t.message.slot, t.message.handle);
      }
    }
    // These uses are not ended and come after the stamps, so the textures are still in use when
    // the sixth asks for room.
    for (int i = 0; i < 5; ++i) {
      if ((c.inUse >> i) & 1) slotOp(0, textures[static_cast<std::size_t>(i)]->message.slot, textures[i]->message.handle);
    }
    auto sixth = wholeDescriptorTexture(77);
    ASSERT_EQ(create(*sixth), 0u);
    makeResident(*sixth);
    for (int i = 0; i < 5; ++i) {
      // Checks all five, so a second texture evicted without need fails as well. With -1 expected,
      // none may have lost its slot.
      EXPECT_EQ(record(*textures[static_cast<std::size_t>(i)])->slot == -1, i == c.evicted) << i;
    }
    EXPECT_EQ(sixth->message.slot != -1, c.evicted >= 0);
    expectConsistent();
    for (auto& t : textures) remove(*t);
    remove(*sixth);
  }
}

TEST_F(TextureAllocatorTest, StampsAreHalvedInOrderAtTheLimit) {
  auto a = texture(2, 64, 64, 0, 1, 7);
  auto b = wholeDescriptorTexture(2);
  const INT slotA = place(*a);
  const INT slotB = place(*b);
  // Three stamps are left below the limit. Ending a use takes none, which is why the second use of
  // the first texture gets 0x7FFFFFFE.
  manager().useCounter = 0x7FFFFFFC;
  slotOp(0, slotA, a->message.handle);  // 0x7FFFFFFC
  slotOp(0, slotB, b->message.handle);  // 0x7FFFFFFD
  slotOp(1, slotA, a->message.handle);
  slotOp(0, slotA, a->message.handle);  // 0x7FFFFFFE: the counter reaches the limit
  // Reaching 0x7FFFFFFF halves the counter and all stamps together, so later stamps do not fall
  // behind old ones. The two stamps become 0x3FFFFFFF and 0x3FFFFFFE and keep their order.
  EXPECT_EQ(manager().useCounter, 0x7FFFFFFFu / 2);
  EXPECT_EQ(tables().descriptors[slotA >> 4].stamp, 0x7FFFFFFEu / 2);
  EXPECT_EQ(tables().descriptors[slotB >> 4].stamp, 0x7FFFFFFDu / 2);
  EXPECT_LT(tables().descriptors[slotB >> 4].stamp, tables().descriptors[slotA >> 4].stamp);
  // The MRU switch trades stamp 0 for the largest.
  tables().descriptors[slotA >> 4].stamp = 0;
  qlkx::setMruMode(kx(), true);
  EXPECT_EQ(tables().descriptors[slotA >> 4].stamp, 0x7FFFFFFFu);
  qlkx::setMruMode(kx(), false);
  EXPECT_EQ(tables().descriptors[slotA >> 4].stamp, 0u);
}

TEST_F(TextureAllocatorTest, EvictionReadsModifiedTexturesIntoTheirKernelCopyFirst) {
  shrinkMemory();
  std::vector<std::unique_ptr<ClientTexture>> textures;
  for (int i = 0; i < 5; ++i) {
    textures.push_back(wholeDescriptorTexture(static_cast<std::uint8_t>(i)));
    place(*textures.back());
  }
  // The five textures are alike but for their texels, so the highest index is the one to go.
  ClientTexture& victim = *textures[4];
  // Operation 2 marks the texture as modified, so its texels in texture memory have to be read
  // back before its blocks are given away.
  ASSERT_EQ(slotOp(2, victim.message.slot, victim.message.handle), 1u);
  const std::vector<std::byte> kept = victim.keptImage();
  // The client's own images change; texture memory still holds the old.
  std::fill(victim.image.begin(), victim.image.end(), std::byte{0x11});
  auto sixth = wholeDescriptorTexture(77);
  place(*sixth);
  ASSERT_EQ(record(victim)->slot, -1);
  EXPECT_EQ(firstDifference(readBack(victim), kept), -1) << "the evicted texture's texels were kept";
}

TEST_F(TextureAllocatorTest, RandomRequestsOfTwoProcessesKeepTheTablesConsistent) {
  // A fixed seed and plain remainders instead of library distributions let a failing step be run
  // again.
  std::mt19937 random(20240611);
  shrinkMemory();  // so that eviction comes often
  const std::uint32_t processes[2] = {process(), process() + 1};
  std::vector<std::unique_ptr<ClientTexture>> textures[2];
  int placed = 0;
  int refused = 0;
  for (int step = 0; step < 400; ++step) {
    const int p = static_cast<int>(random() % 2);
    qlp::setCurrentProcess(processes[p]);
    auto& mine = textures[p];
    const unsigned action = random() % 10;
    if (action < 3 || mine.empty()) {
      const std::uint32_t dimension = 1 + random() % 3;
      const std::uint32_t format = 1 + random() % 12;
      // Sides stay at 32 for 3D and 256 for the rest, and h and d never exceed w. That keeps
      // requests small enough to fit the shrunken memory at times, so the run has both placements
      // and refusals.
      const std::uint32_t log2 = dimension == 3 ? random() % 6 : random() % 9;
      const std::uint32_t w = 1u << log2;
      const std::uint32_t h = dimension >= 2 ? 1u << (random() % (log2 + 1)) : 0;
      const std::uint32_t d = dimension == 3 ? 1u << (random() % (log2 + 1)) : 0;
      const DWORD flags = (random() % 4 == 0 ? 0x40 : 0) | (random() % 4 == 0 ? 0x2 : 0);
      // Flag 0x40 goes with a single level. Otherwise the count runs up to the full chain, for
      // example at most 7 levels for a width of 64.
      const std::uint32_t levels = (flags & 0x40) != 0 ? 1 : 1 + random() % (log2 + 1);
      mine.push_back(texture(dimension, w, h, d, format, levels, flags, static_cast<std::uint8_t>(step)));
      mine.back()->message.priority = static_cast<WORD>(random() % 4);
      EXPECT_EQ(create(*mine.back()), 0u);
    } else {
      const std::size_t index = random() % mine.size();
      ClientTexture& t = *mine[index];
      switch (action) {
        case 3:
        case 4:
          makeResident(t);
          ++(t.message.slot != -1 ? placed : refused);
          break;
        case 5:
          remove(t);
          mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(index));
          break;
        case 6:
        case 7:
          // Operations 0 to 3 are sent without pairing each use with its end, so textures stay in
          // use or modified for many steps and eviction meets them in every mix.
          if (qlkx::TextureRecord* r = record(t); r != nullptr && r->slot != -1) slotOp(random() % 4, r->slot, t.message.handle, random() % 8);
          break;
        case 8:
          readBack(t);
          break;
        default:
          // Only action 9 gets here. One time in eight the process gives up all its textures at
          // once, and the client's list is emptied to match; otherwise it ends the use of one
          // resident texture.
          if (random() % 8 == 0) {
            QlTextureReleaseProcessPacket release{};
            release.processId = processes[p];
            send<QLCMD_TEXTURE_RELEASE_PROCESS>(client_, release);
            mine.clear();
          } else if (qlkx::TextureRecord* r = record(t); r != nullptr && r->slot != -1) {
            slotOp(1, r->slot, t.message.handle);
          }
          break;
      }
    }
    // Checked after every step so that the number printed is that of the request that broke the
    // tables.
    ASSERT_NO_FATAL_FAILURE(expectConsistent()) << "step " << step;
  }
  // Switches back before the second process ends, so the one that ends is not the current one. Its
  // textures must leave the shared tables without disturbing the first process's.
  qlp::setCurrentProcess(processes[0]);
  qlp::endProcess(processes[1]);
  expectConsistent();
  EXPECT_TRUE(hw().streamFaults().empty());
  // Guards the test itself: if sizes or memory change so that nearly nothing is placed or nothing
  // is refused, the steps above would pass without exercising eviction.
  EXPECT_GT(placed, 40) << "the sequence placed textures";
  EXPECT_GT(refused, 0) << "and ran out of room";
}

}  // namespace
}  // namespace qltest
