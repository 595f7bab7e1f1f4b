// glMaterial on the hardware, plain and state-shadowing.
#include "vertex/material.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/pixel_entries.h"
#include "saturating_int.h"
#include "vertex/attribute_rules.h"

namespace {

// The register blocks of the two faces and the registers within a block.
constexpr DWORD kFrontBlock = 0xC80C00;
// A command's data words go to successive registers four bytes apart, so a colour's three words
// fill 0x0C bytes: ambient 0x00 to 0x08, diffuse from 0x0C, specular from 0x18, emission from 0x24
// up to the shininess at 0x30.
constexpr DWORD kBackBlock = 0xC80D00;
constexpr DWORD kShininessBase = 0x30;
constexpr DWORD kShininessExponent = 0x38;
constexpr DWORD kDiffuseAlpha = 0x3C;

// v for an exponent below 1.
constexpr float kFlatBase = std::bit_cast<float>(0x1C971DA0u);  // 1e-21
// The base is this to the power 1/n: n = 1 gives 2^-9, n = 9 gives 2^-1 = 0.5, so larger exponents
// bring it nearer to 1.
constexpr double kBaseTarget = 0x1p-9;
// The largest exponent, and its float bits.
constexpr INT kMaxShininess = 128;
constexpr std::int32_t kMaxShininessBits = 0x43000000;
constexpr std::uint32_t kNegativeZeroBits = 0x80000000;

enum Face { kFront = 0, kBack = 1 };

// The colour properties: the colour-material bit that skips a face, the
// register of red, green and blue, where alpha goes (a register, or the
// face's word of materialAlphas), and the property's place in a face's
// shadow.
struct ColorProperty {
  // Tested against the face's colour-material mask; colorProperty also compares it with the
  // ambient bit to recognise the ambient property.
  DWORD trackedBit;
  DWORD colorRegister;
  bool alphaToRegister;
  // Front takes the even word and back the odd one, so the back specular alpha is materialAlphas[2
  // + 1]. Not read when alphaToRegister is set.
  int alphaIndex;  // materialAlphas[alphaIndex + face]
  int shadowOffset;
};
constexpr ColorProperty kAmbient{0x1, 0x00, false, 0, 0};
constexpr ColorProperty kDiffuse{0x2, 0x0C, true, 0, 4};
constexpr ColorProperty kSpecular{0x4, 0x18, false, 2, 8};
constexpr ColorProperty kEmission{0x8, 0x24, false, 4, 12};
// Follows four colours of four floats each. _qlTalvorDSM_shadowBlockLastVertex relies on the same
// layout when it stores component i at 4 * i.
constexpr int kShininessShadow = 16;

constexpr DWORD blockOf(int face) { return face == kFront ? kFrontBlock : kBackBlock; }

// The faces a face argument names, front first.
struct Faces {
  bool front;
  bool back;
};
// A value that is neither GL_FRONT nor GL_BACK selects both faces. The glMaterial entries refuse
// bad values earlier, but the direct operations do not.
constexpr Faces facesOf(GLenum face) { return {face != GL_BACK, face != GL_FRONT}; }

template <typename F>
void forEachFace(GLenum face, F&& work) {
  Faces faces = facesOf(face);
  if (faces.front) work(kFront);
  if (faces.back) work(kBack);
}

float* shadowOf(DsmPrivateContext* record, int face) {
  return face == kFront ? record->attributeShadow.frontMaterial : record->attributeShadow.backMaterial;
}

DWORD trackedOf(const DsmPrivateContext* record, int face) {
  return face == kFront ? record->colorMaterialFront : record->colorMaterialBack;
}

DWORD word(float value) { return std::bit_cast<DWORD>(value); }

template <bool Shadow>
void colorProperty(const ColorProperty& property, GLenum face, float red, float green, float blue, float alpha) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  forEachFace(face, [&](int f) {
    // Leaves this face alone, registers, kept alpha and shadow alike; the other face is still
    // handled, since the return ends just the lambda.
    if ((trackedOf(record, f) & property.trackedBit) != 0) return;
    // The ambient alpha is given here; one that is the board's diffuse alpha
    // is kept before that alpha changes.
    if (property.trackedBit == kAmbient.trackedBit) record->ambientAlphaFromDiffuse &= ~(1u << f);
    // Must come before the diffuse alpha write below, and touches just this face's bit: 1 for
    // front, 2 for back.
    if (property.alphaToRegister) dsmSettleAmbientAlphas(*record, 1u << f);
    DWORD block = blockOf(f);
    dsmWriteCall(record, {dsmCommandHeader(3, block + property.colorRegister), word(red), word(green), word(blue)});
    if (property.alphaToRegister) {
      // The diffuse alpha register does not follow the diffuse colour registers (0x3C against 0x0C
      // to 0x14), so it needs a command of its own.
      dsmWriteGroup1(record, dsmCommandHeader(1, block + kDiffuseAlpha), word(alpha));
    } else {
      record->materialAlphas[property.alphaIndex + f] = alpha;
    }
    if constexpr (Shadow) {
      // Written per face after the tracking test, so the shadow keeps its former colour for a
      // property that colour material supplies.
      float* shadow = shadowOf(record, f) + property.shadowOffset;
      shadow[0] = red;
      shadow[1] = green;
      shadow[2] = blue;
      shadow[3] = alpha;
    }
  });
}

