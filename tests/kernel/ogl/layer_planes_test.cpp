// The overlay plane: its descriptor, the windows' palettes and their range
// checks, the overlay table's owner, and the soft-image overlay swap.
#include "pixel_fixture.h"
#include "win32/gdi32.h"

namespace qltest {
namespace {

// These tests send the layer-plane escapes to the kernel code and compare each answer with the
// state it leaves behind: the fields of info(), colour table 3 and the logged register writes. A
// palette is first stored for a window, and the overlay table is checked after a later realize
// call has put that palette in it. Ownership of the table is tracked in info().overlayTableWindow.
// SetUp gives every test the same starting mode, and a test that needs another one changes the
// flags before it sends its packet.
constexpr std::uint32_t xy(std::uint32_t x, std::uint32_t y) { return x << 16 | y; }

class LayerPlanesTest : public KxPixelTest {
 protected:
  // The flags are written after the base set-up, so each test starts single-buffered, conformant
  // and without soft images whatever the base left in them.
  void SetUp() override {
    KxPixelTest::SetUp();
    info().softImageOverlay = 0;
    info().doubleBufferedOverlay = 0;
    info().msConformantOverlays = 1;
  }

  // A client of a window without a context: the layer escapes need none.
  ClientContext windowClient(HWND window) {
    ClientContext c;
    c.dc = dcOf(window);
    return c;
  }
  // Returns the number of entries stored, or 0 for a refusal. The packet carries only the address
  // of the vector's storage, so the vector must hold at least count entries whenever the range is
  // one the kernel accepts.
  int setPalette(const ClientContext& c, DWORD first, DWORD count, std::vector<COLORREF>& colours) {
    QlLayerPalettePacket p{};
    p.layerPlane = 1;
    p.first = first;
    p.count = count;
    p.colours = reinterpret_cast<ULONG_PTR>(colours.data());
    return send<QLCMD_SET_LAYER_PALETTE>(c, p).answer;
  }
  // A 1 means the request was taken, not that the table changed: a background window can get 1 and
  // leave the table alone. Tests therefore read overlayTable() as well.
  int realize(const ClientContext& c, BOOL on, DWORD foreground, INT plane = 1) {
    QlRealizeLayerPalettePacket p{};
    p.layerPlane = plane;
    p.realize = on;
    p.foreground = foreground;
    return send<QLCMD_REALIZE_LAYER_PALETTE>(c, p).answer;
  }
  static std::array<std::uint32_t, 256> overlayTable() { return fb().colourTable(3); }
};

TEST_F(LayerPlanesTest, TheOverlayIsDescribedAsLayerPlaneOneOfItsMode) {
  struct Case {
    const char* name;
    std::uint32_t softImage;
    std::uint32_t doubleBuffered;
    DWORD flags;
    BYTE colourBits;
  };
  // Soft-image wins over double-buffered: the last case sets both and expects 1 colour bit, not 4.
  // Between the flag words only bit 0 differs, and it follows the doubleBuffered column.
  const Case cases[] = {
      {"single-buffered", 0, 0, 0x1020, 8},
      {"double-buffered", 0, 1, 0x1021, 4},
      {"soft-image", 1, 1, 0x1021, 1},
  };
  for (const Case& c : cases) {
    info().softImageOverlay = c.softImage;
    info().doubleBufferedOverlay = c.doubleBuffered;
    LAYERPLANEDESCRIPTOR d;
    // A field the kernel leaves unwritten keeps 0xEE and so fails the zero checks below.
    std::memset(&d, 0xEE, sizeof d);
    QlDescribeLayerPlanePacket p{};
    p.pixelFormat = 7;
    p.layerPlane = 1;
    p.byteCount = 32;
    p.descriptor = reinterpret_cast<ULONG_PTR>(&d);
    ASSERT_EQ(send<QLCMD_DESCRIBE_LAYER_PLANE>(client_, p).answer, 1) << c.name;
    EXPECT_EQ(d.nSize, 32) << c.name;
    EXPECT_EQ(d.nVersion, 1) << c.name;
    EXPECT_EQ(d.dwFlags, c.flags) << c.name;
    EXPECT_EQ(d.iPixelType, LPD_TYPE_COLORINDEX) << c.name;
    EXPECT_EQ(d.cColorBits, c.colourBits) << c.name;
    // The bytes are promoted to int before the addition, so the sum cannot wrap and is zero only
    // if each field is zero.
    EXPECT_EQ(d.cRedBits + d.cGreenShift + d.cAccumBits + d.cDepthBits + d.cAuxBuffers, 0) << c.name;
    EXPECT_EQ(d.iLayerPlane, 1) << c.name;
    EXPECT_EQ(d.bReserved, 0) << c.name;
    EXPECT_EQ(d.crTransparent, 0u) << c.name;
  }
  LAYERPLANEDESCRIPTOR d{};
  QlDescribeLayerPlanePacket p{};
  p.layerPlane = 2;
  p.byteCount = 32;
  p.descriptor = reinterpret_cast<ULONG_PTR>(&d);
  EXPECT_EQ(send<QLCMD_DESCRIBE_LAYER_PLANE>(client_, p).answer, 0);
  p.layerPlane = 1;
  p.byteCount = 31;
  EXPECT_EQ(send<QLCMD_DESCRIBE_LAYER_PLANE>(client_, p).answer, 0);
  p.byteCount = 32;
  // A descriptor address that cannot be written gives 2, which tells a fault apart from the 0 of a
  // wrong plane or a size one byte short.
  p.descriptor = 0x10;
  EXPECT_EQ(send<QLCMD_DESCRIBE_LAYER_PLANE>(client_, p).answer, 2);
}

TEST_F(LayerPlanesTest, PaletteRangesAreCheckedWithoutWrapping) {
  struct Case {
    std::uint32_t doubleBuffered;
    DWORD first;
    DWORD count;
    int answer;
  };
  // The limit is 16 entries when double-buffered and 256 otherwise, so 15 + 2 and 250 + 10 are
  // refused whole rather than cut short. In 32 bits 0xFFFFFFF0 + 0x20 wraps to 16 and 1 +
  // 0xFFFFFFFF wraps to 0; a check on the plain sum would let both through.
  const Case cases[] = {
      {1, 0, 16, 16},          {1, 15, 1, 1},    {1, 15, 2, 0},   {1, 16, 0, 0},
      {1, 0xFFFFFFF0, 0x20, 0}, {0, 255, 1, 1},   {0, 250, 10, 0}, {0, 0, 256, 256},
      {0, 0, 0, 0},            {0, 1, 0xFFFFFFFF, 0},
  };
  std::vector<COLORREF> colours(256);
  for (const Case& c : cases) {
    info().doubleBufferedOverlay = c.doubleBuffered;
    // The start index goes into the upper bits, so entries left by a case with another start do
    // not pass for this one's.
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = 0x10000 * c.first + 100 + i;
    EXPECT_EQ(setPalette(client_, c.first, c.count, colours), c.answer) << c.first << ", " << c.count;
    // One entry more than the largest answer, so read[c.answer] exists even after 256 entries and
    // shows that the copy stopped there.
    std::vector<COLORREF> read(257, 0xEEEEEEEE);
    QlLayerPalettePacket p{};
    p.layerPlane = 1;
    p.first = c.first;
    p.count = c.count;
    p.colours = reinterpret_cast<ULONG_PTR>(read.data());
    ASSERT_EQ(send<QLCMD_GET_LAYER_PALETTE>(client_, p).answer, c.answer);
    for (int i = 0; i < c.answer; ++i) EXPECT_EQ(read[static_cast<std::size_t>(i)], colours[static_cast<std::size_t>(i)]);
    EXPECT_EQ(read[static_cast<std::size_t>(c.answer)], 0xEEEEEEEEu);
  }
  // Another plane, or entries that cannot be read, change nothing.
  QlLayerPalettePacket p{};
  p.layerPlane = 2;
  p.count = 1;
  p.colours = reinterpret_cast<ULONG_PTR>(colours.data());
  EXPECT_EQ(send<QLCMD_SET_LAYER_PALETTE>(client_, p).answer, 0);
  p.layerPlane = 1;
  p.colours = 0x10;
  EXPECT_EQ(send<QLCMD_SET_LAYER_PALETTE>(client_, p).answer, 0) << "the fault answer of a count";
}

TEST_F(LayerPlanesTest, TheOverlayTableFollowsItsOwnerInASingleBufferedConformantOverlay) {
  HWND other = openGlWindow(600, 100, 100, 100);
  ASSERT_NE(other, nullptr);
  const ClientContext a = windowClient(window_);
  const ClientContext b = windowClient(other);
  std::vector<COLORREF> paletteA(256);
  std::vector<COLORREF> paletteB(256);
  for (std::size_t i = 0; i < 256; ++i) {
    // The index is held to 63 because 3 * 63 = 189 still fits a byte; a larger one would carry
    // from one colour into the next.
    paletteA[i] = 0x00030201 * static_cast<DWORD>(i & 0x3F);  // blue, green, red
    paletteB[i] = 0x00BB0000 | static_cast<DWORD>(i);
  }
  ASSERT_EQ(setPalette(a, 0, 256, paletteA), 256);
  ASSERT_EQ(setPalette(b, 0, 256, paletteB), 256);
  auto tableOf = [](const std::vector<COLORREF>& palette) {
    std::array<std::uint32_t, 256> t{};
    for (std::size_t i = 0; i < 256; ++i) {
      // COLORREF keeps red in the low byte while the table keeps blue there, so the two change
      // places: 0x00030201 becomes 0x00010203.
      t[i] = (palette[i] & 0xFF) << 16 | (palette[i] & 0xFF00) | (palette[i] >> 16 & 0xFF);
    }
    return t;
  };

  EXPECT_EQ(realize(a, TRUE, 0), 1);
  EXPECT_EQ(overlayTable(), tableOf(paletteA));
  EXPECT_EQ(info().overlayTableWindow, qlp::windowObjectOf(window_));
  // A background window does not take the table; the foreground does.
  EXPECT_EQ(realize(b, TRUE, 0), 1);
  EXPECT_EQ(overlayTable(), tableOf(paletteA));
  EXPECT_EQ(realize(b, TRUE, 1), 1);
  EXPECT_EQ(overlayTable(), tableOf(paletteB));
  EXPECT_EQ(info().overlayTableWindow, qlp::windowObjectOf(other));
  // Only the owner releases it.
  EXPECT_EQ(realize(a, FALSE, 0), 0);
  EXPECT_EQ(realize(b, FALSE, 0), 1);
  EXPECT_EQ(info().overlayTableWindow, nullptr);
  EXPECT_EQ(realize(b, FALSE, 0), 0);
  // Without conformant overlays a background window takes it too.
  EXPECT_EQ(realize(a, TRUE, 0), 1);
  // Window a holds the table at this point, so the next call shows a background window taking it
  // from an owner, not merely finding it free.
  info().msConformantOverlays = 0;
  EXPECT_EQ(realize(b, TRUE, 0), 1);
  EXPECT_EQ(overlayTable(), tableOf(paletteB));
  EXPECT_EQ(realize(a, TRUE, 1, 2), 0) << "another plane";
}

TEST_F(LayerPlanesTest, ADoubleBufferedOverlayShowsTheFrontFourBitsOfSixteenColours) {
  info().doubleBufferedOverlay = 1;
  info().overlayBackground = 0x123456;
  std::vector<COLORREF> palette(16);
  for (DWORD i = 0; i < 16; ++i) palette[i] = i << 16 | 0x80;  // blue i, red 0x80
  ASSERT_EQ(setPalette(client_, 0, 16, palette), 16);
  // The front index must be in place before realize, since it decides which half of the pixel byte
  // the table follows: 1 stands for the high four bits.
  info().overlayFrontIndex = 1;
  ASSERT_EQ(realize(client_, TRUE, 0), 1);
  const auto table = overlayTable();
  for (std::uint32_t i = 0; i < 256; ++i) {
    // Index 0 shows the overlay background instead of palette entry 0. Pixel 0x35 has front bits 3
    // and gives 0x800003, while 0x05 has front bits 0 and gives 0x123456.
    const std::uint32_t colour = i >> 4 == 0 ? 0x123456 : 0x800000 | i >> 4;
    EXPECT_EQ(table[i], colour) << i;
  }
}

TEST_F(LayerPlanesTest, ASoftImageSwapShowsTheOtherFourBitsAndClearsTheNewBackOnes) {
  info().softImageOverlay = 1;
  info().overlayFrontIndex = 1;
  info().overlayBufferSelect = 15;
  for (std::uint32_t i = 0; i < 16; ++i) info().overlayColorTable[i] = 0x10101 * i;
  // The log is emptied so that at(0) below finds the first write made by the swap.
  hw().clearLog();
  QlSwapLayerBuffersPacket p{};
  p.planes = 2;
  ASSERT_EQ(send<QLCMD_SWAP_LAYER_BUFFERS>(client_, p).answer, 1);
  EXPECT_EQ(info().overlayFrontIndex, 0u);
  EXPECT_EQ(info().overlayBufferSelect, 240u);
  const auto table = overlayTable();
  // Front index 0 follows the low four bits, so the high four, now the back buffer, must make no
  // difference: 0x05 and 0xF5 both show 0x050505.
  for (std::uint32_t i = 0; i < 256; ++i) EXPECT_EQ(table[i], 0x10101 * (i & 15)) << i;
  // The window's overlay cleared under the mask of the high four bits.
  const Writes w = cpuWrites();
  // The mask is the select value after the swap. Clearing under the old value of 15 would wipe the
  // image that has just come to the front.
  EXPECT_EQ(valuesOf(w, 0xA0084C).at(0), 240u);
  EXPECT_EQ(valuesOf(w, 0xA00804).at(0), 0x5000880u);
  EXPECT_EQ(valuesOf(w, 0xB20000).at(0), xy(100, 100));
  EXPECT_EQ(valuesOf(w, 0xB24800).at(0), xy(400, 300));
  // And back.
  ASSERT_EQ(send<QLCMD_SWAP_LAYER_BUFFERS>(client_, p).answer, 1);
  EXPECT_EQ(info().overlayFrontIndex, 1u);
  EXPECT_EQ(info().overlayBufferSelect, 15u);
  // Without soft-image overlays the overlay bits swap nothing.
  info().softImageOverlay = 0;
  ASSERT_EQ(send<QLCMD_SWAP_LAYER_BUFFERS>(client_, p).answer, 1);
  EXPECT_EQ(info().overlayFrontIndex, 1u);
}

}  // namespace
}  // namespace qltest
