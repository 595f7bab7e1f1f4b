// The attribute stack.
#include "core/ogl_attrib_stack.h"

#include "core/glob_pools.h"
#include "core/ogl_command.h"
#include "core/ogl_enable.h"
#include "core/ogl_evaluators.h"
#include "core/ogl_fog.h"
#include "core/ogl_fragment.h"
#include "core/ogl_lighting.h"
#include "core/ogl_pixel.h"
#include "core/ogl_rasterization.h"
#include "core/ogl_tex_objects.h"
#include "core/ogl_tex_params.h"
#include "core/ogl_viewport.h"
#include "pipeline/pcm_context.h"
#include "pipeline/pcm_state_change.h"

namespace {

constexpr INT kEntryPool = 0;
constexpr DWORD kAll = 0xFFFFFFFF;

// Where the state of a group lives: in the context and in an entry.
#define QL_ATTRIB_AREA(Name, inContext, inEntry)                                  \
  struct Name {                                                                   \
    static auto& of(OglContext& c) { return c.inContext; }                        \
    static const auto& of(const OglContext& c) { return c.inContext; }            \
    static auto& of(OglAttribEntry& e) { return e.inEntry; }                      \
    static const auto& of(const OglAttribEntry& e) { return e.inEntry; }          \
  };
QL_ATTRIB_AREA(CurrentArea, current, current)
QL_ATTRIB_AREA(PointArea, point, point)
QL_ATTRIB_AREA(LineArea, line, line)
QL_ATTRIB_AREA(PolygonArea, polygon, polygon)
QL_ATTRIB_AREA(StippleArea, polygonStipple, polygonStipple)
QL_ATTRIB_AREA(PixelModeArea, pixel.transfer, pixelMode)
QL_ATTRIB_AREA(LightingBaseArea, lighting.base, lightingBase)
QL_ATTRIB_AREA(LightModelArea, lighting.model, lightModel)
QL_ATTRIB_AREA(FogArea, fog, fog)
QL_ATTRIB_AREA(DepthArea, depth, depth)
QL_ATTRIB_AREA(AccumArea, accum, accum)
QL_ATTRIB_AREA(StencilArea, stencil, stencil)
QL_ATTRIB_AREA(ViewportArea, viewport, viewport)
QL_ATTRIB_AREA(TransformArea, transform, transform)
QL_ATTRIB_AREA(EnableArea, enable, enable)
QL_ATTRIB_AREA(ColorBufferArea, colorBuffer, colorBuffer)
QL_ATTRIB_AREA(HintArea, hint, hint)
QL_ATTRIB_AREA(EvalArea, eval, eval)
QL_ATTRIB_AREA(ListArea, list, list)
QL_ATTRIB_AREA(TextureArea, texture, texture)
QL_ATTRIB_AREA(ScissorArea, scissor, scissor)
#undef QL_ATTRIB_AREA
template <int Light>
struct LightArea {
  static auto& of(OglContext& c) { return c.lighting.lights[Light]; }
  static const auto& of(const OglContext& c) { return c.lighting.lights[Light]; }
  static auto& of(OglAttribEntry& e) { return e.lights[Light]; }
  static const auto& of(const OglAttribEntry& e) { return e.lights[Light]; }
};

template <typename Area>
void save(const OglContext& ogl, OglAttribEntry& entry) {
  Area::of(entry) = Area::of(ogl);
}
template <typename Area>
void copy(const OglContext& from, OglContext& to) {
  Area::of(to) = Area::of(from);
}

// The texture record but for the names of the bound objects, which stay:
// a name is the hash key of the object its parameter block belongs to.
void takeTextureKeepingNames(const OglTextureState& from, OglTextureState& to) {
  GLuint names[OGL_TEXTURE_TARGETS];
  for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) names[target] = to.textureParams[target].name;
  to = from;
  for (int target = 0; target < OGL_TEXTURE_TARGETS; ++target) to.textureParams[target].name = names[target];
}
void copyTexture(const OglContext& from, OglContext& to) { takeTextureKeepingNames(from.texture, to.texture); }

