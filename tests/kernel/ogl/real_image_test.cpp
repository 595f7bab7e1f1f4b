// The image itself, as the installation names it: the window system boots
// the display, the display driver loads the kernel OpenGL extension by name
// at the first escape, and GDI's calls reach it on the simulated board.
#include "escape/escape_send.h"
#include "icd/icd_exports.h"
#include "kx_fixture.h"
#include "qlp/gdi_draw.h"
#include "support/engine_bitmap.h"

namespace qltest {
namespace {

class RealImageTest : public KxWindowTest {};

TEST_F(RealImageTest, GdiCallsReachTheRealExtensionThroughTheRealDisplayDriver) {
  ASSERT_TRUE(boot(1024, 768, 32, HelperTable{}));
  ASSERT_TRUE(qlp::isImageLoaded("qlbkqxkx"));

  HDC desktop = GetDC(nullptr);
  DWORD query = 0;
  std::vector<char> answer(532);
  ASSERT_EQ(ExtEscape(desktop, OPENGL_GETINFO, sizeof query, reinterpret_cast<LPCSTR>(&query),
                      static_cast<int>(answer.size()), answer.data()),
            1);
  std::uint32_t versions[2];
  std::memcpy(versions, answer.data(), sizeof versions);
  EXPECT_EQ(versions[0], 2u);
  EXPECT_EQ(versions[1], 1u);
  char16_t name[9];
  std::memcpy(name, answer.data() + 8, sizeof name);
  EXPECT_EQ(std::u16string(name), u"qlbkqxnt");

  QlGetDsmNamePacket packet{};
  char dsm[QL_DSM_NAME_BUFFER] = {};
  EXPECT_TRUE(qlSendOglCmd<QLCMD_GET_DSM_NAME>(desktop, packet, dsm, sizeof dsm).ok);
  EXPECT_STREQ(dsm, "qlbkqxdx");

  setUserSetting("ColorIndexAcceleration", "TRUE");
  char value[QL_CONFIG_VALUE_BUFFER] = {};
  DWORD found = 0;
  QlReadConfigValuePacket read{};
  read.name = reinterpret_cast<ULONG_PTR>("ColorIndexAcceleration");
  read.buffer = reinterpret_cast<ULONG_PTR>(value);
  read.bufferSize = sizeof value;
  read.result = reinterpret_cast<ULONG_PTR>(&found);
  EXPECT_TRUE(qlSendOglCmd<QLCMD_READ_CONFIG_VALUE>(desktop, read).ok);
  EXPECT_EQ(found, 1u);
  EXPECT_STREQ(value, "TRUE");
  ReleaseDC(nullptr, desktop);

  // A pixel format described and set on a window.
  HWND window = qlp::createWindow(100, 100, 320, 240);
  HDC dc = dcOf(window);
  PIXELFORMATDESCRIPTOR descriptor{};
  ASSERT_EQ(DescribePixelFormat(dc, 1, sizeof descriptor, &descriptor), 2);
  EXPECT_EQ(descriptor.dwFlags, 0x425u);
  EXPECT_EQ(descriptor.cColorBits, 32);
  EXPECT_EQ(descriptor.cDepthBits, 24);
  ASSERT_TRUE(SetPixelFormat(dc, 1, &descriptor));
  EXPECT_EQ(GetPixelFormat(dc), 1);
  WNDOBJ* object = qlp::windowObjectOf(window);
  ASSERT_NE(object, nullptr);
  ASSERT_NE(object->pvConsumer, nullptr);
  EXPECT_EQ(static_cast<qlkx::WindowRecord*>(object->pvConsumer)->windowId.id, 5u);
  EXPECT_EQ(hw().peek(0x921214), 0x170u);
  EXPECT_EQ(info().oglWindowCount, 1u);
  qlp::destroyWindow(window);
  EXPECT_EQ(info().oglWindowCount, 0u);
  EXPECT_EQ(info().windowIdSlots[5], 0);
}

// A device bitmap GDI drew into, punted to a DIB when an OpenGL window takes
// the offscreen memory and brought back when it goes, its pixels intact
// both ways.
TEST_F(RealImageTest, AnOpenGlWindowPuntsADeviceBitmapWithItsPixels) {
  ASSERT_TRUE(boot(1024, 768, 32, HelperTable{}));
  // The heap comes with the display's return from a switch away.
  ASSERT_EQ(qlp::sleepDisplay(VideoPowerHibernate), NO_ERROR);
  ASSERT_EQ(qlp::wakeDisplay(), NO_ERROR);
  constexpr LONG kW = 72, kH = 40;
  qlp::gdi::Bitmap bitmap(kW, kH);
  ASSERT_TRUE(bitmap.device());
  const auto* record = reinterpret_cast<const DeviceSurface*>(bitmap.surface()->dhsurf);
  ASSERT_EQ(record->kind, kSurfaceOffscreen);
  EngineBitmap drawn(kW, kH, BMF_32BPP);
  for (LONG y = 0; y < kH; ++y) {
    for (LONG x = 0; x < kW; ++x) drawn.at32(x, y) = static_cast<ULONG>(x * 0x10307 + y * 0x0B0905 + 0x11);
  }
  RECTL all{0, 0, kW, kH};
  POINTL origin{0, 0};
  ASSERT_TRUE(qlp::gdi::copyBits(bitmap.surface(), drawn.surface(), nullptr, nullptr, &all, &origin).ok);
  const auto samePixels = [&](const BYTE* bits, LONG stride) {
    for (LONG y = 0; y < kH; ++y) {
      if (std::memcmp(bits + std::ptrdiff_t{stride} * y, drawn.row(y), kW * 4) != 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(samePixels(record->bits, record->stride));

  HWND window = qlp::createWindow(100, 100, 320, 240);
  PIXELFORMATDESCRIPTOR descriptor{};
  ASSERT_EQ(DescribePixelFormat(dcOf(window), 1, sizeof descriptor, &descriptor), 2);
  ASSERT_TRUE(SetPixelFormat(dcOf(window), 1, &descriptor));
  EXPECT_EQ(record->kind, kSurfaceDib);
  ASSERT_NE(record->dib, nullptr);
  EXPECT_TRUE(samePixels(static_cast<const BYTE*>(record->dib->pvScan0), record->dib->lDelta));

  qlp::destroyWindow(window);
  EXPECT_EQ(record->kind, kSurfaceOffscreen);
  EngineBitmap readBack(kW, kH, BMF_32BPP);
  ASSERT_TRUE(qlp::gdi::copyBits(readBack.surface(), bitmap.surface(), nullptr, nullptr, &all, &origin).ok);
  EXPECT_TRUE(samePixels(readBack.row(0), readBack.surface()->lDelta));
}

TEST_F(RealImageTest, ImageExportsItsEntryAndThePublishedAddressesAlone) {
  HMODULE image = qlp::loadImage("qlbkqxkx", qlp::ImageKind::Kernel);
  ASSERT_NE(image, nullptr) << "the kernel OpenGL extension is missing";
  for (const char* exported : {"fp14_init", "_qlDsm_privateContext", "_qlOgl_context", "_qlDi_publicContext"}) {
    EXPECT_NE(qlp::findSymbol(image, exported), nullptr) << exported;
  }
  for (const char* hidden : {"OglEscape", "_ZN4qlkx9OglEscapeEP7SURFOBJjjPvjS2_", "WindowChanged", "OglInUse"}) {
    EXPECT_EQ(qlp::findSymbol(image, hidden), nullptr) << hidden;
  }
  // The image's data is its own, not the test program's.
  EXPECT_NE(qlp::findSymbol(image, "_qlDsm_privateContext"), static_cast<void*>(&_qlDsm_privateContext));
  qlp::unloadImage(image);
}

}  // namespace
}  // namespace qltest