template <bool Shadow>
void integralShininess(GLenum face, INT n) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // The table starts at n = 1, and base(0) would read before its first entry. Nothing here checks
  // the upper end, so callers must keep n at 128 or below.
  float base = n < 1 ? kFlatBase : dsmShininessTable().base(n);
  forEachFace(face, [&](int f) {
    DWORD block = blockOf(f);
    dsmWriteGroup1(record, dsmCommandHeader(1, block + kShininessBase), word(base));
    // The exponent goes out as an integer, not as float bits, and to 0x38; the fractional form
    // uses 0x34 instead.
    dsmWriteGroup1(record, dsmCommandHeader(1, block + kShininessExponent), static_cast<DWORD>(n));
    if constexpr (Shadow) shadowOf(record, f)[kShininessShadow] = static_cast<float>(n);
  });
}

// A float exponent: integral values go as integers, others as the two-word
// group of the base and the exponent's own bits.
template <bool Shadow>
void floatShininess(GLenum face, float x) {
  // 32.0 converts to 32 and back unchanged, so it takes the integer path; 0.5 does not survive the
  // round trip. -0.0 equals 0.0 here and becomes n = 0.
  INT whole = qlSaturatingInt32(x);
  if (static_cast<float>(whole) == x) {
    integralShininess<Shadow>(face, whole);
    return;
  }
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  // x cannot be zero here, because zero left through the integer path. For x = 4.5 the base is
  // 2^(-9/4.5) = 0.25.
  float base = static_cast<float>(std::pow(kBaseTarget, 1.0 / x));
  forEachFace(face, [&](int f) {
    // The two words land in registers 0x30 and 0x34, so the integer exponent register at 0x38
    // keeps its old value.
    dsmWriteCall(record, {dsmCommandHeader(2, blockOf(f) + kShininessBase), word(base), word(x)});
    if constexpr (Shadow) shadowOf(record, f)[kShininessShadow] = x;
  });
}

void colorIndexes(GLenum face, float ambient, float diffuse, float specular) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  forEachFace(face, [&](int f) {
    // Words 0 to 2 belong to the front and 3 to 5 to the back. Neither the colour-material mask
    // nor the shadow plays a part.
    float* indexes = record->materialColorIndexes + 3 * f;
    indexes[0] = ambient;
    indexes[1] = diffuse;
    indexes[2] = specular;
  });
}

// Validation.
void setError(GLenum code) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  // Without a current context, its public part or the callback, the error is dropped and the call
  // still has no effect.
  if (context != nullptr && context->diPublic != nullptr && context->diPublic->setError != nullptr) {
    context->diPublic->setError(code);
  }
}

bool validFace(GLenum face) { return face == GL_FRONT || face == GL_BACK || face == GL_FRONT_AND_BACK; }

