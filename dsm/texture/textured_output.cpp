// The software-textured pixel output: the colour load, the texture
// environment with the separate specular colour, the colour word and the
// span unit's command words.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/pixel_sw_stages.h"
#include "icd/ogl_texture.h"
#include "saturating_int.h"
#include "texture/texel_conversion.h"
#include "texture/texture_sampling.h"
#include "texture/textured_family.h"

namespace {

DWORD bits(float v) { return std::bit_cast<DWORD>(v); }

// The pairs of one writer, each under the page rule, and the padding after
// the last.
struct PairWriter {
  DsmPrivateContext& record;
  DWORD* at;

  void put(DWORD header, DWORD value) {
    if (dsmInPageTail(at)) [[unlikely]] {
      at = dsmAdvance(&record, at, false);
    }
    at[0] = header;
    at[1] = value;
    at += 2;
  }
  void end() { record.cmdPtr = dsmPadBatch(at); }
};

DWORD levelZeroCode(const DsmPrivateContext& r) {
  return r.currentTexture != nullptr ? r.currentTexture->levels[0].texelFormat & 0xF : 0;
}

DWORD channelByte(INT channel) { return static_cast<DWORD>(std::clamp<INT>(channel, 0, 255)); }

void writeColor(DsmPrivateContext& r, const DsmFragment& f, DWORD color) {
  PairWriter w{r, r.cmdPtr};
  if (r.spanRunOpen != 0) {
    w.put(QL_SPAN_RUN_NEXT, color);
  } else {
    r.spanRunOpen = 1;
    w.put(QL_SPAN_RUN_COLUMN, bits(static_cast<float>(f.x)));
    w.put(QL_SPAN_RUN_DEPTH, bits(f.values[DSM_SPAN_DEPTH] * QL_SPAN_DEPTH_UNIT));
    w.put(QL_SPAN_RUN_FIRST, color);
  }
  w.end();
}

}  // namespace

void dsmTexStartSpan(DsmPrivateContext& r, DsmFragment& f) {
  f.flags = (f.flags & ~DSM_FRAGMENT_SPAN_BITS) | DSM_FRAGMENT_SPAN_START;
  f.texel = r.texelBuffer;
  f.texCoords = &r.texCoordSpan;
}

void dsmTexSpanHeader(DsmPrivateContext& r, const DsmFragment& f, INT pixels) {
  r.spanRunOpen = 0;
  DWORD* at = r.cmdPtr;
  const std::int64_t used = (at - r.cmdStart) * std::int64_t{sizeof(DWORD)};
  if (std::int64_t{pixels} * 8 + used + 88 >= std::int64_t{r.cmdSize} - 128) at = dsmAdvance(&r, at, true);
  PairWriter w{r, at};
  w.put(QL_SPAN_SETUP_0100, bits(1.0f));
  w.put(QL_SPAN_SETUP_0108, 0);
  w.put(QL_SPAN_SETUP_0410, bits(1.0f));
  w.put(QL_SPAN_SETUP_0414, bits(1.0f));
  w.put(QL_SPAN_ROW, bits(-static_cast<float>(f.y)));
  w.put(QL_SPAN_DEPTH_STEP, bits(f.steps[DSM_SPAN_DEPTH] * QL_SPAN_DEPTH_UNIT));
  w.end();
}

void dsmTexLoadColor(const DsmPrivateContext& r, DsmFragment& f) {
  const float* v = f.values + DSM_SPAN_COLOR;
  if ((r.rmmf & RMMF_COLOR_RGBA) != 0) {
    for (int i = 0; i < 4; ++i) f.color[i] = r.channelScale[i] * v[i];
  } else {
    f.color[0] = v[0];
  }
}

