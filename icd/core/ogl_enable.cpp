// Capabilities, hints and the list base.
#include "core/ogl_enable.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/ogl_command.h"
#include "core/ogl_tex_objects.h"
#include "core/sum_buffers.h"
#include "pipeline/pcm_context.h"

namespace {

using Word = DWORD OglEnableState::*;
// Short names for the table below. As pointers to members they let one piece of code reach a bit
// in whichever enable word holds it, in any context.
constexpr Word kClient = &OglEnableState::clientArrayEnables;
constexpr Word kLights = &OglEnableState::lightEnableBits;
constexpr Word kWord0 = &OglEnableState::enableWord0;
constexpr Word kWord1 = &OglEnableState::enableWord1;
constexpr Word kWord2 = &OglEnableState::enableWord2;

// Must equal the number of add calls made: 29 written singly, the rest from the loops. One row too
// many indexes past the array, which a constant expression rejects; one too few leaves an empty
// row that the first assertion below catches. A new capability therefore raises this by one.
constexpr std::size_t kCapabilityCount = 71;

// The capability table, sorted by enumerant.
constexpr std::array<OglCapability, kCapabilityCount> kCapabilities = [] {
  using enum OglFollowUp;
  std::array<OglCapability, kCapabilityCount> rows{};
  std::size_t n = 0;
  auto add = [&](GLenum cap, Word word, DWORD bit, OglFollowUp followUp, DWORD code,
                 OglEnableNeed need = OglEnableNeed::None) { rows[n++] = {cap, word, bit, followUp, code, need}; };
  add(GL_POINT_SMOOTH, kWord2, OGL_ENABLE2_POINT_SMOOTH, Primitive, DSM_PRIMITIVE_POINT_SMOOTH);
  add(GL_LINE_SMOOTH, kWord2, OGL_ENABLE2_LINE_SMOOTH, Primitive, DSM_PRIMITIVE_LINE_SMOOTH);
  add(GL_LINE_STIPPLE, kWord2, OGL_ENABLE2_LINE_STIPPLE, Primitive, DSM_PRIMITIVE_LINE_STIPPLE_ENABLE);
  add(GL_POLYGON_SMOOTH, kWord2, OGL_ENABLE2_POLYGON_SMOOTH, Primitive, DSM_PRIMITIVE_POLYGON_SMOOTH);
  add(GL_POLYGON_STIPPLE, kWord2, OGL_ENABLE2_POLYGON_STIPPLE, Primitive, DSM_PRIMITIVE_POLYGON_STIPPLE_ENABLE);
  add(GL_POLYGON_OFFSET_FILL, kWord2, OGL_ENABLE2_POLYGON_OFFSET_FILL, Primitive, DSM_PRIMITIVE_OFFSET_FILL_ENABLE);
  add(GL_POLYGON_OFFSET_LINE, kWord2, OGL_ENABLE2_POLYGON_OFFSET_LINE, Primitive, DSM_PRIMITIVE_OFFSET_LINE_ENABLE);
  add(GL_POLYGON_OFFSET_POINT, kWord2, OGL_ENABLE2_POLYGON_OFFSET_POINT, Primitive,
      DSM_PRIMITIVE_OFFSET_POINT_ENABLE);
  add(GL_ALPHA_TEST, kWord2, OGL_ENABLE2_ALPHA_TEST, Fragment, DSM_FRAGMENT_ALPHA_TEST);
  add(GL_BLEND, kWord2, OGL_ENABLE2_BLEND, Fragment, DSM_FRAGMENT_BLEND);
  add(GL_COLOR_LOGIC_OP, kWord2, OGL_ENABLE2_COLOR_LOGIC_OP, Fragment, DSM_FRAGMENT_COLOR_LOGIC_OP);
  add(GL_INDEX_LOGIC_OP, kWord2, OGL_ENABLE2_INDEX_LOGIC_OP, Fragment, DSM_FRAGMENT_INDEX_LOGIC_OP);
  add(GL_DEPTH_TEST, kWord2, OGL_ENABLE2_DEPTH_TEST, Fragment, DSM_FRAGMENT_DEPTH_TEST, OglEnableNeed::DepthBuffer);
  add(GL_DITHER, kWord2, OGL_ENABLE2_DITHER, Fragment, DSM_FRAGMENT_DITHER);
  add(GL_STENCIL_TEST, kWord2, OGL_ENABLE2_STENCIL_TEST, Fragment, DSM_FRAGMENT_STENCIL_TEST,
      OglEnableNeed::StencilBuffer);
  // Kept in word 0, unlike the other fragment tests, though its notice goes the same way.
  add(GL_SCISSOR_TEST, kWord0, OGL_ENABLE0_SCISSOR_TEST, Fragment, DSM_FRAGMENT_SCISSOR_TEST);
  // Both occlusion enumerants share one bit and one code. Enabling the second after the first
  // finds the bit set and does nothing, and disabling either turns the test off for both.
  add(GL_OCCLUSION_TEST_HP, kWord2, OGL_ENABLE2_OCCLUSION_TEST, Fragment, DSM_FRAGMENT_OCCLUSION_TEST);
  add(GL_OCCLUSION_TEST_QL, kWord2, OGL_ENABLE2_OCCLUSION_TEST, Fragment, DSM_FRAGMENT_OCCLUSION_TEST);
  add(GL_VISIBILITY_TEST_QL, kWord2, OGL_ENABLE2_VISIBILITY_TEST, Fragment, DSM_FRAGMENT_VISIBILITY_TEST,
      OglEnableNeed::VisibilityBuffer);
  // From here on most rows report to the vertex pipeline through PCM change codes instead of to
  // the device module.
  add(GL_CULL_FACE, kWord1, OGL_ENABLE1_CULL_FACE, Mark, PCM_CHANGE_CULL_ENABLE);
  add(GL_LIGHTING, kWord1, OGL_ENABLE1_LIGHTING, Mark, PCM_CHANGE_LIGHTING_ENABLE);
  add(GL_COLOR_MATERIAL, kWord1, OGL_ENABLE1_COLOR_MATERIAL, Invalidate, PCM_CHANGE_COLOR_MATERIAL_ENABLE);
  add(GL_FOG, kWord1, OGL_ENABLE1_FOG, Mark, PCM_CHANGE_FOG_ENABLE);
  add(GL_NORMALIZE, kWord1, OGL_ENABLE1_NORMALIZE, Mark, PCM_CHANGE_NORMALIZE_ENABLE);
  add(GL_RESCALE_NORMAL_EXT, kWord1, OGL_ENABLE1_RESCALE_NORMAL, Mark, PCM_CHANGE_RESCALE_ENABLE);
  add(GL_TEXTURE_1D, kWord1, OGL_ENABLE1_TEXTURE_1D, TextureSelection, PCM_CHANGE_TEXTURE_ENABLE_1D);
  add(GL_TEXTURE_2D, kWord1, OGL_ENABLE1_TEXTURE_2D, TextureSelection, PCM_CHANGE_TEXTURE_ENABLE_2D);
  add(GL_TEXTURE_3D_EXT, kWord1, OGL_ENABLE1_TEXTURE_3D, TextureSelection, PCM_CHANGE_TEXTURE_ENABLE_3D);
  for (DWORD i = 0; i < 4; ++i) {  // S, T, R, Q
    // Enumerant, bit and change code advance together, so all three must stay consecutive in this
    // order. For R, i is 2: GL_TEXTURE_GEN_S + 2, the S bit shifted by 2, and the S code plus 2.
    add(GL_TEXTURE_GEN_S + i, kWord1, OGL_ENABLE1_TEXTURE_GEN_S << i, Mark, PCM_CHANGE_TEXGEN_ENABLE_S + i);
  }
  for (DWORD i = 0; i < OGL_MAX_CLIP_PLANES; ++i) {
    // All clip planes share one change code, so the mark does not tell which plane switched; the
    // lights below have a code each.
    add(GL_CLIP_PLANE0 + i, kWord1, OGL_ENABLE1_CLIP_PLANE0 << i, Mark, PCM_CHANGE_CLIP_PLANE_ENABLE);
  }
  for (DWORD i = 0; i < OGL_MAX_LIGHTS; ++i) add(GL_LIGHT0 + i, kLights, DWORD{1} << i, Mark, PCM_CHANGE_LIGHT_ENABLE + i);
  // No follow-up: the evaluators read word 0 afresh for each evaluation command, so a change is
  // seen at the next one. The same holds for the map rows below.
  add(GL_AUTO_NORMAL, kWord0, OGL_ENABLE0_AUTO_NORMAL, None, 0);
  for (DWORD i = 0; i < OGL_EVAL_MAPS; ++i) {
    // The shift is the map kind's place in target order, which the evaluators use to test the bit:
    // the normal map, kind 2, is the first map bit shifted by 2.
    add(GL_MAP1_COLOR_4 + i, kWord0, OGL_ENABLE0_MAP1_FIRST << i, None, 0);
    add(GL_MAP2_COLOR_4 + i, kWord0, OGL_ENABLE0_MAP2_FIRST << i, None, 0);
  }
  for (DWORD i = 0; i < OGL_CLIENT_ARRAYS; ++i) {
    // The code here is not used by followUp; setClientState marks the same change itself.
    add(GL_VERTEX_ARRAY + i, kClient, DWORD{1} << i, ClientState, PCM_CHANGE_CLIENT_STATE);
  }
  // Sorting lets the rows above stand in any order while _qlOgl_findCapability searches by halves.
  // It runs at compile time, so nothing is left to do at load.
  std::sort(rows.begin(), rows.end(), [](const OglCapability& a, const OglCapability& b) { return a.cap < b.cap; });
  return rows;
}();
// Every row filled (an empty one would sort first), none twice.
static_assert(kCapabilities.front().cap != 0);
// Comparing neighbours is enough because the rows are sorted. With a repeated enumerant the lookup
// would find only the first of its rows.
static_assert(std::adjacent_find(kCapabilities.begin(), kCapabilities.end(),
                                 [](const OglCapability& a, const OglCapability& b) { return a.cap == b.cap; }) ==
              kCapabilities.end());

// The hint targets in the order of OglContext.hints, with the notice of a
// change.
struct HintTarget {
  GLenum target;
  OglFollowUp followUp;
  DWORD code;
};
// A row's position is its index in the stored hints, also in those saved by the attribute stack,
// so reordering rows changes which word belongs to which target.
constexpr HintTarget kHintTargets[] = {
    {GL_PERSPECTIVE_CORRECTION_HINT, OglFollowUp::TextureNotice, DSM_TEXTURE_PERSPECTIVE_HINT},
    {GL_POINT_SMOOTH_HINT, OglFollowUp::Primitive, DSM_PRIMITIVE_POINT_SMOOTH_HINT},
    {GL_LINE_SMOOTH_HINT, OglFollowUp::Primitive, DSM_PRIMITIVE_LINE_SMOOTH_HINT},
    {GL_POLYGON_SMOOTH_HINT, OglFollowUp::Primitive, DSM_PRIMITIVE_POLYGON_SMOOTH_HINT},
    {GL_FOG_HINT, OglFollowUp::Fragment, DSM_FRAGMENT_FOG_HINT},
    {GL_GENERATE_MIPMAP_HINT, OglFollowUp::TextureNotice, DSM_TEXTURE_MIPMAP_HINT},
};
static_assert(std::size(kHintTargets) < OGL_HINTS);  // the last word is kept, never set

// Callers store the new state first: whatever is called from here may read the context at once.
void followUp(IcdContext* context, OglFollowUp kind, DWORD code) {
  DsmPublicContext* device = context->dsmPublic;
  switch (kind) {
    case OglFollowUp::Primitive:
      device->primitiveStateChanged(static_cast<INT>(code));
      break;
    case OglFollowUp::Fragment:
      device->fragmentStateChanged(static_cast<INT>(code));
      break;
    case OglFollowUp::TextureNotice:
      device->textureStateChanged(code);
      break;
    case OglFollowUp::Mark:
      _qlPcm_markDirty(context, code);
      break;
    case OglFollowUp::Invalidate:
      _qlPcm_invalidate(context, code);
      break;
    case OglFollowUp::TextureSelection:
      // The selection is redone before the mark, so that the change is recorded with the current
      // texture already updated.
      _qlOgl_updateCurrentTexture(context->ogl);
      _qlPcm_markDirty(context, code);
      break;
    case OglFollowUp::None:
    // switchCapability sends client arrays to setClientState before it gets here, so this case has
    // nothing to do.
    case OglFollowUp::ClientState:
      break;
  }
}

void setClientState(IcdContext* context, DWORD bit, bool on) {
  OglContext* ogl = context->ogl;
  DWORD& word = ogl->enable.clientArrayEnables;
  word = on ? word | bit : word & ~bit;
  // Reset on each call, even when the bit keeps its value, as nothing here compares old and new.
  ogl->vertexArrays.arrayFlag = 0;
  _qlPcm_markDirty(context, PCM_CHANGE_CLIENT_STATE);
}

void clientState(GLenum array, bool on) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // The client array enumerants are consecutive, so a range test replaces the table lookup. It
  // also keeps the shift below within the known bits: GL_VERTEX_ARRAY + 2 gives bit 4, the same as
  // its table row.
  if (array < GL_VERTEX_ARRAY || array >= GL_VERTEX_ARRAY + OGL_CLIENT_ARRAYS) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  setClientState(context, DWORD{1} << (array - GL_VERTEX_ARRAY), on);
}

