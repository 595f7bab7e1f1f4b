// DrvCopyContext: each attribute bit copies its group and takes the group's
// enable bits, and nothing else.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <span>

#include "core/icd_internal.h"
#include "icd/ogl_context.h"
#include "icd_harness.h"

namespace {

using icdtest::Worker;
using Bytes = std::span<std::byte>;

// The span views the object's own storage, so writes through it change the object and later
// changes to the object show in it. It covers sizeof value bytes, padding included, and must not
// outlive the object.
template <typename T>
Bytes bytesOf(T& value) {
  return {reinterpret_cast<std::byte*>(&value), sizeof value};
}

// The state groups and the attribute bit that copies each; the pack and
// unpack modes belong to none.
struct Group {
  const char* name;
  // Zero marks a group that no attribute bit copies.
  GLbitfield bit;
  // Takes the context as an argument, so one table serves both the source and the destination.
  std::function<Bytes(OglContext&)> bytes;
};
#define QL_GROUP(bit, member) \
  Group { #member, bit, [](OglContext& c) { return bytesOf(c.member); } }
const Group kGroups[] = {
    QL_GROUP(GL_CURRENT_BIT, current),
    QL_GROUP(GL_POINT_BIT, point),
    QL_GROUP(GL_LINE_BIT, line),
    QL_GROUP(GL_POLYGON_BIT, polygon),
    QL_GROUP(GL_POLYGON_STIPPLE_BIT, polygonStipple),
    QL_GROUP(GL_PIXEL_MODE_BIT, pixel.transfer),
    QL_GROUP(GL_LIGHTING_BIT, lighting),
    QL_GROUP(GL_FOG_BIT, fog),
    QL_GROUP(GL_DEPTH_BUFFER_BIT, depth),
    QL_GROUP(GL_ACCUM_BUFFER_BIT, accum),
    QL_GROUP(GL_STENCIL_BUFFER_BIT, stencil),
    QL_GROUP(GL_VIEWPORT_BIT, viewport),
    QL_GROUP(GL_TRANSFORM_BIT, transform),
    QL_GROUP(GL_COLOR_BUFFER_BIT, colorBuffer),
    QL_GROUP(GL_HINT_BIT, hint),
    QL_GROUP(GL_EVAL_BIT, eval),
    QL_GROUP(GL_LIST_BIT, list),
    QL_GROUP(GL_TEXTURE_BIT, texture),
    QL_GROUP(GL_SCISSOR_BIT, scissor),
    QL_GROUP(0, pixel.store),
};
#undef QL_GROUP

// The two patterns are complements, 0x5A against 0xA5, so a byte left uncopied can never pass for
// a copied one.
constexpr std::byte kSource{0x5A};
constexpr std::byte kDestination{0xA5};
constexpr DWORD kAll = 0xFFFFFFFF;

// The enable bits each attribute bit takes from the source.
struct Row {
  GLbitfield bit;
  DWORD clientArrays;
  DWORD lights;
  DWORD word0;
  DWORD word1;
  DWORD word2;
};
// fill() sets the source's enables to all ones and the destination's to zero, so after a copy each
// destination word equals the mask of bits taken. GL_POLYGON_BIT, for example, must leave 0x800 in
// word 1 and 0xF8 in word 2, with every other word still zero.
const Row kRows[] = {
    {GL_CURRENT_BIT, 0, 0, 0, 0, 0},
    {GL_POINT_BIT, 0, 0, 0, 0, 0x1},
    {GL_LINE_BIT, 0, 0, 0, 0, 0x6},
    {GL_POLYGON_BIT, 0, 0, 0, 0x800, 0xF8},
    {GL_POLYGON_STIPPLE_BIT, 0, 0, 0, 0, 0},
    {GL_PIXEL_MODE_BIT, 0, 0, 0, 0, 0},
    {GL_LIGHTING_BIT, 0, kAll, 0, 0x600, 0},
    {GL_FOG_BIT, 0, 0, 0, 0x100, 0},
    {GL_DEPTH_BUFFER_BIT, 0, 0, 0, 0, 0xA000},
    {GL_ACCUM_BUFFER_BIT, 0, 0, 0, 0, 0},
    {GL_STENCIL_BUFFER_BIT, 0, 0, 0, 0, 0x4000},
    {GL_VIEWPORT_BIT, 0, 0, 0, 0, 0},
    {GL_TRANSFORM_BIT, 0, 0, 0, 0xFF, 0},
    {GL_ENABLE_BIT, kAll, kAll, kAll, kAll, kAll},
    {GL_COLOR_BUFFER_BIT, 0, 0, 0, 0, 0x1F00},
    {GL_HINT_BIT, 0, 0, 0, 0, 0},
    {GL_EVAL_BIT, 0, 0, 0xFFFFE, 0, 0},
    {GL_LIST_BIT, 0, 0, 0, 0, 0},
    {GL_TEXTURE_BIT, 0, 0, 0, 0x1FF000, 0},
    {GL_SCISSOR_BIT, 0, 0, 0x1, 0, 0},
};

// An empty span counts as filled.
bool filledWith(Bytes bytes, std::byte value) {
  for (std::byte b : bytes) {
    if (b != value) return false;
  }
  return true;
}

class CopyContext : public icdtest::DriverTest {
 protected:
  void SetUp() override {
    icdtest::DriverTest::SetUp();
    source = create();
    destination = create();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
  }
  // The contexts go before the base fixture is torn down, the reverse of the order in SetUp.
  void TearDown() override {
    destroy(source);
    destroy(destination);
    icdtest::DriverTest::TearDown();
  }

  // Every group of the source in one pattern, of the destination in
  // another; every enable bit on in the source, off in the destination.
  void fill() {
    // Raw bytes are written, so the groups hold patterns and not meaningful GL values. Each copy
    // alters the destination, so a test that loops must fill again before the next one.
    for (const Group& group : kGroups) {
      Bytes from = group.bytes(*source->ogl);
      Bytes to = group.bytes(*destination->ogl);
      std::memset(from.data(), static_cast<int>(kSource), from.size());
      std::memset(to.data(), static_cast<int>(kDestination), to.size());
    }
    source->ogl->enable = OglEnableState{kAll, kAll, kAll, kAll, kAll};
    destination->ogl->enable = OglEnableState{0, 0, 0, 0, 0};
  }
  BOOL copy(GLbitfield mask) { return DrvCopyContext(_qlGlob_toHandle(source), _qlGlob_toHandle(destination), mask); }

  IcdContext* source = nullptr;
  IcdContext* destination = nullptr;
};

TEST_F(CopyContext, EachBitCopiesItsGroupAndItsEnables) {
  for (const Row& row : kRows) {
    fill();
    EXPECT_EQ(copy(row.bit), TRUE);
    OglContext& ogl = *destination->ogl;
    for (const Group& group : kGroups) {
      Bytes bytes = group.bytes(ogl);
      if (group.bit == GL_TEXTURE_BIT && row.bit == GL_TEXTURE_BIT) {
        // Copied but for the names, which stay the destination's.
        for (OglTextureParams& params : ogl.texture.textureParams) {
          EXPECT_TRUE(filledWith(bytesOf(params.name), kDestination)) << "texture name";
          // The name has just been checked, so it is overwritten with the source pattern to let
          // the whole-group comparison below hold. The span taken above sees this write.
          std::memset(&params.name, static_cast<int>(kSource), sizeof params.name);
        }
      }
      // GL_ENABLE_BIT matches no group and pixel.store's zero matches no row, so in both cases the
      // destination pattern must survive.
      std::byte expected = group.bit == row.bit ? kSource : kDestination;
      EXPECT_TRUE(filledWith(bytes, expected)) << "bit 0x" << std::hex << row.bit << ": " << group.name;
    }
    const OglEnableState& enable = ogl.enable;
    EXPECT_EQ(enable.clientArrayEnables, row.clientArrays) << std::hex << row.bit;
    EXPECT_EQ(enable.lightEnableBits, row.lights) << std::hex << row.bit;
    EXPECT_EQ(enable.enableWord0, row.word0) << std::hex << row.bit;
    EXPECT_EQ(enable.enableWord1, row.word1) << std::hex << row.bit;
    EXPECT_EQ(enable.enableWord2, row.word2) << std::hex << row.bit;
  }
}

// The two masks together are 0x100 | 0x1FF000 = 0x1FF100. The destination's 0x1000 lies under them
// and is cleared, while the source's 0x100 is set, giving 0x100. Merely OR-ing the words would
// give 0x1100.
TEST_F(CopyContext, AnEnableBitUnderTheMaskTakesTheSourcesValueEitherWay) {
  fill();
  source->ogl->enable.enableWord1 = 0x100;  // fog on, texturing off
  destination->ogl->enable.enableWord1 = 0x1000;  // fog off, 1D texturing on
  EXPECT_EQ(copy(GL_FOG_BIT | GL_TEXTURE_BIT), TRUE);
  EXPECT_EQ(destination->ogl->enable.enableWord1, 0x100u);
}

// The live parameter copies keep the names of the objects bound in the
// destination, so that a later bind writes them back to the right object.
TEST_F(CopyContext, TheBoundObjectsKeepTheirNames) {
  source->ogl->texture.textureParams[1].name = 7;
  source->ogl->texture.textureParams[1].minFilter = GL_NEAREST;
  destination->ogl->texture.textureParams[1].name = 12;
  EXPECT_EQ(copy(GL_ALL_ATTRIB_BITS), TRUE);
  EXPECT_EQ(destination->ogl->texture.textureParams[1].name, 12u);
  EXPECT_EQ(destination->ogl->texture.textureParams[1].minFilter, GLenum{GL_NEAREST});
}

TEST_F(CopyContext, AContextCurrentOnAnotherThreadIsNotWritten) {
  Worker other;
  // Being current is a per-thread state, so both this call and the matching release run on the
  // worker.
  ASSERT_TRUE(other.run([&] { return makeCurrent(destination); }));
  source->ogl->fog.fogDensity = 3.0f;
  EXPECT_EQ(copy(GL_FOG_BIT), FALSE);
  // 1.0 is OpenGL's initial fog density, so the refused copy left the value untouched.
  EXPECT_EQ(destination->ogl->fog.fogDensity, 1.0f);
  // The worker has to let go first, since a context can be current on only one thread at a time.
  other.run([&] { release(destination); });

  // Current on the calling thread, it is.
  ASSERT_TRUE(makeCurrent(destination));
  EXPECT_EQ(copy(GL_FOG_BIT), TRUE);
  EXPECT_EQ(destination->ogl->fog.fogDensity, 3.0f);
  // Released here so that TearDown does not destroy a context that is still current.
  release(destination);
}

TEST_F(CopyContext, TheCopyTellsTheModuleNothing) {
  // Drops anything recorded while SetUp created the contexts, so that only the copy itself can add
  // text.
  module().clear();
  EXPECT_EQ(copy(GL_ALL_ATTRIB_BITS), TRUE);
  EXPECT_TRUE(module().texts().empty());
}

}  // namespace
