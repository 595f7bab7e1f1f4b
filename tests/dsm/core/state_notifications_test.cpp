// The notification slots with the GL state set in the record: each family's
// all-code against its codes one by one in the documented order, the codes
// that only mark, the depth and stencil writers without the hardware, the
// polygon stipple rows, the read buffer and the overlay plane's buffers,
// the index mask, the lighting notification, the occlusion and visibility
// results, and the quads' primitive codes by the shade model and the
// polygon modes.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/buffer_state.h"
#include "core/fragment_state.h"
#include "core/primitive_state.h"
#include "core/validated_state.h"
#include "core/vertex_programs.h"
#include "dsm_harness.h"

namespace {

using qlp::board::RegWrite;

using Notify = void (*)(INT);

class StateNotificationTest : public dsmtest::DsmBufferTest {
 public:
  void SetUp() override {
    DsmBufferTest::SetUp();
    DsmPrivateContext* r = record();
    r->hardwareCaps = 0x7F;
    r->visualType = 1;
    r->layerKind = 1;
    r->depthBits = 24;
    r->depthMax = 0xFFFFFF;
    r->stencilBits = 8;
    r->maxWidth = 1600;
    r->writeModeValue = 0x78000;
    r->readModeValue = 0x78000;
    r->colorMaskValue = 0xFFFFFF;
    r->drawEnableMask = 0xFFFFFFFF;
    r->rasterControlValue = 0x300006;
    r->geometryModeValue = 0x808;
    r->lightingModeValue = 0x10;
    r->fogModeValue = 0x10000;
    r->blendValue = 3;
    r->vertexModeRegister = 0xDC21C8;
    r->vertexModeHeader = 0x10DC21C8;
    r->vertexModeValue = 0x80000;
    r->polygonEdgeValue = 4;
    r->lineWidthValue = 1.0f;
    r->pointSizeValue = 1.0f;

    OglContext& ogl = context.ogl;
    ogl.enable.enableWord2 = OGL_ENABLE2_BLEND | OGL_ENABLE2_DITHER | OGL_ENABLE2_DEPTH_TEST | OGL_ENABLE2_LINE_SMOOTH |
                             OGL_ENABLE2_POLYGON_OFFSET_FILL | OGL_ENABLE2_POLYGON_STIPPLE;
    ogl.enable.enableWord1 = OGL_ENABLE1_FOG;
    ogl.enable.enableWord0 = OGL_ENABLE0_SCISSOR_TEST;
    ogl.hint.hints[2] = GL_NICEST;
    ogl.line = OglLineState{2.5f, {0xF0F0, 3}};
    ogl.point = OglPointState{4.0f};
    ogl.polygon = OglPolygonState{GL_BACK, GL_CCW, {GL_FILL, GL_FILL}, {1.5f, 2.0f}};
    for (int i = 0; i < OGL_STIPPLE_BYTES; ++i) ogl.polygonStipple.bits[i] = static_cast<GLubyte>(i + 1);
    ogl.colorBuffer.alphaFunc = GL_GEQUAL;
    ogl.colorBuffer.alphaRef = 0.25f;
    ogl.colorBuffer.blendSrc = GL_SRC_ALPHA;
    ogl.colorBuffer.blendDst = GL_ONE;
    ogl.colorBuffer.logicOp = GL_XOR;
    ogl.colorBuffer.drawBuffer = GL_BACK_LEFT;
    ogl.colorBuffer.colorMask[0] = ogl.colorBuffer.colorMask[1] = ogl.colorBuffer.colorMask[2] = 1;
    ogl.colorBuffer.indexMask = 0xFF;
    ogl.pixel.transfer.readBuffer = GL_FRONT_LEFT;
    ogl.depth = OglDepthState{GL_LEQUAL, 1.0f, 1};
    ogl.stencil = OglStencilState{GL_NOTEQUAL, 0xF, 2, {GL_KEEP, GL_ZERO, GL_REPLACE}, 0, 0x3};
    ogl.fog = OglFogState{GL_LINEAR, {0.5f, 0.25f, 1.0f, 1.0f}, 0.0f, 1.0f, 1.0f, 5.0f};
    const GLint box[4] = {4, 8, 100, 50};
    std::copy(box, box + 4, ogl.scissor.scissorBox);
  }

