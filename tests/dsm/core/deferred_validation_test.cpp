// The deferred validation over the GL state record: what a code recomputes
// (selection bits, their change records and word flags), the view and pixel
// copies, the constant colour on every pass, the software-geometry bid bit,
// and the dirty words consumed.
#include "core/deferred_validation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/selection_words.h"
#include "core/state_writers.h"
#include "dsm_harness.h"

namespace {

// Every pass records this bit in changedRmmfBits even when its value does not move, so each table
// row below has to include it, and QL_CHANGED_RMMF is part of every expected changedWords.
constexpr DWORD kAlwaysChanged = RMMF_COLOR_CONSTANT;  // marked on every pass

// Works on the base fixture's current context: a test writes GL state into context.ogl, sets dirty
// bits in the record, runs the validation and reads the record back.
class ValidationTest : public dsmtest::DsmTest {
 public:
  // The base SetUp has to run first, because it builds the context and makes it current; the
  // validation calls pass no record of their own.
  void SetUp() override {
    DsmTest::SetUp();
    reset();
  }

  // A zeroed record of an RGB visual on the device path, and the GL state
  // of a context with 8 stencil and 24 depth bits.
  void reset() {
    *record() = DsmPrivateContext{};
    // The assignment above also drops the hdc and kernel context that the base SetUp stored, so a
    // test that submits commands after a reset must set them again.
    record()->visualType = QL_VISUAL_RGB;
    // Without this flag an RGB visual gets BFD_SOFTWARE_GEOMETRY in both bid words on every pass,
    // which would upset the front and back values expected by the rule table.
    context.di.stateFlags = DI_STATE_DEVICE_PATH;
    // Assigned in place, so the ogl pointers held by the IcdContext and the DiPublicContext stay
    // valid.
    context.ogl = OglContext{};
    OglContext& gl = context.ogl;
    gl.visual.isRgba = 1;
    // The stencil-mask row depends on this width: 0x0F covers only four of the eight planes, and
    // RMMF_STENCIL_MASK is expected.
    gl.visual.stencilBits = 8;
    gl.visual.depthBits = 24;
    // Index 0 is the front face and 1 the back. Zero is not a GL polygon mode, so the cleared
    // state needs GL_FILL, which leaves the mode bits of both bid words clear.
    gl.polygon.polygonMode[0] = GL_FILL;
    gl.polygon.polygonMode[1] = GL_FILL;
    gl.depth.depthFunc = GL_LESS;
    // With GL_DONT_CARE neither the FAST nor the NICE bit of a hint is set, so a row sees only the
    // hint it changes.
    for (GLenum& hint : gl.hint.hints) hint = GL_DONT_CARE;
  }