// ---------------------------------------------------------------------------
// The restores, one per group, each through the apply functions of its
// state: they store and notify only what differs.

void restoreHints(IcdContext* context, const OglAttribEntry& entry) { _qlOgl_applyHints(context, entry.hint); }

void restoreList(IcdContext* context, const OglAttribEntry& entry) {
  _qlOgl_applyListBase(context, entry.list.listBase);
}

void restoreEval(IcdContext* context, const OglAttribEntry& entry) {
  const OglMapGrid1& grid1 = entry.eval.mapGrid1;
  const OglMapGrid2& grid2 = entry.eval.mapGrid2;
  _qlOgl_applyMapGrid1f(context, grid1.n, grid1.u1, grid1.u2);
  _qlOgl_applyMapGrid2f(context, grid2.un, grid2.u1, grid2.u2, grid2.vn, grid2.v1, grid2.v2);
}

void restoreTransform(IcdContext* context, const OglAttribEntry& entry) {
  _qlOgl_applyMatrixMode(context, entry.transform.matrixMode);
  for (int plane = 0; plane < OGL_MAX_CLIP_PLANES; ++plane) {
    _qlOgl_applyClipPlane(context, plane, entry.transform.clipPlanes[plane]);
  }
}

void restoreViewport(IcdContext* context, const OglAttribEntry& entry) {
  const OglViewport& saved = entry.viewport;
  _qlOgl_applyViewport(context, saved.x, saved.y, saved.width, saved.height);
  _qlOgl_applyDepthRange(context, saved.depthRange[0], saved.depthRange[1]);
}

// The current values are copied back whole; the vertex path takes them anew.
void restoreCurrent(IcdContext* context, const OglAttribEntry& entry) {
  context->ogl->current = entry.current;
  _qlPcm_reloadCurrentAttributes(context);
}

// The transfer modes one by one, then the zoom and the read buffer (its
// software buffer exists: it was read from when the entry was saved).
void restorePixelMode(IcdContext* context, const OglAttribEntry& entry) {
  const PixelTransferBlock& saved = entry.pixelMode;
  for (const GLenum pname : kPixelTransferModes) {
    _qlOgl_applyPixelTransferf(context, pname, _qlOgl_pixelTransferValue(saved, pname));
  }
  _qlOgl_applyPixelZoom(context, saved.zoom[0], saved.zoom[1]);
  _qlOgl_applyReadBuffer(context, saved.readBuffer, saved.readBufferRequested);
}

void restoreLine(IcdContext* context, const OglAttribEntry& entry) {
  _qlOgl_applyLineWidth(context, entry.line.lineWidth);
  _qlOgl_applyLineStipple(context, entry.line.lineStipple.repeat, entry.line.lineStipple.pattern);
}

void restorePoint(IcdContext* context, const OglAttribEntry& entry) {
  _qlOgl_applyPointSize(context, entry.point.pointSize);
}

void restorePolygon(IcdContext* context, const OglAttribEntry& entry) {
  const OglPolygonState& saved = entry.polygon;
  _qlOgl_applyCullFace(context, saved.cullFaceMode);
  _qlOgl_applyFrontFace(context, saved.frontFace);
  _qlOgl_applyPolygonMode(context, GL_FRONT, saved.polygonMode[0]);
  _qlOgl_applyPolygonMode(context, GL_BACK, saved.polygonMode[1]);
  _qlOgl_applyPolygonOffset(context, saved.polygonOffset[0], saved.polygonOffset[1]);
}

void restoreStipple(IcdContext* context, const OglAttribEntry& entry) {
  _qlOgl_applyPolygonStipple(context, entry.polygonStipple.bits);
}

