// The viewport, the object transform, the camera, lights, colours and the
// material: host-side copies, the software projection and lighting, and the
// render side of their records.
#include <saturating_int.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx_window.h"

namespace qlgfx {

namespace {

using Matrix4 = std::array<float, 16>;

// Row-major product for row vectors: a acts first, then b. That layout in memory is what
// glLoadMatrixf expects for column vectors, so results are loaded without a transpose. Sums run in
// double and are rounded to float once per element.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) {
        sum += double{a[static_cast<std::size_t>(i * 4 + k)]} * b[static_cast<std::size_t>(k * 4 + j)];
      }
      r[static_cast<std::size_t>(i * 4 + j)] = static_cast<float>(sum);
    }
  }
  return r;
}

// Uses rows 0 to 2 only, so a translation in row 3 has no effect; setTransform needs just the
// sign.
double determinant(const Matrix3& t) {
  const auto& m = t.m;
  return double{m[0][0]} * (double{m[1][1]} * m[2][2] - double{m[1][2]} * m[2][1]) -
         double{m[0][1]} * (double{m[1][0]} * m[2][2] - double{m[1][2]} * m[2][0]) +
         double{m[0][2]} * (double{m[1][0]} * m[2][1] - double{m[1][1]} * m[2][0]);
}

// Maps clip coordinates -1..1 to pixels with y growing upwards. With x = 0 and w = 640 the scale
// is 319.745, so -1 lands on 0 and 1 on 639.49, which still rounds to the last pixel, 639.
ViewMapping mappingA(int x, int y, int w, int h) {
  const float sx = (static_cast<float>(w) - 0.51f) / 2, sy = (static_cast<float>(h) - 0.51f) / 2;
  return {sx, sy, static_cast<float>(x) + sx, static_cast<float>(y) + sy};
}

// The window form, with y growing downwards through a negative scale. With y = 0 and h = 480 the
// scale is -239.5 and the offset 239.5, so clip y 1 lands on row 0 and -1 on row 479.
ViewMapping mappingB(int x, int y, int w, int h) {
  const float sx = (static_cast<float>(w) - 1) / 2, sy = (1 - static_cast<float>(h)) / 2;
  return {sx, sy, static_cast<float>(x) + sx, static_cast<float>(y) - sy};
}

// Halves round away from zero.
int roundToInt(double v) { return qlSaturatingInt32(std::round(v)); }

// Index -1 addresses the global ambient light; given = 0 switches the addressed light off, or the
// ambient to black.
struct LightRecord {
  std::int32_t index;
  std::int32_t given;
  std::int32_t allDirectional;
  LightDescription light;
};

// The view travels beside the product because the render side needs its inverse for every later
// model-view matrix.
struct ProjectionRecord {
  float viewProjection[16];
  Matrix3 view;
};

struct ModelViewRecord {
  std::int32_t mirrored;
  Matrix3 transform;
};

struct ColourRecord {
  std::int32_t kind;
  float rgb[3];
};

}  // namespace

// ---- Host side -----------------------------------------------------------

void OglGfxWindow::setViewport(int x, int y, int width, int height) {
  const std::array<int, 4> wanted{x, y, x + width, y + height};
  // With the virtual viewport on, zoom and centre can change while the rectangle stays the same,
  // so only the plain viewport may skip an unchanged request.
  if (virtualOn_ == 0 && wanted == lastViewport_) return;
  viewLeft_ = wanted[0];
  viewTop_ = wanted[1];
  viewRight_ = wanted[2];
  viewBottom_ = wanted[3];
  lastViewport_ = wanted;
  mappingA_ = mappingA(x, y, width, height);
  mappingB_ = mappingB(x, y, width, height);
  int sx = x, sy = y, sw = width, sh = height;
  if (virtualOn_ != 0) {
    // Enlarges the GL viewport around the chosen centre; the two mappings above keep the unzoomed
    // rectangle. With zoom 2, width 640 and centreX 0.5, the width becomes 1280 and the left edge
    // moves 320 to the left.
    sw = qlSaturatingInt32(double{zoom_} * static_cast<double>(width));
    sh = qlSaturatingInt32(double{zoom_} * static_cast<double>(height));
    sx = x - qlSaturatingInt32(static_cast<double>(width) * (double{zoom_} - 1) * centreX_);
    sy = y - qlSaturatingInt32(static_cast<double>(height) * (double{zoom_} - 1) * centreY_);
  }
  queueOp(GfxOp::Viewport, sx, sy, sw, sh);
}

