// Marking state changes: the table of what each state-change code makes
// dirty, the make-current reset of every group, and the colour-material
// codes that validate at once.
#include <array>

#include "core/icd_internal.h"
#include "pipeline/pcm_context.h"

namespace {

// One row of the table: the codes first to last, and what each marks.
struct ChangeRow {
  // Both ends are inclusive, so a row for a single code gives that code twice. first is also the
  // origin from which the items of the row are numbered, so moving it renumbers them.
  DWORD first;
  DWORD last;
  // Shared by the whole row. What differs between its codes, such as which light or which clip
  // plane, comes from the code's distance to first.
  PcmChange change;
};

// clang-format off
constexpr ChangeRow kChangeRows[] = {
    //                                                    enables primitive texture transform lightFlags setup      extra
    {PCM_CHANGE_CLIP_PLANE_ENABLE, PCM_CHANGE_CLIP_PLANE_ENABLE, {0x2,   0,     0,     0,    0,    0x3,       0}},
    {PCM_CHANGE_CULL_ENABLE, PCM_CHANGE_CULL_ENABLE,             {0x44,  0,     0,     0,    0,    0,         0}},
    {PCM_CHANGE_FOG_ENABLE, PCM_CHANGE_FOG_ENABLE,               {0x8,   0,     0,     0,    0,    0x1,       PCM_EXTRA_SPACE}},
    {PCM_CHANGE_LIGHT_ENABLE, PCM_CHANGE_LIGHT_ENABLE + 7,       {0,     0,     0,     0,    0x21, 0x20001,   PCM_EXTRA_LIGHT_ENABLE}},
    {PCM_CHANGE_LIGHTING_ENABLE, PCM_CHANGE_LIGHTING_ENABLE,     {0x1,   0,     0,     0,    0,    0x1000001, 0}},
    {PCM_CHANGE_NORMALIZE_ENABLE, PCM_CHANGE_RESCALE_ENABLE,     {0x10,  0,     0,     0,    0,    0x1000000, 0}},
    {PCM_CHANGE_TEXTURE_ENABLE_1D, PCM_CHANGE_TEXTURE_ENABLE_3D, {0x500, 0,     0x1,   0,    0x80, 0,         0}},
    {PCM_CHANGE_TEXGEN_ENABLE_S, PCM_CHANGE_TEXGEN_ENABLE_S,     {0x300, 0,     0x304, 0,    0,    0x1,       PCM_EXTRA_SPACE}},
    {PCM_CHANGE_TEXGEN_ENABLE_T, PCM_CHANGE_TEXGEN_ENABLE_T,     {0x300, 0,     0x308, 0,    0,    0x1,       PCM_EXTRA_SPACE}},
    {PCM_CHANGE_TEXGEN_ENABLE_R, PCM_CHANGE_TEXGEN_ENABLE_R,     {0x300, 0,     0x210, 0,    0,    0,         0}},
    {PCM_CHANGE_TEXGEN_ENABLE_Q, PCM_CHANGE_TEXGEN_ENABLE_Q,     {0x300, 0,     0x220, 0,    0,    0,         0}},
    {PCM_CHANGE_CLIP_PLANE, PCM_CHANGE_CLIP_PLANE + 5,           {0,     0,     0,     0,    0,    0x3,       PCM_EXTRA_CLIP_PLANE}},
    {PCM_CHANGE_CULL_FACE, PCM_CHANGE_CULL_FACE,                 {0x44,  0,     0,     0,    0,    0,         0}},
    {PCM_CHANGE_DEPTH_RANGE, PCM_CHANGE_DEPTH_RANGE,             {0,     0,     0,     0xF,  0,    0x202,     PCM_EXTRA_ALL_CLIP_PLANES}},
    {PCM_CHANGE_FOG_MODE, PCM_CHANGE_FOG_MODE,                   {0,     0x8,   0,     0,    0,    0,         0}},
    {PCM_CHANGE_FOG_RANGE, PCM_CHANGE_FOG_RANGE,                 {0,     0x40,  0,     0,    0,    0,         0}},
    {PCM_CHANGE_FOG_COLOR, PCM_CHANGE_FOG_COLOR,                 {0,     0x10,  0,     0,    0,    0,         0}},
    {PCM_CHANGE_FOG_INDEX, PCM_CHANGE_FOG_INDEX,                 {0,     0x20,  0,     0,    0,    0,         0}},
    {PCM_CHANGE_FRONT_FACE, PCM_CHANGE_FRONT_FACE,               {0,     0x1,   0,     0,    0,    0,         0}},
    {PCM_CHANGE_LIGHT_GEOMETRY, PCM_CHANGE_LIGHT_GEOMETRY + 7,   {0,     0,     0,     0,    0x20, 0x20001,   PCM_EXTRA_LIGHT_GEOMETRY}},
    {PCM_CHANGE_LIGHT_COLOR, PCM_CHANGE_LIGHT_COLOR + 7,         {0,     0,     0,     0,    0x21, 0,         PCM_EXTRA_LIGHT_COLOR}},
    {PCM_CHANGE_LIGHT_MODEL_AMBIENT, PCM_CHANGE_LIGHT_MODEL_AMBIENT, {0, 0,     0,     0,    0x8,  0,         0}},
    {PCM_CHANGE_LOCAL_VIEWER, PCM_CHANGE_LOCAL_VIEWER,           {0,     0,     0,     0,    0x2,  0x60001,   PCM_EXTRA_ALL_LIGHT_GEOMETRY}},
    {PCM_CHANGE_TWO_SIDE, PCM_CHANGE_TWO_SIDE,                   {0x40,  0,     0,     0,    0x10, 0,         0}},
    {PCM_CHANGE_MODELVIEW, PCM_CHANGE_MODELVIEW,                 {0,     0,     0x200, 0x24, 0,    0xE8,      PCM_EXTRA_COMPOSITE | PCM_EXTRA_MODELVIEW_SPACE}},
    {PCM_CHANGE_PROJECTION, PCM_CHANGE_PROJECTION,               {0,     0,     0,     0x25, 0,    0x206,     PCM_EXTRA_COMPOSITE | PCM_EXTRA_ALL_CLIP_PLANES}},
    {PCM_CHANGE_TEXTURE_MATRIX, PCM_CHANGE_TEXTURE_MATRIX,       {0,     0,     0x2,   0,    0,    0,         0}},
    {PCM_CHANGE_RENDER_MODE, PCM_CHANGE_RENDER_MODE,             {0,     0x80,  0,     0,    0,    0,         0}},
    {PCM_CHANGE_SHADE_MODEL, PCM_CHANGE_SHADE_MODEL,             {0,     0x2,   0,     0,    0,    0,         0}},
    {PCM_CHANGE_TEXTURE_BINDING, PCM_CHANGE_TEXTURE_BINDING,     {0,     0,     0x1,   0,    0x80, 0,         0}},
    {PCM_CHANGE_TEX_ENV, PCM_CHANGE_TEX_ENV,                     {0,     0,     0x40,  0,    0x80, 0,         0}},
    {PCM_CHANGE_TEX_GEN, PCM_CHANGE_TEX_GEN,                     {0,     0,     0x33C, 0,    0,    0x1,       PCM_EXTRA_SPACE}},
    {PCM_CHANGE_TEX_IMAGE_1D, PCM_CHANGE_TEX_IMAGE_3D,           {0,     0,     0x1,   0,    0x80, 0,         0}},
    {PCM_CHANGE_TEX_PARAMETER, PCM_CHANGE_TEX_PARAMETER,         {0,     0,     0x1,   0,    0,    0,         0}},
    {PCM_CHANGE_VIEWPORT, PCM_CHANGE_VIEWPORT,                   {0,     0,     0,     0x17, 0,    0x202,     PCM_EXTRA_ALL_CLIP_PLANES}},
    {PCM_CHANGE_POLYGON_MODE, PCM_CHANGE_POLYGON_MODE,           {0x40,  0,     0,     0,    0,    0,         0}},
    {PCM_CHANGE_PIXEL_TRANSFER, PCM_CHANGE_PIXEL_TRANSFER,       {0,     0,     0x400, 0,    0,    0,         0}},
    {PCM_CHANGE_CLIENT_STATE, PCM_CHANGE_CLIENT_STATE,           {0,     0x100, 0,     0,    0,    0,         PCM_EXTRA_ARRAY_ENABLES}},
    {PCM_CHANGE_VERTEX_POINTER, PCM_CHANGE_EDGEFLAG_POINTER,     {0,     0x100, 0,     0,    0,    0,         PCM_EXTRA_ARRAY_POINTER}},
    // Codes 1 and 29 (colour material) go through _qlPcm_invalidate; code 80
    // (the geometry path) and the unlisted codes mark no group.
};
// clang-format on

// The light masks derive a spot light's cutoff cosine in the geometry pass
// only, over the lights whose colours changed as well: no code marks the
// colours without the geometry.
constexpr bool colorsWithGeometry() {
  // Walked at compile time: a row fails when it carries a PCM_DL_COLORS bit but no PCM_DL_GEOMETRY
  // bit. Rows without colour bits pass whatever else they mark.
  for (const ChangeRow& row : kChangeRows) {
    if ((row.change.lightFlags & PCM_DL_COLORS) != 0 && (row.change.lightFlags & PCM_DL_GEOMETRY) == 0) return false;
  }
  // _qlPcm_markAllDirty writes PCM_DL_ALL without going through the table, so that mask has to
  // include the geometry as well.
  return (PCM_DL_ALL & PCM_DL_GEOMETRY) != 0;
}
// A new row that marks light colours alone stops the build here instead of leaving a cutoff cosine
// stale at run time.
static_assert(colorsWithGeometry());

// The rows, one entry per code, with the item each code names within its
// row.
struct ChangeEntry {
  PcmChange change;
  // The code minus its row's first. PCM_CHANGE_LIGHT_COLOR + 3 has item 3, which
  // _qlPcm_recordChange turns into the mask 1 << 3 = 0x8.
  DWORD item;
};
// Expanded at compile time so that a lookup is one index by code. Codes no row covers keep the
// zeroed entry and so mark nothing.
constexpr std::array<ChangeEntry, PCM_CHANGE_CODES> kChanges = [] {
  std::array<ChangeEntry, PCM_CHANGE_CODES> table{};
  for (const ChangeRow& row : kChangeRows) {
    // Rows must not overlap: a later row replaces the entry of an earlier one, it does not merge
    // with it. A row reaching PCM_CHANGE_CODES or beyond would index past the table, which a
    // constant expression rejects.
    for (DWORD code = row.first; code <= row.last; ++code) table[code] = {row.change, code - row.first};
  }
  return table;
}();

// Unless lighting is always in eye space: the lighting space and what a new
// space asks for, and every light.
void spaceChanged(PcmDirtyWords& words, DWORD mode, DWORD more) {
  // Only the additions below are skipped; setup bits from the row itself have already been merged
  // by the caller and stay.
  if ((mode & PCM_MODE_EYE_LIGHTING) != 0) return;
  // more holds further setup bits for the change at hand: PCM_DS_UNIFORM_SCALE for the modelview,
  // 0 for the fog and texgen rows.
  words.dirtySetup |= PCM_DS_SPACE_CHANGE | more;
  words.lightGeometryDirty |= PCM_ALL_LIGHTS;
}

}  // namespace

