// The raster-position and pixel slots called as the client driver calls
// them: the raster position's window transform and depth, the current state
// brought back from the vertex feedback or the shadow, the bitmap colour
// and words, the draw and read escapes with their brackets, and the copy
// by block transfer or through a temporary.
#include "core/pixel_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/command_buffer.h"
#include "core/pixel_harness.h"
#include "core/vertex_programs.h"
#include "support/guarded_bytes.h"

namespace dsmtest {
namespace {

using qlp::board::RegWrite;

DWORD bits(float v) { return std::bit_cast<DWORD>(v); }
RegWrite w(DWORD reg, DWORD value) { return RegWrite{reg, value, 0}; }

std::vector<RegWrite> only(const std::vector<RegWrite>& writes, std::initializer_list<DWORD> regs) {
  std::vector<RegWrite> result;
  for (RegWrite x : writes) {
    x.word = 0;
    for (DWORD r : regs) {
      if (x.reg == r) result.push_back(x);
    }
  }
  return result;
}

float g_fogDistance = 0.5f;
GLfloat fogDistance() { return g_fogDistance; }

class PixelEntriesTest : public PixelTest {
 protected:
  void SetUp() override {
    PixelTest::SetUp();
    context.di.rasterPosFogFactor = &fogDistance;
    record()->fogMode = GL_LINEAR;
  }
  OglCurrentState& current() { return context.ogl.current; }
  // The words of the whole call, submitted batches first.
  std::vector<RegWrite> all() {
    std::vector<RegWrite> result = writes();
    return result;
  }
};

// ---------------------------------------------------------------------------
// The raster position.

// The depth word holds the depth buffer's value nearest the window z, as
// the clear value and a fragment's depth do.
TEST_F(PixelEntriesTest, TheRasterPositionTakesTheViewportAndDepthRangeAndAnUnsignedDepthWord) {
  record()->viewportX = 10;
  record()->viewportY = 20;
  record()->viewportHalfWidth = 50.0f;
  record()->viewportHalfHeight = 40.0f;
  struct Case {
    float ndc[3];
    float depthRange[2];
    float window[3];
    DWORD depthWord;
  };
  const Case cases[] = {
      {{0.0f, 0.0f, 0.0f}, {0.25f, 0.75f}, {60.0f, 60.0f, 0.5f}, 0x80000000},
      {{-1.0f, 1.0f, 1.0f}, {0.0f, 1.0f}, {10.0f, 100.0f, 1.0f}, 0xFFFFFF00},
      {{1.0f, -1.0f, 0.5f}, {0.0f, 1.0f}, {110.0f, 20.0f, 0.75f}, 0xBFFFFF00},  // past the signed range
      {{0.0f, 0.0f, -1.0f}, {1.0f, 0.0f}, {60.0f, 60.0f, 1.0f}, 0xFFFFFF00},
  };
  for (const Case& c : cases) {
    restart();
    std::copy_n(c.ndc, 3, current().rasterPos);
    std::copy_n(c.depthRange, 2, context.ogl.viewport.depthRange);
    _qlTalvorDSM_rasterPosToHw();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(current().rasterPos[i], c.window[i]) << i;
    EXPECT_EQ(written(), std::vector<RegWrite>{w(0x921164, c.depthWord)});
  }
}

// A window coordinate within a part in 2^16 of the viewport's half size of
// a whole number is that number: the float rounding of an integer position
// under glOrtho does not move it a pixel; farther off it stays as it is.
TEST_F(PixelEntriesTest, ARasterPositionAHairOffAWholePixelIsOnIt) {
  record()->viewportX = 0;
  record()->viewportY = 100;
  record()->viewportHalfWidth = 200.0f;
  record()->viewportHalfHeight = 320.0f;
  struct Case {
    float ndc[2];
    float window[2];
  };
  const Case cases[] = {
      // The device coordinates of x 94 and y 7 as floats.
      {{static_cast<float>(94 / 200.0 - 1), static_cast<float>(7 / 320.0 - 1)}, {94.0f, 107.0f}},
      {{-0.53000003f, 0.0f}, {94.0f, 420.0f}},
      {{-0.53005f, -1.0f}, {93.99000549f, 100.0f}},
      {{-0.5f + 0x1p-14f, 1.0f}, {100.0122070f, 740.0f}},
  };
  for (const Case& c : cases) {
    restart();
    current().rasterPos[0] = c.ndc[0];
    current().rasterPos[1] = c.ndc[1];
    _qlTalvorDSM_rasterPosToHw();
    EXPECT_EQ(current().rasterPos[0], c.window[0]) << c.ndc[0];
    EXPECT_EQ(current().rasterPos[1], c.window[1]) << c.ndc[1];
  }
}

// A feedback record as the kernel copies it, and the shadow with the same
// attributes.
struct Attributes {
  DWORD feedback[QL_VERTEX_FEEDBACK_WORDS] = {};
  DsmAttributeShadow shadow{};
};

Attributes attributes(bool alpha, bool integerShininess) {
  Attributes a;
  DWORD* f = a.feedback;
  f[0] = alpha ? 2 : 0;
  f[1] = integerShininess ? 2 : 0;
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  for (int c = 0; c < 3; ++c) f[3 + c] = bits(colour[c]);
  f[6] = bits(colour[3]);
  std::copy_n(colour, 4, a.shadow.color);
  if (!alpha) a.shadow.color[3] = 1.0f;
  const float normal[3] = {0.0f, 0.6f, 0.8f};
  const float tex[4] = {0.5f, 0.25f, 0.0f, 1.0f};
  for (int c = 0; c < 3; ++c) f[7 + c] = bits(normal[c]), a.shadow.normal[c] = normal[c];
  for (int c = 0; c < 4; ++c) f[10 + c] = bits(tex[c]), a.shadow.texCoord[c] = tex[c];
  f[14] = 0x100;  // only the low byte is the flag
  a.shadow.edgeFlag = 0;
  for (int face = 0; face < 2; ++face) {
    DWORD* m = f + (face == 0 ? 15 : 29);
    float* s = face == 0 ? a.shadow.frontMaterial : a.shadow.backMaterial;
    for (int i = 0; i < 13; ++i) m[i] = bits(0.05f * static_cast<float>(i + 1 + 20 * face));
    // ambient rgb, diffuse rgba, specular rgb, emission rgb
    const int slots[13] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14};
    for (int i = 0; i < 13; ++i) s[slots[i]] = 0.05f * static_cast<float>(i + 1 + 20 * face);
    s[3] = 0.7f + static_cast<float>(face);  // the alphas kept apart
    s[11] = 0.8f + static_cast<float>(face);
    s[15] = 0.9f + static_cast<float>(face);
    s[16] = 32.0f;
  }
  f[28] = integerShininess ? 32 : bits(32.0f);
  f[42] = bits(32.0f);
  return a;
}

class RasterPosTest : public PixelEntriesTest {
 protected:
  void SetUp() override {
    PixelEntriesTest::SetUp();
    const float alphas[6] = {0.7f, 1.7f, 0.8f, 1.8f, 0.9f, 1.9f};
    std::copy_n(alphas, 6, record()->materialAlphas);
    for (int i = 0; i < 6; ++i) record()->materialColorIndexes[i] = static_cast<float>(i + 1);
    record()->currentIndexShadow = 7.0f;
    const float shadowColour[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    std::copy_n(shadowColour, 4, record()->currentColorShadow);
  }
  // The board's words changed behind the module's back: what it kept from
  // an earlier read is forgotten.
  void answerFeedback(const DWORD* words) {
    boardAnswers(words);
    record()->feedbackKeptAt[0] = record()->feedbackKeptAt[1] = 0;
  }
  void boardAnswers(const DWORD* words) {
    std::vector<DWORD> copy(words, words + QL_VERTEX_FEEDBACK_WORDS);
    endpoint->handle(QLCMD_READ_VERTEX_FEEDBACK, [copy](qlp::EscapeCall& call) {
      QlReadVertexFeedbackPacket packet{};
      std::memcpy(&packet, call.input.data(), std::min(sizeof packet, call.input.size()));
      std::memcpy(reinterpret_cast<void*>(packet.buffer), copy.data(), copy.size() * sizeof(DWORD));
      return 1;
    });
  }
  static std::vector<float> state(const OglContext& ogl) {
    std::vector<float> s;
    const OglCurrentState& c = ogl.current;
    s.insert(s.end(), c.currentColor, c.currentColor + 4);
    s.push_back(static_cast<float>(c.currentIndex));
    s.insert(s.end(), c.currentNormal, c.currentNormal + 3);
    s.insert(s.end(), c.currentTexCoord, c.currentTexCoord + 4);
    s.push_back(c.currentEdgeFlag);
    for (const PcmMaterial* m : {&ogl.lighting.base.frontMaterial, &ogl.lighting.base.backMaterial}) {
      s.insert(s.end(), m->ambient, m->ambient + 4);
      s.insert(s.end(), m->diffuse, m->diffuse + 4);
      s.insert(s.end(), m->specular, m->specular + 4);
      s.insert(s.end(), m->emission, m->emission + 4);
      s.push_back(m->shininess);
      s.insert(s.end(), m->colorIndexes, m->colorIndexes + 3);
    }
    return s;
  }
};

TEST_F(RasterPosTest, TheFeedbackGivesTheCurrentStateWithDefaultAlphaAndIntegerShininess) {
  const Attributes a = attributes(false, true);
  answerFeedback(a.feedback);
  _qlTalvorDSM_rasterPos();
  EXPECT_EQ(subCommands(), std::vector<DWORD>{QLCMD_READ_VERTEX_FEEDBACK});
  const OglContext& ogl = context.ogl;
  EXPECT_FLOAT_EQ(ogl.current.currentColor[0], 0.1f);
  EXPECT_FLOAT_EQ(ogl.current.currentColor[3], 1.0f);  // word 0 without bit 1
  EXPECT_EQ(ogl.current.currentIndex, 7);
  EXPECT_FLOAT_EQ(ogl.current.currentNormal[2], 0.8f);
  EXPECT_EQ(ogl.current.currentEdgeFlag, 0);
  EXPECT_FLOAT_EQ(ogl.lighting.base.frontMaterial.shininess, 32.0f);  // from the integer
  EXPECT_FLOAT_EQ(ogl.lighting.base.backMaterial.shininess, 32.0f);   // from the float bits
  EXPECT_FLOAT_EQ(ogl.lighting.base.frontMaterial.ambient[3], 0.7f);
  EXPECT_FLOAT_EQ(ogl.lighting.base.backMaterial.emission[3], 1.9f);
  EXPECT_FLOAT_EQ(ogl.lighting.base.frontMaterial.diffuse[3], bits(a.feedback[21]) == 0 ? 0.0f : std::bit_cast<float>(a.feedback[21]));
  EXPECT_FLOAT_EQ(ogl.lighting.base.backMaterial.colorIndexes[2], 6.0f);
}

TEST_F(RasterPosTest, AColourIndexOverlayKeepsTheLowFourBitsOfTheIndex) {
  record()->visualType = QL_VISUAL_COLOR_INDEX;
  record()->featureFlags = QL_FEATURE_SOFT_IMAGE_OVERLAY;
  Attributes a = attributes(true, false);
  a.feedback[5] = bits(53.0f);
  answerFeedback(a.feedback);
  _qlTalvorDSM_rasterPos();
  EXPECT_EQ(context.ogl.current.currentIndex, 5);
  EXPECT_FLOAT_EQ(context.ogl.current.currentColor[0], 0.9f);  // the colour shadow

  record()->featureFlags = 0;
  _qlTalvorDSM_rasterPos();
  EXPECT_EQ(context.ogl.current.currentIndex, 53);
}

TEST_F(RasterPosTest, TheShadowGivesTheSameStateAsTheFeedbackWithoutAnEscape) {
  for (bool alpha : {false, true}) {
    const Attributes a = attributes(alpha, true);
    answerFeedback(a.feedback);
    _qlTalvorDSM_rasterPos();
    const std::vector<float> fromFeedback = state(context.ogl);

    context.ogl = OglContext{};
    endpoint->clearRecords();
    record()->attributeShadow = a.shadow;
    _qlTalvorDSM_rasterPosFromShadow();
    EXPECT_TRUE(subCommands().empty());
    EXPECT_EQ(state(context.ogl), fromFeedback) << alpha;
  }
}

// A read with no escape sent since the last gives the words that one read:
// the board cannot have changed. Words pending or any escape read again.
TEST_F(RasterPosTest, AReadAfterAReadWithNothingSentBetweenGoesNotOut) {
  struct Case {
    const char* what;
    void (*between)(DsmPrivateContext*);
    bool readAgain;
  };
  const Case cases[] = {
      {"nothing", [](DsmPrivateContext*) {}, false},
      {"a word written", [](DsmPrivateContext* r) { dsmWriteGroup1(r, QL_CMD_RASTER_DEPTH, 5); }, true},
      {"an escape", [](DsmPrivateContext*) { _qlTalvorDSM_finish(); }, true},
  };
  for (const Case& c : cases) {
    Attributes a = attributes(false, true);
    answerFeedback(a.feedback);
    _qlTalvorDSM_rasterPos();
    EXPECT_FLOAT_EQ(context.ogl.current.currentColor[0], 0.1f) << c.what;
    a.feedback[3] = bits(0.6f);
    boardAnswers(a.feedback);
    c.between(record());
    endpoint->clearRecords();
    _qlTalvorDSM_rasterPos();
    const std::vector<DWORD> sent = subCommands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), DWORD{QLCMD_READ_VERTEX_FEEDBACK}), c.readAgain ? 1 : 0) << c.what;
    EXPECT_FLOAT_EQ(context.ogl.current.currentColor[0], c.readAgain ? 0.6f : 0.1f) << c.what;
  }
}