bool validVectorName(GLenum pname) {
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    case GL_SHININESS:
    case GL_AMBIENT_AND_DIFFUSE:
    case GL_COLOR_INDEXES:
      return true;
    default:
      return false;
  }
}

// 0.0 to 128.0 and -0.0, on the bits: every negative value and every NaN
// is refused.
bool validShininess(float x) {
  auto bits = std::bit_cast<std::uint32_t>(x);
  // The unsigned test drops everything with the sign bit set except -0.0: 0x80000001 already
  // fails. The signed test drops what exceeds 128.0, including infinity and positive NaNs such as
  // 0x7FC00000, while -0.0 passes as the lowest integer.
  return bits <= kNegativeZeroBits && std::bit_cast<std::int32_t>(bits) <= kMaxShininessBits;
}
bool validShininess(GLint n) { return n >= 0 && n <= kMaxShininess; }

// Face, then name (`vectorForm`: the names of glMaterialfv and
// glMaterialiv, else GL_SHININESS alone), then a shininess value.
template <typename T>
bool validate(GLenum face, GLenum pname, bool vectorForm, const T* shininess) {
  // The order decides which error is reported: a bad face or name gives GL_INVALID_ENUM before any
  // parameter is read.
  if (!validFace(face)) {
    setError(GL_INVALID_ENUM);
    return false;
  }
  if (vectorForm ? !validVectorName(pname) : pname != GL_SHININESS) {
    setError(GL_INVALID_ENUM);
    return false;
  }
  // The value is read just for GL_SHININESS, so the other names reach their own reads unchecked.
  if (pname == GL_SHININESS && !validShininess(*shininess)) {
    setError(GL_INVALID_VALUE);
    return false;
  }
  return true;
}

template <bool Shadow>
void colors(GLenum face, GLenum pname, const float c[4]) {
  switch (pname) {
    case GL_AMBIENT:
      colorProperty<Shadow>(kAmbient, face, c[0], c[1], c[2], c[3]);
      break;
    case GL_DIFFUSE:
      colorProperty<Shadow>(kDiffuse, face, c[0], c[1], c[2], c[3]);
      break;
    case GL_SPECULAR:
      colorProperty<Shadow>(kSpecular, face, c[0], c[1], c[2], c[3]);
      break;
    case GL_EMISSION:
      colorProperty<Shadow>(kEmission, face, c[0], c[1], c[2], c[3]);
      break;
    case GL_AMBIENT_AND_DIFFUSE:
      // Ambient goes first: unless the face tracks ambient, its new alpha is stored and its
      // ambientAlphaFromDiffuse bit cleared before the diffuse call settles the ambient alphas.
      colorProperty<Shadow>(kAmbient, face, c[0], c[1], c[2], c[3]);
      colorProperty<Shadow>(kDiffuse, face, c[0], c[1], c[2], c[3]);
      break;
    default:
      break;
  }
}

// The shininess and a colour component as each parameter type gives them:
// float exponents may be fractional, integer colours map to [-1, 1].
template <bool Shadow>
void shininess(GLenum face, GLfloat x) {
  floatShininess<Shadow>(face, x);
}
template <bool Shadow>
void shininess(GLenum face, GLint n) {
  integralShininess<Shadow>(face, n);
}
float colorComponent(GLfloat c) { return c; }
// Integer colours are scaled, whereas integer shininess and colour indexes keep their numeric
// value.
float colorComponent(GLint c) { return _qlTalvorDSM_unitFromInt(c); }

// One glMaterial entry: the scalar forms pass their one value with
// `vectorForm` false, which leaves GL_SHININESS the only name accepted.
template <bool Shadow, typename T>
void material(GLenum face, GLenum pname, const T* params, bool vectorForm) {
  if (!validate(face, pname, vectorForm, params)) return;
  if (pname == GL_SHININESS) {
    // The type of params[0] picks the overload: GLfloat may take the fractional path, GLint goes
    // straight to the integer one.
    shininess<Shadow>(face, params[0]);
  } else if (pname == GL_COLOR_INDEXES) {
    colorIndexes(face, static_cast<float>(params[0]), static_cast<float>(params[1]), static_cast<float>(params[2]));
  } else {
    // Four values are read, which the scalar entries do not have; validate has already refused
    // their colour names.
    const float c[4] = {colorComponent(params[0]), colorComponent(params[1]), colorComponent(params[2]),
                        colorComponent(params[3])};
    colors<Shadow>(face, pname, c);
  }
}