void dsmTexEnvironment(const DsmPrivateContext& r, DsmFragment& f) {
  const float* t = f.texel;
  const float* s = r.channelScale;
  const float* cc = r.texEnvColor;
  float* c = f.color;
  const bool color = (r.rmmf & RMMF_TEXTURE_NO_COLOR) == 0;
  const bool alpha = (r.rmmf & RMMF_TEXTURE_NO_ALPHA) == 0;
  switch (r.texEnvMode) {
    case GL_MODULATE:
      if (color) {
        for (int i = 0; i < 3; ++i) c[i] = t[i] * c[i];
      }
      if (alpha) c[3] = t[3] * c[3];
      break;
    case GL_DECAL:
      if (color) {
        for (int i = 0; i < 3; ++i) c[i] = t[i] * s[i] * t[3] + c[i] * (1.0f - t[3]);
      }
      break;
    case GL_BLEND: {
      if (color) {
        for (int i = 0; i < 3; ++i) c[i] = (1.0f - t[i]) * c[i] + t[i] * s[i] * cc[i];
      }
      const DWORD code = levelZeroCode(r);
      if (code == DSM_TEXEL_INTENSITY16 || code == DSM_TEXEL_INTENSITY8) {
        c[3] = (1.0f - t[3]) * c[3] + s[3] * t[3] * cc[3];
      } else if (alpha) {
        c[3] = c[3] * t[3];
      }
      break;
    }
    case GL_REPLACE:
      if (color) {
        for (int i = 0; i < 3; ++i) c[i] = s[i] * t[i];
      }
      if (alpha) c[3] = s[3] * t[3];
      break;
    default:
      break;
  }
  if ((r.remf & REMF_PRELIGHT_TEXTURE) != 0 &&
      (f.flags & (DSM_FRAGMENT_PIXEL_SOURCE | DSM_FRAGMENT_BITMAP_SOURCE)) == 0) {
    const float* specular = f.values + DSM_SPAN_SPECULAR;
    for (int i = 0; i < 3; ++i) c[i] = std::min(c[i] + specular[i] * s[i], s[i]);
  }
}

DWORD dsmTexColorWord(const DsmPrivateContext& r, DsmFragment& f) {
  for (int i = 0; i < 4; ++i) f.channels[i] = qlSaturatingInt32(static_cast<double>(f.color[i]) + 0.5);
  // An index keeps its low byte, as the hardware path's conversion does.
  const DWORD red = (r.rmmf & RMMF_COLOR_RGBA) != 0 ? channelByte(f.channels[0])
                                                    : static_cast<DWORD>(f.channels[0]) & 0xFF;
  const DWORD green = (r.featureFlags & QL_FEATURE_SHOW_SPAN_PRIMS) != 0 ? 0xFF : channelByte(f.channels[1]);
  return channelByte(f.channels[3]) << 24 | red << 16 | green << 8 | channelByte(f.channels[2]);
}

void dsmTexWritePixel(DsmPrivateContext& r, DsmFragment& f) { writeColor(r, f, dsmTexColorWord(r, f)); }

void dsmTexWriteSpanPixel(DsmPrivateContext& r, DsmFragment& f) {
  const DWORD color = dsmTexColorWord(r, f);
  if ((r.remf & REMF_POLYGON_STIPPLE) != 0) {
    r.spanRunOpen = 0;
    if (f.mask != nullptr && !dsmTexMaskBit(f.mask, f.pixelIndex)) return;
  }
  writeColor(r, f, color);
}

void dsmTexSampleSpan(const DsmPrivateContext& r, DsmFragment& f) {
  if ((r.remf & REMF_TEXTURE_2D) != 0) {
    _qlTalvorDSM_textureSpan2D(&f);
  } else if ((r.remf & REMF_TEXTURE_1D) != 0) {
    _qlTalvorDSM_textureSpan1D(&f);
  } else if ((r.remf & REMF_TEXTURE_3D) != 0) {
    _qlTalvorDSM_textureSpan3D(&f);
  }
}

void _qlTalvorDSM_gpTexStartSpan(DsmFragment* fragment) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexStartSpan(*r, *fragment);
}

void _qlTalvorDSM_gpTexSpanHeader(DsmFragment* fragment, INT pixels) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexSpanHeader(*r, *fragment, pixels);
}

void _qlTalvorDSM_gpTexLoadColor(DsmFragment* fragment) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexLoadColor(*r, *fragment);
}

void _qlTalvorDSM_gpTexEnvironment(DsmFragment* fragment) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexEnvironment(*r, *fragment);
}

void _qlTalvorDSM_gpTexWritePixel(DsmFragment* fragment) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexWritePixel(*r, *fragment);
}

void _qlTalvorDSM_gpTexWriteSpanPixel(DsmFragment* fragment) {
  DsmPrivateContext* r = _qlTalvorDSM_currentPrivate();
  if (r != nullptr && fragment != nullptr) dsmTexWriteSpanPixel(*r, *fragment);
}
