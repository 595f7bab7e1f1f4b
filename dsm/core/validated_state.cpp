// The validated-state writers.
#include "core/validated_state.h"

#include <bit>
#include <cstdint>
#include <span>

#include "core/packet_templates.h"
#include "core/pixel_entries.h"
#include "core/primitive_flush.h"
#include "core/vertex_programs.h"
#include "saturating_int.h"

namespace {

// The top five bits of a header hold the number of data words and the low bits the register:
// 0x48C80380 >> 27 is 9, at register 0xC80380. Changing how many words a writer sends means
// changing its header as well.
constexpr DWORD kNormalMatrixHeader = 0x48C80380;  // nine data words
constexpr DWORD kViewportHeader = 0x20C803C8;      // four data words
constexpr DWORD kDepthRangeHeader = 0x10C803C0;    // two data words
constexpr DWORD kClipPlaneRegisters = 0xC80B90;    // slot k at + 16k
constexpr DWORD kClipPlaneStep = 16;
constexpr DWORD kFourDataWords = 0x20000000;
constexpr DWORD kModelAmbientHeader = 0x18C80E0C;
constexpr DWORD kViewerHeader = 0x18C80E00;
constexpr DWORD kRescaleHeader = 0x08C8077C;

// The per-light groups: register base + 4i for light i, header register |
// form (the count in the top bits, the count less one in bits 15-12: the
// words go to registers 32 bytes apart).
constexpr DWORD kLightColorsWithAmbient = 0xC90000;
// The colour words of one light lie 32 bytes apart, three each for ambient, diffuse and specular,
// so skipping the ambient ones moves the base by 3 * 32 = 0x60. The nine-word group ends at
// 0xC90000 + 9 * 32 = 0xC90120, where the positions begin.
constexpr DWORD kLightColorsWithoutAmbient = 0xC90060;
constexpr DWORD kLightPosition = 0xC90120;
constexpr DWORD kLightSpotDirection = 0xC90180;
constexpr DWORD kLightSpotExponent = 0xC901E0;
constexpr DWORD kLightSpotCutoff = 0xC90200;
constexpr DWORD kLightAttenuation = 0xC90220;
constexpr DWORD kLightSpotExponentInteger = 0xC90280;
constexpr DWORD kLightDirectionVector = 0xC90EA0;
// Nine words give 9 << 27 = 0x48000000 for the count and (9 - 1) << 12 = 0x8000 for the count less
// one; the other forms below are built the same way.
constexpr DWORD kNineWords = 0x48008000;
constexpr DWORD kSixWords = 0x30005000;
constexpr DWORD kThreeWords = 0x18002000;
constexpr DWORD kTwoWords = 0x10001000;
constexpr DWORD kOneWord = 0x08000000;

// geometryModeValue.
constexpr DWORD kGeometryProjective = 0x1;
constexpr DWORD kGeometryLighting = 0x20;
constexpr DWORD kGeometryCullFront = 0x2000000;
constexpr DWORD kGeometryCullBack = 0x4000000;
constexpr DWORD kGeometryClockwise = 0x8000000;
// lightingModeValue.
constexpr DWORD kLightingAmbient = 0x1;
// Two separate bits that are set and cleared together.
constexpr DWORD kLightingTwoSided = 0x8 | 0x2000000;
constexpr DWORD kLightingRescale = 0x20;
constexpr DWORD kLightingNotNormalized = 0x40;
constexpr DWORD kLightingLocalViewer = 0x80;
constexpr DWORD kLightingLocalLights = 0xFF00;
constexpr DWORD kLightingSpotLights = 0xFF0000;
constexpr DWORD kLightingEyeSpace = 0x4000000;
// vertexModeValue.
constexpr DWORD kVertexLights = 0xFF;
constexpr DWORD kVertexAttenuatedLights = 0xFF00;
constexpr DWORD kVertexFlat = 0x100000;
constexpr DWORD kVertexMaterialProperty = 0x1E00000;  // bits 24-21
constexpr DWORD kVertexMaterialBack = 0x2000000;
constexpr DWORD kVertexMaterialFront = 0x4000000;
constexpr int kVertexClipPlaneShift = 29;
// Three bits hold the number of slots in use, so the field can count at most seven planes.
constexpr DWORD kVertexClipPlanes = 0xE0000000;

// maskA and maskB, as far as the shortcuts read them.
constexpr DWORD kMatrices = 0x403;
// The composite matrix (0x1), the modelview matrix (0x2) and the projective flag (0x400), with the
// normal matrix (0x4) added. The shortcut compares the whole mask, so one further bit sends the
// report through the writer table instead.
constexpr DWORD kMatricesAndNormal = 0x407;
constexpr DWORD kLightingEnableOnly = 0x1;
constexpr DWORD kLightEnablesOnly = 0x2;
constexpr DWORD kLightColorsMask = 0x40;
constexpr DWORD kColorMaterialMask = 0x100;

constexpr float kViewportLeftMin = -10.0f;
constexpr float kViewportRightMax = 3000.0f;

// Most writers change only the mode words kept in the record through this; the engine sees the
// change when a later packet carries the whole word.
void setBits(DWORD& word, DWORD bits, bool on) { word = on ? word | bits : word & ~bits; }
DWORD word(float value) { return std::bit_cast<DWORD>(value); }

// A group of 16 floats led by two template words (a filler and the header).
void writeMatrixGroup(DsmPrivateContext* r, int templateWord, const GLfloat* m) {
  // Writes 18 words straight into the command buffer: two template words, then the 16 floats in
  // the order the matrix stores them. The position is stored back only at the end, so nothing else
  // may write to the buffer in between.
  DWORD* at = dsmCallStart(r);
  *at++ = r->packetTemplates[templateWord];
  *at++ = r->packetTemplates[templateWord + 1];
  for (int i = 0; i < 16; ++i) *at++ = word(m[i]);
  r->cmdPtr = at;
}

void writeCompositeMatrix(const DsmState& s) {
  writeMatrixGroup(s.record, QL_TEMPLATE_MATRIX_GROUPS, s.ogl->objectDeviceMatrix.m);
}

void writeModelviewMatrix(const DsmState& s) {
  // Without an eye matrix no packet goes out, and the modelview matrix sent before stays in force.
  if (s.ogl->eyeMatrix == nullptr) return;
  writeMatrixGroup(s.record, QL_TEMPLATE_MATRIX_GROUPS + 2, s.ogl->eyeMatrix->matrix.m);
}

// By columns of the 3 x 3 matrix stored in rows of four.
void writeNormalMatrix(const DsmState& s) {
  // The source has a stride of four, so the first column is elements 0, 4 and 8; elements 3, 7 and
  // 11 are never sent.
  if (s.ogl->normalMatrix == nullptr) return;
  const GLfloat* n = s.ogl->normalMatrix->m;
  dsmWriteCall(s.record, {kNormalMatrixHeader, word(n[0]), word(n[4]), word(n[8]), word(n[1]), word(n[5]), word(n[9]),
                          word(n[2]), word(n[6]), word(n[10])});
}

void writeProjectiveFlag(const DsmState& s) {
  setBits(s.record->geometryModeValue, kGeometryProjective, (s.ogl->derivedFlags & OGL_DERIVED_PROJECTIVE) != 0);
}

void writeEyeSpaceLightingFlag(const DsmState& s) {
  setBits(s.record->lightingModeValue, kLightingEyeSpace, (s.ogl->derivedFlags & OGL_DERIVED_EYE_LIGHTING) != 0);
}

// The edges go out as left, right, top and bottom in the engine's downward rows, each moved by
// half a pixel. A 640 x 480 viewport at the origin gives left -0.5, right 639.5, y0 = 0.5 - 480 =
// -479.5 and y1 = 0.5. The trailing 0 lies beyond the header's four data words.
void writeViewport(const DsmState& s) {
  const OglViewport& v = s.ogl->viewport;
  const float x = static_cast<float>(v.x) - 0.5f;
  float left = x;
  float right = static_cast<float>(v.width) + x;
  // The sum is taken in 64 bits, because y plus height may exceed a 32-bit integer.
  const float y0 = 0.5f - static_cast<float>(static_cast<long long>(v.y) + v.height);
  const float y1 = 0.5f - static_cast<float>(v.y);
  // Only the horizontal edges are limited. The right edge was worked out from the unlimited x, so
  // limiting the left one does not move it: x = -100 with width 640 gives left -10 and right
  // 539.5.
  if (left < kViewportLeftMin) left = kViewportLeftMin;
  if (right > kViewportRightMax) right = kViewportRightMax;
  dsmWriteCall(s.record, {kViewportHeader, word(left), word(right), word(y0), word(y1), 0});
}

void writeCullFace(const DsmState& s) {
  DWORD& g = s.record->geometryModeValue;
  // Both bits are cleared first, so that disabling culling or changing the face leaves no bit of
  // the earlier setting behind.
  g &= ~(kGeometryCullFront | kGeometryCullBack);
  if ((s.ogl->enable.enableWord1 & OGL_ENABLE1_CULL_FACE) == 0) return;
  switch (s.ogl->polygon.cullFaceMode) {
    case GL_FRONT:
      g |= kGeometryCullFront;
      break;
    case GL_BACK:
      g |= kGeometryCullBack;
      break;
    case GL_FRONT_AND_BACK:
      g |= kGeometryCullFront | kGeometryCullBack;
      break;
    default:
      break;
  }
}

void writeFrontFace(const DsmState& s) {
  setBits(s.record->geometryModeValue, kGeometryClockwise, s.ogl->polygon.frontFace == GL_CW);
}

void writeDepthRange(const DsmState& s) {
  const GLfloat nearValue = s.ogl->viewport.depthRange[0];
  const GLfloat farValue = s.ogl->viewport.depthRange[1];
  // GL allows a near value above the far one, but the limits go out in ascending order: a range of
  // 1 to 0 is sent as 0 and depthMax. Equal values also take the reversed branch, with the same
  // result either way.
  const bool reversed = !(farValue > nearValue);
  const double lo = reversed ? farValue : nearValue;
  const double hi = reversed ? nearValue : farValue;
  // The products are formed in double and narrowed once, which keeps the rounding of large depth
  // values to a single step.
  const double depthMax = s.record->depthMax;
  dsmWriteCall(s.record, {kDepthRangeHeader, word(static_cast<float>(lo * depthMax)),
                          word(static_cast<float>(hi * depthMax)), 0});
}

// The enabled planes fill the hardware's slots from slot 0.
void writeClipPlanes(const DsmState& s) {
  // Enabled planes are packed without gaps, so a slot number is not a plane number. With planes 1
  // and 4 enabled, plane 1 goes to 0xC80B90 and plane 4 to 0xC80BA0, and the count field becomes 2
  // << 29 = 0x40000000.
  DWORD slot = 0;
  for (int i = 0; i < OGL_MAX_CLIP_PLANES; ++i) {
    if ((s.ogl->enabledClipPlanes >> i & 1) == 0) continue;
    const GLfloat* p = s.ogl->deviceClipPlanes[i];
    dsmWriteCall(s.record, {(kClipPlaneRegisters + kClipPlaneStep * slot) | kFourDataWords, word(p[0]), word(p[1]),
                            word(p[2]), word(p[3]), 0});
    ++slot;
  }
  DWORD& v = s.record->vertexModeValue;
  // The count covers slots 0 to slot - 1. Planes disabled since the last report are not erased
  // from their registers; they just fall outside the count.
  v = (v & ~kVertexClipPlanes) | slot << kVertexClipPlaneShift;
}

void writeMatrices(const DsmState& s) {
  writeCompositeMatrix(s);
  writeProjectiveFlag(s);
  writeModelviewMatrix(s);
  // The projective flag changed only the record's copy, so the mode word must follow here: this
  // shortcut can end the report before the general mode packet is reached.
  dsmWriteCall(s.record, {QL_GEOMETRY_MODE_HEADER, s.record->geometryModeValue});
}

void writeMatricesAndNormal(const DsmState& s) {
  writeCompositeMatrix(s);
  writeProjectiveFlag(s);
  writeModelviewMatrix(s);
  writeNormalMatrix(s);
  // The lighting mode goes out as it stands; none of the four writers above changes it.
  dsmWriteCall(s.record, {QL_GEOMETRY_MODE_HEADER, s.record->geometryModeValue, QL_LIGHTING_MODE_HEADER,
                          s.record->lightingModeValue});
}

void writeLightingEnable(const DsmState& s) {
  setBits(s.record->geometryModeValue, kGeometryLighting, (s.ogl->enable.enableWord1 & OGL_ENABLE1_LIGHTING) != 0);
  // Raised whichever way lighting was switched, not only when it is turned on.
  s.di->stateFlags |= QL_STATE_BLEND_REGISTERS;
}

void sendLightingEnable(const DsmState& s) {
  writeLightingEnable(s);
  dsmWriteCall(s.record, {QL_GEOMETRY_MODE_HEADER, s.record->geometryModeValue});
}

void writeLightEnables(const DsmState& s) {
  DWORD& v = s.record->vertexModeValue;
  // Bit i of the low byte enables light i; the other fields of the word are kept, since other
  // writers own them.
  v = (v & ~kVertexLights) | (s.ogl->enabledLightMask & kVertexLights);
}

void sendLightEnables(const DsmState& s) {
  writeLightEnables(s);
  DsmPrivateContext* r = s.record;
  // The shortcut for a report of light enables alone. It sends the complete vertex mode word, so
  // the cached fields of the other writers must be current in the record.
  dsmWriteCall(r, {QL_GEOMETRY_RESET_HEADER, 0, r->vertexModeHeader, r->vertexModeValue, 0, 0});
}

void writeLightModelAmbient(const DsmState& s) {
  const OglLightModel& model = s.ogl->lighting.model;
  const GLfloat* a = model.lightModelAmbient;
  dsmWriteCall(s.record, {kModelAmbientHeader, word(a[0]), word(a[1]), word(a[2])});
  // The ambient colour has already gone out as a packet, while the two-sided setting waits in the
  // record for the mode words at the end of the report.
  setBits(s.record->lightingModeValue, kLightingTwoSided, model.lightModelTwoSide != 0);
}

void writeLocalViewer(const DsmState& s) {
  setBits(s.record->lightingModeValue, kLightingLocalViewer, s.ogl->lighting.model.lightModelLocalViewer != 0);
  const GLfloat* v = s.ogl->lightingViewer;
  // The viewer vector is sent with a local viewer and without one; only the mode bit tells the two
  // apart.
  dsmWriteCall(s.record, {kViewerHeader, word(v[0]), word(v[1]), word(v[2])});
}

void writeShadeModel(const DsmState& s) {
  setBits(s.record->vertexModeValue, kVertexFlat, s.ogl->lighting.model.shadeModel == GL_FLAT);
  dsmSetQuadCodes(s);
}

// One per-light group of three words.
void writeLightVector(DsmPrivateContext* r, DWORD base, int light, float x, float y, float z) {
  // Light i uses the registers at base + 4i, and its words step by 32 bytes, the space of eight
  // lights. The position of light 3 starts at 0xC90120 + 12 = 0xC9012C, which makes the header
  // 0x18C9212C.
  dsmWriteCall(r, {(base + 4 * static_cast<DWORD>(light)) | kThreeWords, word(x), word(y), word(z)});
}

// Only lights marked in changedLightGeometry are sent, and for each the masks choose the groups: a
// spot direction for a spot light, a half vector for a light at infinity, and attenuation where
// the light is attenuated. A group that does not apply keeps its old register contents.
void writeLightGeometry(const DsmState& s) {
  const OglContext* ogl = s.ogl;
  for (int i = 0; i < OGL_MAX_LIGHTS; ++i) {
    const DWORD bit = DWORD{1} << i;
    if ((ogl->changedLightGeometry & bit) == 0) continue;
    const OglLightDerived& d = ogl->lightDerived[i];
    DsmPrivateContext* r = s.record;
    // A light at infinity goes with its direction as given, whose length
    // counts where a vertex at infinity sees it.
    const GLfloat* position = (ogl->localLightMask & bit) != 0 ? d.position : ogl->lightDirections[i];
    writeLightVector(r, kLightPosition, i, position[0], position[1], position[2]);
    if ((ogl->spotLightMask & bit) != 0) {
      // The direction is negated in the packet only; lightDerived keeps its own sign.
      writeLightVector(r, kLightSpotDirection, i, -d.spotDirection[0], -d.spotDirection[1], -d.spotDirection[2]);
    }
    if ((ogl->localLightMask & bit) == 0) {
      writeLightVector(r, kLightDirectionVector, i, d.halfVector[0], d.halfVector[1], d.halfVector[2]);
    }
    if ((ogl->attenuatedLightMask & bit) != 0) {
      writeLightVector(r, kLightAttenuation, i, d.constantAttenuation, d.linearAttenuation, d.quadraticAttenuation);
    }
  }
}

// A spot light's exponent and cut-off: an integral exponent as three
// one-word groups, else the two-word group.
void writeSpotValues(const DsmState& s, int i) {
  DsmPrivateContext* r = s.record;
  const auto offset = 4 * static_cast<DWORD>(i);
  const float e = s.ogl->lighting.lights[i].spotExponent;
  const DWORD cutoff = word(s.ogl->lightDerived[i].spotCosCutoff);
  const std::int32_t whole = qlSaturatingInt32(e);
  // An exponent of 10 equals its integer and goes out as a float, as an integer and with the
  // cut-off, in three groups. No integer equals 10.5, so that goes as one two-word group, whose
  // second word lands 32 bytes on, at the cut-off register; the integer register is then not
  // written. Double holds both operands exactly, so the test has no rounding of its own.
  if (static_cast<double>(whole) == static_cast<double>(e)) {
    dsmWriteCall(r, {(kLightSpotExponent + offset) | kOneWord, word(e)});
    dsmWriteCall(r, {(kLightSpotExponentInteger + offset) | kOneWord, static_cast<DWORD>(whole)});
    dsmWriteCall(r, {(kLightSpotCutoff + offset) | kOneWord, cutoff});
  } else {
    dsmWriteCall(r, {(kLightSpotExponent + offset) | kTwoWords, word(e), cutoff});
  }
}

void writeLightColors(const DsmState& s) {
  const OglContext* ogl = s.ogl;
  DsmPrivateContext* r = s.record;
  for (int i = 0; i < OGL_MAX_LIGHTS; ++i) {
    const DWORD bit = DWORD{1} << i;
    if ((ogl->changedLightColors & bit) == 0) continue;
    const OglLight& light = ogl->lighting.lights[i];
    const auto offset = 4 * static_cast<DWORD>(i);
    const GLfloat* a = light.ambient;
    const GLfloat* d = light.diffuse;
    const GLfloat* sp = light.specular;
    // The test looks at the ambient colours of all lights, not just this one: as soon as one light
    // has an ambient colour, every changed light sends nine words, its own ambient included.
    if (ogl->ambientLightMask != 0) {
      dsmWriteCall(r, {(kLightColorsWithAmbient + offset) | kNineWords, word(a[0]), word(a[1]), word(a[2]), word(d[0]),
                       word(d[1]), word(d[2]), word(sp[0]), word(sp[1]), word(sp[2])});
    } else {
      dsmWriteCall(r, {(kLightColorsWithoutAmbient + offset) | kSixWords, word(d[0]), word(d[1]), word(d[2]),
                       word(sp[0]), word(sp[1]), word(sp[2])});
    }
    // The spot words travel with the colours, so a light whose colours did not change gets none
    // here; writeWhatTheMasksLeft makes up for that.
    if ((ogl->spotLightMask & bit) != 0) writeSpotValues(s, i);
  }
}

// What copying the masks leaves behind. A light that turned into a spot
// light with its colours unchanged has had no spot words (writeLightColors
// sends them only with the colours). And when the last
// ambient colour goes, the six-word colour groups leave that light's
// ambient words as they were, which the next light with an ambient colour
// would bring back into the sum: they are cleared.
void writeWhatTheMasksLeft(const DsmState& s, DWORD sentLightingMode, DWORD maskB) {
  const OglContext* ogl = s.ogl;
  // The changed colours count only if writeLightColors ran in this report, that is, if maskB had
  // its bit.
  const DWORD coloured = (maskB & kLightColorsMask) != 0 ? ogl->changedLightColors : 0;
  const DWORD sentSpots = (sentLightingMode & kLightingSpotLights) >> 16;
  // The lights that are spots now, were not in the mode word before the masks were copied, and got
  // no spot words with their colours. With light 0 a spot before, spotLightMask 0x5 and no colours
  // changed, 0x5 & ~0x1 leaves 0x4, so light 2 is sent.
  const DWORD newSpots = ogl->spotLightMask & 0xFF & ~sentSpots & ~coloured;
  const bool ambientGone = (sentLightingMode & kLightingAmbient) != 0 && ogl->ambientLightMask == 0;
  for (int i = 0; i < OGL_MAX_LIGHTS; ++i) {
    const DWORD bit = DWORD{1} << i;
    if ((newSpots & bit) != 0) writeSpotValues(s, i);
    if (ambientGone && (coloured & bit) != 0) {
      const GLfloat* a = ogl->lighting.lights[i].ambient;
      // The nine-word base with a three-word count reaches just the ambient registers, so the
      // diffuse and specular words already sent stay untouched.
      writeLightVector(s.record, kLightColorsWithAmbient, i, a[0], a[1], a[2]);
    }
  }
}

void writeNormalScaling(const DsmState& s) {
  DWORD& l = s.record->lightingModeValue;
  // This bit has the opposite sense to the derived flag: it is set when normals are not
  // normalized.
  setBits(l, kLightingNotNormalized, (s.ogl->derivedFlags & OGL_DERIVED_NORMALIZE) == 0);
  setBits(l, kLightingRescale, (s.ogl->derivedFlags & OGL_DERIVED_RESCALE) != 0);
  // The factor is sent only while rescaling is on; otherwise the register keeps its old value with
  // the mode bit clear.
  if ((l & kLightingRescale) != 0) dsmWriteCall(s.record, {kRescaleHeader, word(s.ogl->rescaleFactor)});
}

// The colour-material properties: the bits 24-21 of vertexModeValue and the
// value the immediate colour entries read.
struct MaterialProperty {
  GLenum property;
  DWORD bits;
  DWORD value;
};
// The combined entry is the union of the two single ones: 0x1000000 | 0x800000 = 0x1800000, and 1
// | 2 = 3.
constexpr MaterialProperty kMaterialProperties[] = {
    {GL_AMBIENT, 0x1000000, 1},
    {GL_DIFFUSE, 0x800000, 2},
    {GL_SPECULAR, 0x400000, 4},
    {GL_EMISSION, 0x200000, 8},
    {GL_AMBIENT_AND_DIFFUSE, 0x1800000, 3},
};

// A writer runs once if at least one of its bits is in the mask, so a writer with two bits, such
// as 0x30 for the cull face, is not repeated when both are set.
struct Writer {
  DWORD bits;
  DsmStateWriter writer;
};
// maskA, in the order the writers run.
constexpr Writer kGeometryWriters[] = {
    {0x1, writeCompositeMatrix}, {0x400, writeProjectiveFlag}, {0x800, writeEyeSpaceLightingFlag},
    {0x2, writeModelviewMatrix}, {0x4, writeNormalMatrix},     {0x8, writeViewport},
    {0x30, writeCullFace},       {0x40, writeFrontFace},       {0x200, writeDepthRange},
    {0x180, writeClipPlanes},
};
// maskB, in the order the writers run.
constexpr Writer kLightingWriters[] = {
    {0x1, writeLightingEnable}, {0x2, writeLightEnables},   {0x4, writeLightModelAmbient},
    {0x8, writeLocalViewer},    {0x10, writeShadeModel},    {0x20, writeLightGeometry},
    {kLightColorsMask, writeLightColors},   {0x80, writeNormalScaling}, {kColorMaterialMask, dsmWriteColorMaterial},
};

// The table order decides the packet order, whatever bits are set; mask bits that no entry names
// have no effect here.
void runWriters(const DsmState& s, std::span<const Writer> writers, DWORD mask) {
  for (const Writer& w : writers) {
    if ((mask & w.bits) != 0) w.writer(s);
  }
}

// The light masks that every lighting report brings up to date.
void copyLightMasks(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  const OglContext* ogl = s.ogl;
  // Each mask is cut to eight bits before it is shifted, so it cannot spill into the neighbouring
  // field. A spot mask of 0x5 and a local mask of 0x7 give 0x50700 in the lighting mode word.
  r->vertexModeValue = (r->vertexModeValue & ~kVertexAttenuatedLights) | (ogl->attenuatedLightMask & 0xFF) << 8;
  r->lightingModeValue = (r->lightingModeValue & ~(kLightingSpotLights | kLightingLocalLights)) |
                         (ogl->spotLightMask & 0xFF) << 16 | (ogl->localLightMask & 0xFF) << 8;
  setBits(r->lightingModeValue, kLightingAmbient, ogl->ambientLightMask != 0);
}

}  // namespace

