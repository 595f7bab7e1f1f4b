// Marking state changes: every state-change code to its dirty words (with
// and without lighting always in eye space), the enabled-light copy, the
// pending flag, the make-current reset, the eager colour-material codes and
// the device module's request for software geometry.
#include <gtest/gtest.h>

#include "pcm_fixture.h"

namespace {

// In a row's words: the bit of the code's item (code - first).
constexpr DWORD kItem = 0x80000000u;
// The lighting space and every light, unless lighting is always in eye
// space.
constexpr DWORD kSpaceSetup = 0x2190000;

// A row covers the codes from first to last, both included, and a single code has the two equal.
// Rows do not overlap, so the test can take the matching row as it is, without merging.
struct Row {
  DWORD first;
  DWORD last;
  // The table's initialisers are positional and follow the field order of PcmDirtyWords, so a
  // field added or moved there shifts every column after it here.
  PcmDirtyWords words;  // kItem where the item's bit goes
  bool space;           // the words of a lighting-space change too
  // Looked at only when space is set. Code 57 brings 0x100, which is dropped together with the
  // space words when lighting stays in eye space.
  DWORD spaceExtra;     // set-up bits that come with it
};

// clang-format off
//   enables primitive texture transform lightFlags setup composite lightGeometry lightColor clipPlanes deferred arrays
const Row kRows[] = {
    {0, 0,   {0x2,   0, 0,     0,    0,    0x3,       0, 0,     0,     0,     0, 0}, false, 0},
    {3, 3,   {0x44,  0, 0,     0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {4, 4,   {0x8,   0, 0,     0,    0,    0x1,       0, 0,     0,     0,     0, 0}, true, 0},
    {5, 12,  {0,     0, 0,     0,    0x21, 0x20001,   0, 0,     0,     0,     0, 0}, false, 0},
    {13, 13, {0x1,   0, 0,     0,    0,    0x1000001, 0, 0,     0,     0,     0, 0}, false, 0},
    {14, 15, {0x10,  0, 0,     0,    0,    0x1000000, 0, 0,     0,     0,     0, 0}, false, 0},
    {16, 18, {0x500, 0, 0x1,   0,    0x80, 0,         0, 0,     0,     0,     0, 0}, false, 0},
    {19, 19, {0x300, 0, 0x304, 0,    0,    0x1,       0, 0,     0,     0,     0, 0}, true, 0},
    {20, 20, {0x300, 0, 0x308, 0,    0,    0x1,       0, 0,     0,     0,     0, 0}, true, 0},
    {21, 21, {0x300, 0, 0x210, 0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {22, 22, {0x300, 0, 0x220, 0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {23, 28, {0,     0, 0,     0,    0,    0x3,       0, 0,     0,     kItem, 0, 0}, false, 0},
    {31, 31, {0x44,  0, 0,     0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {32, 32, {0,     0, 0,     0xF,  0,    0x202,     0, 0,     0,     0x3F,  0, 0}, false, 0},
    {33, 33, {0,  0x8,  0,     0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {34, 34, {0,  0x40, 0,     0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {35, 35, {0,  0x10, 0,     0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {36, 36, {0,  0x20, 0,     0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {37, 37, {0,  0x1,  0,     0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {38, 45, {0,     0, 0,     0,    0x20, 0x20001,   0, kItem, 0,     0,     0, 0}, false, 0},
    {46, 53, {0,     0, 0,     0,    0x21, 0,         0, 0,     kItem, 0,     0, 0}, false, 0},
    {54, 54, {0,     0, 0,     0,    0x8,  0,         0, 0,     0,     0,     0, 0}, false, 0},
    {55, 55, {0,     0, 0,     0,    0x2,  0x60001,   0, 0xFF,  0,     0,     0, 0}, false, 0},
    {56, 56, {0x40,  0, 0,     0,    0x10, 0,         0, 0,     0,     0,     0, 0}, false, 0},
    {57, 57, {0,     0, 0x200, 0x24, 0,    0xE8,      1, 0,     0,     0,     0, 0}, true, 0x100},
    {58, 58, {0,     0, 0,     0x25, 0,    0x206,     1, 0,     0,     0x3F,  0, 0}, false, 0},
    {59, 59, {0,     0, 0x2,   0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {60, 60, {0,  0x80, 0,     0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {61, 61, {0,  0x2,  0,     0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {62, 62, {0,     0, 0x1,   0,    0x80, 0,         0, 0,     0,     0,     0, 0}, false, 0},
    {63, 63, {0,     0, 0x40,  0,    0x80, 0,         0, 0,     0,     0,     0, 0}, false, 0},
    {64, 64, {0,     0, 0x33C, 0,    0,    0x1,       0, 0,     0,     0,     0, 0}, true, 0},
    {65, 67, {0,     0, 0x1,   0,    0x80, 0,         0, 0,     0,     0,     0, 0}, false, 0},
    {68, 68, {0,     0, 0x1,   0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {69, 69, {0,     0, 0,     0x17, 0,    0x202,     0, 0,     0,     0x3F,  0, 0}, false, 0},
    {70, 70, {0x40,  0, 0,     0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {71, 71, {0,     0, 0x400, 0,    0,    0,         0, 0,     0,     0,     0, 0}, false, 0},
    {72, 72, {0, 0x100, 0,     0,    0,    0,         0, 0,     0,     0,     0, 0x40000}, false, 0},
    {73, 78, {0, 0x100, 0,     0,    0,    0,         0, 0,     0,     0,     0, kItem}, false, 0},
};
// clang-format on

// What a code of a row leaves in clean words under a mode.
PcmDirtyWords expected(const Row& row, DWORD code, DWORD mode) {
  PcmDirtyWords words = row.words;
  // These four words are the ones where kItem is a placeholder. In another column it would be
  // compared literally, as the top bit.
  for (DWORD* word : {&words.lightGeometryDirty, &words.lightColorDirty, &words.clipPlaneDirty, &words.arrayDirty}) {
    // Code 25 in the row 23 to 28 is item 2, so clipPlaneDirty becomes 1 << 2 = 0x4.
    if (*word == kItem) *word = DWORD{1} << (code - row.first);
  }
  // With lighting fixed in eye space the lighting space cannot change, so the row's own words are
  // the whole answer.
  if (row.space && (mode & PCM_MODE_EYE_LIGHTING) == 0) {
    // Code 57 outside the eye-space mode gives 0xE8 | 0x2190000 | 0x100 = 0x21901E8; in that mode
    // the word stays 0xE8.
    words.dirtySetup |= kSpaceSetup | row.spaceExtra;
    // Light positions and directions are held in the lighting space, so a change of space marks
    // the geometry of all eight lights, one bit each.
    words.lightGeometryDirty |= 0xFF;
  }
  return words;
}

using StateChanges = pcmtest::PcmTest;

// Runs every code on its own under each mode and compares the whole set of words, so a bit too
// many fails just as a missing one does.
TEST_F(StateChanges, EveryCodeMarksItsDirtyWords) {
  // The third mode has to give the same words as the first: expected() tests the eye-space bit
  // alone.
  const DWORD modes[] = {PCM_MODE_RGBA, PCM_MODE_RGBA | PCM_MODE_EYE_LIGHTING, PCM_MODE_RGBA | PCM_MODE_OBJECT_LIGHTING};
  for (DWORD mode : modes) {
    pcm->mode = mode;
    for (DWORD code = 0; code < PCM_CHANGE_CODES; ++code) {
      SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode << std::dec << ", code " << code);
      // Codes without a row, such as 1, 2, 29 and 30, keep these zero words: they mark no group,
      // yet must still make validation pending.
      PcmDirtyWords want{};
      for (const Row& row : kRows) {
        if (code >= row.first && code <= row.last) want = expected(row, code, mode);
      }
      // Marks accumulate from call to call, so those of the code before have to go or they would
      // show up in this comparison.
      forgetMarks();
      _qlPcm_markDirty(context, code);
      EXPECT_EQ(pcm->dirty, want);
      EXPECT_EQ(pcm->validationPending, 1u);
      EXPECT_TRUE(dirty());
    }
  }
}

// Checks that marks are ORed into the words and that the dirty flag is raised by the first mark
// alone.
TEST_F(StateChanges, MarksAddUpAndMakeValidationPendingOnce) {
  forgetMarks();
  _qlPcm_markDirty(context, PCM_CHANGE_CLIP_PLANE + 1);
  EXPECT_TRUE(dirty());
  // Cleared by hand while validationPending stays set, so that a later mark setting the flag again
  // would be seen.
  context->diPublic->stateFlags &= ~DI_STATE_DIRTY;
  // Already pending: the state flag is not set again.
  _qlPcm_markDirty(context, PCM_CHANGE_CLIP_PLANE + 4);
  _qlPcm_markDirty(context, PCM_CHANGE_LIGHT_COLOR + 3);
  EXPECT_FALSE(dirty());
  // Planes 1 and 4 add up: 0x2 | 0x10 = 0x12.
  EXPECT_EQ(pcm->dirty.clipPlaneDirty, 0x12u);
  EXPECT_EQ(pcm->dirty.lightColorDirty, 0x8u);
  // Both bits come from the clip-plane codes; a light-colour code adds nothing to the set-up word.
  EXPECT_EQ(pcm->dirty.dirtySetup, 0x3u);
}

// The mask takes over one light per code, not the whole enable word.
TEST_F(StateChanges, ALightEnableCopiesItsBitOfTheEnables) {
  ogl->enabledLightMask = 0x81;
  // Lights 2 and 3 are enabled here, but light 3 has no code sent for it and must stay out of the
  // mask.
  ogl->enable.lightEnableBits = 0x0C;
  _qlPcm_markDirty(context, PCM_CHANGE_LIGHT_ENABLE + 2);  // on
  // 0x81 | 0x04 = 0x85; copying the whole word would have given 0x0C.
  EXPECT_EQ(ogl->enabledLightMask, 0x85u);
  _qlPcm_markDirty(context, PCM_CHANGE_LIGHT_ENABLE + 7);  // off
  // Bit 7 is clear in the enables, so the same kind of code takes it out: 0x85 without 0x80 is
  // 0x05.
  EXPECT_EQ(ogl->enabledLightMask, 0x05u);
  // Other codes leave the mask alone.
  _qlPcm_markDirty(context, PCM_CHANGE_LIGHT_GEOMETRY + 3);
  _qlPcm_markDirty(context, PCM_CHANGE_LIGHTING_ENABLE);
  EXPECT_EQ(ogl->enabledLightMask, 0x05u);
}

TEST_F(StateChanges, MakeCurrentMarksEveryGroup) {
  forgetMarks();
  // Seeds a deferred bit, which the reset has to drop: the deferred word is expected to be 0.
  pcm->dirty.deferredSetup = 0x40;
  pcm->dirty.dirtyTexture = 0x800;
  _qlPcm_markAllDirty(context);
  // Not simply every bit: texture 0xBFF holds the seeded 0x800 but lacks 0x400, the bit of code
  // 71. The array word is 0x40000 from code 72 plus 0x3F for the six items of codes 73 to 78.
  const PcmDirtyWords all{0x7FF, 0x1FF, 0xBFF, 0x3F, 0x3F, 0x31F03FF, 1, 0xFF, 0xFF, 0x3F, 0, 0x4003F};
  EXPECT_EQ(pcm->dirty, all);
  EXPECT_EQ(pcm->validationPending, 1u);
  // The Begin that make-current installs validates whatever the flag says.
  EXPECT_FALSE(dirty());
}

// These codes go through _qlPcm_invalidate, which runs the validation pass before it returns
// instead of leaving the work to the next Begin.
TEST_F(StateChanges, TheColourMaterialCodesValidateAtOnce) {
  ogl->enable.enableWord1 |= OGL_ENABLE1_COLOR_MATERIAL;
  ogl->lighting.base.colorMaterialParam = GL_EMISSION;
  ogl->lighting.base.colorMaterialFace = GL_BACK;
  ogl->current.currentColor[0] = 0.5f;
  // An unrelated change left waiting, to show that the eager pass validates it as well.
  _qlPcm_markDirty(context, PCM_CHANGE_FOG_COLOR);

  _qlPcm_invalidate(context, PCM_CHANGE_COLOR_MATERIAL_ENABLE);
  EXPECT_NE(pcm->features & PCM_FEATURE_COLOR_MATERIAL, 0u);
  // The pass ran: everything pending went with it.
  EXPECT_EQ(pcm->validationPending, 0u);
  EXPECT_FALSE(dirty());
  // Comparing the whole list also proves that the module was told once, not once for each change.
  EXPECT_EQ(textsOf("fragmentStateChanged"), (std::vector<std::string>{"fragmentStateChanged(12)"}));

  _qlPcm_invalidate(context, PCM_CHANGE_COLOR_MATERIAL);
  EXPECT_EQ(pcm->primitiveState & PCM_PRIMSTATE_COLOR_MATERIAL, PCM_PRIMSTATE_CM_EMISSION | PCM_PRIMSTATE_CM_BACK);
  // The current colour's first component, 0.5, reaches the back emission only; the front stays at
  // 0 because the face is GL_BACK.
  EXPECT_EQ(ogl->lighting.base.backMaterial.emission[0], 0.5f);
  EXPECT_EQ(ogl->lighting.base.frontMaterial.emission[0], 0.0f);
}

TEST_F(StateChanges, TheModuleAsksForAndGivesUpSoftwareGeometry) {
  forgetMarks();
  context->diPublic->setSoftwareGeometry(1);
  EXPECT_NE(pcm->mode & PCM_MODE_SOFTWARE_GEOMETRY, 0u);
  // Validation is pending, though no group changed.
  EXPECT_TRUE(dirty());
  EXPECT_EQ(pcm->dirty, PcmDirtyWords{});
  // Without this the dirty flag left by the request would hide whether giving it up raises the
  // flag itself.
  forgetMarks();
  // The value 2 takes the request back, so the argument is not a plain on or off.
  context->diPublic->setSoftwareGeometry(2);
  EXPECT_EQ(pcm->mode & PCM_MODE_SOFTWARE_GEOMETRY, 0u);
  EXPECT_TRUE(dirty());
}

}  // namespace
