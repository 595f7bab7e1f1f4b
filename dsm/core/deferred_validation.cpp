// The deferred validation of the selection words and the software copies of
// the GL state.
#include "core/deferred_validation.h"

#include <array>
#include <cstdint>
#include <span>

#include "core/dsm_current.h"
#include "core/selection_bits.h"
#include "core/selection_words.h"
#include "core/state_writers.h"
#include "saturating_int.h"
#include "texture/texture_validation.h"

namespace {

// The codes that stand for every rule of their family.
constexpr INT kPrimitiveAll = DSM_PRIMITIVE_ALL;
// Each all-code is also the length of its rule table and the number of its bit in the dirty word,
// just above the bits of the single rules. A new rule therefore moves all three together, and the
// code has to stay below 32.
constexpr INT kFragmentAll = DSM_FRAGMENT_ALL;
constexpr INT kPixelAll = DSM_PIXEL_ALL;
constexpr INT kBufferAll = DSM_BUFFERS_ALL;

// The validated-state masks the view rules read.
constexpr DWORD kMaskAViewport = 0x8;
constexpr DWORD kMaskADepthRange = 0x200;
// Tested against the second mask, unlike the two above, which belong to the first.
constexpr DWORD kMaskBShadeModel = 0x10;

// pixelPathFlags.
constexpr DWORD kPixelTransferOn = 0x10;
constexpr DWORD kPixelMapStencil = 0x10000000;
constexpr DWORD kPixelMapColor = 0x20000000;
constexpr DWORD kPixelPackPlain = 0x800000;
constexpr DWORD kPixelUnpackPlain = 0x1000000;
constexpr DWORD kPixelStoreOther = 0x400000;

// The rules' view of the current context.
using V = DsmState;

// Sets or clears selection bits and records them as changed.
void setRemf(const V& v, DWORD bits, bool on) { dsmSetRemf(v.record, bits, on); }
void setRmmf(const V& v, DWORD bits, bool on) { dsmSetRmmf(v.record, bits, on); }
constexpr auto setBidFlags = dsmSetFaceBidFlags;

// True when at least one of the given bits is on; blendRule relies on this to test two enables in
// one call.
bool enabled2(const V& v, DWORD bit) { return (v.ogl->enable.enableWord2 & bit) != 0; }
bool rgbaVisual(const V& v) { return v.record->visualType != QL_VISUAL_COLOR_INDEX; }

// A hint into its FAST and NICE bits.
void hintRule(const V& v, GLenum hint, DWORD fast, DWORD nice) {
  // Both bits are cleared first, so changing from fastest to nicest leaves no stale bit, and
  // GL_DONT_CARE ends with neither set.
  setRmmf(v, fast | nice, false);
  if (hint == GL_FASTEST) setRmmf(v, fast, true);
  if (hint == GL_NICEST) setRmmf(v, nice, true);
}

// 2^bits - 1.
DWORD fullMask(GLint bits) {
  if (bits <= 0) return 0;
  // The case of 32 and more avoids an undefined shift; 8 gives 0xFF.
  return bits >= 32 ? 0xFFFFFFFFu : (DWORD{1} << bits) - 1;
}

// The hint words: perspective, point, line and polygon smoothing, fog.
constexpr int kHintPointSmooth = 1;
constexpr int kHintLineSmooth = 2;
constexpr int kHintPolygonSmooth = 3;
constexpr int kHintFog = 4;

using Rule = void (*)(const V& v);

// A polygon mode into one face's two mode bits.
DWORD polygonModeBits(GLenum mode) {
  if (mode == GL_POINT) return BFD_POLYGON_MODE_POINT;
  if (mode == GL_LINE) return BFD_POLYGON_MODE_LINE;
  // GL_FILL has no bit of its own: it is the state with both mode bits clear.
  return 0;
}

// The primitive rules, by code (0 to 17).
constexpr std::array<Rule, kPrimitiveAll> kPrimitiveRules = {
    [](const V& v) { setRemf(v, REMF_LINE_SMOOTH, enabled2(v, OGL_ENABLE2_LINE_SMOOTH)); },
    [](const V& v) { setRemf(v, REMF_POINT_SMOOTH, enabled2(v, OGL_ENABLE2_POINT_SMOOTH)); },
    [](const V& v) { setRemf(v, REMF_POLYGON_SMOOTH, enabled2(v, OGL_ENABLE2_POLYGON_SMOOTH)); },
    [](const V& v) {
      // The flag marks widths above 1 only, so 1.0 leaves it clear and 1.5 sets it. The width
      // itself is stored unclamped either way.
      setRmmf(v, RMMF_LINE_WIDTH, v.ogl->line.lineWidth > 1.0f);
      v.record->softLineWidth = v.ogl->line.lineWidth;
    },
    [](const V& v) {
      v.record->lineStippleRepeat = static_cast<DWORD>(v.ogl->line.lineStipple.repeat);
      v.record->lineStipplePattern = v.ogl->line.lineStipple.pattern;
    },
    [](const V& v) { setRemf(v, REMF_LINE_STIPPLE, enabled2(v, OGL_ENABLE2_LINE_STIPPLE)); },
    [](const V& v) {
      // Same threshold as the line width: a size of 1 or less leaves the flag clear.
      setRmmf(v, RMMF_POINT_SIZE, v.ogl->point.pointSize > 1.0f);
      v.record->softPointSize = v.ogl->point.pointSize;
    },
    [](const V& v) {
      constexpr DWORD kModes = BFD_POLYGON_MODE_POINT | BFD_POLYGON_MODE_LINE;
      DsmPrivateContext* r = v.record;
      // Both mode bits are passed as the mask, so the old mode is dropped in the same step that
      // sets the new one. Entry 0 of polygonMode is the front face, entry 1 the back.
      setBidFlags(r->bidFlagsFront, r->changedBidFlagsFrontBits, r->changedWords, QL_CHANGED_BFD_FRONT, kModes,
                  polygonModeBits(v.ogl->polygon.polygonMode[0]));
      setBidFlags(r->bidFlagsBack, r->changedBidFlagsBackBits, r->changedWords, QL_CHANGED_BFD_BACK, kModes,
                  polygonModeBits(v.ogl->polygon.polygonMode[1]));
    },
    [](const V& v) {
      const float units = v.ogl->polygon.polygonOffset[1];
      v.record->polygonOffsetFactor = v.ogl->polygon.polygonOffset[0];
      v.record->polygonOffsetUnits = units;
      // Matches depthScale, in which one depth step counts as 256: 2 units become 512. With fewer
      // than 2 depth bits the offset in units has no effect.
      v.record->polygonOffsetUnitsScaled = v.ogl->visual.depthBits >= 2 ? units * 256.0f : 0.0f;
    },
    [](const V& v) { setRemf(v, REMF_POLYGON_OFFSET_FILL, enabled2(v, OGL_ENABLE2_POLYGON_OFFSET_FILL)); },
    [](const V& v) { setRemf(v, REMF_POLYGON_OFFSET_LINE, enabled2(v, OGL_ENABLE2_POLYGON_OFFSET_LINE)); },
    [](const V& v) { setRemf(v, REMF_POLYGON_OFFSET_POINT, enabled2(v, OGL_ENABLE2_POLYGON_OFFSET_POINT)); },
    [](const V& v) { v.record->polygonStipplePattern = v.ogl->polygonStipple.bits; },
    [](const V& v) { setRemf(v, REMF_POLYGON_STIPPLE, enabled2(v, OGL_ENABLE2_POLYGON_STIPPLE)); },
    [](const V& v) {
      hintRule(v, v.ogl->hint.hints[kHintLineSmooth], RMMF_LINE_SMOOTH_HINT_FAST, RMMF_LINE_SMOOTH_HINT_NICE);
    },
    [](const V& v) {
      hintRule(v, v.ogl->hint.hints[kHintPointSmooth], RMMF_POINT_SMOOTH_HINT_FAST, RMMF_POINT_SMOOTH_HINT_NICE);
    },
    [](const V& v) {
      hintRule(v, v.ogl->hint.hints[kHintPolygonSmooth], RMMF_POLYGON_SMOOTH_HINT_FAST,
               RMMF_POLYGON_SMOOTH_HINT_NICE);
    },
    nullptr,
};

// Blending takes effect only while neither logic operation is enabled; the
// blend, colour logic-op and index logic-op rules all keep to this one rule.
void blendRule(const V& v) {
  constexpr DWORD kLogicOps = OGL_ENABLE2_COLOR_LOGIC_OP | OGL_ENABLE2_INDEX_LOGIC_OP;
  // With GL_BLEND on, enabling either logic operation clears the bit, and disabling it brings the
  // bit back without a new glEnable. That is why both logic-op rules end by calling this one.
  setRemf(v, REMF_BLEND, enabled2(v, OGL_ENABLE2_BLEND) && !enabled2(v, kLogicOps));
}

// The depth function into the four compare bits.
DWORD depthCompareBits(GLenum function) {
  switch (function) {
    case GL_NEVER:
      return RMMF_DEPTH_COMPARE_NEVER;
    case GL_LESS:
      return RMMF_DEPTH_COMPARE_LESS;
    case GL_GEQUAL:
      return RMMF_DEPTH_COMPARE_GE;
    case GL_ALWAYS:
      return RMMF_DEPTH_COMPARE_ALWAYS;
    default:
      // The other functions, such as GL_LEQUAL and GL_EQUAL, have no bit and leave all four clear;
      // the exact function is kept in depthFunc.
      return 0;
  }
}

// The fragment rules, by code (0 to 24).
constexpr std::array<Rule, kFragmentAll> kFragmentRules = {
    [](const V& v) {
      const OglColorBufferState& c = v.ogl->colorBuffer;
      v.record->alphaFunc = c.alphaFunc;
      // Brings the 0 to 1 reference to the scale of the alpha channel, with 0.5 added for
      // rounding: 0.5 on a channel maximum of 255 gives 128.0. channelMask comes from the context
      // defaults, so those must have been set first.
      v.record->alphaRef =
          static_cast<float>(static_cast<double>(c.alphaRef) * static_cast<double>(v.record->channelMask[3]) + 0.5);
    },
    [](const V& v) { setRemf(v, REMF_ALPHA_TEST, enabled2(v, OGL_ENABLE2_ALPHA_TEST)); },
    [](const V& v) {
      v.record->blendSrc = v.ogl->colorBuffer.blendSrc;
      v.record->blendDst = v.ogl->colorBuffer.blendDst;
    },
    blendRule,
    [](const V& v) { v.record->logicOp = v.ogl->colorBuffer.logicOp; },
    [](const V& v) {
      setRemf(v, REMF_COLOR_LOGIC_OP, enabled2(v, OGL_ENABLE2_COLOR_LOGIC_OP));
      // Blending depends on this enable too, so its bit is worked out again here; otherwise it
      // would stay stale until a blend change.
      blendRule(v);
    },
    [](const V& v) {
      setRemf(v, REMF_INDEX_LOGIC_OP, enabled2(v, OGL_ENABLE2_INDEX_LOGIC_OP));
      blendRule(v);
    },
    [](const V& v) {
      constexpr DWORD kCompares =
          RMMF_DEPTH_COMPARE_NEVER | RMMF_DEPTH_COMPARE_LESS | RMMF_DEPTH_COMPARE_GE | RMMF_DEPTH_COMPARE_ALWAYS;
      const GLenum function = v.ogl->depth.depthFunc;
      // The old compare bit has to go before the new one is set, so that no two of them stand
      // together.
      setRmmf(v, kCompares, false);
      setRmmf(v, depthCompareBits(function), true);
      v.record->depthFunc = function;
    },
    [](const V& v) { setRemf(v, REMF_DEPTH_TEST, enabled2(v, OGL_ENABLE2_DEPTH_TEST)); },
    [](const V& v) { setRmmf(v, RMMF_DEPTH_MASK, v.ogl->depth.depthWriteMask != 0); },
    [](const V& v) {
      const DWORD mask = v.ogl->stencil.stencilWriteMask;
      const DWORD full = fullMask(v.ogl->visual.stencilBits);
      // Flags a mask that leaves out some existing stencil bit. With 8 bits, 0x7F sets the flag,
      // while 0xFF and 0xFFFFFFFF both clear it because the bits above the buffer are ignored.
      // Without a stencil buffer the flag stays clear.
      setRmmf(v, RMMF_STENCIL_MASK, (mask & full) != full);
      v.record->stencilWriteMask = mask;
    },
    [](const V& v) { setRemf(v, REMF_DITHER, enabled2(v, OGL_ENABLE2_DITHER)); },
    [](const V& v) {
      // On a colour-index visual fogColor[0] holds the fog index, which the next rule writes;
      // going on here would overwrite it when all the rules run.
      if (!rgbaVisual(v)) return;
      for (int i = 0; i < 3; ++i) v.record->fogColor[i] = v.ogl->fog.fogColor[i];
    },
    [](const V& v) {
      if (!rgbaVisual(v)) v.record->fogColor[0] = dsmFogIndex(*v.ogl);
    },
    [](const V& v) { v.record->fogMode = v.ogl->fog.fogMode; },
    [](const V& v) { setRemf(v, REMF_FOG, (v.ogl->enable.enableWord1 & OGL_ENABLE1_FOG) != 0); },
    [](const V& v) {
      // The value mask masks the reference here and both sides of the
      // software test.
      const OglStencilState& st = v.ogl->stencil;
      v.record->stencilFunc = st.stencilFunc;
      v.record->stencilValueMask = st.stencilValueMask;
      // The reference is masked, not clamped: 0x35 with a value mask of 0x0F becomes 0x05.
      // stencilMax comes from the context defaults, so this rule needs them in place.
      v.record->stencilRef = static_cast<DWORD>(st.stencilRef) & st.stencilValueMask & v.record->stencilMax;
    },
    [](const V& v) {
      for (int i = 0; i < 3; ++i) v.record->stencilFailOp[i] = v.ogl->stencil.stencilOps[i];
    },
    // The maximum keeps the 2^bits - 1 of context creation.
    [](const V& v) { setRemf(v, REMF_STENCIL_TEST, enabled2(v, OGL_ENABLE2_STENCIL_TEST)); },
    nullptr,
    nullptr,
    [](const V& v) { hintRule(v, v.ogl->hint.hints[kHintFog], RMMF_FOG_HINT_FAST, RMMF_FOG_HINT_NICE); },
    nullptr,
    nullptr,
    nullptr,
};

void setPixelFlags(const V& v, DWORD bits, bool on) {
  DWORD& flags = v.record->pixelPathFlags;
  flags = on ? flags | bits : flags & ~bits;
}

void pixelMapsRule(const V& v) {
  const PixelTransferBlock* transfer = v.record->glPixelTransfer;
  // Clears the two map bits but not kPixelTransferOn, which may be on for the transfer operations
  // as well; only the transfer rule turns that bit off.
  setPixelFlags(v, kPixelMapColor | kPixelMapStencil, false);
  if (transfer == nullptr) return;
  if (transfer->mapColor != 0) setPixelFlags(v, kPixelTransferOn | kPixelMapColor, true);
  if (transfer->mapStencil != 0) setPixelFlags(v, kPixelTransferOn | kPixelMapStencil, true);
}

// The pixel rules, by code (0 to 3).
constexpr std::array<Rule, kPixelAll> kPixelRules = {
    [](const V& v) {
      const PixelStorePair* store = v.record->glPixelStore;
      if (store == nullptr) return;
      // Only byte swapping and bit order count here; row length, skips and alignment do not affect
      // the flag.
      auto plain = [](const PixelStoreBlock& b) { return b.swapBytes == 0 && b.lsbFirst == 0; };
      setPixelFlags(v, kPixelPackPlain, plain(store->pack));
      setPixelFlags(v, kPixelUnpackPlain, plain(store->unpack));
      setPixelFlags(v, kPixelStoreOther, false);
    },
    [](const V& v) {
      const PixelTransferBlock* transfer = v.record->glPixelTransfer;
      if (transfer == nullptr) return;
      if (transfer->transferOps != 0) {
        setPixelFlags(v, kPixelTransferOn, true);
      } else {
        setPixelFlags(v, kPixelTransferOn | kPixelMapColor | kPixelMapStencil, false);
      }
      // Must come after the clearing above: with no transfer operations but a colour map on, this
      // call turns kPixelTransferOn and the map bit on again.
      pixelMapsRule(v);
    },
    pixelMapsRule,
    nullptr,
};

// The buffer rules, by code (0 to 3). The colour mask gives the write mask
// of an RGBA visual, the index mask that of a colour-index visual; each
// leaves the other visual's write mask alone.
constexpr std::array<Rule, kBufferAll> kBufferRules = {
    [](const V& v) {
      const BYTE* mask = v.ogl->colorBuffer.colorMask;  // red, blue, green, alpha
      const bool red = mask[0] != 0;
      const bool blue = mask[1] != 0;
      const bool green = mask[2] != 0;
      const bool alpha = mask[3] != 0;
      // Set on both kinds of visual, before the return that keeps a colour-index write mask
      // untouched.
      setRmmf(v, RMMF_COLOR_MASK, !(red && green && blue && alpha));
      if (!rgbaVisual(v)) return;
      // Builds the mask in the layout 0xAARRGGBB: red and blue without green give 0xFF00FF. The
      // alpha byte is added only if the visual stores alpha, whatever glColorMask says.
      DWORD write = (red ? 0xFF0000u : 0) | (green ? 0xFF00u : 0) | (blue ? 0xFFu : 0);
      if (alpha && v.ogl->visual.alphaBits > 0) write |= 0xFF000000u;
      v.record->colorWriteMask = write;
    },
    [](const V& v) {
      const GLuint mask = v.ogl->colorBuffer.indexMask;
      const GLint bits = v.ogl->visual.colorBits;
      // Computed in 64 bits so that a mask of 0xFFFFFFFF plus 1 does not wrap to 0, and the range
      // test keeps the shift defined. With 8 bits only 0xFF counts as full; a mask with bits above
      // the index width is flagged as partial.
      const bool full = bits >= 0 && bits < 64 && std::uint64_t{mask} + 1 == std::uint64_t{1} << bits;
      setRmmf(v, RMMF_INDEX_MASK, !full);
      if (!rgbaVisual(v)) v.record->colorWriteMask = mask;
    },
    nullptr,
    nullptr,
};

// Runs the rule of `code`, or every rule in code order for `allCode`.
void runRules(const V& v, std::span<const Rule> rules, INT code, INT allCode) {
  if (code == allCode) {
    for (Rule rule : rules) {
      if (rule != nullptr) rule(v);
    }
    return;
  }
  // Codes outside the table and codes with an empty slot are ignored, so a caller may pass on a
  // code that has no rule here.
  if (code < 0 || static_cast<std::size_t>(code) >= rules.size() || rules[static_cast<std::size_t>(code)] == nullptr) {
    return;
  }
  rules[static_cast<std::size_t>(code)](v);
}

// The same for the current context.
void runFamily(std::span<const Rule> rules, INT code, INT allCode) {
  V v;
  // Without a current context nothing runs and no state is touched.
  if (dsmCurrentState(v)) runRules(v, rules, code, allCode);
}

// Consumes a dirty word: the all-code alone when marked, else each marked
// code in ascending order.
template <typename Validator>
void consume(DWORD& dirty, INT allCode, Validator validator) {
  const DWORD marked = dirty;
  // Cleared before the rules run, from a copy, so a code marked by a rule would remain in the word
  // and not be wiped afterwards.
  dirty = 0;
  // The all-code already covers the single codes, so running those too would only repeat work.
  // Without it, a word with bits 2 and 5 set calls the validator with 2, then with 5.
  if ((marked & (DWORD{1} << allCode)) != 0) {
    validator(allCode);
    return;
  }
  for (INT code = 0; code < allCode; ++code) {
    if ((marked & (DWORD{1} << code)) != 0) validator(code);
  }
}

// While the software path is in force on an RGBA visual, its runs need the
// candidates that take software geometry: the bit is set in both bid words
// (recorded only when it changes). The texture validation clears it with
// its own rule.
void softwareGeometryRule(const V& v) {
  if (!rgbaVisual(v) || (v.di->stateFlags & DI_STATE_DEVICE_PATH) != 0) return;
  DsmPrivateContext* r = v.record;
  // Tested first because setting the bits also records a change, even when the value stays the
  // same.
  if ((r->bidFlagsFront & BFD_SOFTWARE_GEOMETRY) == 0) {
    setBidFlags(r->bidFlagsFront, r->changedBidFlagsFrontBits, r->changedWords, QL_CHANGED_BFD_FRONT,
                BFD_SOFTWARE_GEOMETRY, BFD_SOFTWARE_GEOMETRY);
  }
  if ((r->bidFlagsBack & BFD_SOFTWARE_GEOMETRY) == 0) {
    setBidFlags(r->bidFlagsBack, r->changedBidFlagsBackBits, r->changedWords, QL_CHANGED_BFD_BACK,
                BFD_SOFTWARE_GEOMETRY, BFD_SOFTWARE_GEOMETRY);
  }
}

}  // namespace