// The view is left out on purpose of the product: the render side puts the view into its
// projection matrix and the inverse view into its model-view matrix, and the two cancel. Whoever
// changes transform_ or projection_ must call this, or the software projection uses stale values.
void OglGfxWindow::recomputeCombined() { combined_ = multiply(widen(transform_), projection_); }

void OglGfxWindow::setTransform(const Matrix3& transform) {
  transform_ = transform;
  // A negative determinant means that the transform flips handedness and with it the winding of
  // the faces; a singular one counts as not mirrored.
  mirrored_ = determinant(transform) < 0 ? 1 : 0;
  recomputeCombined();
  if (created_) queueRecord(GfxOp::ModelView, ModelViewRecord{mirrored_, transform_});
}

// Updates the host-side copies only: the view becomes the identity and no record is queued.
// setCameraMatrices is the call that also sends the projection to the render side.
void OglGfxWindow::setCamera(const Camera& camera) {
  camera_ = camera;
  perspective_ = camera.orthographic == 0 ? 1 : 0;
  near_ = camera.nearDistance;
  far_ = camera.farDistance;
  // A camera with far = near has no depth range; the reciprocal stays 0.
  depthRange_ = far_ != near_ ? 1.0f / (far_ - near_) : 0.0f;
  std::copy(std::begin(camera.projection), std::end(camera.projection), projection_.begin());
  view_.IdentityMatrix();
  recomputeCombined();
}

void OglGfxWindow::setCameraMatrices(const float* projection, const Matrix3& view, int perspective,
                                     float nearDistance, float farDistance) {
  // A null projection keeps the current one, so a caller can change the view and depth range
  // alone.
  if (projection != nullptr) std::copy(projection, projection + 16, projection_.begin());
  view_ = view;
  perspective_ = perspective;
  near_ = nearDistance;
  far_ = farDistance;
  depthRange_ = far_ != near_ ? 1.0f / (far_ - near_) : 0.0f;
  recomputeCombined();
  ProjectionRecord record{};
  const Matrix4 viewProjection = multiply(widen(view_), projection_);
  std::copy(viewProjection.begin(), viewProjection.end(), record.viewProjection);
  record.view = view_;
  // Has to be queued ahead of the lights below, because their model-view records are combined with
  // the inverse view that this record sets.
  queueRecord(GfxOp::Projection, record);
  // The lights follow the new camera: each is set again with its own
  // transform and description (T is left as the last light's).
  const int usable = std::min(usableLights_.load(), kLightSlots);
  for (int i = 0; i < usable; ++i) {
    if (lights_[static_cast<std::size_t>(i)].on == 0) continue;
    // The transform goes first: setLight stores transform_ with the light, and GL places a light
    // by the model-view matrix in force when its position is given.
    setTransform(lights_[static_cast<std::size_t>(i)].transform);
    const LightDescription description = lightDescriptions_[static_cast<std::size_t>(i)];
    setLight(i, &description);
  }
}

