// The 3D engine's lighting (drawing.h): GL 1.1's lighting equation, per
// vertex, on the words the device module's validated state holds.
//
// The board's reading of the words:
// - 0xCB0008 bit 0x20 lights the vertices of the matrix path (device
//   positions are lit already). Bits 7-0 of the vertex mode 0xCB0018 are
//   the enabled lights, bits 15-8 those with attenuation; 0xCB0010 bits
//   15-8 the positional lights, bits 23-16 the spot lights.
// - Lighting runs in eye coordinates (0xCB0010 bit 0x4000000: the eye
//   matrix 0xC802C0 takes the position there, the normal matrix 0xC80380
//   the normal), or else in object coordinates, where the device module has
//   carried the lights and the viewer.
// - The light block: word k of light i at 0xC90000 + 0x20 k + 4 i; k 0-2
//   ambient (counted only while 0xCB0010 bit 0 says some light has one),
//   3-5 diffuse, 6-8 specular, 9-11 the position of a positional light or
//   the direction towards a directional one as the application gave it
//   (of any length), 12-14 the spot direction reversed, 15 the spot
//   exponent, 16 the cosine of the spot cut-off, 17-19 the constant, linear
//   and quadratic attenuation. A spot light may be directional: its cone
//   then holds the light's own direction or not, for every vertex alike but
//   one at infinity.
// - 0xC80E00: the viewer, a position with the local viewer (0xCB0010 bit
//   0x80), else the unit direction towards it; 0xC80E0C the scene ambient.
// - A vertex whose w is 0 in the lighting space lies at infinity, in the
//   direction of its x, y, z: a positional light and the local viewer lie
//   opposite that direction from it, and a directional light along the
//   difference of the light's direction as given and the vertex's. GL
//   gives such a vertex no distance from a light; the length of its
//   direction stands for one.
// - Normals are rescaled by 0xC8077C while 0xCB0010 bit 0x20 is set and
//   normalised while bit 0x40 is clear.
// - Two-sided lighting (0xCB0010 bit 0x8 or 0x2000000) lights the back
//   face with the back material and the normal reversed; the rasterizer
//   takes those colours for back-facing polygons.
// - 0xCB0008 bit 0x1000 keeps the specular part apart, in the vertex's
//   specular colour, for the fragment to add after texturing; else it is
//   part of the colour. The alpha is the material's diffuse alpha. Colours
//   are clamped to [0, 1].
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include <immintrin.h>

#include "board/drawing.h"
#include "board/machine_internal.h"