// The properties the colour material follows never reach the shadow (the
// material entries skip them): the shadow's colour stands for them, as the
// board's own material words do in the feedback.
TEST_F(RasterPosTest, TheShadowGivesTheColourForWhatTheColourMaterialFollows) {
  const Attributes a = attributes(true, true);
  record()->attributeShadow = a.shadow;
  record()->colorMaterialFront = 2;  // diffuse
  record()->colorMaterialBack = 3;   // ambient and diffuse
  _qlTalvorDSM_rasterPosFromShadow();
  const std::vector<float> colour(a.shadow.color, a.shadow.color + 4);
  const PcmMaterial& front = context.ogl.lighting.base.frontMaterial;
  const PcmMaterial& back = context.ogl.lighting.base.backMaterial;
  EXPECT_EQ(std::vector<float>(front.diffuse, front.diffuse + 4), colour);
  EXPECT_EQ(std::vector<float>(front.ambient, front.ambient + 4),
            std::vector<float>(a.shadow.frontMaterial, a.shadow.frontMaterial + 4));
  EXPECT_EQ(std::vector<float>(back.ambient, back.ambient + 4), colour);
  EXPECT_EQ(std::vector<float>(back.diffuse, back.diffuse + 4), colour);
  EXPECT_EQ(std::vector<float>(back.specular, back.specular + 4),
            std::vector<float>(a.shadow.backMaterial + 8, a.shadow.backMaterial + 12));
}