  // The register writes since the last call, and the escapes other than the
  // submissions.
  struct Output {
    std::vector<RegWrite> writes;
    std::vector<DWORD> escapes;
  };
  Output output() {
    std::vector<DWORD> escapes;
    for (DWORD sub : subCommands()) {
      if (sub != QLCMD_SUBMIT_DMA_BUFFER) escapes.push_back(sub);
    }
    return {writes(), escapes};
  }

  // The all-code writes and sends what its codes do one by one in the
  // documented order, from the same state.
  void expectAllCodeIsItsCodes(Notify notify, INT allCode, const std::vector<INT>& codes) {
    auto saved = std::make_unique<DsmPrivateContext>();
    std::memcpy(static_cast<void*>(saved.get()), record(), sizeof(DsmPrivateContext));
    const DWORD flags = context.di.stateFlags;
    writes();

    notify(allCode);
    Output all = output();
    const DWORD dirty[2] = {record()->dirtyPrimitive, record()->dirtyFragment};

    DWORD* cmdPtr = record()->cmdPtr;
    DWORD* cmdStart = record()->cmdStart;
    std::memcpy(static_cast<void*>(record()), saved.get(), sizeof(DsmPrivateContext));
    record()->cmdPtr = cmdPtr;
    record()->cmdStart = cmdStart;
    context.di.stateFlags = flags;
    for (INT code : codes) notify(code);
    Output each = output();
    EXPECT_FALSE(all.writes.empty());
    EXPECT_EQ(qlp::board::formatWrites(all.writes), qlp::board::formatWrites(each.writes));
    EXPECT_EQ(all.escapes, each.escapes);
    // The all-code marks its own bit.
    EXPECT_NE(dirty[0] | dirty[1] | record()->dirtyBuffer, 0u);
  }
};

TEST_F(StateNotificationTest, EachAllCodeRunsItsWritersInOrder) {
  {
    SCOPED_TRACE("primitive 18");
    expectAllCodeIsItsCodes(_qlTalvorDSM_primitiveStateChanged, DSM_PRIMITIVE_ALL,
                            {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    EXPECT_EQ(record()->dirtyPrimitive & (1u << 18), 0u);
  }
  {
    SCOPED_TRACE("fragment 25");
    expectAllCodeIsItsCodes(_qlTalvorDSM_fragmentStateChanged, DSM_FRAGMENT_ALL,
                            {0, 1, 2, 7, 8, 9, 10, 11, 12, 14, 16, 17, 18, 19, 20, 22});
  }
  {
    SCOPED_TRACE("buffer 4");
    expectAllCodeIsItsCodes(_qlTalvorDSM_bufferStateChanged, DSM_BUFFERS_ALL, {0, 1, 2, 3});
  }
}

// With "QUAD_STRIP_AS_TRI_STRIP", quads go out as triangles (GL_QUADS fans,
// GL_QUAD_STRIP a strip) only while smooth-shaded and filled on both faces,
// whichever of the two writers (glPolygonMode's notification, the shade
// model's validation) sees the state; without the option neither touches
// the codes (quads keep their own).
TEST_F(StateNotificationTest, QuadCodesFollowTheShadeModelAndThePolygonModes) {
  struct Case {
    bool option;
    GLenum shadeModel;
    GLenum front;
    GLenum back;
    bool asTriangles;
  };
  const Case cases[] = {
      {true, GL_SMOOTH, GL_FILL, GL_FILL, true},   {true, GL_SMOOTH, GL_LINE, GL_LINE, false},
      {true, GL_SMOOTH, GL_FILL, GL_LINE, false},  {true, GL_SMOOTH, GL_POINT, GL_FILL, false},
      {true, GL_FLAT, GL_FILL, GL_FILL, false},    {true, GL_FLAT, GL_LINE, GL_FILL, false},
      {false, GL_SMOOTH, GL_FILL, GL_FILL, false}, {false, GL_SMOOTH, GL_LINE, GL_LINE, false},
  };
  const DWORD whole[2] = {GL_QUADS, GL_QUAD_STRIP};
  const DWORD triangles[2] = {GL_TRIANGLE_FAN, GL_TRIANGLE_STRIP};
  DWORD* t = record()->packetTemplates;
  constexpr DWORD kQuadsAsTriangles = 0x10;  // contextFlags
  const std::pair<const char*, std::function<void()>> writers[] = {
      {"glPolygonMode", [] { _qlTalvorDSM_primitiveStateChanged(7); }},
      {"glShadeModel", [] { _qlTalvorDSM_stateValidated(0, 0x10); }},
  };
  for (const Case& c : cases) {
    for (const auto& [name, write] : writers) {
      SCOPED_TRACE(::testing::Message() << name << ": option " << c.option << ", shade model " << std::hex
                                        << c.shadeModel << ", modes " << c.front << ", " << c.back);
      record()->contextFlags = c.option ? kQuadsAsTriangles : 0;
      context.ogl.lighting.model.shadeModel = c.shadeModel;
      context.ogl.polygon.polygonMode[0] = c.front;
      context.ogl.polygon.polygonMode[1] = c.back;
      // Codes the other way from those expected.
      const DWORD* before = c.asTriangles ? whole : triangles;
      t[12 + 2 * GL_QUADS + 1] = before[0];
      t[12 + 2 * GL_QUAD_STRIP + 1] = before[1];
      write();
      const DWORD* codes = c.asTriangles ? triangles : (c.option ? whole : before);
      EXPECT_EQ(t[12 + 2 * GL_QUADS + 1], codes[0]);
      EXPECT_EQ(t[12 + 2 * GL_QUAD_STRIP + 1], codes[1]);
    }
  }
}

// A code without a row only marks its bit (the code modulo 32).
TEST_F(StateNotificationTest, CodesBeyondTheTablesOnlyMark) {
  struct Case {
    Notify notify;
    INT code;
    DWORD DsmPrivateContext::*dirty;
    DWORD bit;
    DWORD group;
  };
  const Case cases[] = {
      {_qlTalvorDSM_primitiveStateChanged, 17, &DsmPrivateContext::dirtyPrimitive, 1u << 17, 0x4},
      {_qlTalvorDSM_primitiveStateChanged, 20, &DsmPrivateContext::dirtyPrimitive, 1u << 20, 0x4},
      {_qlTalvorDSM_primitiveStateChanged, 2, &DsmPrivateContext::dirtyPrimitive, 1u << 2, 0x4},
      {_qlTalvorDSM_primitiveStateChanged, 33, &DsmPrivateContext::dirtyPrimitive, 1u << 1, 0x4},
      {_qlTalvorDSM_fragmentStateChanged, 26, &DsmPrivateContext::dirtyFragment, 1u << 26, 0x8},
      {_qlTalvorDSM_fragmentStateChanged, 13, &DsmPrivateContext::dirtyFragment, 1u << 13, 0x8},
      {_qlTalvorDSM_fragmentStateChanged, 63, &DsmPrivateContext::dirtyFragment, 1u << 31, 0x8},
      {_qlTalvorDSM_bufferStateChanged, 5, &DsmPrivateContext::dirtyBuffer, 1u << 5, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    record()->dirtyGroups = 0;
    record()->*c.dirty = 0;
    DWORD* before = record()->cmdPtr;
    c.notify(c.code);
    EXPECT_EQ(record()->*c.dirty, c.bit);
    EXPECT_EQ(record()->dirtyGroups, c.group);
    EXPECT_EQ(record()->cmdPtr, before);
    EXPECT_TRUE(endpoint->records().empty());
  }
}

// Depth and stencil writers without their buffer change and send nothing
// but mark their codes; without the geometry acceleration they still write
// (the board tests the software path's fragments too).
TEST_F(StateNotificationTest, DepthAndStencilNeedTheirBuffer) {
  struct Case {
    const char* name;
    DWORD caps;
    DWORD depthBits;
    DWORD stencilBits;
    std::vector<INT> silent;
    std::vector<INT> heard;
  };
  const Case cases[] = {
      {"no acceleration", 0x7C, 24, 8, {}, {7, 8, 9, 10, 16, 17, 18}},
      {"no depth buffer", 0x7F, 0, 8, {7, 8, 9}, {10, 16, 17, 18}},
      {"no stencil buffer", 0x7F, 24, 0, {10, 16, 17, 18}, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record()->hardwareCaps = c.caps;
    record()->depthBits = c.depthBits;
    record()->stencilBits = c.stencilBits;
    for (INT code : c.silent) {
      SCOPED_TRACE(code);
      record()->dirtyFragment = 0;
      const DWORD values[3] = {record()->depthStencilMaskValue, record()->stencilValue, record()->fragmentEnableValue};
      _qlTalvorDSM_fragmentStateChanged(code);
      EXPECT_EQ(record()->dirtyFragment, 1u << code);
      EXPECT_EQ(writes(), std::vector<RegWrite>{});
      const DWORD after[3] = {record()->depthStencilMaskValue, record()->stencilValue, record()->fragmentEnableValue};
      EXPECT_EQ(std::vector<DWORD>(after, after + 3), std::vector<DWORD>(values, values + 3));
    }
    for (INT code : c.heard) {
      SCOPED_TRACE(code);
      _qlTalvorDSM_fragmentStateChanged(code);
      EXPECT_EQ(writes().size(), 1u);
    }
  }
}

// Rows go out four groups of eight, each row's bytes from the most
// significant down, each group followed by a zero word.
TEST_F(StateNotificationTest, PolygonStippleRows) {
  _qlTalvorDSM_primitiveStateChanged(DSM_PRIMITIVE_POLYGON_STIPPLE);
  std::vector<DWORD> words(buffers->buffer(0), record()->cmdPtr);
  ASSERT_EQ(words.size(), 40u);
  for (DWORD group = 0; group < 4; ++group) {
    EXPECT_EQ(words[10 * group], 0x40D01100 + 32 * group);
    EXPECT_EQ(words[10 * group + 9], 0u);
  }
  EXPECT_EQ(words[1], 0x01020304u);
  EXPECT_EQ(words[2], 0x05060708u);
  EXPECT_EQ(words[31], 0x61626364u);
  const BYTE row[4] = {0x80, 0x00, 0xFF, 0x01};
  EXPECT_EQ(_qlTalvorDSM_stippleRowWord(row), 0x8000FF01u);
  std::vector<RegWrite> decoded = writes();
  ASSERT_EQ(decoded.size(), 32u);
  for (DWORD i = 0; i < 32; ++i) EXPECT_EQ(decoded[i].reg, 0xD01100 + 4 * i);
}

TEST_F(StateNotificationTest, ReadBufferBits) {
  struct Case {
    GLenum buffer;
    DWORD bits;
  };
  const Case cases[] = {{GL_FRONT_LEFT, 0x4}, {GL_FRONT, 0x4},     {GL_LEFT, 0x4}, {GL_FRONT_RIGHT, 0x1},
                        {GL_RIGHT, 0x1},      {GL_BACK_LEFT, 0x8}, {GL_BACK, 0x8}, {GL_BACK_RIGHT, 0x2},
                        {GL_AUX0, 0x2}};  // a buffer without bits keeps the last
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    context.ogl.pixel.transfer.readBuffer = c.buffer;
    _qlTalvorDSM_bufferStateChanged(DSM_BUFFERS_READ_BUFFER);
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xA0080C, 0x70000 | c.bits << 12, 0}}));
  }
  // The overlay plane keeps its read mode.
  record()->layerKind = 2;
  context.ogl.pixel.transfer.readBuffer = GL_FRONT;
  _qlTalvorDSM_bufferStateChanged(DSM_BUFFERS_READ_BUFFER);
  EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xA0080C, 0x72000, 0}}));
}

