// The texture unit's texel-code words (see texture_unit.h).
#include "texture/texture_unit.h"

#include <bit>
#include <cstdint>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/primitive_flush.h"
#include "core/register_image.h"
#include "core/state_writers.h"
#include "dsm/dsm_command.h"
#include "dsm/texture_blocks.h"
#include "icd/ogl_texture.h"
#include "texture/texel_conversion.h"
#include "texture/texture_borders.h"
#include "texture/texture_requests.h"
#include "texture/texture_validation.h"

namespace {

// The environment's (colour, alpha) codes by mode and class of texel code;
// -1 where the pair leaves both codes as they are.
struct EnvCodes {
  // Goes into bits 20 to 22 of the environment word.
  int colour;
  // Goes into bits 24 to 26 of the environment word; a pair sets both codes or neither.
  int alpha;
};
constexpr int kEnvModes = 4;
constexpr int kEnvClasses = 6;
// The row order of kEnvCodes: dsmTexEnvWord uses the index found here as the row, so both tables
// must change together.
constexpr GLenum kEnvModeNames[kEnvModes] = {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE};
constexpr EnvCodes kNone{-1, -1};
constexpr EnvCodes kEnvCodes[kEnvModes][kEnvClasses] = {
    // codes 1    2       3, 4    5, 6    7, 8, 11, 12  9, 10
    {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 0}, {0, 0}},  // GL_MODULATE
    {{4, 1}, {2, 1}, kNone, kNone, kNone, kNone},      // GL_DECAL
    {{3, 0}, {3, 1}, {3, 0}, {3, 1}, {1, 0}, {3, 3}},  // GL_BLEND
    {{2, 2}, {2, 1}, {2, 2}, {2, 1}, {1, 2}, {2, 2}},  // GL_REPLACE
};

// The class of a texel code in the table; -1 for a code that has none.
int envClass(DWORD code) {
  // Indexed by texel code. Code 6, for example, is class 3, the fourth column of kEnvCodes; code 0
  // has no class.
  constexpr int kClasses[13] = {-1, 0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 4, 4};
  // DWORD is unsigned, so this one comparison keeps the index inside the table.
  return code <= 12 ? kClasses[code] : -1;
}

}  // namespace

// Packs the border colour in the layout of the texel code: one-channel and luminance layouts take
// red as their value, alpha layouts take the alpha component, and both depth codes carry alpha in
// the top byte. With 8-bit components a = 0x80, r = 0xFF, g = 0x20, b = 0x10, the RGBA and RGB
// word is 0x80FF2010. A code outside the cases gives 0.
DWORD dsmPackBorderColor(DWORD code, const GLfloat color[4]) {
  const DWORD r8 = dsmBorderComponent(color[0], 8);
  const DWORD a8 = dsmBorderComponent(color[3], 8);
  const DWORD r16 = dsmBorderComponent(color[0], 16);
  const DWORD a16 = dsmBorderComponent(color[3], 16);
  switch (code) {
    case DSM_TEXEL_RGBA:
    case DSM_TEXEL_RGB:
      return a8 << 24 | r8 << 16 | dsmBorderComponent(color[1], 8) << 8 | dsmBorderComponent(color[2], 8);
    case DSM_TEXEL_LUMINANCE_ALPHA16:
      return r16 << 16 | a16;
    case DSM_TEXEL_LUMINANCE_ALPHA8:
      return r8 << 8 | a8;
    case DSM_TEXEL_LUMINANCE16:
    case DSM_TEXEL_INTENSITY16:
      return r16;
    case DSM_TEXEL_LUMINANCE8:
    case DSM_TEXEL_INTENSITY8:
      return r8;
    case DSM_TEXEL_ALPHA16:
      return a16;
    case DSM_TEXEL_ALPHA8:
      return a8;
    case DSM_TEXEL_DEPTH16:
    case DSM_TEXEL_DEPTH32:
      return a8 << 24;
    default:
      return 0;
  }
}

