// The raster-position and pixel slots (see pixel_entries.h).
#include "core/pixel_entries.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "core/command_buffer.h"
#include "core/deferred_validation.h"
#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/fragment_ops.h"
#include "core/operation_modes.h"
#include "core/pixel_hw_stages.h"
#include "core/pixel_planner.h"
#include "core/selection_words.h"
#include "core/state_writers.h"
#include "core/vertex_programs.h"
#include "depth_values.h"
#include "icd/icd_context.h"
#include "saturating_int.h"
#include "texture/texture_sampling.h"
#include "texture/texture_unit.h"

namespace {

// The layout code is a six-bit field in bits 16 to 21 of writeModeValue: a value of 0x00040000
// gives layout 4.
constexpr int kLayoutShift = 16;
constexpr DWORD kLayoutMask = 0x3F;
constexpr DWORD kRasterIndexHeader = 0x08900148;
constexpr DWORD kRasterColorHeader = 0x20900140;
constexpr DWORD kRasterFogHeader = 0x08A0015C;
constexpr DWORD kPixelControlIndex = 0x1B1B1B1B;
// The write mask register, and the stencil write mask's bits of the
// depth-and-stencil mask word.
constexpr DWORD kWriteMaskHeader = 0x08A0084C;
constexpr DWORD kStencilWriteBits = 0xFF;
// This bit has two uses: in feedback word 0 it says the colour came with an alpha, in words 1 and
// 2 that the front or back shininess is an integer and not a float.
constexpr DWORD kFeedbackFlag = 0x2;
constexpr DWORD kOverlayIndexMask = 0xF;
// The stateFlags bit that says an operation type is owed (its own bit in
// the operation-mode table: bit 8 for type 1, bit 9 for type 2, ...).
constexpr DWORD modeOwed(INT type) { return 0x100u << (type - 1); }
// Bytes a direct copy needs beyond the used part of the buffer.
constexpr std::ptrdiff_t kBltRoom = 40;
// Bytes at the end of the command buffer that a direct copy never counts as free.
constexpr std::ptrdiff_t kBufferReserve = 128;
// The largest temporary image glCopyPixels will ask for: its byte count must fit a DWORD.
constexpr std::uint64_t kMaxTemporary = std::numeric_limits<DWORD>::max();
constexpr DWORD kTexturedRemf = REMF_TEXTURE_1D | REMF_TEXTURE_2D | REMF_TEXTURE_3D;
// Texel format codes whose alpha GL_BLEND mixes with the environment colour's alpha; with the
// other formats the texel's alpha multiplies the fragment's.
constexpr GLenum kBlendAlphaFormats[] = {9, 10};

// Words of the vertex feedback.
enum : int {
  // Word offsets into the feedback block. A material takes 14 words, so the back one starts at 15
  // + 14 = 29; storeMaterial relies on both having the same inner order.
  kFlags0 = 0,
  kFlags1 = 1,
  kFlags2 = 2,
  kColor = 3,
  kAlpha = 6,
  kNormal = 7,
  kTexCoord = 10,
  kEdgeFlag = 14,
  kFrontMaterial = 15,
  kBackMaterial = 29,
};

// The bits are taken as they are, with no numeric conversion: 0x3F800000 becomes 1.0.
float floatOf(DWORD word) { return std::bit_cast<float>(word); }
DWORD wordOf(float value) { return std::bit_cast<DWORD>(value); }

DWORD layoutOf(const DsmPrivateContext& record) { return (record.writeModeValue >> kLayoutShift) & kLayoutMask; }
bool colorIndexVisual(const DsmPrivateContext& record) { return record.visualType == QL_VISUAL_COLOR_INDEX; }

// A channel 0..1 (or an index) scaled, plus 0.5, truncated to 8 bits.
DWORD byteOf(float value, float scale) { return qlSaturatingUint32(value * scale + 0.5f) & 0xFF; }

// Alpha goes to the top byte, then red, green and blue. With all scales 255 the colour (1, 0.5, 0,
// 1) becomes 0xFFFF8000.
DWORD argbWord(const float* c, const float* scale) {
  return byteOf(c[3], scale[3]) << 24 | byteOf(c[0], scale[0]) << 16 | byteOf(c[1], scale[1]) << 8 |
         byteOf(c[2], scale[2]);
}

// The entry points run this before they read fields that validation derives, such as the layout or
// the viewport's half sizes; with no dirty group it costs one test.
void validateIfDirty(const DsmPrivateContext& record) {
  if (record.dirtyGroups != 0) _qlTalvorDSM_validate(-1, nullptr);
}

// One material face from feedback words (ambient rgb, diffuse rgba,
// specular rgb, emission rgb, shininess) and the alphas kept apart; a
// property the colour material follows (`followed`: 1 ambient, 4 specular,
// 8 emission) has the current colour's alpha, as the board's words have its
// red, green and blue; an ambient alpha that is the diffuse alpha the board
// holds (`ambientFromDiffuse`) is taken from the diffuse word.
void storeMaterial(PcmMaterial& m, const DWORD* words, bool integerShininess, const float* alphas, int face,
                   DWORD followed, float colourAlpha, bool ambientFromDiffuse) {
  for (int c = 0; c < 3; ++c) {
    m.ambient[c] = floatOf(words[c]);
    m.diffuse[c] = floatOf(words[3 + c]);
    m.specular[c] = floatOf(words[7 + c]);
    m.emission[c] = floatOf(words[10 + c]);
  }
  // The diffuse alpha has to be stored before the ambient one, which may be copied from it on the
  // next line.
  m.diffuse[3] = floatOf(words[6]);
  // Following the colour wins over the diffuse alpha, and that wins over the kept value. The kept
  // alphas lie in pairs, front then back: ambient at 0 and 1, specular at 2 and 3, emission at 4
  // and 5.
  m.ambient[3] = (followed & 1) != 0 ? colourAlpha : ambientFromDiffuse ? m.diffuse[3] : alphas[0 + face];
  m.specular[3] = (followed & 4) != 0 ? colourAlpha : alphas[2 + face];
  m.emission[3] = (followed & 8) != 0 ? colourAlpha : alphas[4 + face];
  // An integer shininess is converted by value, a float one by its bits; reading one as the other
  // would give a wildly different exponent.
  m.shininess = integerShininess ? static_cast<float>(static_cast<std::int32_t>(words[13])) : floatOf(words[13]);
}

// The current colour's alpha in the vertex feedback: 1 unless word 0 says
// the colour came with one.
float feedbackAlpha(const DWORD* feedback) {
  return (feedback[kFlags0] & kFeedbackFlag) != 0 ? floatOf(feedback[kAlpha]) : 1.0f;
}

// The six kept indexes are three for the front face followed by three for the back.
void storeColorIndexes(const DsmPrivateContext& record, OglContext& ogl) {
  for (int i = 0; i < 3; ++i) {
    ogl.lighting.base.frontMaterial.colorIndexes[i] = record.materialColorIndexes[i];
    ogl.lighting.base.backMaterial.colorIndexes[i] = record.materialColorIndexes[3 + i];
  }
}

// With the soft image overlay only the low four bits of the index count, so index 18 is stored as
// 2.
GLint overlayIndex(const DsmPrivateContext& record, float index) {
  GLint i = qlSaturatingInt32(index);
  if ((record.featureFlags & QL_FEATURE_SOFT_IMAGE_OVERLAY) != 0) i &= kOverlayIndexMask;
  return i;
}

// The fog factor of the raster position into the fragment.
void rasterFogFactor(DsmPrivateContext& record, const DiPublicContext& di, DsmPixelWalk& walk) {
  // Without a callback the factor is 1, which in GL's fog equation leaves the colour unfogged. The
  // fragment's values point into the caller's walk, so they may be read only while that walk
  // lives.
  walk.values[DSM_SPAN_FOG] = di.rasterPosFogFactor != nullptr ? di.rasterPosFogFactor() : 1.0f;
  record.fragment.values = walk.values;
  dsmFragmentFogFactor(record, record.fragment);
}

void writeFogFactor(DsmPrivateContext& record) {
  // Takes the factor that rasterFogFactor left in the fragment, so that has to run first. It is
  // sent in 255ths, rounded: 0.5 gives 128.
  dsmWriteGroup1(&record, QL_CMD_RASTER_FOG, qlSaturatingUint32(record.fragment.fogFactor * 255.0f + 0.5f));
}

void writeTexel(DsmPrivateContext& record) {
  // With no sampled texel the register gets zero in all channels, whereas dsmRasterTextureEnv
  // takes opaque white in the same case.
  static constexpr float kZero[4] = {};
  const float* texel = record.texelColor != nullptr ? record.texelColor : kZero;
  dsmWriteGroup1(&record, QL_CMD_RASTER_TEXEL, argbWord(texel, record.channelScale));
}

// The raster index register of the vertex unit by the layout code.
DWORD rasterIndexWord(const DsmPrivateContext& record) {
  static constexpr int kIndexShift[3] = {22, 18, 14};
  const DWORD layout = layoutOf(record);
  // Layouts 0, 1 and 2 want the index moved up by 22, 18 and 14 bits, the others want it as it is.
  // Index 5 in layout 0 becomes 0x01400000.
  return static_cast<DWORD>(record.rasterIndexValue) << (layout <= 2 ? kIndexShift[layout] : 0);
}

void recordError(const DiPublicContext* di, GLenum code) {
  if (di != nullptr && di->setError != nullptr) di->setError(code);
}

// Signed 16.16 fixed point, rounded to nearest. The floor makes negative values round the same way
// as positive ones: 1.5 gives 98304 and -0.25 gives -16384.
INT fixed16(double v) { return qlSaturatingInt32(std::floor(v * 65536.0 + 0.5)); }

// A raster position's window coordinate, in double from its normalised
// device coordinate. The matrices and the device coordinate come rounded to
// float, so a position given at an integer window coordinate arrives a hair
// off it (under glOrtho(0, 400, ...) on 400 pixels x 94 gives 93.9999924,
// and a bitmap there lands a column left); a result within GL's tolerance
// of a whole number, a part in 2^16 of the viewport's half size, is that
// number.
double rasterWindow(float ndc, float half, INT origin) {
  const double v = (static_cast<double>(ndc) + 1.0) * static_cast<double>(half) + origin;
  const double whole = std::nearbyint(v);
  // For a viewport 400 wide, half is 200 and the tolerance about 0.003, so 93.9999924 becomes 94
  // while 93.99 stays. The absolute value keeps the tolerance positive whatever the sign of half.
  return std::fabs(v - whole) <= std::fabs(static_cast<double>(half)) * 0x1p-16 ? whole : v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Raster position.

void dsmStoreRasterPos(const DsmPrivateContext& record, OglContext& ogl, const DWORD* feedback) {
  OglCurrentState& current = ogl.current;
  if (colorIndexVisual(record)) {
    // In an index visual the index comes back in the third colour word, and the RGBA colour, which
    // the board does not hold then, is taken from the shadow. The other branch does the reverse.
    current.currentIndex = overlayIndex(record, floatOf(feedback[kColor + 2]));
    std::copy_n(record.currentColorShadow, 4, current.currentColor);
  } else {
    for (int c = 0; c < 3; ++c) current.currentColor[c] = floatOf(feedback[kColor + c]);
    current.currentColor[3] = feedbackAlpha(feedback);
    current.currentIndex = qlSaturatingInt32(record.currentIndexShadow);
  }
  for (int c = 0; c < 3; ++c) current.currentNormal[c] = floatOf(feedback[kNormal + c]);
  for (int c = 0; c < 4; ++c) current.currentTexCoord[c] = floatOf(feedback[kTexCoord + c]);
  current.currentEdgeFlag = static_cast<BYTE>(feedback[kEdgeFlag] & 0xFF);
  // The colour material follows the colour in an RGBA visual only.
  const bool rgba = !colorIndexVisual(record);
  // The current colour must be stored by now, since its alpha is handed on for the followed
  // properties. In an index visual the masks are passed as 0, so the ambient, specular and
  // emission alphas come from the kept values.
  storeMaterial(ogl.lighting.base.frontMaterial, feedback + kFrontMaterial, (feedback[kFlags1] & kFeedbackFlag) != 0,
                record.materialAlphas, 0, rgba ? record.colorMaterialFront : 0, current.currentColor[3],
                rgba && (record.ambientAlphaFromDiffuse & 1) != 0);
  storeMaterial(ogl.lighting.base.backMaterial, feedback + kBackMaterial, (feedback[kFlags2] & kFeedbackFlag) != 0,
                record.materialAlphas, 1, rgba ? record.colorMaterialBack : 0, current.currentColor[3],
                rgba && (record.ambientAlphaFromDiffuse & 2) != 0);
  storeColorIndexes(record, ogl);
}

// The record must already hold the new masks when this is called, with the old ones passed in. A
// property that stops following the colour has to keep the last colour it followed, and this is
// where that value is secured.
void dsmKeepLastTrackedColour(DsmPrivateContext& record, DWORD frontBefore, DWORD backBefore) {
  if (colorIndexVisual(record)) return;
  const DWORD before[2] = {frontBefore, backBefore};
  const DWORD after[2] = {record.colorMaterialFront, record.colorMaterialBack};
  DWORD dropped[2] = {};
  DWORD diffuseAgain = 0;
  for (int face = 0; face < 2; ++face) {
    // Followed before and no longer: 0x3 before and 0x2 after leaves 0x1, the ambient colour.
    dropped[face] = before[face] & ~after[face];
    // An ambient colour followed again has the colour's alpha once more; a
    // diffuse colour followed alone is about to change the diffuse alpha.
    if ((after[face] & 0x1) != 0) {
      record.ambientAlphaFromDiffuse &= ~(1u << face);
    } else if ((after[face] & ~before[face] & 0x2) != 0) {
      diffuseAgain |= 1u << face;
    }
  }
  // This has to come before the early return below, because a newly followed diffuse colour drops
  // nothing, yet its old alpha must be read from the board before the next colour overwrites it.
  dsmSettleAmbientAlphas(record, diffuseAgain);
  if ((dropped[0] | dropped[1]) == 0) return;
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (context == nullptr || context->diPublic == nullptr || context->dsmPublic == nullptr) return;
  // Off the device path the client driver keeps the material itself.
  if ((context->diPublic->stateFlags & DI_STATE_DEVICE_PATH) == 0) return;
  // The raster-position slot in use tells where the attributes live: with this one they are in the
  // shadow and no read-back is needed.
  if (context->dsmPublic->rasterPos == _qlTalvorDSM_rasterPosFromShadow) {
    // The shadow's material takes the whole colour (ambient, diffuse,
    // specular, emission: bits 1, 2, 4, 8 and four floats each).
    DsmAttributeShadow& shadow = record.attributeShadow;
    float* materials[2] = {shadow.frontMaterial, shadow.backMaterial};
    for (int face = 0; face < 2; ++face) {
      for (int k = 0; k < 4; ++k) {
        // Bit k stands for floats 4k to 4k + 3 of the shadow material: specular is bit 4, so k = 2
        // and floats 8 to 11.
        if ((dropped[face] >> k & 1) != 0) std::copy_n(shadow.color, 4, materials[face] + 4 * k);
      }
    }
    return;
  }
  // The board's material keeps the colour's red, green and blue, and the
  // diffuse alpha. An ambient colour dropped with the diffuse colour of its
  // face has the diffuse alpha the board holds, and is read from there; the
  // other alphas are read back now and kept here, as glMaterial keeps them.
  for (int face = 0; face < 2; ++face) {
    if ((dropped[face] & 0x3) == 0x3) {
      record.ambientAlphaFromDiffuse |= 1u << face;
      dropped[face] &= ~DWORD{0x1};
    }
  }
  constexpr DWORD kAlphasApart = 0x1 | 0x4 | 0x8;
  // The read-back is skipped when only diffuse colours are left. Ambient and diffuse dropped
  // together (0x3) have just been cut to 0x2, so that common case costs no escape.
  if (((dropped[0] | dropped[1]) & kAlphasApart) == 0) return;
  DWORD feedback[QL_VERTEX_FEEDBACK_WORDS] = {};
  _qlTalvorDSM_escReadVertexFeedback(feedback);
  const float alpha = feedbackAlpha(feedback);
  for (int face = 0; face < 2; ++face) {
    // These are the slots storeMaterial reads for a property that is no longer followed.
    if ((dropped[face] & 0x1) != 0) record.materialAlphas[0 + face] = alpha;
    if ((dropped[face] & 0x4) != 0) record.materialAlphas[2 + face] = alpha;
    if ((dropped[face] & 0x8) != 0) record.materialAlphas[4 + face] = alpha;
  }
}

// Turns the borrowed ambient alphas of the given faces into kept ones. Faces that do not borrow
// are masked out first, so a call with nothing to settle returns without reading the board. It
// must run while the board still holds the old diffuse alpha.
void dsmSettleAmbientAlphas(DsmPrivateContext& record, DWORD faces) {
  faces &= record.ambientAlphaFromDiffuse;
  if (faces == 0) return;
  record.ambientAlphaFromDiffuse &= ~faces;
  DWORD feedback[QL_VERTEX_FEEDBACK_WORDS] = {};
  _qlTalvorDSM_escReadVertexFeedback(feedback);
  // Counted within a material's 14 words, so the diffuse alphas are feedback words 15 + 6 = 21 for
  // the front and 29 + 6 = 35 for the back.
  constexpr int kDiffuseAlphaWord = 6;
  if ((faces & 1) != 0) record.materialAlphas[0] = floatOf(feedback[kFrontMaterial + kDiffuseAlphaWord]);
  if ((faces & 2) != 0) record.materialAlphas[1] = floatOf(feedback[kBackMaterial + kDiffuseAlphaWord]);
}

// For a caller that already has the feedback words; the slot below reads them from the board
// itself and then stores them in the same way.
void _qlTalvorDSM_storeRasterPos(const DWORD* feedback) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record != nullptr && context != nullptr) dsmStoreRasterPos(*record, *context->ogl, feedback);
}