// The soft-image overlay: one 8-bit overlay holds two 4-bit buffers; the
// draw buffer selects one or both (which is the front the kernel says), the
// engine is waited for, the kernel told, and the index mask limited to the
// selection.
TEST_F(StateNotificationTest, OverlayBuffersOfTheSoftImageOverlay) {
  DsmPrivateContext* r = record();
  r->layerKind = 2;
  r->visualType = 3;
  r->writeModeValue = 0;
  r->featureFlags = 0x10;
  r->overlayIndexMask = 0x5A;
  r->colorMaskValue = 0xAB00;
  struct Case {
    GLenum buffer;
    DWORD backSelected;
    DWORD selection;
  };
  const Case cases[] = {
      {GL_FRONT_LEFT, 0, 0xF}, {GL_FRONT_RIGHT, 1, 0xF0}, {GL_FRONT, 0, 0xF},
      {GL_BACK_LEFT, 0, 0xF0}, {GL_BACK_RIGHT, 1, 0xF},   {GL_BACK, 0, 0xF0},
      {GL_LEFT, 1, 0xFF},      {GL_RIGHT, 0, 0xFF},       {GL_FRONT_AND_BACK, 0, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    r->overlayBackSelected = c.backSelected;
    context.ogl.colorBuffer.drawBuffer = c.buffer;
    _qlTalvorDSM_bufferStateChanged(DSM_BUFFERS_DRAW_BUFFER);
    EXPECT_EQ(r->overlaySelectMask, c.selection);
    std::vector<DWORD> escapes = subCommands();
    ASSERT_EQ(endpoint->records(QLCMD_READ_REGISTER).size(), 1u);
    EXPECT_EQ(endpoint->records(QLCMD_READ_REGISTER)[0].packet<QlReadRegisterPacket>().offset, 0xA41400u);
    EXPECT_EQ(escapes.back(), QLCMD_MAKE_CURRENT);
    EXPECT_EQ(r->colorMaskValue, 0xAB00 | (0x5A & c.selection));
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xA00808, 0, 0}, {0xA0084C, 0xAB00 | (0x5A & c.selection), 0}}));
  }

  // The index mask goes to both 4-bit buffers.
  context.ogl.colorBuffer.indexMask = 0x36;
  r->overlaySelectMask = 0xF0;
  _qlTalvorDSM_bufferStateChanged(DSM_BUFFERS_INDEX_MASK);
  EXPECT_EQ(r->overlayIndexMask, 0x66u);
  EXPECT_EQ(r->colorMaskValue, 0x60u);
  EXPECT_EQ(endpoint->records(QLCMD_READ_REGISTER).size(), 1u);
  EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xE0084C, 0x60, 0}}));
}