// The board's material words hold no alpha for the ambient, specular and
// emission colours; those the colour material follows have the current
// colour's (GL tracks the whole colour), the others the alphas kept apart.
TEST_F(RasterPosTest, TheFeedbackGivesTheColourAlphaForWhatTheColourMaterialFollows) {
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha);
    const Attributes a = attributes(alpha, true);
    answerFeedback(a.feedback);
    record()->colorMaterialFront = 3;  // ambient and diffuse
    record()->colorMaterialBack = 8;   // emission
    _qlTalvorDSM_rasterPos();
    const float colourAlpha = alpha ? 0.4f : 1.0f;
    const PcmMaterial& front = context.ogl.lighting.base.frontMaterial;
    const PcmMaterial& back = context.ogl.lighting.base.backMaterial;
    EXPECT_EQ(front.ambient[3], colourAlpha);
    EXPECT_EQ(front.specular[3], 0.8f);
    EXPECT_EQ(front.emission[3], 0.9f);
    EXPECT_EQ(back.ambient[3], 1.7f);
    EXPECT_EQ(back.specular[3], 1.8f);
    EXPECT_EQ(back.emission[3], colourAlpha);
  }
}

// Once the colour material stops following a property, the property keeps
// the colour it last took: on the device path the alphas the board holds no
// word for are read back then and kept, but for an ambient alpha dropped
// with the diffuse colour of its face, which is the diffuse alpha the board
// holds (read back only once that is about to change); the shadow's
// material takes the whole colour where the read-back takes the shadow, and
// off the device path nothing is read.
TEST_F(RasterPosTest, APropertyNoLongerFollowedKeepsTheLastColour) {
  struct Case {
    const char* name;
    bool devicePath;
    bool shadow;
    DWORD beforeFront;
    DWORD beforeBack;
    std::vector<float> alphas;  // materialAlphas after
    bool read;
    DWORD afterFront = 0;
    DWORD afterBack = 0;
    DWORD fromDiffuseBefore = 0;  // ambientAlphaFromDiffuse
    DWORD fromDiffuseAfter = 0;
  };
  const std::vector<float> kept = {0.7f, 1.7f, 0.8f, 1.8f, 0.9f, 1.9f};
  const Case cases[] = {
      {"ambient and emission of the front, specular of the back", true, false, 0x9, 0x4,
       {0.4f, 1.7f, 0.8f, 0.4f, 0.4f, 1.9f}, true},
      {"the diffuse colour alone", true, false, 0x2, 0x2, kept, false},
      {"off the device path", false, false, 0x9, 0x4, kept, false},
      {"from the shadow", true, true, 0x3, 0x8, kept, false},
      {"ambient and diffuse of both faces", true, false, 0x3, 0x3, kept, false, 0, 0, 0, 0x3},
      {"ambient and diffuse of the front, then the diffuse alone", true, false, 0x3, 0, {0.4f, 1.7f, 0.8f, 1.8f, 0.9f, 1.9f},
       true, 0x2, 0},
      {"the front's diffuse colour followed again", true, false, 0, 0, {0.35f, 1.7f, 0.8f, 1.8f, 0.9f, 1.9f}, true, 0x2,
       0, 0x3, 0x2},
      {"both diffuse colours followed again", true, false, 0, 0, {0.35f, 1.35f, 0.8f, 1.8f, 0.9f, 1.9f}, true, 0x2, 0x2,
       0x3, 0},
      {"ambient and diffuse followed again", true, false, 0, 0, kept, false, 0x3, 0x3, 0x3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::copy_n(kept.begin(), 6, record()->materialAlphas);
    const Attributes a = attributes(true, true);
    answerFeedback(a.feedback);
    record()->attributeShadow = a.shadow;
    context.di.stateFlags = c.devicePath ? DI_STATE_DEVICE_PATH : 0;
    context.dsmPublic.rasterPos = c.shadow ? _qlTalvorDSM_rasterPosFromShadow : _qlTalvorDSM_rasterPos;
    record()->colorMaterialFront = c.afterFront;
    record()->colorMaterialBack = c.afterBack;
    record()->ambientAlphaFromDiffuse = c.fromDiffuseBefore;
    endpoint->clearRecords();
    dsmKeepLastTrackedColour(*record(), c.beforeFront, c.beforeBack);
    EXPECT_EQ(std::vector<float>(record()->materialAlphas, record()->materialAlphas + 6), c.alphas);
    EXPECT_EQ(record()->ambientAlphaFromDiffuse, c.fromDiffuseAfter);
    const std::vector<DWORD> sent = subCommands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), DWORD{QLCMD_READ_VERTEX_FEEDBACK}), c.read ? 1 : 0);
    if (c.shadow) {
      const std::vector<float> colour(a.shadow.color, a.shadow.color + 4);
      const float* front = record()->attributeShadow.frontMaterial;
      const float* back = record()->attributeShadow.backMaterial;
      EXPECT_EQ(std::vector<float>(front, front + 4), colour);        // ambient
      EXPECT_EQ(std::vector<float>(front + 4, front + 8), colour);    // diffuse
      EXPECT_EQ(std::vector<float>(front + 8, front + 12),            // specular, as it was
                std::vector<float>(a.shadow.frontMaterial + 8, a.shadow.frontMaterial + 12));
      EXPECT_EQ(std::vector<float>(back + 12, back + 16), colour);    // emission
    }
  }
}