// Returns the word with the environment codes for this mode and texel code. GL_REPLACE with code 2
// finds class 1 and the pair {2, 1}, so a word of 0 becomes 0x1210000. An unlisted mode or a code
// without a class keeps the two code fields of the incoming word, but bits 16 and 17 are still
// adjusted.
DWORD dsmTexEnvWord(DWORD word, GLenum mode, DWORD code) {
  const int cls = envClass(code);
  for (int m = 0; m < kEnvModes && cls >= 0; ++m) {
    if (kEnvModeNames[m] != mode) continue;
    const EnvCodes codes = kEnvCodes[m][cls];
    // kNone is -1 in both members, so testing the colour is enough. Without the test, -1 shifted
    // into place would set bits far outside the two fields, for example for GL_DECAL with code 3.
    if (codes.colour >= 0) {
      word = (word & ~(DWORD{0x7} << 20 | DWORD{0x7} << 24)) | static_cast<DWORD>(codes.colour) << 20 |
             static_cast<DWORD>(codes.alpha) << 24;
    }
  }
  return (word & ~DWORD{0x20000}) | 0x10000;
}

namespace {

// The unit's registers.
constexpr DWORD kSlotRegister = 0xCE1200;
// Receives texModeWord, which is built up in the record by several steps and written once at the
// end of a state change.
constexpr DWORD kModeRegister = 0xCE1204;
constexpr DWORD kLevelRegister = 0xCE1208;
constexpr DWORD kBorderRegister = 0xCE120C;
constexpr DWORD kReservedRegister = 0xCE1210;
constexpr DWORD kSizeRegister = 0xCE1214;
constexpr DWORD kEnvColorRegister = 0xD21144;
constexpr DWORD kEnvRegister = 0xE00408;
constexpr DWORD kFragmentRegister = 0xE00404;
constexpr DWORD kGeometryRegister = 0xCB0008;
// Loaded with vpcWords[3] to [5] when texturing goes on and with vpcWords[0] to [2] when it goes
// off.
constexpr DWORD kSwitchRegisters[3] = {0xEE23C0, 0xEE23C4, 0xEE23C8};
// In the order programTexture fills them, not by address: the first three take the S, T and R
// scales, the last three take 0.
constexpr DWORD kScaleRegisters[6] = {0xC803B4, 0xC803B8, 0xC803BC, 0xC803A8, 0xC803AC, 0xC803B0};
constexpr DWORD kMatrixHeader = 0x80C80300;
// Coordinates are 4 apart and plane components 0x10 apart, so the last component of the T plane is
// at 0xC807C0 + 4 + 0x30 = 0xC807F4.
constexpr DWORD kPlaneRegister = 0xC807C0;

// texModeWord.
constexpr DWORD kModeShadow = 1u << 26;
constexpr DWORD kModeGequal = 1u << 25;
constexpr int kModeDimensionShift = 23;
constexpr DWORD kModeDimension = 3u << kModeDimensionShift;
constexpr DWORD kModeProgrammed = 1u << 22;
constexpr int kModeMinShift = 19;
constexpr DWORD kModeMin = 7u << kModeMinShift;
constexpr DWORD kModeMag = 1u << 18;
constexpr DWORD kModeTexel = 0x3Fu << 12;  // layout 12-14, bit 15, size 16-17
constexpr DWORD kModeAlwaysOne = 1u << 15;
constexpr DWORD kModeNoBorder = 1u << 11;
// Shifts of the 3-bit wrap fields for S, T and R. They fill bits 2 to 10, between the colour table
// bit and the no-border bit.
constexpr int kModeWrapShifts[3] = {8, 5, 2};
constexpr DWORD kModeColorTable = 1u << 1;

// geometryModeValue.
constexpr DWORD kGeometryMatrix = 0x2;
constexpr DWORD kGeometryMatrixNotIdentity = 0x8000;
// Indexed by coordinate S, T, R, Q, so the bits run downwards; together they make kGeometryGenAll.
constexpr DWORD kGeometryGen[4] = {0x80000, 0x40000, 0x20000, 0x10000};
constexpr DWORD kGeometryGenAll = 0xF0000;
constexpr DWORD kGeometryTexLight = 0x1000;
constexpr DWORD kGeometryFilterDiffers = 0x2000 | 0x400000;
// The set number fills bits 20 and 21, right below the 0x400000 bit of kGeometryFilterDiffers, so
// it must not exceed 3.
constexpr int kGeometrySetShift = 20;
constexpr DWORD kGeometrySet = 3u << kGeometrySetShift;
// fragmentEnableValue.
constexpr DWORD kFragmentTexture = 0x10000000;
constexpr DWORD kFragmentTexLight = 0x2000000;
// vertexModeValue: the sphere maps of S and T.
constexpr DWORD kSphere[2] = {0x10000000, 0x8000000};
// fogModeValue, the environment's bits.
constexpr DWORD kEnvWordInitial = 0x10000;

constexpr DWORD kReasonNotResident = 0x1;
constexpr DWORD kTexGenMask = DSM_TEXTURE_GEN_S | DSM_TEXTURE_GEN_T | DSM_TEXTURE_GEN_R | DSM_TEXTURE_GEN_Q;
constexpr DWORD kFeatureForceBilinear = 0x200;
constexpr DWORD kDepthScaleBits = 0x477FFFFD;  // 65535.99
constexpr float kTiledScale = 256.0f;
constexpr int kDimension2D = 1;
constexpr int kDimension3D = 2;
// Marks a texture object without a handle; bindSlot replaces it before loading.
constexpr std::intptr_t kNoHandle = -1;

// The minification filters by code, and the texel (layout, size) by code.
constexpr GLenum kMinFilters[6] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                   GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
struct TexelBits {
  DWORD layout;
  DWORD size;
};
// Codes 0 and 10 share {0, 0}, so the texel code cannot be recovered from the mode word.
constexpr TexelBits kTexelBits[13] = {{0, 0}, {5, 0}, {4, 0}, {3, 1}, {3, 0}, {2, 1}, {2, 0},
                                      {1, 1}, {1, 0}, {0, 1}, {0, 0}, {6, 1}, {6, 2}};
struct WrapCode {
  GLenum wrap;
  DWORD code;
};
// A wrap mode absent from this table leaves the field of its coordinate in the mode word
// unchanged.
constexpr WrapCode kWrapCodes[] = {{GL_REPEAT, 2}, {GL_CLAMP_TO_BORDER, 4}, {GL_CLAMP, 5}, {GL_CLAMP_TO_EDGE, 6}};

DWORD minCode(GLenum filter) {
  for (DWORD c = 0; c < 6; ++c) {
    if (kMinFilters[c] == filter) return c;
  }
  // An unlisted filter is treated as GL_NEAREST, whose code is 0.
  return 0;
}
DWORD bits(float f) { return std::bit_cast<DWORD>(f); }
DWORD header(DWORD reg) { return dsmCommandHeader(1, reg); }

// One group of single-word writes, each with the page test before it, then
// the pad to 8 bytes.
struct Write {
  DWORD reg;
  DWORD value;
};
void writeGroup(DsmPrivateContext* r, std::initializer_list<Write> writes) {
  for (const Write& w : writes) dsmWriteGroup1(r, header(w.reg), w.value);
  dsmEndBatch(r);
}

// The working state of one _qlTalvorDSM_textureStateChanged call, handed to each step.
struct Unit {
  DsmState s;
  // The same record as s.record; the caller must set it before any step runs.
  DsmPrivateContext* r;
  // Set by steps that change what _qlTalvorDSM_updateTextureDimension works from, so that it runs
  // once after them all and not in the middle.
  bool dimensionStep = false;
};

void setBits(DWORD& word, DWORD bitsToSet, bool on) { word = on ? word | bitsToSet : word & ~bitsToSet; }

// Raises or drops one reason for processing the geometry in software.
void reason(Unit& u, DWORD bit, bool on) { dsmSoftwareGeometryReason(u.r, u.s.di, bit, on); }

// Switches the unit on in the record. The mask is a reference because this adds the generation
// bits of all four coordinates: disable cleared their bits in the record, so they have to be
// rebuilt from the context even if the caller reported no change to them.
void enable(Unit& u, DWORD& mask) {
  DsmPrivateContext* r = u.r;
  r->textureActive = 1;
  writeGroup(r, {{kSwitchRegisters[0], r->vpcWords[3]}, {kSwitchRegisters[1], r->vpcWords[4]},
                 {kSwitchRegisters[2], r->vpcWords[5]}});
  const bool prelight = dsmPrelightMode(u.s.ogl->texture.texEnvLightingMode);
  setBits(r->geometryModeValue, kGeometryTexLight, prelight);
  setBits(r->fragmentEnableValue, kFragmentTexLight, prelight);
  // Keeps the pending ON and OFF bits exclusive; disable does the reverse.
  r->dirtyTexture &= ~DSM_TEXTURE_OFF;
  u.dimensionStep = true;
  mask |= kTexGenMask;
}

// Undoes in the record what enabling and the later steps set: the texture set, coordinate
// generation, sphere maps and texture lighting. The three software reasons are dropped too, since
// they concern texturing alone.
void disable(Unit& u) {
  DsmPrivateContext* r = u.r;
  r->textureActive = 0;
  writeGroup(r, {{kSwitchRegisters[0], r->vpcWords[0]}, {kSwitchRegisters[1], r->vpcWords[1]},
                 {kSwitchRegisters[2], r->vpcWords[2]}});
  r->geometryModeValue &= ~(kGeometrySet | kGeometryGenAll | kGeometryTexLight);
  r->fragmentEnableValue &= ~(kFragmentTexture | kFragmentTexLight);
  reason(u, kReasonNotResident | QL_REASON_TEXTURE_LIGHTING | QL_REASON_TILED_TEXTURE, false);
  r->dirtyTexture &= ~DSM_TEXTURE_ON;
  r->vertexModeValue &= ~(kSphere[0] | kSphere[1]);
}

// The bound texture into a slot of texture memory (created and loaded first
// when the module does not know it).
void bindSlot(Unit& u, OglTextureObject* texture) {
  DsmPrivateContext* r = u.r;
  r->texSlotWord = 0;
  // Noted before the bind, so that a release counted while the bind is under way leaves this
  // record's number behind the current one and is not hidden.
  r->textureReleasesSeen = dsmTextureReleases();
  INT slot = QL_TEXTURE_NO_SLOT;
  INT result = dsmBindResidentTexture(*r, texture->deviceHandle, &slot);
  if (result == QL_BIND_UNKNOWN) {
    // The object's own address serves as its handle, which is unique among live texture objects.
    // It must be set before the load and the second bind, which look the texture up by it.
    if (texture->deviceHandle == kNoHandle) texture->deviceHandle = reinterpret_cast<std::intptr_t>(texture);
    _qlTalvorDSM_loadTexture(texture);
    result = dsmBindResidentTexture(*r, texture->deviceHandle, &slot);
  }
  const bool tiled = result == QL_BIND_TILED;
  r->texTiled = tiled ? 1 : 0;
  reason(u, QL_REASON_TILED_TEXTURE, tiled);
  // Residency is judged by the slot and not by the result code, so a bind that leaves the slot at
  // QL_TEXTURE_NO_SLOT counts as not resident whatever it returned.
  const bool resident = slot != QL_TEXTURE_NO_SLOT;
  r->texNotResident = resident ? 0 : 1;
  if (resident) {
    const auto s = static_cast<DWORD>(slot);
    // The low four bits of the slot stay in place and the next eight move up to bits 8 to 15,
    // leaving bits 4 to 7 zero: slot 0x123 becomes 0x1203.
    r->texSlotWord = ((s >> 4) & 0xFF) << 8 | (s & 0xF);
  }
  reason(u, kReasonNotResident, !resident);
}

// Binds the texture and derives the scale, mode, border, size and level words from its level 0 and
// the parameters of its dimension. Some words go to the command buffer here; the slot, mode and
// border words stay in the record until the caller's closing writes.
void programTexture(Unit& u, OglTextureObject* texture) {
  DsmPrivateContext* r = u.r;
  bindSlot(u, texture);
  // Without a slot the texture set and the fragment texture bit are withdrawn, so nothing samples
  // a stale slot; the remaining words are still computed.
  if (r->texNotResident != 0) {
    r->geometryModeValue &= ~kGeometrySet;
    r->fragmentEnableValue &= ~kFragmentTexture;
  } else {
    u.dimensionStep = true;
  }
  const int dimension = dsmTextureDimension(texture);
  // The parameters come from the context's state for this dimension, not from the texture object.
  const OglTextureParams& params = u.s.ogl->texture.textureParams[dimension];
  const OglTextureLevel& level0 = texture->levels[0];

  // The coordinate scale.
  float scale[3] = {static_cast<float>(level0.width), static_cast<float>(level0.height),
                    static_cast<float>(level0.depth)};
  // A level without depth gets the fixed scale in place of 0.
  DWORD depthBits = level0.depth == 0 ? kDepthScaleBits : bits(scale[2]);
  // A tiled 2D texture ignores its real size: S and T scale by 256 and the depth scale becomes 0,
  // replacing the value chosen above.
  if (r->texTiled != 0 && dimension == kDimension2D) {
    scale[0] = kTiledScale;
    scale[1] = kTiledScale;
    depthBits = bits(0.0f);
  }
  writeGroup(r, {{kScaleRegisters[0], bits(scale[0])},
                 {kScaleRegisters[1], bits(scale[1])},
                 {kScaleRegisters[2], depthBits},
                 {kScaleRegisters[3], 0},
                 {kScaleRegisters[4], 0},
                 {kScaleRegisters[5], 0}});

  // The mode word: filters, texel, shadow compare, border and wraps.
  DWORD mode = r->texModeWord | kModeProgrammed;
  DWORD min = minCode(params.minFilter);
  bool mag = params.magFilter == GL_LINEAR;
  // Compares the GL names, so GL_LINEAR_MIPMAP_LINEAR with GL_LINEAR counts as different.
  setBits(r->geometryModeValue, kGeometryFilterDiffers, params.minFilter != params.magFilter);
  // Code 1 is GL_LINEAR, so both filters are now the same and the bit set just above has to be
  // cleared again.
  if ((r->featureFlags & kFeatureForceBilinear) != 0) {
    min = 1;
    mag = true;
    r->geometryModeValue &= ~kGeometryFilterDiffers;
  }
  mode = (mode & ~kModeMin) | min << kModeMinShift;
  setBits(mode, kModeMag, mag);
  const DWORD code = dsmTexelCode(texture);
  const TexelBits texel = code <= 12 ? kTexelBits[code] : TexelBits{};
  // Texel code 5 has layout 2 and size 1, which gives 0x2000 | 0x8000 | 0x10000 = 0x1A000 in this
  // field.
  mode = (mode & ~kModeTexel) | texel.layout << 12 | kModeAlwaysOne | texel.size << 16;
  r->texBorderWord = dsmPackBorderColor(code, params.borderColor);
  const bool depth = code == DSM_TEXEL_DEPTH16 || code == DSM_TEXEL_DEPTH32;
  if (depth && params.compare != 0) {
    r->texShadowActive = 1;
    mode |= kModeShadow;
    // The dimension step picks set 3 for a shadow texture and strips mipmapping from the
    // minification code written above, so it has to follow every reprogramming.
    u.dimensionStep = true;
  } else {
    // Also for a colour texture: the compare of a depth texture bound
    // before must not stay programmed.
    mode &= ~kModeShadow;
    // The step is requested only when a compare really ends, to return the set number to that of
    // the plain dimension.
    if (r->texShadowActive != 0) {
      r->texShadowActive = 0;
      u.dimensionStep = true;
    }
  }
  // Any other operator, or a colour texture, keeps the direction bit as it was.
  if (depth && params.compareOperator == GL_TEXTURE_LEQUAL_R) mode &= ~kModeGequal;
  if (depth && params.compareOperator == GL_TEXTURE_GEQUAL_R) mode |= kModeGequal;
  setBits(mode, kModeNoBorder, level0.border == 0);
  const GLenum wraps[3] = {params.wrapS, params.wrapT, params.wrapR};
  for (int c = 0; c < 3; ++c) {
    for (const WrapCode& w : kWrapCodes) {
      // GL_REPEAT on all three coordinates gives 0x200 | 0x40 | 0x8 = 0x248.
      if (w.wrap == wraps[c]) mode = (mode & ~(DWORD{7} << kModeWrapShifts[c])) | w.code << kModeWrapShifts[c];
    }
  }
  r->texModeWord = mode;

  // The size and level words.
  const DWORD sizes = _qlTalvorDSM_log2Floor(level0.width) << 8 | _qlTalvorDSM_log2Floor(level0.height) << 4 |
                      _qlTalvorDSM_log2Floor(level0.depth);
  r->texSizeWord = sizes << 12 | sizes;
  // The level count goes into bits 24 to 28, so 10 levels give 0x0A000000; counts above 31 would
  // lose their high bits.
  r->texLevelWord = (static_cast<DWORD>(texture->levelCount) & 0x1F) << 24;
  writeGroup(r, {{kSizeRegister, r->texSizeWord}, {kLevelRegister, r->texLevelWord}, {kReservedRegister, 0}});
  // The environment codes depend on the texel code, so a new texture needs them chosen again even
  // if the mode is unchanged.
  _qlTalvorDSM_updateTexEnvBits();
}

// Sends the top texture matrix only if it is not the identity. A missing matrix counts as
// identity, and then clearing the not-identity bit is enough: the elements loaded earlier may
// stay.
void textureMatrix(Unit& u) {
  DsmPrivateContext* r = u.r;
  r->geometryModeValue |= kGeometryMatrix;
  const OglMatrix* matrix = u.s.ogl->textureTop;
  if (matrix == nullptr || (matrix->flags & OGL_MAT_IDENTITY) != 0) {
    r->geometryModeValue &= ~kGeometryMatrixNotIdentity;
    return;
  }
  r->geometryModeValue |= kGeometryMatrixNotIdentity;
  // The header and elements are written straight through the pointer, so cmdPtr must be moved past
  // them, padded, before anything else is emitted.
  DWORD* at = dsmCallStart(r);
  *at++ = kMatrixHeader;
  for (GLfloat element : matrix->m) *at++ = bits(element);
  r->cmdPtr = dsmPadBatch(at);
}

// Reprograms generation for the coordinates named in the mask and leaves the others alone.
void textureGeneration(Unit& u, DWORD mask) {
  DsmPrivateContext* r = u.r;
  const OglContext* ogl = u.s.ogl;
  for (int c = 0; c < 4; ++c) {
    if ((mask & (DSM_TEXTURE_GEN_S << c)) == 0) continue;
    // Cleared first, so a coordinate whose generation is disabled, or whose mode finds no plane
    // and no sphere map, ends up not generated.
    r->geometryModeValue &= ~kGeometryGen[c];
    // Sphere map bits exist for S and T alone; a larger index would run past kSphere.
    if (c < 2) r->vertexModeValue &= ~kSphere[c];
    if ((ogl->enable.enableWord1 & (OGL_ENABLE1_TEXTURE_GEN_S << c)) == 0) continue;
    const OglTexGenRecord& gen = ogl->texture.texGen[c];
    // The vertex unit evaluates every plane on the object position: an eye
    // plane goes as the plane that gives its value there (the eye plane
    // times the modelview, kept by the client driver).
    const GLfloat* plane = nullptr;
    if (gen.mode == GL_EYE_LINEAR) plane = ogl->objectTexGenPlanes[c];
    if (gen.mode == GL_OBJECT_LINEAR) plane = gen.objectPlane;
    // A sphere map needs no plane, so the bits are set here and the null plane skips the register
    // writes.
    if (gen.mode == GL_SPHERE_MAP && c < 2) {
      r->geometryModeValue |= kGeometryGen[c];
      r->vertexModeValue |= kSphere[c];
    }
    if (plane == nullptr) continue;
    r->geometryModeValue |= kGeometryGen[c];
    // For R, with c = 2, the four components go to 0xC807C8, 0xC807D8, 0xC807E8 and 0xC807F8.
    const DWORD reg = kPlaneRegister + 4 * static_cast<DWORD>(c);
    writeGroup(r, {{reg, bits(plane[0])}, {reg + 0x10, bits(plane[1])}, {reg + 0x20, bits(plane[2])},
                   {reg + 0x30, bits(plane[3])}});
  }
}

// Packs alpha, red, green and blue from the top byte down, the same order as an RGBA border
// colour.
DWORD envColorWord(const OglTextureState& state) {
  const GLfloat* c = state.texEnvColor;
  return dsmBorderComponent(c[3], 8) << 24 | dsmBorderComponent(c[0], 8) << 16 | dsmBorderComponent(c[1], 8) << 8 |
         dsmBorderComponent(c[2], 8);
}

void environment(Unit& u) {
  DsmPrivateContext* r = u.r;
  const OglTextureState& state = u.s.ogl->texture;
  r->texEnvColorWord = envColorWord(state);
  writeGroup(r, {{kEnvColorRegister, r->texEnvColorWord}});
  _qlTalvorDSM_updateTexEnvBits();
  u.s.di->stateFlags |= QL_STATE_TEXTURE_LIGHTING;
  // With prelight on but no separate specular feature, neither branch runs and the reason stays as
  // it was.
  if (!dsmPrelightMode(state.texEnvLightingMode)) {
    reason(u, QL_REASON_TEXTURE_LIGHTING, false);
  } else if ((r->featureFlags & QL_FEATURE_SEPARATE_SPECULAR) != 0) {
    reason(u, QL_REASON_TEXTURE_LIGHTING, true);
  }
}

}  // namespace