// Without the soft-image overlay the index mask is the GL mask; a 12-bit
// index takes twelve bits; glDrawBuffer(GL_NONE) masks every write.
TEST_F(StateNotificationTest, IndexMaskAndDrawEnable) {
  DsmPrivateContext* r = record();
  r->visualType = 3;
  context.ogl.colorBuffer.indexMask = 0xABCD;
  struct Case {
    DWORD layout;
    DWORD mask;
  };
  for (const Case& c : {Case{0, 0xCD}, Case{1, 0xBCD}, Case{7, 0}}) {
    r->writeModeValue = c.layout << 16;
    _qlTalvorDSM_bufferStateChanged(DSM_BUFFERS_INDEX_MASK);
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xE0084C, c.mask, 0}}));
  }
  EXPECT_TRUE(endpoint->records(QLCMD_READ_REGISTER).empty());

  r->writeModeValue = 0;
  context.ogl.colorBuffer.drawBuffer = GL_NONE;
  _qlTalvorDSM_bufferStateChanged(DSM_BUFFERS_DRAW_BUFFER);
  EXPECT_EQ(r->drawEnableMask, 0u);
  _qlTalvorDSM_bufferStateChanged(DSM_BUFFERS_INDEX_MASK);
  EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xA00808, 0, 0}, {0xA0084C, 0, 0}, {0xE0084C, 0, 0}}));
  EXPECT_EQ(context.di.stateFlags & 0x1F00, 0x1F00u);
  EXPECT_EQ(r->dirtyBuffer, 0x6u);
  EXPECT_EQ(r->dirtyGroups & 0x20, 0x20u);
}