// Constant initialisation makes the table usable from other static initialisers; its entries are
// still computed at first use.
constinit DsmShininessTable g_shininess;

}  // namespace

void DsmShininessTable::fill() {
  // Entry n - 1 holds the base of n, matching the lookup in base(). Runs under that method's
  // call_once, so no reader sees a partly filled table.
  for (int n = 1; n <= kEntries; ++n) shininessTable[n - 1] = static_cast<float>(std::pow(kBaseTarget, 1.0 / n));
  fills_.fetch_add(1);
}

DsmShininessTable& dsmShininessTable() { return g_shininess; }

void _qlTalvorDSM_glMaterialf(GLenum face, GLenum pname, GLfloat param) { material<false>(face, pname, &param, false); }
void _qlTalvorDSM_glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  material<false>(face, pname, params, true);
}
void _qlTalvorDSM_glMateriali(GLenum face, GLenum pname, GLint param) { material<false>(face, pname, &param, false); }
void _qlTalvorDSM_glMaterialiv(GLenum face, GLenum pname, const GLint* params) {
  material<false>(face, pname, params, true);
}
void _qlTalvorDSM_glMaterialf_shadow(GLenum face, GLenum pname, GLfloat param) {
  material<true>(face, pname, &param, false);
}
void _qlTalvorDSM_glMaterialfv_shadow(GLenum face, GLenum pname, const GLfloat* params) {
  material<true>(face, pname, params, true);
}
void _qlTalvorDSM_glMateriali_shadow(GLenum face, GLenum pname, GLint param) {
  material<true>(face, pname, &param, false);
}
void _qlTalvorDSM_glMaterialiv_shadow(GLenum face, GLenum pname, const GLint* params) {
  material<true>(face, pname, params, true);
}

// These direct operations skip validate, so they raise no GL error and take the colour as floats
// already in range for the registers.
void _qlTalvorDSM_materialAmbient(GLenum face, float r, float g, float b, float a) {
  colorProperty<false>(kAmbient, face, r, g, b, a);
}
void _qlTalvorDSM_materialDiffuse(GLenum face, float r, float g, float b, float a) {
  colorProperty<false>(kDiffuse, face, r, g, b, a);
}
void _qlTalvorDSM_materialSpecular(GLenum face, float r, float g, float b, float a) {
  colorProperty<false>(kSpecular, face, r, g, b, a);
}
void _qlTalvorDSM_materialEmission(GLenum face, float r, float g, float b, float a) {
  colorProperty<false>(kEmission, face, r, g, b, a);
}
// n must already lie within 0 to 128, as the table lookup relies on it.
void _qlTalvorDSM_materialShininess(GLenum face, INT n) { integralShininess<false>(face, n); }
void _qlTalvorDSM_materialColorIndexes(GLenum face, float ambient, float diffuse, float specular) {
  colorIndexes(face, ambient, diffuse, specular);
}
void _qlTalvorDSM_materialAmbient_shadow(GLenum face, float r, float g, float b, float a) {
  colorProperty<true>(kAmbient, face, r, g, b, a);
}
void _qlTalvorDSM_materialDiffuse_shadow(GLenum face, float r, float g, float b, float a) {
  colorProperty<true>(kDiffuse, face, r, g, b, a);
}
void _qlTalvorDSM_materialSpecular_shadow(GLenum face, float r, float g, float b, float a) {
  colorProperty<true>(kSpecular, face, r, g, b, a);
}
void _qlTalvorDSM_materialEmission_shadow(GLenum face, float r, float g, float b, float a) {
  colorProperty<true>(kEmission, face, r, g, b, a);
}
void _qlTalvorDSM_materialShininess_shadow(GLenum face, INT n) { integralShininess<true>(face, n); }
