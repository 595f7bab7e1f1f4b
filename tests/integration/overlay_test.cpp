// The overlay plane on the road: an application's layer palette reaches the
// board's overlay colour table through the system OpenGL library, the
// client driver and the kernel OpenGL extension.
#include "qlp/board/frame_buffer.h"
#include "road_fixture.h"

namespace qltest {
namespace {

TEST_F(RoadTest, ARealizedLayerPaletteLoadsTheOverlayTable) {
  ASSERT_NO_FATAL_FAILURE(bootDisplay());
  GlWindow w;
  ASSERT_NO_FATAL_FAILURE(open(w, 64, 48, 320, 240));
  std::vector<COLORREF> colours(256);
  for (DWORD i = 0; i < 256; ++i) colours[i] = i << 16 | (255 - i) << 8 | 0x11;  // blue i, green, red 0x11
  EXPECT_EQ(wglSetLayerPaletteEntries(w.dc, 1, 0, 256, colours.data()), 256);
  std::vector<COLORREF> read(256);
  EXPECT_EQ(wglGetLayerPaletteEntries(w.dc, 1, 0, 256, read.data()), 256);
  EXPECT_EQ(read, colours);
  EXPECT_TRUE(wglRealizeLayerPalette(w.dc, 1, TRUE));
  const auto table = hw().frameBuffer().colourTable(3);
  for (std::uint32_t i = 0; i < 256; ++i) EXPECT_EQ(table[i], 0x110000u | (255 - i) << 8 | i) << i;
  // The window owns the table until it lets it go.
  EXPECT_TRUE(wglRealizeLayerPalette(w.dc, 1, FALSE));
  EXPECT_FALSE(wglRealizeLayerPalette(w.dc, 1, FALSE));
  EXPECT_EQ(wglSetLayerPaletteEntries(w.dc, 2, 0, 1, colours.data()), 0) << "no second layer plane";
  close(w);
}

}  // namespace
}  // namespace qltest