namespace qlp::board {
namespace {

using Vec = std::array<double, 3>;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The unit vector along `a`; a zero vector stays zero.
Vec normalised(const Vec& a) {
  const double length = std::sqrt(dot(a, a));
  if (!(length > 0.0)) return a;
  return {a[0] / length, a[1] / length, a[2] / length};
}

// The light block's items (word k of light i at 8 k + i).
constexpr unsigned kLights = 8;
constexpr unsigned kAmbient = 0;
constexpr unsigned kDiffuse = 3;
constexpr unsigned kSpecular = 6;
constexpr unsigned kPosition = 9;
constexpr unsigned kSpotDirection = 12;
constexpr unsigned kSpotExponent = 15;
constexpr unsigned kSpotCutOff = 16;
constexpr unsigned kAttenuation = 17;

float unit(double value) { return value > 0.0 ? (value < 1.0 ? static_cast<float>(value) : 1.0f) : 0.0f; }

// Words compared as bits: the same bits light alike (a NaN too, and a
// zero keeps its sign).
template <typename T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// Each kept entry's colours of one face into the rows of its vertex: four
// vertices in a row side by side, a row's four values written at once.
void Drawing::LitNormals::copy(std::array<std::array<float, kBatchEntries>, kFaceAttributes>& rows, unsigned face,
                               const Entry* const* found, const std::uint8_t* at, unsigned count) {
  static_assert(kFaceAttributes == 7);
  unsigned k = 0;
  for (; k + 4 <= count; k += 4) {
    const unsigned e = at[k];
    if (at[k + 3] != e + 3 || at[k + 1] != e + 1 || at[k + 2] != e + 2) {
      for (unsigned a = 0; a < kFaceAttributes; ++a) rows[a][e] = found[k]->colours[face][a];
      k -= 3;
      continue;
    }
    // Values 0-3 and 3-6 of each entry, turned into rows.
    __m128 low[4];
    __m128 high[4];
    for (unsigned l = 0; l < 4; ++l) {
      low[l] = _mm_loadu_ps(&found[k + l]->colours[face][0]);
      high[l] = _mm_loadu_ps(&found[k + l]->colours[face][3]);
    }
    _MM_TRANSPOSE4_PS(low[0], low[1], low[2], low[3]);
    _MM_TRANSPOSE4_PS(high[0], high[1], high[2], high[3]);
    for (unsigned a = 0; a < 3; ++a) _mm_storeu_ps(&rows[a][e], low[a]);
    for (unsigned a = 3; a < 7; ++a) _mm_storeu_ps(&rows[a][e], high[a - 3]);
  }
  for (; k < count; ++k) {
    for (unsigned a = 0; a < kFaceAttributes; ++a) rows[a][at[k]] = found[k]->colours[face][a];
  }
}

void Drawing::light(EngineVertex& v) {
  const EngineState& s = s_;
  const StageWords& w = stages_;
  // Per light, what does not depend on the face. With directional lights
  // and a viewer at infinity none of it depends on the vertex either (nor
  // is the vertex's position needed): it is kept until a word it comes
  // from changes.
  const std::uint32_t enabled = s.vertexMode & 0xFF;
  const bool sameForAll = (w.localLights & enabled) == 0 && !w.localViewer && !liesAtInfinity(s.position);
  const unsigned faces = w.twoSided ? 2 : 1;
  // Then the colours depend on nothing of the vertex but its normal (and
  // the normal matrix and rescale factor that take it to the lighting
  // space): a vertex with a normal lit so before, under the same matrix and
  // factor, takes its colours. Any word the lights or faces come from makes
  // the next vertex work them out again, and that drops every kept entry.
  if (sameForAll && litNormalsHold(faces, litNormals_) && litNormal(v, faces)) return;
  lightAnew(v, sameForAll, faces);
}

bool Drawing::liesAtInfinity(const std::array<float, 4>& q) const {
  if (!stages_.eyeSpace) return q[3] == 0.0f;
  const auto& m = s_.eyeMatrix;
  return double{m[3]} * q[0] + double{m[7]} * q[1] + double{m[11]} * q[2] + double{m[15]} * q[3] == 0.0;
}

// Whether the colours `memo` keeps hold for the lights, faces, normal
// matrix and rescale factor the vertices take now.
bool Drawing::litNormalsHold(unsigned faces, const LitNormals& memo) const {
  const EngineState& s = s_;
  return lightsValid_ && litFaces_ >= faces && memo.faces == faces && sameBits(memo.rescale, s.rescale) &&
         sameBits(memo.normalMatrix, s.normalMatrix);
}

// While they hold: the colours kept for the current normal, when they are.
bool Drawing::litNormal(EngineVertex& v, unsigned faces) const {
  const LitNormals& memo = litNormals_;
  const LitNormals::Entry& entry = memo.entries[LitNormals::slot(s_.normal)];
  if (entry.generation != memo.generation || !sameBits(entry.normal, s_.normal)) return false;
  std::copy(entry.colours[0].begin(), entry.colours[0].end(), v.a.begin());
  if (faces == 2) v.back = entry.colours[1];
  return true;
}

void Drawing::batchLight(Batch& b, std::uint64_t vertices, LitNormals& memo) {
  vertices &= ~b.isLit;
  if (vertices == 0) return;
  b.isLit |= vertices;
  EngineState& s = s_;
  const StageWords& w = stages_;
  const std::uint32_t enabled = s.vertexMode & 0xFF;
  const bool sameForAll = (w.localLights & enabled) == 0 && !w.localViewer;
  const unsigned faces = w.twoSided ? 2 : 1;
  const std::array<float, 4> position = s.position;
  const std::array<float, 3> normal = s.normal;
  // With colour material each vertex's material tracks its own colour;
  // the material of the current colour comes back afterwards.
  const bool tracking = tracksColour();
  const std::array<Material, 2> material = s.material;
  const std::array<float, 4> given = s.givenColour;
  bool tracked = false;
  std::uint64_t trackedTag = 0;
  std::array<float, 4> trackedGiven{};
  // light()'s test of the kept colours, made once while they hold.
  bool hold = sameForAll && litNormalsHold(faces, memo);
  bool oneByOne = false;  // a vertex was lit with the current position and normal set to its own
  // A drawing lane lights with a copy of the kept colours of its own.
  const bool onLane = &memo != &litNormals_;
  bool fours = true;
  EngineVertex v;
  while (vertices != 0) {
    if (fours && sameForAll && lightsValid_ && (tracking || hold) && hasAvx2()) {
      // The rest four at a time, but for a vertex at infinity, which sees
      // the lights along directions of its own: those one by one after
      // them, or on a lane left unlit for the engine's thread. Without
      // colour material, a vertex whose normal's colours are kept takes
      // them, and the others' are kept; while the kept ones are not met,
      // they are looked for only now and then.
      const bool look = !tracking && (memo.lastHits != 0 || ++memo.misses % LitNormals::kLookEvery == 0);
      std::uint8_t at[Batch::kEntries];
      unsigned count = 0;
      // The vertices whose normal's colours are kept, and the entries.
      const LitNormals::Entry* found[Batch::kEntries];
      std::uint8_t foundAt[Batch::kEntries];
      unsigned hits = 0;
      // Whether every vertex has the normal of the first (its words).
      const std::uint32_t* const firstNormal = b.normal[static_cast<unsigned>(std::countr_zero(vertices))];
      bool sameNormal = true;
      std::uint64_t atInfinity = 0;
      // Where the eye matrix's last row is (0, 0, 0, m15 != 0), or the
      // lighting is in object coordinates, only a vertex whose w is 0 can
      // lie at infinity.
      const auto& m = s.eyeMatrix;
      const bool byW = !w.eyeSpace || (m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] != 0.0f);
      for (; vertices != 0; vertices &= vertices - 1) {
        const auto e = static_cast<unsigned>(std::countr_zero(vertices));
        if ((!byW || b.pw[e] == 0.0f) && liesAtInfinity({b.px[e], b.py[e], b.pz[e], b.pw[e]})) {
          atInfinity |= std::uint64_t{1} << e;
          continue;
        }
        const std::uint32_t* const words = b.normal[e];
        sameNormal = sameNormal && words[0] == firstNormal[0] && words[1] == firstNormal[1] &&
                     words[2] == firstNormal[2];
        const std::array<float, 3> n = {std::bit_cast<float>(words[0]), std::bit_cast<float>(words[1]),
                                        std::bit_cast<float>(words[2])};
        if (look) {
          const LitNormals::Entry& entry = memo.entries[LitNormals::slot(n)];
          if (entry.generation == memo.generation && sameBits(entry.normal, n)) {
            found[hits] = &entry;
            foundAt[hits++] = static_cast<std::uint8_t>(e);
            continue;
          }
        }
        b.nx[e] = n[0];
        b.ny[e] = n[1];
        b.nz[e] = n[2];
        at[count++] = static_cast<std::uint8_t>(e);
      }
      if (look) memo.lastHits = hits;
      for (unsigned face = 0; face < faces; ++face) LitNormals::copy(b.lit[face], face, found, foundAt, hits);
      // With colour material, each vertex's colour as given, by component
      // (the same tag gives the same colour), or the one colour of them all.
      std::optional<std::array<float, 4>> one;
      if (tracking && count != 0) {
        bool same = true;
        for (unsigned k = 1; k < count && same; ++k) same = b.colourOf[at[k]] == b.colourOf[at[0]];
        if (same) one = b.givenAt(b.colourOf[at[0]]);
        for (unsigned k = 0; k < count && !same; ++k) {
          const unsigned e = at[k];
          if (k == 0 || b.colourOf[e] != b.colourOf[at[k - 1]]) trackedGiven = b.givenAt(b.colourOf[e]);
          for (unsigned c = 0; c < 4; ++c) b.givenRows[c][e] = trackedGiven[c];
        }
      }
      lightFours(b, at, count, faces, material, one, sameNormal);
      if (!tracking) {
        for (unsigned k = 0; k < count; ++k) {
          const unsigned e = at[k];
          LitNormals::Entry& entry = memo.entries[LitNormals::slot({b.nx[e], b.ny[e], b.nz[e]})];
          entry.generation = memo.generation;
          entry.normal = {b.nx[e], b.ny[e], b.nz[e]};
          for (unsigned face = 0; face < faces; ++face) entry.colours[face] = b.litOf(face, e);
        }
      }
      if (onLane) {
        b.isLit &= ~atInfinity;
        break;
      }
      vertices = atInfinity;
      fours = false;
      continue;
    }
    const auto e = static_cast<unsigned>(std::countr_zero(vertices));
    vertices &= vertices - 1;
    if (tracking && (!tracked || b.colourOf[e] != trackedTag)) {
      trackedTag = b.colourOf[e];
      tracked = true;
      s.givenColour = b.givenAt(trackedTag);
      trackMaterial();
      hold = false;
    }
    oneByOne = true;
    for (unsigned k = 0; k < 3; ++k) s.normal[k] = std::bit_cast<float>(b.normal[e][k]);
    const std::array<float, 4> at = {b.px[e], b.py[e], b.pz[e], b.pw[e]};
    // A vertex at infinity sees even a directional light along a direction
    // of its own.
    const bool same = sameForAll && !liesAtInfinity(at);
    if (!same || !hold || !litNormal(v, faces)) {
      s.position = at;
      lightAnew(v, same, faces);
      hold = sameForAll && litNormalsHold(faces, litNormals_);
    }
    for (unsigned a = 0; a < kFaceAttributes; ++a) {
      b.lit[0][a][e] = v.a[a];
      if (faces == 2) b.lit[1][a][e] = v.back[a];
    }
  }
  if (oneByOne) {
    s.position = position;
    s.normal = normal;
  }
  if (tracked) {
    s.material = material;
    s.givenColour = given;
    litFaces_ = 0;
  }
}

// The colours worked out from the lights and faces (what of them is not
// kept is worked out first); kept for the vertex's normal where they
// depend on it alone.
void Drawing::lightAnew(EngineVertex& v, bool sameForAll, unsigned faces) {
  const EngineState& s = s_;
  const StageWords& w = stages_;
  const auto item = [&](unsigned k, unsigned i) { return double{s.lightBlock[k * kLights + i]}; };
  const auto triple = [&](unsigned k, unsigned i) { return Vec{item(k, i), item(k + 1, i), item(k + 2, i)}; };
  const std::uint32_t enabled = s.vertexMode & 0xFF;
  LitNormals& memo = litNormals_;
  const bool sameSpace = memo.faces == faces && sameBits(memo.rescale, s.rescale) &&
                         sameBits(memo.normalMatrix, s.normalMatrix);
  LitNormals::Entry& entry = memo.entries[LitNormals::slot(s.normal)];
  // The normal in the lighting space.
  Vec n{};
  if (w.eyeSpace) {
    const auto& nm = s.normalMatrix;
    for (unsigned j = 0; j < 3; ++j) {
      n[j] = double{nm[j]} * s.normal[0] + double{nm[3 + j]} * s.normal[1] + double{nm[6 + j]} * s.normal[2];
    }
  } else {
    n = {s.normal[0], s.normal[1], s.normal[2]};
  }
  if (w.rescale) {
    for (double& c : n) c *= s.rescale;
  }
  if (w.normalize) n = normalised(n);

  bool rebuilt = false;
  if (!sameForAll || !lightsValid_) {
    // The position in the lighting space; with a w of 0, the direction of
    // a vertex at infinity.
    Vec p{};
    bool atInfinity = false;
    if (!sameForAll) {
      const auto& q = s.position;
      std::array<double, 4> e{q[0], q[1], q[2], q[3]};
      if (w.eyeSpace) {
        const auto& m = s.eyeMatrix;
        for (unsigned j = 0; j < 4; ++j) {
          e[j] = double{m[j]} * q[0] + double{m[4 + j]} * q[1] + double{m[8 + j]} * q[2] + double{m[12 + j]} * q[3];
        }
      }
      atInfinity = e[3] == 0.0;
      const double inverseW = atInfinity ? 1.0 : 1.0 / e[3];
      p = {e[0] * inverseW, e[1] * inverseW, e[2] * inverseW};
    }
    // The vector from the vertex to a point (a positional light, the local
    // viewer): from a vertex at infinity every point lies opposite its
    // direction, as GL takes it.
    const auto towards = [&](const Vec& point) {
      return atInfinity ? Vec{-p[0], -p[1], -p[2]} : Vec{point[0] - p[0], point[1] - p[1], point[2] - p[2]};
    };
    const Vec viewer{s.viewer[0], s.viewer[1], s.viewer[2]};
    const Vec eye = w.localViewer ? normalised(towards(viewer)) : viewer;
    const std::uint32_t attenuated = s.vertexMode >> 8 & 0xFF;
    unsigned count = 0;
    for (unsigned i = 0; i < kLights; ++i) {
      if ((enabled >> i & 1) == 0) continue;
      SeenLight& l = lights_[count];
      l.i = i;
      l.strength = 1.0;
      const Vec position = triple(kPosition, i);
      if ((w.localLights >> i & 1) != 0) {
        // GL gives a vertex at infinity no distance: the length of its
        // direction stands for one.
        const Vec d = towards(position);
        const double distance = std::sqrt(dot(d, d));
        l.toLight = normalised(d);
        if ((attenuated >> i & 1) != 0) {
          const double a = item(kAttenuation, i) + item(kAttenuation + 1, i) * distance +
                           item(kAttenuation + 2, i) * distance * distance;
          l.strength = a > 0.0 ? 1.0 / a : 1.0;  // a denominator of 0 attenuates nothing
        }
      } else if (atInfinity) {
        // From a vertex at infinity: the difference of the two directions.
        l.toLight = normalised(Vec{position[0] - p[0], position[1] - p[1], position[2] - p[2]});
      } else {
        l.toLight = normalised(position);
      }
      // A spot light at infinity too: its cone is about the light's own
      // direction, the same for every vertex.
      if ((w.spotLights >> i & 1) != 0) {
        const double cosine = dot(l.toLight, triple(kSpotDirection, i));
        l.strength *= cosine >= item(kSpotCutOff, i) ? std::pow(std::max(cosine, 0.0), item(kSpotExponent, i)) : 0.0;
      }
      l.half = normalised(Vec{l.toLight[0] + eye[0], l.toLight[1] + eye[1], l.toLight[2] + eye[2]});
      ++count;
    }
    lightCount_ = count;
    lightsValid_ = sameForAll;
    rebuilt = true;
  }
  const auto& seen = lights_;
  const unsigned count = lightCount_;

  // Per face and light, the products of light and material words: kept
  // until a light, material or scene word changes.
  if (litFaces_ < faces) {
    for (unsigned face = 0; face < faces; ++face) {
      const Material& m = s.material[face];
      LitFace& f = faces_[face];
      f.shininess = m.exponent();
      f.alpha = unit(m.diffuse[3]);
      for (unsigned c = 0; c < 3; ++c) f.base[c] = double{m.emission[c]} + double{s.sceneAmbient[c]} * m.ambient[c];
      for (unsigned k = 0; k < count; ++k) {
        const unsigned i = seen[k].i;
        LitFace::Light& l = f.lights[k];
        for (unsigned c = 0; c < 3; ++c) {
          l.ambient[c] = w.lightAmbient ? item(kAmbient + c, i) * m.ambient[c] : 0.0;
          l.diffuse[c] = item(kDiffuse + c, i);
          l.diffuseMaterial[c] = m.diffuse[c];
          l.specular[c] = item(kSpecular + c, i);
          l.specularMaterial[c] = m.specular[c];
        }
      }
    }
    litFaces_ = faces;
    rebuilt = true;
  }

  for (unsigned face = 0; face < faces; ++face) {
    const LitFace& f = faces_[face];
    const double sign = face == 0 ? 1.0 : -1.0;
    Vec colour = f.base;
    Vec specular{};
    for (unsigned k = 0; k < count; ++k) {
      const SeenLight& l = seen[k];
      const LitFace::Light& products = f.lights[k];
      const double nl = sign * dot(n, l.toLight);
      const double diffuse = std::max(nl, 0.0);
      // pow(x, 0) and pow(1, y) are 1 whatever the other operand (NaN and
      // infinity too).
      double highlight = 0.0;
      if (nl > 0.0) {
        highlight = 1.0;
        if (f.shininess != 0.0) {
          const double x = std::max(sign * dot(n, l.half), 0.0);
          if (x != 1.0) highlight = std::pow(x, f.shininess);
        }
      }
      for (unsigned c = 0; c < 3; ++c) {
        colour[c] += l.strength * (products.ambient[c] + diffuse * products.diffuse[c] * products.diffuseMaterial[c]);
        specular[c] += l.strength * highlight * products.specular[c] * products.specularMaterial[c];
      }
    }
    float* out = face == 0 ? v.a.data() : v.back.data();
    for (unsigned c = 0; c < 3; ++c) {
      if (w.separateSpecular) {
        out[kRed + c] = unit(colour[c]);
        out[kSpecularRed + c] = unit(specular[c]);
      } else {
        out[kRed + c] = unit(colour[c] + specular[c]);
        out[kSpecularRed + c] = 0.0f;
      }
    }
    out[kAlpha] = f.alpha;
  }
  if (sameForAll) {
    if (rebuilt || !sameSpace) {
      ++memo.generation;
      memo.faces = faces;
      memo.rescale = s.rescale;
      memo.normalMatrix = s.normalMatrix;
    }
    entry.generation = memo.generation;
    entry.normal = s.normal;
    std::copy(v.a.begin(), v.a.begin() + kFaceAttributes, entry.colours[0].begin());
    if (faces == 2) entry.colours[1] = v.back;
  }
}

namespace {

// Four doubles side by side, each lane taking the operations a double
// would.
using Lanes = double __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline Lanes lanesOf(double value) { return Lanes{value, value, value, value}; }

// std::max(x, 0.0) in each lane: 0 where x < 0, else x (NaN and -0 too).
__attribute__((target("avx2"))) inline Lanes notBelowZero(Lanes x) { return _mm256_max_pd(_mm256_setzero_pd(), x); }

// The floats of four entries e of a batch's row, widened: four in a row
// at once.
__attribute__((target("avx2"))) inline Lanes lanesAt(const std::array<float, Drawing::kBatchEntries>& from,
                                                     const unsigned (&e)[4], bool row) {
  if (row) return _mm256_cvtps_pd(_mm_loadu_ps(&from[e[0]]));
  return Lanes{from[e[0]], from[e[1]], from[e[2]], from[e[3]]};
}

// unit() in each lane, narrowed to floats.
__attribute__((target("avx2"))) inline __m128 unitLanes(Lanes x) {
  const Lanes above = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GT_OQ), x);
  return _mm256_cvtpd_ps(_mm256_min_pd(above, lanesOf(1.0)));
}