void OglGfxWindow::setLight(int index, const LightDescription* light) {
  const int usable = std::min(usableLights_.load(), kLightSlots);
  // Index -1 passes even when no light is usable; index 0 is then already rejected, as 0 > -1.
  if (index < -1 || index > usable - 1) return;
  LightRecord record{index, light != nullptr ? 1 : 0, 0, light != nullptr ? *light : LightDescription{}};
  if (index == -1) {
    for (int c = 0; c < 3; ++c) globalAmbient_[c] = light != nullptr ? light->colour[c] : 0.0f;
  } else {
    Light& l = lights_[static_cast<std::size_t>(index)];
    if (light != nullptr) {
      LightDescription& d = record.light;
      // Keeps the range non-empty: start 10 with end 10 becomes 10 to 11. The negated comparison
      // also catches a NaN end. The change is made in the record, so the host copy and the render
      // side both get the corrected range while the caller's description stays as it was.
      if (!(d.attenuationEnd > d.attenuationStart)) d.attenuationEnd = d.attenuationStart + 1;
      l.type = d.type;
      for (int c = 0; c < 3; ++c) l.colour[c] = d.colour[c] * d.multiplier;
      l.attenuationOn = d.attenuationOn;
      l.attenuationStart = d.attenuationStart;
      l.attenuationEnd = d.attenuationEnd;
      l.words8to12[0] = d.word8;
      // Copies the angle's four bytes as they are, with no numeric conversion.
      std::memcpy(&l.words8to12[1], &d.coneAngle, 4);
      std::copy(std::begin(d.words10to12), std::end(d.words10to12), &l.words8to12[2]);
      l.affectsDiffuse = d.affectsDiffuse;
      l.affectsSpecular = d.affectsSpecular;
      // The light keeps the object transform current at this call; setCameraMatrices restores it
      // when it sets the light again.
      l.transform = transform_;
      l.on = 1;
      lightDescriptions_[static_cast<std::size_t>(index)] = d;
    } else {
      l.on = 0;
    }
  }
  // Recomputed over all slots at each call, since switching one light on or off can change the
  // answer. Type 2 is the directional one; with no light on, the result stays true.
  bool allDirectional = true;
  for (const Light& l : lights_) {
    if (l.on != 0 && l.type != 2) allDirectional = false;
  }
  record.allDirectional = allDirectional ? 1 : 0;
  queueRecord(GfxOp::Light, record);
}

void OglGfxWindow::setColour(int kind, float red, float green, float blue) {
  queueRecord(GfxOp::SetColour, ColourRecord{kind, {red, green, blue}});
}

// Works out the limits in effect from the requested ones and the material, queues the state they
// need, and picks the matching producers. It starts from requestedLimits_ each time, so
// restrictions from one material don't carry over to the next.
void OglGfxWindow::setMaterial(const Material& material) {
  material_ = material;
  int limits = requestedLimits_;
  // One black colour, zero shininess or zero strength is enough to make the highlight vanish, so
  // the specular bit is dropped.
  const bool noSpecular = (material.specular[0] <= 0 && material.specular[1] <= 0 && material.specular[2] <= 0) ||
                          material.shininess <= 0 || material.specularStrength <= 0;
  if (noSpecular) limits &= ~kLimitSpecular;
  if (material.shadingLimit == 0) limits |= kLimitWireframe;
  if (material.shadingLimit == 1) limits |= kLimitFlat;
  if (material.doubleSided != 0) limits |= kLimitTwoSided;
  // In pick mode no colour, texture or material is queued; only the limits and the producers
  // change.
  if ((limits & kLimitPick) == 0) {
    if ((limits & (kLimitWireframe | kLimitFlat)) != 0) {
      // Kind 0 sets the line colour and kind 1 the fill colour; wireframe wins when both limits
      // are set.
      setColour((limits & kLimitWireframe) != 0 ? 0 : 1, material.diffuse[0], material.diffuse[1],
                material.diffuse[2]);
    }
    if ((limits & kLimitTextured) != 0 && (limits & kLimitWireframe) == 0 && material.texture != nullptr) {
      bindTexture(material.texture);
      setTextureTiling(material.tiling[0], material.tiling[1], material.tiling[2]);
      if (material.tiling[0] != 0 && material.tiling[1] != 0) {
        // The white goes into material_, the copy that is queued and that lightVertex reads. The
        // caller's material is untouched, and the flat colour above has already been sent with the
        // real diffuse.
        for (int c = 0; c < 3; ++c) material_.ambient[c] = material_.diffuse[c] = 1.0f;
      }
      setTextureTransform(material.textureTransform);
    } else {
      bindTexture(nullptr);
      // Clears the bit so that the record and the producer choice agree with the unbound texture.
      limits &= ~kLimitTextured;
    }
    queueOp(GfxOp::PerspectiveHint, (limits & kLimitPerspective) != 0 ? 1 : 0);
    queueRecord(GfxOp::Material, MaterialRecord{limits, material_});
  }
  effectiveLimits_ = limits;
  // Must follow the last change to limits, because the choice depends on the final bits.
  producers_ = chooseProducers(limits);
}

