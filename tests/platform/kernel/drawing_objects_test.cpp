// GDI's drawing objects as the window system hands them to a driver: clip
// enumeration in each direction and in small blocks, brushes realized once,
// glyph strings and paths handed out in their runs.
#include "qlp/drawing_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Every rectangle of an enumeration, fetched `perCall` at a time.
std::vector<RECTL> enumerate(CLIPOBJ* clip, ULONG direction, std::size_t perCall) {
  // Starting again rewinds the clip, so one object can be enumerated repeatedly with other
  // directions and block sizes.
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, direction, 0);
  // A block is one ULONG count followed by four 32-bit values per rectangle, so four rectangles
  // per call need 17 words.
  std::vector<ULONG> block(1 + 4 * perCall);
  std::vector<RECTL> out;
  BOOL more;
  do {
    // The size is passed in bytes. The call that returns FALSE can still deliver rectangles, so
    // the block is read before `more` is tested; a plain while loop would lose the last ones.
    more = CLIPOBJ_bEnum(clip, static_cast<ULONG>(block.size() * sizeof(ULONG)), block.data());
    ENUMRECTS header;
    std::memcpy(&header.c, block.data(), sizeof(ULONG));
    EXPECT_LE(header.c, perCall);
    for (ULONG i = 0; i < header.c; ++i) {
      RECTL r;
      // Rectangle i begins at word 1 + 4 * i, past the count: the third (i = 2) at word 9.
      std::memcpy(&r, block.data() + 1 + 4 * i, sizeof r);
      out.push_back(r);
    }
  } while (more);
  return out;
}

bool operator==(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A region of four bands, two rectangles in the middle two, given out of
// order.
const std::vector<RECTL> kRegion = {{20, 10, 30, 20}, {0, 0, 40, 10},  {0, 10, 10, 20},
                                    {0, 30, 40, 40},  {30, 20, 40, 30}, {0, 20, 10, 30}};

TEST(ClipObject, EnumeratesInEachDirectionInSmallBlocks) {
  struct Case {
    ULONG direction;
    std::vector<RECTL> expected;
  };
  // The vertical part of a direction orders the bands and the horizontal part orders the
  // rectangles within a band. In the band from y 10 to 20, CD_RIGHTDOWN gives the one at x 0
  // before the one at x 20, and CD_LEFTDOWN the reverse.
  const Case cases[] = {
      {CD_RIGHTDOWN,
       {{0, 0, 40, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 10, 30}, {30, 20, 40, 30}, {0, 30, 40, 40}}},
      {CD_LEFTDOWN,
       {{0, 0, 40, 10}, {20, 10, 30, 20}, {0, 10, 10, 20}, {30, 20, 40, 30}, {0, 20, 10, 30}, {0, 30, 40, 40}}},
      {CD_RIGHTUP,
       {{0, 30, 40, 40}, {0, 20, 10, 30}, {30, 20, 40, 30}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 0, 40, 10}}},
      {CD_LEFTUP,
       {{0, 30, 40, 40}, {30, 20, 40, 30}, {0, 20, 10, 30}, {20, 10, 30, 20}, {0, 10, 10, 20}, {0, 0, 40, 10}}},
  };
  qlp::Clip clip(kRegion);
  EXPECT_EQ(clip.object()->iDComplexity, DC_COMPLEX);
  // The bounds are the union of the six rectangles, although no single one of them covers it.
  EXPECT_TRUE(clip.object()->rclBounds == (RECTL{0, 0, 40, 40}));
  for (const Case& c : cases) {
    // One per call makes the clip resume after each rectangle, four breaks off in the middle of
    // the third band, and eight takes the whole region at once.
    for (std::size_t perCall : {1u, 4u, 8u}) {
      SCOPED_TRACE(testing::Message() << "direction " << c.direction << ", " << perCall << " per call");
      const std::vector<RECTL> got = enumerate(clip.object(), c.direction, perCall);
      // This must stop the test on a mismatch, since the loop below indexes the expected list by
      // the size of the other.
      ASSERT_EQ(got.size(), c.expected.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == c.expected[i]) << i;
    }
  }
}

TEST(ClipObject, CountsLimitsAndObjectsItDidNotMake) {
  qlp::Clip one({{5, 6, 7, 8}});
  EXPECT_EQ(one.object()->iDComplexity, DC_RECT);
  EXPECT_EQ(CLIPOBJ_cEnumStart(one.object(), FALSE, CT_RECTANGLES, CD_ANY, 0), 1u);

  qlp::Clip many(kRegion);
  // A limit equal to the number of rectangles still yields the count; with six rectangles and a
  // limit of 5 the answer is 0xFFFFFFFF instead.
  EXPECT_EQ(CLIPOBJ_cEnumStart(many.object(), FALSE, CT_RECTANGLES, CD_ANY, 6), 6u);
  EXPECT_EQ(CLIPOBJ_cEnumStart(many.object(), FALSE, CT_RECTANGLES, CD_ANY, 5), 0xFFFFFFFFu);

  // A block too small for its count is refused rather than overrun.
  ULONG word = 0;
  EXPECT_FALSE(CLIPOBJ_bEnum(many.object(), 2, &word));

  // A CLIPOBJ that no qlp::Clip made has no rectangles behind it, so it must answer zero and
  // FALSE.
  CLIPOBJ stranger{};
  ULONG block[5] = {};
  EXPECT_EQ(CLIPOBJ_cEnumStart(&stranger, FALSE, CT_RECTANGLES, CD_ANY, 0), 0u);
  EXPECT_FALSE(CLIPOBJ_bEnum(&stranger, sizeof block, block));
}