DWORD _qlTalvorDSM_log2Floor(DWORD n) { return qlTextureLog2(n); }

// Updates the word in the record without writing its register; _qlTalvorDSM_textureStateChanged
// does that in its closing writes.
void _qlTalvorDSM_updateTexEnvBits() {
  DsmState s;
  if (!dsmCurrentState(s) || s.ogl->currentTexture == nullptr) return;
  s.record->fogModeValue = dsmTexEnvWord(s.record->fogModeValue, s.ogl->texture.texEnvMode,
                                       dsmTexelCode(s.ogl->currentTexture));
}

// Serves records without hardware texturing, for which _qlTalvorDSM_textureStateChanged returns
// before writing any register. The environment colour and word are therefore computed and written
// here.
void dsmWriteRasterEnvironment(DsmPrivateContext* record, const OglContext& ogl) {
  if ((record->hardwareCaps & QL_CAPS_TEXTURE) != 0 || ogl.currentTexture == nullptr) return;
  record->texEnvColorWord = envColorWord(ogl.texture);
  record->fogModeValue = dsmTexEnvWord(record->fogModeValue, ogl.texture.texEnvMode, dsmTexelCode(ogl.currentTexture));
  writeGroup(record, {{kEnvColorRegister, record->texEnvColorWord}, {kEnvRegister, record->fogModeValue}});
}