// Takes a point through the combined matrix, the divide by w and the given mapping. The returned
// flags come from the clip coordinates before the divide, so they also describe points whose
// output is of no use on screen.
DWORD OglGfxWindow::project(const Point3& point, const ViewMapping& mapping, bool round, float out[3]) const {
  const ClipPoint c = transformPoint(point, combined_);
  const DWORD flags = clipFlags(c);
  double x = c.x, y = c.y;
  // At w = 0 the divide is skipped and x and y go on undivided, which avoids infinities in the
  // output.
  if (c.w != 0) {
    x /= c.w;
    y /= c.w;
  }
  const double wx = x * mapping.xScale + mapping.xOffset, wy = y * mapping.yScale + mapping.yOffset;
  double depth = 0.0;
  // Spreads depth -1..1 over the 16-bit range: -1 gives 0, 0 gives 32767.5 and 1 gives 65535.
  // Without a z-buffer the depth stays 0.
  if ((effectiveLimits_ & kLimitZBuffer) != 0) depth = ((perspective_ != 0 && c.w != 0 ? c.z / c.w : c.z) + 1) * 32767.5;
  if (round) {
    out[0] = static_cast<float>(roundToInt(wx));
    out[1] = static_cast<float>(roundToInt(wy));
    out[2] = static_cast<float>(roundToInt(depth));
  } else {
    out[0] = static_cast<float>(wx);
    out[1] = static_cast<float>(wy);
    out[2] = static_cast<float>(depth);
  }
  return flags;
}

// Upward y, for GL window coordinates; a null out asks for the clip flags alone, as in the two
// variants below.
DWORD OglGfxWindow::projectToGl(const Point3& point, IPoint3* out) {
  float p[3];
  const DWORD flags = project(point, mappingA_, true, p);
  if (out != nullptr) *out = {static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2])};
  return flags;
}

DWORD OglGfxWindow::projectToWindow(const Point3& point, IPoint3* out) {
  float p[3];
  const DWORD flags = project(point, mappingB_, true, p);
  if (out != nullptr) *out = {static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2])};
  return flags;
}

// Same mapping as projectToWindow, but fractions of a pixel are kept.
DWORD OglGfxWindow::projectToWindowFloat(const Point3& point, Point3* out) {
  float p[3];
  const DWORD flags = project(point, mappingB_, false, p);
  if (out != nullptr) *out = {p[0], p[1], p[2]};
  return flags;
}

