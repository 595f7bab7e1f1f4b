// Pixel formats: the count and templates by mode, the settings' patches,
// the overlay words the description sets, and the refusals.
#include "kx_fixture.h"

namespace qltest {
namespace {

// Asks the driver for its pixel formats under various modes and settings and checks the
// descriptors, the count and the overlay words in the board record. The central helper, formats,
// applies settings, opens a device, collects the descriptors from format 1 up, then closes the
// device and clears the settings so the next case starts from the defaults. Tests that need the
// device's board record, or that try refused requests, call describe themselves. Format numbers
// start at 1 while the collected vector starts at 0, so formats()[1] is format 2.
constexpr Mode k1280x1024x8{1280, 1024, 8, 75};
constexpr Mode k1280x1024x32{1280, 1024, 32, 75};
constexpr Mode k1600x1200x8{1600, 1200, 8, 75};
constexpr Mode k1600x1200x32{1600, 1200, 32, 75};

class PixelFormatTest : public KxDriverTest {
 protected:
  struct Setting {
    const char* name;
    const char* value;
  };
  // Every format the mode offers with these settings (the count first).
  std::vector<PIXELFORMATDESCRIPTOR> formats(const Mode& mode, const std::vector<Setting>& settings,
                                             LONG* count = nullptr) {
    // Settings go in before the device is opened, so they are in force for the opening as well as
    // for the descriptions.
    for (const Setting& s : settings) setUserSetting(s.name, s.value);
    DHPDEV pdev = openBound(mode);
    std::vector<PIXELFORMATDESCRIPTOR> out;
    if (pdev == nullptr) return out;
    // A null descriptor with size 0 asks for the count alone.
    const LONG n = describe(pdev, 1, nullptr, 0);
    if (count != nullptr) *count = n;
    for (LONG i = 1; i <= n; ++i) {
      PIXELFORMATDESCRIPTOR d{};
      // A successful description also returns the count, not the index it was asked for.
      EXPECT_EQ(describe(pdev, i, &d), n) << i;
      out.push_back(d);
    }
    PIXELFORMATDESCRIPTOR beyond{};
    // One past the last format must be refused, which ties the count to the formats that can
    // really be described.
    EXPECT_EQ(describe(pdev, n + 1, &beyond), 0);
    close(pdev);
    for (const Setting& s : settings) clearSetting(s.name);
    return out;
  }
  // Keeps the order of the formats, so the comparisons below also fix which format number has
  // which flags.
  static std::vector<DWORD> flagsOf(const std::vector<PIXELFORMATDESCRIPTOR>& formats) {
    std::vector<DWORD> out;
    for (const auto& d : formats) out.push_back(d.dwFlags);
    return out;
  }
};

TEST_F(PixelFormatTest, CountAndFlagsFollowTheModeAndTheSettings) {
  struct Case {
    const char* what;
    Mode mode;
    std::vector<Setting> settings;
    std::vector<DWORD> flags;  // one per format
  };
  // By the PIXELFORMATDESCRIPTOR flag bits, 0x425 is a double-buffered OpenGL window format
  // swapped by copy (0x400); fast swaps turn that into exchange (0x200), giving 0x225. At 1600
  // wide and 32 bpp the single-buffered format comes first and the double-buffered one second, and
  // the latter goes away only for "FALSE": the text "no" leaves it in place.
  const Case cases[] = {
      {"8 bpp", k1280x1024x8, {}, {0x425, 0x024}},
      {"8 bpp, colour-index acceleration", k1280x1024x8, {{"ColorIndexAcceleration", "TRUE"}},
       {0x425, 0x024, 0x525, 0x134}},
      {"8 bpp 1600 wide", k1600x1200x8, {}, {0x425, 0x024}},
      {"8 bpp, fast swaps", k1280x1024x8, {{"FastBufferSwaps", "TRUE"}}, {0x225, 0x024}},
      {"32 bpp", k1280x1024x32, {}, {0x425, 0x034}},
      {"32 bpp, fast swaps", k1280x1024x32, {{"FastBufferSwaps", "TRUE"}}, {0x225, 0x034}},
      {"32 bpp 1600 wide", k1600x1200x32, {}, {0x034, 0x425}},
      {"32 bpp 1600 wide, colour recovery off", k1600x1200x32, {{"ColorRecovery", "FALSE"}}, {0x034}},
      {"32 bpp 1600 wide, colour recovery 'no'", k1600x1200x32, {{"ColorRecovery", "no"}}, {0x034, 0x425}},
      {"double-buffered overlay", k1280x1024x32, {{"DoubleBufferOverlay", "TRUE"}}, {0xC25, 0x834}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(flagsOf(formats(c.mode, c.settings)), c.flags);
  }

  // The stereo format is offered while the board's stereo bit is set, and
  // always swaps by exchange.
  DHPDEV pdev = openBound(k1280x1024x32);
  // Set on the open device, and the next description already counts a third format. The stereo
  // format is added after the other two, so their numbers do not move.
  infoOf(pdev).stereoEnabled = 1;
  PIXELFORMATDESCRIPTOR stereo{};
  EXPECT_EQ(describe(pdev, 3, &stereo), 3);
  EXPECT_EQ(stereo.dwFlags, 0x227u);
  EXPECT_EQ(stereo.cRedBits, 4);
}

TEST_F(PixelFormatTest, DescriptorIsTheTemplateWithItsCommonFields) {
  const auto deep = formats(k1280x1024x32, {});
  ASSERT_EQ(deep.size(), 2u);
  // Starts from zero, so fields not named here, such as the blue shift and the alpha bits, are
  // expected to be zero as well.
  PIXELFORMATDESCRIPTOR expected{};
  expected.nSize = 40;
  expected.nVersion = 2;
  expected.dwFlags = 0x425;
  expected.iPixelType = PFD_TYPE_RGBA;
  expected.cColorBits = 32;
  expected.cRedBits = 8;
  expected.cRedShift = 16;
  expected.cGreenBits = 8;
  expected.cGreenShift = 8;
  expected.cBlueBits = 8;
  expected.cAccumBits = 48;
  expected.cAccumRedBits = 16;
  expected.cAccumGreenBits = 16;
  expected.cAccumBlueBits = 16;
  expected.cDepthBits = 24;
  expected.cStencilBits = 4;
  expected.bReserved = 1;
  // The structure is 40 bytes with no padding, so a bytewise comparison covers every field and
  // nothing else.
  EXPECT_EQ(std::memcmp(&deep[0], &expected, sizeof expected), 0);

  const auto indexed = formats(k1280x1024x8, {{"ColorIndexAcceleration", "TRUE"}});
  ASSERT_EQ(indexed.size(), 4u);
  // Formats 3 and 4 are the ones the setting adds. A colour-index format still describes the 3-3-2
  // layout of its byte, red in the top three bits, but has no accumulation buffer.
  EXPECT_EQ(indexed[2].iPixelType, PFD_TYPE_COLORINDEX);
  EXPECT_EQ(indexed[2].cColorBits, 8);
  EXPECT_EQ(indexed[2].cRedBits, 3);
  EXPECT_EQ(indexed[2].cRedShift, 5);
  EXPECT_EQ(indexed[2].cBlueBits, 2);
  EXPECT_EQ(indexed[2].cAccumBits, 0);
  EXPECT_EQ(indexed[2].cAccumRedBits, 0);
}

TEST_F(PixelFormatTest, SettingsPatchDepthAlphaAndTheWideDoubleBufferedFormat) {
  const auto depth = formats(k1280x1024x32, {{"PixelFormatDepth32", "TRUE"}});
  EXPECT_EQ(depth[0].cDepthBits, 32);

  const auto alpha = formats(k1280x1024x32, {{"PixelFormatAlpha", "TRUE"}});
  EXPECT_EQ(alpha[0].cAlphaBits, 8);
  // Alpha takes the byte above red, which starts at bit 16 and is 8 bits wide.
  EXPECT_EQ(alpha[0].cAlphaShift, 24);
  EXPECT_EQ(alpha[0].cAccumAlphaBits, 16);
  // 3-3-2 colour has no room for alpha.
  const auto noAlpha = formats(k1280x1024x8, {{"PixelFormatAlpha", "TRUE"}});
  EXPECT_EQ(noAlpha[0].cAlphaBits, 0);
  EXPECT_EQ(noAlpha[0].cAccumAlphaBits, 0);

  // The 1600-wide double-buffered format described as 8-8-8. The setting
  // "Device0:TwelveBitGdi" is the device key's value TwelveBitGdi; the same
  // name in the settings keys counts for nothing.
  setDeviceText("TwelveBitGdi", "TRUE");
  const auto twelve = formats(k1600x1200x32, {});
  // Removed before the second half, so that the settings-key entry tried there is the only one
  // present.
  deleteDeviceValue("TwelveBitGdi");
  ASSERT_EQ(twelve.size(), 2u);
  // Format 2 is the double-buffered one in this mode; format 1 is the single-buffered format.
  EXPECT_EQ(twelve[1].cRedBits, 8);
  EXPECT_EQ(twelve[1].cRedShift, 16);
  EXPECT_EQ(twelve[1].cGreenBits, 8);
  EXPECT_EQ(twelve[1].cGreenShift, 8);
  EXPECT_EQ(twelve[1].cBlueBits, 8);
  EXPECT_EQ(twelve[1].cBlueShift, 0);
  const auto plain = formats(k1600x1200x32, {{"Device0:TwelveBitGdi", "TRUE"}});
  // Without the device value the format keeps four bits of red at shift 8.
  EXPECT_EQ(plain[1].cRedBits, 4);
  EXPECT_EQ(plain[1].cRedShift, 8);
}

TEST_F(PixelFormatTest, DescriptionResetsAndSetsTheBoardsOverlayWords) {
  struct Case {
    const char* what;
    std::vector<Setting> settings;
    std::uint32_t conformant, doubleBuffered, softImage, stencilBack, background;
    BYTE stencilBits;
  };
  // The soft image setting also turns on double buffering, and moving stencil behind the overlay
  // leaves the format with no stencil bits. The background is read as hexadecimal text; text that
  // is not hexadecimal gives the default 0x999999.
  const Case cases[] = {
      {"defaults", {}, 1, 0, 0, 0, 0x999999, 4},
      {"not conformant", {{"MS_Conformant_Overlays", "FALSE"}}, 0, 0, 0, 0, 0x999999, 4},
      {"double-buffered", {{"DoubleBufferOverlay", "TRUE"}}, 1, 1, 0, 0, 0x999999, 4},
      {"soft image", {{"SoftImageOverlay", "TRUE"}}, 1, 1, 1, 0, 0x999999, 4},
      {"stencil behind", {{"StencilOverlayBack", "TRUE"}}, 1, 0, 0, 1, 0x999999, 0},
      {"background", {{"OverlayBackColor", "123abc"}}, 1, 0, 0, 0, 0x123ABC, 4},
      {"unreadable background", {{"OverlayBackColor", "none"}}, 1, 0, 0, 0, 0x999999, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Setting& s : c.settings) setUserSetting(s.name, s.value);
    DHPDEV pdev = openBound(k1280x1024x32);
    BoardInfo& info = infoOf(pdev);
    // None of the expected values is 7, so a word the description failed to write would show up in
    // the checks below.
    info.msConformantOverlays = info.doubleBufferedOverlay = info.softImageOverlay = 7;
    info.stencilOverlayBack = info.overlayBackground = 7;
    // The count alone changes nothing.
    EXPECT_EQ(describe(pdev, 1, nullptr, 0), 2);
    EXPECT_EQ(info.softImageOverlay, 7u);
    PIXELFORMATDESCRIPTOR d{};
    ASSERT_EQ(describe(pdev, 1, &d), 2);
    EXPECT_EQ(info.msConformantOverlays, c.conformant);
    EXPECT_EQ(info.doubleBufferedOverlay, c.doubleBuffered);
    EXPECT_EQ(info.softImageOverlay, c.softImage);
    EXPECT_EQ(info.stencilOverlayBack, c.stencilBack);
    EXPECT_EQ(info.overlayBackground, c.background);
    EXPECT_EQ(d.cStencilBits, c.stencilBits);
    close(pdev);
    for (const Setting& s : c.settings) clearSetting(s.name);
  }
}

TEST_F(PixelFormatTest, RefusedRequestsAnswerZeroAndTheSettingsAreReadEachTime) {
  DHPDEV pdev = openBound(k1280x1024x8);
  PIXELFORMATDESCRIPTOR d{};
  // One byte short of the 40-byte descriptor.
  EXPECT_EQ(describe(pdev, 1, &d, 39), 0);
  EXPECT_EQ(describe(pdev, 0, &d), 0);
  // Two formats exist at this point, so 3 is out of range; the same index succeeds at the end of
  // the test once the setting has added formats.
  EXPECT_EQ(describe(pdev, 3, &d), 0);
  EXPECT_EQ(describe(pdev, -1, &d), 0);
  // With size 0 neither the index out of range nor the descriptor pointer matters.
  EXPECT_EQ(describe(pdev, 3, &d, 0), 2) << "no size: the count";
  EXPECT_EQ(describe(pdev, 1, &d, 64), 2) << "a larger buffer takes the descriptor";
  // Changed while the device stays open: the next description must already count four formats, so
  // the settings cannot be kept from the time of opening.
  setUserSetting("ColorIndexAcceleration", "TRUE");
  EXPECT_EQ(describe(pdev, 3, &d), 4);
  EXPECT_EQ(d.dwFlags, 0x525u);
}

}  // namespace
}  // namespace qltest
