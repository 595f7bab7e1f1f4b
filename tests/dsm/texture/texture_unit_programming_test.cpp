// The texture unit programmed by the textureStateChanged slot, decoded from
// the command stream: the words of a bound texture by size, code, filters,
// compare, residency and placement; the unit's closing group; enable and
// disable with coordinate generation; the texture matrix; the board without
// texture hardware; and the software-geometry reasons with the bid flags
// the next validation derives from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "core/register_image.h"
#include "core/selection_words.h"
#include "core/state_writers.h"
#include "dsm/dsm_command.h"
#include "texture/texture_handles.h"
#include "texture/texture_harness.h"
#include "texture/texture_kernel.h"
#include "texture/texture_requests.h"
#include "texture/texture_unit.h"
#include "texture/texture_validation.h"

namespace {

using qlp::board::RegWrite;
using texturetest::Placement;
using texturetest::TextureKernel;

constexpr DWORD kHardware = 0xFF;
constexpr DWORD kVertexModeRegister = 0xDC21C8;
constexpr DWORD kVertexMode = 0x80000 | 0x300;  // the vertex unit's own bits: kept
constexpr DWORD kGeometryMode = 0x20;
constexpr DWORD kFragment = 0x5;
constexpr DWORD kNone = 0xDEADBEEF;

std::vector<INT>* g_softwareGeometry = nullptr;
void recordSoftwareGeometry(INT on) { g_softwareGeometry->push_back(on); }

DWORD bits(float f) { return std::bit_cast<DWORD>(f); }

class TextureUnitTest : public dsmtest::TextureTest {
 public:
  void SetUp() override {
    TextureTest::SetUp();
    DsmPrivateContext* r = record();
    r->hardwareCaps = kHardware;
    previous_ = dsmUseTextureTable(&table);
    kernel = std::make_unique<TextureKernel>(*endpoint);
    const DWORD vpc[6] = {0x11, 0x12, 0x13, 0x21, 0x22, 0x23};
    std::copy(std::begin(vpc), std::end(vpc), r->vpcWords);
    r->vertexModeHeader = dsmCommandHeader(2, kVertexModeRegister);
    r->vertexModeRegister = kVertexModeRegister;
    r->vertexModeValue = kVertexMode;
    r->geometryModeValue = kGeometryMode;
    r->fragmentEnableValue = kFragment;
    g_softwareGeometry = &softwareGeometry;
    context.di.setSoftwareGeometry = recordSoftwareGeometry;
    matrix.flags = OGL_MAT_IDENTITY;
    context.ogl.textureTop = &matrix;
    context.ogl.texture.texEnvMode = GL_MODULATE;
  }
  void TearDown() override {
    g_softwareGeometry = nullptr;
    dsmUseTextureTable(previous_);
    dsmFreeTextureTable(table);
    TextureTest::TearDown();
  }

  // A bound texture with the given parameters.
  void bind(int dimension, int w, int h, int d, DWORD code, int levels, GLenum minFilter, GLenum magFilter) {
    makeTexture(dimension, w, h, d, code, 4, 0, levels);
    context.ogl.currentTexture = &texture;
    OglTextureParams& p = context.ogl.texture.textureParams[dimension];
    p = OglTextureParams{};
    p.wrapS = GL_REPEAT;
    p.wrapT = GL_CLAMP;
    p.wrapR = GL_CLAMP_TO_EDGE;
    p.minFilter = minFilter;
    p.magFilter = magFilter;
  }
  std::vector<RegWrite> program(DWORD mask) {
    _qlTalvorDSM_textureStateChanged(mask);
    return writes();
  }
  static DWORD last(const std::vector<RegWrite>& ws, DWORD reg) {
    DWORD value = kNone;
    for (const RegWrite& w : ws) {
      if (w.reg == reg) value = w.value;
    }
    return value;
  }
  static std::size_t count(const std::vector<RegWrite>& ws, DWORD reg) {
    return static_cast<std::size_t>(std::count_if(ws.begin(), ws.end(), [&](const RegWrite& w) { return w.reg == reg; }));
  }