// Turns a fraction t measured on the screen into the fraction along the segment in object space,
// returns it, and stores the point there if out is given.
float OglGfxWindow::interpolateAlongSegment(const Point3& p0, const Point3& p1, float t, Point3* out) {
  double tt = t;
  if (perspective_ != 0) {
    const double w0 = transformPoint(p0, combined_).w, w1 = transformPoint(p1, combined_).w;
    const double denominator = w1 - t * (w1 - w0);
    // Undoes the foreshortening: with w0 = 1, w1 = 3 and t = 0.5 the denominator is 2 and the
    // result 0.25, so the middle on screen lies nearer the close end. A zero denominator leaves t
    // unchanged.
    if (denominator != 0) tt = w0 * t / denominator;
  }
  const float result = static_cast<float>(tt);
  if (out != nullptr) {
    *out = {static_cast<float>(p0.x + (double{p1.x} - p0.x) * tt), static_cast<float>(p0.y + (double{p1.y} - p0.y) * tt),
            static_cast<float>(p0.z + (double{p1.z} - p0.z) * tt)};
  }
  return result;
}

// No light contributes: the number of lights the lighting visits stays 0.
void OglGfxWindow::lightVertex(const Point3&, const Point3&, Point3* colour) {
  if (colour == nullptr) return;
  float out[3];
  for (int c = 0; c < 3; ++c) {
    // Self-illumination plus ambient, clamped at 0 before the ambient is added and at 1 after it.
    // Diffuse 0.8 at 0.5, with ambient 0.2 under a global 0.5, gives 0.4 + 0.1 = 0.5.
    out[c] = material_.selfIllumination > 0 ? material_.diffuse[c] * material_.selfIllumination : 0.0f;
    if (out[c] < 0) out[c] = 0;
    out[c] += material_.ambient[c] * globalAmbient_[c];
    if (out[c] > 1) out[c] = 1;
  }
  *colour = {out[0], out[1], out[2]};
}

// ---- Render side ---------------------------------------------------------

void OglGfxWindow::renderColour(const RecordReader& r) {
  const auto record = r.at<ColourRecord>(0);
  const auto same = [&](const float* c) { return std::equal(c, c + 3, record.rgb); };
  switch (record.kind) {
    case 1:
      if (same(fillColour_)) return;
      std::copy(record.rgb, record.rgb + 3, fillColour_);
      glColor3fv(fillColour_);
      return;
    case 2:
      std::copy(record.rgb, record.rgb + 3, textColour_);
      // Stored for later use; no GL state changes here.
      return;
    case 3:
      std::copy(record.rgb, record.rgb + 3, clearColour_);
      glClearColor(record.rgb[0], record.rgb[1], record.rgb[2], 0.0f);
      return;
    default:
      std::copy(record.rgb, record.rgb + 3, lineColour_);
      glColor3fv(lineColour_);
      return;
  }
}

void OglGfxWindow::renderLight(const RecordReader& r) {
  const auto record = r.at<LightRecord>(0);
  const LightDescription& d = record.light;
  const GLfloat black[4] = {0, 0, 0, 1};
  const GLfloat colour[4] = {d.colour[0] * d.multiplier, d.colour[1] * d.multiplier, d.colour[2] * d.multiplier, 1};
  if (record.index == -1) {
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, record.given != 0 ? colour : black);
  } else {
    const GLenum light = GL_LIGHT0 + static_cast<GLenum>(record.index);
    if (record.given != 0) {
      // The position is in the light's own space, so the model-view matrix must already hold the
      // light's transform. A directional light is a direction along +z with w = 0; the others sit
      // at the origin with w = 1.
      const GLfloat position[4] = {0, 0, d.type == 2 ? 1.0f : 0.0f, d.type == 2 ? 0.0f : 1.0f};
      glLightfv(light, GL_DIFFUSE, d.affectsDiffuse != 0 ? colour : black);
      glLightfv(light, GL_SPECULAR, d.affectsSpecular != 0 ? colour : black);
      glLightfv(light, GL_POSITION, position);
      // GL takes 180 as no cone at all, which suits every type but the spot.
      glLightf(light, GL_SPOT_CUTOFF, d.type == 1 ? d.coneAngle : 180.0f);
      // With GL's default constant term of 1, the factor at the end distance is 1 / (1 + 4) = 0.2.
      // An end of 100 gives the coefficient 0.04.
      glLightf(light, GL_LINEAR_ATTENUATION, d.attenuationOn != 0 ? 4.0f / d.attenuationEnd : 0.0f);
      if (d.type != 0) {
        const GLfloat direction[3] = {0, 0, -1};
        glLightfv(light, GL_SPOT_DIRECTION, direction);
      }
      glEnable(light);
    } else {
      glDisable(light);
    }
  }
  // A non-local viewer uses one fixed view direction for highlights; it is chosen only if no
  // positional light is on.
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, record.allDirectional != 0 ? 0 : 1);
}

