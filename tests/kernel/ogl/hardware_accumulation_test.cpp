// Hardware accumulation in texture memory: the tiles of the accumulation
// texture, glAccum sequences through the operation (the weight, the factor
// and the sections of the stream), and creations that fail.
#include <bit>
#include <cmath>

#include "gl/gl.h"
#include "qlp/board/stream.h"
#include "texture_fixture.h"

namespace qltest {
namespace {

class HardwareAccumulationTest : public KxTextureTest {
 protected:
  qlkx::KernelContext& context() { return *contextOf(client_); }
  const qlkx::AccumulationTiles& tiles() { return tables().accumulation; }
  static std::size_t countOf(const Writes& writes, std::uint32_t reg) {
    return static_cast<std::size_t>(
        std::count_if(writes.begin(), writes.end(), [&](const auto& w) { return w.first == reg; }));
  }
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
    const std::uint32_t start[] = {0x08CE1200, d << 8, 0x08CE120C, 0};
    if (std::search(executedWords.begin(), executedWords.end(), std::begin(start), std::end(start)) ==
        executedWords.end()) {
      return {};
    }
    const auto* words = reinterpret_cast<const std::uint32_t*>(info().dmaBlocks[kDmaBlockC]->systemAddress);
    std::size_t n = 0;
    while (words[n] != 0 && (words[n] & QL_DSM_REGISTER_MASK) != 0x2D407C && (words[n] & 0x07000000) == 0) {
      n += 1 + (words[n] >> 27);
    }
    Writes out;
    for (const board::RegWrite& w : board::decode(std::span(words, n))) out.emplace_back(w.reg, w.value);
    return out;
  }
  static std::size_t accumulationRecords() {
    std::size_t count = 0;
    for (const qlkx::TextureRecord* head : tables().buckets) {
      for (const qlkx::TextureRecord* r = head; r != nullptr; r = r->next) count += r->processId == qlkx::kNoProcess;
    }
    return count;
  }
};

TEST_F(HardwareAccumulationTest, TheScreenIsTiledOnBanksLikeACheckerboardAndNeverEvicted) {
  ASSERT_EQ(qlkx::createAccumulationTiles(kx(), 5, 4, 2048, 1024), 1u);
  const std::int32_t slot = tiles().slot;
  const unsigned d = static_cast<unsigned>(slot) >> 4;
  EXPECT_EQ(tiles().count, 20u);
  EXPECT_EQ(tiles().width, 2048u);
  EXPECT_EQ(tiles().height, 1024u);
  EXPECT_EQ(freeHalves(), 256u - 40u);
  const std::vector<board::TexturePiece> pieces = hw().texturePieces(d);
  ASSERT_EQ(pieces.size(), 20u);
  for (unsigned i = 0; i < 4; ++i) {
    for (unsigned j = 0; j < 5; ++j) {
      const std::uint32_t block = tiles().blocks[i * 5 + j];
      EXPECT_EQ(block / 64, (i ^ j) & 1) << i << "," << j;
      EXPECT_EQ(tables().blocks.halves[block], (d << 4) << 16 | d << 4) << "a whole block";
      EXPECT_EQ(pieces[i * 5 + j].block, block);
      EXPECT_EQ(pieces[i * 5 + j].pieceWord, 11u << 20 | 11u << 16 | 1u << 28 | (slot & 15u) << 24);
    }
  }
  EXPECT_EQ(tables().status[d].inUse, 1u);
  const qlkx::TextureRecord* r = qlkx::findRecord(kx(), qlkx::kNoProcess, -1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->slot, slot);
  EXPECT_EQ(manager().allocations, 0u) << "no process owns it";

  // Eviction for all of memory takes every texture but not the tiles.
  auto a = texture(2, 64, 64, 0, 1, 7);
  auto b = texture(1, 64, 0, 0, 9, 7);
  place(*a);
  place(*b);
  EXPECT_FALSE(qlkx::evictFor(kx(), qlkx::kBlocks, -1));
  EXPECT_EQ(record(*a)->slot, -1);
  EXPECT_EQ(record(*b)->slot, -1);
  EXPECT_EQ(tiles().slot, slot);
  EXPECT_EQ(r->slot, slot);
  EXPECT_EQ(hw().texturePieces(d).size(), 20u);

  qlkx::freeAccumulationTiles(kx());
  EXPECT_EQ(accumulationRecords(), 0u);
  EXPECT_EQ(tiles().count, 0u);
  EXPECT_TRUE(hw().texturePieces(d).empty());
}

TEST_F(HardwareAccumulationTest, GlAccumSequencesSetTheWeightTheFactorAndTheStreamsSections) {
  ASSERT_EQ(qlkx::createAccumulationTiles(kx(), 5, 4, 2048, 1024), 1u);
  struct Step {
    ULONG op;
    float value;
    bool drawnBefore;
    float weight;  // after
    float factor;  // -1: no draw
    ULONG blend;
    bool copy;
    bool stream;
  };
  struct Sequence {
    const char* what;
    std::vector<Step> steps;
  };
  const Sequence sequences[] = {
      {"load, accumulate below 1, return",
       {{GL_LOAD, 0.25f, false, 0.25f, -1, 0, true, true},
        {GL_ACCUM, 0.25f, false, 0.5f, 0.5f, 5, true, true},
        {GL_RETURN, 2.0f, true, 0.5f, 1.0f, 0, false, true}}},
      {"accumulating to 1 and past it",
       {{GL_LOAD, 0.5f, false, 0.5f, -1, 0, true, true},
        {GL_ACCUM, 0.5f, false, 1.0f, 0.5f, 5, false, true},
        {GL_ACCUM, 2.0f, false, 3.0f, 1.0f, 1, true, true}}},
      {"return with nothing drawn draws nothing",
       {{GL_LOAD, 1.0f, false, 1.0f, -1, 0, true, true}, {GL_RETURN, 1.0f, false, 1.0f, -1, 0, false, false}}},
      {"mult only scales the weight",
       {{GL_LOAD, 1.0f, false, 1.0f, -1, 0, true, true}, {GL_MULT, 0.5f, true, 0.5f, -1, 0, false, false},
        {GL_RETURN, 1.0f, true, 0.5f, 0.5f, 0, false, true}}},
      {"add draws nothing here", {{GL_ADD, 0.5f, true, 0.0f, -1, 0, false, false}}},
      {"load over a weight", {{GL_ACCUM, 2.0f, false, 2.0f, -1, 1, true, true}, {GL_LOAD, 0.5f, false, 0.5f, -1, 0, true, true}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.what);
    context().accumWeight = 0.0f;
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
      const Step& s = sequence.steps[i];
      SCOPED_TRACE(i);
      context().drawnSince = s.drawnBefore ? 1 : 0;
      context().accumSecondFlag = 1;
      hw().clearLog();
      qlkx::operateAccumulation(kx(), context(), 100, 200, 145, 260, s.op, s.value);
      const Writes writes = listWrites();
      EXPECT_FLOAT_EQ(context().accumWeight, s.weight);
      EXPECT_EQ(countOf(writes, 0xCE1200) != 0, s.stream);
      EXPECT_EQ(countOf(writes, 0xCB0020), s.factor >= 0 ? 1u : 0u);
      if (s.factor >= 0) {
        EXPECT_FLOAT_EQ(std::bit_cast<float>(last(writes, 0xCA310C)), s.factor);
        EXPECT_EQ(last(writes, 0xD21110), s.blend | 0x240);
      }
      EXPECT_EQ(countOf(writes, 0xB3CC00), s.copy ? 1u : 0u);
      EXPECT_EQ(context().accumSecondFlag, 0u);
      if (s.stream) {
        EXPECT_EQ(context().drawnSince, 0u);
      }
    }
  }
}

TEST_F(HardwareAccumulationTest, TheStreamDrawsStripsAsContextZeroAndCopiesTheRectangleBack) {
  ASSERT_EQ(qlkx::createAccumulationTiles(kx(), 5, 4, 2048, 1024), 1u);
  DsmPrivateContext& p = *client_.record;
  p.writeModeValue = 0x12345678;
  p.texModeWord = 0xFFFFFFFF;
  p.vertexModeRegister = 0xFF0E1234;  // a count and reserved bits that the header does not take
  context().accumWeight = 1.0f;
  context().drawnSince = 1;
  hw().clearLog();
  qlkx::operateAccumulation(kx(), context(), 100, 200, 145, 1100, GL_ACCUM, 0.5f);
  const std::uint32_t d = static_cast<std::uint32_t>(tiles().slot) >> 4;
  const std::uint32_t s = static_cast<std::uint32_t>(tiles().slot) & 15;
  const Writes writes = listWrites();
  ASSERT_GE(writes.size(), 13u);
  const Writes head(writes.begin(), writes.begin() + 13);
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
                          {0xA0080C, 0x12345678},
                          {0xCB0008, 0x200500},
                          {0xCB0010, 0}}));
  // The sphere-map group keeps its register with two data words.
  const std::vector<std::uint32_t> words = hw().executedWords();
  EXPECT_NE(std::find(words.begin(), words.end(), 0x100E1234u), words.end());
  EXPECT_EQ(std::find(words.begin(), words.end(), 0xFF0E1234u), words.end());
  // Strips every 20 pixels, from x 100 to 145, down to the screen's last
  // row: x 100, 120, 140 and 145, each at y 200 and 1023.
  std::vector<std::pair<float, float>> vertices;
  for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
    if (writes[i].first == 0xCA2200) {
      vertices.emplace_back(std::bit_cast<float>(writes[i].second), std::bit_cast<float>(writes[i + 1].second));
    }
  }
  EXPECT_EQ(vertices, (std::vector<std::pair<float, float>>{
                          {100, 200}, {100, 1023}, {120, 200}, {120, 1023}, {140, 200}, {140, 1023}, {145, 200}, {145, 1023}}));
  // m + c = 1.5: no copy back. A load copies the clipped rectangle.
  EXPECT_EQ(countOf(writes, 0xB3CC00), 0u);
  hw().clearLog();
  qlkx::operateAccumulation(kx(), context(), -5, 1000, 20, 1200, GL_LOAD, 0.5f);
  const Writes load = listWrites();
  EXPECT_EQ(last(load, 0xA00808), (0x12345678u & 0xF8E09FFF) | 0x209000);
  EXPECT_EQ(last(load, 0xB3C010), 1000u);
  EXPECT_EQ(last(load, 0xB3C008), 21u << 16 | 24);
  EXPECT_EQ(last(load, 0xB3CC00), 1000u);
  // The engine belongs to the context again.
  EXPECT_EQ(*info().hwContext.currentContext, context().hwContext);
  // A rectangle off the screen does nothing.
  hw().clearLog();
  qlkx::operateAccumulation(kx(), context(), 1300, 0, 1400, 10, GL_LOAD, 0.5f);
  EXPECT_TRUE(listWrites().empty());
  EXPECT_TRUE(hw().streamFaults().empty());
}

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
    EXPECT_EQ(qlkx::createAccumulationTiles(kx(), 9, 8, 4096, 2048), 0u);
    expectNothing();
  }
  {
    SCOPED_TRACE("not enough halves, every texture in use");
    // Memory of 2 blocks a bank; two textures of a block in each bank leave
    // nothing.
    qlkx::BlockMap& map = tables().blocks;
    const qlkx::BlockMap whole = map;
    for (unsigned b = 0; b < qlkx::kBlocks; ++b) {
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
    EXPECT_EQ(accumulationRecords(), 0u);
    EXPECT_EQ(freeHalves(), before);
    for (auto& t : textures) remove(*t);
    map = whole;
    QlTextureReleaseProcessPacket release{};
    release.processId = process();
    send<QLCMD_TEXTURE_RELEASE_PROCESS>(client_, release);
    expectNothing();
  }
  {
    SCOPED_TRACE("a bank without a whole block");
    qlkx::BlockMap& map = tables().blocks;
    for (unsigned b = 64; b < 128; ++b) map.halves[b] = (250u << 4) << 16 | 0xFFFF;
    map.freeHalves -= 64;
    EXPECT_EQ(qlkx::createAccumulationTiles(kx(), 2, 2, 512, 512), 0u);
    EXPECT_EQ(accumulationRecords(), 0u);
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
