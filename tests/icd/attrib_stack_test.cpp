// glPushAttrib and glPopAttrib through the exported entry points: a seeded
// property test of random setters, pushes and pops over every group; what a
// push and a pop of unchanged state cost; the lazy saves and where they go;
// the enables a group restores; the stack's errors; DrvCopyContext into a
// context whose entries still owe groups.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/glob_heap.h"
#include "core/icd_internal.h"
#include "core/ogl_attrib_stack.h"
#include "core/ogl_enable.h"
#include "core/ogl_pixel.h"
#include "icd/gl_exports.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_state_change.h"
#include "state_fixture.h"

namespace {

using Codes = std::set<DWORD>;
using Texts = std::vector<std::string>;
using icdtest::values;
using icdtest::Values;

// ---------------------------------------------------------------------------
// The groups as the test reads them from the record.

struct Group {
  // A group of state as glPushAttrib knows it: a label for messages, its mask bit, and a reader
  // that flattens the group's fields into one list, so that groups of different structure can be
  // stored and compared alike.
  const char* name;
  GLbitfield bit;
  std::function<Values(const OglContext&)> read;
};
// Variadic because a field list contains commas. The fields are written in terms of c, the
// parameter of the lambda made here, so a row can name nothing but the context it is given.
#define QL_READ(...) [](const OglContext& c) { return values(__VA_ARGS__); }

// The texture group holds arrays of structures, so it is flattened by loops: the coordinate
// generators first, then the parameters of each target, then the environment. The order has no
// meaning beyond being the same for each reading.
Values textureValues(const OglContext& c) {
  Values out;
  for (const OglTexGenRecord& gen : c.texture.texGen) {
    icdtest::appendValues(out, gen.mode);
    icdtest::appendValues(out, gen.eyePlane);
    icdtest::appendValues(out, gen.objectPlane);
  }
  for (const OglTextureParams& p : c.texture.textureParams) {
    // The object's name is among the values, so a pop that brought back the parameters but not the
    // binding would be noticed.
    const Values block = values(p.priority, p.name, p.wrapS, p.wrapT, p.wrapR, p.minFilter, p.magFilter,
                                p.borderColor, p.generateMipmap, p.compare, p.compareOperator);
    out.insert(out.end(), block.begin(), block.end());
  }
  const Values env = values(c.texture.texEnvMode, c.texture.texEnvColor, c.texture.texEnvLightingMode);
  out.insert(out.end(), env.begin(), env.end());
  return out;
}

// Shared by the front and the back material, so that both are compared on the same fields.
Values materialValues(const PcmMaterial& m) {
  return values(m.ambient, m.diffuse, m.specular, m.emission, m.shininess, m.colorIndexes);
}

// Covers the base, the model and the single lights, which the attribute stack saves as separate
// parts. Whether lighting or a light is enabled is not read here: the enables are compared apart,
// through the capability table.
Values lightingValues(const OglContext& c) {
  const OglLightingState& l = c.lighting;
  Values out = values(l.base.colorMaterialParam, l.base.colorMaterialFace, l.model.shadeModel,
                      l.model.lightModelAmbient, l.model.lightModelLocalViewer, l.model.lightModelTwoSide);
  for (const PcmMaterial* m : {&l.base.frontMaterial, &l.base.backMaterial}) {
    const Values v = materialValues(*m);
    out.insert(out.end(), v.begin(), v.end());
  }
  for (const OglLight& light : l.lights) {
    const Values v = values(light.ambient, light.diffuse, light.specular, light.position,
                            light.constantAttenuation, light.linearAttenuation, light.quadraticAttenuation,
                            light.spotDirection, light.spotExponent, light.spotCutoff);
    out.insert(out.end(), v.begin(), v.end());
  }
  return out;
}

// One row for each of the twenty attribute bits except GL_ENABLE_BIT, whose content is the enables
// a Snapshot keeps in its map. Snapshots store their groups in the order of these rows.
const Group kGroups[] = {
    {"current", GL_CURRENT_BIT,
     QL_READ(c.current.currentNormal, c.current.currentColor, c.current.currentIndex, c.current.currentTexCoord,
             c.current.rasterPosValid, c.current.rasterPos, c.current.rasterDistance, c.current.rasterColor,
             c.current.rasterIndex, c.current.rasterTexCoord, c.current.currentEdgeFlag)},
    {"point", GL_POINT_BIT, QL_READ(c.point.pointSize)},
    {"line", GL_LINE_BIT, QL_READ(c.line.lineWidth, c.line.lineStipple.pattern, c.line.lineStipple.repeat)},
    {"polygon", GL_POLYGON_BIT,
     QL_READ(c.polygon.cullFaceMode, c.polygon.frontFace, c.polygon.polygonMode, c.polygon.polygonOffset)},
    {"stipple", GL_POLYGON_STIPPLE_BIT, QL_READ(c.polygonStipple.bits)},
    {"pixel mode", GL_PIXEL_MODE_BIT,
     QL_READ(c.pixel.transfer.readBuffer, c.pixel.transfer.readBufferRequested, c.pixel.transfer.mapColor,
             c.pixel.transfer.mapStencil, c.pixel.transfer.indexShift, c.pixel.transfer.indexOffset,
             c.pixel.transfer.transferScaleBias, c.pixel.transfer.zoom, c.pixel.transfer.transferOps,
             c.pixel.transfer.zoomActive)},
    {"lighting", GL_LIGHTING_BIT, lightingValues},
    {"fog", GL_FOG_BIT,
     QL_READ(c.fog.fogMode, c.fog.fogColor, c.fog.fogIndex, c.fog.fogDensity, c.fog.fogStart, c.fog.fogEnd)},
    {"depth", GL_DEPTH_BUFFER_BIT, QL_READ(c.depth.depthFunc, c.depth.clearDepth, c.depth.depthWriteMask)},
    {"accum", GL_ACCUM_BUFFER_BIT, QL_READ(c.accum.clearAccum)},
    {"stencil", GL_STENCIL_BUFFER_BIT,
     QL_READ(c.stencil.stencilFunc, c.stencil.stencilValueMask, c.stencil.stencilRef, c.stencil.stencilOps,
             c.stencil.clearStencil, c.stencil.stencilWriteMask)},
    {"viewport", GL_VIEWPORT_BIT,
     QL_READ(c.viewport.x, c.viewport.y, c.viewport.width, c.viewport.height, c.viewport.depthRange)},
    {"transform", GL_TRANSFORM_BIT, QL_READ(c.transform.matrixMode, c.transform.clipPlanes)},
    {"colour buffer", GL_COLOR_BUFFER_BIT,
     QL_READ(c.colorBuffer.drawBuffer, c.colorBuffer.drawBufferArg, c.colorBuffer.alphaFunc, c.colorBuffer.alphaRef,
             c.colorBuffer.blendSrc, c.colorBuffer.blendDst, c.colorBuffer.logicOp, c.colorBuffer.clearColor,
             c.colorBuffer.colorMask, c.colorBuffer.clearIndex, c.colorBuffer.indexMask)},
    {"hint", GL_HINT_BIT, QL_READ(c.hint.hints)},
    {"eval", GL_EVAL_BIT,
     QL_READ(c.eval.mapGrid1.u1, c.eval.mapGrid1.u2, c.eval.mapGrid1.n, c.eval.mapGrid2.u1, c.eval.mapGrid2.u2,
             c.eval.mapGrid2.un, c.eval.mapGrid2.v1, c.eval.mapGrid2.v2, c.eval.mapGrid2.vn)},
    {"list", GL_LIST_BIT, QL_READ(c.list.listBase)},
    {"texture", GL_TEXTURE_BIT, textureValues},
    {"scissor", GL_SCISSOR_BIT, QL_READ(c.scissor.scissorBox)},
};

// Rows count from 0, so a row inserted above the lighting row must raise this number.
constexpr std::size_t kLightingGroup = 6;  // its row in kGroups

// The group each capability's enable belongs to, as OpenGL 1.1 and the
// system's own extensions give it.
GLbitfield groupOfCapability(GLenum cap) {
  if (cap == GL_SCISSOR_TEST) return GL_SCISSOR_BIT;
  // The range tests rely on the evaluator maps having consecutive values from COLOR_4 to VERTEX_4,
  // nine in each dimension, which the GL header test checks.
  if ((cap >= GL_MAP1_COLOR_4 && cap <= GL_MAP1_VERTEX_4) || (cap >= GL_MAP2_COLOR_4 && cap <= GL_MAP2_VERTEX_4) ||
      cap == GL_AUTO_NORMAL) {
    return GL_EVAL_BIT;
  }
  if (cap == GL_NORMALIZE || cap == GL_RESCALE_NORMAL_EXT || (cap >= GL_CLIP_PLANE0 && cap <= GL_CLIP_PLANE5)) {
    return GL_TRANSFORM_BIT;
  }
  if (cap == GL_FOG) return GL_FOG_BIT;
  if (cap == GL_TEXTURE_1D || cap == GL_TEXTURE_2D || cap == GL_TEXTURE_3D_EXT ||
      (cap >= GL_TEXTURE_GEN_S && cap <= GL_TEXTURE_GEN_Q)) {
    return GL_TEXTURE_BIT;
  }
  if (cap == GL_POINT_SMOOTH) return GL_POINT_BIT;
  if (cap == GL_LINE_SMOOTH || cap == GL_LINE_STIPPLE) return GL_LINE_BIT;
  // The enable of the polygon stipple belongs to the polygon group, while its pattern is a group
  // of its own: a push of GL_POLYGON_STIPPLE_BIT alone restores the pattern but not whether it is
  // used.
  if (cap == GL_CULL_FACE || cap == GL_POLYGON_SMOOTH || cap == GL_POLYGON_STIPPLE || cap == GL_POLYGON_OFFSET_POINT ||
      cap == GL_POLYGON_OFFSET_LINE || cap == GL_POLYGON_OFFSET_FILL) {
    return GL_POLYGON_BIT;
  }
  if ((cap >= GL_LIGHT0 && cap <= GL_LIGHT7) || cap == GL_COLOR_MATERIAL || cap == GL_LIGHTING) return GL_LIGHTING_BIT;
  if (cap == GL_ALPHA_TEST || cap == GL_BLEND || cap == GL_INDEX_LOGIC_OP || cap == GL_COLOR_LOGIC_OP ||
      cap == GL_DITHER) {
    return GL_COLOR_BUFFER_BIT;
  }
  // The occlusion and visibility tests count as depth state here; the stencil test below does not,
  // although it too acts on fragments.
  if (cap == GL_DEPTH_TEST || cap == GL_OCCLUSION_TEST_HP || cap == GL_OCCLUSION_TEST_QL ||
      cap == GL_VISIBILITY_TEST_QL) {
    return GL_DEPTH_BUFFER_BIT;
  }
  if (cap == GL_STENCIL_TEST) return GL_STENCIL_BUFFER_BIT;
  return 0;  // the client arrays: in no group a pop restores
}

// The state of every group, and every capability's enable.
struct Snapshot {
  // groups[i] belongs to kGroups[i]; the functions below index both with the same i.
  std::vector<Values> groups;
  std::map<GLenum, bool> enables;
};

Snapshot snapshotOf(const OglContext& ogl) {
  Snapshot snapshot;
  for (const Group& group : kGroups) snapshot.groups.push_back(group.read(ogl));
  for (const OglCapability& row : _qlOgl_capabilities()) {
    // Capabilities outside every group are left out, so snapshots hold the same keys and a lookup
    // with at() in another snapshot finds each of them.
    if (groupOfCapability(row.cap) != 0) snapshot.enables[row.cap] = _qlOgl_capabilityEnabled(&ogl, row);
  }
  return snapshot;
}

// What a pop of an entry pushed with `mask` leaves: the pushed groups (and
// their enables, or every enable with GL_ENABLE_BIT) as at the push, the
// others as before the pop.
Snapshot expectedAfterPop(const Snapshot& pushed, const Snapshot& before, GLbitfield mask) {
  // Starting from the state just before the pop makes "left alone" the default; only what the mask
  // names is then taken from the push.
  Snapshot expected = before;
  for (std::size_t i = 0; i < std::size(kGroups); ++i) {
    if ((mask & kGroups[i].bit) != 0) expected.groups[i] = pushed.groups[i];
  }
  for (auto& [cap, on] : expected.enables) {
    // GL_ENABLE_BIT alone brings back all the enables but no other state, while GL_FOG_BIT brings
    // back the fog values and the one enable GL_FOG.
    if ((mask & (GL_ENABLE_BIT | groupOfCapability(cap))) != 0) on = pushed.enables.at(cap);
  }
  return expected;
}

void expectSnapshot(const Snapshot& actual, const Snapshot& expected) {
  for (std::size_t i = 0; i < std::size(kGroups); ++i) {
    // Each group is compared on its own, so a failure names the group instead of reporting that
    // the snapshots differ.
    EXPECT_EQ(actual.groups[i], expected.groups[i]) << kGroups[i].name;
  }
  for (const auto& [cap, on] : expected.enables) EXPECT_EQ(actual.enables.at(cap), on) << "capability 0x" << std::hex << cap;
}

// ---------------------------------------------------------------------------
// The fixture: the state test's context, a second context that DrvCopyContext
// copies from (for the groups whose setters other issues build), and the
// module's stipple unpack copying the pattern as it is.

class AttribStack : public icdtest::StateTest {
 protected:
  void SetUp() override {
    icdtest::StateTest::SetUp();
    // Created after the base fixture is set up and destroyed before it is taken down. The
    // assertion protects the setters, which write through source without a check.
    source = create();
    ASSERT_NE(source, nullptr);
    // Stands in for the module's unpacking: it copies the pattern bytes from the image in argument
    // 0 to the one in argument 1 without reordering them, so that what glPolygonStipple is given
    // is what the group holds.
    module().onCall("unpackPolygonStipple", [](const qltest::DsmCall& call) {
      const auto* from = qltest::argumentPointer<DsmPixelImage>(call.args[0]);
      auto* to = qltest::argumentPointer<DsmPixelImage>(call.args[1]);
      std::memcpy(to->data, from->data, OGL_STIPPLE_BYTES);
    });
  }
  void TearDown() override {
    // The reverse of the order in SetUp: the extra context goes first, while the base fixture that
    // made it is still up.
    destroy(source);
    icdtest::StateTest::TearDown();
  }