namespace {

// Brings the face flags, the property bits and the two per-face values in line with the
// colour-material state. Tracking GL_DIFFUSE on the front face sets 0x4000000 and 0x800000, makes
// colorMaterialFront 2 and clears colorMaterialBack.
void followColour(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  const OglLightingBase& base = s.ogl->lighting.base;
  DWORD& v = r->vertexModeValue;
  if ((s.ogl->enable.enableWord1 & OGL_ENABLE1_COLOR_MATERIAL) == 0) {
    // The property bits 24-21 stay as they were; with both face flags clear, the values of both
    // faces are 0.
    v &= ~(kVertexMaterialFront | kVertexMaterialBack);
    r->colorMaterialFront = 0;
    r->colorMaterialBack = 0;
    return;
  }
  const MaterialProperty* property = nullptr;
  for (const MaterialProperty& p : kMaterialProperties) {
    if (p.property == base.colorMaterialParam) property = &p;
  }
  // An unlisted property leaves the flags and the values as the previous report set them.
  if (property == nullptr) return;
  switch (base.colorMaterialFace) {
    case GL_FRONT:
      v = (v | kVertexMaterialFront) & ~kVertexMaterialBack;
      r->colorMaterialBack = 0;
      break;
    case GL_BACK:
      v = (v | kVertexMaterialBack) & ~kVertexMaterialFront;
      r->colorMaterialFront = 0;
      break;
    case GL_FRONT_AND_BACK:
      v |= kVertexMaterialFront | kVertexMaterialBack;
      break;
    default:
      break;
  }
  // There is one property field for both faces, so it is replaced as a whole; the faces differ
  // only in their flags and values.
  v = (v & ~kVertexMaterialProperty) | property->bits;
  if ((v & kVertexMaterialFront) != 0) r->colorMaterialFront = property->value;
  if ((v & kVertexMaterialBack) != 0) r->colorMaterialBack = property->value;
}

}  // namespace