void _qlTalvorDSM_rasterPos() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr) return;
  DWORD feedback[QL_VERTEX_FEEDBACK_WORDS] = {};
  _qlTalvorDSM_escReadVertexFeedback(feedback);
  dsmStoreRasterPos(*record, *context->ogl, feedback);
}

// Fills the same client state as dsmStoreRasterPos, but from the attribute shadow, so no escape is
// made. Alphas need no special care here, since the shadow keeps four floats for each material
// colour.
void _qlTalvorDSM_rasterPosFromShadow() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr) return;
  OglContext& ogl = *context->ogl;
  OglCurrentState& current = ogl.current;
  const DsmAttributeShadow& shadow = record->attributeShadow;
  if (colorIndexVisual(*record)) {
    current.currentIndex = overlayIndex(*record, shadow.index);
    std::copy_n(record->currentColorShadow, 4, current.currentColor);
  } else {
    std::copy_n(shadow.color, 4, current.currentColor);
    current.currentIndex = qlSaturatingInt32(record->currentIndexShadow);
  }
  std::copy_n(shadow.normal, 3, current.currentNormal);
  std::copy_n(shadow.texCoord, 4, current.currentTexCoord);
  current.currentEdgeFlag = static_cast<BYTE>(shadow.edgeFlag & 0xFF);
  // The properties the colour material follows never reach the shadow: in
  // an RGBA visual they hold the current colour, as the board's do.
  const bool rgba = !colorIndexVisual(*record);
  const struct {
    const float* from;
    PcmMaterial& to;
    DWORD followed;
  } faces[] = {{shadow.frontMaterial, ogl.lighting.base.frontMaterial, rgba ? record->colorMaterialFront : 0},
               {shadow.backMaterial, ogl.lighting.base.backMaterial, rgba ? record->colorMaterialBack : 0}};
  for (const auto& face : faces) {
    GLfloat* properties[] = {face.to.ambient, face.to.diffuse, face.to.specular, face.to.emission};
    for (int k = 0; k < 4; ++k) {
      const bool followed = (face.followed >> k & 1) != 0;
      // With a mask of 0x3, ambient and diffuse take the current colour, while specular and
      // emission come from floats 8 to 11 and 12 to 15 of the shadow; shininess is float 16.
      std::copy_n(followed ? shadow.color : face.from + 4 * k, 4, properties[k]);
    }
    face.to.shininess = face.from[16];
  }
  storeColorIndexes(*record, ogl);
}