// Each target binds again the object it had, which then takes back the saved
// parameters; the environment and the generation follow. A target whose
// name now names an object of another target keeps its binding and its
// parameters (the bind records the error).
void restoreTexture(IcdContext* context, const OglAttribEntry& entry) {
  const OglTextureState& saved = entry.texture;
  for (int index = 0; index < OGL_TEXTURE_TARGETS; ++index) {
    const OglTextureParams& params = saved.textureParams[index];
    if (!_qlOgl_bindTextureIndex(context, index, params.name)) continue;
    const GLenum target = OGL_TEXTURE_TARGET_ENUMS[index];
    const struct {
      GLenum pname;
      GLfloat value;
    } scalars[] = {
        {GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(params.magFilter)},
        {GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(params.minFilter)},
        {GL_TEXTURE_WRAP_S, static_cast<GLfloat>(params.wrapS)},
        {GL_TEXTURE_WRAP_T, static_cast<GLfloat>(params.wrapT)},
        {GL_TEXTURE_WRAP_R_EXT, static_cast<GLfloat>(params.wrapR)},
        {GL_TEXTURE_PRIORITY, params.priority},
        {GL_GENERATE_MIPMAP, static_cast<GLfloat>(params.generateMipmap)},
        {GL_TEXTURE_COMPARE_SGIX, static_cast<GLfloat>(params.compare)},
        {GL_TEXTURE_COMPARE_OPERATOR_SGIX, static_cast<GLfloat>(params.compareOperator)},
    };
    for (const auto& [pname, value] : scalars) {
      _qlOgl_applyTexParameterfv(context, target, pname, &value);
    }
    _qlOgl_applyTexParameterfv(context, target, GL_TEXTURE_BORDER_COLOR, params.borderColor);
  }
  const auto mode = static_cast<GLfloat>(saved.texEnvMode);
  _qlOgl_applyTexEnvfv(context, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  _qlOgl_applyTexEnvfv(context, GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, saved.texEnvColor);
  const auto lighting = static_cast<GLfloat>(saved.texEnvLightingMode);
  _qlOgl_applyTexEnvfv(context, GL_TEXTURE_ENV, OGL_TEXTURE_LIGHTING_MODE, &lighting);
  for (GLenum coord = GL_S; coord <= GL_Q; ++coord) {
    const OglTexGenRecord& record = saved.texGen[coord - GL_S];
    const auto genMode = static_cast<GLfloat>(record.mode);
    _qlOgl_applyTexGen(context, coord, GL_TEXTURE_GEN_MODE, &genMode);
    _qlOgl_applyTexGen(context, coord, GL_OBJECT_PLANE, record.objectPlane);
    _qlOgl_applyTexGen(context, coord, GL_EYE_PLANE, record.eyePlane);
  }
}

// The colour material through its apply function; the materials are copied
// back whole and the vertex path takes them anew.
void restoreLightingBase(IcdContext* context, const OglAttribEntry& entry) {
  const OglLightingBase& saved = entry.lightingBase;
  _qlOgl_applyColorMaterial(context, saved.colorMaterialFace, saved.colorMaterialParam);
  OglLightingBase& base = context->ogl->lighting.base;
  base.frontMaterial = saved.frontMaterial;
  base.backMaterial = saved.backMaterial;
  _qlPcm_reloadCurrentMaterials(context);
}

void restoreLightModel(IcdContext* context, const OglAttribEntry& entry) {
  const OglLightModel& saved = entry.lightModel;
  _qlOgl_applyShadeModel(context, saved.shadeModel);
  _qlOgl_applyLightModelfv(context, GL_LIGHT_MODEL_AMBIENT, saved.lightModelAmbient);
  const GLfloat localViewer = saved.lightModelLocalViewer;
  _qlOgl_applyLightModelfv(context, GL_LIGHT_MODEL_LOCAL_VIEWER, &localViewer);
  const GLfloat twoSide = saved.lightModelTwoSide;
  _qlOgl_applyLightModelfv(context, GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
}

// The stored eye-space position and direction, not transformed again.
template <int Light>
void restoreLight(IcdContext* context, const OglAttribEntry& entry) {
  _qlOgl_applyLight(context, Light, entry.lights[Light]);
}

void restoreFog(IcdContext* context, const OglAttribEntry& entry) {
  const OglFogState& saved = entry.fog;
  const auto mode = static_cast<GLfloat>(saved.fogMode);
  _qlOgl_applyFogfv(context, GL_FOG_MODE, &mode);
  _qlOgl_applyFogfv(context, GL_FOG_COLOR, saved.fogColor);
  _qlOgl_applyFogfv(context, GL_FOG_INDEX, &saved.fogIndex);
  _qlOgl_applyFogfv(context, GL_FOG_DENSITY, &saved.fogDensity);
  _qlOgl_applyFogfv(context, GL_FOG_START, &saved.fogStart);
  _qlOgl_applyFogfv(context, GL_FOG_END, &saved.fogEnd);
}

void restoreScissor(IcdContext* context, const OglAttribEntry& entry) {
  const GLint* box = entry.scissor.scissorBox;
  _qlOgl_applyScissor(context, box[0], box[1], box[2], box[3]);
}

void restoreStencil(IcdContext* context, const OglAttribEntry& entry) {
  const OglStencilState& saved = entry.stencil;
  _qlOgl_applyStencilFunc(context, saved.stencilFunc, saved.stencilRef, saved.stencilValueMask);
  _qlOgl_applyStencilOp(context, saved.stencilOps[0], saved.stencilOps[1], saved.stencilOps[2]);
  _qlOgl_applyClearStencil(context, saved.clearStencil);
  _qlOgl_applyStencilMask(context, saved.stencilWriteMask);
}

void restoreDepth(IcdContext* context, const OglAttribEntry& entry) {
  const OglDepthState& saved = entry.depth;
  _qlOgl_applyDepthFunc(context, saved.depthFunc);
  _qlOgl_applyClearDepth(context, saved.clearDepth);
  _qlOgl_applyDepthMask(context, saved.depthWriteMask);
}

void restoreColorBuffer(IcdContext* context, const OglAttribEntry& entry) {
  const OglColorBufferState& saved = entry.colorBuffer;
  _qlOgl_applyDrawBuffer(context, saved.drawBuffer, saved.drawBufferArg);
  _qlOgl_applyAlphaFunc(context, saved.alphaFunc, saved.alphaRef);
  _qlOgl_applyBlendFunc(context, saved.blendSrc, saved.blendDst);
  _qlOgl_applyLogicOp(context, saved.logicOp);
  _qlOgl_applyClearColor(context, saved.clearColor);
  // Stored red, blue, green, alpha; passed in argument order.
  const BYTE* mask = saved.colorMask;
  _qlOgl_applyColorMask(context, mask[0], mask[2], mask[1], mask[3]);
  _qlOgl_applyClearIndex(context, saved.clearIndex);
  _qlOgl_applyIndexMask(context, saved.indexMask);
}

void restoreAccum(IcdContext* context, const OglAttribEntry& entry) {
  _qlOgl_applyClearAccum(context, entry.accum.clearAccum);
}

// ---------------------------------------------------------------------------
// The attribute-group table.

enum class Saved : BYTE {
  AtPush,  // copied by glPushAttrib
  Lazily,  // owed by the entry until a setter is about to change it
};

struct GroupRow {
  GLbitfield glBit;  // the attribute bit of the group
  DWORD part;        // its bit in the pending and saved masks (a lighting part for GL_LIGHTING_BIT)
  Saved saved;
  void (*save)(const OglContext& ogl, OglAttribEntry& entry);  // null: the enables, copied apart
  void (*copy)(const OglContext& from, OglContext& to);       // null: the enables, merged apart
  void (*restore)(IcdContext* context, const OglAttribEntry& entry);
  // The enable bits of the group: taken by a copy, restored by a pop.
  OglEnableState enables;
  // Enable bits a pop restores that a copy does not take: the visibility
  // test, whose buffer does not travel with a copy.
  OglEnableState restoredOnly;
};

constexpr OglEnableState kNoEnables{};
constexpr OglEnableState word0(DWORD bits) { return {0, 0, bits, 0, 0}; }
constexpr OglEnableState word1(DWORD bits) { return {0, 0, 0, bits, 0}; }
constexpr OglEnableState word2(DWORD bits) { return {0, 0, 0, 0, bits}; }

template <typename Area>
constexpr GroupRow lazyRow(GLbitfield bit, void (*restore)(IcdContext*, const OglAttribEntry&),
                           OglEnableState enables = kNoEnables, OglEnableState restoredOnly = kNoEnables) {
  return {bit, bit, Saved::Lazily, save<Area>, copy<Area>, restore, enables, restoredOnly};
}
template <int Light>
constexpr GroupRow lightRow() {
  return {GL_LIGHTING_BIT,       OGL_ATTRIB_LIGHT0 << Light, Saved::Lazily, save<LightArea<Light>>,
          copy<LightArea<Light>>, restoreLight<Light>,        kNoEnables,    kNoEnables};
}

constexpr DWORD kClipPlaneEnables = 0xFF;  // GL_NORMALIZE, GL_RESCALE_NORMAL_EXT, the six clip planes

// The groups in the order glPopAttrib restores them.
constexpr GroupRow kGroups[] = {
    {GL_ENABLE_BIT, GL_ENABLE_BIT, Saved::AtPush, nullptr, nullptr, nullptr, {kAll, kAll, kAll, kAll, kAll},
     kNoEnables},
    lazyRow<HintArea>(GL_HINT_BIT, restoreHints),
    {GL_LIST_BIT, GL_LIST_BIT, Saved::AtPush, save<ListArea>, copy<ListArea>, restoreList, kNoEnables, kNoEnables},
    lazyRow<EvalArea>(GL_EVAL_BIT, restoreEval, word0(0xFFFFE)),  // the maps and GL_AUTO_NORMAL
    lazyRow<TransformArea>(GL_TRANSFORM_BIT, restoreTransform, word1(kClipPlaneEnables)),
    lazyRow<ViewportArea>(GL_VIEWPORT_BIT, restoreViewport),
    {GL_CURRENT_BIT, GL_CURRENT_BIT, Saved::AtPush, save<CurrentArea>, copy<CurrentArea>, restoreCurrent, kNoEnables,
     kNoEnables},
    lazyRow<PixelModeArea>(GL_PIXEL_MODE_BIT, restorePixelMode),
    lazyRow<LineArea>(GL_LINE_BIT, restoreLine, word2(OGL_ENABLE2_LINE_SMOOTH | OGL_ENABLE2_LINE_STIPPLE)),
    lazyRow<PointArea>(GL_POINT_BIT, restorePoint, word2(OGL_ENABLE2_POINT_SMOOTH)),
    lazyRow<PolygonArea>(GL_POLYGON_BIT, restorePolygon, {0, 0, 0, OGL_ENABLE1_CULL_FACE, 0xF8}),
    lazyRow<StippleArea>(GL_POLYGON_STIPPLE_BIT, restoreStipple),
    {GL_TEXTURE_BIT, GL_TEXTURE_BIT, Saved::Lazily, save<TextureArea>, copyTexture, restoreTexture,
     word1(0x1FF000),  // the three targets and the four coordinates' generation
     kNoEnables},
    {GL_LIGHTING_BIT, OGL_ATTRIB_LIGHTING_BASE, Saved::AtPush, save<LightingBaseArea>, copy<LightingBaseArea>,
     restoreLightingBase, {0, kAll, 0, OGL_ENABLE1_COLOR_MATERIAL | OGL_ENABLE1_LIGHTING, 0}, kNoEnables},
    {GL_LIGHTING_BIT, OGL_ATTRIB_LIGHT_MODEL, Saved::Lazily, save<LightModelArea>, copy<LightModelArea>,
     restoreLightModel, kNoEnables, kNoEnables},
    lightRow<0>(),
    lightRow<1>(),
    lightRow<2>(),
    lightRow<3>(),
    lightRow<4>(),
    lightRow<5>(),
    lightRow<6>(),
    lightRow<7>(),
    lazyRow<FogArea>(GL_FOG_BIT, restoreFog, word1(OGL_ENABLE1_FOG)),
    lazyRow<ScissorArea>(GL_SCISSOR_BIT, restoreScissor, word0(OGL_ENABLE0_SCISSOR_TEST)),
    lazyRow<StencilArea>(GL_STENCIL_BUFFER_BIT, restoreStencil, word2(OGL_ENABLE2_STENCIL_TEST)),
    lazyRow<DepthArea>(GL_DEPTH_BUFFER_BIT, restoreDepth, word2(OGL_ENABLE2_DEPTH_TEST | OGL_ENABLE2_OCCLUSION_TEST),
                       word2(OGL_ENABLE2_VISIBILITY_TEST)),
    lazyRow<ColorBufferArea>(GL_COLOR_BUFFER_BIT, restoreColorBuffer, word2(0x1F00)),  // alpha test to dither
    lazyRow<AccumArea>(GL_ACCUM_BUFFER_BIT, restoreAccum),
};

constexpr bool anyEnable(const OglEnableState& e) {
  return (e.clientArrayEnables | e.lightEnableBits | e.enableWord0 | e.enableWord1 | e.enableWord2) != 0;
}

// The attribute bits whose push copies the enable words: the groups that
// carry enables.
constexpr GLbitfield kEnableCarriers = [] {
  GLbitfield bits = 0;
  for (const GroupRow& row : kGroups) {
    if (anyEnable(row.enables) || anyEnable(row.restoredOnly)) bits |= row.glBit;
  }
  return bits;
}();
static_assert(kEnableCarriers == 0x000D75CE);

// Every attribute bit has its rows, and every part is one row's.
constexpr bool partsAreDistinct() {
  DWORD parts = 0;
  GLbitfield bits = 0;
  for (const GroupRow& row : kGroups) {
    if ((parts & row.part) != 0) return false;
    parts |= row.part;
    bits |= row.glBit;
  }
  return bits == GL_ALL_ATTRIB_BITS && parts == ((GL_ALL_ATTRIB_BITS & ~GLbitfield{GL_LIGHTING_BIT}) |
                                                 OGL_ATTRIB_LIGHTING_BASE | OGL_ATTRIB_LIGHT_MODEL | OGL_ATTRIB_LIGHTS);
}
static_assert(partsAreDistinct());

// The groups whose state the vertex path may still hold.
constexpr GLbitfield kFlushedGroups = GL_CURRENT_BIT | GL_LIGHTING_BIT;

void orInto(OglEnableState& into, const OglEnableState& bits) {
  into.clientArrayEnables |= bits.clientArrayEnables;
  into.lightEnableBits |= bits.lightEnableBits;
  into.enableWord0 |= bits.enableWord0;
  into.enableWord1 |= bits.enableWord1;
  into.enableWord2 |= bits.enableWord2;
}

// The destination's bits under the mask take the source's values.
void mergeEnables(OglEnableState& to, const OglEnableState& from, const OglEnableState& mask) {
  auto merge = [](DWORD& destination, DWORD source, DWORD bits) {
    destination = (destination & ~bits) | (source & bits);
  };
  merge(to.clientArrayEnables, from.clientArrayEnables, mask.clientArrayEnables);
  merge(to.lightEnableBits, from.lightEnableBits, mask.lightEnableBits);
  merge(to.enableWord0, from.enableWord0, mask.enableWord0);
  merge(to.enableWord1, from.enableWord1, mask.enableWord1);
  merge(to.enableWord2, from.enableWord2, mask.enableWord2);
}

// The capabilities whose bits are in the mask go back to their values in the
// entry, through glEnable's and glDisable's switch (the client arrays are
// not restored here).
void restoreEnables(IcdContext* context, const OglEnableState& saved, const OglEnableState& mask) {
  for (const OglCapability& row : _qlOgl_capabilities()) {
    if (row.followUp == OglFollowUp::ClientState || (mask.*row.word & row.bit) == 0) continue;
    if ((saved.*row.word & row.bit) != 0) {
      _qlOgl_applyEnable(context, row.cap);
    } else {
      _qlOgl_applyDisable(context, row.cap);
    }
  }
}

// The topmost entry that owes the part receives the copy; a lower one that
// owes it too keeps owing it.
void saveIntoTopmostOwer(OglContext* ogl, const GroupRow& row) {
  for (DWORD level = ogl->attribDepth; level-- > 0;) {
    OglAttribEntry* entry = ogl->attribStack[level];
    if (entry == nullptr || (entry->pendingMask & row.part) == 0) continue;
    row.save(*ogl, *entry);
    entry->pendingMask &= ~row.part;
    entry->savedMask |= row.part;
    return;
  }
}

}  // namespace

void _qlOgl_pushAttrib(GLbitfield mask) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  if (ogl->attribDepth >= OGL_ATTRIB_DEPTH) {
    _qlOgl_setError(GL_STACK_OVERFLOW);
    return;
  }
  OglAttribEntry*& slot = ogl->attribStack[ogl->attribDepth];
  if (slot == nullptr) {
    slot = static_cast<OglAttribEntry*>(_qlGlob_poolMalloc(sizeof(OglAttribEntry), kEntryPool));
    if (slot == nullptr) {
      _qlOgl_setError(GL_OUT_OF_MEMORY);
      return;
    }
  }
  OglAttribEntry& entry = *slot;
  mask &= GL_ALL_ATTRIB_BITS;
  if ((mask & kEnableCarriers) != 0) entry.enable = ogl->enable;
  // The current values and materials as the vertex path last gave them.
  if ((mask & kFlushedGroups) != 0) _qlPcm_flushVertices(context);
  DWORD saved = 0;
  DWORD pending = 0;
  for (const GroupRow& row : kGroups) {
    if ((mask & row.glBit) == 0) continue;
    if (row.saved == Saved::Lazily) {
      pending |= row.part;
      continue;
    }
    if (row.save != nullptr) row.save(*ogl, entry);
    saved |= row.part | row.glBit;
  }
  entry.pendingMask = pending;
  entry.savedMask = saved;
  ogl->attribPendingMask |= pending;
  ++ogl->attribDepth;
}