// What does not change from vertex to vertex, in lanes: per light its
// words, per face its material, and per face and light what the normal
// gives: the diffuse factor and the highlight.
struct LightLanes {
  Lanes toLight[3];
  Lanes half[3];
  Lanes strength;
  Lanes ambient[3];
  Lanes diffuse[3];
  Lanes specular[3];
};
struct FaceLanes {
  bool tracks[4];  // ambient, diffuse, specular, emission follow the colour
  Lanes ambient[3];
  Lanes diffuse[4];
  Lanes specular[3];
  Lanes emission[3];
  double shininess;
};
struct NormalTerms {
  Lanes factor;
  Lanes highlight;
};

// The normal in the lighting space, as lightAnew takes it there, and the
// terms each face and light take from it.
// Lights and Faces, where not 0, are the light and face counts known ahead,
// for the common batch whose lanes then stay in registers.
template <unsigned Lights, unsigned Faces>
__attribute__((target("avx2"))) inline void normalTerms(Lanes n0, Lanes n1, Lanes n2, const EngineState& s,
                                                        const Lanes (&normalMatrix)[9], const StageWords& w,
                                                        unsigned faceCount,
                                                        const LightLanes* lights, unsigned lightCount,
                                                        const FaceLanes* faceLanes, bool highlights,
                                                        NormalTerms (*terms)[kLights]) {
  const unsigned faces = Faces != 0 ? Faces : faceCount;
  if constexpr (Lights != 0) lightCount = Lights;
  const Lanes zero = _mm256_setzero_pd();
  const Lanes one = lanesOf(1.0);
  if (w.eyeSpace) {
    const Lanes t0 = normalMatrix[0] * n0 + normalMatrix[3] * n1 + normalMatrix[6] * n2;
    const Lanes t1 = normalMatrix[1] * n0 + normalMatrix[4] * n1 + normalMatrix[7] * n2;
    const Lanes t2 = normalMatrix[2] * n0 + normalMatrix[5] * n1 + normalMatrix[8] * n2;
    n0 = t0;
    n1 = t1;
    n2 = t2;
  }
  if (w.rescale) {
    const Lanes rescale = lanesOf(s.rescale);
    n0 *= rescale;
    n1 *= rescale;
    n2 *= rescale;
  }
  if (w.normalize) {
    const Lanes length = _mm256_sqrt_pd(n0 * n0 + n1 * n1 + n2 * n2);
    const Lanes positive = _mm256_cmp_pd(length, zero, _CMP_GT_OQ);
    n0 = _mm256_blendv_pd(n0, n0 / length, positive);
    n1 = _mm256_blendv_pd(n1, n1 / length, positive);
    n2 = _mm256_blendv_pd(n2, n2 / length, positive);
  }
  for (unsigned face = 0; face < faces; ++face) {
    const double shininess = faceLanes[face].shininess;
    const Lanes sign = lanesOf(face == 0 ? 1.0 : -1.0);
    for (unsigned k = 0; k < lightCount; ++k) {
      const LightLanes& l = lights[k];
      const Lanes nl = sign * (n0 * l.toLight[0] + n1 * l.toLight[1] + n2 * l.toLight[2]);
      terms[face][k].factor = notBelowZero(nl);
      if (!highlights) continue;
      Lanes highlight = _mm256_and_pd(_mm256_cmp_pd(nl, zero, _CMP_GT_OQ), one);
      if (shininess != 0.0) {
        const Lanes x = notBelowZero(sign * (n0 * l.half[0] + n1 * l.half[1] + n2 * l.half[2]));
        for (unsigned k2 = 0; k2 < 4; ++k2) {
          if (nl[k2] > 0.0 && x[k2] != 1.0) highlight[k2] = std::pow(x[k2], shininess);
        }
      }
      terms[face][k].highlight = highlight;
    }
  }
}

}  // namespace