float dsmFogIndex(const OglContext& ogl) {
  // The index is cut to the width of the buffer, not clamped to it: 300 on an 8-bit visual becomes
  // 300 & 255 = 44. Saturating first keeps a value beyond the 32-bit range from an undefined
  // conversion.
  return static_cast<float>(static_cast<DWORD>(qlSaturatingInt32(ogl.fog.fogIndex)) & fullMask(ogl.visual.colorBits));
}

// Brings the record up to date from the marks collected since the last call. A group's dirty word
// is looked at only if its bit in dirtyGroups is set, so whoever marks a code has to set both. The
// software geometry rule runs after the texture validation, which can clear the bit it sets. The
// constant colour is checked on every call, as it has no group of its own here.
void _qlTalvorDSM_validate(INT, DWORD*) {
  V v;
  if (!dsmCurrentState(v)) return;
  DsmPrivateContext* r = v.record;
  const DWORD groups = r->dirtyGroups;
  if ((groups & QL_DIRTY_VALIDATED) != 0) {
    _qlTalvorDSM_validateViewState(r->dirtyValidated[0], r->dirtyValidated[1]);
    r->dirtyValidated[0] = 0;
    r->dirtyValidated[1] = 0;
  }
  if ((groups & QL_DIRTY_PRIMITIVE) != 0) consume(r->dirtyPrimitive, kPrimitiveAll, _qlTalvorDSM_validatePrimitiveState);
  if ((groups & QL_DIRTY_FRAGMENT) != 0) consume(r->dirtyFragment, kFragmentAll, _qlTalvorDSM_validateFragmentState);
  if ((groups & QL_DIRTY_PIXEL) != 0) consume(r->dirtyPixel, kPixelAll, _qlTalvorDSM_validatePixelState);
  if ((groups & QL_DIRTY_BUFFER) != 0) consume(r->dirtyBuffer, kBufferAll, _qlTalvorDSM_validateBufferState);
  if ((groups & QL_DIRTY_TEXTURE) != 0) {
    _qlTalvorDSM_validateTexture(r->dirtyTexture);
    r->dirtyTexture = 0;
  }
  softwareGeometryRule(v);
  _qlTalvorDSM_validateConstantColor();
  // Drops all group bits at once, including one set while the rules were running, so a rule must
  // not rely on marking a group for the next call.
  r->dirtyGroups = 0;
}

