// The vertex stream's short cuts against what they stand for: triangles
// that cover few or no pixel centres, and strips and fans, whose kept
// vertices are not copied from piece to piece.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "drawing_fixture.h"

namespace qltest {
namespace {

using namespace qlp::board;

// Each fragment adds 1 to red (blending one and one): a pixel drawn twice
// shows 2.
void addRed(EngineStream& s) { s.word(0xE00404, 0x40).word(0xD21110, 0x200 | 1u << 4 | 1).word(0xEE235C, 0x01000000); }

// A square of window pixels [lo, hi) in both directions cut into small
// triangles on a lattice of `step` pixels starting `offset` from the
// square's corner: vertices on pixel centres, edges through them, and
// triangles that hold no centre at all, each cell cut along its diagonal
// one way or the other.
struct LatticeCase {
  const char* name;
  double step;
  double offset;
  bool otherDiagonal;
};

void PrintTo(const LatticeCase& c, std::ostream* os) { *os << c.name; }

class LatticeTest : public DrawingTest, public ::testing::WithParamInterface<LatticeCase> {};

TEST_P(LatticeTest, SmallTrianglesCoverEachCentreOnceAndCountAsDrawn) {
  const LatticeCase& c = GetParam();
  constexpr double kLo = 8;
  constexpr double kHi = 24;
  EngineStream s;
  addRed(s);
  s.begin(4);
  // The cells' edges: the square's sides and the lattice lines inside it.
  std::vector<double> lines = {kLo};
  for (int k = 0; kLo + c.offset + k * c.step < kHi - 1e-6; ++k) {
    const double at = kLo + c.offset + k * c.step;
    if (at > kLo) lines.push_back(at);
  }
  lines.push_back(kHi);
  std::uint64_t triangles = 0;
  for (std::size_t b = 0; b + 1 < lines.size(); ++b) {
    for (std::size_t a = 0; a + 1 < lines.size(); ++a) {
      const auto x0 = static_cast<float>(lines[a]);
      const auto x1 = static_cast<float>(lines[a + 1]);
      const auto y0 = static_cast<float>(lines[b]);
      const auto y1 = static_cast<float>(lines[b + 1]);
      if (c.otherDiagonal) {
        s.vertex(x0, y0).vertex(x1, y0).vertex(x1, y1).vertex(x0, y0).vertex(x1, y1).vertex(x0, y1);
      } else {
        s.vertex(x0, y0).vertex(x1, y0).vertex(x0, y1).vertex(x1, y0).vertex(x1, y1).vertex(x0, y1);
      }
      triangles += 2;
    }
  }
  board->clearDrawingCounters();
  draw(s.end());
  std::set<std::pair<int, int>> expected;
  for (int j = static_cast<int>(kLo); j < static_cast<int>(kHi); ++j) {
    for (int i = static_cast<int>(kLo); i < static_cast<int>(kHi); ++i) expected.insert({i, j});
  }
  EXPECT_EQ(lit(), expected);
  for (const auto& [i, j] : expected) EXPECT_EQ(pixel(i, j), 0x010000u) << i << ", " << j;
  const DrawingCounters n = board->drawingCounters();
  EXPECT_EQ(n.primitivesDrawn, triangles);
  EXPECT_EQ(n.primitivesDropped, 0u);
  EXPECT_EQ(n.pixelsWritten, expected.size());
}

INSTANTIATE_TEST_SUITE_P(Lattices, LatticeTest,
                         ::testing::Values(LatticeCase{"verticesOnCentres", 0.5, 0.5, false},
                                           LatticeCase{"verticesOnCentresOtherDiagonal", 0.5, 0.5, true},
                                           LatticeCase{"quarterPixels", 0.25, 0.0, false},
                                           LatticeCase{"thirdsBetweenCentres", 1.0 / 3, 0.0, true},
                                           LatticeCase{"wholePixelsThroughCentres", 1.0, 0.5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Slivers around one pixel centre, all meeting there: exactly one of them
// owns it; a fan of slivers between centres draws nothing but counts each.
TEST_F(DrawingTest, SliversMeetingAtACentreDrawItOnce) {
  EngineStream s;
  addRed(s);
  s.begin(4);
  constexpr int kSlivers = 24;
  for (int k = 0; k < kSlivers; ++k) {
    const double a0 = 2 * M_PI * k / kSlivers;
    const double a1 = 2 * M_PI * (k + 1) / kSlivers;
    s.vertex(20.5f, 20.5f)
        .vertex(static_cast<float>(20.5 + 0.4 * std::cos(a0)), static_cast<float>(20.5 + 0.4 * std::sin(a0)))
        .vertex(static_cast<float>(20.5 + 0.4 * std::cos(a1)), static_cast<float>(20.5 + 0.4 * std::sin(a1)));
  }
  // Between the centres of row 40: thin triangles along it that reach no
  // centre.
  for (int k = 0; k < 8; ++k) {
    const auto x = static_cast<float>(4 + 5 * k);
    s.vertex(x, 40.6f).vertex(x + 4.9f, 40.6f).vertex(x + 2.0f, 41.4f);
  }
  board->clearDrawingCounters();
  draw(s.end());
  EXPECT_EQ(lit(), (std::set<std::pair<int, int>>{{20, 20}}));
  EXPECT_EQ(pixel(20, 20), 0x010000u);
  const DrawingCounters n = board->drawingCounters();
  EXPECT_EQ(n.primitivesDrawn, kSlivers + 8u);
  EXPECT_EQ(n.pixelsWritten, 1u);
}


// ---- Strips, fans and loops ----

// A primitive of every length from 0 to 7 vertices, against the same
// pieces drawn each as a primitive of its own (a strip of three vertices, a
// fan of three, a quad strip of four, a line strip of two, a loop's
// segments as lines), which keeps no vertex from one piece to the next:
// the same pixels and primitives drawn; the primitive's incomplete piece is
// its only drop.
struct StripCase {
  const char* name;
  std::uint32_t code;
  bool flat;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class StripTest : public DrawingTest, public ::testing::WithParamInterface<StripCase> {
 protected:
  struct Outcome {
    std::vector<std::uint32_t> pixels;
    DrawingCounters counters;
  };

  Outcome run(const EngineStream& s) {
    board->powerLoss();
    layOut();
    for (int j = -8; j < kSize + 8; ++j) {
      for (int i = -8; i < kSize + 8; ++i) setPixel(i, j, 0);
    }
    board->clearDrawingCounters();
    draw(s);
    Outcome out;
    for (int j = -8; j < kSize + 8; ++j) {
      for (int i = -8; i < kSize + 8; ++i) out.pixels.push_back(pixel(i, j));
    }
    out.counters = board->drawingCounters();
    return out;
  }
};

constexpr std::uint32_t kLines = 1;
constexpr std::uint32_t kLineLoop = 2;
constexpr std::uint32_t kLineStrip = 3;
constexpr std::uint32_t kTriangleStrip = 5;
constexpr std::uint32_t kTriangleFan = 6;
constexpr std::uint32_t kQuadStrip = 8;

TEST_P(StripTest, EveryLengthDrawsAsItsPiecesDrawnAlone) {
  const StripCase& c = GetParam();
  const auto put = [](EngineStream& s, unsigned k) {
    s.word(0xEE235C, (40 * k + 20) << 24 | (250 - 30 * k) << 16 | (90 + 20 * k) << 8);
    s.vertex(3.25f + 8.0f * static_cast<float>(k), k % 2 == 0 ? 6.75f + static_cast<float>(k) : 50.5f - static_cast<float>(k));
  };
  for (unsigned n = 0; n <= 7; ++n) {
    EngineStream whole;
    EngineStream pieces;
    whole.word(0xCB0018, c.flat ? 1u << 20 : 0).begin(c.code);
    pieces.word(0xCB0018, c.flat ? 1u << 20 : 0);
    for (unsigned k = 0; k < n; ++k) put(whole, k);
    whole.end();
    // The pieces, each a primitive of its own, in the order the primitive
    // draws them.
    const auto piece = [&](std::uint32_t code, std::initializer_list<unsigned> vertices) {
      pieces.begin(code);
      for (unsigned k : vertices) put(pieces, k);
      pieces.end();
    };
    std::uint64_t incomplete = 0;
    switch (c.code) {
      case kLineStrip:
        for (unsigned k = 0; k + 1 < n; ++k) piece(kLineStrip, {k, k + 1});
        incomplete = n == 1 ? 1 : 0;
        break;
      case kLineLoop:
        for (unsigned k = 0; k + 1 < n; ++k) piece(kLines, {k, k + 1});
        if (n >= 2) piece(kLines, {n - 1, 0});
        incomplete = n == 1 ? 1 : 0;
        break;
      case kTriangleStrip:
        for (unsigned k = 0; k + 2 < n; ++k) {
          if (k % 2 == 0) {
            piece(kTriangleStrip, {k, k + 1, k + 2});
          } else {
            piece(kTriangleStrip, {k + 1, k, k + 2});
          }
        }
        incomplete = n == 1 || n == 2 ? 1 : 0;
        break;
      case kTriangleFan:
        for (unsigned k = 0; k + 2 < n; ++k) piece(kTriangleFan, {0, k + 1, k + 2});
        incomplete = n == 1 || n == 2 ? 1 : 0;
        break;
      case kQuadStrip:
        for (unsigned k = 0; k + 3 < n; k += 2) piece(kQuadStrip, {k, k + 1, k + 2, k + 3});
        incomplete = (n > 0 && n < 4) || (n > 4 && n % 2 == 1) ? 1 : 0;
        break;
      default:
        FAIL() << "no pieces for code " << c.code;
    }
    const Outcome a = run(whole);
    const Outcome b = run(pieces);
    EXPECT_TRUE(a.pixels == b.pixels) << n << " vertices: pixels differ";
    EXPECT_EQ(a.counters.primitivesDrawn, b.counters.primitivesDrawn) << n << " vertices";
    EXPECT_EQ(a.counters.pixelsWritten, b.counters.pixelsWritten) << n << " vertices";
    EXPECT_EQ(b.counters.primitivesDropped, 0u) << n << " vertices";
    EXPECT_EQ(a.counters.primitivesDropped, incomplete) << n << " vertices";
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, StripTest,
                         ::testing::Values(StripCase{"lineStrip", kLineStrip, false},
                                           StripCase{"lineLoop", kLineLoop, false},
                                           StripCase{"lineLoopFlat", kLineLoop, true},
                                           StripCase{"triangleStrip", kTriangleStrip, false},
                                           StripCase{"triangleStripFlat", kTriangleStrip, true},
                                           StripCase{"triangleFan", kTriangleFan, false},
                                           StripCase{"triangleFanFlat", kTriangleFan, true},
                                           StripCase{"quadStrip", kQuadStrip, false},
                                           StripCase{"quadStripFlat", kQuadStrip, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A polygon after a strip in one begin/end pair's place: the begin puts
// the kept vertices back in order, so the polygon's lie in order.
TEST_F(DrawingTest, APolygonAfterAStripTakesItsVerticesInOrder) {
  const float corners[6][2] = {{10.5f, 4.25f}, {40.75f, 6.5f}, {58.5f, 30.5f}, {40.25f, 58.5f}, {12.5f, 50.75f}, {4.5f, 28.5f}};
  const auto polygon = [&](EngineStream& s) {
    s.begin(9);
    for (const auto& p : corners) s.vertex(p[0], p[1]);
    s.end();
  };
  EngineStream alone;
  alone.colour(1, 1, 1);
  polygon(alone);
  draw(alone);
  const std::set<std::pair<int, int>> expected = lit();
  ASSERT_FALSE(expected.empty());
  for (int j = -8; j < kSize + 8; ++j) {
    for (int i = -8; i < kSize + 8; ++i) setPixel(i, j, 0);
  }
  EngineStream s;
  s.colour(1, 1, 1).begin(kTriangleStrip);
  for (int k = 0; k < 5; ++k) s.vertex(70.0f + static_cast<float>(k), 70.0f + static_cast<float>(k % 2));
  polygon(s.begin(kQuadStrip).vertex(70, 70).vertex(71, 71).vertex(72, 70).vertex(73, 71).vertex(74, 70).vertex(75, 71).end());
  draw(s);
  EXPECT_EQ(lit(), expected);
}

// ---- Runs of whole groups ----

// A kick's whole groups to registers only the engine decodes go to it one
// after another without the parser; a group the kick cuts, filler, and a
// register another unit decodes go through the parser. The same stream
// kicked whole and in pieces of every even size from 2 to 16 words (a kick
// holds whole 8-byte steps) executes the same writes (at the same word
// indexes), draws the same pixels and leaves the same registers, counters
// and faults.
class KickPieceTest : public DrawingTest {
 protected:
  struct Outcome {
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> registers;
    DrawingCounters counters;
    std::vector<RegWrite> writes;
    std::vector<std::size_t> faults;
  };

  // Kicked in pieces of `piece` words (0: whole, else even) on a board that has seen
  // every register before.
  Outcome run(const std::vector<std::uint32_t>& words, std::size_t piece) {
    board->powerLoss();
    board->clearFaults();
    layOut();
    for (int j = -8; j < kSize + 8; ++j) {
      for (int i = -8; i < kSize + 8; ++i) setPixel(i, j, 0);
    }
    board->clearDrawingCounters();
    board->clearLog();
    if (piece == 0) piece = words.size();
    for (std::size_t at = 0; at < words.size(); at += piece) {
      const std::size_t n = std::min(piece, words.size() - at);
      put(0, std::vector<std::uint32_t>(words.begin() + static_cast<std::ptrdiff_t>(at),
                                        words.begin() + static_cast<std::ptrdiff_t>(at + n)));
      kick(0, static_cast<std::uint32_t>(n * 4));
    }
    Outcome out;
    for (int j = -8; j < kSize + 8; ++j) {
      for (int i = -8; i < kSize + 8; ++i) out.pixels.push_back(pixel(i, j));
    }
    for (std::uint32_t r : {0xCA2080u, 0xCA2084u, 0xCA2088u, 0xCA2100u, 0xCA2200u, 0xCA2208u, 0xCA3100u,
                            0xCA310Cu, 0xEE235Cu, 0xEE2360u, 0xEE220Cu, 0xEE2218u, 0xEE2200u, 0xEE2318u, 0xA0084Cu}) {
      out.registers.push_back(board->peek(r));
    }
    out.counters = board->drawingCounters();
    out.writes = board->executedWrites();
    for (const StreamFault& f : board->streamFaults()) out.faults.push_back(f.word);
    return out;
  }
};

TEST_F(KickPieceTest, WholeGroupsRunAsThePiecesOfEverySizeDo) {
  EngineStream s;
  s.begin(4);
  // Six forms of group in turn, more than a vertex's usual few: packed
  // colours with and without alpha, a normal, a four-component colour, the
  // three- and four-word vertex.
  for (unsigned k = 0; k < 24; ++k) {
    const auto x = static_cast<float>(4 + (k * 7) % 56) + 0.25f;
    const auto y = static_cast<float>(3 + (k * 11) % 58) + 0.75f;
    if (k % 3 == 0) s.word(0xEE2360, 0x10203040u * (k + 1));
    if (k % 3 == 1) s.word(0xEE235C, 0x30104000u + k);
    if (k % 4 == 2) s.floats(0xCA2080, {0.0f, 0.6f, 0.8f});
    if (k % 5 == 3) s.floats(0xCA3100, {0.25f, 0.5f, 0.75f, 0.5f});
    if (k % 2 == 0) {
      s.vertex(x, y, 0.5f);
    } else {
      s.vertex(x, y, 0.25f, 1.0f);
    }
    if (k == 9) s.word(0xA0084C, 0xFF00FF);  // the write mask: the frame buffer's
    if (k == 15) s.begin(5);
  }
  s.end();
  std::vector<std::uint32_t> words = s.words();
  words.insert(words.begin() + 40, 0);  // filler between groups
  words.push_back(makeHeader(0, 0xCA2200));
  if (words.size() % 2 != 0) words.insert(words.begin(), 0);
  run(words, 0);  // every register written once before
  const Outcome whole = run(words, 0);
  ASSERT_FALSE(whole.faults.empty());  // the last header announces no data words
  EXPECT_GT(whole.counters.pixelsWritten, 0u);
  for (std::size_t piece = 2; piece <= 16; piece += 2) {
    const Outcome cut = run(words, piece);
    EXPECT_TRUE(cut.pixels == whole.pixels) << "pixels differ, pieces of " << piece;
    EXPECT_EQ(cut.registers, whole.registers) << "pieces of " << piece;
    EXPECT_EQ(cut.counters, whole.counters) << "pieces of " << piece;
    EXPECT_EQ(cut.writes, whole.writes) << "pieces of " << piece;
    EXPECT_EQ(cut.faults, whole.faults) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace qltest