// ---------------------------------------------------------------------------
// glBitmap.

TEST_F(PixelEntriesTest, TheBitmapColourWordTakesTheIndexOrTheColourWithTextureAndFog) {
  constexpr DWORD kTextures = REMF_TEXTURE_2D;
  current().rasterIndex = 10;
  const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  std::copy_n(colour, 4, current().rasterColor);
  record()->fogColor[0] = 30.0f;  // the fog index
  record()->texEnvMode = GL_REPLACE;
  struct Case {
    const char* what;
    DWORD layout;
    DWORD rmmf;
    DWORD remf;
    DWORD bfd;
    DWORD word;
    std::vector<RegWrite> registers;  // the texel and fog registers written
  };
  const DWORD plain = 0x40FF8000;
  const Case cases[] = {
      {"index", 0, 0, 0, 0, 10, {}},
      {"index, fog", 0, 0, REMF_FOG, 0, 25, {}},  // 10 + (1 - 0.5) 30
      {"rgba", 7, RMMF_COLOR_RGBA, 0, 0, plain, {}},
      {"rgba, fog", 7, RMMF_COLOR_RGBA, REMF_FOG, 0, plain, {w(0x921160, 128)}},
      {"rgba, texture", 7, RMMF_COLOR_RGBA, kTextures, 0, plain, {w(0x921154, 0xFFFFFFFF)}},
      {"rgba, texture, fog", 7, RMMF_COLOR_RGBA, kTextures | REMF_FOG, 0, plain,
       {w(0x921154, 0xFFFFFFFF), w(0x921160, 128)}},
      {"rgba, software texture", 7, RMMF_COLOR_RGBA, kTextures, BFD_NO_HW_TEXTURE, 0xFFFFFFFF, {}},
      {"4-4-4", 5, RMMF_COLOR_RGBA, 0, 0, 0x040F0800, {}},
  };
  for (const Case& c : cases) {
    restart();
    record()->writeModeValue = c.layout << 16;
    record()->rmmf = c.rmmf;
    record()->remf = c.remf;
    record()->bidFlagsFront = c.bfd;
    if (c.layout == 5) {
      for (float& s : record()->channelScale) s = 15.0f;
    } else {
      for (float& s : record()->channelScale) s = 255.0f;
    }
    DsmPixelImage source{};
    EXPECT_EQ(dsmBitmapColorWord(*record(), context.di, context.ogl, source), c.word) << c.what;
    EXPECT_EQ(only(written(), {0x921154, 0x921160}), c.registers) << c.what;
  }
}

class BitmapTest : public PixelEntriesTest {
 protected:
  void SetUp() override {
    PixelEntriesTest::SetUp();
    current().rasterPos[0] = 10.0f;
    current().rasterPos[1] = 20.0f;
    const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::copy_n(colour, 4, current().rasterColor);
  }
  static DWORD at(DWORD x, DWORD y) { return y << 16 | x; }
  std::vector<RegWrite> bitmapWords() { return only(all(), {0xAC1000, 0xA60000}); }
};