void _qlTalvorDSM_rasterPosToHw() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr) return;
  // The viewport the conversion takes is the validated one: a raster
  // position right after glViewport or a new window must not see the last.
  validateIfDirty(*record);
  OglContext& ogl = *context->ogl;
  // The position is converted in place, from normalised device coordinates to window coordinates,
  // so this must run exactly once for each new raster position.
  float* p = ogl.current.rasterPos;
  const float nearZ = ogl.viewport.depthRange[0];
  const float farZ = ogl.viewport.depthRange[1];
  p[0] = static_cast<float>(rasterWindow(p[0], record->viewportHalfWidth, record->viewportX));
  p[1] = static_cast<float>(rasterWindow(p[1], record->viewportHalfHeight, record->viewportY));
  // Maps -1 to the near value and 1 to the far one: with the default range of 0 to 1, a z of 0
  // gives 0.5. A reversed range works as well, because the difference keeps its sign.
  p[2] = (farZ + nearZ) * 0.5f + (farZ - nearZ) * p[2] * 0.5f;
  // The raster position's window z takes the buffer's nearest value, as a
  // fragment's and the clear value do.
  dsmWriteGroup1(record, QL_CMD_RASTER_DEPTH, qlDepthWordOfWindowZ(p[2], record->depthMax));
  dsmEndBatch(record);
}