 public:
  // For the setters of the property test.
  using icdtest::StateTest::error;
  // Copies the masked groups from the source context into the one under test. It reaches groups
  // without calling their setters, and must save what an entry still owes just as a setter would.
  BOOL copyFromSource(GLbitfield mask) {
    return DrvCopyContext(_qlGlob_toHandle(source), _qlGlob_toHandle(context), mask);
  }
  // Level 0 is the outermost push. The pointer is followed without a check, so ask only for a
  // level that has been pushed.
  const OglAttribEntry& entry(int level) const { return *ogl->attribStack[level]; }

  // Keeps what earlier steps wrote into it. A copy therefore brings the whole group as it has
  // built up, not only the field changed last.
  IcdContext* source = nullptr;
};

// ---------------------------------------------------------------------------
// The property test.

using Rng = std::mt19937;

// The upper bound is not included. The standard fixes the numbers of mt19937 but not those of the
// distributions, so one seed may give different steps with another standard library.
float uniform(Rng& rng, float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); }
// Both ends are included, unlike in uniform(), so between(rng, 0, 1) is a coin toss.
int between(Rng& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
template <typename T, std::size_t N>
T pick(Rng& rng, const T (&choices)[N]) {
  // The length comes from the array type, and the 1 is taken off because between() includes its
  // upper end.
  return choices[between(rng, 0, static_cast<int>(N) - 1)];
}

// One or two setters per group, with their value generators. A setter of a
// group whose entry points other issues build writes the group into the
// second context and copies it in with DrvCopyContext.
struct Setter {
  // Shown in the trace when a step fails, since the random arguments themselves are not printed.
  const char* name;
  // Gets the fixture for the rows that copy from the second context or check an error themselves.
  // A row must leave no GL error behind, because the step that called it expects none.
  std::function<void(AttribStack& test, Rng& rng)> call;
};

const GLenum kFaces[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
// The order counts for the binding row, which picks a target by index and derives the texture
// names from the same index.
const GLenum kTextureTargets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D_EXT};
const GLenum kCompare[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

// Writes the second context's fields directly, so the values pass through no entry point before
// DrvCopyContext brings them over.
void randomCurrent(OglCurrentState& s, Rng& rng) {
  for (GLfloat& v : s.currentColor) v = uniform(rng, -1, 1);
  for (GLfloat& v : s.currentNormal) v = uniform(rng, -1, 1);
  for (GLfloat& v : s.currentTexCoord) v = uniform(rng, -9, 9);
  s.currentIndex = between(rng, 0, 255);
  s.rasterPosValid = static_cast<BYTE>(between(rng, 0, 1));
  for (GLfloat& v : s.rasterPos) v = uniform(rng, -9, 9);
  s.rasterDistance = uniform(rng, 0, 9);
  s.currentEdgeFlag = static_cast<BYTE>(between(rng, 0, 1));
}

// Each step of the property test calls one row. The arguments stay inside the ranges OpenGL
// accepts, apart from the hint row, which asks for an error and collects it itself.
const Setter kSetters[] = {
    {"current values (copied)",
     [](AttribStack& t, Rng& rng) {
       randomCurrent(t.source->ogl->current, rng);
       EXPECT_EQ(t.copyFromSource(GL_CURRENT_BIT), TRUE);
     }},
    {"glPointSize", [](AttribStack&, Rng& rng) { glPointSize(uniform(rng, 0.5f, 9)); }},
    {"glLineWidth", [](AttribStack&, Rng& rng) { glLineWidth(uniform(rng, 0.5f, 9)); }},
    {"glLineStipple",
     [](AttribStack&, Rng& rng) { glLineStipple(between(rng, -3, 300), static_cast<GLushort>(between(rng, 0, 0xFFFF))); }},
    {"glCullFace", [](AttribStack&, Rng& rng) { glCullFace(pick(rng, kFaces)); }},
    {"glPolygonMode",
     [](AttribStack&, Rng& rng) { glPolygonMode(pick(rng, kFaces), GLenum{GL_POINT} + between(rng, 0, 2)); }},
    {"glFrontFace", [](AttribStack&, Rng& rng) { glFrontFace(between(rng, 0, 1) != 0 ? GL_CW : GL_CCW); }},
    {"glPolygonOffset", [](AttribStack&, Rng& rng) { glPolygonOffset(uniform(rng, -4, 4), uniform(rng, -4, 4)); }},
    {"glPolygonStipple",
     [](AttribStack&, Rng& rng) {
       GLubyte pattern[OGL_STIPPLE_BYTES];
       for (GLubyte& b : pattern) b = static_cast<GLubyte>(between(rng, 0, 255));
       glPolygonStipple(pattern);
     }},
    {"glPixelTransferf",
     [](AttribStack&, Rng& rng) {
       // Identity values as often as others, so that steps turn off again.
       const GLenum pname = pick(rng, kPixelTransferModes);
       // The value that changes nothing is 1 for a scale but 0 for a bias, a shift or a map flag,
       // so the parameter decides which one is the identity.
       const bool scale = pname == GL_RED_SCALE || pname == GL_GREEN_SCALE || pname == GL_BLUE_SCALE ||
                          pname == GL_ALPHA_SCALE || pname == GL_DEPTH_SCALE;
       glPixelTransferf(pname, between(rng, 0, 1) != 0 ? (scale ? 1.0f : 0.0f) : uniform(rng, -4, 4));
     }},
    {"glPixelZoom",
     [](AttribStack&, Rng& rng) {
       glPixelZoom(between(rng, 0, 1) != 0 ? 1.0f : uniform(rng, -2, 2), between(rng, 0, 1) != 0 ? 1.0f : 2.0f);
     }},
    {"glReadBuffer",
     [](AttribStack&, Rng& rng) {
       const GLenum buffers[] = {GL_FRONT, GL_BACK, GL_FRONT_LEFT, GL_BACK_LEFT, GL_LEFT};
       glReadBuffer(pick(rng, buffers));
     }},
    {"glColorMaterial",
     [](AttribStack&, Rng& rng) {
       const GLenum modes[] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE};
       glColorMaterial(pick(rng, kFaces), pick(rng, modes));
     }},
    {"glLightfv",
     [](AttribStack&, Rng& rng) {
       const GLenum light = GL_LIGHT0 + between(rng, 0, OGL_MAX_LIGHTS - 1);
       // The ten light parameters have consecutive values from GL_AMBIENT to
       // GL_QUADRATIC_ATTENUATION, so an offset picks any of them.
       const GLenum pname = GL_AMBIENT + between(rng, 0, GL_QUADRATIC_ATTENUATION - GL_AMBIENT);
       // The first component is never negative because the attenuations read it alone and refuse a
       // negative value. The middle components may be negative, which positions, directions and
       // colours allow.
       GLfloat v[4] = {uniform(rng, 0, 1), uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, 0, 1)};
       if (pname == GL_SPOT_EXPONENT) v[0] = uniform(rng, 0, 128);
       // A cutoff must lie between 0 and 90 or be exactly 180, the value for a light without a
       // cone. One draw in four takes 180, which the general range would never give.
       if (pname == GL_SPOT_CUTOFF) v[0] = between(rng, 0, 3) == 0 ? 180.0f : uniform(rng, 0, 90);
       glLightfv(light, pname, v);
     }},
    {"glLightModelfv, glShadeModel",
     [](AttribStack&, Rng& rng) {
       const GLfloat v[4] = {uniform(rng, 0, 1), uniform(rng, 0, 1), uniform(rng, 0, 1), 1};
       const GLenum pnames[] = {GL_LIGHT_MODEL_AMBIENT, GL_LIGHT_MODEL_LOCAL_VIEWER, GL_LIGHT_MODEL_TWO_SIDE};
       glLightModelfv(pick(rng, pnames), v);
       glShadeModel(between(rng, 0, 1) != 0 ? GL_FLAT : GL_SMOOTH);
     }},
    {"materials (copied)",
     [](AttribStack& t, Rng& rng) {
       // Changes one part each of the materials, the lights and the light model in the second
       // context. The copy then replaces the whole lighting group, so light values set by earlier
       // calls are overwritten as well.
       OglLightingState& l = t.source->ogl->lighting;
       for (GLfloat& v : l.base.frontMaterial.diffuse) v = uniform(rng, 0, 1);
       l.base.backMaterial.shininess = uniform(rng, 0, 128);
       l.lights[between(rng, 0, 7)].spotExponent = uniform(rng, 0, 128);
       l.model.lightModelTwoSide = static_cast<BYTE>(between(rng, 0, 1));
       EXPECT_EQ(t.copyFromSource(GL_LIGHTING_BIT), TRUE);
     }},
    {"glFogf",
     [](AttribStack&, Rng& rng) {
       const GLenum modes[] = {GL_EXP, GL_EXP2, GL_LINEAR};
       switch (between(rng, 0, 3)) {
         case 0:
           glFogf(GL_FOG_DENSITY, uniform(rng, 0, 4));
           break;
         case 1:
           glFogf(GL_FOG_START, uniform(rng, -4, 4));
           break;
         case 2:
           glFogi(GL_FOG_MODE, static_cast<GLint>(pick(rng, modes)));
           break;
         default: {
           const GLfloat color[4] = {uniform(rng, 0, 1), uniform(rng, 0, 1), 0.5f, 1};
           glFogfv(GL_FOG_COLOR, color);
         }
       }
     }},
    {"glDepthFunc, glDepthMask", [](AttribStack&, Rng& rng) {
       glDepthFunc(pick(rng, kCompare));
       glDepthMask(static_cast<GLboolean>(between(rng, 0, 1)));
     }},
    {"glClearDepth", [](AttribStack&, Rng& rng) { glClearDepth(uniform(rng, 0, 1)); }},
    {"glClearAccum",
     [](AttribStack&, Rng& rng) { glClearAccum(uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, -1, 1), 0.5f); }},
    {"glStencilFunc, glStencilOp",
     [](AttribStack&, Rng& rng) {
       glStencilFunc(pick(rng, kCompare), between(rng, 0, 255), static_cast<GLuint>(between(rng, 0, 255)));
       const GLenum ops[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};
       glStencilOp(pick(rng, ops), pick(rng, ops), pick(rng, ops));
     }},
    {"glClearStencil, glStencilMask",
     [](AttribStack&, Rng& rng) {
       glClearStencil(between(rng, 0, 255));
       glStencilMask(static_cast<GLuint>(between(rng, 0, 255)));
     }},
    {"glViewport",
     [](AttribStack&, Rng& rng) {
       // The origin may be negative, but a negative width or height would raise GL_INVALID_VALUE.
       glViewport(between(rng, -50, 50), between(rng, -50, 50), between(rng, 0, 3000), between(rng, 0, 3000));
     }},
    {"glDepthRange", [](AttribStack&, Rng& rng) { glDepthRange(uniform(rng, 0, 1), uniform(rng, 0, 1)); }},
    {"glMatrixMode",
     [](AttribStack&, Rng& rng) {
       const GLenum modes[] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE};
       glMatrixMode(pick(rng, modes));
     }},
    {"glClipPlane",
     [](AttribStack&, Rng& rng) {
       const GLdouble plane[4] = {uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, -1, 1)};
       glClipPlane(GL_CLIP_PLANE0 + between(rng, 0, OGL_MAX_CLIP_PLANES - 1), plane);
     }},
    {"glEnable, glDisable",
     [](AttribStack&, Rng& rng) {
       // Any capability but the client arrays and the visibility test, which
       // wants a buffer.
       std::vector<GLenum> caps;
       for (const OglCapability& row : _qlOgl_capabilities()) {
         if (groupOfCapability(row.cap) != 0 && row.cap != GL_VISIBILITY_TEST_QL) caps.push_back(row.cap);
       }
       const GLenum cap = caps[between(rng, 0, static_cast<int>(caps.size()) - 1)];
       if (between(rng, 0, 1) != 0) {
         glEnable(cap);
       } else {
         glDisable(cap);
       }
     }},
    {"glAlphaFunc, glBlendFunc, glLogicOp",
     [](AttribStack&, Rng& rng) {
       glAlphaFunc(pick(rng, kCompare), uniform(rng, 0, 1));
       const GLenum factors[] = {GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA};
       glBlendFunc(pick(rng, factors), pick(rng, factors));
       // The sixteen logic operations are consecutive from GL_CLEAR to GL_SET, so an offset of 0
       // to 15 reaches each one.
       glLogicOp(GLenum{GL_CLEAR} + between(rng, 0, 15));
     }},
    {"glClearColor, glColorMask, glClearIndex, glIndexMask",
     [](AttribStack&, Rng& rng) {
       glClearColor(uniform(rng, 0, 1), uniform(rng, 0, 1), uniform(rng, 0, 1), uniform(rng, 0, 1));
       glColorMask(static_cast<GLboolean>(between(rng, 0, 1)), static_cast<GLboolean>(between(rng, 0, 1)),
                   static_cast<GLboolean>(between(rng, 0, 1)), static_cast<GLboolean>(between(rng, 0, 1)));
       glClearIndex(uniform(rng, 0, 300));
       glIndexMask(static_cast<GLuint>(between(rng, 0, 0xFFFF)));
     }},
    {"glDrawBuffer",
     [](AttribStack&, Rng& rng) {
       const GLenum buffers[] = {GL_NONE, GL_FRONT_LEFT, GL_BACK_LEFT, GL_FRONT, GL_BACK, GL_LEFT, GL_FRONT_AND_BACK};
       glDrawBuffer(pick(rng, buffers));
     }},
    {"glHint (a bad target among them)",
     [](AttribStack& t, Rng& rng) {
       const GLenum targets[] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
                                 GL_POLYGON_SMOOTH_HINT,         GL_FOG_HINT,         GL_GENERATE_MIPMAP_HINT,
                                 GL_FOG_HINT + 1};
       // The last target, one above GL_FOG_HINT, is not valid. It tests that a refused setter
       // leaves both the state and the saved entries right.
       const GLenum target = pick(rng, targets);
       glHint(target, GLenum{GL_DONT_CARE} + between(rng, 0, 2));
       // Reading the error here also clears it; otherwise the check after the step would report it
       // as unexpected.
       EXPECT_EQ(t.error(), target == GL_FOG_HINT + 1 ? GLenum{GL_INVALID_ENUM} : GLenum{GL_NO_ERROR});
     }},
    {"glMapGrid1f",
     [](AttribStack&, Rng& rng) { glMapGrid1f(between(rng, 1, 9), uniform(rng, -1, 1), uniform(rng, -1, 1)); }},
    {"glMapGrid2d",
     [](AttribStack&, Rng& rng) {
       glMapGrid2d(between(rng, 1, 9), uniform(rng, -1, 1), uniform(rng, -1, 1), between(rng, 1, 9),
                   uniform(rng, -1, 1), uniform(rng, -1, 1));
     }},
    {"glListBase", [](AttribStack&, Rng& rng) { glListBase(static_cast<GLuint>(between(rng, 0, 1000))); }},
    {"texture state (copied)",
     [](AttribStack& t, Rng& rng) {
       OglTextureState& s = t.source->ogl->texture;
       s.texGen[between(rng, 0, 3)].eyePlane[1] = uniform(rng, -1, 1);
       s.textureParams[between(rng, 0, 2)].minFilter = between(rng, 0, 1) != 0 ? GL_NEAREST : GL_LINEAR;
       s.texEnvMode = between(rng, 0, 1) != 0 ? GL_DECAL : GL_MODULATE;
       s.texEnvColor[2] = uniform(rng, 0, 1);
       EXPECT_EQ(t.copyFromSource(GL_TEXTURE_BIT), TRUE);
     }},
    // Each target binds names of its own (0 or 11 to 13 for 1D, 21 to 23 for
    // 2D, ...), so that no bind is refused; a pop binds the pushed name again,
    // a deleted one as a fresh object.
    {"glBindTexture, glDeleteTextures",
     [](AttribStack&, Rng& rng) {
       const int index = between(rng, 0, 2);
       const int n = between(rng, 0, 3);
       // Index 1 with n = 2 gives the name 22, a 2D texture. The tens keep the targets apart,
       // because a name once bound to one target cannot be bound to another. Name 0 is the default
       // texture of whichever target is bound.
       const GLuint name = n == 0 ? 0 : static_cast<GLuint>(10 * (index + 1) + n);
       // One draw in four deletes instead of binding. The name may be bound or unknown at that
       // moment, and neither is an error; name 0 is ignored by glDeleteTextures.
       if (between(rng, 0, 3) == 0) {
         glDeleteTextures(1, &name);
       } else {
         glBindTexture(kTextureTargets[index], name);
       }
     }},
    {"glTexParameter",
     [](AttribStack&, Rng& rng) {
       const GLenum target = pick(rng, kTextureTargets);
       const GLenum wraps[] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R_EXT};
       const GLenum wrapModes[] = {GL_CLAMP, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER};
       const GLenum minFilters[] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
       // Seven equal chances: the numbers 0 to 5 have cases of their own and 6 falls to the
       // default, the compare operator.
       switch (between(rng, 0, 6)) {
         case 0:
           glTexParameteri(target, pick(rng, wraps), static_cast<GLint>(pick(rng, wrapModes)));
           break;
         case 1:
           glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(pick(rng, minFilters)));
           break;
         case 2:
           glTexParameteri(target, GL_TEXTURE_MAG_FILTER, between(rng, 0, 1) != 0 ? GL_NEAREST : GL_LINEAR);
           break;
         case 3: {
           const GLfloat color[] = {uniform(rng, 0, 1), uniform(rng, 0, 1), uniform(rng, 0, 1), uniform(rng, 0, 1)};
           glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, color);
           break;
         }
         case 4:
           glTexParameterf(target, GL_TEXTURE_PRIORITY, uniform(rng, 0, 1));
           break;
         case 5:
           glTexParameteri(target, between(rng, 0, 1) != 0 ? GL_GENERATE_MIPMAP : GL_TEXTURE_COMPARE_SGIX,
                           between(rng, 0, 1));
           break;
         default:
           glTexParameteri(target, GL_TEXTURE_COMPARE_OPERATOR_SGIX,
                           between(rng, 0, 1) != 0 ? GL_TEXTURE_LEQUAL_R_SGIX : GL_TEXTURE_GEQUAL_R_SGIX);
           break;
       }
     }},
    {"glTexEnv, glTexGen",
     [](AttribStack&, Rng& rng) {
       // S, T, R and Q are consecutive, so the offset picks the coordinate.
       const GLenum coord = GLenum{GL_S} + static_cast<GLenum>(between(rng, 0, 3));
       const GLfloat v[] = {uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, -1, 1)};
       switch (between(rng, 0, 4)) {
         case 0: {
           const GLenum modes[] = {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE};
           glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(pick(rng, modes)));
           const GLfloat color[] = {uniform(rng, 0, 1), uniform(rng, 0, 1), uniform(rng, 0, 1), 1.0f};
           glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color);
           break;
         }
         case 1:
           glTexEnvi(GL_TEXTURE_ENV, OGL_TEXTURE_LIGHTING_MODE, between(rng, 0, 3));
           break;
         case 2:
           // The sphere map is drawn only for S and T: OpenGL refuses it for R and Q, and the
           // error would fail the step.
           glTexGeni(coord, GL_TEXTURE_GEN_MODE,
                     coord <= GL_T && between(rng, 0, 2) == 0
                         ? GL_SPHERE_MAP
                         : (between(rng, 0, 1) != 0 ? GL_EYE_LINEAR : GL_OBJECT_LINEAR));
           break;
         case 3:
           glTexGenfv(coord, GL_OBJECT_PLANE, v);
           break;
         default:
           glTexGenfv(coord, GL_EYE_PLANE, v);
           break;
       }
     }},
    {"glScissor",
     [](AttribStack&, Rng& rng) {
       glScissor(between(rng, -9, 9), between(rng, -9, 9), between(rng, 0, 900), between(rng, 0, 900));
     }},
};

