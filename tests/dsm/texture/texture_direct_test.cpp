// The texture-memory paths of the texture images against the scripted
// kernel: the direct load with each of its conditions broken once, the
// direct copy, and the mipmap chain built in texture memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/operation_modes.h"
#include "core/register_image.h"
#include "escape/ogl_cmd.h"
#include "texture/mipmaps.h"
#include "texture/texel_formats.h"
#include "texture/texture_handles.h"
#include "texture/texture_harness.h"
#include "texture/texture_kernel.h"
#include "texture/texture_requests.h"

namespace dsmtest {
namespace {

using Bytes = std::vector<BYTE>;
// Runs the sub-image, copy and mipmap calls on a texture that has a device handle and checks which
// way the data went by the requests the kernel received. residentTexture sets up that texture and
// a handle node with a slot; a test then adjusts the state and makes the call. Data that goes
// straight to texture memory leaves the device copy in place, while converted data lands in the
// level image and the device copy is reported released. Nodes live in a table outside the fixture,
// so a test that sets the texture up again releases the old node first.
constexpr INT kSlot = 0x25;

// The members are public because the lambdas of the Fallback cases reach them through a
// TextureDirectTest reference, which C++ does not allow for protected members from a derived test
// class.
class TextureDirectTest : public TextureTest {
 public:
  void SetUp() override {
    TextureTest::SetUp();
    record()->hardwareCaps |= QL_CAPS_TEXTURE;
    kernel = std::make_unique<texturetest::TextureKernel>(*endpoint);
  }
  void TearDown() override {
    // The handle is the address of this fixture's texture, which a later fixture may be given
    // again, so its node must not stay in the table. The address is used rather than
    // texture.deviceHandle, which a test may have overwritten.
    _qlTalvorDSM_releaseTextureHandle(reinterpret_cast<std::intptr_t>(&texture));
    TextureTest::TearDown();
  }

  // A 2D RGBA texture of 4 x 4 (two levels) with a device handle whose node
  // knows a slot.
  void residentTexture(DWORD code = DSM_TEXEL_RGBA, int texelBytes = 4) {
    makeTexture(1, 4, 4, 0, code, texelBytes, 0, 2);
    texture.deviceHandle = reinterpret_cast<std::intptr_t>(&texture);
    node = _qlTalvorDSM_addTextureHandle(texture.deviceHandle);
    ASSERT_NE(node, nullptr);
    node->slot = kSlot;
  }

  // The sub-commands sent, without the command-buffer submissions.
  std::vector<DWORD> requests() const {
    std::vector<DWORD> result;
    for (DWORD sub : subCommands()) {
      // Leaving these out lets a test pin the order of the requests without depending on where the
      // command buffer is flushed.
      if (sub != QLCMD_SUBMIT_DMA_BUFFER) result.push_back(sub);
    }
    return result;
  }

  // The ops of the slot operations sent.
  std::vector<DWORD> slotOps() const {
    std::vector<DWORD> ops;
    for (const texturetest::Request& r : kernel->requests) {
      if (r.subCommand == QLCMD_TEXTURE_SLOT_OP) ops.push_back(r.op);
    }
    return ops;
  }