// ---------------------------------------------------------------------------
// The raster fragment.

INT dsmBitmapCorner(float raster, float origin) {
  // Floor and not truncation, so that positions left of or below the window keep their pixel: 94
  // with origin 0.5 gives 93, and 0 with origin 0.5 gives -1 where truncation would give 0.
  return qlSaturatingInt32(std::floor(static_cast<double>(raster) - origin));
}

// Puts the walk on the first pixel of the bitmap, with the raster position's depth and texture
// coordinates. Nothing is read through the image pointer here.
void dsmSetupBitmapFragment(const DsmPrivateContext& record, const OglContext& ogl, const DsmPixelImage& image,
                            DsmPixelWalk& walk) {
  const PixelStoreBlock& unpack = record.glPixelStore->unpack;
  walk.values[DSM_SPAN_DEPTH] = static_cast<float>(qlDepthWordOfWindowZ(ogl.current.rasterPos[2], record.depthMax));
  walk.flags = DSM_FRAGMENT_BITMAP_SOURCE;
  walk.pixelBytes = 1;
  walk.sourceRowBytes = dsmStoreRowBytes(unpack, image.width, 1, true);
  // Skipped rows are whole strides and skipped pixels whole bytes, with the rest left to bitIndex.
  // Negative skips count as 0, and the product is taken in 64 bits so that large skips do not
  // overflow.
  walk.rowStart = static_cast<const BYTE*>(image.data) +
                  std::int64_t{std::max(unpack.skipRows, 0)} * walk.sourceRowBytes + std::max(unpack.skipPixels, 0) / 8;
  walk.source = walk.rowStart;
  // Counts from the top bit of the byte down: skipping 11 pixels moves on 1 byte and starts at bit
  // 7 - 3 = 4.
  walk.bitIndex = 7 - (std::max(unpack.skipPixels, 0) & 7);
  walk.width = image.width;
  walk.height = image.height;
  walk.x = dsmBitmapCorner(ogl.current.rasterPos[0], image.xOrigin);
  walk.y = dsmBitmapCorner(ogl.current.rasterPos[1], image.yOrigin);
  for (int c = 0; c < 4; ++c) walk.texCoords[c] = ogl.current.rasterTexCoord[c];
}