// Selects the texture set and dimension once residency and shadow state are known, so it has to
// run after programTexture. It changes record words only and relies on the caller to write them.
void _qlTalvorDSM_updateTextureDimension() {
  DsmState s;
  if (!dsmCurrentState(s)) return;
  DsmPrivateContext* r = s.record;
  const OglTextureObject* texture = s.ogl->currentTexture;
  if (texture == nullptr) return;
  // A texture without a slot must not be switched on in the fragment unit, so only the software
  // reason is raised.
  if (r->texNotResident != 0) {
    dsmSoftwareGeometryReason(r, s.di, kReasonNotResident, true);
    return;
  }
  const int dimension = dsmTextureDimension(texture);
  const bool shadow = r->texShadowActive != 0 && dimension != kDimension3D;
  // Dimension 0 uses set 1 and 2D uses set 2; 3D and shadow textures share set 3, which is why a
  // 3D texture is excluded from shadow above.
  const DWORD set = shadow || dimension == kDimension3D ? 3 : static_cast<DWORD>(dimension) + 1;
  r->geometryModeValue = (r->geometryModeValue & ~kGeometrySet) | set << kGeometrySetShift;
  r->texModeWord = (r->texModeWord & ~kModeDimension) | static_cast<DWORD>(dimension) << kModeDimensionShift;
  r->fragmentEnableValue |= kFragmentTexture;
  if (shadow) {
    const DWORD min = (r->texModeWord & kModeMin) >> kModeMinShift;
    // Reduces the minification code to one without mipmaps: 0 and 2 become 0 (GL_NEAREST), the
    // rest 1 (GL_LINEAR). GL_LINEAR_MIPMAP_LINEAR, code 5, becomes 1.
    const DWORD one = min == 0 || min == 2 ? 0 : 1;
    r->texModeWord = (r->texModeWord & ~kModeMin) | one << kModeMinShift;
  }
  s.di->stateFlags |= QL_STATE_TEXTURE_LIGHTING;
  if (dsmPrelightMode(s.ogl->texture.texEnvLightingMode) && (r->featureFlags & QL_FEATURE_SEPARATE_SPECULAR) != 0) {
    dsmSoftwareGeometryReason(r, s.di, QL_REASON_TEXTURE_LIGHTING, true);
  }
  if (r->texTiled != 0) dsmSoftwareGeometryReason(r, s.di, QL_REASON_TILED_TEXTURE, true);
}