TEST_F(BitmapTest, TheFastPathSendsTheClientRowsAsPositionAndDataWords) {
  struct Case {
    const char* what;
    GLsizei width;
    GLsizei height;
    float xorig;
    INT skipPixels;
    std::vector<BYTE> bytes;
    std::vector<RegWrite> words;
  };
  const Case cases[] = {
      {"width 1", 1, 2, 0.0f, 0, {0x80, 0, 0, 0, 0x00, 0, 0, 0},
       {w(0xAC1000, at(10, 20)), w(0xA60000, 0x80000000), w(0xAC1000, at(10, 21)), w(0xA60000, 0)}},
      {"width 33", 33, 1, 0.0f, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0},
       {w(0xAC1000, at(10, 20)), w(0xA60000, 0xFFFFFFFF), w(0xA60000, 0x80000000)}},
      {"skip pixels 5", 40, 1, 0.0f, 5, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0, 0},
       {w(0xAC1000, at(10, 20)), w(0xA60000, 0x12345678u << 5), w(0xAC1000, at(37, 20)),
        w(0xA60000, 0x9AB80000)}},
      {"origin left of the window", 72, 1, 50.0f, 0,
       {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0},
       {w(0xAC1000, at(0, 20)), w(0xA60000, 0x22334400), w(0xAC1000, at(24, 20)), w(0xA60000, 0x55000000)}},
      {"narrower than the first word", 8, 1, 0.0f, 5, {0xFF, 0xFF, 0, 0},
       {w(0xAC1000, at(10, 20)), w(0xA60000, 0xFF000000)}},
      {"clipped away", 8, 1, 400.0f, 0, {0xFF, 0, 0, 0}, {}},
  };
  _qlTalvorDSM_bitmap(8, 8, 0.0f, 0.0f, 1.0f, 0.0f, nullptr);  // a move without a bitmap
  EXPECT_TRUE(bitmapWords().empty());
  for (const Case& c : cases) {
    context.ogl.pixel.store.unpack.skipPixels = c.skipPixels;
    _qlTalvorDSM_bitmap(c.width, c.height, c.xorig, 0.0f, 0.0f, 0.0f, c.bytes.data());
    EXPECT_EQ(bitmapWords(), c.words) << c.what;
  }
  EXPECT_EQ(record()->pixelTargetClass, DSM_CLASS_FB_RGB);
  EXPECT_TRUE(errors().empty());
}

TEST_F(BitmapTest, TheLastRowEndingAtAProtectedPageIsReadByBytes) {
  // Two rows of 41 pixels (6 bytes, 8 with the alignment); the last row's
  // six bytes end the accessible memory.
  qltest::GuardedBytes memory(14);
  BYTE* rows = memory.data();
  std::memset(rows, 0xFF, 14);
  _qlTalvorDSM_bitmap(41, 2, 0.0f, 0.0f, 0.0f, 0.0f, rows);
  const std::vector<RegWrite> words = bitmapWords();
  ASSERT_EQ(words.size(), 6u);
  EXPECT_EQ(words[5], w(0xA60000, 0xFF800000));
}

TEST_F(BitmapTest, TheColourGoesOutBeforeTheWordsAndTheBitmapModeWhenItIsOwed) {
  context.di.stateFlags = 0x200;
  const BYTE row[4] = {0x80};
  _qlTalvorDSM_bitmap(1, 1, 0.0f, 0.0f, 0.0f, 0.0f, row);
  const std::vector<RegWrite> x = only(all(), {0xA00808, 0xA0083C, 0xAC1000});
  ASSERT_EQ(x.size(), 4u);
  EXPECT_EQ(x[0].reg, 0xA00808u);  // the bitmap operation type
  EXPECT_EQ(x[1], w(0xA0083C, 0));  // the operation type's constant
  EXPECT_EQ(x[2], w(0xA0083C, 0xFFFF0000));
  EXPECT_EQ(x[3].reg, 0xAC1000u);
  EXPECT_EQ(record()->operationMode, QL_OPMODE_BITMAP);
}

