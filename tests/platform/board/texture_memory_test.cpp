// The board's texture memory: texels through the port with mode, lane
// order and mask; border texels apart; the release commands; the units'
// reserved blocks and busy bits; the texture unit's twins and the reset at
// 0x249000; copies from the frame buffer.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "qlp/board/frame_buffer.h"

namespace qltest {
namespace {

using namespace qlp::board;

class TextureMemoryTest : public BoardTest {
 protected:
  // The port set up to write (or read) a level of a descriptor's sub-slot.
  void select(std::uint32_t descriptor, std::uint32_t subSlot, std::uint32_t level, std::uint32_t z = 0) {
    write(0x4E1408, descriptor << 8);
    write(0x4E1404, subSlot << 24 | level << 16 | z);
  }
  std::uint32_t texel(unsigned x, unsigned y, bool border = false) { return board->texel(5, 2, 3, 0, x, y, border); }
};

TEST_F(TextureMemoryTest, PortWritesTexelsUnderTheLaneOrderAndReadsThemBack) {
  select(5, 2, 3);
  // Two-byte texels packed two to a word, bytes of each half swapped.
  write(0x600C08, 32u << 16 | 0x2400 | 1u << 24);
  write(0x64303C, 0x4E4E4E4E);
  write(0x600C10, 4 | 7u << 16);
  write(0x660000, 0x11223344);
  write(0x600C2C, 0x80000000);  // the next word holds one texel
  write(0x660000, 0xAABBCCDD);
  write(0x660000, 0x55667788);  // the mask was for one word only
  EXPECT_EQ(texel(4, 7), 0x2211u);
  EXPECT_EQ(texel(5, 7), 0x4433u);
  EXPECT_EQ(texel(6, 7), 0xBBAAu);
  EXPECT_EQ(texel(7, 7), 0u);
  EXPECT_EQ(texel(8, 7), 0x6655u);
  EXPECT_EQ(texel(9, 7), 0x8877u);

  // Read in a burst under the same order: the words come back as written.
  write(0x600C0C, 32u << 16 | 0x2000 | 1u << 24);
  write(0x6A0C08, 0x4E4E4E4E);
  write(0x600C14, 4 | 7u << 16);
  write(0x600C5C, 0);
  EXPECT_EQ(read(0x660000), 0x11223344u);
  EXPECT_EQ(read(0x660000), 0xAABB0000u);
  EXPECT_EQ(read(0x660000), 0x55667788u);

  // Four-byte texels, one a word, under 0x39: the top byte stays, the other
  // three turn round.
  write(0x600C08, 32u << 16 | 0x9400);
  write(0x64303C, 0x39393939);
  write(0x600C10, 0);
  write(0x660000, 0x44332211);
  EXPECT_EQ(texel(0, 0), 0x44112233u);
  // Border texels (mode 34) lie apart from the image's.
  write(0x600C08, 34u << 16 | 0x9400);
  write(0x600C10, 0);
  write(0x660000, 0x01020304);
  EXPECT_EQ(texel(0, 0), 0x44112233u);
  EXPECT_EQ(texel(0, 0, true), 0x01040302u);
}

TEST_F(TextureMemoryTest, ReleaseCommandsDropTexelsAndPieces) {
  write(0x600C08, 32u << 16 | 0xF400);
  for (std::uint32_t subSlot : {1u, 2u}) {
    select(5, subSlot, 3);
    write(0x4E1000, 40 + subSlot);
    write(0x4E101C, 6);
    write(0x600C10, 0);
    write(0x660000, 0x100 + subSlot);
  }
  select(6, 1, 3);
  write(0x4E101C, 6);
  write(0x600C10, 0);
  write(0x660000, 0x601);
  ASSERT_EQ(board->texturePieces(5).size(), 2u);
  EXPECT_EQ(board->texturePieces(5)[1], (TexturePiece{5, 42, 2u << 24 | 3u << 16}));
  // Command 26 releases the sub-slot the piece word names.
  write(0x4E1408, 5u << 8);
  write(0x4E1404, 2u << 24);
  write(0x4E101C, 26);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 0, 0), 0u);
  EXPECT_EQ(board->texel(5, 1, 3, 0, 0, 0), 0x101u);
  EXPECT_EQ(board->texturePieces(5).size(), 1u);
  // Command 30 clears the descriptor.
  write(0x4E101C, 30);
  EXPECT_EQ(board->texel(5, 1, 3, 0, 0, 0), 0u);
  EXPECT_TRUE(board->texturePieces(5).empty());
  EXPECT_EQ(board->texel(6, 1, 3, 0, 0, 0), 0x601u);
  EXPECT_EQ(board->storedTexels(), 1u);
}