void _qlOgl_popAttrib() {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  OglContext* ogl = context->ogl;
  if (ogl->attribDepth == 0) {
    _qlOgl_setError(GL_STACK_UNDERFLOW);
    return;
  }
  const OglAttribEntry& entry = *ogl->attribStack[--ogl->attribDepth];
  // A part owed by a lower entry is pending again unless an entry above it
  // holds it.
  DWORD pending = 0;
  for (DWORD level = 0; level < ogl->attribDepth; ++level) {
    const OglAttribEntry* lower = ogl->attribStack[level];
    pending = (pending | lower->pendingMask) & ~lower->savedMask;
  }
  ogl->attribPendingMask = pending;
  _qlOgl_applyPopAttrib(context, entry, entry.savedMask, entry.savedMask | entry.pendingMask);
}

void _qlOgl_applyPopAttrib(IcdContext* context, const OglAttribEntry& entry, DWORD saved, DWORD covered) {
  OglEnableState enables{};
  for (const GroupRow& row : kGroups) {
    if ((covered & row.glBit) == 0) continue;
    if (row.glBit == GL_ENABLE_BIT && (saved & GL_ENABLE_BIT) == 0) continue;
    orInto(enables, row.enables);
    orInto(enables, row.restoredOnly);
  }
  restoreEnables(context, entry.enable, enables);
  for (const GroupRow& row : kGroups) {
    if ((saved & row.part) != 0 && row.restore != nullptr) row.restore(context, entry);
  }
}

void _qlOgl_attribSaveOwed(OglContext* ogl, DWORD groups) {
  const DWORD owed = groups & ogl->attribPendingMask;
  if (owed == 0) return;
  ogl->attribPendingMask &= ~owed;
  for (const GroupRow& row : kGroups) {
    if ((owed & row.part) != 0 && row.saved == Saved::Lazily) saveIntoTopmostOwer(ogl, row);
  }
}

void _qlOgl_attribCopyGroups(const OglContext* source, OglContext* destination, GLbitfield mask) {
  DWORD parts = 0;
  for (const GroupRow& row : kGroups) {
    if ((mask & row.glBit) != 0) parts |= row.part;
  }
  _qlOgl_attribSaveOwed(destination, parts);
  for (const GroupRow& row : kGroups) {
    if ((mask & row.glBit) == 0) continue;
    if (row.copy != nullptr) row.copy(*source, *destination);
    mergeEnables(destination->enable, source->enable, row.enables);
  }
}