// Only leaves a mark; the pixel rule itself runs at the next validation, so several changes of one
// code cost a single run.
void _qlTalvorDSM_pixelStateChanged(INT code) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  record->dirtyGroups |= QL_DIRTY_PIXEL;
  dsmMarkCode(record->dirtyPixel, code);
}

void _qlTalvorDSM_validateViewState(DWORD maskA, DWORD maskB) {
  V v;
  if (!dsmCurrentState(v)) return;
  DsmPrivateContext* r = v.record;
  if ((maskA & kMaskAViewport) != 0) {
    const OglViewport& vp = v.ogl->viewport;
    // Halved in double, so odd sizes keep their half: x = 10 with a width of 101 gives a centre of
    // 60.5.
    const double halfWidth = static_cast<double>(vp.width) * 0.5;
    const double halfHeight = static_cast<double>(vp.height) * 0.5;
    r->viewportX = vp.x;
    r->viewportY = vp.y;
    // The copies record the window size that went with this viewport.
    r->windowWidthCopy = r->windowWidth;
    r->windowHeightCopy = r->windowHeight;
    r->viewportHalfWidth = static_cast<float>(halfWidth);
    r->viewportHalfHeight = static_cast<float>(halfHeight);
    r->viewportCentreX = static_cast<float>(vp.x + halfWidth);
    r->viewportCentreY = static_cast<float>(vp.y + halfHeight);
  }
  if ((maskA & kMaskADepthRange) != 0) {
    // Depth range 0 to 1 gives a half range and a centre of half the scale each. A reversed range,
    // 1 to 0, gives the same centre but a negative half range, which turns the depth direction
    // round. depthScale must already hold the context default.
    const double scale = r->depthScale;
    const double n = static_cast<double>(v.ogl->viewport.depthRange[0]) * scale;
    const double f = static_cast<double>(v.ogl->viewport.depthRange[1]) * scale;
    r->depthHalfRange = static_cast<float>((f - n) * 0.5);
    r->depthCentre = static_cast<float>((n + f) * 0.5);
  }
  if ((maskB & kMaskBShadeModel) != 0) setRmmf(v, RMMF_FLAT_SHADE, v.ogl->lighting.model.shadeModel == GL_FLAT);
}