TEST_F(TextureMemoryTest, UnitsReportTheirReservedBlocksAndBusyWhileWorkIsHeld) {
  BoardKnobs knobs = board->knobs();
  knobs.textureUnits = 2;
  knobs.reservedTextureBlocks[1] = {0x1, 0x2, 0x4, 0x80000000};
  board->setKnobs(knobs);
  write(0x4E200C, 1);
  EXPECT_EQ(read(0x4E1180), 0x1u);
  EXPECT_EQ(read(0x4E118C), 0x80000000u);
  write(0x4E200C, 0);
  EXPECT_EQ(read(0x4E1184), 0u);
  EXPECT_EQ(read(0x4E1018) & (1u << 21), 0u) << "busy bits clear at once";
  board->setHold(true);
  put(0, fenceEntry(0, 1));
  kick(0, 64);
  EXPECT_EQ(read(0x4E1018) & (1u << 21), 1u << 21);
  EXPECT_EQ(read(0x8E1018) & (1u << 21), 1u << 21);
  board->setHold(false);
  EXPECT_EQ(read(0x4E1018) & (1u << 21), 0u);
}

TEST_F(TextureMemoryTest, TheTextureUnitsTwinsAndTheResetAtTheDmaSetUpsAddress) {
  write(0x8E1204, 0x1234);
  write(0xCE1214, 0x5678);
  EXPECT_EQ(read(0xCE1204), 0x1234u);
  EXPECT_EQ(read(0x8E1214), 0x5678u);
  write(0x8E1400, 0x9ABC);
  EXPECT_EQ(read(0xCE1400), 0x9ABCu);
  // 0x249000 resets the engine as bit 8 of 0xA41000 does: held work goes.
  board->setHold(true);
  put(0, fenceEntry(0, 1));
  kick(0, 64);
  ASSERT_EQ(board->pendingKicks(), 1u);
  write(0x249000, read(0xA41000) | 0x100);
  EXPECT_EQ(board->pendingKicks(), 0u);
  EXPECT_EQ(read(0xA41000) & 0x100, 0x100u);
  EXPECT_EQ(read(0xA41000) & 0x100, 0x100u);
  EXPECT_EQ(read(0xA41000) & 0x100, 0u) << "the bit clears after the reads the knob gives";
  board->setHold(false);
}