// Catches up with texture releases: forgets the resident node if it no longer belongs to the
// current texture, then programs the texture again if the unit is on.
void dsmRebindReleasedTexture(DsmPrivateContext* record, const DiPublicContext* di, bool atBatch) {
  // Between begin and end the rebind is put off unless the caller is at a batch.
  if (!atBatch && (di->stateFlags & DI_STATE_IN_BEGIN) != 0) return;
  // Held across the call at the end, which takes a DsmSharedTexturesLock again, so that lock has
  // to tolerate nesting on one thread.
  DsmSharedTexturesLock textures(di);
  const IcdContext* context = _qlTalvorDSM_currentContext();
  const OglTextureObject* texture = context != nullptr && context->ogl != nullptr ? context->ogl->currentTexture : nullptr;
  {
    // The inner braces release the table mutex before the reprogramming below; a std::mutex must
    // not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(dsmTextureTableMutex());
    record->textureReleasesSeen = dsmTextureReleases();
    // The node stays the context's only while it is still its texture's:
    // a released node may have gone to another texture.
    if (texture == nullptr || dsmFindTextureHandle(dsmTextureTable(), texture->deviceHandle) != record->residentTexture) {
      record->residentTexture = nullptr;
    }
  }
  if (record->textureActive != 0) _qlTalvorDSM_textureStateChanged(DSM_TEXTURE_LOADED);
}

