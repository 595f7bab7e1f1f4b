// Hardware accumulation in texture memory: the tiles of the accumulation
// texture, glAccum sequences on the engine (the weight and the draws,
// copies and fills of each list), the strips, the texels read back, and
// creations that fail.
#include <bit>
#include <cmath>

#include "gl/gl.h"
#include "qlp/board/frame_buffer.h"
#include "qlp/board/stream.h"
#include "texture_fixture.h"

namespace qltest {
namespace {

// A test calls hw().clearLog(), runs one accumulation operation, then takes listWrites() apart
// with countOf, last, drawsOf and copiesOf. Without the clearing, listWrites() could find the
// start of an earlier operation's list in the log.
class HardwareAccumulationTest : public KxTextureTest {
 protected:
  qlkx::KernelContext& context() { return *contextOf(client_); }
  const qlkx::AccumulationTiles& tiles() { return tables().accumulation; }
  // Counts every write to the register, also those that repeat the value already there, so one
  // write per fill or strip end gives the number of those.
  static std::size_t countOf(const Writes& writes, std::uint32_t reg) {
    return static_cast<std::size_t>(
        std::count_if(writes.begin(), writes.end(), [&](const auto& w) { return w.first == reg; }));
  }
  // Returns 0xDEADBEEF when the register was not written at all, so that a missing write is not
  // mistaken for a written zero.
  static std::uint32_t last(const Writes& writes, std::uint32_t reg) {
    std::uint32_t value = 0xDEADBEEF;
    for (const auto& w : writes) {
      if (w.first == reg) value = w.second;
    }
    return value;
  }
  // The writes of the operation's list, as it lies in the board's block C
  // (up to the fence the pool put behind it); empty when the last
  // operation built none.
  Writes listWrites() {
    const std::vector<std::uint32_t> executedWords = hw().executedWords();
    const std::uint32_t d = static_cast<std::uint32_t>(tiles().slot) >> 4;
    // The two headers that open a list, with their data. A header holds its number of data words
    // in bits 27 and up: 0x08CE1200 is one word for register 0xCE1200. The executed words are
    // searched for this because block C keeps its old contents: if the operation ran nothing, the
    // list lying there is a stale one and must not be decoded.
    const std::uint32_t start[] = {0x08CE1200, d << 8, 0x08CE120C, 0};
    if (std::search(executedWords.begin(), executedWords.end(), std::begin(start), std::end(start)) ==
        executedWords.end()) {
      return {};
    }
    const auto* words = reinterpret_cast<const std::uint32_t*>(info().dmaBlocks[kDmaBlockC]->systemAddress);
    std::size_t n = 0;
    // Only headers are tested, as each step skips a header and its data words: 0x08CE1200 >> 27 is
    // 1, so n moves on by 2. A zero among the data, such as the one for 0xCE120C, therefore does
    // not end the walk. The walk stops at a zero header, at register 0x2D407C or at a header with
    // any of bits 24 to 26 set.
    while (words[n] != 0 && (words[n] & QL_DSM_REGISTER_MASK) != 0x2D407C && (words[n] & 0x07000000) == 0) {
      n += 1 + (words[n] >> 27);
    }
    Writes out;
    // Decoding gives one register and value for each data word and drops the headers, so a check
    // on a header's own bits has to use executedWords() instead.
    for (const board::RegWrite& w : board::decode(std::span(words, n))) out.emplace_back(w.reg, w.value);
    return out;
  }
  // Walks the chain of every bucket and counts the records that belong to no process, which is how
  // the accumulation texture is entered.
  static std::size_t accumulationRecords() {
    std::size_t count = 0;
    for (const qlkx::TextureRecord* head : tables().buckets) {
      for (const qlkx::TextureRecord* r = head; r != nullptr; r = r->next) count += r->processId == qlkx::kNoProcess;
    }
    return count;
  }
};

// Creates and frees three layouts, then creates one more and evicts everything around it. The bank
// of a tile follows from its column and row, with 64 blocks to a bank, so neighbours sideways and
// up or down lie in different banks.
TEST_F(HardwareAccumulationTest, TheScreenIsTiledOnBanksLikeACheckerboardWithASpareTileAndNeverEvicted) {
  struct Case {
    const char* what;
    std::uint32_t across, down, width, height;
    std::uint32_t textureHeight;
    std::uint32_t spareX, spareY;
  };
  // Tiles are 256 pixels square. 5 across end at 1280 in a width of 2048, so the spare fits to
  // their right. 4 across fill 1024, but 3 down end at 768 and leave a row below. 4 by 4 fill 1024
  // x 1024 completely, so the height doubles to 2048 and the spare starts at 1024.
  const Case cases[] = {
      {"1280 x 1024: the spare tile right of the first row", 5, 4, 2048, 1024, 1024, 1280, 0},
      {"1024 x 768: below the first column", 4, 3, 1024, 1024, 1024, 0, 768},
      {"1024 x 1024: in a texture twice as high", 4, 4, 1024, 1024, 2048, 0, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(qlkx::createAccumulationTiles(kx(), c.across, c.down, c.width, c.height), 1u);
    const std::int32_t slot = tiles().slot;
    const unsigned d = static_cast<unsigned>(slot) >> 4;
    const std::uint32_t count = c.across * c.down;
    EXPECT_EQ(tiles().count, count);
    EXPECT_EQ(tiles().width, c.width);
    EXPECT_EQ(tiles().height, c.textureHeight);
    EXPECT_EQ(tiles().spareX, c.spareX);
    EXPECT_EQ(tiles().spareY, c.spareY);
    // Each tile takes a whole block, which is two halves. The 20 tiles of the first case and the
    // spare take 42, so 214 of the 256 stay free.
    EXPECT_EQ(freeHalves(), 256u - 2 * (count + 1));
    const std::vector<board::TexturePiece> pieces = hw().texturePieces(d);
    ASSERT_EQ(pieces.size(), count + 1);
    // Exact because the widths are powers of two: bit_width(2048) is 12, which gives 11.
    const std::uint32_t log2Width = std::bit_width(c.width) - 1;
    // Checks one tile against the block map and the piece on the board. Both 16-bit halves of the
    // map entry must name descriptor d, and the piece word carries the low four bits of the slot,
    // whose upper bits are the descriptor.
    auto expectTile = [&](std::uint32_t block, std::uint32_t i, std::uint32_t j, const board::TexturePiece& piece) {
      EXPECT_EQ(block / 64, (i ^ j) & 1) << i << "," << j;
      EXPECT_EQ(tables().blocks.halves[block], (d << 4) << 16 | d << 4) << "a whole block";
      EXPECT_EQ(piece.block, block);
      EXPECT_EQ(piece.pieceWord, log2Width << 20 | log2Width << 16 | 1u << 28 | (slot & 15u) << 24);
    };
    for (std::uint32_t i = 0; i < c.down; ++i) {
      // Blocks and pieces are in row order: with 5 across, row 1 and column 2 is index 7, and (1 ^
      // 2) & 1 puts it in the second bank, at block 64 or above.
      for (std::uint32_t j = 0; j < c.across; ++j) expectTile(tiles().blocks[i * c.across + j], i, j, pieces[i * c.across + j]);
    }
    // The spare is the last piece, after the count tiles, and keeps to the same bank pattern by
    // its own position: (1280, 0) is column 5 of row 0, so the second bank.
    expectTile(tiles().spareBlock, c.spareY / 256, c.spareX / 256, pieces[count]);
    EXPECT_EQ(tables().status[d].inUse, 1u);
    // Freed inside the loop so that the next case starts again from 256 free halves, which its own
    // count relies on.
    qlkx::freeAccumulationTiles(kx());
    EXPECT_EQ(accumulationRecords(), 0u);
    EXPECT_EQ(freeHalves(), 256u);
  }

  ASSERT_EQ(qlkx::createAccumulationTiles(kx(), 5, 4, 2048, 1024), 1u);
  const std::int32_t slot = tiles().slot;
  const unsigned d = static_cast<unsigned>(slot) >> 4;
  // The record is looked up under kNoProcess and -1, not under a client's process and texture.
  const qlkx::TextureRecord* r = qlkx::findRecord(kx(), qlkx::kNoProcess, -1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->slot, slot);
  EXPECT_EQ(manager().allocations, 0u) << "no process owns it";

  // Eviction for all of memory takes every texture but not the tiles.
  auto a = texture(2, 64, 64, 0, 1, 7);
  auto b = texture(1, 64, 0, 0, 9, 7);
  place(*a);
  place(*b);
  // All blocks are asked for, which cannot succeed while the tiles hold 21 of them, so the result
  // is false although both client textures lose their slots.
  EXPECT_FALSE(qlkx::evictFor(kx(), qlkx::kBlocks, -1));
  EXPECT_EQ(record(*a)->slot, -1);
  EXPECT_EQ(record(*b)->slot, -1);
  EXPECT_EQ(tiles().slot, slot);
  EXPECT_EQ(r->slot, slot);
  // 20 tiles and the spare.
  EXPECT_EQ(hw().texturePieces(d).size(), 21u);

  qlkx::freeAccumulationTiles(kx());
  EXPECT_EQ(accumulationRecords(), 0u);
  EXPECT_EQ(tiles().count, 0u);
  EXPECT_TRUE(hw().texturePieces(d).empty());
}

// The draws of an operation's list, in order: the alpha and blend code each
// draws the texture at, from where in it, into which configuration.
struct Draw {
  float alpha;
  std::uint32_t blend;
  float firstS;  // the texture coordinates at the first vertex
  float firstT;
  // Compares the floats exactly, so the expected alphas must be the very values the code computes.
  bool operator==(const Draw&) const = default;
};
// GoogleTest finds this by its name and the argument's namespace, and a failed comparison then
// prints the fields instead of raw bytes.
void PrintTo(const Draw& d, std::ostream* out) {
  *out << "{alpha " << d.alpha << ", blend " << d.blend << ", from " << d.firstS << ", " << d.firstT << "}";
}

// Alpha and blend are registers that hold their value, so they are carried from write to write and
// a draw gets whatever was set last. The -1 shows up in a draw made before any alpha was written.
std::vector<Draw> drawsOf(const Writes& writes) {
  std::vector<Draw> draws;
  float alpha = -1;
  std::uint32_t blend = 0;
  bool begun = false;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const auto [reg, value] = writes[i];
    if (reg == 0xCA310C) alpha = std::bit_cast<float>(value);
    if (reg == 0xD21110) blend = value & 0xF;
    if (reg == 0xCB0020) begun = true;
    // Only the first vertex after 0xCB0020 makes an entry; clearing begun skips the rest of the
    // strip. T is the write that follows S, hence the check that there is one.
    if (reg == 0xCA3040 && begun && i + 1 < writes.size()) {
      draws.push_back({alpha, blend, std::bit_cast<float>(value), std::bit_cast<float>(writes[i + 1].second)});
      begun = false;
    }
  }
  return draws;
}

// A copy of the frame buffer into the texture: from, size, to.
using Copy = std::array<std::uint32_t, 3>;
// The write to 0xB3CC00 completes a copy; source and size keep their last values if a later copy
// does not set them again. Positions are x << 16 | y and sizes width << 16 | height.
std::vector<Copy> copiesOf(const Writes& writes) {
  std::vector<Copy> copies;
  Copy c{};
  for (const auto& [reg, value] : writes) {
    if (reg == 0xB3C010) c[0] = value;
    if (reg == 0xB3C008) c[1] = value;
    if (reg == 0xB3CC00) {
      c[2] = value;
      copies.push_back(c);
    }
  }
  return copies;
}

// Runs each operation and compares the new weight and the draws, copies and fills with those
// expected. The texture holds the sum divided by the weight, so that scaling the sum needs no
// drawing.
TEST_F(HardwareAccumulationTest, GlAccumSequencesSetTheWeightAndDrawCopyAndFillAsTheyNeed) {
  ASSERT_EQ(qlkx::createAccumulationTiles(kx(), 5, 4, 2048, 1024), 1u);
  // One piece, 46 x 61 at (100, 200): the spare tile at (1280, 0).
  const qlkx::Box area{100, 200, 146, 261};
  const std::uint32_t at = 100u << 16 | 200;
  const std::uint32_t size = 46u << 16 | 61;
  const std::uint32_t spare = 1280u << 16;
  // The texture is laid out like the screen, so a load copies the area to the same coordinates.
  const Copy load{at, size, at};
  // An operation that has to draw into the frame buffer first saves the area in the spare tile,
  // and restore puts it back opaque at the end.
  const Copy keep{at, size, spare};
  const Draw restore{1.0f, 0, 1280, 0};
  struct Step {
    ULONG op;
    float value;
    float weight;  // after
    std::vector<Draw> draws;
    std::vector<Copy> copies;
    std::size_t fills;
  };
  struct Sequence {
    const char* what;
    std::vector<Step> steps;
  };
  // Accumulating draws the old texture at old weight / new weight: 0.25 / 0.5 is 0.5, and 1 / (1 +
  // 2) is a third. A return draws at value times weight: 2.0 * 0.5 is 1, 2.5 takes passes of 1, 1
  // and 0.5, and a negative product is held at 0. From weight 0 there is no old texture to draw,
  // so accumulating 0.5 is a plain load and adding -0.25 only fills. Accumulating 0 builds no
  // list, and operation 0 sets the weight back to 0.
  const Sequence sequences[] = {
      {"load, accumulate, return",
       {{GL_LOAD, 0.25f, 0.25f, {}, {load}, 0},
        {GL_ACCUM, 0.25f, 0.5f, {{0.5f, 5, 100, 200}, restore}, {keep, load}, 0},
        {GL_RETURN, 2.0f, 0.5f, {{1.0f, 0, 100, 200}}, {}, 0}}},
      {"accumulating to 1 and past it, copied back each time",
       {{GL_LOAD, 0.5f, 0.5f, {}, {load}, 0},
        {GL_ACCUM, 0.5f, 1.0f, {{0.5f, 5, 100, 200}, restore}, {keep, load}, 0},
        {GL_ACCUM, 2.0f, 3.0f, {{1.0f / 3.0f, 5, 100, 200}, restore}, {keep, load}, 0},
        {GL_RETURN, 1.0f / 3.0f, 3.0f, {{1.0f, 0, 100, 200}}, {}, 0}}},
      {"a return above 1 adds the texture in passes", {{GL_LOAD, 1.0f, 1.0f, {}, {load}, 0},
        {GL_RETURN, 2.5f, 1.0f, {{1.0f, 0, 100, 200}, {1.0f, 1, 100, 200}, {0.5f, 1, 100, 200}}, {}, 0}}},
      {"a return below 0 draws black", {{GL_LOAD, 1.0f, 1.0f, {}, {load}, 0},
        {GL_RETURN, -1.0f, 1.0f, {{0.0f, 0, 100, 200}}, {}, 0}}},
      {"mult only scales the weight",
       {{GL_LOAD, 1.0f, 1.0f, {}, {load}, 0}, {GL_MULT, -0.5f, -0.5f, {}, {}, 0},
        {GL_RETURN, -1.0f, -0.5f, {{0.5f, 0, 100, 200}}, {}, 0}}},
      {"add: white taken in", {{GL_LOAD, 0.5f, 0.5f, {}, {load}, 0},
        {GL_ADD, 0.5f, 1.0f, {{0.5f, 5, 100, 200}, restore}, {keep, load}, 1}}},
      {"add and accumulate to nothing", {{0, 0.0f, 0.0f, {}, {}, 0},
        {GL_ADD, -0.25f, -0.25f, {restore}, {keep, load}, 1},
        {0, 0.0f, 0.0f, {}, {}, 0},
        {GL_ACCUM, 0.5f, 0.5f, {}, {load}, 0},
        {GL_ACCUM, 0.0f, 0.5f, {}, {}, 0}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    // Reset for each sequence only; within one, every step builds on the weight and the texture
    // the step before it left.
    context().accumWeight = 0.0f;
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
      const Step& s = sequence.steps[i];
      SCOPED_TRACE(i);
      // Both are set before each step, so that finding them 0 afterwards proves the operation
      // cleared them, also when it built no list.
      context().drawnSince = 1;
      context().accumSecondFlag = 1;
      hw().clearLog();
      qlkx::accumulateInHardware(kx(), context(), s.op, s.value, area);
      const Writes writes = listWrites();
      EXPECT_FLOAT_EQ(context().accumWeight, s.weight);
      EXPECT_EQ(drawsOf(writes), s.draws);
      EXPECT_EQ(copiesOf(writes), s.copies);
      EXPECT_EQ(countOf(writes, 0xB24800), s.fills);
      EXPECT_EQ(context().accumSecondFlag, 0u);
      EXPECT_EQ(context().drawnSince, 0u);
    }
  }
  EXPECT_TRUE(hw().streamFaults().empty());
}

// Looks at the list itself: its opening writes, its vertices, how a wide area is split and how
// rectangles are clipped to the 1280 x 1024 screen.
TEST_F(HardwareAccumulationTest, TheListDrawsStripsOnPixelEdgesAsContextZeroAPieceAtATime) {
  ASSERT_EQ(qlkx::createAccumulationTiles(kx(), 5, 4, 2048, 1024), 1u);
  DsmPrivateContext& p = *client_.record;
  // The values differ from each other so that each can be recognised in the list. The colour mask
  // and the draw enable mask arrive combined: 0x00FF00FF & 0xFFFF0000 is the 0x00FF0000 written to
  // 0xA0084C.
  p.writeModeValue = 0x12345678;
  p.readModeValue = 0x0000A000;
  p.texModeWord = 0xFFFFFFFF;
  p.colorMaskValue = 0x00FF00FF;
  p.drawEnableMask = 0xFFFF0000;
  p.vertexModeRegister = 0xFF0E1234;  // a count and reserved bits that the header does not take
  context().accumWeight = 1.0f;
  hw().clearLog();
  qlkx::accumulateInHardware(kx(), context(), GL_RETURN, 1.0f, qlkx::Box{100, 200, 146, 1100});
  const std::uint32_t d = static_cast<std::uint32_t>(tiles().slot) >> 4;
  const std::uint32_t s = static_cast<std::uint32_t>(tiles().slot) & 15;
  const Writes writes = listWrites();
  // Stops the test here if the list is shorter, since the next line copies 15 writes from it.
  ASSERT_GE(writes.size(), 15u);
  const Writes head(writes.begin(), writes.begin() + 15);
  // The sizes appear as logarithms, 11 for the width of 2048 and 10 for the height of 1024. The
  // slot is split: d names the descriptor, s goes into bits 24 to 27 of the piece word.
  EXPECT_EQ(head, (Writes{{0xCE1200, d << 8},
                          {0xCE120C, 0},
                          {0xCE1204, 0xF8000003 | 0x0080CED8},
                          {0xCE1214, 11u << 20 | 10u << 16 | 11u << 8 | 10u << 4},
                          {0xCE1400, 1u << 28 | s << 24 | 11u << 20 | 11u << 16},
                          {0xCE1208, 0},
                          {0xCE1210, 0},
                          {0xA00858, 0},
                          {0xA00818, 0},
                          {0xA00808, 0x12345678},
                          {0xA0080C, 0x0000A000},
                          {0xA00808, 0x12345678},
                          {0xA0084C, 0x00FF0000},
                          {0xCB0008, 0x200500},
                          {0xCB0010, 0}}));
  // The sphere-map group keeps its register with two data words.
  const std::vector<std::uint32_t> words = hw().executedWords();
  // The count replaces the upper bits of the client's value: 2 << 27 is 0x10000000, which with
  // 0x0E1234 gives 0x100E1234. Passed on unchanged, 0xFF0E1234 would announce 31 data words.
  EXPECT_NE(std::find(words.begin(), words.end(), 0x100E1234u), words.end());
  EXPECT_EQ(std::find(words.begin(), words.end(), 0xFF0E1234u), words.end());
  // Strips every 20 pixels from column 100 to the edge after column 145,
  // from row 200 to the edge below the screen's last row, on the pixels'
  // edges; each corner takes the texel coordinates of the pixel inside it.
  std::vector<std::array<float, 4>> vertices;
  for (std::size_t i = 0; i + 4 < writes.size(); ++i) {
    // Each vertex is found by its S write. T follows it, and the position comes four and five
    // writes after S.
    if (writes[i].first == 0xCA3040) {
      vertices.push_back({std::bit_cast<float>(writes[i].second), std::bit_cast<float>(writes[i + 1].second),
                          std::bit_cast<float>(writes[i + 4].second), std::bit_cast<float>(writes[i + 5].second)});
    }
  }
  // Columns go from 100 in steps of 20, and the last is cut to the area's edge at 146. The bottom
  // of 1100 is cut to 1024. Positions lie half a pixel before the texture coordinates, so 100 is
  // drawn at 99.5.
  EXPECT_EQ(vertices, (std::vector<std::array<float, 4>>{{100, 200, 99.5f, 199.5f},
                                                         {100, 1024, 99.5f, 1023.5f},
                                                         {120, 200, 119.5f, 199.5f},
                                                         {120, 1024, 119.5f, 1023.5f},
                                                         {140, 200, 139.5f, 199.5f},
                                                         {140, 1024, 139.5f, 1023.5f},
                                                         {146, 200, 145.5f, 199.5f},
                                                         {146, 1024, 145.5f, 1023.5f}}));
  EXPECT_EQ(countOf(writes, 0xCA0800), 1u) << "the strip ends";
  EXPECT_EQ(*info().hwContext.currentContext, context().hwContext) << "the engine is the context's again";

  // An accumulation of 300 x 60 pixels works in the buffer GL reads, in two
  // pieces, each kept in the spare tile and drawn back.
  hw().clearLog();
  // The spare tile holds 256 x 256 pixels, so 300 columns become 256 from 100 and 44 from 356. The
  // return before left the weight at 1, so the old texture is drawn at 1 / (1 + 1) = 0.5.
  qlkx::accumulateInHardware(kx(), context(), GL_ACCUM, 1.0f, qlkx::Box{100, 200, 400, 260});
  const Writes accumulated = listWrites();
  // The client's write mode with bits 12 to 15 replaced by those of its read mode: 0x12345678
  // becomes 0x1234A678.
  const std::uint32_t readBuffer = (0x12345678u & ~0xF000u) | 0xA000;
  EXPECT_EQ(copiesOf(accumulated), (std::vector<Copy>{{100u << 16 | 200, 256u << 16 | 60, 1280u << 16},
                                                      {100u << 16 | 200, 256u << 16 | 60, 100u << 16 | 200},
                                                      {356u << 16 | 200, 44u << 16 | 60, 1280u << 16},
                                                      {356u << 16 | 200, 44u << 16 | 60, 356u << 16 | 200}}));
  EXPECT_EQ(drawsOf(accumulated), (std::vector<Draw>{{0.5f, 5, 100, 200}, {1.0f, 0, 1280, 0}, {0.5f, 5, 356, 200},
                                                     {1.0f, 0, 1280, 0}}));
  // The list ends with the client's own read mode in place.
  EXPECT_EQ(last(accumulated, 0xA0080C), 0x0000A000u);
  // Past the list's head, every configuration names the read buffer.
  for (const auto& [reg, value] : Writes(accumulated.begin() + 11, accumulated.end())) {
    if (reg == 0xA00808) {
      EXPECT_TRUE(value == readBuffer || value == ((readBuffer & 0xF8E09FFF) | 0x209000)) << std::hex << value;
    }
    if (reg == 0xA0084C) {
      EXPECT_EQ(value, 0xFFFFFFFFu);
    }
  }
  // A load copies the part of its rectangle on the screen.
  hw().clearLog();
  qlkx::accumulateInHardware(kx(), context(), GL_LOAD, 0.5f, qlkx::Box{-5, 1000, 21, 1200});
  // Cut to columns 0 to 20 and rows 1000 to 1023, so 21 x 24 from (0, 1000), which packs to plain
  // 1000.
  EXPECT_EQ(copiesOf(listWrites()), (std::vector<Copy>{{1000u, 21u << 16 | 24, 1000u}}));
  // A rectangle off the screen does nothing.
  hw().clearLog();
  // Column 1300 is right of the last one, 1279, so nothing is left after clipping.
  qlkx::accumulateInHardware(kx(), context(), GL_LOAD, 0.5f, qlkx::Box{1300, 0, 1400, 10});
  EXPECT_TRUE(listWrites().empty());
  EXPECT_TRUE(hw().streamFaults().empty());
}

// The texels of a rectangle read back through the texel port: the pixels
// the engine copied there.
TEST_F(HardwareAccumulationTest, TheTexelsReadBackAreThePixelsCopiedIn) {
  ASSERT_EQ(qlkx::createAccumulationTiles(kx(), 5, 4, 2048, 1024), 1u);
  // The columns cross the tile edge at 256, so each row is read from two tiles, which lie in
  // different banks.
  const qlkx::Box area{250, 10, 260, 13};
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) hw().frameBuffer().setColourPixel(1, 250 + x, 10 + y, 0x010203 * (x + 10 * y));
  }
  client_.record->writeModeValue = 7 << 16 | 0x8000;
  client_.record->readModeValue = 7 << 16 | 0x8000;
  qlkx::accumulateInHardware(kx(), context(), GL_LOAD, 1.0f, area);
  std::vector<std::uint32_t> texels(30);
  ASSERT_TRUE(qlkx::readAccumulationTexels(kx(), area, texels));
  // Texels come row by row, 10 to a row, so index i is x + 10 * y. Each pixel has its own colour,
  // up to 0x1D3A57 for 29; the top byte is left out of the comparison.
  for (std::uint32_t i = 0; i < 30; ++i) EXPECT_EQ(texels[i] & 0xFFFFFF, 0x010203 * i) << i;
}

// Makes creation fail at different points and checks after each that records, halves and pool
// memory are as they were. Every block must undo its own preparation before expectNothing, or that
// would be counted as a leftover.
TEST_F(HardwareAccumulationTest, AFailedCreationLeavesNothingBehind) {
  const std::size_t memory = qlp::kernelAllocations(kOglTag);
  const std::uint32_t halves = freeHalves();
  auto expectNothing = [&] {
    EXPECT_EQ(accumulationRecords(), 0u);
    EXPECT_EQ(tiles().count, 0u);
    EXPECT_EQ(freeHalves(), halves);
    EXPECT_EQ(qlp::kernelAllocations(kOglTag), memory);
  };
  {
    SCOPED_TRACE("no descriptor");
    for (qlkx::Descriptor& d : tables().descriptors) d.occupancy = 1;
    EXPECT_EQ(qlkx::createAccumulationTiles(kx(), 5, 4, 2048, 1024), 0u);
    for (qlkx::Descriptor& d : tables().descriptors) d.occupancy = 0;
    expectNothing();
  }
  {
    SCOPED_TRACE("too many tiles");
    // 72 tiles and the spare would need 73 of the 128 blocks, so it is the number of tiles that is
    // refused, not a lack of memory.
    EXPECT_EQ(qlkx::createAccumulationTiles(kx(), 9, 8, 4096, 2048), 0u);
    expectNothing();
  }
  {
    SCOPED_TRACE("not enough halves, every texture in use");
    // Memory of 2 blocks a bank; two textures of a block in each bank leave
    // nothing.
    qlkx::BlockMap& map = tables().blocks;
    // The whole map is saved because the bits and both counts are changed by hand below and have
    // to agree with each other.
    const qlkx::BlockMap whole = map;
    for (unsigned b = 0; b < qlkx::kBlocks; ++b) {
      // Leaves blocks 0, 1, 64 and 65, so 4 blocks and 8 halves. Each word of the mask covers 32
      // blocks: block 66 is bit 2 of word 2.
      if (b % 64 >= 2) map.available[b / 32] &= ~(1u << (b % 32));
    }
    map.availableCount = 4;
    map.freeHalves = 8;
    std::vector<std::unique_ptr<ClientTexture>> textures;
    for (int i = 0; i < 2; ++i) {
      textures.push_back(texture(1, 16, 0, 0, 1, 1, 0x40, static_cast<std::uint8_t>(i)));
      const INT slot = place(*textures.back());
      slotOp(0, slot, textures.back()->message.handle);
    }
    const std::uint32_t before = freeHalves();
    ASSERT_EQ(before, 0u);
    EXPECT_EQ(qlkx::createAccumulationTiles(kx(), 2, 2, 512, 512), 0u);
    // Checked one by one here, as expectNothing compares with the free halves from before the two
    // textures were placed.
    EXPECT_EQ(accumulationRecords(), 0u);
    EXPECT_EQ(freeHalves(), before);
    for (auto& t : textures) remove(*t);
    // Restored only after the textures are removed, so that their removal works on the map they
    // were placed in.
    map = whole;
    QlTextureReleaseProcessPacket release{};
    release.processId = process();
    // Has to come before expectNothing, which compares the pool memory with the amount taken
    // before this process had any textures here.
    send<QLCMD_TEXTURE_RELEASE_PROCESS>(client_, release);
    expectNothing();
  }
  {
    SCOPED_TRACE("a bank without a whole block");
    qlkx::BlockMap& map = tables().blocks;
    // The upper half of every block in the second bank is taken and the lower one, 0xFFFF, stays
    // free. That leaves 192 free halves, far more than the 10 that 2 x 2 tiles and a spare need,
    // but the tiles at (0, 1) and (1, 0) find no whole block in their bank.
    for (unsigned b = 64; b < 128; ++b) map.halves[b] = (250u << 4) << 16 | 0xFFFF;
    map.freeHalves -= 64;
    EXPECT_EQ(qlkx::createAccumulationTiles(kx(), 2, 2, 512, 512), 0u);
    EXPECT_EQ(accumulationRecords(), 0u);
    // The blocks of the first bank are untouched, so a creation that fails on the second bank must
    // not keep any from the first.
    EXPECT_EQ(freeHalves(), halves - 64);
    for (unsigned b = 64; b < 128; ++b) map.halves[b] = 0xFFFFFFFF;
    map.freeHalves += 64;
    expectNothing();
  }
  // With room, it works.
  EXPECT_EQ(qlkx::createAccumulationTiles(kx(), 2, 2, 512, 512), 1u);
}

}  // namespace
}  // namespace qltest