// With LSB-first the software unpack sends the rows the bit-reversed bitmap
// sends on the fast path; a bitmap across two clip rectangles goes out once
// per rectangle, each time its visible part.
TEST_F(BitmapTest, TheSoftwareUnpackMatchesTheReversedBitmapOnTheFastPath) {
  const BYTE forward[12] = {0xA5, 0x3C, 0x0F, 0x81, 0xF0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
  BYTE reversed[12];
  for (int i = 0; i < 12; ++i) {
    BYTE b = forward[i];
    BYTE r = 0;
    for (int k = 0; k < 8; ++k) r = static_cast<BYTE>(r | (((b >> k) & 1) << (7 - k)));
    reversed[i] = r;
  }
  _qlTalvorDSM_bitmap(36, 1, 0.0f, 0.0f, 0.0f, 0.0f, forward);
  const std::vector<RegWrite> fast = bitmapWords();

  context.ogl.pixel.store.unpack.lsbFirst = 1;
  record()->pixelPathFlags &= ~DSM_PIXEL_UNPACK_PLAIN;
  _qlTalvorDSM_bitmap(36, 1, 0.0f, 0.0f, 0.0f, 0.0f, reversed);
  EXPECT_EQ(bitmapWords(), fast);
  EXPECT_EQ(record()->pixelPipelines[DSM_PIXEL_BITMAP].stageCount, 2u);

  // Two clip rectangles splitting the row at x = 26: the last rectangle
  // first.
  clipRects[2] = 26;
  clipRects[4] = 26;
  clipRects[6] = 2048;
  clipRects[7] = 2048;
  record()->clipRectCount = 2;
  _qlTalvorDSM_bitmap(36, 1, 0.0f, 0.0f, 0.0f, 0.0f, reversed);
  // Pixels 16 to 35 of the row (x 26 to 45), then 0 to 15 (x 10 to 25).
  const DWORD row = 0xA53C0F81;
  const std::vector<RegWrite> expected = {
      w(0xAC1000, at(26, 20)), w(0xA60000, (row << 16) | 0xF000),
      w(0xAC1000, at(10, 20)), w(0xA60000, row & 0xFFFF0000)};
  EXPECT_EQ(bitmapWords(), expected);
}

// The bitmap's corner is the raster position less the origin rounded down:
// a corner at (-2.5, -0.5) puts the first row below the window and the
// fourth pixel of the second in column 0, on the fast path and through the
// software unpack alike.
TEST_F(BitmapTest, ACornerLeftOfAndBelowTheWindowIsRoundedDown) {
  const BYTE forward[8] = {0xFF, 0xFF, 0, 0, 0x12, 0x34, 0, 0};
  BYTE reversed[8];
  for (int i = 0; i < 8; ++i) {
    BYTE r = 0;
    for (int k = 0; k < 8; ++k) r = static_cast<BYTE>(r | (((forward[i] >> k) & 1) << (7 - k)));
    reversed[i] = r;
  }
  const std::vector<RegWrite> expected = {w(0xAC1000, at(0, 0)), w(0xA60000, 0x12340000u << 3)};
  _qlTalvorDSM_bitmap(16, 2, 12.5f, 20.5f, 0.0f, 0.0f, forward);
  EXPECT_EQ(bitmapWords(), expected) << "fast path";

  context.ogl.pixel.store.unpack.lsbFirst = 1;
  record()->pixelPathFlags &= ~DSM_PIXEL_UNPACK_PLAIN;
  _qlTalvorDSM_bitmap(16, 2, 12.5f, 20.5f, 0.0f, 0.0f, reversed);
  EXPECT_EQ(bitmapWords(), expected) << "software unpack";
}

// A bitmap past the window's top and right edges: the software unpack
// leaves out the rows and pixels past them, as the fast path does.
TEST_F(BitmapTest, TheSoftwareUnpackClipsToTheWindowAsTheFastPathDoes) {
  current().rasterPos[0] = 300.0f;
  current().rasterPos[1] = 230.0f;
  // 40 x 16: rows of five bytes, eight with the alignment.
  std::vector<BYTE> forward(16 * 8);
  for (std::size_t i = 0; i < forward.size(); ++i) forward[i] = static_cast<BYTE>(i * 53 + 0x2D);
  std::vector<BYTE> reversed(forward.size());
  for (std::size_t i = 0; i < forward.size(); ++i) {
    for (int k = 0; k < 8; ++k) reversed[i] = static_cast<BYTE>(reversed[i] | (((forward[i] >> k) & 1) << (7 - k)));
  }
  _qlTalvorDSM_bitmap(40, 16, 0.0f, 0.0f, 0.0f, 0.0f, forward.data());
  const std::vector<RegWrite> fast = bitmapWords();
  ASSERT_EQ(fast.size(), 2u * 10u);  // rows 230 to 239, a word of 20 pixels each

  context.ogl.pixel.store.unpack.lsbFirst = 1;
  record()->pixelPathFlags &= ~DSM_PIXEL_UNPACK_PLAIN;
  _qlTalvorDSM_bitmap(40, 16, 0.0f, 0.0f, 0.0f, 0.0f, reversed.data());
  EXPECT_EQ(bitmapWords(), fast);
}

// A row wider than the row buffer (in a window and under a clip rectangle
// wider than 2048 pixels) goes out in pieces of 2048 pixels.
TEST_F(BitmapTest, TheSoftwareUnpackSendsARowWiderThanItsBufferInPieces) {
  clipRects[2] = 4096;
  record()->windowWidth = 4096;
  context.ogl.pixel.store.unpack.lsbFirst = 1;
  record()->pixelPathFlags &= ~DSM_PIXEL_UNPACK_PLAIN;
  current().rasterPos[0] = 0.0f;
  std::vector<BYTE> row(2100 / 8 + 4, 0x01);  // LSB first: the first pixel of each byte
  _qlTalvorDSM_bitmap(2100, 1, 0.0f, 0.0f, 0.0f, 0.0f, row.data());
  const std::vector<RegWrite> words = bitmapWords();
  ASSERT_EQ(words.size(), 1u + 64u + 1u + 2u);
  EXPECT_EQ(words[0], w(0xAC1000, at(0, 20)));
  EXPECT_EQ(words[1], w(0xA60000, 0x80808080));
  EXPECT_EQ(words[65], w(0xAC1000, at(2048, 20)));
  EXPECT_EQ(words[67], w(0xA60000, 0x80808000));  // pixels 2080 to 2099
}

// ---------------------------------------------------------------------------
// glDrawPixels and glReadPixels.

TEST_F(PixelEntriesTest, DrawPixelsBracketsItsEscapeWithThePixelControlWord) {
  struct Case {
    GLenum format;
    DWORD visual;
    DWORD control;
    INT mode;
  };
  const Case cases[] = {
      {GL_RGBA, QL_VISUAL_RGB, 0x39393939, QL_OPMODE_COPY_PIXELS},
      {GL_COLOR_INDEX, QL_VISUAL_RGB, 0x39393939, QL_OPMODE_COPY_PIXELS},
      {GL_RGBA, QL_VISUAL_COLOR_INDEX, 0x1B1B1B1B, QL_OPMODE_COPY_PIXELS},
      {GL_STENCIL_INDEX, QL_VISUAL_RGB, 0x1B1B1B1B, QL_OPMODE_DRAW_PIXELS_2},
      {GL_DEPTH_COMPONENT, QL_VISUAL_RGB, 0x1B1B1B1B, QL_OPMODE_DRAW_PIXELS},
  };
  const BYTE pixels[16] = {};
  for (const Case& c : cases) {
    endpoint->clearRecords();
    record()->visualType = c.visual;
    record()->operationMode = QL_OPMODE_NONE;
    context.di.stateFlags = QL_STATE_RELOAD_MODES;
    _qlTalvorDSM_drawPixels(2, 2, c.format, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(record()->operationMode, c.mode) << c.format;
    // The control word and the mode go out before the escape, the default
    // after it.
    std::vector<std::vector<DWORD>> batches = endpoint->batches();
    ASSERT_FALSE(batches.empty());
    std::vector<RegWrite> before = only(qlp::board::decode(batches.back()), {0xA4303C});
    ASSERT_EQ(before.size(), 1u) << c.format;
    EXPECT_EQ(before[0].value, c.control) << c.format;
    EXPECT_EQ(subCommands().back(), QLCMD_DRAW_PIXELS);
    std::vector<DWORD> after(record()->cmdStart, record()->cmdPtr);
    std::vector<RegWrite> tail = only(qlp::board::decode(after), {0xA4303C});
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].value, 0x1B1B1B1Bu);
    restart();
  }
}

