// A board whose 3D engine draws into a 64 x 64 window of the front buffer:
// window pixel (i, j) (j counted upwards) at screen (100 + i, 299 - j),
// RGB 8-8-8, rows upwards, the clip window on the window. The matrix takes
// window coordinates to device units (x, y as the window's, z from 0 to 1),
// the volume is the window's and the whole depth range.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "support/engine_stream.h"
#include "qlp/board/frame_buffer.h"

namespace qltest {

inline std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// A register and the words written to it and the registers after it.
struct Group {
  std::uint32_t reg;
  std::vector<std::uint32_t> words;
};

class DrawingTest : public BoardTest {
 public:
  static constexpr int kLeft = 100;
  static constexpr int kBottom = 299;
  static constexpr int kSize = 64;
  static constexpr float kDepthMax = 16777215.0f;
  // The window's first column on the screen (kLeft unless a test moves the
  // window and lays it out again).
  int left_ = kLeft;

 protected:
  void SetUp() override {
    BoardTest::SetUp();
    layOut();
  }

  // The window, its clip and the viewport, as at power-on of the engine; a
  // window of `size` pixels a side where a test needs a larger one.
  void layOut(int size = kSize) {
    using namespace qlp::board;
    write(reg::kDrawConfig, 0x74000);
    write(reg::kOrigin, static_cast<std::uint32_t>(kBottom) << 16 | static_cast<std::uint32_t>(left_));
    write(reg::kWriteControl, 1);
    write(reg::kWriteMask, 0xFFFFFF);
    clipWindow(0, 0, size, size);
    EngineStream s;
    s.matrix(windowToDevice(kDepthMax))
        .viewport(-0.5f, static_cast<float>(size) - 0.5f, 0.5f - static_cast<float>(size), 0.5f)
        .depthRange(0.0f, kDepthMax)
        .floats(0xCC0410, {1.0f})
        .floats(0xCC0418, {1.0f})
        .edgeFlag(true);
    draw(s);
  }

  // The clip window over window pixels [i0, i1) x [j0, j1).
  void clipWindow(int i0, int j0, int i1, int j1) {
    using namespace qlp::board;
    write(reg::kClipWindowLow, static_cast<std::uint32_t>(left_ + i0) << 16 | (kBottom + 1 - j1));
    write(reg::kClipWindowHigh, static_cast<std::uint32_t>(left_ + i1) << 16 | (kBottom + 1 - j0));
  }

  // Kicks the stream in pieces the command block holds (or of `piece`
  // words, an even count); the engine's parser carries a group from one
  // kick into the next.
  void draw(const EngineStream& stream, std::size_t piece = 0x2000) {
    const std::vector<std::uint32_t> words = stream.words();
    for (std::size_t at = 0; at < words.size(); at += piece) {
      const std::size_t n = std::min(piece, words.size() - at);
      put(0, std::vector<std::uint32_t>(words.begin() + static_cast<std::ptrdiff_t>(at),
                                        words.begin() + static_cast<std::ptrdiff_t>(at + n)));
      kick(0, static_cast<std::uint32_t>(n * 4));
    }
    EXPECT_TRUE(board->streamFaults().empty());
    EXPECT_TRUE(board->engineFaults().empty());
  }

  std::uint32_t pixel(int i, int j, unsigned buffer = 0) const {
    return board->frameBuffer().colourPixel(buffer, static_cast<std::uint32_t>(left_ + i),
                                            static_cast<std::uint32_t>(kBottom - j));
  }
  std::uint32_t depthStencil(int i, int j) const {
    return board->frameBuffer().depthStencil(static_cast<std::uint32_t>(left_ + i), static_cast<std::uint32_t>(kBottom - j));
  }
  void setPixel(int i, int j, std::uint32_t value, unsigned buffer = 0) {
    board->frameBuffer().setColourPixel(buffer, static_cast<std::uint32_t>(left_ + i),
                                        static_cast<std::uint32_t>(kBottom - j), value);
  }
  void setDepthStencil(int i, int j, std::uint32_t value) {
    board->frameBuffer().setDepthStencil(static_cast<std::uint32_t>(left_ + i), static_cast<std::uint32_t>(kBottom - j),
                                         value);
  }

  // What a stream of groups left: the window's pixels with a margin of 8,
  // the registers the test reads, the drawing counters and the writes the
  // engine executed.
  struct GroupsOutcome {
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> registers;
    qlp::board::DrawingCounters counters;
    std::vector<qlp::board::RegWrite> writes;
    bool operator==(const GroupsOutcome&) const = default;
  };

  // A fresh engine over a cleared window, then `groups` as they are or a
  // word a group, kicked in pieces of `piece` words (even; small pieces make
  // kicks that end inside groups). The registers are left to the caller.
  GroupsOutcome drawGroups(const std::vector<Group>& groups, bool split, std::size_t piece) {
    board->powerLoss();
    layOut();
    for (int j = -8; j < kSize + 8; ++j) {
      for (int i = -8; i < kSize + 8; ++i) setPixel(i, j, 0);
    }
    board->clearDrawingCounters();
    EngineStream s;
    for (const Group& g : groups) {
      if (!split) {
        s.group(g.reg, g.words);
        continue;
      }
      for (std::size_t k = 0; k < g.words.size(); ++k) s.word(g.reg + 4 * static_cast<std::uint32_t>(k), g.words[k]);
    }
    board->clearLog();
    draw(s, piece);
    GroupsOutcome out;
    for (int j = -8; j < kSize + 8; ++j) {
      for (int i = -8; i < kSize + 8; ++i) out.pixels.push_back(pixel(i, j));
    }
    out.counters = board->drawingCounters();
    out.writes = board->executedWrites();
    return out;
  }

  // The shown materials and attributes (what reads of them answer), then
  // the `more` registers, appended to `out`.
  void peekShown(std::vector<std::uint32_t>& out, std::initializer_list<std::uint32_t> more) const {
    for (std::uint32_t r = 0xEE2000; r < 0xEE2080; r += 4) out.push_back(board->peek(r));
    for (std::uint32_t r = 0xEE2200; r < 0xEE2240; r += 4) out.push_back(board->peek(r));
    for (std::uint32_t r : {0xEE2318u, 0xEE2354u, 0xEE2358u}) out.push_back(board->peek(r));
    for (std::uint32_t r : more) out.push_back(board->peek(r));
  }

  // The window pixels (and a margin of 8 around the window) that are not 0.
  std::set<std::pair<int, int>> lit(unsigned buffer = 0) const {
    std::set<std::pair<int, int>> out;
    for (int j = -8; j < kSize + 8; ++j) {
      for (int i = -8; i < kSize + 8; ++i) {
        if (pixel(i, j, buffer) != 0) out.insert({i, j});
      }
    }
    return out;
  }
};

}  // namespace qltest
