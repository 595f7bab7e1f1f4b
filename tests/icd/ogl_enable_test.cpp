// glEnable, glDisable, glEnableClientState, glDisableClientState and glHint
// through the exported entry points: every capability's bit and its one
// follow-up, the software buffers the depth and stencil tests allocate, the
// visibility test's buffer, the client arrays and the hint targets.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/ocm_context.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_state_change.h"
#include "state_fixture.h"

namespace {

using Codes = std::set<DWORD>;
using Texts = std::vector<std::string>;
using Word = DWORD OglEnableState::*;

// Pointers to members let a table row name the word its bit lives in; the tests reach it as
// ogl->enable.*row.word.
constexpr Word kClient = &OglEnableState::clientArrayEnables;
constexpr Word kLights = &OglEnableState::lightEnableBits;
constexpr Word kWord0 = &OglEnableState::enableWord0;
constexpr Word kWord1 = &OglEnableState::enableWord1;
constexpr Word kWord2 = &OglEnableState::enableWord2;

// Compares field by field. A word added to OglEnableState has to be added here too, or a stray
// change in it would go unnoticed by the tests that compare the whole state.
bool operator==(const OglEnableState& a, const OglEnableState& b) {
  return a.clientArrayEnables == b.clientArrayEnables && a.lightEnableBits == b.lightEnableBits &&
         a.enableWord0 == b.enableWord0 && a.enableWord1 == b.enableWord1 && a.enableWord2 == b.enableWord2;
}

// What a change of a capability's bit is followed by: codes marked, one
// device notice, or validation at once (the colour-material switch).
struct FollowUp {
  // An empty set and an empty notice mean that neither is expected. With validates set, the
  // colour-material feature is checked instead of these two.
  Codes marks;
  std::string notice;
  bool validates = false;
};
FollowUp mark(DWORD code) { return {{code}, {}}; }
// The text has to match the recording module's spelling exactly, since notices are compared as
// strings.
FollowUp primitive(int code) { return {{}, "primitiveStateChanged(" + std::to_string(code) + ")"}; }
FollowUp fragment(int code) { return {{}, "fragmentStateChanged(" + std::to_string(code) + ")"}; }
const FollowUp kNothing{};

// One row ties an enumerant to its word and bit and to what a change of that bit sets off. The
// rows drive the toggling test and also tell the refusal test which enumerants are known.
struct Capability {
  GLenum cap;
  Word word;
  DWORD bit;
  FollowUp followUp;
};

// The capabilities as the device module and the pipeline know them.
std::vector<Capability> capabilities() {
  std::vector<Capability> rows = {
      {GL_POINT_SMOOTH, kWord2, 0x1, primitive(1)},
      {GL_LINE_SMOOTH, kWord2, 0x2, primitive(0)},
      {GL_LINE_STIPPLE, kWord2, 0x4, primitive(5)},
      {GL_POLYGON_SMOOTH, kWord2, 0x8, primitive(2)},
      {GL_POLYGON_STIPPLE, kWord2, 0x10, primitive(13)},
      {GL_POLYGON_OFFSET_FILL, kWord2, 0x80, primitive(9)},
      {GL_POLYGON_OFFSET_LINE, kWord2, 0x40, primitive(10)},
      {GL_POLYGON_OFFSET_POINT, kWord2, 0x20, primitive(11)},
      {GL_ALPHA_TEST, kWord2, 0x100, fragment(1)},
      {GL_BLEND, kWord2, 0x200, fragment(3)},
      {GL_COLOR_LOGIC_OP, kWord2, 0x800, fragment(5)},
      {GL_INDEX_LOGIC_OP, kWord2, 0x400, fragment(6)},
      {GL_DEPTH_TEST, kWord2, 0x2000, fragment(8)},
      {GL_DITHER, kWord2, 0x1000, fragment(11)},
      {GL_STENCIL_TEST, kWord2, 0x4000, fragment(18)},
      {GL_SCISSOR_TEST, kWord0, 0x1, fragment(20)},
      {0x8165, kWord2, 0x8000, fragment(22)},
      {0x816E, kWord2, 0x8000, fragment(22)},
      {0x837A, kWord2, 0x20000, fragment(23)},
      {GL_CULL_FACE, kWord1, 0x800, mark(PCM_CHANGE_CULL_ENABLE)},
      {GL_LIGHTING, kWord1, 0x400, mark(PCM_CHANGE_LIGHTING_ENABLE)},
      {GL_COLOR_MATERIAL, kWord1, 0x200, {{}, {}, true}},
      {GL_FOG, kWord1, 0x100, mark(PCM_CHANGE_FOG_ENABLE)},
      {GL_NORMALIZE, kWord1, 0x1, mark(PCM_CHANGE_NORMALIZE_ENABLE)},
      {GL_RESCALE_NORMAL_EXT, kWord1, 0x2, mark(PCM_CHANGE_RESCALE_ENABLE)},
      {GL_TEXTURE_1D, kWord1, 0x1000, mark(PCM_CHANGE_TEXTURE_ENABLE_1D)},
      {GL_TEXTURE_2D, kWord1, 0x2000, mark(PCM_CHANGE_TEXTURE_ENABLE_2D)},
      {GL_TEXTURE_3D_EXT, kWord1, 0x4000, mark(PCM_CHANGE_TEXTURE_ENABLE_3D)},
      {GL_TEXTURE_GEN_S, kWord1, 0x8000, mark(PCM_CHANGE_TEXGEN_ENABLE_S)},
      {GL_TEXTURE_GEN_T, kWord1, 0x10000, mark(PCM_CHANGE_TEXGEN_ENABLE_T)},
      {GL_TEXTURE_GEN_R, kWord1, 0x20000, mark(PCM_CHANGE_TEXGEN_ENABLE_R)},
      {GL_TEXTURE_GEN_Q, kWord1, 0x40000, mark(PCM_CHANGE_TEXGEN_ENABLE_Q)},
      {GL_AUTO_NORMAL, kWord0, 0x80000, kNothing},
  };
  // Plane 0 is bit 0x4 and plane 5 is bit 0x80. All six mark the same code 0, so the mark does not
  // tell which plane changed.
  for (DWORD i = 0; i < 6; ++i) rows.push_back({GL_CLIP_PLANE0 + i, kWord1, 0x4u << i, mark(0)});
  // Each light has its own bit and its own code: light 3 is bit 0x8 and marks 5 + 3 = 8.
  for (DWORD i = 0; i < 8; ++i) rows.push_back({GL_LIGHT0 + i, kLights, 1u << i, mark(5 + i)});
  // The nine one-dimensional maps take bits 0x2 to 0x200 and the nine two-dimensional ones 0x400
  // to 0x40000, which puts them between the scissor bit 0x1 and the auto-normal bit 0x80000 in the
  // same word.
  for (DWORD i = 0; i < 9; ++i) {
    rows.push_back({GL_MAP1_COLOR_4 + i, kWord0, 0x2u << i, kNothing});
    rows.push_back({GL_MAP2_COLOR_4 + i, kWord0, 0x400u << i, kNothing});
  }
  return rows;
}

// Calls the exported entry points and looks at three places after each: the enable words, the
// change codes marked for the pipeline, and the notices the device module recorded.
class Enables : public icdtest::StateTest {
 protected:
  // The application's visibility buffer (glVisibilityBufferQL is not
  // built yet: the test gives it).
  void SetUp() override {
    // Has to run first: ogl belongs to the context that the base class sets up.
    icdtest::StateTest::SetUp();
    ogl->visibilityBuffer = visibility;
  }