TEST_F(PixelEntriesTest, DrawingDepthLoadsTheDepthProgramAndSendsTheRasterColourAndFog) {
  record()->remf = REMF_FOG;
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::copy_n(colour, 4, current().rasterColor);
  current().rasterPos[0] = 3.5f;
  current().rasterPos[2] = 1.0f;
  const DWORD depths[4] = {};
  _qlTalvorDSM_drawPixels(2, 2, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depths);
  EXPECT_EQ(record()->currentVertexFormat, QL_VF_DRAW_PIXELS);
  const auto packet = endpoint->records(QLCMD_DRAW_PIXELS).at(0).packet<QlDrawPixelsPacket>();
  EXPECT_EQ(packet.flags, QL_DRAWPIX_FLAG_RGBA | QL_DRAWPIX_FLAG_FOG | QL_DRAWPIX_FLAG_DEPTH);
  EXPECT_EQ(packet.depthCommand, record()->vertexPacketRegister);
  EXPECT_EQ(packet.rasterX, 0x38000);
  EXPECT_EQ(packet.rasterDepth, 0xFFFFFF00u);
  EXPECT_EQ(packet.zoomX, 0x10000);
  EXPECT_FLOAT_EQ(packet.fogFactor, 0.5f);
  const std::vector<RegWrite> sent = only(qlp::board::decode(endpoint->batches().back()), {0x900140, 0x900144, 0x900148, 0x90014C, 0xA0015C});
  const std::vector<RegWrite> expected = {w(0x900140, bits(0.25f)), w(0x900144, bits(0.5f)),
                                          w(0x900148, bits(0.75f)), w(0x90014C, bits(1.0f)),
                                          w(0xA0015C, bits(0.5f))};
  EXPECT_EQ(sent, expected);
}

TEST_F(PixelEntriesTest, DrawPixelsSendsATexelOnlyUnderATextureBit) {
  record()->remf = REMF_FOG;
  const BYTE pixels[4] = {};
  _qlTalvorDSM_drawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  std::vector<RegWrite> sent;
  for (const auto& batch : endpoint->batches()) {
    for (const RegWrite& x : only(qlp::board::decode(batch), {0x921154, 0x921160})) sent.push_back(x);
  }
  EXPECT_EQ(sent, std::vector<RegWrite>{w(0x921160, 128)});
}

TEST_F(PixelEntriesTest, ReadPixelsSetsTheReadTypeByFormatAndVisualWithoutABracket) {
  struct Case {
    GLenum format;
    DWORD visual;
    INT mode;
  };
  const Case cases[] = {
      {GL_STENCIL_INDEX, QL_VISUAL_RGB, 14},
      {GL_DEPTH_COMPONENT, QL_VISUAL_RGB, 13},
      {GL_COLOR_INDEX, QL_VISUAL_COLOR_INDEX, 15},
      {GL_RGBA, QL_VISUAL_COLOR_INDEX, 15},
      {GL_RGBA, QL_VISUAL_RGB, 12},
  };
  BYTE pixels[64] = {};
  for (const Case& c : cases) {
    record()->visualType = c.visual;
    context.di.stateFlags = 0;
    _qlTalvorDSM_readPixels(1, 2, 2, 2, c.format, GL_UNSIGNED_BYTE, pixels);
    EXPECT_EQ(record()->operationMode, c.mode) << c.format;
    EXPECT_EQ(context.di.stateFlags & QL_STATE_RELOAD_MODES, QL_STATE_RELOAD_MODES);
    EXPECT_EQ(subCommands().back(), QLCMD_READ_PIXELS);
    EXPECT_TRUE(only(all(), {0xA4303C}).empty());
  }
}