void dsmSampleRasterTexture(DsmPrivateContext& record, DsmPixelWalk& walk) {
  DsmFragment& f = record.fragment;
  // The fourth coordinate is forced to 1 in the caller's walk too, so whatever was copied there
  // from the raster position is lost.
  walk.texCoords[3] = 1.0f;
  // The lookups read the values of the module's span record.
  DsmTexCoordSpan& point = record.texCoordSpan;
  // The span is the record's own, so the pointer left in the fragment stays good after the
  // caller's walk is gone.
  for (int c = 0; c < 4; ++c) point.coords[c] = {walk.texCoords[c], 0.0f, 0.0f};
  f.texCoords = &point;
  // A 1D texture goes before a 2D one, and with neither flag set the 3D lookup runs. Callers
  // therefore check that a texture is enabled before they come here.
  if ((record.remf & REMF_TEXTURE_1D) != 0) {
    _qlTalvorDSM_sampleTexture1D(&f);
  } else if ((record.remf & REMF_TEXTURE_2D) != 0) {
    _qlTalvorDSM_sampleTexture2D(&f);
  } else {
    _qlTalvorDSM_sampleTexture3D(&f);
  }
}

// The fragment's colour is in scaled units (0 to channelScale) and the texel in 0 to 1. This is
// why the terms that bring in a texel as a colour multiply by the scale, and those that only
// weight the fragment do not.
void dsmRasterTextureEnv(const DsmPrivateContext& record, DsmFragment& fragment, DWORD flags) {
  static constexpr float kOpaque[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float* t = record.texelColor != nullptr ? record.texelColor : kOpaque;
  const float* s = record.channelScale;
  float* c = fragment.color;
  const bool noColor = (record.rmmf & RMMF_TEXTURE_NO_COLOR) != 0;
  const bool noAlpha = (record.rmmf & RMMF_TEXTURE_NO_ALPHA) != 0;
  switch (record.texEnvMode) {
    case GL_REPLACE:
      if (!noColor) {
        for (int i = 0; i < 3; ++i) c[i] = s[i] * t[i];
      }
      if (!noAlpha) c[3] = t[3] * s[3];
      break;
    case GL_MODULATE:
      if (!noColor) {
        for (int i = 0; i < 3; ++i) c[i] *= t[i];
      }
      if (!noAlpha) c[3] *= t[3];
      break;
    case GL_DECAL:
      if (!noColor) {
        // The texel's alpha weighs texel against fragment, and the fragment's own alpha is left
        // alone. With c = 100, t = 0.5, scale 255 and alpha 0.4 the result is 60 + 51 = 111.
        for (int i = 0; i < 3; ++i) c[i] = c[i] * (1.0f - t[3]) + t[i] * s[i] * t[3];
      }
      break;
    case GL_BLEND: {
      if (!noColor) {
        // The texel weighs the environment colour against the fragment: c = 200, t = 0.25, scale
        // 255 and an environment channel of 1 give 150 + 63.75 = 213.75.
        for (int i = 0; i < 3; ++i) c[i] = (1.0f - t[i]) * c[i] + t[i] * s[i] * record.texEnvColor[i];
      }
      // With no current texture the code is 0, which is not in the list, so alpha takes the
      // multiplying branch.
      const GLenum code = record.currentTexture != nullptr ? record.currentTexture->levels[0].texelFormat : 0;
      if (std::find(std::begin(kBlendAlphaFormats), std::end(kBlendAlphaFormats), code) !=
          std::end(kBlendAlphaFormats)) {
        c[3] = (1.0f - t[3]) * c[3] + s[3] * t[3] * record.texEnvColor[3];
      } else if (!noAlpha) {
        c[3] *= t[3];
      }
      break;
    }
    default:
      break;
  }
  // The specular part is added after texturing, so that the texture does not tint it, and is
  // capped at the channel's full scale. Pixel and bitmap sources are left out, as is a fragment
  // without values.
  if ((record.remf & REMF_PRELIGHT_TEXTURE) != 0 &&
      (flags & (DSM_FRAGMENT_PIXEL_SOURCE | DSM_FRAGMENT_BITMAP_SOURCE)) == 0 && fragment.values != nullptr) {
    for (int i = 0; i < 3; ++i) c[i] = std::min(c[i] + fragment.values[DSM_SPAN_SPECULAR + i] * s[i], s[i]);
  }
}

// ---------------------------------------------------------------------------
// glBitmap.

DWORD dsmBitmapColorWord(DsmPrivateContext& record, const DiPublicContext& di, const OglContext& ogl,
                         const DsmPixelImage& source) {
  const DWORD layout = layoutOf(record);
  const OglCurrentState& current = ogl.current;
  DWORD word = 0;
  // The form of the word follows the layout: the raster index for 0 to 2, packed ARGB for 4, 5 and
  // 7, and 0 for the rest.
  if (layout <= 2) {
    word = static_cast<DWORD>(current.rasterIndex);
  } else if (layout == 4 || layout == 5 || layout == 7) {
    word = argbWord(current.rasterColor, record.channelScale);
  }
  const bool textured = (record.remf & (REMF_TEXTURE_1D | REMF_TEXTURE_2D)) != 0;
  const bool fog = (record.remf & REMF_FOG) != 0;
  // Without texture or fog the word is final, and neither the walk nor the shared fragment is
  // touched.
  if (!textured && !fog) return word;
  DsmPixelWalk walk{};
  dsmSetupBitmapFragment(record, ogl, source, walk);
  DsmFragment& f = record.fragment;
  f.values = walk.values;
  if ((record.rmmf & RMMF_COLOR_RGBA) != 0) {
    if (textured) {
      dsmSampleRasterTexture(record, walk);
      // Where the board cannot texture, the word is unpacked, put through the environment and
      // packed again: 0xFF804020 modulated by (0.5, 0.5, 0.5, 1) becomes 0xFF402010. Otherwise the
      // word stays as it is and the board gets the texel.
      if ((record.bidFlagsFront & BFD_NO_HW_TEXTURE) != 0) {
        walk.flags = DSM_FRAGMENT_PIXEL_SOURCE;
        f.color[0] = static_cast<float>(word >> 16 & 0xFF);
        f.color[1] = static_cast<float>(word >> 8 & 0xFF);
        f.color[2] = static_cast<float>(word & 0xFF);
        f.color[3] = static_cast<float>(word >> 24);
        dsmRasterTextureEnv(record, f, walk.flags);
        // The channels are already in 0 to 255 here, so packing them must not scale a second time.
        static constexpr float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float c[4] = {f.color[0], f.color[1], f.color[2], f.color[3]};
        word = argbWord(c, kOne);
      } else {
        writeTexel(record);
      }
    }
    // In RGBA the factor goes to a register and the word is unchanged; in the index branch below
    // the fog is worked into the index itself, which becomes the word.
    if (fog) {
      rasterFogFactor(record, di, walk);
      writeFogFactor(record);
    }
  } else if (fog) {
    f.color[0] = static_cast<float>(current.rasterIndex);
    rasterFogFactor(record, di, walk);
    dsmFragmentFog(record, f);
    word = qlSaturatingUint32(f.color[0] + 0.5f);
  }
  return word;
}

void _qlTalvorDSM_bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat, GLfloat,
                         const GLubyte* bitmap) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr || record->glPixelStore == nullptr) return;
  validateIfDirty(*record);
  DsmPixelImage source{};
  source.data = const_cast<GLubyte*>(bitmap);
  source.width = width;
  source.height = height;
  source.format = GL_COLOR_INDEX;
  source.type = GL_BITMAP;
  source.xOrigin = xorig;
  source.yOrigin = yorig;
  // The colour is worked out after validation, since it reads the layout and the enable flags, and
  // before the commands below that carry it.
  const DWORD color = dsmBitmapColorWord(*record, *context->diPublic, *context->ogl, source);
  if ((context->diPublic->stateFlags & modeOwed(QL_OPMODE_BITMAP)) != 0) _qlTalvorDSM_setOperationMode(QL_OPMODE_BITMAP);
  dsmWriteGroup1(record, QL_CMD_BITMAP_COLOR, color);
  dsmEndBatch(record);

  // The bitmap class holds for this run only; later users of the target
  // class see the frame buffer's again.
  const DWORD targetClass = record->pixelTargetClass;
  record->pixelTargetClass = DSM_CLASS_BITMAP;
  // A plan is built again only when the current one no longer fits, so a run of bitmaps under the
  // same state shares one plan.
  if (dsmPixelPipelineStale(*record, DSM_PIXEL_BITMAP, DSM_CLASS_BITMAP)) {
    dsmPlanPixelStages(*record, context->diPublic, DSM_PIXEL_BITMAP, GL_COLOR_INDEX, GL_BITMAP);
  }
  if (bitmap == nullptr || width <= 0 || height <= 0) {
    // Only the raster position moves (the client driver's part).
    record->pixelTargetClass = targetClass;
    return;
  }
  // The destination image points at this scratch row on the stack, so it is valid only until the
  // run below returns.
  alignas(4) BYTE row[DSM_BITMAP_ROW_BYTES];
  DsmPixelImage destination = source;
  destination.data = row;
  destination.pixelBytes = 1;
  destination.rowBytes = static_cast<GLint>(record->framePitch);
  dsmRunPixelStages(*record, context->diPublic, &source, &destination, DSM_PIXEL_BITMAP);
  record->pixelTargetClass = targetClass;
}