void Drawing::lightFours(Batch& b, const std::uint8_t* at, unsigned count, unsigned faces,
                         const std::array<Material, 2>& material, const std::optional<std::array<float, 4>>& uniform,
                         bool sameNormal) {
  if (faces == 1 && lightCount_ == 1) {
    lightFoursOf<1, 1>(b, at, count, faces, material, uniform, sameNormal);
  } else {
    lightFoursOf<0, 0>(b, at, count, faces, material, uniform, sameNormal);
  }
}

template <unsigned Lights, unsigned Faces>
__attribute__((target("avx2"))) void Drawing::lightFoursOf(Batch& b, const std::uint8_t* at, unsigned count,
                                                           unsigned faceCount, const std::array<Material, 2>& material,
                                                           const std::optional<std::array<float, 4>>& uniform,
                                                           bool sameNormal) {
  const unsigned faces = Faces != 0 ? Faces : faceCount;
  const unsigned lightCount = Lights != 0 ? Lights : lightCount_;
  const EngineState& s = s_;
  const StageWords& w = stages_;
  const auto item = [&](unsigned k, unsigned i) { return double{s.lightBlock[k * kLights + i]}; };
  const std::uint32_t mode = s.vertexMode;
  LightLanes lights[kLights];
  for (unsigned k = 0; k < lightCount; ++k) {
    const SeenLight& l = lights_[k];
    LightLanes& to = lights[k];
    for (unsigned c = 0; c < 3; ++c) {
      to.toLight[c] = lanesOf(l.toLight[c]);
      to.half[c] = lanesOf(l.half[c]);
      to.ambient[c] = lanesOf(item(kAmbient + c, l.i));
      to.diffuse[c] = lanesOf(item(kDiffuse + c, l.i));
      to.specular[c] = lanesOf(item(kSpecular + c, l.i));
    }
    to.strength = lanesOf(l.strength);
  }
  FaceLanes faceLanes[2];
  for (unsigned face = 0; face < faces; ++face) {
    const Material& m = material[face];
    FaceLanes& f = faceLanes[face];
    const bool tracked = (mode & (face == 0 ? kTrackFront : kTrackBack)) != 0;
    f.tracks[0] = tracked && (mode & kTrackAmbient) != 0;
    f.tracks[1] = tracked && (mode & kTrackDiffuse) != 0;
    f.tracks[2] = tracked && (mode & kTrackSpecular) != 0;
    f.tracks[3] = tracked && (mode & kTrackEmission) != 0;
    for (unsigned c = 0; c < 3; ++c) {
      f.ambient[c] = lanesOf(m.ambient[c]);
      f.specular[c] = lanesOf(m.specular[c]);
      f.emission[c] = lanesOf(m.emission[c]);
    }
    for (unsigned c = 0; c < 4; ++c) f.diffuse[c] = lanesOf(m.diffuse[c]);
    f.shininess = m.exponent();
  }
  const bool tracking = (mode & (kTrackFront | kTrackBack)) != 0;
  // The specular part adds nothing while no face's material (nor the
  // colour, for it) reflects any and every product of a light's specular
  // colour, strength and highlight is finite: each term is a zero then.
  // The highlight is 0 or 1 with a shininess of 0, and with normalised
  // normals a power (up to 128) of the cosine of unit vectors.
  bool specularSums = false;
  for (unsigned face = 0; face < faces; ++face) {
    const FaceLanes& f = faceLanes[face];
    const bool boundedHighlight = f.shininess == 0.0 || (w.normalize && f.shininess > 0.0 && f.shininess <= 128.0);
    specularSums = specularSums || f.tracks[2] || !boundedHighlight ||
                   material[face].specular[0] != 0.0f || material[face].specular[1] != 0.0f ||
                   material[face].specular[2] != 0.0f;
  }
  for (unsigned k = 0; k < lightCount; ++k) {
    const SeenLight& l = lights_[k];
    specularSums = specularSums || !std::isfinite(l.strength);
    for (unsigned c = 0; c < 3; ++c) specularSums = specularSums || !std::isfinite(item(kSpecular + c, l.i));
  }
  const Lanes zero = _mm256_setzero_pd();
  const Lanes sceneAmbient[3] = {lanesOf(s.sceneAmbient[0]), lanesOf(s.sceneAmbient[1]), lanesOf(s.sceneAmbient[2])};
  const std::array<float, Batch::kEntries>* const normal[3] = {&b.nx, &b.ny, &b.nz};
  Lanes normalMatrix[9];
  for (unsigned k = 0; k < 9; ++k) normalMatrix[k] = lanesOf(s.normalMatrix[k]);
  NormalTerms terms[2][kLights]{};

  for (unsigned first = 0; first < count; first += 4) {
    const unsigned lanes = std::min(4u, count - first);
    // The lanes' vertices, the last one again where there are fewer than
    // four; four in a row (as they mostly come) are read and written four
    // values at a time.
    unsigned e[4];
    for (unsigned k = 0; k < 4; ++k) e[k] = at[first + (k < lanes ? k : lanes - 1)];
    const bool row = lanes == 4 && e[3] == e[0] + 3 && e[2] == e[0] + 2 && e[1] == e[0] + 1;
    // The terms each face and light take from the normal, worked out for
    // the first four only when every vertex has the same normal.
    if (!sameNormal || first == 0) {
      Lanes n0 = lanesAt(*normal[0], e, row);
      Lanes n1 = lanesAt(*normal[1], e, row);
      Lanes n2 = lanesAt(*normal[2], e, row);
      normalTerms<Lights, Faces>(n0, n1, n2, s, normalMatrix, w, faces, lights, lightCount, faceLanes, specularSums,
                                 terms);
    }
    // Each lane's colour as given, for the properties colour material takes.
    Lanes given[4] = {zero, zero, zero, zero};
    if (uniform) {
      for (unsigned c = 0; c < 4; ++c) given[c] = lanesOf((*uniform)[c]);
    } else if (tracking) {
      for (unsigned c = 0; c < 4; ++c) given[c] = lanesAt(b.givenRows[c], e, row);
    }
    for (unsigned face = 0; face < faces; ++face) {
      const FaceLanes& f = faceLanes[face];
      const Lanes* const ambient = f.tracks[0] ? given : f.ambient;
      const Lanes* const diffuse = f.tracks[1] ? given : f.diffuse;
      const Lanes* const specular = f.tracks[2] ? given : f.specular;
      const Lanes* const emission = f.tracks[3] ? given : f.emission;
      Lanes red = emission[0] + sceneAmbient[0] * ambient[0];
      Lanes green = emission[1] + sceneAmbient[1] * ambient[1];
      Lanes blue = emission[2] + sceneAmbient[2] * ambient[2];
      Lanes highRed = zero;
      Lanes highGreen = zero;
      Lanes highBlue = zero;
      for (unsigned k = 0; k < lightCount; ++k) {
        const LightLanes& l = lights[k];
        const Lanes factor = terms[face][k].factor;
        const Lanes a0 = w.lightAmbient ? l.ambient[0] * ambient[0] : zero;
        const Lanes a1 = w.lightAmbient ? l.ambient[1] * ambient[1] : zero;
        const Lanes a2 = w.lightAmbient ? l.ambient[2] * ambient[2] : zero;
        red += l.strength * (a0 + factor * l.diffuse[0] * diffuse[0]);
        green += l.strength * (a1 + factor * l.diffuse[1] * diffuse[1]);
        blue += l.strength * (a2 + factor * l.diffuse[2] * diffuse[2]);
        if (!specularSums) continue;
        const Lanes lit = l.strength * terms[face][k].highlight;
        highRed += lit * l.specular[0] * specular[0];
        highGreen += lit * l.specular[1] * specular[1];
        highBlue += lit * l.specular[2] * specular[2];
      }
      auto& to = b.lit[face];
      const auto put = [&](unsigned a, __m128 values) {
        if (row) {
          _mm_storeu_ps(&to[a][e[0]], values);
        } else {
          alignas(16) float lane[4];
          _mm_store_ps(lane, values);
          for (unsigned k = 0; k < lanes; ++k) to[a][e[k]] = lane[k];
        }
      };
      // Without specular sums each of them stays +0, which adds nothing that
      // unitLanes would keep.
      if (w.separateSpecular) {
        put(kRed, unitLanes(red));
        put(kGreen, unitLanes(green));
        put(kBlue, unitLanes(blue));
        put(kSpecularRed, unitLanes(highRed));
        put(kSpecularGreen, unitLanes(highGreen));
        put(kSpecularBlue, unitLanes(highBlue));
      } else {
        put(kRed, unitLanes(red + highRed));
        put(kGreen, unitLanes(green + highGreen));
        put(kBlue, unitLanes(blue + highBlue));
        put(kSpecularRed, _mm_setzero_ps());
        put(kSpecularGreen, _mm_setzero_ps());
        put(kSpecularBlue, _mm_setzero_ps());
      }
      put(kAlpha, unitLanes(diffuse[3]));
    }
  }
}

// The normal's words mixed into a slot.
std::size_t Drawing::LitNormals::slot(const std::array<float, 3>& normal) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(normal[0]);
  const std::uint32_t y = std::bit_cast<std::uint32_t>(normal[1]);
  const std::uint32_t z = std::bit_cast<std::uint32_t>(normal[2]);
  const std::uint32_t mixed = (x ^ std::rotl(y, 11) ^ std::rotl(z, 22)) * 0x9E3779B1u;
  return mixed >> 27;  // kEntries = 32 slots
}

}  // namespace qlp::board
