// Validation at Begin: the choice of vertex path, the Begin it installs in
// the table and the record (and what the system library and the device
// module are told), the pipeline built for the state, and the entries around
// validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/proc_tables.h"
#include "icd/gl_exports.h"
#include "pcm_fixture.h"
#include "pipeline/pcm_immediate.h"
#include "pipeline/transform_math.h"

namespace {

using pcmtest::kBeginSlot;
using pcmtest::notices;
using qltest::FakeDeviceModule;
using Texts = std::vector<std::string>;

// DSM_DEVICE_GEOMETRY is the part that opens the device path; with DSM_DEVICE_ALWAYS alone the
// software path is chosen.
constexpr DWORD kAccelerator = DSM_DEVICE_GEOMETRY | DSM_DEVICE_ALWAYS;
// The record entry of glVertex3f, one of the vertex part.
constexpr int kVertex3f = 102;

// Adds to the common fixture a way onto the device path and two lookups that tell whose entry the
// record holds, the pipeline's own or the module's.
class Validation : public pcmtest::PcmTest {
 protected:
  // The device path: an accelerator, validated.
  void onDevicePath() {
    // Texture hardware is included so that a complete texture cannot push the choice back to the
    // software path.
    device().deviceFlags = kAccelerator | DSM_DEVICE_TEXTURE_HW;
    change({PCM_CHANGE_GEOMETRY_PATH});
    // A fatal assertion in a helper returns from the helper alone, so the calling test would still
    // run on.
    ASSERT_EQ(pcm->vertexPath, PCM_PATH_DEVICE);
    // The switch itself produces notices and module calls; clearing both lets a test count just
    // what it causes.
    notices().clear();
    module().clear();
  }
  IcdProc ownEntry(int index) const { return _qlOcm_entry(_qlOcm_immediateProcs, index); }
  // Reads the module's table as a flat array of entries. This holds only while the table is made
  // of nothing but procedure pointers, in the order of the record's indices.
  IcdProc moduleEntry(int index) const {
    const auto* entries = reinterpret_cast<const IcdProc*>(&FakeDeviceModule::immediateTable());
    return entries[index];
  }
};

// Writes the inputs of the choice straight into the context and the device and checks the returned
// path, without a validation pass in between.
TEST_F(Validation, ThePathFollowsTheDeviceAndTheState) {
  struct Case {
    const char* what;
    DWORD deviceFlags;
    DWORD indexModeCaps;
    DWORD mode;  // visual
    DWORD features;
    DWORD texGenModes;
    DWORD primitiveState;
    // ORed into the visual's mode bits before the call, since both kinds live in the same mode
    // word.
    DWORD asked;  // mode bits of the pass: software geometry, a raster position
    DWORD path;
  };
  constexpr DWORD kHw = DSM_DEVICE_TEXTURE_HW;
  constexpr DWORD kRgba = PCM_MODE_RGBA;
  constexpr DWORD kIndex = PCM_MODE_COLOR_INDEX;
  constexpr DWORD kLit = PCM_FEATURE_LIGHTING;
  constexpr DWORD kFog = PCM_FEATURE_FOG;
  // Both bits are needed for texturing to count; the case with texturing off keeps the coordinates
  // bit alone and stays on the device path.
  constexpr DWORD kTex = PCM_FEATURE_TEXTURE | PCM_FEATURE_TEXCOORDS;
  constexpr DWORD kComplete = PCM_TEXGEN_COMPLETE;
  constexpr DWORD kSoftware = PCM_MODE_SOFTWARE_GEOMETRY;
  constexpr DWORD kRasterPos = PCM_MODE_RASTER_POS;
  // Most cases change one thing against a neighbour that gets the other path. The index cases that
  // fail carry the capability for the other feature, lighting against fog, so a choice that
  // accepted just any capability bit would be caught.
  const Case cases[] = {
      {"no accelerator", DSM_DEVICE_ALWAYS | kHw, 0, kRgba, 0, 0, 0, 0, PCM_PATH_SOFTWARE},
      {"an accelerator", kAccelerator, 0, kRgba, 0, 0, 0, 0, PCM_PATH_DEVICE},
      {"GL_SELECT", kAccelerator, 0, kRgba, 0, 0, PCM_PRIMSTATE_SELECT, 0, PCM_PATH_SOFTWARE},
      {"GL_FEEDBACK", kAccelerator, 0, kRgba, 0, 0, PCM_PRIMSTATE_FEEDBACK, 0, PCM_PATH_SOFTWARE},
      {"software geometry asked", kAccelerator, 0, kRgba, 0, 0, 0, kSoftware, PCM_PATH_SOFTWARE},
      {"a raster position", kAccelerator, 0, kRgba, 0, 0, 0, kRasterPos, PCM_PATH_DEVICE},
      {"a complete texture, no texture hardware", kAccelerator, 0, kRgba, kTex, kComplete, 0, 0, PCM_PATH_SOFTWARE},
      {"a complete texture, texture hardware", kAccelerator | kHw, 0, kRgba, kTex, kComplete, 0, 0, PCM_PATH_DEVICE},
      {"an incomplete texture", kAccelerator, 0, kRgba, kTex, 0, 0, 0, PCM_PATH_DEVICE},
      {"a complete texture, texturing off", kAccelerator, 0, kRgba, PCM_FEATURE_TEXCOORDS, kComplete, 0, 0,
       PCM_PATH_DEVICE},
      {"RGBA lighting and fog", kAccelerator, 0, kRgba, kLit | kFog, 0, 0, 0, PCM_PATH_DEVICE},
      {"index lighting, not by the device", kAccelerator, DSM_INDEX_FOG, kIndex, kLit, 0, 0, 0, PCM_PATH_SOFTWARE},
      {"index lighting by the device", kAccelerator, DSM_INDEX_LIGHTING, kIndex, kLit, 0, 0, 0, PCM_PATH_DEVICE},
      {"index fog, not by the device", kAccelerator, DSM_INDEX_LIGHTING, kIndex, kFog, 0, 0, 0, PCM_PATH_SOFTWARE},
      {"index fog by the device", kAccelerator, DSM_INDEX_FOG, kIndex, kFog, 0, 0, 0, PCM_PATH_DEVICE},
      {"index lighting and fog by the device", kAccelerator, DSM_INDEX_LIGHTING | DSM_INDEX_FOG, kIndex, kLit | kFog,
       0, 0, 0, PCM_PATH_DEVICE},
      {"index, neither", kAccelerator, 0, kIndex, 0, 0, 0, 0, PCM_PATH_DEVICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device().deviceFlags = c.deviceFlags;
    device().indexModeCaps = c.indexModeCaps;
    // Replaces the whole mode word, so that nothing is left of the case before.
    pcm->mode = c.mode | c.asked;
    pcm->features = c.features;
    pcm->texGenModes = c.texGenModes;
    pcm->primitiveState = c.primitiveState;
    EXPECT_EQ(_qlPcm_chooseVertexPath(context), c.path);
  }
}

// The first Begin goes to the validating entry, which runs the pass, replaces itself in the table
// and in the record, and then passes the call on to the Begin it installed.
TEST_F(Validation, GlBeginInstallsTheSoftwareBeginAndCallsIt) {
  // Precondition: the slot still holds the validating Begin, otherwise the check after glBegin
  // would prove nothing.
  ASSERT_EQ(slot(kBeginSlot), proc(_qlPcm_begin));
  glTranslatef(1, 2, 3);
  glBegin(GL_TRIANGLES);
  EXPECT_EQ(slot(kBeginSlot), proc(_qlPcm_softwareBegin));
  // Entry 0 of the record is glBegin. It has to agree with the live table, because the table is
  // filled from the record again when a compile mode ends.
  EXPECT_EQ(entry(0), proc(_qlPcm_softwareBegin));
  ASSERT_FALSE(notices().empty());
  // The system library is told after the change, and is given the context's own table.
  EXPECT_EQ(notices().back(), &context->glob->procTable);
  // The software Begin ran.
  EXPECT_EQ(pcm->cache->primitive, static_cast<DWORD>(GL_TRIANGLES));
  EXPECT_NE(stateFlags() & DI_STATE_IN_BEGIN, 0u);
  EXPECT_EQ(stateFlags() & (DI_STATE_DIRTY | DI_STATE_DEVICE_PATH), 0u);
  EXPECT_EQ(pcm->validationPending, 0u);
  EXPECT_EQ(ogl->derivedFlags & OGL_DERIVED_DEVICE_PATH, 0u);
  // On the software path the module's Begin must not be called at all.
  EXPECT_EQ(textsOf("begin"), Texts{});
}

// The same first Begin with an accelerator: the module's entries go in, it receives the current
// values, and then it gets the Begin.
TEST_F(Validation, GlBeginOnTheDevicePathInstallsTheModulesTableAndBegin) {
  device().deviceFlags = kAccelerator | DSM_DEVICE_TEXTURE_HW;
  // Marked but not validated, so that glBegin itself has to do the switch.
  _qlPcm_markDirty(context, PCM_CHANGE_GEOMETRY_PATH);
  glBegin(GL_QUADS);
  Texts texts = module().texts();
  // A text that was not recorded gives the size of the list, which is larger than any real
  // position.
  auto at = [&texts](const std::string& text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
  // Checked on its own, since the comparisons below are between positions. A missing reload then
  // fails against begin(7), and a missing begin fails at the check of the last text.
  ASSERT_LT(at("installImmediateTable"), static_cast<long>(texts.size()));
  // Current values go over after the table is in. The argument 3 asks for both kinds that are
  // reloaded apart elsewhere, 1 for attributes and 2 for materials.
  EXPECT_LT(at("installImmediateTable"), at("reloadCurrentState(3)"));
  EXPECT_LT(at("reloadCurrentState(3)"), at("begin(7)"));
  // GL_QUADS is 7; the module gets the application's primitive unchanged, as the last call of the
  // pass.
  EXPECT_EQ(texts.back(), "begin(7)");

  EXPECT_EQ(pcm->vertexPath, PCM_PATH_DEVICE);
  EXPECT_EQ(slot(kBeginSlot), proc(device().begin));
  EXPECT_EQ(entry(0), proc(device().begin));
  // The module's immediate entries are in the table.
  ASSERT_STREQ(kOcmProcEntries[kVertex3f].name, "glVertex3f");
  const int vertex3f = kVertex3f;
  EXPECT_EQ(entry(vertex3f), moduleEntry(vertex3f));
  // The record index and the table slot are different numbers, so the live table is read through
  // _qlOcm_slotOf.
  EXPECT_EQ(slot(_qlOcm_slotOf(vertex3f)), moduleEntry(vertex3f));
  EXPECT_NE(stateFlags() & DI_STATE_DEVICE_PATH, 0u);
  EXPECT_NE(ogl->derivedFlags & OGL_DERIVED_DEVICE_PATH, 0u);
  ASSERT_FALSE(notices().empty());
  EXPECT_EQ(notices().back(), &context->glob->procTable);
  // The table handed to the system library must itself hold the module's Begin, not just the slot
  // read through the fixture.
  EXPECT_EQ(context->glob->procTable.slots[kBeginSlot], proc(device().begin));
  // The cache was dropped on the way to the device.
  EXPECT_EQ(pcm->cache->primitive, PCM_NO_PRIMITIVE);
}

// During list compilation the live table holds compile handlers. Validation may change the record,
// but writing its Begin into the table would make later glBegin calls bypass the list.
TEST_F(Validation, WhileCompilingOnlyTheRecordsBeginChanges) {
  _qlGlob_setCompileMode(1);
  // Taken after the mode change, so this is the compile handler that must survive the pass.
  const IcdProc compileBegin = slot(kBeginSlot);
  notices().clear();
  _qlPcm_markDirty(context, PCM_CHANGE_SHADE_MODEL);
  // The compile handler of glBegin calls the immediate entry.
  _qlPcm_begin(GL_POINTS);
  EXPECT_EQ(entry(0), proc(_qlPcm_softwareBegin));
  EXPECT_EQ(slot(kBeginSlot), compileBegin);
  // The table did not change, so the system library has nothing to be told.
  EXPECT_EQ(notices().size(), 0u);
  EXPECT_EQ(pcm->cache->primitive, static_cast<DWORD>(GL_POINTS));

  // No glEnd was issued, so the state has to be put back outside a primitive before the mode
  // changes.
  insideBegin(false);
  _qlGlob_setCompileMode(0);
  // Leaving compile mode brings the record's entries back into the table, including the Begin
  // installed while compiling.
  EXPECT_EQ(slot(kBeginSlot), proc(_qlPcm_softwareBegin));
}

// Changes only mark state; the work is done once, at the next Begin, and a Begin with nothing
// pending costs no pass.
TEST_F(Validation, OnePassForManyChangesAndNoneWithoutOne) {
  glTranslatef(1, 0, 0);
  glScalef(2, 2, 2);
  glBegin(GL_POINTS);
  // Two matrix calls, one report.
  EXPECT_EQ(module().calls("stateValidated").size(), 1u);
  insideBegin(false);
  module().clear();
  // Nothing changed: the software Begin goes straight on.
  glBegin(GL_LINES);
  // Not even an empty report: no module call of any kind is made for a Begin without changes.
  EXPECT_EQ(module().calls().size(), 0u);
  EXPECT_EQ(pcm->cache->primitive, static_cast<DWORD>(GL_LINES));
  insideBegin(false);
  // A change that derives nothing still costs a pass, which reports nothing.
  _qlPcm_markDirty(context, PCM_CHANGE_GEOMETRY_PATH);
  // The pass is due although this change has nothing to derive, and the quiet report below is a
  // matter of its result being empty.
  EXPECT_TRUE(dirty());
  glBegin(GL_LINES);
  EXPECT_FALSE(dirty());
  EXPECT_EQ(module().calls("stateValidated").size(), 0u);
}

// A pass collects what it derived in two words, hands them to the module, and zeroes them so that
// the next pass does not report the same things again.
TEST_F(Validation, TheReportGoesToTheModuleOnceAndIsCleared) {
  glViewport(1, 2, 30, 40);
  // A frustum matrix makes w depend on z, which is what changes the projective tests.
  glFrustum(-1, 1, -1, 1, 1, 10);
  _qlPcm_validate(context);
  // Viewport and projective tests; the device matrices need an accelerator.
  EXPECT_EQ(textsOf("stateValidated"), Texts{"stateValidated(1032, 0)"});
  EXPECT_EQ(pcm->validatedGeometry, 0u);
  EXPECT_EQ(pcm->validatedLighting, 0u);
}

// While the device path is in force the module holds the current values. Going back to software
// has to fetch them before the software Begin runs.
TEST_F(Validation, LeavingTheDeviceReadsItsCurrentValuesBack) {
  onDevicePath();
  // Written straight into the state, so the change code on the next line is what makes the pass
  // notice it.
  ogl->renderMode = GL_SELECT;
  _qlPcm_markDirty(context, PCM_CHANGE_RENDER_MODE);
  // The module's Begin hands the call over while validation is pending.
  context->diPublic->begin(GL_TRIANGLES);
  EXPECT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
  Texts texts = module().texts();
  ASSERT_FALSE(texts.empty());
  // The read-back is the pair rasterPos and finishRasterPos, and it brackets all the module calls
  // of this switch.
  EXPECT_EQ(texts.front(), "rasterPos");
  EXPECT_EQ(texts.back(), "finishRasterPos");
  EXPECT_EQ(slot(kBeginSlot), proc(_qlPcm_softwareBegin));
  // The vertex entries have to return to the pipeline's own along with Begin, or vertices would
  // still go to the module.
  EXPECT_EQ(entry(kVertex3f), ownEntry(kVertex3f));
  EXPECT_EQ(stateFlags() & DI_STATE_DEVICE_PATH, 0u);
  EXPECT_EQ(ogl->derivedFlags & OGL_DERIVED_DEVICE_PATH, 0u);
  EXPECT_EQ(pcm->cache->primitive, static_cast<DWORD>(GL_TRIANGLES));

  // A raster position pending in the device reads nothing back.
  insideBegin(false);
  // Back to the device path for the second half, this time by way of GL_RENDER.
  ogl->renderMode = GL_RENDER;
  change({PCM_CHANGE_RENDER_MODE});
  ASSERT_EQ(pcm->vertexPath, PCM_PATH_DEVICE);
  module().clear();
  // With this bit set the path still changes, but the read-back pair is skipped.
  pcm->mode |= PCM_MODE_RASTER_POS_DEVICE;
  context->diPublic->setSoftwareGeometry(1);
  _qlPcm_validate(context);
  EXPECT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
  EXPECT_EQ(textsOf("rasterPos"), Texts{});
  EXPECT_EQ(textsOf("finishRasterPos"), Texts{});
}

TEST_F(Validation, SoftwareGeometryAskedTakesTheDeviceOffAndGivenUpPutsItBack) {
  onDevicePath();
  context->diPublic->setSoftwareGeometry(1);
  // The request itself only makes validation pending; the path changes in the pass.
  _qlPcm_validate(context);
  EXPECT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
  // Here 0 gives the request up, as 2 does elsewhere.
  context->diPublic->setSoftwareGeometry(0);
  _qlPcm_validate(context);
  EXPECT_EQ(pcm->vertexPath, PCM_PATH_DEVICE);
  EXPECT_EQ(slot(kBeginSlot), proc(device().begin));
}

// Release must leave nothing of the module behind: table, record and both device-path flags go
// back.
TEST_F(Validation, ReleaseReturnsToTheSoftwarePath) {
  onDevicePath();
  release(context);
  EXPECT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
  // The validating Begin, not the software one, so that the next Begin on this context chooses its
  // path afresh.
  EXPECT_EQ(slot(kBeginSlot), proc(_qlPcm_begin));
  EXPECT_EQ(entry(0), proc(_qlPcm_begin));
  EXPECT_EQ(entry(kVertex3f), ownEntry(kVertex3f));
  EXPECT_EQ(stateFlags() & DI_STATE_DEVICE_PATH, 0u);
  // The flag that lets the module write its array entries into the table
  // goes with its entries.
  EXPECT_EQ(ogl->derivedFlags & OGL_DERIVED_DEVICE_PATH, 0u);
  EXPECT_EQ(textsOf("rasterPos").size(), 1u);  // the flush at release
}

// The product of modelview and projection is formed only when a pipeline is built, so a
// device-path pass leaves its dirty word set for later.
TEST_F(Validation, TheCompositeMatrixIsFormedWithAPipeline) {
  glMatrixMode(GL_PROJECTION);
  // Scales x by 2 / (2 - 0) = 1 and moves it by -(2 + 0) / 2 = -1, which keeps the expected
  // numbers easy to follow.
  glOrtho(0, 2, 0, 2, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(1, 0, 0);
  _qlPcm_validate(context);
  OglMatrix want;
  // Modelview comes first and projection second. Using the same multiply routine allows an exact
  // comparison of the floats.
  _qlOgl_matMul(&ogl->modelviewTop->matrix, ogl->projectionTop, &want);
  EXPECT_EQ(std::vector<float>(ogl->mvpMatrix.m, ogl->mvpMatrix.m + 16), std::vector<float>(want.m, want.m + 16));
  EXPECT_EQ(ogl->mvpMatrix.m[12], 0.0f);  // (1 + 0) * 1 - 1
  EXPECT_EQ(pcm->dirty.dirtyComposite, 0u);

  // The device path builds no pipeline outside a raster position, and the
  // matrix waits.
  onDevicePath();
  glTranslatef(1, 0, 0);
  _qlPcm_validate(context);
  // The translation has marked the matrix, but with no pipeline built it stays marked instead of
  // being formed.
  EXPECT_EQ(pcm->dirty.dirtyComposite, 1u);
  EXPECT_EQ(pcm->mode & PCM_MODE_PIPELINE_VALID, 0u);
  // A raster position needs the software stages even on the device path, so this bit makes the
  // pass build a pipeline and form the matrix.
  pcm->mode |= PCM_MODE_RASTER_POS;
  _qlPcm_markDirty(context, PCM_CHANGE_GEOMETRY_PATH);
  _qlPcm_validate(context);
  EXPECT_NE(pcm->mode & PCM_MODE_PIPELINE_VALID, 0u);
  EXPECT_EQ(pcm->dirty.dirtyComposite, 0u);
  // Two translations by 1 give 2, and the projection takes 1 off: 2 * 1 - 1 = 1.
  EXPECT_EQ(ogl->mvpMatrix.m[12], 1.0f);
}

// The pipeline as stage-table slots, group by group (GL_EXP2's slot reads as
// GL_EXP's, whose procedure it shares).
std::vector<std::vector<int>> slotsOf(const PcmContext& pcm) {
  std::vector<std::vector<int>> groups;
  // Runs on across the groups, because procs is one flat array and counts holds the lengths of its
  // pieces. With counts 1, 2, 1, 1 the second group is procs[1] and procs[2].
  int at = 0;
  for (DWORD count : pcm.pipeline.counts) {
    std::vector<int> slots;
    for (DWORD i = 0; i < count; ++i, ++at) {
      const PcmStageProc* found = std::find(std::begin(pcm.stageTable.slots), std::end(pcm.stageTable.slots),
                                            pcm.pipeline.procs[at]);
      // A procedure that is not in the table gives the table's size, which matches no expected
      // slot and so fails the comparison.
      slots.push_back(static_cast<int>(found - pcm.stageTable.slots));
    }
    groups.push_back(slots);
  }
  return groups;
}

// Sets the derived state words by hand and compares the stages group by group, so a wrong choice,
// a wrong order and a stage too many all fail.
TEST_F(Validation, ThePipelineHoldsTheStagesTheStateNeeds) {
  struct Case {
    const char* what;
    DWORD features;
    DWORD transformFlags;
    DWORD lightingState;
    DWORD texGenModes;
    DWORD primitiveState;
    DWORD mode;
    DWORD deviceFlags;
    std::vector<std::vector<int>> slots;
  };
  // Without this feature the third group comes out empty, as the first case shows; the later cases
  // set it.
  constexpr DWORD kClip = PCM_FEATURE_VIEW_CLIP;
  constexpr DWORD kLit = PCM_FEATURE_LIGHTING | kClip;
  constexpr DWORD kNorm = PCM_FEATURE_NORMALIZE;
  constexpr DWORD kRescale = PCM_FEATURE_RESCALE;
  constexpr DWORD kEye = PCM_LIGHTING_EYE_SPACE;
  constexpr DWORD kProj = PCM_TRANSFORM_PROJECTIVE;
  // The modelview bit picks other stages than the projective bit alone: the cases with it use
  // slots 10 and 12 where an affine modelview uses 9 and 11.
  constexpr DWORD kProjMv = PCM_TRANSFORM_PROJECTIVE | PCM_TRANSFORM_MODELVIEW_PROJECTIVE;
  constexpr DWORD kRgba = PCM_MODE_RGBA;
  constexpr DWORD kTexGen = PCM_FEATURE_TEXGEN | PCM_FEATURE_TEXCOORDS | PCM_FEATURE_TEXTURE | kClip;
  // Sphere mapping needs eye coordinates and normals, so a normal stage, 11 or 13, appears even
  // though lighting is off.
  constexpr DWORD kSphere = PCM_TEXGEN_NEEDS_EYE | PCM_TEXGEN_NEEDS_NORMALS | PCM_TEXGEN_S_SPHERE;
  // A projective transform moves the first group from 0 to 1 and the clip stage from 22 to 21, and
  // user planes make these 2 and 24. Normalisation in object space is a stage of its own, 4, while
  // in eye space it is part of the normal stage, 13. Where the device divides by w, slot 32 stands
  // in for 33. Dumping puts 34 after every stage.
  const Case cases[] = {
      {"no view clipping yet", 0, 0, 0, 0, 0, kRgba, 0, {{0}, {27, 25}, {}, {20}}},
      {"affine", kClip, 0, 0, 0, 0, kRgba, 0, {{0}, {27, 25}, {22}, {20}}},
      {"projective", kClip, kProj, 0, 0, 0, kRgba, 0, {{1}, {26, 25}, {21}, {20}}},
      {"user planes", kClip | PCM_FEATURE_USER_CLIP, 0, 0, 0, 0, kRgba, 0, {{2}, {27, 25}, {24}, {20}}},
      {"user planes, projective", kClip | PCM_FEATURE_USER_CLIP, kProj, 0, 0, 0, kRgba, 0,
       {{3}, {26, 25}, {23}, {20}}},
      {"linear fog", kClip | PCM_FEATURE_FOG, 0, 0, 0, PCM_PRIMSTATE_FOG_LINEAR, kRgba, 0,
       {{0}, {27, 9, 28, 25}, {22}, {20}}},
      {"exponential fog, projective modelview", kClip | PCM_FEATURE_FOG, kProjMv, 0, 0, PCM_PRIMSTATE_FOG_EXP, kRgba,
       0, {{1}, {26, 10, 29, 25}, {21}, {20}}},
      {"GL_EXP2 fog", kClip | PCM_FEATURE_FOG, 0, 0, 0, PCM_PRIMSTATE_FOG_EXP2, kRgba, 0,
       {{0}, {27, 9, 29, 25}, {22}, {20}}},
      {"eye-space lighting", kLit, 0, kEye, 0, 0, kRgba, 0, {{0}, {27, 11, 17, 25}, {22}, {20}}},
      {"eye-space lighting, projective modelview", kLit, kProjMv, kEye, 0, 0, kRgba, 0,
       {{1}, {26, 12, 17, 25}, {21}, {20}}},
      {"eye-space lighting, normalize", kLit | kNorm, 0, kEye, 0, 0, kRgba, 0, {{0}, {27, 13, 17, 25}, {22}, {20}}},
      {"eye-space lighting, rescale", kLit | kRescale, 0, kEye, 0, 0, kRgba, 0, {{0}, {27, 15, 17, 25}, {22}, {20}}},
      {"eye-space lighting, both", kLit | kNorm | kRescale, kProjMv, kEye, 0, 0, kRgba, 0,
       {{1}, {26, 14, 17, 25}, {21}, {20}}},
      {"object-space lighting", kLit, 0, 0, 0, 0, kRgba, 0, {{0}, {27, 19, 17, 25}, {22}, {20}}},
      {"object-space lighting, normalize", kLit | kNorm, 0, 0, 0, 0, kRgba, 0, {{0}, {27, 19, 4, 17, 25}, {22}, {20}}},
      {"object-space lighting, rescale", kLit | kRescale, 0, 0, 0, 0, kRgba, 0,
       {{0}, {27, 19, 5, 17, 25}, {22}, {20}}},
      {"colour-index lighting", kLit, 0, kEye, 0, 0, PCM_MODE_COLOR_INDEX, 0, {{0}, {27, 11, 18, 25}, {22}, {20}}},
      {"object-linear generation", kTexGen, 0, 0, PCM_TEXGEN_S_OBJECT, 0, kRgba, 0,
       {{0}, {27, 31, 33, 25}, {22}, {20}}},
      {"object-linear generation, the device divides", kTexGen, 0, 0, PCM_TEXGEN_S_OBJECT, 0, kRgba,
       DSM_DEVICE_DIVIDES_W, {{0}, {27, 31, 32, 25}, {22}, {20}}},
      {"sphere map", kTexGen, 0, 0, kSphere, 0, kRgba, 0, {{0}, {27, 11, 31, 33, 25}, {22}, {20}}},
      {"sphere map, normalize", kTexGen | kNorm, 0, 0, kSphere, 0, kRgba, 0, {{0}, {27, 13, 31, 33, 25}, {22}, {20}}},
      {"texturing alone", PCM_FEATURE_TEXCOORDS | PCM_FEATURE_TEXTURE | kClip, 0, 0, 0, 0, kRgba, 0,
       {{0}, {27, 33, 25}, {22}, {20}}},
      {"everything in order", kLit | PCM_FEATURE_FOG | kTexGen | kNorm, 0, 0, PCM_TEXGEN_S_OBJECT,
       PCM_PRIMSTATE_FOG_LINEAR, kRgba, 0, {{0}, {27, 9, 19, 31, 33, 28, 4, 17, 25}, {22}, {20}}},
      {"dumped", kClip, 0, 0, 0, 0, kRgba | PCM_MODE_DUMP, 0, {{0, 34}, {27, 34, 25, 34}, {22, 34}, {20, 34}}},
      {"GL_SELECT", kLit | PCM_FEATURE_FOG | kTexGen | PCM_FEATURE_USER_CLIP, 0, kEye, PCM_TEXGEN_S_OBJECT,
       PCM_PRIMSTATE_SELECT, kRgba, 0, {{2}, {27, 25}, {24}, {20}}},
      {"GL_SELECT, a raster position", kLit, 0, kEye, 0, PCM_PRIMSTATE_SELECT, kRgba | PCM_MODE_RASTER_POS, 0,
       {{0}, {27, 11, 17, 25}, {22}, {20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pcm->features = c.features;
    pcm->transformFlags = c.transformFlags;
    pcm->lightingState = c.lightingState;
    pcm->texGenModes = c.texGenModes;
    pcm->primitiveState = c.primitiveState;
    pcm->mode = c.mode;
    device().deviceFlags = c.deviceFlags;
    // The two object-linear cases in a row differ in the device flags alone. Spoiling the key
    // forces a build for each case, so the pipeline of the one before cannot be taken for its
    // result.
    pcm->pipelineKey.features = 0xFFFFFFFF;  // built for some other state
    _qlPcm_buildPipeline(context);
    EXPECT_EQ(slotsOf(*pcm), c.slots);
    EXPECT_NE(pcm->mode & PCM_MODE_PIPELINE_VALID, 0u);
  }
}

// In GL_SELECT nothing is drawn, so fog, lighting and texture stages are left out, except for a
// raster position, whose results are kept as current state.
TEST_F(Validation, GlSelectKeepsOnlyTheGeometryStages) {
  struct Case {
    DWORD features;
    DWORD mode;
    bool reduced;
  };
  const Case cases[] = {
      {PCM_FEATURE_VIEW_CLIP, PCM_MODE_RGBA, false},  // nothing to leave out
      {PCM_FEATURE_VIEW_CLIP | PCM_FEATURE_FOG, PCM_MODE_RGBA, true},
      {PCM_FEATURE_VIEW_CLIP | PCM_FEATURE_FOG, PCM_MODE_RGBA | PCM_MODE_RASTER_POS, false},
  };
  // Kept because the second half validates for real and must not start from the words written by
  // the loop.
  const DWORD features = pcm->features, primitiveState = pcm->primitiveState, mode = pcm->mode;
  for (const Case& c : cases) {
    pcm->features = c.features;
    pcm->primitiveState = PCM_PRIMSTATE_SELECT;
    // Starts with the reduced bit set, so a case expecting false proves that the function clears
    // it.
    pcm->mode = c.mode | PCM_MODE_SELECT_REDUCED;
    DWORD needed = _qlPcm_neededStages(pcm);
    EXPECT_EQ((pcm->mode & PCM_MODE_SELECT_REDUCED) != 0, c.reduced) << c.features << " " << c.mode;
    // 0x24 is the fog and eye bits together: they are needed when fog is on and the pipeline is
    // not reduced, which is the third case alone.
    EXPECT_EQ(needed & (PCM_NEED_FOG | PCM_NEED_EYE), c.reduced || (c.features & PCM_FEATURE_FOG) == 0 ? 0u : 0x24u);
  }
  pcm->features = features;
  pcm->primitiveState = primitiveState;
  pcm->mode = mode;
  // Through validation: GL_SELECT takes the software path with the reduced
  // pipeline.
  device().deviceFlags = kAccelerator;
  ogl->enable.enableWord1 |= OGL_ENABLE1_LIGHTING;
  ogl->renderMode = GL_SELECT;
  change({PCM_CHANGE_LIGHTING_ENABLE, PCM_CHANGE_RENDER_MODE});
  EXPECT_EQ(pcm->vertexPath, PCM_PATH_SOFTWARE);
  EXPECT_NE(pcm->mode & PCM_MODE_SELECT_REDUCED, 0u);
  // Lighting is enabled, yet no normal or light stage is left.
  EXPECT_EQ(slotsOf(*pcm), (std::vector<std::vector<int>>{{0}, {27, 25}, {22}, {20}}));
  EXPECT_EQ(pcm->mode & PCM_MODE_RENDER, 0u);
}

// In GL_SELECT a raster position runs the whole pipeline, however many
// Begin validations came before it, and the Begin after it runs the reduced
// one again.
TEST_F(Validation, InGlSelectARasterPositionRunsTheWholePipeline) {
  device().deviceFlags = kAccelerator;
  ogl->enable.enableWord1 |= OGL_ENABLE1_LIGHTING;
  ogl->renderMode = GL_SELECT;
  change({PCM_CHANGE_LIGHTING_ENABLE, PCM_CHANGE_RENDER_MODE});
  // Nothing has changed since the last pass, so this checks that a repeated validation keeps the
  // reduced pipeline and its bookkeeping.
  _qlPcm_validate(context);  // a second glBegin
  const std::vector<std::vector<int>> reduced{{0}, {27, 25}, {22}, {20}};
  ASSERT_EQ(slotsOf(*pcm), reduced);

  // Set without any change code: the pass has to see from the mode itself that the reduced
  // pipeline no longer fits.
  pcm->mode |= PCM_MODE_RASTER_POS;
  _qlPcm_validate(context);
  const std::vector<std::vector<int>> whole = slotsOf(*pcm);
  ASSERT_EQ(whole.size(), 4u);
  // Four stages against two in the reduced pipeline; lighting accounts for the ones added.
  EXPECT_EQ(whole[1].size(), 4u);
  EXPECT_NE(std::find(whole[1].begin(), whole[1].end(), PCM_STAGE_LIGHT_RGBA), whole[1].end());

  // Going back must rebuild as well, or the next Begin would light vertices that are only tested
  // for hits.
  pcm->mode &= ~PCM_MODE_RASTER_POS;
  _qlPcm_validate(context);
  EXPECT_EQ(slotsOf(*pcm), reduced);
}

// A key remembers the state words the pipeline was built for. Equal words skip the build and just
// set the valid bit again.
TEST_F(Validation, ThePipelineIsBuiltAgainOnlyForAnotherState) {
  pcm->features = PCM_FEATURE_VIEW_CLIP;
  // Differs from the features set above, so this first call has to build.
  pcm->pipelineKey.features = 0;
  _qlPcm_buildPipeline(context);
  ASSERT_EQ(pcm->pipeline.procs[0], pcm->stageTable.slots[PCM_STAGE_CLIP_COORDS]);
  // The same state keeps what was built, and says it is valid.
  pcm->pipeline.procs[0] = nullptr;
  pcm->mode &= ~PCM_MODE_PIPELINE_VALID;
  pcm->mode ^= PCM_MODE_DUMP;  // the mode is no part of the key but for GL_SELECT
  _qlPcm_buildPipeline(context);
  // The null put there as a marker is still in place, which shows that the build was skipped.
  EXPECT_EQ(pcm->pipeline.procs[0], nullptr);
  EXPECT_NE(pcm->mode & PCM_MODE_PIPELINE_VALID, 0u);
  // Goes through the state words of the key one at a time, so a word left out of the comparison
  // would show as a null that stays.
  for (DWORD PcmContext::*word : {&PcmContext::features, &PcmContext::primitiveState, &PcmContext::texGenModes,
                                  &PcmContext::transformFlags, &PcmContext::lightingState}) {
    pcm->pipeline.procs[0] = nullptr;
    // Flipping the top bit makes this one word differ from the key. The flip is left in, since the
    // build that follows takes the new value into the key.
    pcm->*word ^= 0x80000000u;
    _qlPcm_buildPipeline(context);
    EXPECT_NE(pcm->pipeline.procs[0], nullptr);
  }
}

// The per-vertex data to emit follows from the features, the lighting and transform flags, the
// visual and what the device does itself.
TEST_F(Validation, TheVertexDataFollowsTheStagesOutput) {
  struct Case {
    const char* what;
    DWORD features;
    DWORD lightingState;
    DWORD transformFlags;
    DWORD mode;
    DWORD deviceFlags;
    DWORD data;
  };
  constexpr DWORD kTex = PCM_FEATURE_TEXCOORDS;
  constexpr DWORD kLit = PCM_FEATURE_LIGHTING;
  constexpr DWORD kSpec = PCM_LIGHTING_SEPARATE_SPECULAR;
  constexpr DWORD kProj = PCM_TRANSFORM_PROJECTIVE;
  // Reciprocal w is added for projective texturing unless the device divides. Separate specular
  // counts only while lighting is on, and lighting yields colours or indices according to the
  // visual.
  const Case cases[] = {
      {"nothing", 0, 0, 0, PCM_MODE_RGBA, 0, 0},
      {"texture coordinates", kTex, 0, 0, PCM_MODE_RGBA, 0, VDF_TEXTURE_PER_VERTEX},
      {"projective texturing", kTex, 0, kProj, PCM_MODE_RGBA, 0, VDF_TEXTURE_PER_VERTEX | VDF_W_RECIPROCAL_PER_VERTEX},
      {"projective texturing, the device divides", kTex, 0, kProj, PCM_MODE_RGBA, DSM_DEVICE_DIVIDES_W,
       VDF_TEXTURE_PER_VERTEX},
      {"separate specular", kTex | kLit, kSpec, 0, PCM_MODE_RGBA, 0,
       VDF_TEXTURE_PER_VERTEX | VDF_SPECULAR_RGB_PER_VERTEX | VDF_RGBA_PER_VERTEX},
      {"separate specular without lighting", kTex, kSpec, 0, PCM_MODE_RGBA, 0, VDF_TEXTURE_PER_VERTEX},
      {"fog", PCM_FEATURE_FOG, 0, 0, PCM_MODE_RGBA, 0, VDF_FOG_FACTOR_PER_VERTEX},
      {"RGBA lighting", kLit, 0, 0, PCM_MODE_RGBA, 0, VDF_RGBA_PER_VERTEX},
      {"index lighting", kLit, 0, 0, PCM_MODE_COLOR_INDEX, 0, VDF_INDEX_PER_VERTEX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pcm->features = c.features;
    pcm->lightingState = c.lightingState;
    pcm->transformFlags = c.transformFlags;
    pcm->mode = c.mode;
    device().deviceFlags = c.deviceFlags;
    _qlPcm_chooseVertexData(context);
    EXPECT_EQ(pcm->baseVertexData, c.data);
  }
}

// On the software path new current values take effect through the cache's given masks; on the
// device path the same three calls turn into module calls.
TEST_F(Validation, FlushingAndReloadingGoToThePathInForce) {
  PcmVertexCache& cache = *pcm->cache;
  // Software path: the cached entries forget what they were given, so that
  // they take the new current values.
  cache.count = 2;
  constexpr DWORD kEverything = 0x3FFFF3F;
  // Entries 0 and 1 are complete and entry 2 is the one being filled, so with count at 2 the masks
  // up to and including index 2 are affected.
  cache.given[0] = cache.given[1] = kEverything;
  cache.given[2] = PCM_GIVEN_RGB | PCM_GIVEN_S;
  cache.given[3] = kEverything;  // beyond the entry being filled
  // These sum up the entries' masks, so a reload has to clear the same bits here too.
  cache.allGiven = cache.anyGiven = kEverything;
  _qlPcm_reloadCurrentAttributes(context);
  // The attribute reload takes 0x3F38 out of 0x3FFFF3F, leaving 0x3FFC007.
  EXPECT_EQ(cache.given[0], 0x3FFC007u);
  // Both bits given to this entry belong to the attributes, so nothing remains.
  EXPECT_EQ(cache.given[2], 0u);
  EXPECT_EQ(cache.given[3], kEverything);
  EXPECT_EQ(cache.anyGiven, 0x3FFC007u);
  EXPECT_EQ(cache.allGiven, 0x3FFC007u);
  _qlPcm_reloadCurrentMaterials(context);
  // The material reload then removes 0x3FFC000, leaving 0x7, bits that neither reload touches.
  EXPECT_EQ(cache.given[1], 0x7u);
  EXPECT_EQ(cache.anyGiven, 0x7u);
  _qlPcm_flushVertices(context);
  // Flushing empties the cache.
  EXPECT_EQ(cache.count, 0u);
  EXPECT_EQ(module().calls().size(), 0u);

  onDevicePath();
  _qlPcm_reloadCurrentAttributes(context);
  _qlPcm_reloadCurrentMaterials(context);
  _qlPcm_flushVertices(context);
  // Attributes ask for 1 and materials for 2, and the flush becomes the rasterPos pair, in the
  // order of the calls.
  EXPECT_EQ(module().texts(),
            (Texts{"reloadCurrentState(1)", "reloadCurrentState(2)", "rasterPos", "finishRasterPos"}));
}

// Only some pending changes matter here: a shade-model change is left for the next Begin, while a
// pixel-transfer change runs the pass at once.
TEST_F(Validation, APixelTransferChangeIsValidatedBeforeAListTexture) {
  pcm->dirty.dirtyTexture = 0;  // nothing waits
  _qlPcm_markDirty(context, PCM_CHANGE_SHADE_MODEL);
  _qlPcm_validateIfNeeded();
  // Still dirty, so the call returned without validating.
  EXPECT_TRUE(dirty());
  _qlPcm_markDirty(context, PCM_CHANGE_PIXEL_TRANSFER);
  _qlPcm_validateIfNeeded();
  EXPECT_FALSE(dirty());
}

// The factor is computed from the stored raster distance with the formula of the fog mode in
// force.
TEST_F(Validation, TheRasterPositionFogFactor) {
  struct Case {
    DWORD fogModeBit;
    float distance;
    float density;
    float end;
    float scale;
    float factor;
  };
  // Linear fog uses the distance without its sign and is not clamped: (5 - 7) * 0.5 = -1. Its
  // density of 9 must have no effect. The other two modes expect distance times density times a
  // constant, with the sign kept, and leave end and scale at 0.
  const Case cases[] = {
      {PCM_PRIMSTATE_FOG_LINEAR, -3.0f, 9.0f, 5.0f, 0.25f, 0.5f},  // (5 - |-3|) * 0.25
      {PCM_PRIMSTATE_FOG_LINEAR, 7.0f, 9.0f, 5.0f, 0.5f, -1.0f},
      {PCM_PRIMSTATE_FOG_EXP, -2.0f, 0.5f, 0.0f, 0.0f, static_cast<float>(-2.0 * 0.5 * double{1.442695f})},
      {PCM_PRIMSTATE_FOG_EXP2, 2.0f, 0.25f, 0.0f, 0.0f, static_cast<float>(2.0 * 0.25 * double{1.2011224f})},
  };
  for (const Case& c : cases) {
    // The old mode bit has to be cleared first, or two fog modes would be set at once.
    pcm->primitiveState = (pcm->primitiveState & ~PCM_PRIMSTATE_FOG_MODES) | c.fogModeBit;
    ogl->current.rasterDistance = c.distance;
    ogl->fog.fogDensity = c.density;
    ogl->fog.fogEnd = c.end;
    ogl->fogScale = c.scale;
    EXPECT_EQ(context->diPublic->rasterPosFogFactor(), c.factor) << c.fogModeBit << " " << c.distance;
  }
}

}  // namespace