// Merges what one code marks into the words it is given and touches nothing else. Raising the
// pending flag and updating the enabled light mask are left to _qlPcm_markDirty.
void _qlPcm_recordChange(PcmDirtyWords& words, DWORD mode, DWORD code) {
  if (code >= PCM_CHANGE_CODES) return;
  const ChangeEntry& entry = kChanges[code];
  const PcmChange& change = entry.change;
  // The groups are merged with OR, never assigned, so marks from earlier changes survive and
  // repeating a code is harmless.
  words.dirtyEnables |= change.enables;
  words.dirtyPrimitive |= change.primitive;
  words.dirtyTexture |= change.texture;
  words.dirtyTransform |= change.transform;
  words.dirtyLightFlags |= change.lightFlags;
  words.dirtySetup |= change.setup;
  const DWORD extra = change.extra;
  if (extra == 0) return;
  // Meaningful only for rows whose extra names a single item. For the third clip plane,
  // PCM_CHANGE_CLIP_PLANE + 2, the item is 2 and the mask 0x4.
  const DWORD item = DWORD{1} << entry.item;
  if ((extra & PCM_EXTRA_SPACE) != 0) spaceChanged(words, mode, 0);
  if ((extra & PCM_EXTRA_MODELVIEW_SPACE) != 0) spaceChanged(words, mode, PCM_DS_UNIFORM_SCALE);
  if ((extra & PCM_EXTRA_COMPOSITE) != 0) words.dirtyComposite = 1;
  if ((extra & PCM_EXTRA_ALL_CLIP_PLANES) != 0) words.clipPlaneDirty |= PCM_ALL_CLIP_PLANES;
  // Unlike spaceChanged this does not look at the mode, so a local viewer change marks every light
  // under eye-space lighting too.
  if ((extra & PCM_EXTRA_ALL_LIGHT_GEOMETRY) != 0) words.lightGeometryDirty |= PCM_ALL_LIGHTS;
  if ((extra & PCM_EXTRA_LIGHT_GEOMETRY) != 0) words.lightGeometryDirty |= item;
  if ((extra & PCM_EXTRA_LIGHT_COLOR) != 0) words.lightColorDirty |= item;
  if ((extra & PCM_EXTRA_CLIP_PLANE) != 0) words.clipPlaneDirty |= item;
  if ((extra & PCM_EXTRA_ARRAY_ENABLES) != 0) words.arrayDirty |= PCM_ARRAY_ENABLES;
  // The pointer codes must run in the same order as the array bits, with PCM_CHANGE_VERTEX_POINTER
  // at bit 0, since the mask comes straight from the code's place in the row.
  if ((extra & PCM_EXTRA_ARRAY_POINTER) != 0) words.arrayDirty |= item;
}