  DsmTextureTable table{{}, nullptr, nullptr, &std::malloc};
  std::unique_ptr<TextureKernel> kernel;
  std::vector<INT> softwareGeometry;
  OglMatrix matrix{};

 private:
  DsmTextureTable* previous_ = nullptr;
};

// The words of a bound texture, by what it is and how the kernel placed it.
TEST_F(TextureUnitTest, BoundTextureWords) {
  struct Row {
    const char* name;
    int dimension;
    int w, h, d, levels;
    DWORD code;
    GLenum minFilter, magFilter;
    GLubyte compare;
    GLenum compareOperator;
    Placement placement;
    DWORD features;
    // Expected.
    DWORD slotWord;
    DWORD size;
    DWORD scale[3];
    DWORD minCode;
    DWORD mag;
    DWORD shadow;       // mode bits 25-26
    DWORD texel;        // mode bits 12-17
    DWORD set;          // geometry bits 20-21
    DWORD dimensionBits;  // mode bits 23-24
    bool filtersDiffer;
    DWORD reasons;
  };
  const DWORD f256 = bits(256.0f), f64 = bits(64.0f), kDepth0 = 0x477FFFFD;
  const std::vector<Row> rows = {
      {"256 x 64 RGBA", 1, 256, 64, 0, 9, 1, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 0, 0, {1, 0, 0x123}, 0,
       0x1203, 0x860860, {f256, f64, kDepth0}, 5, 1, 0, 0x8000 | 5 << 12, 2, 1, true, 0},
      {"tiled", 1, 256, 64, 0, 1, 1, GL_NEAREST, GL_NEAREST, 0, 0, {1, QL_TEXTURE_RESIDENT_TILED, 0x40}, 0, 0x400,
       0x860860, {f256, f256, 0}, 0, 0, 0, 0x8000 | 5 << 12, 2, 1, false, QL_REASON_TILED_TEXTURE},
      {"forced bilinear", 1, 256, 64, 0, 1, 6, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0, 0, {1, 0, 0x7}, 0x200, 0x7,
       0x860860, {f256, f64, kDepth0}, 1, 1, 0, 0x8000 | 2 << 12, 2, 1, false, 0},
      {"shadow-compared linear mipmap linear", 1, 16, 16, 0, 5, 11, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 1,
       GL_TEXTURE_LEQUAL_R, {1, 0, 0x7}, 0, 0x7, 0x440440, {bits(16.0f), bits(16.0f), kDepth0}, 1, 1, 0x4000000,
       0x18000 | 6 << 12, 3, 1, true, 0},
      {"shadow GEQUAL nearest mipmap nearest", 1, 16, 16, 0, 5, 12, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 1,
       GL_TEXTURE_GEQUAL_R, {1, 0, 0x7}, 0, 0x7, 0x440440, {bits(16.0f), bits(16.0f), kDepth0}, 0, 0, 0x6000000,
       0x28000 | 6 << 12, 3, 1, true, 0},
      {"1D luminance alpha 16", 0, 16, 1, 0, 1, 3, GL_LINEAR, GL_NEAREST, 0, 0, {1, 0, 0x7}, 0, 0x7, 0x400400,
       {bits(16.0f), bits(1.0f), kDepth0}, 1, 0, 0, 0x18000 | 3 << 12, 1, 0, true, 0},
      {"3D 8 x 4 x 2", 2, 8, 4, 2, 1, 1, GL_NEAREST, GL_NEAREST, 0, 0, {1, 0, 0x7}, 0, 0x7, 0x321321,
       {bits(8.0f), bits(4.0f), bits(2.0f)}, 0, 0, 0, 0x8000 | 5 << 12, 3, 2, false, 0},
      {"not resident", 1, 256, 64, 0, 1, 1, GL_NEAREST, GL_NEAREST, 0, 0, {1, 0, -1}, 0, 0, 0x860860,
       {f256, f64, kDepth0}, 0, 0, 0, 0x8000 | 5 << 12, 0, 0, false, 0x1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bind(row.dimension, row.w, row.h, row.d, row.code, row.levels, row.minFilter, row.magFilter);
    OglTextureParams& p = context.ogl.texture.textureParams[row.dimension];
    p.compare = row.compare;
    p.compareOperator = row.compareOperator;
    DsmPrivateContext* r = record();
    r->featureFlags = row.features;
    r->texModeWord = 0;
    r->texShadowActive = 0;
    r->softwareGeometryReasons = 0;
    r->geometryModeValue = kGeometryMode;
    r->fragmentEnableValue = kFragment;
    kernel->placements = {row.placement};
    const std::vector<RegWrite> ws = program(DSM_TEXTURE_LOADED | DSM_TEXTURE_ON);
    // The handle is the object's own address; the kernel was asked to create
    // the texture and to place it.
    EXPECT_EQ(texture.deviceHandle, reinterpret_cast<INT_PTR>(&texture));
    EXPECT_EQ(last(ws, 0xCE1200), row.slotWord);
    EXPECT_EQ(last(ws, 0xCE1214), row.size);
    EXPECT_EQ(last(ws, 0xCE1208), static_cast<DWORD>(row.levels) << 24);
    EXPECT_EQ(last(ws, 0xCE1210), 0u);
    EXPECT_EQ((std::vector<DWORD>{last(ws, 0xC803B4), last(ws, 0xC803B8), last(ws, 0xC803BC)}),
              (std::vector<DWORD>(std::begin(row.scale), std::end(row.scale))));
    EXPECT_EQ((std::vector<DWORD>{last(ws, 0xC803A8), last(ws, 0xC803AC), last(ws, 0xC803B0)}),
              (std::vector<DWORD>{0, 0, 0}));
    const DWORD mode = last(ws, 0xCE1204);
    EXPECT_EQ(mode, r->texModeWord);
    EXPECT_EQ(mode >> 19 & 7, row.minCode);
    EXPECT_EQ(mode >> 18 & 1, row.mag);
    EXPECT_EQ(mode & 0x6000000, row.shadow);
    EXPECT_EQ(mode & 0x3F000, row.texel);
    EXPECT_NE(mode & 0x400000, 0u);  // programmed
    EXPECT_NE(mode & 0x800, 0u);     // level 0 without a border
    // Wraps: S repeat, T clamp, R clamp to edge.
    EXPECT_EQ((std::vector<DWORD>{mode >> 8 & 7, mode >> 5 & 7, mode >> 2 & 7}), (std::vector<DWORD>{2, 5, 6}));
    const DWORD geometry = last(ws, 0xCB0008);
    EXPECT_EQ(geometry >> 20 & 3, row.set);
    if (row.set != 0) {
      EXPECT_EQ(mode >> 23 & 3, row.dimensionBits);
    }
    EXPECT_EQ((geometry & 0x402000) == 0x402000, row.filtersDiffer);
    EXPECT_EQ((last(ws, 0xE00404) & 0x10000000) != 0, row.set != 0);
    EXPECT_EQ(r->softwareGeometryReasons, row.reasons);
    EXPECT_EQ(r->texTiled, row.reasons == QL_REASON_TILED_TEXTURE ? 1 : 0);
    EXPECT_EQ(r->texNotResident, row.reasons == 0x1 ? 1 : 0);
    _qlTalvorDSM_textureStateChanged(DSM_TEXTURE_OFF);
    writes();
    dsmReleaseTextureHandle(table, texture.deviceHandle);
    record()->residentTexture = nullptr;
  }
}

// The mode word's wrap fields (an unknown wrap leaves its field as it was),
// its bit for a level 0 without border texels, and the programmed bit the
// perspective hint sets alone.
TEST_F(TextureUnitTest, ModeWordWrapsBorderAndPerspectiveHint) {
  struct Row {
    const char* name;
    GLenum s, t, r;
    int border;
    DWORD before;               // the mode word before
    std::vector<DWORD> wraps;   // S, T, R fields after
    bool noBorder;
  };
  const std::vector<Row> rows = {
      {"clamp to border everywhere", GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, 0, 0, {4, 4, 4}, true},
      {"clamp to border on T only, border texels", GL_REPEAT, GL_CLAMP_TO_BORDER, GL_CLAMP, 1, 0, {2, 4, 5}, false},
      {"border texels, the bit cleared", GL_CLAMP_TO_EDGE, GL_REPEAT, GL_CLAMP_TO_BORDER, 1, 0x800, {6, 2, 4}, false},
      {"an unknown wrap keeps its field", GL_NONE, GL_CLAMP_TO_BORDER, GL_NONE, 0, 7u << 8 | 3u << 2, {7, 4, 3}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bind(1, 8, 8, 0, 1, 1, GL_NEAREST, GL_NEAREST);
    texture.levels[0].border = static_cast<DWORD>(row.border);
    OglTextureParams& p = context.ogl.texture.textureParams[1];
    p.wrapS = row.s;
    p.wrapT = row.t;
    p.wrapR = row.r;
    record()->texModeWord = row.before;
    kernel->placements = {{1, 0, 0x7}};
    const DWORD mode = last(program(DSM_TEXTURE_LOADED | DSM_TEXTURE_ON), 0xCE1204);
    EXPECT_EQ((std::vector<DWORD>{mode >> 8 & 7, mode >> 5 & 7, mode >> 2 & 7}), row.wraps);
    EXPECT_EQ((mode & 0x800) != 0, row.noBorder);
    _qlTalvorDSM_textureStateChanged(DSM_TEXTURE_OFF);
    writes();
    dsmReleaseTextureHandle(table, texture.deviceHandle);
    record()->residentTexture = nullptr;
  }
  // The hint alone: bit 22 and nothing else of the word changes.
  for (const DWORD before : {DWORD{0}, DWORD{0x1234 & ~0x400000u}, DWORD{0x400800}}) {
    SCOPED_TRACE(before);
    record()->texModeWord = before;
    EXPECT_EQ(last(program(DSM_TEXTURE_PERSPECTIVE_HINT), 0xCE1204), before | 0x400000);
  }
}

// A colour texture bound after a shadow-compared one is programmed without
// the compare, with its own coordinate set and both filters again.
TEST_F(TextureUnitTest, AColourTextureAfterADepthTextureDropsTheCompare) {
  bind(1, 16, 16, 0, 11, 5, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
  context.ogl.texture.textureParams[1].compare = 1;
  kernel->placements = {{1, 0, 0x7}, {1, 0, 0x8}};
  const std::vector<RegWrite> depth = program(DSM_TEXTURE_LOADED | DSM_TEXTURE_ON);
  ASSERT_NE(last(depth, 0xCE1204) & 0x4000000, 0u);
  bind(1, 16, 16, 0, 1, 5, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
  const std::vector<RegWrite> colour = program(DSM_TEXTURE_LOADED);
  const DWORD mode = last(colour, 0xCE1204);
  EXPECT_EQ(mode & 0x4000000, 0u);
  EXPECT_EQ(mode >> 19 & 7, 5u);
  EXPECT_EQ(last(colour, 0xCB0008) >> 20 & 3, 2u);
  EXPECT_EQ(record()->texShadowActive, 0);
}

// Every call ends with the unit's group in its order, the vertex-mode word
// whole (the vertex unit's bits with the sphere-map bits) as its last.
TEST_F(TextureUnitTest, TheUnitsGroupEndsEveryCall) {
  bind(1, 4, 4, 0, 1, 1, GL_NEAREST, GL_NEAREST);
  context.ogl.enable.enableWord1 = OGL_ENABLE1_TEXTURE_GEN_S | OGL_ENABLE1_TEXTURE_GEN_S << 1;
  context.ogl.texture.texGen[0].mode = GL_SPHERE_MAP;
  context.ogl.texture.texGen[1].mode = GL_SPHERE_MAP;
  kernel->placements = {{1, 0, 0x7}};
  program(DSM_TEXTURE_LOADED | DSM_TEXTURE_ON);
  record()->texBorderWord = 0xB0;
  const std::vector<RegWrite> ws = program(DSM_TEXTURE_PERSPECTIVE_HINT);
  std::vector<DWORD> regs;
  for (const RegWrite& w : ws) regs.push_back(w.reg);
  EXPECT_EQ(regs, (std::vector<DWORD>{0xCE1200, 0xCE1204, 0xE00408, 0xCE120C, 0xE00404, 0xCB0008,
                                      kVertexModeRegister, kVertexModeRegister + 4}));
  EXPECT_EQ(ws[3].value, 0xB0u);
  EXPECT_EQ(ws[6].value, kVertexMode | 0x10000000 | 0x8000000);
  EXPECT_EQ(ws[7].value, 0u);
  // Disabling drops the sphere maps and keeps the vertex unit's bits.
  const std::vector<RegWrite> off = program(DSM_TEXTURE_OFF);
  EXPECT_EQ(last(off, kVertexModeRegister), kVertexMode);
}

// Enabling sends the on words and every generated coordinate's plane, the
// mask naming none; disabling sends the off words and clears the texture
// bits of the geometry and fragment modes.
TEST_F(TextureUnitTest, EnableAndDisable) {
  bind(1, 4, 4, 0, 1, 1, GL_NEAREST, GL_NEAREST);
  OglTextureState& t = context.ogl.texture;
  context.ogl.enable.enableWord1 = OGL_ENABLE1_TEXTURE_GEN_S | OGL_ENABLE1_TEXTURE_GEN_S << 1 |
                                   OGL_ENABLE1_TEXTURE_GEN_S << 3;
  t.texGen[0] = {GL_EYE_LINEAR, {1, 2, 3, 4}, {5, 6, 7, 8}};
  t.texGen[1] = {GL_OBJECT_LINEAR, {1, 2, 3, 4}, {5, 6, 7, 8}};
  t.texGen[2] = {GL_EYE_LINEAR, {9, 9, 9, 9}, {9, 9, 9, 9}};  // not enabled
  t.texGen[3] = {GL_EYE_LINEAR, {-1, -2, -3, -4}, {0, 0, 0, 0}};
  // An eye plane goes as the object-space plane the client driver keeps
  // for it (the eye plane times the modelview).
  const GLfloat objectS[4] = {10, 20, 30, 40};
  const GLfloat objectQ[4] = {-10, -20, -30, -40};
  std::copy(objectS, objectS + 4, context.ogl.objectTexGenPlanes[0]);
  std::copy(objectQ, objectQ + 4, context.ogl.objectTexGenPlanes[3]);
  const std::vector<RegWrite> on = program(DSM_TEXTURE_ON);
  EXPECT_EQ((std::vector<DWORD>{last(on, 0xEE23C0), last(on, 0xEE23C4), last(on, 0xEE23C8)}),
            (std::vector<DWORD>{0x21, 0x22, 0x23}));
  const std::vector<std::vector<float>> planes = {{10, 20, 30, 40}, {5, 6, 7, 8}, {-10, -20, -30, -40}};
  const DWORD coords[3] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(last(on, 0xC807C0 + 4 * coords[i] + 0x10 * static_cast<DWORD>(k)), bits(planes[i][k]));
    }
  }
  EXPECT_EQ(count(on, 0xC807C8), 0u);
  EXPECT_EQ(last(on, 0xCB0008) & 0xF0000, 0x80000u | 0x40000 | 0x10000);
  EXPECT_EQ(record()->textureActive, 1);

  const std::vector<RegWrite> off = program(DSM_TEXTURE_OFF);
  EXPECT_EQ((std::vector<DWORD>{last(off, 0xEE23C0), last(off, 0xEE23C4), last(off, 0xEE23C8)}),
            (std::vector<DWORD>{0x11, 0x12, 0x13}));
  EXPECT_EQ(last(off, 0xCB0008), kGeometryMode);
  EXPECT_EQ(last(off, 0xE00404), kFragment);
  EXPECT_EQ(record()->textureActive, 0);
  // While off, a generation change writes no plane.
  EXPECT_EQ(count(program(DSM_TEXTURE_GEN_S), 0xC807C0), 0u);
}

// The texture matrix: the identity writes none of it.
TEST_F(TextureUnitTest, TextureMatrix) {
  const std::vector<RegWrite> identity = program(DSM_TEXTURE_MATRIX);
  EXPECT_EQ(last(identity, 0xCB0008), kGeometryMode | 0x2);
  EXPECT_EQ(identity.size(), 8u);  // the unit's group alone
  matrix.flags = 0;
  for (int i = 0; i < 16; ++i) matrix.m[i] = static_cast<float>(i + 1);
  const std::vector<RegWrite> other = program(DSM_TEXTURE_MATRIX);
  std::vector<DWORD> values;
  for (const RegWrite& w : other) {
    if (w.reg >= 0xC80300 && w.reg < 0xC80340) values.push_back(w.value);
  }
  ASSERT_EQ(values.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], bits(static_cast<float>(i + 1)));
  EXPECT_EQ(last(other, 0xCB0008), kGeometryMode | 0x2 | 0x8000);
  matrix.flags = OGL_MAT_IDENTITY;
  EXPECT_EQ(last(program(DSM_TEXTURE_MATRIX), 0xCB0008), kGeometryMode | 0x2);
}

// The environment colour and function codes.
TEST_F(TextureUnitTest, Environment) {
  bind(1, 4, 4, 0, 2, 1, GL_NEAREST, GL_NEAREST);
  kernel->placements = {{1, 0, 0x7}};
  program(DSM_TEXTURE_LOADED | DSM_TEXTURE_ON);
  context.ogl.texture.texEnvMode = GL_DECAL;
  const GLfloat colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  std::copy(colour, colour + 4, context.ogl.texture.texEnvColor);
  const std::vector<RegWrite> ws = program(DSM_TEXTURE_ENVIRONMENT);
  EXPECT_EQ(last(ws, 0xD21144), 0x3FFF7F00u);
  EXPECT_EQ(last(ws, 0xE00408), dsmTexEnvWord(0x10000, GL_DECAL, 2));
  EXPECT_EQ(last(ws, 0xE00408), 2u << 20 | 1u << 24 | 0x10000);
}

// Without texture hardware an enable and a disable cancel each other's
// pending bits and nothing is written.
TEST_F(TextureUnitTest, WithoutTextureHardwareOnlyThePendingBitsChange) {
  record()->hardwareCaps = 0x7F;
  bind(1, 4, 4, 0, 1, 1, GL_NEAREST, GL_NEAREST);
  record()->dirtyTexture = 0;
  _qlTalvorDSM_textureStateChanged(DSM_TEXTURE_LOADED | DSM_TEXTURE_ON);
  _qlTalvorDSM_textureStateChanged(DSM_TEXTURE_OFF);
  EXPECT_EQ(record()->dirtyTexture, DSM_TEXTURE_OFF);
  EXPECT_NE(record()->dirtyGroups & QL_DIRTY_TEXTURE, 0u);
  _qlTalvorDSM_textureStateChanged(DSM_TEXTURE_ON);
  EXPECT_EQ(record()->dirtyTexture, DSM_TEXTURE_ON);
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(kernel->requests.empty());
}

// The reasons a texture raises, the client driver told on each change
// between none and some, and the bid flags the next validation derives.
TEST_F(TextureUnitTest, ReasonsAndBidFlags) {
  struct Row {
    const char* name;
    std::deque<Placement> placements;
    GLint lighting;
    DWORD features;
    std::vector<DWORD> masks;
    std::vector<INT> calls;
    DWORD reasons;
    DWORD bfd;
  };
  constexpr DWORD kOn = DSM_TEXTURE_LOADED | DSM_TEXTURE_ON | DSM_TEXTURE_ENVIRONMENT;
  constexpr DWORD kPrelit = 0x8169;
  const std::vector<Row> rows = {
      {"resident", {{1, 0, 0x7}}, 0, 0, {kOn}, {}, 0, 0},
      {"not resident", {{1, 0, -1}}, 0, 0, {kOn}, {1}, 0x1, BFD_NO_HW_TEXTURE},
      {"tiled", {{1, QL_TEXTURE_RESIDENT_TILED, 0x40}}, 0, 0, {kOn}, {1}, 0x4,
       BFD_SOFTWARE_GEOMETRY | BFD_TILED_TEXTURE},
      {"pre-specular with separate specular", {{1, 0, 0x7}}, kPrelit, 0x2, {kOn}, {1}, 0x2, BFD_SOFTWARE_GEOMETRY},
      {"pre-specular without it", {{1, 0, 0x7}}, kPrelit, 0, {kOn}, {}, 0, 0},
      {"not resident, then off", {{1, 0, -1}}, 0, 0, {kOn, DSM_TEXTURE_OFF}, {1, 0}, 0, 0},
      {"tiled and pre-specular, then off", {{1, QL_TEXTURE_RESIDENT_TILED, 0x40}}, 0x2103, 0x2,
       {kOn, DSM_TEXTURE_OFF}, {1, 0}, 0, 0},
      {"pre-specular, then the mode changes", {{1, 0, 0x7}}, kPrelit, 0x2, {kOn, DSM_TEXTURE_ENVIRONMENT}, {1, 0}, 0,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bind(1, 4, 4, 0, 1, 1, GL_NEAREST, GL_LINEAR);
    record()->featureFlags = row.features;
    record()->softwareGeometryReasons = 0;
    softwareGeometry.clear();
    kernel->placements = row.placements;
    context.ogl.texture.texEnvLightingMode = row.lighting;
    _qlTalvorDSM_validateTexture(0x1000);
    for (std::size_t i = 0; i < row.masks.size(); ++i) {
      if (i > 0) context.ogl.texture.texEnvLightingMode = 0;
      _qlTalvorDSM_textureStateChanged(row.masks[i]);
      _qlTalvorDSM_validateTexture(record()->dirtyTexture);
      record()->dirtyTexture = 0;
    }
    writes();
    EXPECT_EQ(softwareGeometry, row.calls);
    EXPECT_EQ(record()->softwareGeometryReasons, row.reasons);
    EXPECT_EQ(record()->bidFlagsFront & 0x38, row.bfd);
    EXPECT_EQ(record()->bidFlagsBack & 0x38, row.bfd);
    _qlTalvorDSM_textureStateChanged(DSM_TEXTURE_OFF);
    writes();
    dsmReleaseTextureHandle(table, texture.deviceHandle);
    record()->residentTexture = nullptr;
  }
}

TEST(TextureUnitLog2, HalvingsWhileAboveOne) {
  const std::vector<std::pair<DWORD, DWORD>> rows = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {64, 6}, {256, 8}, {2048, 11}};
  for (const auto& [n, log] : rows) EXPECT_EQ(_qlTalvorDSM_log2Floor(n), log) << n;
}

}  // namespace