// The kernel converts 1600 pixels of a row a request: a wider rectangle goes
// as requests side by side, each skipping the client pixels before it in
// rows of the whole rectangle's length, its raster position moved on by
// the zoom (reads: its x by its first column). One that fits goes as it is.
TEST_F(PixelEntriesTest, ARectangleWiderThanTheKernelsRowGoesAsRequestsSideBySide) {
  struct Piece {
    DWORD width;
    INT skipPixels;
    INT rowLength;
    INT at;  // draws: rasterX; reads: x
  };
  struct Case {
    const char* what;
    GLsizei width;
    INT rowLength;
    std::vector<Piece> pieces;
  };
  current().rasterPos[0] = 3.5f;
  context.ogl.pixel.transfer.zoom[0] = 2.0f;
  const Case cases[] = {
      {"1600 wide", 1600, 0, {{1600, 5, 0, 0x38000}}},
      {"3300 wide", 3300, 0,
       {{1600, 5, 3300, 0x38000}, {1600, 1605, 3300, 0x38000 + 3200 * 0x10000},
        {100, 3205, 3300, 0x38000 + 6400 * 0x10000}}},
      {"rows of their own length", 1601, 4000, {{1600, 5, 4000, 0x38000}, {1, 1605, 4000, 0x38000 + 3200 * 0x10000}}},
  };
  std::vector<BYTE> pixels(4 * 4000 * 2);
  for (const Case& c : cases) {
    for (PixelStoreBlock* store : {&context.ogl.pixel.store.unpack, &context.ogl.pixel.store.pack}) {
      store->skipPixels = 5;
      store->rowLength = c.rowLength;
    }
    endpoint->clearRecords();
    _qlTalvorDSM_drawPixels(c.width, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    _qlTalvorDSM_readPixels(-10, 4, c.width, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const auto draws = endpoint->records(QLCMD_DRAW_PIXELS);
    const auto reads = endpoint->records(QLCMD_READ_PIXELS);
    ASSERT_EQ(draws.size(), c.pieces.size()) << c.what;
    ASSERT_EQ(reads.size(), c.pieces.size()) << c.what;
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      const Piece& p = c.pieces[k];
      const auto draw = draws[k].packet<QlDrawPixelsPacket>();
      EXPECT_EQ(draw.width, p.width) << c.what << k;
      EXPECT_EQ(draw.height, 2u) << c.what << k;
      EXPECT_EQ(draw.store.skipPixels, p.skipPixels) << c.what << k;
      EXPECT_EQ(draw.store.rowLength, p.rowLength) << c.what << k;
      EXPECT_EQ(draw.rasterX, p.at) << c.what << k;
      EXPECT_EQ(draw.pixels, reinterpret_cast<ULONG_PTR>(pixels.data())) << c.what << k;
      const auto read = reads[k].packet<QlReadPixelsPacket>();
      EXPECT_EQ(read.width, p.width) << c.what << k;
      EXPECT_EQ(read.store.skipPixels, p.skipPixels) << c.what << k;
      EXPECT_EQ(read.store.rowLength, p.rowLength) << c.what << k;
      EXPECT_EQ(read.x, -10 + static_cast<INT>(1600 * k)) << c.what << k;
      EXPECT_EQ(read.y, 4) << c.what << k;
    }
  }
}

// ---------------------------------------------------------------------------
// glCopyPixels.

TEST_F(PixelEntriesTest, ADefaultCopyIsOneBlockTransferWithItsSourceClippedToTheWindow) {
  current().rasterPos[0] = 100.4f;
  current().rasterPos[1] = 50.6f;
  struct Case {
    GLint x, y, width, height;
    std::vector<DWORD> setup;  // destination x, y, width, height, source x, then source y
  };
  const Case cases[] = {
      {5, 6, 7, 8, {100, 51, 7, 8, 5, 6}},
      {-5, -2, 20, 10, {105, 53, 15, 8, 0, 0}},  // the destination moves with the source
      {310, 230, 20, 20, {100, 51, 10, 10, 310, 230}},
      {400, 0, 20, 20, {}},  // nothing of the source lies in the window
  };
  for (const Case& c : cases) {
    _qlTalvorDSM_copyPixels(c.x, c.y, c.width, c.height, GL_COLOR);
    const std::vector<RegWrite> blt = only(all(), {0xB00000, 0xB00004, 0xB00008, 0xB0000C, 0xB00010, 0xA00814, 0xB00C14});
    std::vector<RegWrite> expected;
    if (!c.setup.empty()) {
      for (DWORD i = 0; i < 5; ++i) expected.push_back(w(0xB00000 + 4 * i, c.setup[i]));
      expected.push_back(w(0xA00814, 0xFF00FF00));
      expected.push_back(w(0xB00C14, c.setup[5]));
    }
    EXPECT_EQ(blt, expected) << c.x;
    for (DWORD sub : subCommands()) EXPECT_EQ(sub, QLCMD_SUBMIT_DMA_BUFFER);
  }
  // A destination reaching past the window is clipped too, the source
  // moving with it (-3 + 0.5 truncates to -2).
  current().rasterPos[0] = -3.0f;
  current().rasterPos[1] = 235.0f;
  _qlTalvorDSM_copyPixels(5, 6, 7, 8, GL_COLOR);
  const std::vector<RegWrite> blt = only(all(), {0xB00000, 0xB00004, 0xB00008, 0xB0000C, 0xB00010, 0xB00C14});
  const std::vector<RegWrite> expected = {w(0xB00000, 0), w(0xB00004, 235), w(0xB00008, 5), w(0xB0000C, 5),
                                          w(0xB00010, 7), w(0xB00C14, 6)};
  EXPECT_EQ(blt, expected);
}

TEST_F(PixelEntriesTest, CopyPixelsFlushSubmitsTheTransferAtOnce) {
  record()->featureFlags = QL_FEATURE_COPY_PIXELS_FLUSH;
  _qlTalvorDSM_copyPixels(0, 0, 4, 4, GL_COLOR);
  ASSERT_EQ(subCommands(), std::vector<DWORD>{QLCMD_SUBMIT_DMA_BUFFER});
  EXPECT_EQ(only(qlp::board::decode(endpoint->batches().back()), {0xB00C14}).size(), 1u);
}

TEST_F(PixelEntriesTest, ACopyWithTransferOrZoomReadsAndDrawsAndRestoresThePixelBlocks) {
  OglPixelState& pixel = context.ogl.pixel;
  pixel.store.pack = {1, 1, {}, 9, 2, 3, 8, 0, 0};
  pixel.store.unpack = {0, 1, {}, 4, 1, 1, 2, 0, 0};
  const OglPixelState before = pixel;
  struct Case {
    DWORD transferOps;
    DWORD zoomActive;
    GLenum type;
    GLenum format;
    GLenum pixelType;
  };
  const Case cases[] = {
      {QL_TRANSFER_RED_SCALE, 0, GL_COLOR, GL_RGBA, GL_UNSIGNED_BYTE},
      {QL_TRANSFER_MAP_COLOR, 0, GL_COLOR, GL_RGBA, GL_UNSIGNED_BYTE},
      {0, 1, GL_COLOR, GL_RGBA, GL_UNSIGNED_BYTE},
      {0, 0, GL_DEPTH, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
      {0, 0, GL_STENCIL, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE},
  };
  for (const Case& c : cases) {
    pixel.transfer.transferOps = c.transferOps;
    pixel.transfer.zoomActive = c.zoomActive;
    const OglPixelState now = pixel;
    endpoint->clearRecords();
    _qlTalvorDSM_copyPixels(3, 4, 5, 6, c.type);
    const auto reads = endpoint->records(QLCMD_READ_PIXELS);
    const auto draws = endpoint->records(QLCMD_DRAW_PIXELS);
    ASSERT_EQ(reads.size(), 1u);
    ASSERT_EQ(draws.size(), 1u);
    const auto read = reads[0].packet<QlReadPixelsPacket>();
    const auto draw = draws[0].packet<QlDrawPixelsPacket>();
    EXPECT_EQ(read.store.alignment, 1);
    EXPECT_EQ(read.store.rowLength, 0);
    EXPECT_EQ(read.store.lsbFirst, 0);
    EXPECT_EQ(read.transfer.transferOps, 0u);
    EXPECT_EQ(read.format, c.format);
    EXPECT_EQ(read.type, c.pixelType);
    EXPECT_EQ(std::make_pair(read.x, read.y), std::make_pair(3, 4));
    EXPECT_EQ(draw.transfer.transferOps, c.transferOps);
    EXPECT_EQ(draw.store.alignment, 1);
    EXPECT_EQ(draw.pixels, read.pixels);
    EXPECT_EQ(std::memcmp(&pixel, &now, sizeof pixel), 0) << c.type;
  }
  pixel.transfer = before.transfer;
  EXPECT_EQ(std::memcmp(&pixel.store, &before.store, sizeof pixel.store), 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(PixelEntriesTest, ACopyWhoseTemporaryCannotBeHadRecordsOutOfMemory) {
  context.ogl.pixel.transfer.zoomActive = 1;
  _qlTalvorDSM_copyPixels(0, 0, 0x10000, 0x10000, GL_COLOR);
  EXPECT_EQ(errors(), std::vector<GLenum>{GL_OUT_OF_MEMORY});
  EXPECT_TRUE(endpoint->records(QLCMD_READ_PIXELS).empty());
}

}  // namespace
}  // namespace dsmtest