void dsmWriteColorMaterial(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  // followColour overwrites both values, so the old ones are read first; the call after it gets
  // them beside the new ones in the record.
  const DWORD front = r->colorMaterialFront;
  const DWORD back = r->colorMaterialBack;
  followColour(s);
  dsmKeepLastTrackedColour(*r, front, back);
}

// Turns a report of changed state into packets. Exact matches of a few common masks take shortcuts
// that send their own mode words; other reports run the writer tables, which update the record,
// and the mode words follow. Each path that writes packets finishes with dsmEndBatch.
void _qlTalvorDSM_stateValidated(DWORD maskA, DWORD maskB) {
  DsmState s;
  if (!dsmCurrentState(s)) return;
  DsmPrivateContext* r = s.record;
  // The masks are gathered with OR before the shortcuts zero them, so the record keeps everything
  // reported, however it was sent.
  r->dirtyGroups |= QL_DIRTY_VALIDATED;
  r->dirtyValidated[0] |= maskA;
  r->dirtyValidated[1] |= maskB;

  if (maskA == kMatrices || maskA == kMatricesAndNormal) {
    if (maskA == kMatrices) {
      writeMatrices(s);
    } else {
      writeMatricesAndNormal(s);
    }
    // The geometry part is done. A remaining maskB still goes through the lighting steps below,
    // where a zero maskA runs no geometry writer.
    maskA = 0;
    if (maskB == 0) {
      dsmEndBatch(r);
      return;
    }
  }
  if (maskB == kLightingEnableOnly || maskB == kLightEnablesOnly) {
    if (maskB == kLightingEnableOnly) {
      sendLightingEnable(s);
    } else {
      sendLightEnables(s);
    }
    maskB = 0;
    if (maskA == 0) {
      dsmEndBatch(r);
      return;
    }
  }

  runWriters(s, kGeometryWriters, maskA);
  if (maskB != 0) {
    // Taken before copyLightMasks replaces the spot and ambient bits. Read any later, it would
    // equal the new masks, and no new spot light or vanished ambient colour would be found.
    const DWORD sentLightingMode = r->lightingModeValue;
    copyLightMasks(s);
    runWriters(s, kLightingWriters, maskB);
    // Runs after the writers, so that the ambient words it sends follow the six-word colour
    // groups.
    writeWhatTheMasksLeft(s, sentLightingMode, maskB);
  }
  // The mode words go last because the writers above change them in the record; sent earlier, they
  // would carry the previous state.
  dsmWriteCall(r, {QL_GEOMETRY_MODE_HEADER, r->geometryModeValue, QL_LIGHTING_MODE_HEADER, r->lightingModeValue,
                   r->vertexModeHeader, r->vertexModeValue, 0, 0});
  if ((maskB & kColorMaterialMask) != 0) {
    dsmWriteCall(r, {QL_GEOMETRY_CLEAR_HEADERS[0], 0, QL_GEOMETRY_CLEAR_HEADERS[1], 0, QL_GEOMETRY_CLEAR_HEADERS[2], 0,
                     QL_GEOMETRY_CLEAR_HEADERS[3], 0});
    // The material programs skip what the colour followed when they were
    // built, as after the lighting notification.
    _qlTalvorDSM_dropMaterialPrograms();
  }
  // Closes the batch for the general path; the shortcuts that return early have closed theirs
  // already.
  dsmEndBatch(r);
}