// Of five equal draws one gives the empty mask, one the full mask, one a single group, and two an
// arbitrary mixture. The extremes would hardly ever come out of random bits alone.
GLbitfield randomMask(Rng& rng) {
  switch (between(rng, 0, 4)) {
    case 0:
      return 0;
    case 1:
      return GL_ALL_ATTRIB_BITS;
    case 2:
      // Shifts of 0 to 19 reach exactly the twenty bits of GL_ALL_ATTRIB_BITS, 0x000FFFFF.
      return GLbitfield{1} << between(rng, 0, 19);
    default:
      // The generator gives 32 bits; those above the twenty defined groups are cut off.
      return static_cast<GLbitfield>(rng()) & GL_ALL_ATTRIB_BITS;
  }
}

// Runs the context beside a simple model. The model is a vector of full snapshots, one per push,
// while the driver saves groups only when they change; after each pop the two must agree on every
// group and enable.
TEST_F(AttribStack, APopGivesBackThePushedGroupsAndLeavesTheOthers) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Rng rng(seed);
    struct Pushed {
      GLbitfield mask;
      Snapshot state;
    };
    std::vector<Pushed> stack;
    // Stops at the first failure: from then on context and model may differ, and each later pop
    // would only repeat the same mistake.
    for (int step = 0; step < 1500 && !HasFailure(); ++step) {
      // Out of ten, 0 to 5 call a setter and 6 and 7 push. The rest pop, as does a push drawn when
      // the stack is full. A pop drawn on an empty stack does nothing.
      const int action = between(rng, 0, 9);
      if (action < 6) {
        const Setter& setter = kSetters[between(rng, 0, static_cast<int>(std::size(kSetters)) - 1)];
        SCOPED_TRACE(setter.name);
        setter.call(*this, rng);
        EXPECT_EQ(error(), GLenum{GL_NO_ERROR}) << setter.name;
      } else if (action < 8 && stack.size() < OGL_ATTRIB_DEPTH) {
        const GLbitfield mask = randomMask(rng);
        // The snapshot is taken before glPushAttrib, so a push that itself disturbed the state
        // would show at the matching pop.
        stack.push_back({mask, snapshotOf(*ogl)});
        glPushAttrib(mask);
        EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
      } else if (!stack.empty()) {
        // A copy and not a reference, because the next line destroys the element.
        const Pushed pushed = stack.back();
        stack.pop_back();
        // Taken after the last setter and straight before the pop: it is the state that groups
        // outside the mask have to keep.
        const Snapshot before = snapshotOf(*ogl);
        glPopAttrib();
        EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
        SCOPED_TRACE("the pop at step " + std::to_string(step) + " of mask 0x" + std::to_string(pushed.mask));
        const Snapshot after = snapshotOf(*ogl);
        Snapshot expected = expectedAfterPop(pushed.state, before, pushed.mask);
        // With the colour material on, the tracked material follows the
        // current colour a pop gives back.
        if ((pushed.mask & GL_CURRENT_BIT) != 0 && glIsEnabled(GL_COLOR_MATERIAL)) {
          // The enable is asked for after the pop, when it already has its restored value. Only
          // the lighting values are then accepted as they are; the other groups and all the
          // enables are still compared.
          expected.groups[kLightingGroup] = after.groups[kLightingGroup];
        }
        expectSnapshot(after, expected);
      }
      // Checked after setters and idle steps too, so that nothing but a push or a pop may move the
      // depth.
      EXPECT_EQ(ogl->attribDepth, stack.size());
    }
    // Brings the depth back to 0 for the next seed, whose model starts empty. The other state is
    // carried over, so only the first seed begins from the defaults.
    while (!stack.empty()) {
      glPopAttrib();
      stack.pop_back();
    }
  }
}