// ---------------------------------------------------------------------------
// glDrawPixels and glReadPixels.

void _qlTalvorDSM_prepareDrawPixels(QlDrawPixelsPacket& packet, GLenum format) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr) return;
  const OglContext& ogl = *context->ogl;
  const DiPublicContext& di = *context->diPublic;
  packet.flags = colorIndexVisual(*record) ? 0 : QL_DRAWPIX_FLAG_RGBA;
  const bool fog = (record->remf & REMF_FOG) != 0;
  float f = 1.0f;
  if (fog) {
    // packet.fogFactor and the index offset are filled in only with fog on; QL_DRAWPIX_FLAG_FOG
    // tells the reader whether they count.
    f = di.rasterPosFogFactor != nullptr ? di.rasterPosFogFactor() : 1.0f;
    packet.fogFactor = f;
    packet.flags |= QL_DRAWPIX_FLAG_FOG;
    // The share of the fog index to add, rounded to nearest: a factor of 0.25 and a fog index of 8
    // give 6.
    packet.fogIndexOffset = qlSaturatingInt32(std::floor((1.0 - f) * dsmFogIndex(ogl) + 0.5));
  }
  if (format == GL_DEPTH_COMPONENT) {
    packet.flags |= QL_DRAWPIX_FLAG_DEPTH;
    // The packet register is read after the program is loaded, so that a value the load changes is
    // the one put in the packet.
    if (record->currentVertexFormat != QL_VF_DRAW_PIXELS) _qlTalvorDSM_loadVertexProgram(QL_VF_DRAW_PIXELS);
    packet.depthCommand = record->vertexPacketRegister;
    // The depth image's fragments take the raster colour; where the board
    // cannot texture, the texel sampled for this draw is applied here.
    float colour[4];
    std::copy_n(ogl.current.rasterColor, 4, colour);
    if ((record->remf & kTexturedRemf) != 0 && (record->bidFlagsFront & BFD_NO_HW_TEXTURE) != 0) {
      DsmFragment& f = record->fragment;
      // The environment works in scaled units, so the 0 to 1 colour is scaled up for it and
      // divided back afterwards; a channel with scale 0 becomes 0 and is not divided.
      for (int c = 0; c < 4; ++c) f.color[c] = colour[c] * record->channelScale[c];
      dsmRasterTextureEnv(*record, f, DSM_FRAGMENT_PIXEL_SOURCE);
      for (int c = 0; c < 4; ++c) colour[c] = record->channelScale[c] != 0.0f ? f.color[c] / record->channelScale[c] : 0.0f;
    }
    // The words are written straight into the buffer, at most seven before padding: a header with
    // four channels, then the fog pair. They count as queued only once cmdPtr is moved past them
    // below.
    DWORD* at = dsmCallStart(record);
    if (!colorIndexVisual(*record)) {
      *at++ = kRasterColorHeader;
      for (int c = 0; c < 4; ++c) {
        *at++ = wordOf(colour[c]);
        packet.rasterColor[c] = colour[c];
      }
    } else {
      *at++ = kRasterIndexHeader;
      *at++ = rasterIndexWord(*record);
      // In an index visual the first colour slot carries the index as a float, and the other three
      // are not written.
      packet.rasterColor[0] = static_cast<float>(record->rasterIndexValue);
    }
    if (fog) {
      *at++ = kRasterFogHeader;
      *at++ = wordOf(f);
    }
    record->cmdPtr = dsmPadBatch(at);
  }
  // Positions and zooms travel as signed 16.16: x = 10.5 is sent as 688128, and a zoom of -1 as
  // -65536, so mirrored images keep their sign.
  packet.rasterX = fixed16(ogl.current.rasterPos[0]);
  packet.rasterY = fixed16(ogl.current.rasterPos[1]);
  packet.zoomX = fixed16(ogl.pixel.transfer.zoom[0]);
  packet.zoomY = fixed16(ogl.pixel.transfer.zoom[1]);
  packet.rasterDepth = qlDepthWordOfWindowZ(ogl.current.rasterPos[2], record->depthMax);
}