// What glEnable needs first: false, with the error recorded, when it cannot
// be had. A software depth or stencil buffer the device does not provide is
// allocated at the first enable (and reported to the device module).
bool meetNeed(IcdContext* context, OglEnableNeed need) {
  switch (need) {
    case OglEnableNeed::DepthBuffer:
      return _qlSum_allocOnDemand(context, DSM_BUFFER_DEPTH) == 0;
    case OglEnableNeed::StencilBuffer:
      return _qlSum_allocOnDemand(context, DSM_BUFFER_STENCIL) == 0;
    case OglEnableNeed::VisibilityBuffer:
      // Only the presence of a buffer is checked; unlike depth and stencil, none is allocated
      // here.
      if (context->ogl->visibilityBuffer != nullptr) return true;
      _qlOgl_setError(GL_INVALID_OPERATION);
      return false;
    case OglEnableNeed::None:
      break;
  }
  return true;
}

// Whether enabling tells the device module: the depth test only on a format
// with depth bits, the stencil test on one with depth or stencil bits.
bool enableNotifies(const OglContext* ogl, OglEnableNeed need) {
  switch (need) {
    case OglEnableNeed::DepthBuffer:
      return ogl->visual.depthBits != 0;
    case OglEnableNeed::StencilBuffer:
      // A format with 24 depth bits and no stencil bits still notifies; one with neither has its
      // bit set silently.
      return ogl->visual.depthBits != 0 || ogl->visual.stencilBits != 0;
    default:
      return true;
  }
}