  // The error, the marks and the notices since the last look.
  struct Seen {
    GLenum error;
    icdtest::Marks marks;
    Texts texts;
  };
  Seen seen() {
    // All three are read before the marks and texts are dropped, so each call of seen() reports
    // only what happened since the one before.
    Seen result{error(), marked(), module().texts()};
    forgetMarks();
    module().clear();
    return result;
  }

  GLubyte visibility[4] = {};
};

// With only the colour buffers in hardware, depth and stencil have to be allocated in software.
constexpr DWORD kColorBuffers = DSM_BUFFER_FRONT_LEFT | DSM_BUFFER_BACK_LEFT;

TEST_F(Enables, EveryCapabilityHasItsBitAndOneFollowUpOnAChange) {
  for (const Capability& row : capabilities()) {
    SCOPED_TRACE(testing::Message() << "capability 0x" << std::hex << row.cap);
    // Some capabilities may start switched on, so the row starts from the current value instead of
    // assuming off.
    const bool initially = (ogl->enable.*row.word & row.bit) != 0;
    // Toggled, then asked for again: the follow-up runs once per change.
    for (bool on : {!initially, !initially, initially, initially}) {
      const OglEnableState before = ogl->enable;
      const DWORD features = context->pcm->features;
      // Worked out before the call, while the old bit can still be read.
      const bool changes = ((ogl->enable.*row.word & row.bit) != 0) != on;
      on ? glEnable(row.cap) : glDisable(row.cap);
      const Seen after = seen();
      EXPECT_EQ(after.error, GLenum{GL_NO_ERROR});
      OglEnableState expected = before;
      // Built from the state before the call with only this bit altered, so a call that disturbs
      // any other bit in the five words fails too.
      expected.*row.word = on ? expected.*row.word | row.bit : expected.*row.word & ~row.bit;
      // The comparison is written out because the operator is in this unnamed namespace, where the
      // templates behind EXPECT_EQ would not find it.
      EXPECT_TRUE(ogl->enable == expected);
      if (!changes) {
        EXPECT_EQ(after.marks, Codes{});
        EXPECT_EQ(after.texts, Texts{});
        // A repeated call must not run the validation either, so the pipeline's features stay
        // untouched.
        EXPECT_EQ(context->pcm->features, features);
      } else if (row.followUp.validates) {
        // Validated at once: the pipeline's feature follows the bit.
        EXPECT_EQ((context->pcm->features & PCM_FEATURE_COLOR_MATERIAL) != 0, on);
        // Unlike the other pipeline switches, this one leaves no mark behind for a later
        // validation.
        EXPECT_EQ(after.marks, Codes{});
      } else {
        EXPECT_EQ(after.marks, row.followUp.marks);
        EXPECT_EQ(after.texts, row.followUp.notice.empty() ? Texts{} : Texts{row.followUp.notice});
      }
    }
  }
}

TEST_F(Enables, EnumerantsOutsideTheTableAreRefused) {
  std::set<GLenum> known;
  for (const Capability& row : capabilities()) known.insert(row.cap);
  for (GLenum array = GL_VERTEX_ARRAY; array <= GL_EDGE_FLAG_ARRAY; ++array) known.insert(array);
  // The table has 33 listed rows, 6 clip planes, 8 lights and 18 maps, 65 in all, and the 6 client
  // arrays make 71. A duplicate enumerant would shrink the set and show up here.
  ASSERT_EQ(known.size(), 71u);
  const OglEnableState before = ogl->enable;
  // Runs through every 16-bit value. The error is read after each call, so one refusal cannot
  // stand in for the next.
  for (GLenum cap = 0; cap < 0x10000; ++cap) {
    if (known.count(cap) != 0) continue;
    glEnable(cap);
    // Fatal, so that a broken lookup stops at the first enumerant instead of reporting tens of
    // thousands.
    ASSERT_EQ(error(), GLenum{GL_INVALID_ENUM}) << std::hex << cap;
    glDisable(cap);
    ASSERT_EQ(error(), GLenum{GL_INVALID_ENUM}) << std::hex << cap;
  }
  EXPECT_TRUE(ogl->enable == before);
  EXPECT_EQ(marked(), Codes{});
  EXPECT_TRUE(module().texts().empty());
}

TEST_F(Enables, NothingChangesBetweenBeginAndEnd) {
  const OglEnableState before = ogl->enable;
  insideBegin(true);
  for (auto call : {&glEnable, &glDisable, &glEnableClientState, &glDisableClientState}) {
    // 0x1234 is no capability at all, yet it gives GL_INVALID_OPERATION: the glBegin check comes
    // before the enumerant is looked up.
    for (GLenum cap : {GLenum{GL_LIGHTING}, GLenum{GL_DITHER}, GLenum{GL_VERTEX_ARRAY}, GLenum{0x1234}}) {
      call(cap);
      EXPECT_EQ(error(), GLenum{GL_INVALID_OPERATION}) << std::hex << cap;
    }
  }
  insideBegin(false);
  EXPECT_TRUE(ogl->enable == before);
  EXPECT_EQ(marked(), Codes{});
  EXPECT_TRUE(module().texts().empty());
}

TEST_F(Enables, TheTwoOcclusionEnumerantsShareOneBit) {
  glEnable(0x8165);
  EXPECT_EQ(seen().texts, Texts{"fragmentStateChanged(22)"});
  glEnable(0x816E);  // already on
  EXPECT_EQ(seen().texts, Texts{});
  EXPECT_EQ(ogl->enable.enableWord2 & 0x8000, 0x8000u);
  // Switched on through one enumerant and off through the other: there is a single bit, so
  // disabling either one disables both.
  glDisable(0x816E);
  EXPECT_EQ(seen().texts, Texts{"fragmentStateChanged(22)"});
  EXPECT_EQ(ogl->enable.enableWord2 & 0x8000, 0u);
}

TEST_F(Enables, TheVisibilityTestNeedsABuffer) {
  ogl->visibilityBuffer = nullptr;
  glEnable(0x837A);
  Seen refused = seen();
  EXPECT_EQ(refused.error, GLenum{GL_INVALID_OPERATION});
  EXPECT_EQ(refused.texts, Texts{});
  // The refusal comes before the bit is set, so the device and the state still agree that the test
  // is off.
  EXPECT_EQ(ogl->enable.enableWord2 & 0x20000, 0u);
  // Disabling a disabled test needs nothing.
  glDisable(0x837A);
  EXPECT_EQ(seen().error, GLenum{GL_NO_ERROR});

  ogl->visibilityBuffer = visibility;
  glEnable(0x837A);
  Seen enabled = seen();
  EXPECT_EQ(enabled.error, GLenum{GL_NO_ERROR});
  EXPECT_EQ(enabled.texts, Texts{"fragmentStateChanged(23)"});
  // Once on, the buffer is not asked for again.
  ogl->visibilityBuffer = nullptr;
  glEnable(0x837A);
  EXPECT_EQ(seen().error, GLenum{GL_NO_ERROR});
}

// 3D outranks 2D, which outranks 1D, and bound[2], bound[1] and bound[0] are their textures. With
// all three on, disabling 3D falls back to bound[1], disabling 2D then to bound[0], and with no
// target left the current texture is null.
TEST_F(Enables, TheTextureUsedIsTheHighestEnabledTarget) {
  OglTextureObject* const* bound = ogl->boundTextures;
  struct Step {
    bool enable;
    GLenum target;
    OglTextureObject* current;
  };
  const Step steps[] = {
      {true, GL_TEXTURE_3D_EXT, bound[2]}, {true, GL_TEXTURE_2D, bound[2]},  {true, GL_TEXTURE_1D, bound[2]},
      {false, GL_TEXTURE_3D_EXT, bound[1]}, {false, GL_TEXTURE_2D, bound[0]}, {true, GL_TEXTURE_3D_EXT, bound[2]},
      {false, GL_TEXTURE_3D_EXT, bound[0]}, {false, GL_TEXTURE_1D, nullptr},
  };
  // The three textures must differ, or choosing the wrong target would still compare equal.
  ASSERT_NE(bound[0], bound[1]);
  ASSERT_NE(bound[1], bound[2]);
  for (const Step& step : steps) {
    step.enable ? glEnable(step.target) : glDisable(step.target);
    EXPECT_EQ(ogl->currentTexture, step.current) << step.enable << " 0x" << std::hex << step.target;
  }
}

// Arrays differ from the other capabilities: a repeated call marks the change again. The steps
// build on each other, so their order matters: 0x1, then 0x21 with the edge flags, 0x25 with the
// colours, 0x24 without the vertices, 0x4 without the edge flags, and 0x1E once the last three
// arrays add 0x1A.
TEST_F(Enables, ClientArraysAreSetWithoutComparingAndMarkedEveryTime) {
  struct Step {
    const char* what;
    std::function<void()> call;
    DWORD arrays;
  };
  const Step steps[] = {
      {"glEnableClientState", [] { glEnableClientState(GL_VERTEX_ARRAY); }, 0x1},
      {"again", [] { glEnableClientState(GL_VERTEX_ARRAY); }, 0x1},
      {"glEnable of an array", [] { glEnable(GL_EDGE_FLAG_ARRAY); }, 0x21},
      {"again", [] { glEnable(GL_EDGE_FLAG_ARRAY); }, 0x21},
      {"glEnable of the colours", [] { glEnable(GL_COLOR_ARRAY); }, 0x25},
      {"glDisable of an array", [] { glDisable(GL_VERTEX_ARRAY); }, 0x24},
      {"glDisableClientState", [] { glDisableClientState(GL_EDGE_FLAG_ARRAY); }, 0x4},
      {"disabled again", [] { glDisableClientState(GL_EDGE_FLAG_ARRAY); }, 0x4},
      {"the normals and texture coordinates",
       [] {
         glEnableClientState(GL_NORMAL_ARRAY);
         glEnableClientState(GL_TEXTURE_COORD_ARRAY);
         glEnableClientState(GL_INDEX_ARRAY);
       },
       0x1E},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Set by hand before each step, so that the 0 expected afterwards can only come from the call
    // itself, even when the array was already in the wanted state.
    ogl->vertexArrays.arrayFlag = 1;
    step.call();
    const Seen after = seen();
    EXPECT_EQ(after.error, GLenum{GL_NO_ERROR});
    EXPECT_EQ(ogl->enable.clientArrayEnables, step.arrays);
    EXPECT_EQ(after.marks, Codes{PCM_CHANGE_CLIENT_STATE});
    EXPECT_EQ(after.texts, Texts{});
    EXPECT_EQ(ogl->vertexArrays.arrayFlag, 0);
  }

  // Only the six arrays are client state.
  for (GLenum bad : {GLenum{GL_VERTEX_ARRAY - 1}, GLenum{GL_EDGE_FLAG_ARRAY + 1}, GLenum{GL_LIGHTING}}) {
    ogl->vertexArrays.arrayFlag = 1;
    glEnableClientState(bad);
    EXPECT_EQ(error(), GLenum{GL_INVALID_ENUM});
    glDisableClientState(bad);
    EXPECT_EQ(error(), GLenum{GL_INVALID_ENUM});
    // A refused call must leave the flag alone, so the 1 set above is still there.
    EXPECT_EQ(ogl->vertexArrays.arrayFlag, 1);
  }
  EXPECT_EQ(ogl->enable.clientArrayEnables, 0x1Eu);
  EXPECT_EQ(marked(), Codes{});
}

// The depth and stencil tests on formats and devices that lack their
// buffers: what glEnable allocates and whom it tells.
TEST_F(Enables, DepthAndStencilTestsAllocateTheirSoftwareBuffersAtTheFirstEnable) {
  auto full = [](PIXELFORMATDESCRIPTOR&) {};
  auto stencilOnly = [](PIXELFORMATDESCRIPTOR& f) { f.cDepthBits = 0; };
  auto depthOnly = [](PIXELFORMATDESCRIPTOR& f) { f.cStencilBits = 0; };
  auto neither = [](PIXELFORMATDESCRIPTOR& f) { f.cDepthBits = 0, f.cStencilBits = 0; };
  struct Case {
    const char* what;
    std::function<void(PIXELFORMATDESCRIPTOR&)> format;
    DWORD hardware;
    GLenum cap;
    Texts first;    // the first glEnable
    Texts disable;  // then glDisable
    Texts second;   // and glEnable again
  };
  const Case cases[] = {
      {"depth in software", full, kColorBuffers, GL_DEPTH_TEST,
       {"bufferAllocated(1)", "fragmentStateChanged(8)"}, {"fragmentStateChanged(8)"}, {"fragmentStateChanged(8)"}},
      {"depth in hardware", full, kColorBuffers | DSM_BUFFER_DEPTH, GL_DEPTH_TEST, {"fragmentStateChanged(8)"},
       {"fragmentStateChanged(8)"}, {"fragmentStateChanged(8)"}},
      {"depth without depth bits", stencilOnly, kColorBuffers, GL_DEPTH_TEST, {}, {"fragmentStateChanged(8)"}, {}},
      {"stencil in software", full, kColorBuffers, GL_STENCIL_TEST,
       {"bufferAllocated(2)", "fragmentStateChanged(18)"}, {"fragmentStateChanged(18)"},
       {"fragmentStateChanged(18)"}},
      // The device is told on a format with stencil bits and no depth bits.
      {"stencil in software, no depth bits", stencilOnly, kColorBuffers, GL_STENCIL_TEST,
       {"bufferAllocated(2)", "fragmentStateChanged(18)"}, {"fragmentStateChanged(18)"},
       {"fragmentStateChanged(18)"}},
      {"stencil without stencil bits", depthOnly, kColorBuffers, GL_STENCIL_TEST, {"fragmentStateChanged(18)"},
       {"fragmentStateChanged(18)"}, {"fragmentStateChanged(18)"}},
      {"stencil on a format without either", neither, kColorBuffers, GL_STENCIL_TEST, {},
       {"fragmentStateChanged(18)"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fatal failure inside useFormat leaves only that helper, so it is checked here before the
    // case goes on with a context that was not set up.
    ASSERT_NO_FATAL_FAILURE(useFormat(c.format, c.hardware));
    const DWORD bit = c.cap == GL_DEPTH_TEST ? 0x2000 : 0x4000;
    const DWORD buffer = c.cap == GL_DEPTH_TEST ? DSM_BUFFER_DEPTH : DSM_BUFFER_STENCIL;
    glEnable(c.cap);
    Seen first = seen();
    EXPECT_EQ(first.error, GLenum{GL_NO_ERROR});
    EXPECT_EQ(first.texts, c.first);
    // The bit is set even in the cases where the format has no such buffer and the device hears
    // nothing.
    EXPECT_EQ(ogl->enable.enableWord2 & bit, bit);
    glDisable(c.cap);
    EXPECT_EQ(seen().texts, c.disable);
    glEnable(c.cap);
    EXPECT_EQ(seen().texts, c.second);
    // Holds for every case: after the enables nothing is left to allocate, whether the buffer was
    // allocated, is in hardware or is not in the format.
    EXPECT_EQ(context->ocm->buffersToAllocate & buffer, 0u);
  }
}

TEST_F(Enables, AStencilBufferThatCannotBeAllocatedLeavesTheTestOff) {
  ASSERT_NO_FATAL_FAILURE(useFormat([](PIXELFORMATDESCRIPTOR&) {}, kColorBuffers));
  // The window is 640 by 480 and stencil takes one byte per pixel, so this is the size of 307200
  // bytes that must fail.
  icdtest::CountingHeap::state().failSize = std::size_t{640} * 480;  // the 8-bit stencil buffer
  glEnable(GL_STENCIL_TEST);
  Seen failed = seen();
  EXPECT_EQ(failed.error, GLenum{GL_OUT_OF_MEMORY});
  EXPECT_EQ(failed.texts, Texts{});
  // The allocation comes before the bit is set. Were the test left on, the next glEnable would see
  // no change and never try the allocation again.
  EXPECT_EQ(ogl->enable.enableWord2 & 0x4000, 0u);
  // The buffer still counts as missing, which lets the second glEnable below allocate it and
  // announce it.
  EXPECT_NE(context->ocm->buffersToAllocate & DSM_BUFFER_STENCIL, 0u);

  icdtest::CountingHeap::state().failSize = 0;
  glEnable(GL_STENCIL_TEST);
  Seen allocated = seen();
  EXPECT_EQ(allocated.error, GLenum{GL_NO_ERROR});
  EXPECT_EQ(allocated.texts, (Texts{"bufferAllocated(2)", "fragmentStateChanged(18)"}));
  EXPECT_EQ(ogl->enable.enableWord2 & 0x4000, 0x4000u);
}

TEST_F(Enables, EachHintTargetNotifiesItsSlotOncePerChange) {
  struct Target {
    GLenum target;
    // The index of the target's entry in ogl->hint.hints.
    int word;
    std::string notice;
  };
  const Target targets[] = {
      {GL_PERSPECTIVE_CORRECTION_HINT, 0, "textureStateChanged(256)"},
      {GL_POINT_SMOOTH_HINT, 1, "primitiveStateChanged(15)"},
      {GL_LINE_SMOOTH_HINT, 2, "primitiveStateChanged(14)"},
      {GL_POLYGON_SMOOTH_HINT, 3, "primitiveStateChanged(16)"},
      {GL_FOG_HINT, 4, "fragmentStateChanged(21)"},
      {0x8192, 5, "textureStateChanged(2048)"},
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.notice);
    // GL_NICEST twice gives a change and a repeat without notice. Ending on GL_DONT_CARE puts the
    // slot back, which the last check of this test relies on.
    for (GLenum mode : {GLenum{GL_NICEST}, GLenum{GL_NICEST}, GLenum{GL_FASTEST}, GLenum{GL_DONT_CARE}}) {
      const bool changes = ogl->hint.hints[t.word] != mode;
      glHint(t.target, mode);
      const Seen after = seen();
      EXPECT_EQ(after.error, GLenum{GL_NO_ERROR});
      EXPECT_EQ(ogl->hint.hints[t.word], mode);
      EXPECT_EQ(after.texts, changes ? Texts{t.notice} : Texts{});
      // Hints go straight to the device module and leave no mark for the pipeline.
      EXPECT_EQ(after.marks, Codes{});
    }
  }

  struct Bad {
    const char* what;
    GLenum target;
    GLenum mode;
    bool inside;
    GLenum error;
  };
  // Each row breaks one rule. GL_FOG is a capability and not its hint, and 0x8191 is the value
  // just below the accepted target 0x8192.
  const Bad bad[] = {
      {"a mode that is no hint", GL_FOG_HINT, GL_TRUE, false, GL_INVALID_ENUM},
      {"a mode past GL_NICEST", GL_FOG_HINT, GL_NICEST + 1, false, GL_INVALID_ENUM},
      {"a target that is no hint", GL_FOG, GL_NICEST, false, GL_INVALID_ENUM},
      {"generate mipmap itself", 0x8191, GL_NICEST, false, GL_INVALID_ENUM},
      {"between glBegin and glEnd", GL_FOG_HINT, GL_NICEST, true, GL_INVALID_OPERATION},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    insideBegin(b.inside);
    glHint(b.target, b.mode);
    insideBegin(false);
    const Seen after = seen();
    EXPECT_EQ(after.error, b.error);
    EXPECT_EQ(after.texts, Texts{});
  }
  // The loop above left each slot at GL_DONT_CARE, so any other value here would have been stored
  // by a refused call.
  for (GLenum hint : ogl->hint.hints) EXPECT_EQ(hint, GLenum{GL_DONT_CARE});
}

}  // namespace