// ---------------------------------------------------------------------------
// Cost and order.

// A push and a pop with nothing changed in between call no slot of the device
// module and mark nothing, but for the current values and the materials,
// which a pop always gives to the vertex path anew.
TEST_F(AttribStack, UnchangedStateCostsNothing) {
  struct Case {
    GLbitfield mask;
    Texts texts;  // on the device vertex path
  };
  // The full mask expects both reloads, 1 as for the current values and 2 as for the lighting
  // group, but the two raster position calls only once. The texts are compared in order.
  std::vector<Case> cases = {{0, {}},
                             {GL_ALL_ATTRIB_BITS,
                              {"rasterPos", "finishRasterPos", "reloadCurrentState(1)", "reloadCurrentState(2)"}},
                             {GL_CURRENT_BIT, {"rasterPos", "finishRasterPos", "reloadCurrentState(1)"}},
                             {GL_LIGHTING_BIT, {"rasterPos", "finishRasterPos", "reloadCurrentState(2)"}}};
  // Adds the remaining eighteen bits, each expected to be silent. The last bit, 0x80000, is below
  // the full mask 0xFFFFF, and the next shift ends the loop.
  for (GLbitfield bit = 1; bit < GL_ALL_ATTRIB_BITS; bit <<= 1) {
    if (bit != GL_CURRENT_BIT && bit != GL_LIGHTING_BIT) cases.push_back({bit, {}});
  }
  // The expected texts hold for this path only, so it is set before any case runs.
  context->pcm->vertexPath = PCM_PATH_DEVICE;
  for (const Case& c : cases) {
    SCOPED_TRACE("mask 0x" + std::to_string(c.mask));
    // Marks and recorded calls are both cleared for each case, so that what is counted comes from
    // this one push and pop.
    forgetMarks();
    module().clear();
    glPushAttrib(c.mask);
    glPopAttrib();
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(module().texts(), c.texts);
    // Even the groups that are handed over again mark no change: the reload calls are all they
    // cost.
    EXPECT_EQ(marked(), Codes{});
  }
}