void _qlTalvorDSM_drawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr) return;
  const OglContext& ogl = *context->ogl;
  DiPublicContext& di = *context->diPublic;
  // Set afresh on each draw, because the fogged index of a depth image may replace it further
  // down, and _qlTalvorDSM_prepareDrawPixels reads it.
  record->rasterIndexValue = ogl.current.rasterIndex;
  validateIfDirty(*record);
  const bool colour = format != GL_STENCIL_INDEX && format != GL_DEPTH_COMPONENT;
  // This setting is for this draw only; the default is written back after the escape.
  dsmWriteGroup1(record, QL_CMD_PIXEL_CONTROL,
                 colour && !colorIndexVisual(*record) ? QL_PIXEL_CONTROL_COLOR : kPixelControlIndex);
  const INT type_ = format == GL_STENCIL_INDEX     ? QL_OPMODE_DRAW_PIXELS_2
                    : format == GL_DEPTH_COMPONENT ? QL_OPMODE_DRAW_PIXELS
                                                   : QL_OPMODE_COPY_PIXELS;
  const bool textured = (record->remf & kTexturedRemf) != 0;
  const bool fog = (record->remf & REMF_FOG) != 0;
  if (textured || fog) {
    DsmPixelWalk walk{};
    for (int c = 0; c < 4; ++c) walk.texCoords[c] = ogl.current.rasterTexCoord[c];
    record->fragment.values = walk.values;
    if ((record->rmmf & RMMF_COLOR_RGBA) != 0) {
      if (textured) {
        dsmSampleRasterTexture(*record, walk);
        writeTexel(*record);
        if (colour) dsmWriteRasterEnvironment(record, ogl);
      }
      if (fog) {
        rasterFogFactor(*record, di, walk);
        writeFogFactor(*record);
      }
    } else if (format == GL_DEPTH_COMPONENT && fog) {
      record->fragment.color[0] = static_cast<float>(ogl.current.rasterIndex);
      rasterFogFactor(*record, di, walk);
      dsmFragmentFog(*record, record->fragment);
      record->rasterIndexValue = qlSaturatingInt32(record->fragment.color[0] + 0.5f);
    }
  }
  dsmEndBatch(record);
  // The mode is set only while its bit in stateFlags is up: type 3 is bit 10, 0x400. The batch is
  // closed first, so the commands above stay ahead of the mode's registers.
  if ((di.stateFlags & modeOwed(type_)) != 0) _qlTalvorDSM_setOperationMode(type_);
  // Stencil indices change only the planes of the stencil write mask.
  if (format == GL_STENCIL_INDEX) {
    // Written after the operation mode, so that no register write of the mode can replace it. A
    // mask word ending in 0x0F lets only the low four stencil planes change.
    dsmWriteGroup1(record, kWriteMaskHeader, record->depthStencilMaskValue & kStencilWriteBits);
    dsmEndBatch(record);
  }
  _qlTalvorDSM_escDrawPixels(width, height, format, type, pixels);
  dsmWriteGroup1(record, QL_CMD_PIXEL_CONTROL, record->pixelControlDefault);
  dsmEndBatch(record);
}

void _qlTalvorDSM_readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             GLvoid* pixels) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr) return;
  validateIfDirty(*record);
  const INT mode = format == GL_STENCIL_INDEX      ? QL_OPMODE_READ_STENCIL
                   : format == GL_DEPTH_COMPONENT  ? QL_OPMODE_READ_DEPTH
                   : colorIndexVisual(*record)     ? QL_OPMODE_READ_INDEX
                                                   : QL_OPMODE_READ_COLOR;
  // The mode is set without looking at the owed bits, as those cover types 1 to 5 only and the
  // read types lie above them.
  _qlTalvorDSM_setOperationMode(mode);
  // The read has replaced the pipeline's registers, so all five drawing types are marked as owed
  // and the next draw of each kind sets its own again.
  context->diPublic->stateFlags |= QL_STATE_RELOAD_MODES;
  _qlTalvorDSM_escReadPixels(x, y, width, height, format, type, pixels);
}

