// The rectangle operations as the board's frame buffer shows them: a copy
// swap brings the back buffer's pixels to the front within the swap hint.
#include "pixel_fixture.h"

namespace qltest {
namespace {

using FrameBufferOpsTest = KxPixelTest;

TEST_F(FrameBufferOpsTest, ACopySwapShowsTheBackBufferInTheFrontWithinTheHint) {
  for (INT x = 0; x < 400; x += 37) {
    for (INT y = 0; y < 300; y += 29) setBackPixel(x, y, 0x10000 * static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
  }
  QlRectPacket hint{};
  hint.x = 30;
  hint.y = 50;
  hint.width = 100;
  hint.height = 60;
  ASSERT_TRUE(send<QLCMD_ADD_SWAP_HINT_RECT>(client_, hint).ok);
  QlSwapLayerBuffersPacket swap{};
  swap.planes = 1;
  ASSERT_TRUE(send<QLCMD_SWAP_LAYER_BUFFERS>(client_, swap).ok);
  for (INT x = 0; x < 400; x += 37) {
    for (INT y = 0; y < 300; y += 29) {
      const bool hinted = x >= 30 && x < 130 && y >= 50 && y < 110;
      EXPECT_EQ(fb().colourPixel(0, screenX(x), screenY(y)), hinted ? backPixel(x, y) : 0u) << x << ", " << y;
    }
  }
  // Without a hint the whole window.
  ASSERT_TRUE(send<QLCMD_SWAP_LAYER_BUFFERS>(client_, swap).ok);
  EXPECT_EQ(fb().colourPixel(0, screenX(370), screenY(290)), backPixel(370, 290));
  EXPECT_NE(backPixel(370, 290), 0u);
}

}  // namespace
}  // namespace qltest
