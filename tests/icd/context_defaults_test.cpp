// The GL state of a new context, what it takes from the pixel format (again
// after the device module adjusted the format), and the first make-current.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/ocm_context.h"
#include "core/ogl_clear.h"
#include "core/ogl_context_defaults.h"
#include "core/ogl_tex_objects.h"
#include "icd/ogl_context.h"
#include "icd_harness.h"
#include "qlp/window_system.h"
#include "state_fixture.h"

namespace {

using Texts = std::vector<std::string>;
using icdtest::values;
using icdtest::Values;

// One entry of the table of defaults: how a value is named, how it is read from a context, and
// what it must be. Keeping the checks as data lets a single loop walk them and report each
// mismatch by name. To cover a further field, add a row; the test body stays as it is.
struct Row {
  // The text printed when the row fails. The macro takes it from the expression itself, so it
  // matches what was read.
  const char* field;
  // Brings a scalar or an array to the common type Values. It takes the context as const, so
  // reading one row cannot disturb the next.
  std::function<Values(const OglContext&)> read;
  // Compared as a whole, so an array field lists its elements one by one: 16 numbers for a matrix,
  // 7 for the hints.
  Values expected;
};
// The expression is used twice, once as text and once pasted after "c.", so the name and the field
// cannot drift apart. It must therefore begin with a member of OglContext, though it may go on
// through an index or a pointer, as in modelviewTop->matrix.m. The pixel map values need a cast
// before they can be read, which does not fit this form, so those two rows are written out by
// hand. The variable arguments let one macro serve both scalars and arrays.
#define QL_ROW(expression, ...) \
  Row { #expression, [](const OglContext& c) { return values(c.expression); }, Values{__VA_ARGS__} }

// The harness's format: double-buffered RGBA of 32 colour bits, 24 depth,
// 8 stencil, 16 bits per accumulation channel, no auxiliary buffers.
const Row kDefaults[] = {
    QL_ROW(pendingError, GL_NO_ERROR),
    QL_ROW(visual.isRgba, 1),
    QL_ROW(visual.doubleBuffer, 1),
    QL_ROW(visual.stereo, 0),
    QL_ROW(visual.auxBuffers, 0),
    QL_ROW(visual.colorBits, 32),
    QL_ROW(visual.redBits, 8),
    QL_ROW(visual.alphaBits, 8),
    QL_ROW(visual.depthBits, 24),
    QL_ROW(visual.stencilBits, 8),
    QL_ROW(visual.accumRedBits, 16),
    QL_ROW(visual.accumAlphaBits, 16),
    // Enables, hints, list base.
    QL_ROW(enable.clientArrayEnables, 0),
    QL_ROW(enable.lightEnableBits, 0),
    QL_ROW(enable.enableWord0, 0),
    QL_ROW(enable.enableWord1, 0),
    QL_ROW(enable.enableWord2, OGL_ENABLE2_DITHER),
    QL_ROW(hint.hints, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE,
           GL_DONT_CARE),
    QL_ROW(list.listBase, 0),
    // Current values and raster position.
    QL_ROW(current.currentNormal, 0, 0, 1),
    QL_ROW(current.currentColor, 1, 1, 1, 1),
    QL_ROW(current.currentIndex, 1),
    QL_ROW(current.currentTexCoord, 0, 0, 0, 1),
    QL_ROW(current.currentEdgeFlag, 1),
    QL_ROW(current.rasterPosValid, 1),
    QL_ROW(current.rasterPos, 0, 0, 0, 1),
    QL_ROW(current.rasterDistance, 0),
    QL_ROW(current.rasterColor, 1, 1, 1, 1),
    QL_ROW(current.rasterIndex, 1),
    QL_ROW(current.rasterTexCoord, 0, 0, 0, 1),
    // Matrices, transform, viewport (empty until the first make-current).
    QL_ROW(transform.matrixMode, GL_MODELVIEW),
    QL_ROW(transform.clipPlanes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
    QL_ROW(modelviewDepth, 1),
    QL_ROW(projectionDepth, 1),
    QL_ROW(textureDepth, 1),
    QL_ROW(modelviewTop->matrix.m, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
    QL_ROW(modelviewTop->matrix.flags, 0x34),
    QL_ROW(modelviewTop->scaleFactor, 1),
    QL_ROW(projectionTop->m, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
    QL_ROW(projectionTop->flags, 0x34),
    QL_ROW(textureTop->m, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
    QL_ROW(textureTop->flags, 0x34),
    QL_ROW(viewport.x, 0),
    QL_ROW(viewport.width, 0),
    QL_ROW(viewport.depthRange, 0, 1),
    // Evaluators: order 1 over 0 to 1, one default control point.
    QL_ROW(map1[0].components, 4),
    QL_ROW(map1[0].order, 1),
    QL_ROW(map1[0].u1, 0),
    QL_ROW(map1[0].u2, 1),
    QL_ROW(map1[0].points[0], 1),
    QL_ROW(map1[1].points[0], 1),
    QL_ROW(map1[2].components, 3),
    QL_ROW(map1[2].points[2], 1),
    QL_ROW(map1[6].points[3], 1),
    QL_ROW(map1[8].components, 4),
    QL_ROW(map1[8].points[3], 1),
    QL_ROW(map2[4].components, 2),
    QL_ROW(map2[4].uOrder, 1),
    QL_ROW(map2[4].vOrder, 1),
    QL_ROW(map2[4].v2, 1),
    QL_ROW(map2[7].components, 3),
    QL_ROW(eval.mapGrid1.u1, 0),
    QL_ROW(eval.mapGrid1.u2, 1),
    QL_ROW(eval.mapGrid1.n, 1),
    QL_ROW(eval.mapGrid2.un, 1),
    QL_ROW(eval.mapGrid2.v2, 1),
    QL_ROW(eval.mapGrid2.vn, 1),
    // Per-fragment and buffer state.
    QL_ROW(colorBuffer.drawBuffer, GL_BACK_LEFT),
    QL_ROW(colorBuffer.drawBufferArg, GL_BACK),
    QL_ROW(colorBuffer.alphaFunc, GL_ALWAYS),
    QL_ROW(colorBuffer.alphaRef, 0),
    QL_ROW(colorBuffer.blendSrc, GL_ONE),
    QL_ROW(colorBuffer.blendDst, GL_ZERO),
    QL_ROW(colorBuffer.logicOp, GL_COPY),
    QL_ROW(colorBuffer.clearColor, 0, 0, 0, 0),
    QL_ROW(colorBuffer.colorMask, 1, 1, 1, 1),
    QL_ROW(colorBuffer.clearIndex, 0),
    QL_ROW(colorBuffer.indexMask, 0),  // every bit of 32 colour bits: the count taken modulo 32
    QL_ROW(depth.depthFunc, GL_LESS),
    QL_ROW(depth.clearDepth, 1),
    QL_ROW(depth.depthWriteMask, 1),
    QL_ROW(stencil.stencilFunc, GL_ALWAYS),
    QL_ROW(stencil.stencilValueMask, 0xFF),
    QL_ROW(stencil.stencilRef, 0),
    QL_ROW(stencil.stencilOps, GL_KEEP, GL_KEEP, GL_KEEP),
    QL_ROW(stencil.clearStencil, 0),
    QL_ROW(stencil.stencilWriteMask, 0xFF),
    QL_ROW(scissor.scissorBox, 0, 0, 0, 0),
    QL_ROW(accum.clearAccum, 0, 0, 0, 0),
    // Rasterization.
    QL_ROW(point.pointSize, 1),
    QL_ROW(line.lineWidth, 1),
    QL_ROW(line.lineStipple.pattern, 0xFFFF),
    QL_ROW(line.lineStipple.repeat, 1),
    QL_ROW(polygon.cullFaceMode, GL_BACK),
    QL_ROW(polygon.frontFace, GL_CCW),
    QL_ROW(polygon.polygonMode, GL_FILL, GL_FILL),
    QL_ROW(polygon.polygonOffset, 0, 0),
    QL_ROW(polygonStipple.bits[0], 0xFF),
    QL_ROW(polygonStipple.bits[127], 0xFF),
    // Lighting and fog.
    QL_ROW(lighting.base.colorMaterialFace, GL_FRONT_AND_BACK),
    QL_ROW(lighting.base.colorMaterialParam, GL_AMBIENT_AND_DIFFUSE),
    QL_ROW(lighting.base.frontMaterial.ambient, 0.2f, 0.2f, 0.2f, 1),
    QL_ROW(lighting.base.frontMaterial.diffuse, 0.8f, 0.8f, 0.8f, 1),
    QL_ROW(lighting.base.frontMaterial.specular, 0, 0, 0, 1),
    QL_ROW(lighting.base.frontMaterial.emission, 0, 0, 0, 1),
    QL_ROW(lighting.base.frontMaterial.shininess, 0),
    QL_ROW(lighting.base.frontMaterial.colorIndexes, 0, 1, 1),
    QL_ROW(lighting.base.backMaterial.diffuse, 0.8f, 0.8f, 0.8f, 1),
    QL_ROW(lighting.model.shadeModel, GL_SMOOTH),
    QL_ROW(lighting.model.lightModelAmbient, 0.2f, 0.2f, 0.2f, 1),
    QL_ROW(lighting.model.lightModelLocalViewer, 0),
    QL_ROW(lighting.model.lightModelTwoSide, 0),
    QL_ROW(lighting.lights[0].ambient, 0, 0, 0, 1),
    QL_ROW(lighting.lights[0].diffuse, 1, 1, 1, 1),
    QL_ROW(lighting.lights[0].specular, 1, 1, 1, 1),
    QL_ROW(lighting.lights[1].diffuse, 0, 0, 0, 1),
    QL_ROW(lighting.lights[7].specular, 0, 0, 0, 1),
    QL_ROW(lighting.lights[7].position, 0, 0, 1, 0),
    QL_ROW(lighting.lights[7].spotDirection, 0, 0, -1),
    QL_ROW(lighting.lights[7].spotExponent, 0),
    QL_ROW(lighting.lights[7].spotCutoff, 180),
    QL_ROW(lighting.lights[7].constantAttenuation, 1),
    QL_ROW(lighting.lights[7].linearAttenuation, 0),
    QL_ROW(lighting.lights[7].quadraticAttenuation, 0),
    QL_ROW(fog.fogMode, GL_EXP),
    QL_ROW(fog.fogColor, 0, 0, 0, 0),
    QL_ROW(fog.fogIndex, 0),
    QL_ROW(fog.fogDensity, 1),
    QL_ROW(fog.fogStart, 0),
    QL_ROW(fog.fogEnd, 1),
    // Texture environment, coordinate generation, parameters.
    QL_ROW(texture.texEnvMode, GL_MODULATE),
    QL_ROW(texture.texEnvColor, 0, 0, 0, 0),
    QL_ROW(texture.texEnvLightingMode, 0x8168),
    QL_ROW(texture.texGen[0].mode, GL_EYE_LINEAR),
    QL_ROW(texture.texGen[0].eyePlane, 1, 0, 0, 0),
    QL_ROW(texture.texGen[0].objectPlane, 1, 0, 0, 0),
    QL_ROW(texture.texGen[1].eyePlane, 0, 1, 0, 0),
    QL_ROW(texture.texGen[1].objectPlane, 0, 1, 0, 0),
    QL_ROW(texture.texGen[2].eyePlane, 0, 0, 0, 0),
    QL_ROW(texture.texGen[3].mode, GL_EYE_LINEAR),
    QL_ROW(texture.texGen[3].objectPlane, 0, 0, 0, 0),
    QL_ROW(texture.textureParams[2].priority, 1),
    QL_ROW(texture.textureParams[2].name, 0),
    QL_ROW(texture.textureParams[2].wrapS, GL_REPEAT),
    QL_ROW(texture.textureParams[2].wrapT, GL_REPEAT),
    QL_ROW(texture.textureParams[2].wrapR, GL_REPEAT),
    QL_ROW(texture.textureParams[2].minFilter, GL_NEAREST_MIPMAP_LINEAR),
    QL_ROW(texture.textureParams[2].magFilter, GL_LINEAR),
    QL_ROW(texture.textureParams[2].borderColor, 0, 0, 0, 0),
    QL_ROW(texture.textureParams[2].generateMipmap, 0),
    QL_ROW(texture.textureParams[2].compare, 0),
    QL_ROW(texture.textureParams[2].compareOperator, GL_TEXTURE_LEQUAL_R_SGIX),
    // Pixel state: store modes, transfer modes with read buffer, maps.
    QL_ROW(pixel.store.pack.alignment, 4),
    QL_ROW(pixel.store.unpack.alignment, 4),
    QL_ROW(pixel.store.unpack.rowLength, 0),
    QL_ROW(pixel.store.pack.swapBytes, 0),
    QL_ROW(pixel.store.unpack.imageHeight, 0),
    QL_ROW(pixel.transfer.readBuffer, GL_BACK_LEFT),
    QL_ROW(pixel.transfer.readBufferRequested, GL_BACK),
    QL_ROW(pixel.transfer.mapColor, 0),
    QL_ROW(pixel.transfer.indexShift, 0),
    QL_ROW(pixel.transfer.transferScaleBias, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0),
    QL_ROW(pixel.transfer.zoom, 1, 1),
    QL_ROW(pixel.transfer.transferOps, 0),
    QL_ROW(pixel.transfer.zoomActive, 0),
    QL_ROW(pixel.maps.maps[0].size, 1),
    QL_ROW(pixel.maps.maps[9].size, 1),
    Row{"pixel.maps.maps[0].values[0]",
        [](const OglContext& c) { return values(*static_cast<const GLint*>(c.pixel.maps.maps[0].values)); },
        Values{0}},
    Row{"pixel.maps.maps[9].values[0]",
        [](const OglContext& c) { return values(*static_cast<const GLfloat*>(c.pixel.maps.maps[9].values)); },
        Values{0}},
    // Render modes, stacks, arrays.
    QL_ROW(renderMode, GL_RENDER),
    QL_ROW(feedbackType, GL_2D),
    QL_ROW(nameDepth, 0),
    QL_ROW(visibilityFlag, 1),
    QL_ROW(attribDepth, 0),
    QL_ROW(attribPendingMask, 0),
    QL_ROW(clientAttribDepth, 0),
    QL_ROW(listNesting, 0),
    QL_ROW(vertexArrays.arrays[0].size, 4),
    QL_ROW(vertexArrays.arrays[1].size, 3),
    QL_ROW(vertexArrays.arrays[2].size, 4),
    QL_ROW(vertexArrays.arrays[3].size, 1),
    QL_ROW(vertexArrays.arrays[4].size, 4),
    QL_ROW(vertexArrays.arrays[5].size, 1),
    QL_ROW(vertexArrays.arrays[0].type, GL_FLOAT),
    QL_ROW(vertexArrays.arrays[4].type, GL_FLOAT),
    QL_ROW(vertexArrays.arrays[5].type, 0),
    QL_ROW(vertexArrays.arrays[2].stride, 0),
};
#undef QL_ROW

// Adds nothing to the base fixture; it gives these tests a suite name of their own. Each test
// destroys the context it creates.
class ContextDefaults : public icdtest::DriverTest {};

// The context is never made current here, so the values come from creation alone. That is why the
// viewport and the scissor box are expected to be empty: their size comes from the window at the
// first make-current, which a later test covers.
TEST_F(ContextDefaults, ANewContextHasTheDefaultState) {
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  // EXPECT and not ASSERT, so one wrong field does not hide the rows after it. The loop must run
  // before the context is destroyed, since some rows follow pointers held by the context, such as
  // the matrix stack tops and the pixel maps.
  for (const Row& row : kDefaults) EXPECT_EQ(row.read(*context->ogl), row.expected) << row.field;
  EXPECT_TRUE(destroy(context));
}

// Texture name 0 stands for a real object in GL, one per target, so it has to exist and be bound
// before the application names any texture. The test walks the targets and then looks at the
// records that could be shared with other contexts.
TEST_F(ContextDefaults, EachTargetHasItsDefaultObjectBoundAndAProxy) {
  IcdContext* context = create();
  ASSERT_NE(context, nullptr);
  const OglContext& ogl = *context->ogl;
  for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) {
    // The object is asserted non-null first because the checks below read through it. The target
    // number is streamed into the messages to tell the rounds of the loop apart.
    const OglTextureObject* object = ogl.defaultTextures[target];
    ASSERT_NE(object, nullptr) << target;
    EXPECT_EQ(ogl.boundTextures[target], object) << target;
    EXPECT_EQ(object->targetIndex, static_cast<DWORD>(target));
    EXPECT_EQ(object->refCount, 2) << target;  // its own and the binding's
    EXPECT_EQ(object->params.name, 0u);
    // Creation only sets up the record: the object still carries the marker for no device handle,
    // and its first level has no image.
    EXPECT_EQ(object->deviceHandle, OGL_TEX_NO_DEVICE_HANDLE);
    EXPECT_EQ(object->levels[0].image, nullptr);
    // An undefined level reports 1 as its internal format, the initial value in GL, and not 0. A
    // high level is read to show that the default is set beyond level 0 too.
    EXPECT_EQ(object->levels[15].internalFormat, 1);
    // The proxy must be an object apart from the default one. A proxy request only asks whether an
    // image would fit, and with a common object it would overwrite the state of the bound texture.
    ASSERT_NE(ogl.proxyTextures[target], nullptr) << target;
    EXPECT_NE(ogl.proxyTextures[target], object);
  }
  EXPECT_EQ(ogl.currentTexture, nullptr);
  // A count of one stands for this context alone, as nothing shares with it yet. The name table
  // has no buckets although the default objects exist already, so those are held by the context
  // and not entered in the table.
  ASSERT_NE(ogl.sharedTextures, nullptr);
  EXPECT_EQ(ogl.sharedTextures->refCount, 1);
  EXPECT_EQ(ogl.sharedTextures->buckets, nullptr);
  ASSERT_NE(ogl.sharedLists, nullptr);
  EXPECT_EQ(ogl.sharedLists->refCount, 1);
  EXPECT_TRUE(destroy(context));
}

// What a context needs of the drawable follows its pixel format.
TEST_F(ContextDefaults, TheBufferNeedsFollowThePixelFormat) {
  // One pixel format and what must follow from it. The cases differ from the harness's format in
  // one property, or in two for single-buffered stereo and colour index, so a changed bit in the
  // result can be traced to its cause.
  struct Case {
    const char* what;
    // Edits a fresh copy of the harness's format before the context is created.
    std::function<void(PIXELFORMATDESCRIPTOR&)> change;
    // A bit mask that can be read off by comparing cases. 0x01 is front left, 0x02 back left, 0x04
    // front right, 0x08 back right, 0x10 depth, 0x20 stencil and 0x40 accumulation; auxiliary
    // buffers start at 0x100. Double-buffered with depth, stencil and accumulation gives 0x01 +
    // 0x02 + 0x10 + 0x20 + 0x40 = 0x73, and two auxiliary buffers add 0x100 + 0x200, which makes
    // 0x373.
    DWORD buffersNeeded;
    // The glClear bits that have a buffer behind them. Colour stays in the mask in each case;
    // depth, stencil and accumulation drop out when the format gives them no bits.
    DWORD clearable;
    // A mask of as many ones as there are colour bits, with the count taken modulo 32: 8 gives
    // 0xFF, 24 gives 0xFFFFFF, and the usual 32 gives 0. It is computed for RGBA formats as well
    // as for colour index ones.
    DWORD indexBits;
    // The largest stencil value, 2^bits - 1: 8 bits give 0xFF, 4 give 0xF, and no stencil gives 0.
    DWORD stencilMax;
    // Depends on double buffering alone: back left with it, front left without. Stereo does not
    // change the choice.
    GLenum drawBuffer;
  };
  // The full set, from which a case takes away the one bit its format cannot serve.
  constexpr DWORD kAllClear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;
  // In the accumulation case only the red count is set to zero while the other channels keep their
  // bits, and still the buffer is not needed: red alone decides whether there is one. With 200
  // auxiliary buffers the result equals that for four, so the count is capped before it turns into
  // mask bits and cannot spill into higher ones.
  const Case cases[] = {
      {"double-buffered", [](PIXELFORMATDESCRIPTOR&) {}, 0x73, kAllClear, 0, 0xFF, GL_BACK_LEFT},
      {"single-buffered", [](PIXELFORMATDESCRIPTOR& f) { f.dwFlags &= ~PFD_DOUBLEBUFFER; }, 0x71, kAllClear, 0, 0xFF,
       GL_FRONT_LEFT},
      {"stereo", [](PIXELFORMATDESCRIPTOR& f) { f.dwFlags |= PFD_STEREO; }, 0x7F, kAllClear, 0, 0xFF, GL_BACK_LEFT},
      {"single-buffered stereo",
       [](PIXELFORMATDESCRIPTOR& f) { f.dwFlags = (f.dwFlags & ~PFD_DOUBLEBUFFER) | PFD_STEREO; }, 0x75, kAllClear, 0,
       0xFF, GL_FRONT_LEFT},
      {"no depth", [](PIXELFORMATDESCRIPTOR& f) { f.cDepthBits = 0; }, 0x63, kAllClear & ~GL_DEPTH_BUFFER_BIT, 0,
       0xFF, GL_BACK_LEFT},
      {"no stencil", [](PIXELFORMATDESCRIPTOR& f) { f.cStencilBits = 0; }, 0x53, kAllClear & ~GL_STENCIL_BUFFER_BIT, 0,
       0, GL_BACK_LEFT},
      {"no red accumulation bits", [](PIXELFORMATDESCRIPTOR& f) { f.cAccumRedBits = 0; }, 0x33,
       kAllClear & ~GL_ACCUM_BUFFER_BIT, 0, 0xFF, GL_BACK_LEFT},
      {"24 colour bits", [](PIXELFORMATDESCRIPTOR& f) { f.cColorBits = 24; }, 0x73, kAllClear, 0xFFFFFF, 0xFF,
       GL_BACK_LEFT},
      {"colour index", [](PIXELFORMATDESCRIPTOR& f) { f.iPixelType = PFD_TYPE_COLORINDEX, f.cColorBits = 8; }, 0x73,
       kAllClear, 0xFF, 0xFF, GL_BACK_LEFT},
      {"4 stencil bits", [](PIXELFORMATDESCRIPTOR& f) { f.cStencilBits = 4; }, 0x73, kAllClear, 0, 0xF, GL_BACK_LEFT},
      // Auxiliary buffers, at most four, are allocated when first named.
      {"two auxiliary buffers", [](PIXELFORMATDESCRIPTOR& f) { f.cAuxBuffers = 2; }, 0x373, kAllClear, 0, 0xFF,
       GL_BACK_LEFT},
      {"four auxiliary buffers", [](PIXELFORMATDESCRIPTOR& f) { f.cAuxBuffers = 4; }, 0xF73, kAllClear, 0, 0xFF,
       GL_BACK_LEFT},
      {"more than four", [](PIXELFORMATDESCRIPTOR& f) { f.cAuxBuffers = 200; }, 0xF73, kAllClear, 0, 0xFF,
       GL_BACK_LEFT},
  };
  for (const Case& c : cases) {
    // Starts again from the harness's format in each round. Without this the changes would add up,
    // and the case without depth would be followed by one lacking both depth and stencil. It has
    // to come before the creation, which reads the format.
    format = icdtest::rgbaFormat();
    c.change(format);
    IcdContext* context = create();
    ASSERT_NE(context, nullptr) << c.what;
    EXPECT_EQ(context->ocm->buffersNeeded, c.buffersNeeded) << c.what;
    EXPECT_EQ(context->ocm->clearableBuffers, c.clearable) << c.what;
    // Still zero in each case. Which buffers must be made in software depends on what the device
    // offers, and that is settled at the first make-current, not at creation.
    EXPECT_EQ(context->ocm->buffersToAllocate, 0u) << c.what;
    EXPECT_EQ(context->ocm->indexBits, c.indexBits) << c.what;
    EXPECT_EQ(context->ocm->stencilMax, c.stencilMax) << c.what;
    // The GL index mask starts from the same value as the context's index bits, so with 32 colour
    // bits both are 0.
    EXPECT_EQ(context->ogl->colorBuffer.indexMask, c.indexBits) << c.what;
    // Both stencil masks start with exactly the bits the buffer has. With 4 stencil bits they are
    // 0xF, not all ones.
    EXPECT_EQ(context->ogl->stencil.stencilValueMask, c.stencilMax) << c.what;
    EXPECT_EQ(context->ogl->stencil.stencilWriteMask, c.stencilMax) << c.what;
    EXPECT_EQ(context->ogl->colorBuffer.drawBuffer, c.drawBuffer) << c.what;
    // Reading starts at the same buffer as drawing, so one expected value serves both.
    EXPECT_EQ(context->ogl->pixel.transfer.readBuffer, c.drawBuffer) << c.what;
    // Destroyed within the round, so that the next format meets a fixture without leftover
    // contexts.
    EXPECT_TRUE(destroy(context));
  }
}

// 2^bits - 1 with the count taken modulo 32, without an undefined shift.
TEST_F(ContextDefaults, ChannelMaximaForEveryCount) {
  // The counts around 32 matter most. 31 gives the largest result, 0x7FFFFFFF; 32 wraps to 0 and
  // gives 0, the same as a missing channel; 40 wraps to 8 and gives 0xFF. This is why a context
  // with 32 depth bits shows a depth maximum of 0 in the last test of this file.
  const std::pair<DWORD, DWORD> cases[] = {{0, 0},          {1, 1},           {8, 0xFF}, {24, 0xFFFFFF},
                                           {31, 0x7FFFFFFF}, {32, 0},         {33, 1},   {40, 0xFF}};
  for (auto [bits, max] : cases) EXPECT_EQ(_qlOgl_channelMax(bits), max) << bits;
}

TEST_F(ContextDefaults, TheFirstMakeCurrentSetsAClampedViewportAndScissorBox) {
  // Must come before the make-current, which takes the size from the window. The width lies above
  // the limit of 2048 and the height below it, so the test shows that each is clamped on its own:
  // 2560 becomes 2048 while 1024 stays.
  qlp::moveWindow(window, 0, 0, 2560, 1024);
  IcdContext* context = create();
  ASSERT_TRUE(makeCurrent(context));
  // The reference stays good across release and the second binding, since the record lives until
  // the context is destroyed.
  const OglContext& ogl = *context->ogl;
  EXPECT_EQ(values(ogl.viewport.x, ogl.viewport.y, ogl.viewport.width, ogl.viewport.height),
            (Values{0, 0, 2048, 1024}));
  // The scissor box receives the clamped size too, not the true width of the window.
  EXPECT_EQ(values(ogl.scissor.scissorBox), (Values{0, 0, 2048, 1024}));
  release(context);

  // Only the first: a later binding keeps what the application set.
  context->ogl->viewport.width = 10;
  // The new size makes the second make-current see a changed window. If the viewport were set
  // again, its width would become 300 and not remain 10.
  qlp::moveWindow(window, 0, 0, 300, 200);
  ASSERT_TRUE(makeCurrent(context));
  EXPECT_EQ(ogl.viewport.width, 10);
  release(context);
  EXPECT_TRUE(destroy(context));
}

// A new binding makes the module learn the whole state again, even if nothing changed since the
// context was last current. Only a repeated call for the binding already in force is cut short.
TEST_F(ContextDefaults, EveryMakeCurrentPastTheFastPathTellsTheModuleEverything) {
  IcdContext* context = create();
  ASSERT_TRUE(makeCurrent(context));
  release(context);
  // Drops the calls of the first binding and of the release, so the list below holds the second
  // binding alone.
  module().clear();
  ASSERT_TRUE(makeCurrent(context));
  // No resizeBuffers is expected, because the window has kept its size since the first binding.
  EXPECT_EQ(module().texts(), icdtest::thenSync({"makeCurrent"}));
  // The module must see this context with each call, including those of the sync.
  for (const qltest::DsmCall& call : module().calls()) EXPECT_EQ(call.context, context) << call.text;
  module().clear();
  ASSERT_TRUE(makeCurrent(context));  // the fast path
  EXPECT_TRUE(module().texts().empty());
  release(context);
  EXPECT_TRUE(destroy(context));
}

// The device module's first make-current adjusts the pixel format to the
// device; the visual, the channel maxima, the buffer needs and the software
// buffers follow the adjusted record.
TEST_F(ContextDefaults, WhatThePixelFormatGivesIsTakenAgainAfterTheModuleAdjustedIt) {
  // 32 bits give a depth maximum of 0 at creation, so the later 0xFFFFFF can only come from the
  // adjusted record. Leaving out stencil removes 0x20 from the buffer needs.
  format.cDepthBits = 32;
  format.cStencilBits = 0;
  // Installed before the first make-current, as the hook acts within that call. It writes through
  // the pointer the driver passed, so the driver finds the changes in its own record when the call
  // returns.
  module().onCall("firstMakeCurrent", [](const qltest::DsmCall& call) {
    auto* record = qltest::argumentPointer<PixelFormatRecord>(call.args[0]);
    record->alphaBits = 0;
    record->accumAlphaBits = 0;
    record->depthBits = 24;
    record->redBits = record->greenBits = record->blueBits = 4;
  });
  // The device offers both colour buffers and depth but no accumulation buffer, which leaves one
  // buffer to be made in software.
  module().setHardwareBuffers(DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_BACK_LEFT | DSM_BUFFER_DEPTH);
  IcdContext* context = create();
  EXPECT_EQ(context->ocm->depthMax, 0u);  // 32 bits as described: the count taken modulo 32
  ASSERT_TRUE(makeCurrent(context));
  const OglVisual& visual = context->ogl->visual;
  // The visual is what GL queries answer from, so it must show the adjusted counts and not those
  // the application described.
  EXPECT_EQ(values(visual.redBits, visual.alphaBits, visual.depthBits, visual.accumAlphaBits), (Values{4, 0, 24, 0}));
  const OcmContext& ocm = *context->ocm;
  // 4 bits give 0xF, 24 give 0xFFFFFF, and the two removed alpha channels give 0.
  EXPECT_EQ(values(ocm.redMax, ocm.alphaMax, ocm.depthMax, ocm.accumAlphaMax), (Values{0xF, 0, 0xFFFFFF, 0}));
  // Front left, back left, depth and accumulation: 0x01 + 0x02 + 0x10 + 0x40. Accumulation is
  // still needed, since the module removed only its alpha bits and red has kept its 16.
  EXPECT_EQ(ocm.buffersNeeded, 0x53u);
  EXPECT_EQ(ocm.buffersToAllocate, DWORD{DSM_BUFFER_ACCUM});

  // The software accumulation buffer has no alpha channel now: 3 x 2 bytes.
  _qlOgl_clear(GL_ACCUM_BUFFER_BIT);
  // Read after the clear, which needs the context to be current and works on the software buffer.
  // With an alpha channel the element would take 4 x 2 = 8 bytes, so 6 shows that the adjusted
  // record was used.
  EXPECT_EQ(context->diPublic->ancillaryBuffers.elementSizes[2], 6u);
  release(context);
  EXPECT_TRUE(destroy(context));
}

}  // namespace