// These four entries look up the current context themselves, so they can be called directly with
// one code as well as from the deferred validation.
void _qlTalvorDSM_validatePrimitiveState(INT code) { runFamily(kPrimitiveRules, code, kPrimitiveAll); }
void _qlTalvorDSM_validateFragmentState(INT code) { runFamily(kFragmentRules, code, kFragmentAll); }
void _qlTalvorDSM_validatePixelState(INT code) { runFamily(kPixelRules, code, kPixelAll); }
void _qlTalvorDSM_validateBufferState(INT code) { runFamily(kBufferRules, code, kBufferAll); }

void _qlTalvorDSM_validateConstantColor() {
  V v;
  if (!dsmCurrentState(v)) return;
  DsmPrivateContext* r = v.record;
  // When the vertices carry their own colour or index, the flag is cleared and the stored constant
  // is left as it was, so validatedColor and validatedIndex mean something only while
  // RMMF_COLOR_CONSTANT is set.
  if ((r->vdf & (VDF_RGBA_PER_VERTEX | VDF_INDEX_PER_VERTEX)) != 0) {
    setRmmf(v, RMMF_COLOR_CONSTANT, false);
    return;
  }
  setRmmf(v, RMMF_COLOR_CONSTANT, true);
  if (rgbaVisual(v)) {
    // Copied by value, so a later change of the current colour shows up here only after the next
    // validation.
    for (int i = 0; i < 4; ++i) r->validatedColor[i] = v.ogl->current.currentColor[i];
  } else {
    r->validatedIndex = static_cast<float>(v.ogl->current.currentIndex);
  }
}
