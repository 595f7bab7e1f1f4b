// A current context for the pixel paths: the GL state's pixel blocks wired
// into the private record, an RGB 8-8-8 frame buffer of a 320 x 240
// window, the pipelines registered, the pools and the GL errors recorded.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/dsm_harness.h"
#include "core/operation_modes.h"
#include "core/pixel_planner.h"
#include "core/selection_words.h"
#include "core/state_writers.h"

namespace dsmtest {

// Gives each test a context whose record already describes a drawable window, so that pixel code
// can be called directly. SetUp fills the GL state first and then points the record at it. Calls
// under test append words to the command buffer, which written() decodes, while GL errors go to a
// shared list. A derived fixture must run this SetUp before it changes the record.
class PixelTest : public DsmBufferTest {
 public:
  static constexpr INT kWindowWidth = 320;
  static constexpr INT kWindowHeight = 240;

  void SetUp() override {
    DsmBufferTest::SetUp();
    pools.bind(context.di);
    context.di.setError = &recordError;
    errors().clear();
    OglContext& ogl = context.ogl;
    for (PixelStoreBlock* b : {&ogl.pixel.store.pack, &ogl.pixel.store.unpack}) b->alignment = 4;
    for (int i = 0; i < QL_SCALE_BIAS_COUNT; i += 2) ogl.pixel.transfer.transferScaleBias[i] = 1.0f;
    ogl.pixel.transfer.zoom[0] = ogl.pixel.transfer.zoom[1] = 1.0f;
    ogl.viewport.depthRange[1] = 1.0f;
    DsmPrivateContext* r = record();
    r->glPixelStore = &ogl.pixel.store;
    r->glPixelTransfer = &ogl.pixel.transfer;
    r->glPixelMaps = &ogl.pixel.maps;
    r->windowWidth = kWindowWidth;
    r->windowHeight = kWindowHeight;
    r->framePitch = 8192;
    r->pixelBytesFb = 4;
    r->visualType = QL_VISUAL_RGB;
    r->writeModeValue = 7u << 16;
    r->rmmf = RMMF_COLOR_RGBA;
    r->depthMax = 0xFFFFFF;
    // This is depthMax times 256, 16777215 * 256 = 4294967040, which a float holds exactly.
    r->depthScale = 4294967040.0f;
    r->pixelControlDefault = 0x1B1B1B1B;
    r->readControlDefault = 0x1B1B1B1B;
    r->operationMode = QL_OPMODE_BITMAP;
    r->pixelTargetClass = DSM_CLASS_FB_RGB;
    r->pixelPathFlags = DSM_PIXEL_PACK_PLAIN | DSM_PIXEL_UNPACK_PLAIN;
    // The two scales are inverses: 1.0 becomes 255 and comes back as 1.0.
    for (int c = 0; c < 4; ++c) {
      r->channelScale[c] = 255.0f;
      r->unpackScale[c] = 1.0f / 255.0f;
    }
    // The record borrows this array and texel, so both must live as long as the fixture uses it.
    r->clipRects = clipRects;
    r->clipRectCount = 1;
    r->texelColor = texel;
    dsmInitPixelPipelines(*r);
  }

  static std::vector<GLenum>& errors() {
    // The list is never freed and outlives each test, which is why SetUp clears it.
    static std::vector<GLenum>& list = *new std::vector<GLenum>;
    return list;
  }
  static void recordError(GLenum code) { errors().push_back(code); }

  // The words written since the buffer's start, decoded by register.
  std::vector<qlp::board::RegWrite> written() const {
    std::vector<DWORD> words(record()->cmdStart, record()->cmdPtr);
    std::vector<qlp::board::RegWrite> result = qlp::board::decode(words);
    // Positions are zeroed so that expected lists compare by register and value, in order.
    for (auto& w : result) w.word = 0;
    return result;
  }
  // Only the write pointer moves back; written() stops there, so earlier words no longer show.
  void restart() { record()->cmdPtr = record()->cmdStart; }

  TestPools pools;
  INT clipRects[8] = {0, 0, 2048, 2048, 0, 0, 0, 0};
  float texel[4] = {};
};

}  // namespace dsmtest
