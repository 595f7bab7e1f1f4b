// The software fragment operations: the fog factor and fog, coverage, the
// alpha and stencil tests and the stencil operations, blending and the
// logical operation per software pixel layout, rounding or ordered
// dithering into integer channels, the masked write and the read of a
// destination pixel, and the stage driver of the generic layout.
//
// Each operation works on one fragment with the current context's state;
// the dsm* forms take the private record, the _qlTalvorDSM_* forms find the
// current one (and do nothing while no context is current).
#pragma once

#include <cstdint>
#include <cstring>

#include "dsm/dsm_fragment.h"
#include "dsm/dsm_private_context.h"
#include "gl/gl.h"

// DsmPrivateContext::pixelLayout.
inline constexpr DWORD DSM_LAYOUT_8888 = 0;
inline constexpr DWORD DSM_LAYOUT_4444 = 1;
inline constexpr DWORD DSM_LAYOUT_888 = 2;
inline constexpr DWORD DSM_LAYOUT_444 = 3;
inline constexpr DWORD DSM_LAYOUT_332 = 4;
inline constexpr DWORD DSM_LAYOUT_INDEX12 = 5;
inline constexpr DWORD DSM_LAYOUT_INDEX8 = 6;
inline constexpr DWORD DSM_LAYOUT_INDEX4 = 7;
inline constexpr DWORD DSM_LAYOUT_GENERIC = 8;
// A channel shift of the generic layout that says the surface lacks the
// channel (alpha only).
inline constexpr DWORD DSM_CHANNEL_ABSENT = 33;

using DsmFragmentOp = void (*)(DsmPrivateContext& record, DsmFragment& fragment);

// A pixel of 1, 2 or 4 bytes (other sizes read 0 and write nothing).
inline DWORD dsmLoadPixel(const BYTE* at, int bytes) {
  switch (bytes) {
    case 1:
      return *at;
    case 2: {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      return v;
    }
    case 4: {
      std::uint32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
    default:
      return 0;
  }
}
inline void dsmStorePixelBits(BYTE* at, int bytes, DWORD value) {
  switch (bytes) {
    case 1:
      *at = static_cast<BYTE>(value);
      break;
    case 2: {
      auto v = static_cast<std::uint16_t>(value);
      std::memcpy(at, &v, 2);
      break;
    }
    case 4:
      std::memcpy(at, &value, 4);
      break;
    default:
      break;
  }
}

void dsmFragmentFogFactor(DsmPrivateContext& record, DsmFragment& fragment);
void dsmFragmentFog(DsmPrivateContext& record, DsmFragment& fragment);
void dsmFragmentCoverage(DsmPrivateContext& record, DsmFragment& fragment);
void dsmFragmentAlphaTest(DsmPrivateContext& record, DsmFragment& fragment);
void dsmFragmentStencilTest(DsmPrivateContext& record, DsmFragment& fragment);
void dsmFragmentStencilOp(DsmPrivateContext& record, DsmFragment& fragment, GLenum op);
void dsmFragmentDither(DsmPrivateContext& record, DsmFragment& fragment);
void dsmFragmentWriteMasked(DsmPrivateContext& record, DsmFragment& fragment);
void dsmFragmentReadDest(DsmPrivateContext& record, DsmFragment& fragment);
void dsmRunFragmentOps(DsmPrivateContext& record, bool single);

// The blend members (layouts 0 to 4 and the generic one) and the logic-op
// members (every layout): X(layout, member).
// clang-format off
#define QL_BLEND_LAYOUTS(X) \
  X(DSM_LAYOUT_8888, Blend8888) \
  X(DSM_LAYOUT_4444, Blend4444) \
  X(DSM_LAYOUT_888, Blend888) \
  X(DSM_LAYOUT_444, Blend444) \
  X(DSM_LAYOUT_332, Blend332) \
  X(DSM_LAYOUT_GENERIC, BlendGeneric)
#define QL_LOGIC_OP_LAYOUTS(X) \
  X(DSM_LAYOUT_8888, LogicOp8888) \
  X(DSM_LAYOUT_4444, LogicOp4444) \
  X(DSM_LAYOUT_888, LogicOp888) \
  X(DSM_LAYOUT_444, LogicOp444) \
  X(DSM_LAYOUT_332, LogicOp332) \
  X(DSM_LAYOUT_INDEX12, LogicOpIndex12) \
  X(DSM_LAYOUT_INDEX8, LogicOpIndex8) \
  X(DSM_LAYOUT_INDEX4, LogicOpIndex4) \
  X(DSM_LAYOUT_GENERIC, LogicOpGeneric)
// clang-format on

#define QL_DECLARE_LAYOUT_MEMBER(layout, member) void dsm##member(DsmPrivateContext& record, DsmFragment& fragment);
QL_BLEND_LAYOUTS(QL_DECLARE_LAYOUT_MEMBER)
QL_LOGIC_OP_LAYOUTS(QL_DECLARE_LAYOUT_MEMBER)
#undef QL_DECLARE_LAYOUT_MEMBER

// The members of a layout (0 to 8); null where the layout has none.
DsmFragmentOp dsmBlendMember(DWORD layout);
DsmFragmentOp dsmLogicOpMember(DWORD layout);

// The module's names, on the current context.
void _qlTalvorDSM_fragmentFogFactor(DsmFragment* fragment);
void _qlTalvorDSM_fragmentFog(DsmFragment* fragment);
void _qlTalvorDSM_fragmentCoverage(DsmFragment* fragment);
void _qlTalvorDSM_fragmentAlphaTest(DsmFragment* fragment);
void _qlTalvorDSM_fragmentStencilTest(DsmFragment* fragment);
void _qlTalvorDSM_fragmentStencilOp(DsmFragment* fragment, GLenum op);
void _qlTalvorDSM_fragmentDither(DsmFragment* fragment);
void _qlTalvorDSM_fragmentWriteMasked(DsmFragment* fragment);
void _qlTalvorDSM_fragmentReadDest(DsmFragment* fragment);
void _qlTalvorDSM_blend8888(DsmFragment* fragment);
void _qlTalvorDSM_blend4444(DsmFragment* fragment);
void _qlTalvorDSM_blend888(DsmFragment* fragment);
void _qlTalvorDSM_blend444(DsmFragment* fragment);
void _qlTalvorDSM_blend332(DsmFragment* fragment);
void _qlTalvorDSM_blendGeneric(DsmFragment* fragment);
void _qlTalvorDSM_logicOp8888(DsmFragment* fragment);
void _qlTalvorDSM_logicOp4444(DsmFragment* fragment);
void _qlTalvorDSM_logicOp888(DsmFragment* fragment);
void _qlTalvorDSM_logicOp444(DsmFragment* fragment);
void _qlTalvorDSM_logicOp332(DsmFragment* fragment);
void _qlTalvorDSM_logicOpIndex12(DsmFragment* fragment);
void _qlTalvorDSM_logicOpIndex8(DsmFragment* fragment);
void _qlTalvorDSM_logicOpIndex4(DsmFragment* fragment);
void _qlTalvorDSM_logicOpGeneric(DsmFragment* fragment);
// On the context's own fragment record.
void _qlTalvorDSM_runFragmentOps(INT single);