// glEnable (on) and glDisable: the bit, and the follow-up when it changed.
// Enabling may need something first and tells the device of the depth and
// stencil tests only on formats that have those buffers; disabling always
// follows up.
void switchCapability(IcdContext* context, GLenum cap, bool on) {
  // The steps run in a fixed order: look up the row, divert client arrays, drop a switch that
  // changes nothing, meet the need, flip the bit, then follow up. An error at any step leaves the
  // enable words as they were.
  const OglCapability* row = _qlOgl_findCapability(cap);
  if (row == nullptr) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  // glEnable and glDisable accept the client arrays too and so behave like glEnableClientState and
  // glDisableClientState.
  if (row->followUp == OglFollowUp::ClientState) {
    setClientState(context, row->bit, on);
    return;
  }
  DWORD& word = context->ogl->enable.*row->word;
  // A repeated enable ends here, before its need is looked at, so buffers are asked for only when
  // the bit goes from off to on.
  if (((word & row->bit) != 0) == on) return;
  // On failure the bit stays clear, so a later glEnable tries again.
  if (on && !meetNeed(context, row->need)) return;
  // The test above has shown that the bit differs from the wanted value, so flipping it is enough
  // for both directions.
  word ^= row->bit;
  if (!on || enableNotifies(context->ogl, row->need)) followUp(context, row->followUp, row->code);
}

}  // namespace