// ---------------------------------------------------------------------------
// glCopyPixels.

void _qlTalvorDSM_copyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (record == nullptr || context == nullptr || record->glPixelTransfer == nullptr ||
      record->glPixelStore == nullptr) {
    return;
  }
  const OglContext& ogl = *context->ogl;
  PixelTransferBlock& transfer = *record->glPixelTransfer;
  // The direct copy moves stored pixels unchanged, so it serves only colour with no transfer
  // operation and no zoom; other copies go through memory below.
  if (type == GL_COLOR && transfer.transferOps == 0 && transfer.zoomActive == 0) {
    _qlTalvorDSM_setOperationMode(QL_OPMODE_COPY_PIXELS);
    // The clipping is done in 64 bits, so that extreme positions and sizes cannot overflow when
    // they are added; the results fit an INT again once they are clipped to the window.
    std::int64_t toX = qlSaturatingInt32(ogl.current.rasterPos[0] + 0.5f);
    std::int64_t toY = qlSaturatingInt32(ogl.current.rasterPos[1] + 0.5f);
    // The source is clipped to the window; the destination moves with it.
    std::int64_t fromX = x;
    std::int64_t fromY = y;
    std::int64_t w = width;
    std::int64_t h = height;
    // Copying 20 columns from x = -5 to 100 becomes 15 columns from 0 to 105: the columns that lie
    // outside are dropped and the rest still land where they belong.
    if (fromX < 0) {
      toX -= fromX;
      w += fromX;
      fromX = 0;
    }
    if (fromY < 0) {
      toY -= fromY;
      h += fromY;
      fromY = 0;
    }
    w = std::min<std::int64_t>(w, std::int64_t{record->windowWidth} - fromX);
    h = std::min<std::int64_t>(h, std::int64_t{record->windowHeight} - fromY);
    // So is the destination; the source moves with it.
    if (toX < 0) {
      // fromX + w does not change here, so the source stays within the right edge it was clipped
      // to above; the same holds for the rows.
      fromX -= toX;
      w += toX;
      toX = 0;
    }
    if (toY < 0) {
      fromY -= toY;
      h += toY;
      toY = 0;
    }
    w = std::min<std::int64_t>(w, std::int64_t{record->windowWidth} - toX);
    h = std::min<std::int64_t>(h, std::int64_t{record->windowHeight} - toY);
    // Also catches a width or height that was zero or negative from the start.
    if (w <= 0 || h <= 0) return;
    DWORD* at = record->cmdPtr;
    // With a buffer of 4096 bytes the limit is 3968, so a copy that finds 3928 bytes in use sends
    // the buffer off first: 3928 + 40 reaches the limit.
    if (reinterpret_cast<BYTE*>(at) - reinterpret_cast<BYTE*>(record->cmdStart) + kBltRoom >=
        static_cast<std::ptrdiff_t>(record->cmdSize) - kBufferReserve) {
      record->cmdPtr = dsmAdvance(record, at, true);
    }
    dsmWriteBlt(*record, static_cast<INT>(toX), static_cast<INT>(toY), static_cast<INT>(w), static_cast<INT>(h),
                static_cast<INT>(fromX), static_cast<INT>(fromY));
    if ((record->featureFlags & QL_FEATURE_COPY_PIXELS_FLUSH) != 0) record->cmdPtr = dsmAdvance(record, record->cmdPtr, true);
    return;
  }

  GLenum format = GL_RGBA;
  GLenum pixelType = GL_UNSIGNED_BYTE;
  if (type == GL_COLOR && colorIndexVisual(*record)) format = GL_COLOR_INDEX;
  if (type == GL_DEPTH) {
    format = GL_DEPTH_COMPONENT;
    pixelType = GL_UNSIGNED_INT;
  }
  if (type == GL_STENCIL) format = GL_STENCIL_INDEX;
  // Four bytes is the largest pixel of the formats chosen above. The product is taken in 64 bits,
  // so 65536 by 65536 gives 2^34 and is refused by the limit, where 32 bits would wrap to 0.
  const std::uint64_t bytes = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) * 4;
  // An empty image still gets one byte, so a null pointer can only mean that the size was refused
  // or the allocation failed.
  std::unique_ptr<BYTE[]> temporary(bytes <= kMaxTemporary ? new (std::nothrow) BYTE[bytes == 0 ? 1 : bytes] : nullptr);
  if (temporary == nullptr) {
    recordError(context->diPublic, GL_OUT_OF_MEMORY);
    return;
  }
  PixelStorePair& store = *record->glPixelStore;
  // Both blocks are the live client state, changed in place for the two calls below, so whole
  // copies are kept to restore them.
  const PixelStorePair savedStore = store;
  const PixelTransferBlock savedTransfer = transfer;
  store.pack.swapBytes = 0;
  store.pack.lsbFirst = 0;
  store.pack.rowLength = 0;
  store.pack.skipRows = 0;
  store.pack.skipPixels = 0;
  // Rows are packed without padding, and unpack is made equal to pack, so the draw finds each
  // pixel just where the read put it.
  store.pack.alignment = 1;
  store.unpack = store.pack;
  // The transfer operations are switched off for the read and restored before the draw, so that
  // they apply once and not twice.
  transfer.transferOps = 0;
  _qlTalvorDSM_readPixels(x, y, width, height, format, pixelType, temporary.get());
  transfer = savedTransfer;
  _qlTalvorDSM_drawPixels(width, height, format, pixelType, temporary.get());
  temporary.reset();
  store = savedStore;
  // The read and the draw may have validated the packed modes; the caller's
  // are validated afresh before the next pixel call.
  _qlTalvorDSM_pixelStateChanged(DSM_PIXEL_STORE);
  _qlTalvorDSM_pixelStateChanged(DSM_PIXEL_TRANSFER);
}