TEST_F(AttribStack, TheFirstSetterSavesTheGroupAndThePopRestoresIt) {
  glPushAttrib(GL_FOG_BIT);
  // The push only notes that the entry owes the group; no fog value is copied yet.
  EXPECT_EQ(entry(0).pendingMask, GLbitfield{GL_FOG_BIT});
  glFogf(GL_FOG_DENSITY, 2.0f);
  // The first setter moves the bit from pending to saved, copying the group before it writes the
  // new density.
  EXPECT_EQ(entry(0).pendingMask, 0u);
  EXPECT_EQ(entry(0).savedMask, GLbitfield{GL_FOG_BIT});
  // The context's own mask is clear once no entry owes the group, so later setters have nothing
  // left to save.
  EXPECT_EQ(ogl->attribPendingMask, 0u);
  glFogf(GL_FOG_DENSITY, 3.0f);
  // The entry must hold the default 1.0. Saving again at the second call would have stored 2.0, a
  // value from after the push.
  EXPECT_EQ(entry(0).fog.fogDensity, 1.0f) << "saved once, at the first change";
  // Drops the marks of the two setters, so that the one mark expected below is the pop's own.
  forgetMarks();
  glPopAttrib();
  EXPECT_EQ(ogl->fog.fogDensity, 1.0f);
  EXPECT_EQ(marked(), Codes{PCM_CHANGE_FOG_RANGE});
}