TEST_F(TextureMemoryTest, ACopyToTextureMemoryReadsThePlaneOfTheReadConfiguration) {
  FrameBuffer& fb = board->frameBuffer();
  for (std::uint32_t y = 10; y < 13; ++y) {
    for (std::uint32_t x = 20; x < 24; ++x) {
      fb.setColourPixel(0, x, y, 0xF0000000 | y << 8 | x);
      fb.setColourPixel(1, x, y, 0xB0000000 | y << 8 | x);
      fb.setDepthStencil(x, y, 0xD0000000 | y << 16 | x << 8 | 0x5A);
    }
  }
  write(0xCE1200, 5u << 8);
  write(0xCE1400, 1u << 28 | 2u << 24 | 4u << 20 | 3u << 16);
  struct Case {
    const char* what;
    std::uint32_t readConfig;
    std::uint32_t first;  // the texel of pixel (20, 10)
    std::uint32_t last;   // of pixel (22, 11)
  };
  const Case cases[] = {
      {"front", 0x74000, 0xF0000A14, 0xF0000B16},
      {"back", 0x78000, 0xB0000A14, 0xB0000B16},
      {"depth", 0x140000, 0xD00A1400, 0xD00B1600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(0xA0080C, c.readConfig);
    write(0xB3C010, 20u << 16 | 10);
    write(0xB3C008, 3u << 16 | 2);
    write(0xB3CC00, 1u << 16 | 5);
    EXPECT_EQ(board->texel(5, 2, 3, 0, 1, 5), c.first);
    EXPECT_EQ(board->texel(5, 2, 3, 0, 3, 6), c.last);
    EXPECT_EQ(board->texel(5, 2, 3, 0, 4, 5), 0u) << "only the rectangle's width";
    EXPECT_EQ(board->texel(5, 2, 3, 0, 1, 7), 0u) << "only its rows";
  }
  // A rectangle reaching out of the frame buffer copies only what lies in
  // it: here the depth plane's last pixel.
  fb.setDepthStencil(2047, 2047, 0xD0FFFF5A);
  write(0xB3C010, 2047u << 16 | 2047);
  write(0xB3C008, 0xFFFFu << 16 | 0xFFFF);
  write(0xB3CC00, 0);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 0, 0), 0xD0FFFF00u);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 1, 0), 0u);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 0, 1), 0u);
  EXPECT_LT(board->storedTexels(), 100u);
  // A rectangle starting left of the plane: its columns from the plane's
  // edge on land at their own place in the row, past the destination.
  fb.setColourPixel(0, 0, 10, 0xF0000A00);
  fb.setColourPixel(0, 1, 10, 0xF0000A01);
  write(0xA0080C, 0x74000);
  write(0xB3C010, 0xFFFEu << 16 | 10);
  write(0xB3C008, 4u << 16 | 1);
  write(0xB3CC00, 1u << 16 | 20);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 2, 20), 0u) << "left of the plane";
  EXPECT_EQ(board->texel(5, 2, 3, 0, 3, 20), 0xF0000A00u);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 4, 20), 0xF0000A01u);
  EXPECT_EQ(board->texel(5, 2, 3, 0, 5, 20), 0u) << "only the rectangle's width";
}