// The lighting notification rewrites the colour material's set-up, clears
// the lighting registers, writes the vertex mode and drops the programs
// that unpack material.
TEST_F(StateNotificationTest, LightingChanged) {
  _qlTalvorDSM_initVertexUnit();
  writes();
  const DWORD material = QL_VF_POSITION3 | (1u << QL_VF_FRONT_MATERIAL_SHIFT);
  _qlTalvorDSM_loadVertexProgram(material);
  _qlTalvorDSM_loadVertexProgram(QL_VF_POSITION3);
  writes();
  ASSERT_NE(_qlTalvorDSM_findVertexProgram(material), 0u);

  context.ogl.enable.enableWord1 = OGL_ENABLE1_COLOR_MATERIAL;
  context.ogl.lighting.base.colorMaterialFace = GL_FRONT_AND_BACK;
  context.ogl.lighting.base.colorMaterialParam = GL_DIFFUSE;
  _qlTalvorDSM_lightingChanged();
  const DWORD vertexMode = 0x80000 | 0x6000000 | 0x800000;
  EXPECT_EQ(record()->colorMaterialFront, 2u);
  EXPECT_EQ(record()->colorMaterialBack, 2u);
  EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xEE2338, 0, 0},
                                             {0xDC21C8, vertexMode, 0},
                                             {0xDC21CC, 0, 0},
                                             {0xEE2380, 0, 0},
                                             {0xEE2384, 0, 0},
                                             {0xEE2388, 0, 0},
                                             {0xEE238C, 0, 0}}));
  EXPECT_EQ(_qlTalvorDSM_findVertexProgram(material), 0u);
  EXPECT_NE(_qlTalvorDSM_findVertexProgram(QL_VF_POSITION3), 0u);
}