const OglCapability* _qlOgl_findCapability(GLenum cap) {
  const auto* row = std::lower_bound(kCapabilities.begin(), kCapabilities.end(), cap,
                                     [](const OglCapability& r, GLenum c) { return r.cap < c; });
  // The search stops at the first row not below cap. An unknown enumerant lands on the next larger
  // one, or on the end, so equality must still be checked.
  return row != kCapabilities.end() && row->cap == cap ? row : nullptr;
}

// The table has static storage, so the span and its rows stay valid for as long as the library is
// loaded.
std::span<const OglCapability> _qlOgl_capabilities() { return kCapabilities; }

int _qlOgl_hintWord(GLenum target) {
  for (std::size_t i = 0; i < std::size(kHintTargets); ++i) {
    if (kHintTargets[i].target == target) return static_cast<int>(i);
  }
  return -1;
}

void _qlOgl_initEnableDefaults(OglContext* ogl) {
  // By position, the fifth value is word 2, where GL_DITHER has its bit. Nothing is notified; the
  // device module hears of these values when the whole state is synced.
  ogl->enable = OglEnableState{0, 0, 0, 0, OGL_ENABLE2_DITHER};
  // Covers every word, including the one that has no target in the table.
  for (GLenum& hint : ogl->hint.hints) hint = GL_DONT_CARE;
  ogl->list.listBase = 0;
}