void _qlPcm_markDirty(IcdContext* context, DWORD code) {
  PcmContext* pcm = context->pcm;
  // The range is tested here as well because the table is indexed before _qlPcm_recordChange makes
  // its own test.
  if (code < PCM_CHANGE_CODES && (kChanges[code].change.extra & PCM_EXTRA_LIGHT_ENABLE) != 0) {
    OglContext* ogl = context->ogl;
    const DWORD light = DWORD{1} << kChanges[code].item;
    // Only the named light's bit is copied, so the caller must have stored the new enable first.
    // With a mask of 0x1, enable bits of 0x6 and light 1 named, the result is 0x3; light 2 waits
    // for its own code.
    ogl->enabledLightMask = (ogl->enabledLightMask & ~light) | (ogl->enable.lightEnableBits & light);
  }
  _qlPcm_recordChange(pcm->dirty, pcm->mode, code);
  // DI_STATE_DIRTY is raised only on the step from 0 to 1. Whatever clears that flag must reset
  // validationPending too, or later changes would not raise it again.
  if (pcm->validationPending == 0) {
    pcm->validationPending = 1;
    context->diPublic->stateFlags |= DI_STATE_DIRTY;
  }
}

// The table marks nothing for the two colour material codes, so their bits are set by hand here
// and validation runs before the return, without going through validationPending.
void _qlPcm_invalidate(IcdContext* context, DWORD code) {
  PcmContext* pcm = context->pcm;
  if (code == PCM_CHANGE_COLOR_MATERIAL_ENABLE) pcm->dirty.dirtyEnables |= PCM_DE_COLOR_MATERIAL;
  if (code == PCM_CHANGE_COLOR_MATERIAL) pcm->dirty.dirtyPrimitive |= PCM_DP_COLOR_MATERIAL;
  _qlPcm_validate(context);
}

