// Choosing the viewport's pixel format, the extension test and the texture
// filters.
#include "pixel_format.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace qlgfx {
namespace {

// Builds a descriptor that passes the checks the rejects table below spoils one at a time: window
// drawing, OpenGL, double buffering, RGBA, and 24 bits each of colour and depth. extraFlags can
// add flags but not take them away, so a test that needs one missing has to edit the result.
PIXELFORMATDESCRIPTOR format(DWORD extraFlags, BYTE stencil, BYTE accum, BYTE overlays) {
  PIXELFORMATDESCRIPTOR p{};
  p.nSize = sizeof p;
  p.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | extraFlags;
  p.iPixelType = PFD_TYPE_RGBA;
  p.cColorBits = 24;
  p.cDepthBits = 24;
  p.cStencilBits = stencil;
  p.cAccumBits = accum;
  p.bReserved = overlays;
  return p;
}

// The expected scores fit one sum. A plain format is worth 15, and PFD_SWAP_COPY adds 16 to make
// 31. Stencil and accumulation bits together cost 3 (15 to 12) and an overlay plane costs 4 (31 to
// 27 in the next test), so 31 - 3 - 4 = 24. A generic format loses 32, down to -17, unless it is
// accelerated as well.
TEST(PixelFormat, Scores) {
  EXPECT_EQ(scorePixelFormat(format(0, 8, 64, 0)), 12);
  EXPECT_EQ(scorePixelFormat(format(PFD_SWAP_COPY, 0, 0, 0)), 31);
  EXPECT_EQ(scorePixelFormat(format(PFD_SWAP_COPY, 8, 64, 1)), 24);
  EXPECT_EQ(scorePixelFormat(format(PFD_GENERIC_FORMAT, 0, 0, 0)), -17);
  EXPECT_EQ(scorePixelFormat(format(PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED, 0, 0, 0)), 15);
  struct Reject {
    const char* name;
    void (*spoil)(PIXELFORMATDESCRIPTOR&);
  };
  const Reject rejects[] = {
      {"bitmap only", [](PIXELFORMATDESCRIPTOR& p) { p.dwFlags &= ~PFD_DRAW_TO_WINDOW; }},
      {"no OpenGL", [](PIXELFORMATDESCRIPTOR& p) { p.dwFlags &= ~PFD_SUPPORT_OPENGL; }},
      {"single-buffered", [](PIXELFORMATDESCRIPTOR& p) { p.dwFlags &= ~PFD_DOUBLEBUFFER; }},
      {"colour index", [](PIXELFORMATDESCRIPTOR& p) { p.iPixelType = PFD_TYPE_COLORINDEX; }},
      {"15 depth bits", [](PIXELFORMATDESCRIPTOR& p) { p.cDepthBits = 15; }},
      {"14 colour bits", [](PIXELFORMATDESCRIPTOR& p) { p.cColorBits = 14; }},
  };
  for (const Reject& r : rejects) {
    PIXELFORMATDESCRIPTOR p = format(0, 0, 0, 0);
    r.spoil(p);
    // A rejected format must test false. That differs from a low score: -17 is nonzero, so an
    // unaccelerated generic format remains a candidate.
    EXPECT_FALSE(scorePixelFormat(p)) << r.name;
  }
  // The lowest accepted depths, one bit above the two rejected in the table: 15 colour bits and 16
  // depth bits.
  PIXELFORMATDESCRIPTOR edge = format(0, 0, 0, 0);
  edge.cColorBits = 15;
  edge.cDepthBits = 16;
  EXPECT_TRUE(scorePixelFormat(edge));
}

TEST(PixelFormat, ChoosesTheFirstBestAndSkipsFailedDescriptions) {
  // All zero, so it lacks the required flags and is rejected without being spoiled.
  PIXELFORMATDESCRIPTOR none{};
  const PIXELFORMATDESCRIPTOR s27 = format(PFD_SWAP_COPY, 0, 0, 1);  // an overlay plane
  ASSERT_EQ(scorePixelFormat(s27), 27);
  const PIXELFORMATDESCRIPTOR s31 = format(PFD_SWAP_COPY, 0, 0, 0);
  const PIXELFORMATDESCRIPTOR generic = format(PFD_GENERIC_FORMAT, 0, 0, 0);
  struct Case {
    const char* name;
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    std::vector<int> failing;
    int chosen;
  };
  // Indices are one-based, as in the Win32 pixel format calls. The generic case scores -17 and
  // must still win, so the search may not start from a best score of 0. The fallback of 1 is the
  // same for an empty list, for rejected formats and for failed descriptions.
  const Case cases[] = {
      {"31 beats 27", {none, s27, s31, s27}, {}, 3},
      {"tie goes to the lower index", {s27, s31, s31}, {}, 2},
      {"generic unaccelerated beats no candidate", {none, generic, none}, {}, 2},
      {"no candidate gives 1", {none, none}, {}, 1},
      {"no formats gives 1", {}, {}, 1},
      // A failing describe would leave the last descriptor's contents; the
      // format is skipped instead.
      {"failed description skipped", {s27, s31, s31}, {2}, 3},
      {"every description fails", {s31, s31}, {1, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> described;
    const int chosen = choosePixelFormat(static_cast<int>(c.formats.size()),
                                         [&](int i, PIXELFORMATDESCRIPTOR& p) {
                                           described.push_back(i);
                                           for (int f : c.failing) {
                                             // Returns before p is written, so p keeps whatever
                                             // the caller had in it.
                                             if (f == i) return false;
                                           }
                                           p = c.formats[static_cast<std::size_t>(i - 1)];
                                           return true;
                                         });
    EXPECT_EQ(chosen, c.chosen);
    // The search goes through the whole list: neither a high score nor a failed description ends
    // it early.
    EXPECT_EQ(described.size(), c.formats.size());
  }
}

TEST(PixelFormat, HasGlExtension) {
  struct Case {
    const char* list;
    const char* name;
    int found;
  };
  // The match is by substring, so the longer name "GL_EXT_bgraXYZ" counts, while a list entry
  // shorter than the name does not. A null list or a null name gives 0.
  const Case cases[] = {
      {"GL_EXT_bgra GL_WIN_swap_hint", "GL_WIN_swap_hint", 1},
      {"GL_EXT_bgra GL_WIN_swap_hint", "GL_EXT_bgra", 1},
      {"GL_EXT_bgraXYZ", "GL_EXT_bgra", 1},  // a prefix of a longer name counts
      {"GL_EXT_bgr", "GL_EXT_bgra", 0},
      {"", "GL_EXT_bgra", 0},
      {nullptr, "GL_EXT_bgra", 0},
      {"GL_EXT_bgra", nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasGlExtension(c.list, c.name), c.found) << (c.list ? c.list : "NULL");
  }
}

TEST(TextureFilterTable, SixPairsAndOutOfRangeValues) {
  struct Case {
    int tex, mm;
    GLint min, mag;
  };
  // An out-of-range value falls back to 0 and is not clamped to the nearest end: 7 gives the
  // GL_NEAREST row, not row 1, and 9 gives no mipmapping, not column 2. The two values are checked
  // separately, so {7, 2} keeps its 2. The magnification filter follows the first value alone.
  const Case cases[] = {
      {0, 0, GL_NEAREST, GL_NEAREST},
      {0, 1, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
      {0, 2, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
      {1, 0, GL_LINEAR, GL_LINEAR},
      {1, 1, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
      {1, 2, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
      // Values from an edited file never index past the table.
      {7, 2, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
      {1, -3, GL_LINEAR, GL_LINEAR},
      {-1, 9, GL_NEAREST, GL_NEAREST},
  };
  for (const Case& c : cases) {
    const TextureFilters f = textureFilters(c.tex, c.mm);
    EXPECT_EQ(f.min, c.min) << c.tex << "," << c.mm;
    EXPECT_EQ(f.mag, c.mag) << c.tex << "," << c.mm;
  }
}

}  // namespace
}  // namespace qlgfx