// Does nothing when _qlOgl_commandContext yields no context; callers that already hold one use
// _qlOgl_applyEnable directly.
void _qlOgl_enable(GLenum cap) {
  IcdContext* context = _qlOgl_commandContext();
  if (context != nullptr) _qlOgl_applyEnable(context, cap);
}

void _qlOgl_disable(GLenum cap) {
  IcdContext* context = _qlOgl_commandContext();
  if (context != nullptr) _qlOgl_applyDisable(context, cap);
}

void _qlOgl_applyEnable(IcdContext* context, GLenum cap) { switchCapability(context, cap, true); }

void _qlOgl_applyDisable(IcdContext* context, GLenum cap) { switchCapability(context, cap, false); }

void _qlOgl_enableClientState(GLenum array) { clientState(array, true); }

void _qlOgl_disableClientState(GLenum array) { clientState(array, false); }

void _qlOgl_hint(GLenum target, GLenum mode) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  // The three modes GL_DONT_CARE, GL_FASTEST and GL_NICEST are consecutive, so the two ends bound
  // them. A bad mode returns before the owed save, a bad target only after it.
  if (mode < GL_DONT_CARE || mode > GL_NICEST) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  // The save runs before the target is known to be good.
  _qlOgl_saveOwedGroup(context->ogl, GL_HINT_BIT);
  if (_qlOgl_hintWord(target) < 0) {
    _qlOgl_setError(GL_INVALID_ENUM);
    return;
  }
  _qlOgl_applyHint(context, target, mode);
}

// Looks the target up again, so it can be called without the checks of _qlOgl_hint.
void _qlOgl_applyHint(IcdContext* context, GLenum target, GLenum mode) {
  const int index = _qlOgl_hintWord(target);
  if (index < 0) return;
  GLenum& stored = context->ogl->hint.hints[index];
  // An unchanged mode sends no notice, so restoring saved hints reports only those that differ.
  if (stored == mode) return;
  stored = mode;
  followUp(context, kHintTargets[index].followUp, kHintTargets[index].code);
}

void _qlOgl_applyHints(IcdContext* context, const OglHintState& saved) {
  // Relies on the saved words having the table's order: word i belongs to row i.
  for (std::size_t index = 0; index < std::size(kHintTargets); ++index) {
    _qlOgl_applyHint(context, kHintTargets[index].target, saved.hints[index]);
  }
}

void _qlOgl_listBase(GLuint base) {
  IcdContext* context = _qlOgl_commandContext();
  if (context == nullptr) return;
  _qlOgl_applyListBase(context, base);
}

// The base is only stored, with no range check: any value is accepted.
void _qlOgl_applyListBase(IcdContext* context, GLuint base) { context->ogl->list.listBase = base; }
