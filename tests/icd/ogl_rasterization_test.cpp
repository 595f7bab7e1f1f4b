// Rasterization state: the polygon stipple as the device module unpacks it,
// and the polygon offset of the extension entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/ogl_extensions.h"
#include "core/ogl_rasterization.h"
#include "icd/gl_exports.h"
#include "state_fixture.h"

namespace {

using icdtest::values;
using icdtest::Values;
using Texts = std::vector<std::string>;

class RasterizationState : public icdtest::StateTest {};

// The module's unpack slot gets the client's address as a 32 x 32 bitmap and
// a tightly packed 128-byte destination; what it writes there is stored, and
// the module is told every time, the same pattern or not.
TEST_F(RasterizationState, ThePolygonStippleIsWhatTheModulesUnpackWrote) {
  std::array<GLubyte, OGL_STIPPLE_BYTES> client{};
  std::array<GLubyte, OGL_STIPPLE_BYTES> unpacked{};
  for (int i = 0; i < OGL_STIPPLE_BYTES; ++i) unpacked[i] = static_cast<GLubyte>(i * 7 + 1);
  std::vector<DsmPixelImage> sources;
  std::vector<DsmPixelImage> destinations;
  module().onCall("unpackPolygonStipple", [&](const qltest::DsmCall& call) {
    sources.push_back(*qltest::argumentPointer<DsmPixelImage>(call.args[0]));
    DsmPixelImage* destination = qltest::argumentPointer<DsmPixelImage>(call.args[1]);
    destinations.push_back(*destination);
    std::copy(unpacked.begin(), unpacked.end(), static_cast<GLubyte*>(destination->data));
  });

  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE(time);
    module().clear();
    glPolygonStipple(client.data());
    EXPECT_EQ(error(), GL_NO_ERROR);
    const std::vector<qltest::DsmCall> calls = module().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].slot, "unpackPolygonStipple");
    EXPECT_EQ(calls[1].text, "primitiveStateChanged(12)");
    EXPECT_TRUE(std::equal(unpacked.begin(), unpacked.end(), ogl->polygonStipple.bits));
  }

  ASSERT_EQ(sources.size(), 2u);
  const DsmPixelImage& source = sources[0];
  EXPECT_EQ(source.data, client.data());
  EXPECT_EQ(values(source.width, source.height, source.format, source.type), (Values{32, 32, GL_COLOR_INDEX, GL_BITMAP}));
  const DsmPixelImage& destination = destinations[0];
  EXPECT_NE(destination.data, client.data());
  EXPECT_NE(destination.data, static_cast<void*>(ogl->polygonStipple.bits));
  EXPECT_EQ(values(destination.width, destination.height, destination.format, destination.type,
                   destination.pixelBytes, destination.rowBytes),
            (Values{32, 32, GL_COLOR_INDEX, GL_BITMAP, 1, 4}));
}

// glPolygonOffsetEXT scales its bias to units of a 24-bit depth buffer and
// sets the offset through glPolygonOffset.
TEST_F(RasterizationState, TheExtensionsPolygonOffsetArrivesScaled) {
  glPolygonOffsetEXT(2.0f, 0.5f);
  EXPECT_EQ(error(), GL_NO_ERROR);
  EXPECT_EQ(values(ogl->polygon.polygonOffset), (Values{2.0, 8388607.5}));
  EXPECT_EQ(module().texts(), Texts{"primitiveStateChanged(8)"});
  module().clear();
  glPolygonOffset(2.0f, 8388607.5f);
  EXPECT_EQ(module().texts(), Texts{});
}

}  // namespace