// Applies the changes named in the mask to the record, then writes the unit's words. On and off
// come first because later steps depend on textureActive, and the dimension step comes last
// because it adjusts words the others produce.
void _qlTalvorDSM_textureStateChanged(DWORD mask) {
  Unit u;
  if (!dsmCurrentState(u.s)) return;
  DsmSharedTexturesLock textures(u.s.di);
  DsmPrivateContext* r = u.s.record;
  u.r = r;
  r->dirtyGroups |= QL_DIRTY_TEXTURE;
  // Records the caller's mask, before enable adds the generation bits to it.
  r->dirtyTexture |= mask;
  // Without hardware texturing only the pending bits are kept consistent: switching off also drops
  // a pending load, and no command is written.
  if ((r->hardwareCaps & QL_CAPS_TEXTURE) == 0) {
    if ((mask & DSM_TEXTURE_ON) != 0) r->dirtyTexture &= ~DSM_TEXTURE_OFF;
    if ((mask & DSM_TEXTURE_OFF) != 0) r->dirtyTexture &= ~(DSM_TEXTURE_ON | DSM_TEXTURE_LOADED);
    return;
  }
  r->fogModeValue |= kEnvWordInitial;
  if ((mask & DSM_TEXTURE_ON) != 0) enable(u, mask);
  if ((mask & DSM_TEXTURE_OFF) != 0) disable(u);
  // While the unit is off, generation changes are not programmed; enable requests all four
  // coordinates later.
  if (r->textureActive == 0) mask &= ~kTexGenMask;
  OglTextureObject* texture = u.s.ogl->currentTexture;
  if ((mask & DSM_TEXTURE_LOADED) != 0 && r->textureActive != 0 && texture != nullptr) programTexture(u, texture);
  if ((mask & DSM_TEXTURE_COLOR_TABLE) != 0) r->texModeWord &= ~kModeColorTable;
  if ((mask & DSM_TEXTURE_MATRIX) != 0) textureMatrix(u);
  if ((mask & kTexGenMask) != 0) textureGeneration(u, mask);
  if ((mask & DSM_TEXTURE_ENVIRONMENT) != 0) environment(u);
  if ((mask & DSM_TEXTURE_PERSPECTIVE_HINT) != 0) r->texModeWord |= kModeProgrammed;
  // Must precede the writes below, since it can still change the mode, geometry and fragment
  // words.
  if (u.dimensionStep) _qlTalvorDSM_updateTextureDimension();
  // These words are sent on each call, changed or not, because the steps above edit them piecemeal
  // in the record.
  for (const Write& w : {Write{kSlotRegister, r->texSlotWord}, Write{kModeRegister, r->texModeWord},
                         Write{kEnvRegister, r->fogModeValue}, Write{kBorderRegister, r->texBorderWord},
                         Write{kFragmentRegister, r->fragmentEnableValue},
                         Write{kGeometryRegister, r->geometryModeValue}}) {
    dsmWriteGroup1(r, header(w.reg), w.value);
  }
  dsmWriteCall(r, {r->vertexModeHeader, r->vertexModeValue, 0});
  dsmEndBatch(r);
}