// The occlusion test's result is read when the test goes off and, while a
// test is on, at every query; a query hands out the bit and clears it.
TEST_F(StateNotificationTest, OcclusionResults) {
  OglContext& ogl = context.ogl;
  endpoint->setOutput(QLCMD_READ_OCCLUSION_RESULT, {0, 0, 0, 0, 0, 1});
  ogl.enable.enableWord2 = OGL_ENABLE2_OCCLUSION_TEST;
  _qlTalvorDSM_fragmentStateChanged(DSM_FRAGMENT_OCCLUSION_TEST);
  EXPECT_EQ(subCommands(), std::vector<DWORD>{QLCMD_RESET_OCCLUSION_RESULT});
  endpoint->clearRecords();

  ogl.enable.enableWord2 = 0;
  _qlTalvorDSM_fragmentStateChanged(DSM_FRAGMENT_OCCLUSION_TEST);
  EXPECT_EQ(record()->occlusionResult, 1u);
  endpoint->clearRecords();

  // No test on: the bit of the last refresh, then nothing.
  GLubyte result = 7;
  _qlTalvorDSM_getOcclusionResult(&result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(record()->occlusionResult, 0u);
  _qlTalvorDSM_getOcclusionResult(&result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(endpoint->records(QLCMD_READ_OCCLUSION_RESULT).empty());

  // A test on: read at the query.
  ogl.enable.enableWord2 = OGL_ENABLE2_VISIBILITY_TEST;
  _qlTalvorDSM_getOcclusionResult(&result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(endpoint->records(QLCMD_READ_OCCLUSION_RESULT).size(), 1u);
}

// A visibility buffer of two: two results, then the overflow byte without a
// read; turning the test off reads the result and overflows again.
TEST_F(StateNotificationTest, VisibilityBuffer) {
  OglContext& ogl = context.ogl;
  GLubyte buffer[3] = {9, 9, 9};
  ogl.visibilityBuffer = buffer;
  ogl.visibilitySize = 2;
  ogl.visibilityCount = 5;
  ogl.visibilityOverflow = 1;
  ogl.enable.enableWord2 = OGL_ENABLE2_VISIBILITY_TEST;
  _qlTalvorDSM_fragmentStateChanged(DSM_FRAGMENT_VISIBILITY_TEST);
  EXPECT_EQ(ogl.visibilityCount, 0);
  EXPECT_EQ(ogl.visibilityOverflow, 0);
  EXPECT_EQ(subCommands(), std::vector<DWORD>{QLCMD_RESET_OCCLUSION_RESULT});
  endpoint->clearRecords();

  endpoint->setOutput(QLCMD_READ_OCCLUSION_RESULT, {0, 0, 0, 0, 0, 1});
  _qlTalvorDSM_fragmentStateChanged(DSM_FRAGMENT_NEXT_VISIBILITY_TEST);
  endpoint->setOutput(QLCMD_READ_OCCLUSION_RESULT, {0, 0, 0, 0, 0, 0});
  _qlTalvorDSM_fragmentStateChanged(DSM_FRAGMENT_NEXT_VISIBILITY_TEST);
  EXPECT_EQ(endpoint->records(QLCMD_READ_OCCLUSION_RESULT).size(), 2u);
  _qlTalvorDSM_fragmentStateChanged(DSM_FRAGMENT_NEXT_VISIBILITY_TEST);
  EXPECT_EQ(endpoint->records(QLCMD_READ_OCCLUSION_RESULT).size(), 2u);
  EXPECT_EQ(ogl.visibilityOverflow, 1);
  EXPECT_EQ(ogl.visibilityCount, 2);

  ogl.enable.enableWord2 = 0;
  _qlTalvorDSM_fragmentStateChanged(DSM_FRAGMENT_VISIBILITY_TEST);
  EXPECT_EQ(endpoint->records(QLCMD_READ_OCCLUSION_RESULT).size(), 3u);
  EXPECT_EQ(ogl.visibilityOverflow, 1);
  EXPECT_EQ((std::vector<GLubyte>{buffer, buffer + 3}), (std::vector<GLubyte>{1, 0, 9}));
}

}  // namespace