void OglGfxWindow::renderProjection(const RecordReader& r) {
  const auto record = r.at<ProjectionRecord>(0);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(record.viewProjection);
  // renderModelView loads its matrix without selecting a mode, so model-view has to be current
  // again on return.
  glMatrixMode(GL_MODELVIEW);
  inverseView_ = Inverse(record.view);
}

void OglGfxWindow::renderModelView(const RecordReader& r) {
  const auto record = r.at<ModelViewRecord>(0);
  // The inverse view here cancels the view in the projection matrix, which leaves transform times
  // projection for positions, while lighting works in the space of the camera.
  const Matrix4 modelView = widen(record.transform * inverseView_);
  glLoadMatrixf(modelView.data());
  // Normals need rescaling only when the object transform is not marked as free of scale.
  setCap(GL_NORMALIZE, (record.transform.flags & Matrix3::kScaleIdentity) == 0);
  // Mirroring reverses the winding, so clockwise faces become the front ones. The cached value
  // saves repeated calls and is right only while nobody else calls glFrontFace.
  if (record.mirrored != frontFaceMirrored_) {
    frontFaceMirrored_ = record.mirrored;
    glFrontFace(record.mirrored != 0 ? GL_CW : GL_CCW);
  }
}

void OglGfxWindow::renderMaterialState(int limits, const Material& m) {
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, limits & kLimitTwoSided);
  // With two-sided lighting off, the back material isn't used for lighting, so setting the front
  // is enough.
  const GLenum face = (limits & kLimitTwoSided) != 0 ? GL_FRONT_AND_BACK : GL_FRONT;
  const GLfloat ambient[4] = {m.ambient[0], m.ambient[1], m.ambient[2], 1};
  const GLfloat diffuse[4] = {m.diffuse[0], m.diffuse[1], m.diffuse[2], 1};
  GLfloat emission[4] = {0, 0, 0, 1};
  if (m.selfIllumination > 0) {
    for (int c = 0; c < 3; ++c) emission[c] = m.diffuse[c] * m.selfIllumination;
  }
  // Stays zero without the specular limit, which turns the highlight off even though the shininess
  // is still sent.
  GLfloat specular[4] = {0, 0, 0, 0};
  if ((limits & kLimitSpecular) != 0) {
    for (int c = 0; c < 3; ++c) specular[c] = m.specular[c] * m.specularStrength;
    specular[3] = 1;
  }
  glMaterialfv(face, GL_AMBIENT, ambient);
  glMaterialfv(face, GL_DIFFUSE, diffuse);
  glMaterialfv(face, GL_EMISSION, emission);
  glMaterialfv(face, GL_SPECULAR, specular);
  glMaterialf(face, GL_SHININESS, m.shininess);
  // Screen-door transparency.
  if (m.stipple < 0.95f) {
    glPolygonStipple(stipplePattern(stippleIndex(m.stipple)).data());
    setCap(GL_POLYGON_STIPPLE, true);
  } else {
    setCap(GL_POLYGON_STIPPLE, false);
  }
  setPolygonMode((limits & kLimitWireframe) != 0);
}

void OglGfxWindow::renderPerspectiveHint(int value) {
  if (value == perspectiveHint_) return;
  perspectiveHint_ = value;
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, value != 0 ? GL_NICEST : GL_FASTEST);
}

}  // namespace qlgfx