void _qlPcm_markAllDirty(IcdContext* context) {
  PcmContext* pcm = context->pcm;
  PcmDirtyWords& words = pcm->dirty;
  pcm->validationPending = 1;
  words.dirtyPrimitive = PCM_DP_ALL;
  // Merged where the other groups are assigned, so texture bits outside PCM_DX_ALL that were
  // already set are kept.
  words.dirtyTexture |= PCM_DX_ALL;
  words.dirtyTransform = PCM_DT_ALL;
  words.dirtyEnables = PCM_DE_ALL;
  words.dirtyLightFlags = PCM_DL_ALL;
  words.dirtySetup = PCM_DS_ALL;
  words.dirtyComposite = 1;
  words.lightGeometryDirty = PCM_ALL_LIGHTS;
  words.lightColorDirty = PCM_ALL_LIGHTS;
  words.clipPlaneDirty = PCM_ALL_CLIP_PLANES;
  // Emptied rather than filled: dirtySetup has just been given all of PCM_DS_ALL, so no earlier
  // deferred work is carried over.
  words.deferredSetup = 0;
  words.arrayDirty = PCM_ARRAY_ENABLES | PCM_ALL_ARRAYS;
  // The client driver's records, whose Begin validates whatever the flag
  // says, are installed by the same make-current: DI_STATE_DIRTY stays.
}