// Each of these setters, called alone after the push, saves its group
// itself: the pop gives back the value from before.
TEST_F(AttribStack, ASetterCalledAloneSavesItsGroup) {
  struct Case {
    const char* name;
    GLbitfield bit;
    // A plain function pointer is enough, since these lambdas capture nothing.
    void (*change)();
    std::function<Values(const OglContext&)> read;
  };
  const Case cases[] = {
      {"glShadeModel", GL_LIGHTING_BIT, [] { glShadeModel(GL_FLAT); }, QL_READ(c.lighting.model.shadeModel)},
      {"glBlendFunc", GL_COLOR_BUFFER_BIT, [] { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
       QL_READ(c.colorBuffer.blendSrc, c.colorBuffer.blendDst)},
      {"glDepthMask", GL_DEPTH_BUFFER_BIT, [] { glDepthMask(GL_FALSE); }, QL_READ(c.depth.depthWriteMask)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Values before = c.read(*ogl);
    glPushAttrib(c.bit);
    c.change();
    // Guards the last check of the loop: a setter that changed nothing would let the comparison
    // after the pop succeed without any save having been made.
    EXPECT_NE(c.read(*ogl), before) << "the setter changed nothing";
    glPopAttrib();
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(c.read(*ogl), before);
  }
}

// A pop of the pixel modes tells the device module of what it changes back
// (the transfer steps with their mask, the zoom, the read buffer); a pop of
// the grids tells it nothing.
TEST_F(AttribStack, APopOfThePixelModesAndGridsTellsTheModuleWhatChanged) {
  struct Case {
    const char* name;
    GLbitfield bit;
    std::function<void()> change;
    Texts texts;
    Codes marks;
  };
  // Each change starts from the defaults, so the pop has to lead back to them. The row with two
  // steps expects two calls but one mark, because the marks are a set.
  const Case cases[] = {
      {"a scale", GL_PIXEL_MODE_BIT, [] { glPixelTransferf(GL_RED_SCALE, 2.0f); }, {"pixelStateChanged(1)"},
       {PCM_CHANGE_PIXEL_TRANSFER}},
      {"the colour map flag", GL_PIXEL_MODE_BIT, [] { glPixelTransferi(GL_MAP_COLOR, 1); }, {"pixelStateChanged(1)"},
       {PCM_CHANGE_PIXEL_TRANSFER}},
      {"two steps", GL_PIXEL_MODE_BIT,
       [] {
         glPixelTransferi(GL_INDEX_SHIFT, -3);
         glPixelTransferf(GL_DEPTH_BIAS, 0.5f);
       },
       {"pixelStateChanged(1)", "pixelStateChanged(1)"}, {PCM_CHANGE_PIXEL_TRANSFER}},
      {"the zoom", GL_PIXEL_MODE_BIT, [] { glPixelZoom(2.0f, -1.0f); }, {"pixelStateChanged(3)"},
       {PCM_CHANGE_PIXEL_TRANSFER}},
      {"the read buffer", GL_PIXEL_MODE_BIT, [] { glReadBuffer(GL_FRONT); }, {"bufferStateChanged(3)"},
       {PCM_CHANGE_PIXEL_TRANSFER}},
      {"a grid", GL_EVAL_BIT, [] { glMapGrid2f(7, 0.5f, 1.5f, 3, -1.0f, 1.0f); }, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot pushed = snapshotOf(*ogl);
    glPushAttrib(c.bit);
    c.change();
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    const Snapshot before = snapshotOf(*ogl);
    // Cleared between the change and the pop, since the setters inform the module as well and only
    // the pop's calls are to be compared.
    forgetMarks();
    module().clear();
    glPopAttrib();
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    expectSnapshot(snapshotOf(*ogl), expectedAfterPop(pushed, before, c.bit));
    // These two are derived from the transfer values and the zoom. With the defaults back they
    // must read 0 again; otherwise a pixel path would go on treating a step as active.
    EXPECT_EQ(ogl->pixel.transfer.transferOps, 0u);
    EXPECT_EQ(ogl->pixel.transfer.zoomActive, 0u);
    EXPECT_EQ(module().texts(), c.texts);
    EXPECT_EQ(marked(), c.marks);
  }
}

// With both entries owing the group, one change saves it into the inner entry only. The outer
// entry can wait, because the inner pop brings back the very values that were current at the outer
// push.
TEST_F(AttribStack, NestedHintPushesSaveIntoTheTopmostOwer) {
  glPushAttrib(GL_HINT_BIT);
  glPushAttrib(GL_HINT_BIT);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  EXPECT_EQ(entry(1).savedMask, GLbitfield{GL_HINT_BIT}) << "the inner entry";
  EXPECT_EQ(entry(0).pendingMask, GLbitfield{GL_HINT_BIT}) << "the outer entry still owes the group";
  // Restores the group from the inner entry, and the debt of the outer entry counts again: its
  // mask returns to the context, so the next setter saves once more.
  glPopAttrib();
  EXPECT_EQ(ogl->hint.hints[0], GLenum{GL_DONT_CARE});
  EXPECT_EQ(ogl->attribPendingMask, GLbitfield{GL_HINT_BIT}) << "owed again by the outer entry";
  glHint(GL_FOG_HINT, GL_FASTEST);
  EXPECT_EQ(entry(0).savedMask, GLbitfield{GL_HINT_BIT});
  // The hints are indexed from GL_PERSPECTIVE_CORRECTION_HINT: GL_FOG_HINT is four values higher
  // and has index 4.
  EXPECT_EQ(entry(0).hint.hints[4], GLenum{GL_DONT_CARE});
  glPopAttrib();
  EXPECT_EQ(ogl->hint.hints[4], GLenum{GL_DONT_CARE});
  // With the last entry gone nothing may stay owed, or a later setter would look for an entry to
  // save into.
  EXPECT_EQ(ogl->attribPendingMask, 0u);
}

// Only the changed light is restored, with the eye-space values it had, not
// transformed again by the modelview of the pop.
TEST_F(AttribStack, AChangeToOneLightRestoresOnlyThatLight) {
  // With this modelview the light placed at the origin gets the eye-space position (1, 2, 3, 1),
  // which is the value the pop must bring back.
  glTranslatef(1.0f, 2.0f, 3.0f);
  const GLfloat origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glLightfv(GL_LIGHT3, GL_POSITION, origin);
  glPushAttrib(GL_LIGHTING_BIT);
  // The lighting group is saved in parts: the base goes into the entry at the push itself, while
  // the model and the lights stay owed until something changes them.
  EXPECT_EQ(entry(0).savedMask, GLbitfield{GL_LIGHTING_BIT | OGL_ATTRIB_LIGHTING_BASE});
  EXPECT_EQ(entry(0).pendingMask, OGL_ATTRIB_LIGHT_MODEL | OGL_ATTRIB_LIGHTS);
  // With the identity loaded, the position (5, 5, 5, 1) is stored as it is given.
  glLoadIdentity();
  const GLfloat elsewhere[4] = {5.0f, 5.0f, 5.0f, 1.0f};
  glLightfv(GL_LIGHT3, GL_POSITION, elsewhere);
  glLightf(GL_LIGHT3, GL_SPOT_EXPONENT, 7.0f);
  // Leaves a modelview that would show a second transformation: the saved position would come back
  // as (11, 2, 3, 1).
  glTranslatef(10.0f, 0.0f, 0.0f);
  forgetMarks();
  glPopAttrib();
  EXPECT_EQ(values(ogl->lighting.lights[3].position), (Values{1, 2, 3, 1}));
  EXPECT_EQ(ogl->lighting.lights[3].spotExponent, 0.0f);
  // The codes are offset by the light's number, so the set also shows that no other light and no
  // other part of the lighting was marked.
  EXPECT_EQ(marked(), (Codes{PCM_CHANGE_LIGHT_GEOMETRY + 3, PCM_CHANGE_LIGHT_COLOR + 3}));
}

TEST_F(AttribStack, TheDepthGroupRestoresItsEnablesButNotTheStencilTest) {
  GLubyte visibility[4] = {};
  // The visibility test wants a buffer before it can be enabled. This one is local to the test, so
  // the pointer has to be taken out again before the function ends.
  ogl->visibilityBuffer = visibility;
  glPushAttrib(GL_DEPTH_BUFFER_BIT);
  for (GLenum cap : {GL_DEPTH_TEST, GL_OCCLUSION_TEST_HP, GL_VISIBILITY_TEST_QL, GL_STENCIL_TEST}) glEnable(cap);
  // ASSERT, because an enable that was refused would make the checks after the pop succeed for the
  // wrong reason.
  ASSERT_EQ(error(), GLenum{GL_NO_ERROR});
  glPopAttrib();
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_OCCLUSION_TEST_QL));
  EXPECT_FALSE(glIsEnabled(GL_VISIBILITY_TEST_QL));
  // Still on, because its enable belongs to the stencil group, which was not pushed.
  EXPECT_TRUE(glIsEnabled(GL_STENCIL_TEST));
  ogl->visibilityBuffer = nullptr;
}

// The empty push still takes a level and needs its own pop, but it owes nothing, so the changes
// made after it stay.
TEST_F(AttribStack, AnEmptyMaskPushesAnEntryThatRestoresNothing) {
  glPushAttrib(0);
  glEnable(GL_FOG);
  glFogf(GL_FOG_DENSITY, 2.0f);
  EXPECT_EQ(ogl->attribDepth, 1u);
  glPopAttrib();
  EXPECT_EQ(ogl->attribDepth, 0u);
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  EXPECT_EQ(ogl->fog.fogDensity, 2.0f);
}

TEST_F(AttribStack, TheStackRefusesOverflowUnderflowAndAMissingEntry) {
  for (int i = 0; i < OGL_ATTRIB_DEPTH; ++i) glPushAttrib(GL_ALL_ATTRIB_BITS);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  // One push more than the stack holds must be refused without moving the depth; otherwise the
  // pops below would no longer match the accepted pushes.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  EXPECT_EQ(error(), GLenum{GL_STACK_OVERFLOW});
  EXPECT_EQ(ogl->attribDepth, GLuint{OGL_ATTRIB_DEPTH});
  for (int i = 0; i < OGL_ATTRIB_DEPTH; ++i) glPopAttrib();
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  glPopAttrib();
  EXPECT_EQ(error(), GLenum{GL_STACK_UNDERFLOW});
  EXPECT_EQ(ogl->attribDepth, 0u);
  expectErrors([] { glPushAttrib(GL_FOG_BIT); }, GL_NO_ERROR, GL_INVALID_OPERATION);
  expectErrors([] { glPopAttrib(); }, GL_NO_ERROR, GL_INVALID_OPERATION);
  // Of the four calls just tried, one push and one pop were accepted. The two refused with
  // GL_INVALID_OPERATION must leave the depth alone, so it is back at 0.
  EXPECT_EQ(ogl->attribDepth, 0u);

  // A new context, whose first entry cannot be allocated.
  useFormat([](PIXELFORMATDESCRIPTOR&) {});
  // Makes allocations of exactly this size fail. The old context would not do for this, because
  // its entries were already allocated by the pushes above.
  icdtest::CountingHeap::state().failSize = sizeof(OglAttribEntry);
  glPushAttrib(GL_FOG_BIT);
  // Reset directly after the one call under test, so that nothing later fails by accident.
  icdtest::CountingHeap::state().failSize = 0;
  EXPECT_EQ(error(), GLenum{GL_OUT_OF_MEMORY});
  EXPECT_EQ(ogl->attribDepth, 0u);
  // A push that failed must not leave its groups owed: a setter would then try to save into an
  // entry that does not exist.
  EXPECT_EQ(ogl->attribPendingMask, 0u);
  // The failure must not be lasting: once memory is there again, the same level can be pushed.
  glPushAttrib(GL_FOG_BIT);
  EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  EXPECT_EQ(ogl->attribDepth, 1u);
}

// ---------------------------------------------------------------------------
// DrvCopyContext into a context whose entries owe the copied groups: its
// next pop gives back the values of its push, not the copied ones.

// Changes a group of the source context so that it differs from the
// defaults in every part the group saves.
struct CopyRow {
  GLbitfield bit;
  std::function<void(OglContext&)> change;
};
// One row for each of the twenty attribute bits, GL_ENABLE_BIT included. Each value differs from
// the default, since a copy of an equal value could not show whether the group had been saved
// first.
const CopyRow kCopyRows[] = {
    {GL_CURRENT_BIT, [](OglContext& s) { s.current.currentColor[1] = 0.25f; }},
    {GL_POINT_BIT, [](OglContext& s) { s.point.pointSize = 3.0f; }},
    {GL_LINE_BIT, [](OglContext& s) { s.line.lineStipple.repeat = 4; }},
    {GL_POLYGON_BIT, [](OglContext& s) { s.polygon.polygonMode[1] = GL_LINE; }},
    {GL_POLYGON_STIPPLE_BIT, [](OglContext& s) { s.polygonStipple.bits[7] = 0x0F; }},
    {GL_PIXEL_MODE_BIT, [](OglContext& s) { s.pixel.transfer.zoom[1] = -1.0f; }},
    {GL_LIGHTING_BIT,
     [](OglContext& s) {
       // Touches the base, the model and all the lights, because these parts are owed separately
       // and a copy has to save each of them.
       s.lighting.base.colorMaterialFace = GL_BACK;
       s.lighting.model.lightModelAmbient[0] = 0.75f;
       for (OglLight& light : s.lighting.lights) light.quadraticAttenuation = 0.5f;
     }},
    {GL_FOG_BIT, [](OglContext& s) { s.fog.fogEnd = 9.0f; }},
    {GL_DEPTH_BUFFER_BIT, [](OglContext& s) { s.depth.depthFunc = GL_GEQUAL; }},
    {GL_ACCUM_BUFFER_BIT, [](OglContext& s) { s.accum.clearAccum[3] = -1.0f; }},
    {GL_STENCIL_BUFFER_BIT, [](OglContext& s) { s.stencil.stencilRef = 5; }},
    {GL_VIEWPORT_BIT, [](OglContext& s) { s.viewport.depthRange[0] = 0.5f; }},
    {GL_TRANSFORM_BIT, [](OglContext& s) { s.transform.clipPlanes[5][2] = 1.0f; }},
    {GL_ENABLE_BIT, [](OglContext& s) { s.enable.enableWord2 |= OGL_ENABLE2_BLEND; }},
    {GL_COLOR_BUFFER_BIT, [](OglContext& s) { s.colorBuffer.logicOp = GL_XOR; }},
    {GL_HINT_BIT, [](OglContext& s) { s.hint.hints[2] = GL_NICEST; }},
    {GL_EVAL_BIT, [](OglContext& s) { s.eval.mapGrid2.un = 8; }},
    {GL_LIST_BIT, [](OglContext& s) { s.list.listBase = 40; }},
    {GL_TEXTURE_BIT, [](OglContext& s) { s.texture.texEnvColor[0] = 0.5f; }},
    {GL_SCISSOR_BIT, [](OglContext& s) { s.scissor.scissorBox[2] = 17; }},
};

TEST_F(AttribStack, ACopyIntoOwedGroupsLeavesThePushedValuesToThePop) {
  for (const CopyRow& row : kCopyRows) {
    SCOPED_TRACE("bit 0x" + std::to_string(row.bit));
    // The changes pile up in the source context from row to row, but the mask of the copy lets
    // only this row's group through.
    row.change(*source->ogl);
    const Snapshot pushed = snapshotOf(*ogl);
    glPushAttrib(row.bit);
    // The copy takes the part a setter has elsewhere: it overwrites a group the entry has not
    // saved yet, so the saving must happen first.
    ASSERT_EQ(copyFromSource(row.bit), TRUE);
    for (std::size_t i = 0; i < std::size(kGroups); ++i) {
      if (kGroups[i].bit == row.bit) {
        // Shows that the copy really arrived; without it the pop would have nothing to undo. The
        // row for GL_ENABLE_BIT is not checked here, because that bit has no row in kGroups.
        EXPECT_NE(kGroups[i].read(*ogl), pushed.groups[i]) << "copied";
      }
    }
    // Already contains the copied group, so the expected state takes the pushed values for this
    // group and keeps everything else.
    const Snapshot before = snapshotOf(*ogl);
    glPopAttrib();
    expectSnapshot(snapshotOf(*ogl), expectedAfterPop(pushed, before, row.bit));
    EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
  }
}

// DrvCopyContext into the calling thread's current context: what it draws
// next follows the copied values, as the same values set by calls would
// (here the colour of a raster position, lit or not).
TEST_F(AttribStack, ACopyIntoTheCurrentContextDrawsWithTheCopiedValues) {
  // One comparison: the same change made once through a copy from the source context and once
  // through GL calls, with the colour of a raster position as the witness.
  struct Row {
    const char* what;
    GLbitfield mask;
    std::function<void(OglContext&)> source;
    std::function<void()> calls;  // the copied values, set by calls instead
  };
  // The first row changes nothing in the source: lighting is off there, so copying its enables
  // turns lighting off. The second copies lighting and light 0 as on; lighting is already on in
  // the target, so the calls need only enable the light.
  const Row rows[] = {
      {"lighting turned off by the enable group", GL_ENABLE_BIT, [](OglContext&) {},
       [] { glDisable(GL_LIGHTING); }},
      {"light 0 turned on by the lighting group", GL_LIGHTING_BIT,
       [](OglContext& s) {
         s.enable.enableWord1 |= OGL_ENABLE1_LIGHTING;
         s.enable.lightEnableBits |= 0x1;
       },
       [] { glEnable(GL_LIGHT0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.source(*source->ogl);
    std::vector<GLfloat> colours[2];
    // The calls go first and fill colours[0], the reference; the copy fills colours[1].
    for (const bool copied : {false, true}) {
      // A new context with everything to derive, as a make-current leaves it.
      useFormat([](PIXELFORMATDESCRIPTOR&) {});
      _qlPcm_markAllDirty(context);
      glColor4f(0.5f, 0.25f, 0.75f, 1);
      glEnable(GL_LIGHTING);
      // Drawn lit first, so that the context has derived its lighting.
      glRasterPos4f(0, 0, 0, 1);
      if (copied) {
        // The copy comes after a lit raster position, so values derived from the old state exist
        // by now. If the copy did not mark them as changed, the next position would still use
        // them.
        ASSERT_EQ(copyFromSource(row.mask), TRUE);
      } else {
        row.calls();
      }
      // The raster colour is worked out when the position is set, so the effect of the change can
      // be read only after a second position.
      glRasterPos4f(0, 0, 0, 1);
      GLfloat colour[4];
      glGetFloatv(GL_CURRENT_RASTER_COLOR, colour);
      colours[copied ? 1 : 0].assign(colour, colour + 4);
      EXPECT_EQ(error(), GLenum{GL_NO_ERROR});
    }
    // Compared exactly: both contexts should derive the colour from the same values in the same
    // way.
    EXPECT_EQ(colours[1], colours[0]);
  }
}

}  // namespace