  std::unique_ptr<texturetest::TextureKernel> kernel;
  DsmTextureHandle* node = nullptr;
};

TEST_F(TextureDirectTest, SubImageGoesStraightIntoTextureMemoryWhenEveryConditionHolds) {
  residentTexture();
  context.ogl.pixel.store.unpack.rowLength = 6;
  context.ogl.pixel.store.unpack.skipRows = 1;
  context.ogl.pixel.store.unpack.skipPixels = 2;
  // One skipped row and four rows of 6 pixels x 4 bytes: 120 bytes. The load starts 24 + 8 bytes
  // in and its last row ends at 32 + 3 x 24 + 16 = 120, the end of the buffer.
  const Bytes pixels(6 * 4 * 5, 0x5A);
  const Bytes before = chain;
  EXPECT_EQ(_qlTalvorDSM_texSubImage2D(&texture, 0, 4, 4, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()), 1);
  EXPECT_EQ(slotOps(), std::vector<DWORD>{QL_SLOT_OP_MARK_MODIFIED});
  EXPECT_EQ(requests(), (std::vector<DWORD>{QLCMD_TEXTURE_SLOT_OP, QLCMD_MAKE_CURRENT, QLCMD_TEXTURE_LOAD_SUBIMAGE}));
  const auto packet = endpoint->records(QLCMD_TEXTURE_LOAD_SUBIMAGE).at(0).packet<QlTextureLoadSubimagePacket>();
  EXPECT_EQ(packet.texture, reinterpret_cast<ULONG_PTR>(&texture));
  EXPECT_EQ(packet.level, 0);
  // The call counts from the corner of the level image, the packet from the texture proper, so the
  // margin of 4 is taken off: 4 becomes 0.
  EXPECT_EQ(std::make_tuple(packet.xOffset, packet.yOffset, packet.zOffset), std::make_tuple(0, 0, 0));
  EXPECT_EQ(std::make_tuple(packet.width, packet.height, packet.depth), std::make_tuple(4, 4, 1));
  EXPECT_EQ(packet.source, reinterpret_cast<ULONG_PTR>(pixels.data() + 24 + 8));
  EXPECT_EQ(packet.handleNode, reinterpret_cast<ULONG_PTR>(node));
  EXPECT_EQ(packet.sourceLayout, 1);
  EXPECT_EQ(packet.rowPadding, 2);
  EXPECT_EQ(context.di.stateFlags & QL_STATE_RELOAD_MODES, QL_STATE_RELOAD_MODES);
  // The level image is left as it was and the device copy kept.
  EXPECT_EQ(chain, before);
  EXPECT_TRUE(services().released.empty());
}

// A direct load that does not apply: the level image is converted and the
// device copy dropped.
struct Fallback {
  const char* name;
  std::function<void(TextureDirectTest&)> arrange;
  GLint level;
  GLenum format;
  // Used for the height too; level 1 of the 4 x 4 texture is 2 x 2, so that case passes 2.
  GLsizei width;
};

TEST_F(TextureDirectTest, EachBrokenConditionConvertsIntoTheLevelAndDropsTheDeviceCopy) {
  const Fallback cases[] = {
      {"no texture hardware", [](TextureDirectTest& t) { t.record()->hardwareCaps &= ~QL_CAPS_TEXTURE; }, 0, GL_RGBA, 4},
      {"NoTextureReadback", [](TextureDirectTest& t) { t.record()->featureFlags |= QL_FEATURE_NO_TEXTURE_READBACK; }, 0,
       GL_RGBA, 4},
      {"level 1 with FORCE_BILINEAR", [](TextureDirectTest& t) { t.record()->featureFlags |= QL_FEATURE_FORCE_BILINEAR; },
       1, GL_RGBA, 2},
      {"format and code differ", [](TextureDirectTest&) {}, 0, GL_RGB, 4},
      {"swap bytes", [](TextureDirectTest& t) { t.context.ogl.pixel.store.unpack.swapBytes = 1; }, 0, GL_RGBA, 4},
      {"pixel transfer", [](TextureDirectTest& t) { t.record()->pixelPathFlags |= DSM_PIXEL_TRANSFER_ON; }, 0, GL_RGBA,
       4},
      {"node without a slot", [](TextureDirectTest& t) { t.node->slot = QL_TEXTURE_NO_SLOT; }, 0, GL_RGBA, 4},
      {"slot given away", [](TextureDirectTest& t) { t.kernel->slotOps.push_back(0); }, 0, GL_RGBA, 4},
      {"no device handle", [](TextureDirectTest& t) { t.texture.deviceHandle = OGL_TEX_NO_DEVICE_HANDLE; }, 0, GL_RGBA,
       4},
  };
  for (const Fallback& c : cases) {
    SCOPED_TRACE(c.name);
    _qlTalvorDSM_releaseTextureHandle(reinterpret_cast<std::intptr_t>(&texture));
    residentTexture();
    services() = {};
    // An answer that the case before did not use up would otherwise be given to this one.
    kernel->slotOps.clear();
    endpoint->clearRecords();
    context.ogl.pixel.store.unpack = PixelStoreBlock{};
    context.ogl.pixel.store.unpack.alignment = 4;
    record()->featureFlags = 0;
    record()->pixelPathFlags &= ~DSM_PIXEL_TRANSFER_ON;
    record()->hardwareCaps |= QL_CAPS_TEXTURE;
    // Must come after the resets, which would undo it, and after residentTexture, because some
    // cases change the node or the texture's handle.
    c.arrange(*this);
    const Bytes pixels(static_cast<std::size_t>(c.width * c.width * 4), 0x5A);
    EXPECT_EQ(_qlTalvorDSM_texSubImage2D(&texture, c.level, 4, 4, c.width, c.width, c.format, GL_UNSIGNED_BYTE,
                                         pixels.data()),
              0);
    EXPECT_TRUE(endpoint->records(QLCMD_TEXTURE_LOAD_SUBIMAGE).empty());
    // The source is 0x5A throughout, so swapped bytes or 3-byte pixels give the same first byte
    // and one check serves all the cases.
    EXPECT_EQ(*at(c.level, 4, 4), 0x5A);
    if (texture.deviceHandle != OGL_TEX_NO_DEVICE_HANDLE) {
      EXPECT_EQ(services().released, std::vector<OglTextureObject*>{&texture});
    }
  }
}

TEST_F(TextureDirectTest, RowsOfPartPixelsAreConvertedNotLoaded) {
  // GL_RGB rows of 2 pixels at alignment 4 are 8 bytes: not a whole number
  // of 3-byte pixels, which the kernel's row padding cannot say.
  residentTexture(DSM_TEXEL_RGB);
  const Bytes pixels(8 * 2, 0x5A);
  EXPECT_EQ(_qlTalvorDSM_texSubImage2D(&texture, 0, 4, 4, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, pixels.data()), 0);
  EXPECT_TRUE(endpoint->records(QLCMD_TEXTURE_LOAD_SUBIMAGE).empty());
  // At alignment 1 the rows are whole pixels and go straight.
  context.ogl.pixel.store.unpack.alignment = 1;
  // The harness merely records a release, so the handle and its node outlast the converted call
  // and this one can use them. Its rows are 6 bytes with no padding.
  EXPECT_EQ(_qlTalvorDSM_texSubImage2D(&texture, 0, 4, 4, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, pixels.data()), 1);
}

TEST_F(TextureDirectTest, FasterDownloadMakesTheTextureResidentAndRemembersItsNode) {
  residentTexture();
  record()->featureFlags |= QL_FEATURE_FASTER_DOWNLOAD;
  const Bytes pixels(4 * 4 * 4, 0x5A);
  EXPECT_EQ(_qlTalvorDSM_texSubImage2D(&texture, 0, 4, 4, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data()), 1);
  // The in-use request comes before the modified mark, which is the one slot operation sent
  // without this feature flag.
  EXPECT_EQ(slotOps(), (std::vector<DWORD>{QL_SLOT_OP_MARK_IN_USE, QL_SLOT_OP_MARK_MODIFIED}));
  EXPECT_EQ(record()->residentTexture, node);
}

TEST_F(TextureDirectTest, ThreeDimensionalLoadTakesRegionsInsideTheLevelOrTheWholeLevel) {
  // Set up by hand because residentTexture makes 2D textures. With one border texel the level
  // spans 3 to 8 on each axis, the texture proper 4 to 7.
  makeTexture(2, 4, 4, 4, DSM_TEXEL_LUMINANCE8, 1, 1);
  texture.deviceHandle = reinterpret_cast<std::intptr_t>(&texture);
  node = _qlTalvorDSM_addTextureHandle(texture.deviceHandle);
  node->slot = kSlot;
  // Rows of 6 one-byte pixels would take 8 bytes at alignment 4, and the 216 bytes of pixels would
  // not cover the whole bordered level.
  context.ogl.pixel.store.unpack.alignment = 1;
  const Bytes pixels(6 * 6 * 6, 0x5A);
  // Inside, and the whole bordered level from 4 - 1 (offsets -1).
  EXPECT_EQ(_qlTalvorDSM_texSubImage3D(&texture, 0, 5, 5, 5, 2, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels.data()),
            1);
  EXPECT_EQ(_qlTalvorDSM_texSubImage3D(&texture, 0, 3, 3, 3, 6, 6, 6, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels.data()),
            1);
  const auto packet = endpoint->records(QLCMD_TEXTURE_LOAD_SUBIMAGE).at(1).packet<QlTextureLoadSubimagePacket>();
  EXPECT_EQ(std::make_tuple(packet.xOffset, packet.yOffset, packet.zOffset), std::make_tuple(-1, -1, -1));
  // Partly in the margin: converted.
  EXPECT_EQ(_qlTalvorDSM_texSubImage3D(&texture, 0, 3, 4, 4, 2, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels.data()),
            0);
  EXPECT_EQ(*at(0, 3, 4, 4), 0x5A);
  // Image-height modes: converted.
  context.ogl.pixel.store.unpack.imageHeight = 2;
  // The image height equals the region's 2 rows, so the data has no gap between slices; the
  // setting itself rules out the direct load.
  EXPECT_EQ(_qlTalvorDSM_texSubImage3D(&texture, 0, 4, 4, 4, 2, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels.data()),
            0);
}

TEST_F(TextureDirectTest, CopyGoesStraightIntoTextureMemoryForItsCodes) {
  // The engine copies the frame buffer's bytes: an RGBA level takes them
  // only when the frame buffer has alpha planes (else the copy's alpha is
  // 1, which the read gives), and then the read pixels are loaded straight
  // as BGRA bytes; an RGB level takes the engine's copy always.
  struct Case {
    DWORD code;
    DWORD alphaBits;
    // True expects one frame-buffer copy request; false expects one read and one sub-image load.
    // Neither way releases the device copy.
    bool engine;
  };
  for (const Case& c : {Case{DSM_TEXEL_RGBA, 0, false}, Case{DSM_TEXEL_RGB, 0, true}}) {
    SCOPED_TRACE(c.code);
    residentTexture(c.code, 4);
    record()->alphaBits = c.alphaBits;
    endpoint->clearRecords();
    _qlTalvorDSM_copyTexSubImage2D(&texture, 0, 5, 4, 30, 40, 2, 3);
    EXPECT_EQ(endpoint->records(QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER).size(), c.engine ? 1u : 0u);
    EXPECT_EQ(endpoint->records(QLCMD_READ_PIXELS).size(), c.engine ? 0u : 1u);
    EXPECT_EQ(endpoint->records(QLCMD_TEXTURE_LOAD_SUBIMAGE).size(), c.engine ? 0u : 1u);
    EXPECT_TRUE(services().released.empty());
    _qlTalvorDSM_releaseTextureHandle(reinterpret_cast<std::intptr_t>(&texture));
  }

  residentTexture();
  // With alpha planes the RGBA level goes to the engine too, the opposite of the first case above.
  record()->alphaBits = 8;
  endpoint->clearRecords();
  _qlTalvorDSM_copyTexSubImage2D(&texture, 0, 5, 4, 30, 40, 2, 3);
  EXPECT_EQ(requests(),
            (std::vector<DWORD>{QLCMD_TEXTURE_SLOT_OP, QLCMD_MAKE_CURRENT, QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER}));
  const auto packet =
      endpoint->records(QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER).at(0).packet<QlTextureCopyFromFramebufferPacket>();
  // Column 5 of the level image is column 1 of the texture proper, and row 4 is row 0. The window
  // position and size pass through unchanged.
  EXPECT_EQ(std::make_tuple(packet.level, packet.xOffset, packet.yOffset), std::make_tuple(0, 1, 0));
  EXPECT_EQ(std::make_tuple(packet.windowX, packet.windowY, packet.width, packet.height), std::make_tuple(30, 40, 2, 3));
  EXPECT_EQ(packet.handleNode, reinterpret_cast<ULONG_PTR>(node));
  EXPECT_TRUE(services().released.empty());

  // A luminance level: read and converted, the device copy dropped, the
  // scratch freed.
  _qlTalvorDSM_releaseTextureHandle(reinterpret_cast<std::intptr_t>(&texture));
  residentTexture(DSM_TEXEL_LUMINANCE8, 1);
  endpoint->clearRecords();
  _qlTalvorDSM_copyTexSubImage2D(&texture, 0, 4, 4, 0, 0, 3, 1);
  EXPECT_TRUE(endpoint->records(QLCMD_TEXTURE_COPY_FROM_FRAMEBUFFER).empty());
  EXPECT_EQ(endpoint->records(QLCMD_READ_PIXELS).size(), 1u);
  EXPECT_EQ(services().released, std::vector<OglTextureObject*>{&texture});
  EXPECT_TRUE(pools.blocks(2).empty());
}

TEST_F(TextureDirectTest, MipmapsBuiltInTextureMemoryAreReadBackBeforeTheyAreReported) {
  residentTexture();
  texture.flags |= OGL_TEX_DEVICE_LOADED;
  // The harness installs a recorder here; the driver's own read-back is needed for its request to
  // reach the kernel and show in the list.
  context.dsmPublic.readBackTexture = _qlTalvorDSM_readBackTexture;
  EXPECT_EQ(_qlTalvorDSM_generateMipmaps(&texture), 1);
  // The order matters: the levels are built in texture memory, so a read-back before the build
  // would fetch the old ones.
  EXPECT_EQ(requests(), (std::vector<DWORD>{QLCMD_TEXTURE_SLOT_OP, QLCMD_MAKE_CURRENT, QLCMD_TEXTURE_GENERATE_MIPMAPS,
                                            QLCMD_TEXTURE_READ_BACK}));
  const auto packet =
      endpoint->records(QLCMD_TEXTURE_GENERATE_MIPMAPS).at(0).packet<QlTextureGenerateMipmapsPacket>();
  EXPECT_EQ(packet.texture, reinterpret_cast<ULONG_PTR>(&texture));
  EXPECT_EQ(packet.handleNode, reinterpret_cast<ULONG_PTR>(node));
  EXPECT_EQ(services().mipmaps, (std::vector<std::pair<OglTextureObject*, INT>>{{&texture, 1}}));

  // Without the device-loaded flag: read back, built in software, reported 0.
  endpoint->clearRecords();
  services() = {};
  // The node and its slot stay in place, so the flag alone decides: no slot operation and no build
  // request is sent.
  texture.flags &= ~OGL_TEX_DEVICE_LOADED;
  EXPECT_EQ(_qlTalvorDSM_generateMipmaps(&texture), 0);
  EXPECT_EQ(requests(), std::vector<DWORD>{QLCMD_TEXTURE_READ_BACK});
  EXPECT_EQ(services().mipmaps, (std::vector<std::pair<OglTextureObject*, INT>>{{&texture, 0}}));
}

}  // namespace
}  // namespace dsmtest