  // Leaves the record as a notification would: the group bit plus one bit in that group's word.
  // The code is a bit number, so it must be below 32, and the group must be the one that owns the
  // dirty word.
  void mark(DWORD group, DWORD DsmPrivateContext::*dirty, INT code) {
    record()->dirtyGroups |= group;
    record()->*dirty |= DWORD{1} << code;
  }
};

// One notification's rule: the words it leaves and what it records as
// changed (every pass also marks the constant-colour bit).
TEST_F(ValidationTest, RulesAndTheirChangeRecords) {
  struct Row {
    const char* name;
    std::function<void(OglContext&)> state;
    DWORD group;
    // A pointer to member lets one table serve both the primitive and the fragment word.
    DWORD DsmPrivateContext::*dirty;
    INT code;
    // The complete words after the pass, not just the bits of interest; they hold because each row
    // starts from a cleared record.
    DWORD remf, rmmf, front, back;
    // The changed masks name the bits a rule recomputes, not those that differ. GL_LEQUAL leaves
    // all four compare bits clear as they were, yet all four are recorded.
    DWORD changedRemf, changedRmmf, changedFront, changedBack, changedWords;
  };
  constexpr DWORD kWordsRmmf = QL_CHANGED_RMMF;
  constexpr DWORD kWordsRemf = QL_CHANGED_REMF | QL_CHANGED_RMMF;
  constexpr DWORD kCompares =
      RMMF_DEPTH_COMPARE_NEVER | RMMF_DEPTH_COMPARE_ALWAYS | RMMF_DEPTH_COMPARE_LESS | RMMF_DEPTH_COMPARE_GE;
  const auto primitive = &DsmPrivateContext::dirtyPrimitive;
  const auto fragment = &DsmPrivateContext::dirtyFragment;
  // Blending yields to either logic op, so both logic-op codes recompute REMF_BLEND as well. A
  // code touches only its own bits: with the index logic op enabled but only the colour logic-op
  // code marked, remf ends at 0, because blending is suppressed and REMF_INDEX_LOGIC_OP waits for
  // its own code. One polygon-mode code covers both faces, hence 0x3 in both bid change masks
  // whichever face was altered.
  const Row rows[] = {
      {"blending", [](OglContext& gl) { gl.enable.enableWord2 = OGL_ENABLE2_BLEND; }, QL_DIRTY_FRAGMENT, fragment,
       DSM_FRAGMENT_BLEND, REMF_BLEND, RMMF_COLOR_CONSTANT, 0, 0, REMF_BLEND, kAlwaysChanged, 0, 0, kWordsRemf},
      {"blending under the colour logic op",
       [](OglContext& gl) { gl.enable.enableWord2 = OGL_ENABLE2_BLEND | OGL_ENABLE2_COLOR_LOGIC_OP; },
       QL_DIRTY_FRAGMENT, fragment, DSM_FRAGMENT_BLEND, 0, RMMF_COLOR_CONSTANT, 0, 0, REMF_BLEND, kAlwaysChanged, 0,
       0, kWordsRemf},
      {"the colour logic op on", [](OglContext& gl) { gl.enable.enableWord2 = OGL_ENABLE2_BLEND | OGL_ENABLE2_COLOR_LOGIC_OP; },
       QL_DIRTY_FRAGMENT, fragment, DSM_FRAGMENT_COLOR_LOGIC_OP, REMF_COLOR_LOGIC_OP, RMMF_COLOR_CONSTANT, 0, 0,
       REMF_COLOR_LOGIC_OP | REMF_BLEND, kAlwaysChanged, 0, 0, kWordsRemf},
      {"the colour logic op off with blending", [](OglContext& gl) { gl.enable.enableWord2 = OGL_ENABLE2_BLEND; },
       QL_DIRTY_FRAGMENT, fragment, DSM_FRAGMENT_COLOR_LOGIC_OP, REMF_BLEND, RMMF_COLOR_CONSTANT, 0, 0,
       REMF_COLOR_LOGIC_OP | REMF_BLEND, kAlwaysChanged, 0, 0, kWordsRemf},
      {"the colour logic op off while the index logic op stays on",
       [](OglContext& gl) { gl.enable.enableWord2 = OGL_ENABLE2_BLEND | OGL_ENABLE2_INDEX_LOGIC_OP; },
       QL_DIRTY_FRAGMENT, fragment, DSM_FRAGMENT_COLOR_LOGIC_OP, 0, RMMF_COLOR_CONSTANT, 0, 0,
       REMF_COLOR_LOGIC_OP | REMF_BLEND, kAlwaysChanged, 0, 0, kWordsRemf},
      {"the index logic op on",
       [](OglContext& gl) { gl.enable.enableWord2 = OGL_ENABLE2_BLEND | OGL_ENABLE2_INDEX_LOGIC_OP; },
       QL_DIRTY_FRAGMENT, fragment, DSM_FRAGMENT_INDEX_LOGIC_OP, REMF_INDEX_LOGIC_OP, RMMF_COLOR_CONSTANT, 0, 0,
       REMF_INDEX_LOGIC_OP | REMF_BLEND, kAlwaysChanged, 0, 0, kWordsRemf},
      {"glDepthFunc(GL_LEQUAL)", [](OglContext& gl) { gl.depth.depthFunc = GL_LEQUAL; }, QL_DIRTY_FRAGMENT, fragment,
       DSM_FRAGMENT_DEPTH_FUNC, 0, RMMF_COLOR_CONSTANT, 0, 0, 0, kCompares | kAlwaysChanged, 0, 0, kWordsRmmf},
      {"glDepthFunc(GL_GEQUAL)", [](OglContext& gl) { gl.depth.depthFunc = GL_GEQUAL; }, QL_DIRTY_FRAGMENT, fragment,
       DSM_FRAGMENT_DEPTH_FUNC, 0, RMMF_DEPTH_COMPARE_GE | RMMF_COLOR_CONSTANT, 0, 0, 0, kCompares | kAlwaysChanged,
       0, 0, kWordsRmmf},
      {"glStencilMask(0x0F), 8 stencil bits", [](OglContext& gl) { gl.stencil.stencilWriteMask = 0x0F; },
       QL_DIRTY_FRAGMENT, fragment, DSM_FRAGMENT_STENCIL_MASK, 0, RMMF_STENCIL_MASK | RMMF_COLOR_CONSTANT, 0, 0, 0,
       RMMF_STENCIL_MASK | kAlwaysChanged, 0, 0, kWordsRmmf},
      {"the fog hint GL_NICEST", [](OglContext& gl) { gl.hint.hints[4] = GL_NICEST; }, QL_DIRTY_FRAGMENT, fragment,
       DSM_FRAGMENT_FOG_HINT, 0, RMMF_FOG_HINT_NICE | RMMF_COLOR_CONSTANT, 0, 0, 0,
       RMMF_FOG_HINT_FAST | RMMF_FOG_HINT_NICE | kAlwaysChanged, 0, 0, kWordsRmmf},
      {"glPolygonMode(GL_BACK, GL_POINT) marks both faces", [](OglContext& gl) { gl.polygon.polygonMode[1] = GL_POINT; },
       QL_DIRTY_PRIMITIVE, primitive, DSM_PRIMITIVE_POLYGON_MODE, 0, RMMF_COLOR_CONSTANT, 0, BFD_POLYGON_MODE_POINT,
       0, kAlwaysChanged, 0x3, 0x3, QL_CHANGED_RMMF | QL_CHANGED_BFD_FRONT | QL_CHANGED_BFD_BACK},
      {"glPolygonMode(GL_FRONT, GL_LINE)", [](OglContext& gl) { gl.polygon.polygonMode[0] = GL_LINE; },
       QL_DIRTY_PRIMITIVE, primitive, DSM_PRIMITIVE_POLYGON_MODE, 0, RMMF_COLOR_CONSTANT, BFD_POLYGON_MODE_LINE, 0,
       0, kAlwaysChanged, 0x3, 0x3, QL_CHANGED_RMMF | QL_CHANGED_BFD_FRONT | QL_CHANGED_BFD_BACK},
      {"the line-smooth hint GL_FASTEST", [](OglContext& gl) { gl.hint.hints[2] = GL_FASTEST; }, QL_DIRTY_PRIMITIVE,
       primitive, DSM_PRIMITIVE_LINE_SMOOTH_HINT, 0, RMMF_LINE_SMOOTH_HINT_FAST | RMMF_COLOR_CONSTANT, 0, 0, 0,
       RMMF_LINE_SMOOTH_HINT_FAST | RMMF_LINE_SMOOTH_HINT_NICE | kAlwaysChanged, 0, 0, kWordsRmmf},
      {"wide lines", [](OglContext& gl) { gl.line.lineWidth = 1.5f; }, QL_DIRTY_PRIMITIVE, primitive,
       DSM_PRIMITIVE_LINE_WIDTH, 0, RMMF_LINE_WIDTH | RMMF_COLOR_CONSTANT, 0, 0, 0, RMMF_LINE_WIDTH | kAlwaysChanged,
       0, 0, kWordsRmmf},
      {"every primitive rule",
       [](OglContext& gl) {
         gl.enable.enableWord2 = OGL_ENABLE2_LINE_STIPPLE | OGL_ENABLE2_POLYGON_OFFSET_LINE;
         // A size of 2 sets RMMF_POINT_SIZE, while the line width is still 0 from the reset and
         // leaves RMMF_LINE_WIDTH clear; both bits are still recorded as changed.
         gl.point.pointSize = 2.0f;
       },
       QL_DIRTY_PRIMITIVE, primitive, DSM_PRIMITIVE_ALL, REMF_LINE_STIPPLE | REMF_POLYGON_OFFSET_LINE,
       RMMF_POINT_SIZE | RMMF_COLOR_CONSTANT, 0, 0,
       REMF_LINE_SMOOTH | REMF_POINT_SMOOTH | REMF_POLYGON_SMOOTH | REMF_LINE_STIPPLE | REMF_POLYGON_OFFSET_FILL |
           REMF_POLYGON_OFFSET_LINE | REMF_POLYGON_OFFSET_POINT | REMF_POLYGON_STIPPLE,
       RMMF_LINE_WIDTH | RMMF_POINT_SIZE | RMMF_LINE_SMOOTH_HINT_FAST | RMMF_LINE_SMOOTH_HINT_NICE |
           RMMF_POINT_SMOOTH_HINT_FAST | RMMF_POINT_SMOOTH_HINT_NICE | RMMF_POLYGON_SMOOTH_HINT_FAST |
           RMMF_POLYGON_SMOOTH_HINT_NICE | kAlwaysChanged,
       0x3, 0x3, QL_CHANGED_REMF | QL_CHANGED_RMMF | QL_CHANGED_BFD_FRONT | QL_CHANGED_BFD_BACK},
      {"a code without a rule", [](OglContext&) {}, QL_DIRTY_FRAGMENT, fragment, DSM_FRAGMENT_SCISSOR, 0,
       RMMF_COLOR_CONSTANT, 0, 0, 0, kAlwaysChanged, 0, 0, kWordsRmmf},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Change records left by one row would otherwise show up in the next row's exact comparisons.
    reset();
    DsmPrivateContext* r = record();
    // The state goes in before the pass because the rules read the GL state when the validation
    // runs, not when the code is marked.
    row.state(context.ogl);
    mark(row.group, row.dirty, row.code);
    _qlTalvorDSM_validate(0, nullptr);
    EXPECT_EQ(r->remf, row.remf);
    EXPECT_EQ(r->rmmf, row.rmmf);
    EXPECT_EQ(r->bidFlagsFront, row.front);
    EXPECT_EQ(r->bidFlagsBack, row.back);
    EXPECT_EQ(r->changedRemfBits, row.changedRemf);
    EXPECT_EQ(r->changedRmmfBits, row.changedRmmf);
    EXPECT_EQ(r->changedBidFlagsFrontBits, row.changedFront);
    EXPECT_EQ(r->changedBidFlagsBackBits, row.changedBack);
    EXPECT_EQ(r->changedWords, row.changedWords);
    // Holds for the scissor row too: a code without a rule is still consumed.
    EXPECT_EQ(r->dirtyGroups | r->dirtyPrimitive | r->dirtyFragment, 0u);
  }
}

// The view copies from the viewport and depth range, the shade model into
// its bit.
TEST_F(ValidationTest, ViewState) {
  DsmPrivateContext* r = record();
  // Differs from the 320 by 240 window the base fixture creates, so the copies are shown to come
  // from the record's own fields.
  r->windowWidth = 640;
  r->windowHeight = 480;
  // 0xFFFFFF fits a float's 24-bit significand and 256 is a power of two, so the product is exact.
  r->depthScale = 0xFFFFFF * 256.0f;
  // The odd width shows that halves are kept: 301 / 2 = 150.5 and 10 + 150.5 = 160.5. The depth
  // range gives (0.75 - 0.25) / 2 = 0.25 and (0.25 + 0.75) / 2 = 0.5 of the scale.
  context.ogl.viewport = OglViewport{10, 20, 301, 200, {0.25f, 0.75f}};
  context.ogl.lighting.model.shadeModel = GL_FLAT;
  // This group spans two dirty words, so the bits are set directly instead of through mark, and
  // both words must come back empty.
  r->dirtyGroups = QL_DIRTY_VALIDATED;
  r->dirtyValidated[0] = 0x8 | 0x200;
  r->dirtyValidated[1] = 0x10;
  _qlTalvorDSM_validate(0, nullptr);
  EXPECT_EQ(r->viewportX, 10);
  EXPECT_EQ(r->viewportY, 20);
  EXPECT_EQ(r->windowWidthCopy, 640);
  EXPECT_EQ(r->windowHeightCopy, 480);
  EXPECT_EQ(r->viewportHalfWidth, 150.5f);
  EXPECT_EQ(r->viewportHalfHeight, 100.0f);
  EXPECT_EQ(r->viewportCentreX, 160.5f);
  EXPECT_EQ(r->viewportCentreY, 120.0f);
  EXPECT_FLOAT_EQ(r->depthHalfRange, 0xFFFFFF * 256.0f * 0.25f);
  EXPECT_FLOAT_EQ(r->depthCentre, 0xFFFFFF * 256.0f * 0.5f);
  // Tested by mask, since the same pass also sets RMMF_COLOR_CONSTANT.
  EXPECT_NE(r->rmmf & RMMF_FLAT_SHADE, 0u);
  EXPECT_EQ(r->dirtyValidated[0] | r->dirtyValidated[1] | r->dirtyGroups, 0u);
}

// The pixel-path bits from the pixel-store and pixel-transfer blocks.
TEST_F(ValidationTest, PixelPathFlags) {
  struct Row {
    const char* name;
    std::function<void(OglPixelState&)> state;
    INT code;
    // Seeded with stale bits in several rows, to show that a rule clears its bits as well as
    // setting them and leaves the others alone.
    DWORD before;
    DWORD after;
  };
  // The rows tie bits to inputs: a plain store gives 0x1800000, swapped pack bytes cost 0x800000
  // and unpack LSB first costs 0x1000000. Colour maps give 0x20000000 and stencil maps 0x10000000,
  // each together with 0x10. The last row joins both rules: 0x400010 loses 0x400000 and ends as
  // 0x1800000 | 0x20000000 | 0x10.
  const Row rows[] = {
      {"plain pixel store", [](OglPixelState&) {}, DSM_PIXEL_STORE, 0x400000, 0x1800000},
      {"pack bytes swapped", [](OglPixelState& p) { p.store.pack.swapBytes = 1; }, DSM_PIXEL_STORE, 0x800000,
       0x1000000},
      {"unpack LSB first", [](OglPixelState& p) { p.store.unpack.lsbFirst = 1; }, DSM_PIXEL_STORE, 0, 0x800000},
      {"a scale", [](OglPixelState& p) { p.transfer.transferOps = QL_TRANSFER_RED_SCALE; }, DSM_PIXEL_TRANSFER, 0,
       0x10},
      {"identity transfer", [](OglPixelState&) {}, DSM_PIXEL_TRANSFER, 0x30000010, 0},
      {"colour maps", [](OglPixelState& p) {
         p.transfer.mapColor = 1;
         p.transfer.transferOps = QL_TRANSFER_MAP_COLOR;
       },
       DSM_PIXEL_TRANSFER, 0x10000000, 0x20000010},
      {"stencil maps by the map code", [](OglPixelState& p) { p.transfer.mapStencil = 1; }, DSM_PIXEL_MAPS, 0x20000000,
       0x10000010},
      {"zoom has no rule", [](OglPixelState&) {}, DSM_PIXEL_ZOOM, 0x30000010, 0x30000010},
      {"every pixel rule", [](OglPixelState& p) { p.transfer.mapColor = 1; }, DSM_PIXEL_ALL, 0x400010, 0x21800010},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OglPixelState pixel{};
    row.state(pixel);
    // The blocks are locals of this iteration, so both pointers are set again for every row before
    // the pass reads through them.
    record()->glPixelStore = &pixel.store;
    record()->glPixelTransfer = &pixel.transfer;
    record()->pixelPathFlags = row.before;
    _qlTalvorDSM_pixelStateChanged(row.code);
    // Exact equality works without a reset because the previous row's pass has emptied the dirty
    // words.
    EXPECT_EQ(record()->dirtyGroups, QL_DIRTY_PIXEL);
    EXPECT_EQ(record()->dirtyPixel, DWORD{1} << row.code);
    _qlTalvorDSM_validate(0, nullptr);
    EXPECT_EQ(record()->pixelPathFlags, row.after);
    EXPECT_EQ(record()->dirtyPixel | record()->dirtyGroups, 0u);
  }
}

// Without colours per vertex the current colour (or index) is copied on
// every pass, with or without a state change; with them the constant-colour
// bit clears and the copy stays.
TEST_F(ValidationTest, ConstantColourOnEveryPass) {
  DsmPrivateContext* r = record();
  OglContext& gl = context.ogl;
  const float first[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const float second[4] = {1.0f, 0.0f, 0.5f, 0.125f};
  std::copy(first, first + 4, gl.current.currentColor);
  // No dirty bit is set here or later in this test, so every copy comes from the pass itself.
  _qlTalvorDSM_validate(0, nullptr);
  EXPECT_NE(r->rmmf & RMMF_COLOR_CONSTANT, 0u);
  EXPECT_TRUE(std::equal(first, first + 4, r->validatedColor));
  // Cleared so that the checks below show what the second pass records, although the
  // constant-colour bit was already set.
  r->changedRmmfBits = 0;
  r->changedWords = 0;
  std::copy(second, second + 4, gl.current.currentColor);
  _qlTalvorDSM_validate(0, nullptr);
  EXPECT_TRUE(std::equal(second, second + 4, r->validatedColor));
  EXPECT_EQ(r->changedRmmfBits, RMMF_COLOR_CONSTANT);
  EXPECT_EQ(r->changedWords, QL_CHANGED_RMMF);

  r->vdf = VDF_RGBA_PER_VERTEX;
  // GL's colour now differs from the copy; finding the second colour still in validatedColor
  // proves that nothing was copied.
  std::copy(first, first + 4, gl.current.currentColor);
  _qlTalvorDSM_validate(0, nullptr);
  EXPECT_EQ(r->rmmf & RMMF_COLOR_CONSTANT, 0u);
  EXPECT_TRUE(std::equal(second, second + 4, r->validatedColor));

  r->vdf = 0;
  // Only the record's visual type changes, while gl.visual.isRgba stays 1, so the record's field
  // makes the choice between colour and index.
  r->visualType = QL_VISUAL_COLOR_INDEX;
  gl.current.currentIndex = 37;
  _qlTalvorDSM_validate(0, nullptr);
  EXPECT_EQ(r->validatedIndex, 37.0f);
  // GL's current colour is the first one by now, so an index pass that also copied colour would
  // fail here.
  EXPECT_TRUE(std::equal(second, second + 4, r->validatedColor));
}

// GL keeps the fog index as given; a colour-index visual takes it as an
// index is written, truncated toward zero and kept to the visual's index
// bits. An RGBA visual keeps its fog colour.
TEST_F(ValidationTest, FogIndexAsTheVisualWritesAnIndex) {
  struct Row {
    const char* name;
    DWORD visual;
    GLfloat given;
    GLint colorBits;
    float fogColor0;
  };
  // With eight bits 300.9 becomes 300, and 300 & 0xFF = 44; -1.5 becomes -1, whose low eight bits
  // are 255. 1e20 fits no 32-bit integer and is expected to give 255, the low byte of the largest
  // one. With four bits 0x35 & 0x0F = 5.
  const Row rows[] = {
      {"as given", QL_VISUAL_COLOR_INDEX, 5.0f, 8, 5.0f},
      {"a fraction", QL_VISUAL_COLOR_INDEX, 300.9f, 8, 44.0f},
      {"a negative fraction", QL_VISUAL_COLOR_INDEX, -1.5f, 8, 255.0f},
      {"beyond the integers", QL_VISUAL_COLOR_INDEX, 1e20f, 8, 255.0f},
      {"four index bits", QL_VISUAL_COLOR_INDEX, 0x35, 4, 5.0f},
      {"an RGBA visual", QL_VISUAL_RGB, 300.9f, 32, 0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    reset();
    DsmPrivateContext* r = record();
    r->visualType = row.visual;
    // A fraction that no truncated index can equal, so the RGBA row shows the colour was left
    // alone.
    r->fogColor[0] = 0.5f;
    // Kept in step with the record's visual type, so both descriptions of the visual agree.
    context.ogl.visual.isRgba = row.visual == QL_VISUAL_RGB ? 1 : 0;
    context.ogl.visual.colorBits = row.colorBits;
    context.ogl.fog.fogIndex = row.given;
    mark(QL_DIRTY_FRAGMENT, &DsmPrivateContext::dirtyFragment, DSM_FRAGMENT_FOG_INDEX);
    _qlTalvorDSM_validate(0, nullptr);
    EXPECT_EQ(r->fogColor[0], row.fogColor0);
  }
}

// While the software path is in force on an RGBA visual both bid words ask
// for software geometry, recorded as a change only when the bit changes; a
// colour-index visual and the device path leave them alone.
TEST_F(ValidationTest, SoftwareGeometryBid) {
  struct Row {
    const char* name;
    DWORD visual;
    DWORD stateFlags;
    DWORD before;
    DWORD after;
    DWORD changed;
  };
  // The second row also carries a polygon-mode bit, which must survive, and expects no change
  // record because the request was already there.
  const Row rows[] = {
      {"RGBA, software path", QL_VISUAL_RGB, 0, 0, BFD_SOFTWARE_GEOMETRY, BFD_SOFTWARE_GEOMETRY},
      {"RGBA, software path, already asked", QL_VISUAL_RGB, 0, BFD_SOFTWARE_GEOMETRY | BFD_POLYGON_MODE_LINE,
       BFD_SOFTWARE_GEOMETRY | BFD_POLYGON_MODE_LINE, 0},
      {"RGBA, device path", QL_VISUAL_RGB, DI_STATE_DEVICE_PATH, 0, 0, 0},
      {"colour index, software path", QL_VISUAL_COLOR_INDEX, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DsmPrivateContext* r = record();
    r->visualType = row.visual;
    context.di.stateFlags = row.stateFlags;
    // Rows share one record without a reset, so the bid words and their change records are set by
    // hand; no code is marked, as the bid is checked on every pass.
    r->bidFlagsFront = row.before;
    r->bidFlagsBack = row.before;
    r->changedBidFlagsFrontBits = 0;
    r->changedBidFlagsBackBits = 0;
    r->changedWords = 0;
    _qlTalvorDSM_validate(0, nullptr);
    EXPECT_EQ(r->bidFlagsFront, row.after);
    EXPECT_EQ(r->bidFlagsBack, row.after);
    EXPECT_EQ(r->changedBidFlagsFrontBits, row.changed);
    EXPECT_EQ(r->changedBidFlagsBackBits, row.changed);
    // Masked to the two bid flags because the constant colour adds QL_CHANGED_RMMF on every pass.
    EXPECT_EQ(r->changedWords & (QL_CHANGED_BFD_FRONT | QL_CHANGED_BFD_BACK),
              row.changed != 0 ? QL_CHANGED_BFD_FRONT | QL_CHANGED_BFD_BACK : 0u);
  }
}

}  // namespace
