// Software drawable buffers: what a pixel format gets on a device that lacks
// buffers, their sizes, their life across resizes, their failures and their
// end with the context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ocm_context.h"
#include "core/ogl_clear.h"
#include "core/ogl_error.h"
#include "core/sum_buffers.h"
#include "icd/ogl_context.h"
#include "icd_harness.h"
#include "qlp/window_system.h"

namespace {

using icdtest::CountingHeap;
using Texts = std::vector<std::string>;

// Each test drives a context through make-current, clears, accumulation and window resizes, then
// compares the context's colour and ancillary records with what the counting heap and the
// recording device module saw. The pixel format and the first window size have to be set before
// the context is started, since the buffers are derived from them. Missing colour buffers appear
// at make-current, while the ancillary ones are checked after a clear or accumulation call has
// asked for them. Failures are provoked by naming the block size the heap is to refuse.
constexpr DWORD kColorHardware = DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_BACK_LEFT;

class SoftwareBuffers : public icdtest::DriverTest {
 protected:
  // Cleans up the context a test left behind, before the base fixture goes. A test that called
  // stop() has a null pointer here, so nothing is destroyed twice.
  void TearDown() override {
    if (context != nullptr) {
      release(context);
      destroy(context);
    }
    icdtest::DriverTest::TearDown();
  }

  // A context of the current format on a device with those buffers, made
  // current on the harness's 640 x 480 window.
  bool start(DWORD hardware) {
    // The mask is set before the context exists, so creation and make-current both work from the
    // same device.
    module().setHardwareBuffers(hardware);
    context = create();
    return context != nullptr && makeCurrent(context);
  }
  void stop() {
    release(context);
    destroy(context);
    context = nullptr;
  }
  // The window takes the size and the module's size check sees it.
  void resize(int width, int height) {
    // Moving the window does not by itself update the buffers here; the check goes through the
    // context's table, so start() must have run. Tests wanting another initial size move the
    // window directly instead.
    qlp::moveWindow(window, 0, 0, width, height);
    context->diPublic->checkWindowSize();
  }
  const DiColorBuffers& color() const { return context->diPublic->colorBuffers; }
  const DiAncillaryBuffers& ancillary() const { return context->diPublic->ancillaryBuffers; }