// The mipmap draw (command 7 at 0xCE0120) builds the level below the one
// 0xCE1214 names from it, in the descriptor and sub-slot of 0xCE1200: each
// texel the rounded mean of the texels it covers, component by component
// as the texels were written (8, 16 or 32 bits).
TEST_F(TextureMemoryTest, TheMipmapDrawBuildsALevelFromTheOneAbove) {
  struct Case {
    const char* what;
    std::uint32_t mode;  // of 0x600C08
    std::uint32_t size;  // 0xCE1214: level 0's and the source level's log2 sizes
    std::uint32_t sourceCode;
    std::vector<std::vector<std::uint32_t>> source;  // rows, slice 0 then slice 1
    std::vector<std::vector<std::uint32_t>> drawn;   // rows of the level below
  };
  const Case cases[] = {
      {"RGBA, four bytes", 0x9400, 0x110110, 1, {{0xFF000001, 0xFF000002}, {0x01FF0000, 0x00FF0003}}, {{0x80800002}}},
      {"luminance-alpha of 16 bits", 0x6400, 0x110110, 1, {{0xFFFF0001, 0xFFFF0001}, {0x1, 0x2}}, {{0x80000001}}},
      {"depth of 32 bits", 0xF400, 0x110110, 1, {{0xFFFFFF00, 0xFFFFFF00}, {0, 0}}, {{0x7FFFFF80}}},
      {"luminance-alpha, two bytes", 0x5400, 0x110110, 1, {{0x01FF, 0x03FF}, {0xFF00, 0xFF00}}, {{0x8180}}},
      {"luminance of 16 bits", 0x2400, 0x110110, 1, {{0xFFFF, 0xFFFF}, {0, 1}}, {{0x8000}}},
      {"depth of 16 bits", 0xE400, 0x110110, 1, {{0xFFFF, 0xFFFF}, {0, 1}}, {{0x8000}}},
      {"luminance, one byte", 0x1400, 0x110110, 1, {{1, 2}, {3, 5}}, {{3}}},
      {"4 x 4", 0x1400, 0x220220, 2, {{0, 4, 8, 12}, {0, 4, 8, 12}, {40, 40, 80, 81}, {40, 40, 80, 81}},
       {{2, 10}, {40, 81}}},
      {"2 x 1: the one row twice", 0x1400, 0x100100, 1, {{10, 21}}, {{16}}},
      {"1D of 4", 0x1400, 0x200200, 2, {{1, 2, 3, 5}}, {{2, 4}}},
      {"3D 2 x 2 x 2", 0x1400, 0x111111, 1, {{1, 2}, {3, 4}, {5, 6}, {7, 9}}, {{5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(0x4E1408, 5u << 8);
    write(0x4E101C, 30);  // the descriptor cleared
    const bool threeD = (c.size & 0xF) != 0;
    const std::size_t rows = threeD ? c.source.size() / 2 : c.source.size();
    write(0x600C08, 32u << 16 | c.mode);
    for (std::size_t i = 0; i < c.source.size(); ++i) {
      select(5, 2, c.sourceCode, static_cast<std::uint32_t>(i / rows));
      write(0x600C10, static_cast<std::uint32_t>(i % rows) << 16);
      for (const std::uint32_t texel : c.source[i]) write(0x660000, texel);
    }
    // A neighbour in sub-slot 1 stays as it is.
    select(5, 1, c.sourceCode - 1);
    write(0x600C10, 0);
    write(0x660000, 0x77);
    write(0xCE1200, 5u << 8 | 2);
    write(0xCE1214, c.size);
    write(0xE00010, 1);
    write(0xE00014, 0);
    write(0xCE0120, 7);
    for (std::size_t y = 0; y < c.drawn.size(); ++y) {
      for (std::size_t x = 0; x < c.drawn[y].size(); ++x) {
        EXPECT_EQ(board->texel(5, 2, c.sourceCode - 1, 0, static_cast<unsigned>(x), static_cast<unsigned>(y)),
                  c.drawn[y][x])
            << "texel " << x << ", " << y;
      }
      EXPECT_EQ(board->texel(5, 2, c.sourceCode - 1, 0, static_cast<unsigned>(c.drawn[y].size()),
                             static_cast<unsigned>(y)),
                0u)
          << "only the level's width";
    }
    EXPECT_EQ(board->texel(5, 2, c.sourceCode, 0, 0, 0), c.source[0][0]) << "the source level as it was";
    EXPECT_EQ(board->texel(5, 1, c.sourceCode - 1, 0, 0, 0), 0x77u);
  }
  // A draw from a level of one texel draws nothing.
  write(0xCE1214, 0x110000);
  const std::size_t stored = board->storedTexels();
  write(0xCE0120, 7);
  EXPECT_EQ(board->storedTexels(), stored);
}

// The engine takes a kick's groups of one texel-port word each (the
// kernel's DMA form) as a run. What it leaves must be what the same stream
// leaves when each data word comes alone, at the start of a kick after the
// one holding its header: the texels, the rows' sizes, the executed words
// and writes, the log's engine writes, what was dropped past the log's
// capacity, and the faults.
class TexelRunTest : public TextureMemoryTest {
 protected:
  struct Group {
    std::uint32_t reg;
    std::vector<std::uint32_t> values;  // none: a filler word
  };
  // `count` groups of one data word to the port's data register.
  static std::vector<Group> texels(std::uint32_t first, std::size_t count) {
    std::vector<Group> out;
    for (std::size_t i = 0; i < count; ++i) {
      out.push_back({0x660000, {first + 0x01030507u * static_cast<std::uint32_t>(i)}});
    }
    return out;
  }
  static std::vector<Group> join(std::initializer_list<std::vector<Group>> parts) {
    std::vector<Group> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  }

  struct Outcome {
    std::vector<std::uint32_t> texels;
    std::size_t stored = 0;
    std::vector<std::uint32_t> words;
    std::vector<RegWrite> writes;
    std::vector<LogEntry> engineWrites;
    std::size_t droppedBesideKicks = 0;
    std::size_t streamFaults = 0;
    std::size_t engineFaults = 0;
  };

  // The stream (a filler word, then the groups, the descriptor's after the
  // port's set-up) kicked in pieces ending at the word places `cuts` (even),
  // or two words a kick.
  Outcome run(std::uint32_t descriptor, std::uint32_t mode, std::uint32_t lanes, const std::vector<Group>& body,
              const std::vector<std::size_t>* cuts, std::size_t capacity) {
    std::vector<std::uint32_t> words = {0};
    const auto group = [&](std::uint32_t reg, const std::vector<std::uint32_t>& values) {
      if (values.empty()) {
        words.push_back(0);
        return;
      }
      words.push_back(makeHeader(static_cast<std::uint32_t>(values.size()), reg));
      words.insert(words.end(), values.begin(), values.end());
    };
    group(0x4E1408, {descriptor << 8});
    group(0x4E1404, {2u << 24 | 3u << 16});
    group(0x600C08, {mode});
    group(0x64303C, {lanes});
    for (const Group& g : body) group(g.reg, g.values);
    if (words.size() % 2 != 0) words.push_back(0);
    // With two words a kick, a data word comes alone only when its header
    // stands at an odd place.
    for (std::size_t i = 1; i < words.size(); i += 1 + headerCount(words[i])) {
      if (headerCount(words[i]) == 1) {
        EXPECT_EQ(i % 2, 1u) << "the stream's groups are out of step at " << i;
      }
    }
    std::vector<std::size_t> ends;
    if (cuts != nullptr) {
      ends = *cuts;
    } else {
      for (std::size_t at = 2; at < words.size(); at += 2) ends.push_back(at);
    }
    ends.push_back(words.size());
    put(0, words);
    const std::size_t storedBefore = board->storedTexels();
    board->clearLog();
    board->clearFaults();
    board->setLogCapacity(capacity);
    // The kicks held and then run, so that the log records them all before
    // the engine's writes.
    board->setHold(true);
    std::size_t from = 0;
    std::size_t kicks = 0;
    for (const std::size_t end : ends) {
      if (end <= from) continue;
      kick(static_cast<std::uint32_t>(4 * from), static_cast<std::uint32_t>(4 * (end - from)));
      ++kicks;
      from = end;
    }
    board->setHold(false);
    Outcome out;
    for (const bool border : {false, true}) {
      for (unsigned y = 0; y < 3; ++y) {
        for (unsigned x = 0; x < 48; ++x) out.texels.push_back(board->texel(descriptor, 2, 3, 0, x, y, border));
        for (unsigned x = 0xFFE0; x < 0x10000; ++x) out.texels.push_back(board->texel(descriptor, 2, 3, 0, x, y, border));
      }
    }
    out.stored = board->storedTexels() - storedBefore;
    // The words and writes with the descriptor's word left out, the writes'
    // places counted from the stream's first word.
    out.words = board->executedWords();
    if (out.words.size() > 2) out.words[2] = 0;
    out.writes = board->executedWrites();
    if (!out.writes.empty()) {
      const std::size_t base = out.writes.front().word - 2;  // the descriptor's data word
      for (RegWrite& w : out.writes) {
        w.word -= base;
        if (w.reg == 0x4E1408) w.value = 0;
      }
    }
    const std::vector<LogEntry> log = board->log();
    for (LogEntry e : log) {
      if (e.access == Access::Write) continue;
      if (e.offset == 0x4E1408) e.value = 0;
      out.engineWrites.push_back(e);
    }
    // Each kick records its five address writes and its control word.
    const std::size_t keptKickEntries = log.size() - out.engineWrites.size();
    out.droppedBesideKicks = board->droppedEntries() - (6 * kicks - keptKickEntries);
    out.streamFaults = board->streamFaults().size();
    out.engineFaults = board->engineFaults().size();
    board->setLogCapacity(std::size_t{1} << 20);
    return out;
  }
};

TEST_F(TexelRunTest, ARunOfTexelWordsLeavesWhatItsWordsOneByOneLeave) {
  struct Case {
    const char* what;
    std::uint32_t mode;
    std::uint32_t lanes;
    std::vector<Group> body;
    std::vector<std::size_t> cuts;  // of the run's kicks
    std::size_t capacity = std::size_t{1} << 20;
  };
  const std::uint32_t rgba = 32u << 16 | 0x9400;
  const std::uint32_t border = 34u << 16 | 0x9400;
  const std::uint32_t twoPacked = 32u << 16 | 0x2400 | 1u << 24;
  const std::uint32_t fourPacked = 32u << 16 | 0x1400 | 1u << 25;
  const std::uint32_t twoApart = 32u << 16 | 0x2400;
  const Case cases[] = {
      {"four-byte texels under 0x39", rgba, 0x39393939, join({{{0x600C10, {3 | 1u << 16}}}, texels(0xFF102030, 20)}), {}},
      {"four-byte texels as they come", rgba, 0x1B1B1B1B, join({{{0x600C10, {0}}}, texels(0x80402010, 9)}), {}},
      {"two-byte texels two a word, the first word masked", twoPacked, 0x4E4E4E4E,
       join({{{0x600C10, {5}}, {0x600C2C, {0x80000000}}}, texels(0x11223344, 7)}), {}},
      {"two-byte texels one a word", twoApart, 0xE4E4E4E4, join({{{0x600C10, {1u << 16}}}, texels(0xAABBCCDD, 6)}),
       {}},
      {"one-byte texels four a word, masked down to the third", fourPacked, 0xB1B1B1B1,
       join({{{0x600C10, {2u << 16 | 7}}, {0x600C2C, {0x20000000}}}, texels(0x01020304, 5)}), {}},
      {"a run past the row's last texel, ending inside a word", fourPacked, 0x1B1B1B1B,
       join({{{0x600C10, {0xFFF6}}}, texels(0x10203040, 6)}), {}},
      {"a run starting past the row's end", rgba, 0x1B1B1B1B,
       join({{{0x600C10, {0xFFFF}}}, texels(0x5, 1), texels(0x6, 4)}), {}},
      {"border texels", border, 0x39393939, join({{{0x600C10, {0}}}, texels(0x01020304, 4)}), {}},
      {"positions and masks between runs, repeated", twoPacked, 0x1B1B1B1B,
       join({{{0x600C10, {0}}}, texels(0x1000, 3), {{0x600C10, {9}}, {0x600C10, {2u << 16 | 4}}},
             texels(0x2000, 3), {{0x600C2C, {0}}, {0x600C2C, {0x40000000}}}, texels(0x3000, 3)}),
       {}},
      {"a run split across kicks, each cut inside a group", rgba, 0x39393939,
       join({{{0x600C10, {0}}}, texels(0x70605040, 16)}), {12, 16, 30}},
      {"a run cut by a group of two words to the data register", rgba, 0x1B1B1B1B,
       join({{{0x600C10, {0}}}, texels(0x100, 3), {{0x660000, {0x200, 0x300}}, {0, {}}}, texels(0x400, 3)}), {}},
      {"the log full inside the run", rgba, 0x1B1B1B1B, join({{{0x600C10, {0}}}, texels(0x9, 12)}), {4}, 10},
      {"no log", rgba, 0x1B1B1B1B, join({{{0x600C10, {0}}}, texels(0x9, 12)}), {}, 0},
      {"read-back mode around a run", rgba, 0x1B1B1B1B,
       join({{{0x600C10, {0}}}, texels(0x1, 2), {{0xA43030, {6}}}, texels(0x2, 3), {{0xA43030, {4}}},
             texels(0x3, 2)}),
       {}},
  };
  std::uint32_t descriptor = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome taken = run(descriptor++, c.mode, c.lanes, c.body, &c.cuts, c.capacity);
    const Outcome alone = run(descriptor++, c.mode, c.lanes, c.body, nullptr, c.capacity);
    EXPECT_EQ(taken.texels, alone.texels);
    EXPECT_EQ(taken.stored, alone.stored);
    EXPECT_NE(taken.stored, 0u);
    EXPECT_EQ(taken.words, alone.words);
    EXPECT_EQ(taken.writes, alone.writes);
    EXPECT_EQ(taken.engineWrites, alone.engineWrites);
    EXPECT_EQ(taken.droppedBesideKicks, alone.droppedBesideKicks);
    EXPECT_EQ(taken.streamFaults, alone.streamFaults);
    EXPECT_EQ(taken.engineFaults, alone.engineFaults);
  }
}

}  // namespace
}  // namespace qltest