TEST(BrushObject, RealizesOnceAndHandsBackTheDriversMemory) {
  struct Case {
    const char* name;
    BOOL answer;
    bool allocates;
    bool realized;
  };
  // A realization counts only when the callback both returns TRUE and has allocated memory; either
  // one alone leaves the caller with null.
  const Case cases[] = {
      {"realized", TRUE, true, true},
      {"refused", FALSE, true, false},
      {"claims success without memory", TRUE, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qlp::Brush brush([&c](BRUSHOBJ* object) {
      if (c.allocates) {
        auto* bytes = static_cast<BYTE*>(BRUSHOBJ_pvAllocRbrush(object, 16));
        if (bytes == nullptr) return FALSE;
        // The mark shows below that the pointer handed back is to the memory filled here.
        bytes[0] = 0x5A;
      }
      return c.answer;
    }, qlp::Brush::Pattern{});
    EXPECT_EQ(brush.object()->iSolidColor, kBrushNotSolid);
    for (int call = 0; call < 3; ++call) {
      auto* realized = static_cast<BYTE*>(BRUSHOBJ_pvGetRbrush(brush.object()));
      EXPECT_EQ(realized != nullptr, c.realized);
      if (realized != nullptr) {
        EXPECT_EQ(realized[0], 0x5A);
      }
    }
    // Three requests reach the callback once, also in the cases that fail: a failure is remembered
    // and not tried again.
    EXPECT_EQ(brush.realizations(), 1u);
  }

  // A solid brush is made without a callback, so there is nothing to realize and the answer is
  // null.
  qlp::Brush solid(0x00123456);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid.object()), nullptr);
  BRUSHOBJ stranger{kBrushNotSolid, nullptr, 0};
  EXPECT_EQ(BRUSHOBJ_pvAllocRbrush(&stranger, 16), nullptr);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(&stranger), nullptr);
}

TEST(StringObject, HandsOutEveryGlyphInBatchesAndAgainAfterARestart) {
  std::vector<GLYPHPOS> glyphs;
  // Each handle's value is its index, so the handles seen later spell out the order of delivery.
  for (LONG i = 0; i < 7; ++i) glyphs.push_back(GLYPHPOS{static_cast<HGLYPH>(i), nullptr, POINTL{10 * i, 5}});
  // Seven glyphs need at least three calls at 3 per batch and fit into one at 7. For 0 no upper
  // bound is checked.
  for (ULONG batch : {0u, 3u, 7u}) {
    for (bool given : {true, false}) {
      SCOPED_TRACE(testing::Message() << "batch " << batch << (given ? ", positions given" : ""));
      qlp::GlyphString string(glyphs, SO_HORIZONTAL, 0, RECTL{0, 0, 70, 10}, given, batch);
      EXPECT_EQ(string.object()->pgp != nullptr, given);
      // The second pass begins after the enumeration has run to its end, so it passes only if the
      // start call rewinds the string.
      for (int pass = 0; pass < 2; ++pass) {
        STROBJ_vEnumStart(string.object());
        std::vector<HGLYPH> seen;
        BOOL more;
        do {
          ULONG count = 0;
          GLYPHPOS* positions = nullptr;
          more = STROBJ_bEnum(string.object(), &count, &positions);
          if (batch != 0) {
            EXPECT_LE(count, batch);
          }
          for (ULONG i = 0; i < count; ++i) seen.push_back(positions[i].hg);
        } while (more);
        EXPECT_EQ(seen, (std::vector<HGLYPH>{0, 1, 2, 3, 4, 5, 6}));
      }
    }
  }
}

TEST(PathObject, HandsOutItsRunsWithTheirFlags) {
  // The first figure spans two runs, opened by the first and ended and closed by the second; the
  // third run is a whole figure by itself.
  qlp::Path path({{PD_BEGINSUBPATH, {{0, 0}, {160, 0}}},
                  {PD_ENDSUBPATH | PD_CLOSEFIGURE, {{160, 160}}},
                  {PD_BEGINSUBPATH | PD_ENDSUBPATH, {{8, 8}, {24, 8}}}});
  // The count is of points over the runs, 2 + 1 + 2, not of runs.
  EXPECT_EQ(path.object()->cCurves, 5u);
  for (int pass = 0; pass < 2; ++pass) {
    PATHOBJ_vEnumStart(path.object());
    std::vector<FLONG> flags;
    std::vector<ULONG> counts;
    BOOL more;
    do {
      // Cleared for each call, so that no run can pass on values left by the one before.
      PATHDATA data{};
      more = PATHOBJ_bEnum(path.object(), &data);
      flags.push_back(data.flags);
      counts.push_back(data.count);
      if (data.count > 0) {
        EXPECT_NE(data.pptfx, nullptr);
      }
    } while (more);
    EXPECT_EQ(flags, (std::vector<FLONG>{PD_BEGINSUBPATH, PD_ENDSUBPATH | PD_CLOSEFIGURE,
                                         PD_BEGINSUBPATH | PD_ENDSUBPATH}));
    EXPECT_EQ(counts, (std::vector<ULONG>{2, 1, 2}));
  }
  PATHOBJ stranger{};
  PATHDATA data{};
  EXPECT_FALSE(PATHOBJ_bEnum(&stranger, &data));
}

}  // namespace