  IcdContext* context = nullptr;
};

// Which colour buffers a format gets at make-current, in record order (front
// left, front right, back left, back right), and how large.
TEST_F(SoftwareBuffers, TheColourBuffersAFormatNeedsAndTheDeviceLacks) {
  struct Case {
    const char* what;
    std::function<void(PIXELFORMATDESCRIPTOR&)> format;
    DWORD hardware;
    std::vector<bool> allocated;
    // Compared only when some buffer is expected, so the 0 of the all-hardware case is not
    // checked.
    DWORD bytesPerPixel;
  };
  auto same = [](PIXELFORMATDESCRIPTOR&) {};
  // Stereo adds the two right buffers. With both left ones in hardware, only entries 1 and 3 are
  // left to software.
  auto stereo = [](PIXELFORMATDESCRIPTOR& f) { f.dwFlags |= PFD_STEREO; };
  auto rgb565 = [](PIXELFORMATDESCRIPTOR& f) {
    // Without double buffering only the front left entry is needed; 5 + 6 + 5 = 16 bits make 2
    // bytes per pixel.
    f.dwFlags &= ~PFD_DOUBLEBUFFER;
    f.cColorBits = 16, f.cRedBits = 5, f.cGreenBits = 6, f.cBlueBits = 5, f.cAlphaBits = 0;
  };
  auto index8 = [](PIXELFORMATDESCRIPTOR& f) { f.iPixelType = PFD_TYPE_COLORINDEX, f.cColorBits = 8; };
  const Case cases[] = {
      {"only the front buffer in hardware", same, DSM_BUFFER_FRONT_LEFT, {false, false, true, false}, 4},
      {"both in hardware", same, kColorHardware, {false, false, false, false}, 0},
      {"16-bit single-buffered, nothing in hardware", rgb565, 0, {true, false, false, false}, 2},
      {"stereo, the left buffers in hardware", stereo, kColorHardware, {false, true, false, true}, 4},
      {"8-bit colour index, nothing in hardware", index8, 0, {true, false, true, false}, 1},
  };
  for (const Case& c : cases) {
    // The case functions only edit the format, so each round starts from a fresh one; otherwise
    // stereo or 565 settings would leak into the next case.
    format = icdtest::rgbaFormat();
    c.format(format);
    module().clear();
    ASSERT_TRUE(start(c.hardware)) << c.what;
    std::vector<bool> allocated;
    for (int index = 0; index < 4; ++index) allocated.push_back(color().buffers[index] != nullptr);
    EXPECT_EQ(allocated, c.allocated) << c.what;
    bool any = std::count(c.allocated.begin(), c.allocated.end(), true) > 0;
    // One notice covers the whole allocation: the colour index case gets two buffers but still
    // expects a single call.
    EXPECT_EQ(module().calls("bufferAllocated").size(), any ? 1u : 0u) << c.what;
    if (any) {
      EXPECT_EQ(color().bytesPerPixel, c.bytesPerPixel) << c.what;
      EXPECT_EQ(color().rowBytes, 640 * c.bytesPerPixel) << c.what;
      EXPECT_EQ(color().bufferBytes, 640 * 480 * c.bytesPerPixel) << c.what;
      // Once allocated, no colour bit may remain among the buffers still owed.
      EXPECT_EQ(context->ocm->buffersToAllocate & QL_SUM_COLOR_BUFFERS, 0u) << c.what;
      for (int index = 0; index < 4; ++index) {
        if (c.allocated[index]) {
          EXPECT_EQ(CountingHeap::sizeOf(color().buffers[index]), color().bufferBytes) << c.what;
        }
      }
    }
    // Ends this round's context, because the next start() overwrites the pointer.
    stop();
  }
}

TEST_F(SoftwareBuffers, TheColourRecordCarriesThePixelFormatsMasks) {
  ASSERT_TRUE(start(DSM_BUFFER_FRONT_LEFT));
  EXPECT_EQ(color().redMask, 0xFF0000u);
  EXPECT_EQ(color().greenMask, 0xFF00u);
  EXPECT_EQ(color().blueMask, 0xFFu);
  EXPECT_EQ(color().alphaMask, 0xFF000000u);
}

TEST_F(SoftwareBuffers, MoreThan32ColourBitsFailTheMakeCurrent) {
  format.cColorBits = 48;
  // The back buffer is left to software, so the 48-bit format has to pass through the software
  // allocation that refuses it.
  module().setHardwareBuffers(DSM_BUFFER_FRONT_LEFT);
  context = create();
  EXPECT_FALSE(makeCurrent(context));
  EXPECT_EQ(context->ogl->pendingError, GLenum{GL_INVALID_OPERATION});
}

// Element sizes and strides: depth 4 bytes, stencil (bits + 7) / 8, the
// accumulation buffer the channel bytes with its rows padded to 8 bytes.
TEST_F(SoftwareBuffers, TheAncillaryBuffersAndTheirStrides) {
  format.cAccumRedBits = format.cAccumGreenBits = format.cAccumBlueBits = 8;
  format.cAccumAlphaBits = 0;
  format.cStencilBits = 12;
  // An odd width makes the padding visible: 641 pixels of 3 bytes do not end on an 8-byte
  // boundary.
  qlp::moveWindow(window, 0, 0, 641, 480);
  ASSERT_TRUE(start(kColorHardware));
  _qlOgl_clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
  EXPECT_EQ(std::vector<DWORD>(std::begin(ancillary().elementSizes), std::end(ancillary().elementSizes)),
            (std::vector<DWORD>{4, 2, 3}));
  EXPECT_EQ(std::vector<DWORD>(std::begin(ancillary().rowStrides), std::end(ancillary().rowStrides)),
            (std::vector<DWORD>{4 * 641, 2 * 641, 1928}));  // 3 x 641 = 1923, padded to 1928
  EXPECT_EQ(CountingHeap::sizeOf(ancillary().buffers[0]), 4u * 641 * 480);
  EXPECT_EQ(CountingHeap::sizeOf(ancillary().buffers[1]), 2u * 641 * 480);
  // The block is stride times rows, 1928 x 480 = 925,440 bytes, not the unpadded 3 x 641 x 480 =
  // 923,040.
  EXPECT_EQ(CountingHeap::sizeOf(ancillary().buffers[2]), 1928u * 480);
}

TEST_F(SoftwareBuffers, SixteenBitAccumulationChannelsMakeEightBytes) {
  ASSERT_TRUE(start(kColorHardware));
  _qlOgl_accum(GL_LOAD, 1.0f);
  EXPECT_EQ(ancillary().elementSizes[2], 8u);
  // 8 x 640 = 5120 is already a multiple of 8, so no padding is added.
  EXPECT_EQ(ancillary().rowStrides[2], 8u * 640);
}

TEST_F(SoftwareBuffers, ATwelveBitFormatSharesOneDepthStencilBuffer) {
  format.cColorBits = 12;
  format.cRedBits = format.cGreenBits = format.cBlueBits = 4;
  ASSERT_TRUE(start(kColorHardware));
  // Only depth is cleared, yet the stencil entry must be filled too, with the same pointer.
  _qlOgl_clear(GL_DEPTH_BUFFER_BIT);
  void* shared = ancillary().buffers[0];
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(ancillary().buffers[1], shared);
  EXPECT_EQ(CountingHeap::sizeOf(shared), 4u * 640 * 480);
  EXPECT_EQ(std::vector<DWORD>(std::begin(ancillary().elementSizes), std::begin(ancillary().elementSizes) + 2),
            (std::vector<DWORD>{4, 4}));
  EXPECT_EQ(ancillary().rowStrides[1], 4u * 640);

  // Growing frees it once and shares the new one.
  CountingHeap::reset();
  resize(800, 600);
  auto frees = CountingHeap::frees();
  // Two entries hold this pointer, so releasing them one by one would free the block twice.
  EXPECT_EQ(std::count(frees.begin(), frees.end(), shared), 1);
  EXPECT_NE(ancillary().buffers[0], nullptr);
  EXPECT_EQ(ancillary().buffers[1], ancillary().buffers[0]);
}

TEST_F(SoftwareBuffers, ShrinkingKeepsTheBuffersGrowingReplacesThemZeroed) {
  ASSERT_TRUE(start(DSM_BUFFER_FRONT_LEFT));
  _qlOgl_clear(GL_DEPTH_BUFFER_BIT);
  void* back = color().buffers[2];
  void* depth = ancillary().buffers[0];
  // A mark in the old buffer, so that the zero expected after growing cannot be a leftover value.
  static_cast<std::uint8_t*>(back)[0] = 0x5A;

  resize(320, 240);
  EXPECT_EQ(color().buffers[2], back);
  EXPECT_EQ(ancillary().buffers[0], depth);
  // The stride follows the window, 4 x 320 = 1280, while bufferWidth keeps the allocated 640.
  EXPECT_EQ(color().rowBytes, 4u * 320);
  EXPECT_EQ(ancillary().rowStrides[0], 4u * 320);
  EXPECT_EQ(context->sum->bufferWidth, 640u);
  // The fifth argument is 1 here, where the buffers are kept, and 0 in the test where the new
  // depth buffer is refused.
  EXPECT_EQ(module().calls("resizeBuffers").back().text, "resizeBuffers(0, 0, 320, 240, 1, 0 0 320 240)");

  resize(700, 500);
  ASSERT_NE(color().buffers[2], nullptr);
  EXPECT_EQ(CountingHeap::sizeOf(color().buffers[2]), 4u * 700 * 500);
  EXPECT_EQ(static_cast<std::uint8_t*>(color().buffers[2])[0], 0);
  EXPECT_EQ(CountingHeap::sizeOf(ancillary().buffers[0]), 4u * 700 * 500);
  EXPECT_EQ(color().rowBytes, 4u * 700);
  EXPECT_EQ(color().bufferBytes, 4u * 700 * 500);
  EXPECT_EQ(context->sum->bufferWidth, 700u);
  EXPECT_EQ(context->sum->bufferHeight, 500u);
}

// The padded rows of the accumulation buffer make it too small for a window
// of no more pixels but more rows; it is allocated again then.
TEST_F(SoftwareBuffers, TheAccumulationBufferFollowsMoreRowsOfFewerPixels) {
  format.cAccumRedBits = format.cAccumGreenBits = format.cAccumBlueBits = format.cAccumAlphaBits = 8;
  qlp::moveWindow(window, 0, 0, 101, 100);
  // Depth and stencil are in hardware as well, which leaves the accumulation buffer as the only
  // software one.
  ASSERT_TRUE(start(kColorHardware | DSM_BUFFER_DEPTH | DSM_BUFFER_STENCIL));
  _qlOgl_accum(GL_LOAD, 1.0f);
  ASSERT_EQ(CountingHeap::sizeOf(ancillary().buffers[2]), 408u * 100);  // 4 x 101 = 404, padded to 408

  resize(51, 100);  // 208-byte rows: fits
  void* kept = ancillary().buffers[2];
  EXPECT_EQ(ancillary().rowStrides[2], 208u);
  CountingHeap::reset();
  // Comparing pixel counts would keep the block, but 198 x 208 = 41,184 bytes exceed its 40,800.
  resize(51, 198);  // 10,098 pixels of the 10,100, but 198 rows of 208 bytes
  auto frees = CountingHeap::frees();
  EXPECT_EQ(std::count(frees.begin(), frees.end(), kept), 1);
  ASSERT_NE(ancillary().buffers[2], nullptr);
  // A lower bound, since the test requires only that every padded row fits.
  EXPECT_GE(CountingHeap::sizeOf(ancillary().buffers[2]), std::size_t{198} * 208);
}

// A record that cannot be allocated fails the allocation instead of being
// written through.
TEST_F(SoftwareBuffers, AColourRecordThatCannotBeAllocatedFailsTheMakeCurrent) {
  module().setHardwareBuffers(DSM_BUFFER_FRONT_LEFT);
  context = create();
  // Set after create(), so the refusal hits the record at make-current and not the context's own
  // creation.
  CountingHeap::state().failSize = sizeof(ColorBufferRecord);
  EXPECT_FALSE(makeCurrent(context));
  EXPECT_EQ(context->sum->colorRecord, nullptr);
  EXPECT_EQ(context->ogl->pendingError, GLenum{GL_OUT_OF_MEMORY});
  CountingHeap::state().failSize = 0;
  // The same context is tried again: a failed attempt must leave it usable, with the record
  // allocated afresh.
  EXPECT_TRUE(makeCurrent(context));
  EXPECT_NE(color().buffers[2], nullptr);
}

TEST_F(SoftwareBuffers, AnAncillaryRecordThatCannotBeAllocatedFailsTheClear) {
  ASSERT_TRUE(start(kColorHardware));
  CountingHeap::state().failSize = sizeof(AncillaryBufferRecord);
  _qlOgl_clear(GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(context->sum->ancillaryRecord, nullptr);
  EXPECT_EQ(_qlOgl_getError(), GLenum{GL_OUT_OF_MEMORY});
  // The clear must stop before the module, which would otherwise work without a depth buffer.
  EXPECT_TRUE(module().calls("clear").empty());
}

// Buffers that cannot be had again after a resize are null to the module and
// are allocated on the next demand.
TEST_F(SoftwareBuffers, BuffersLostInAResizeAreAllocatedOnDemand) {
  ASSERT_TRUE(start(kColorHardware));
  _qlOgl_clear(GL_DEPTH_BUFFER_BIT);
  // Refuses exactly the new depth buffer, 4 x 800 x 600 = 1,920,000 bytes.
  CountingHeap::state().failSize = std::size_t{4} * 800 * 600;
  module().clear();
  resize(800, 600);
  EXPECT_EQ(module().texts(), Texts{"resizeBuffers(0, 0, 800, 600, 0, 0 0 640 480)"});
  EXPECT_EQ(ancillary().buffers[0], nullptr);
  // The depth bit is owed again, which is what lets the next clear retry the allocation.
  EXPECT_NE(context->ocm->buffersToAllocate & DSM_BUFFER_DEPTH, 0u);
  EXPECT_EQ(_qlOgl_getError(), GLenum{GL_OUT_OF_MEMORY});

  CountingHeap::state().failSize = 0;
  module().clear();
  _qlOgl_clear(GL_DEPTH_BUFFER_BIT);
  // The order matters: the module hears of the new buffer before it is asked to clear it. 256 is
  // GL_DEPTH_BUFFER_BIT.
  EXPECT_EQ(module().texts(), (Texts{"bufferAllocated(1)", "clear(256)"}));
  EXPECT_EQ(CountingHeap::sizeOf(ancillary().buffers[0]), 4u * 800 * 600);
}

// The buffers and records go with the context.
TEST_F(SoftwareBuffers, DeletingTheContextFreesItsBuffers) {
  // The baseline is taken before the context exists, so whatever its life leaves allocated shows
  // in the difference.
  long live = icdtest::liveBlocks();
  // With nothing in hardware, colour, depth, stencil and accumulation buffers all come from the
  // heap and must all be returned.
  ASSERT_TRUE(start(0));
  _qlOgl_clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
  ASSERT_NE(ancillary().buffers[2], nullptr);
  stop();
  EXPECT_EQ(icdtest::liveBlocks(), live + icdtest::moduleNameBlocks());
}

}  // namespace
