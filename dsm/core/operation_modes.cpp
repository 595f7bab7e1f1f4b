// The operation-mode switch and the write-control word.
//
// Each type rewrites, in this order, the write mode (0xA00808), the read
// mode (0xA0080C), the fragment enables (0xA00404), the colour mask
// (0xA0084C) and the constant (0xA0083C), each value formed from the
// current shadows by the type's row below.
#include "core/operation_modes.h"

#include <bit>
#include <cstdint>
#include <iterator>

#include "core/command_buffer.h"
#include "core/deferred_validation.h"
#include "core/dsm_current.h"
#include "core/state_writers.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

namespace {

constexpr DWORD kWriteModeHeader = 0x08A00808;
constexpr DWORD kReadModeHeader = 0x08A0080C;
constexpr DWORD kFragmentEnableHeader = 0x08A00404;
constexpr DWORD kColorMaskHeader = 0x08A0084C;
constexpr DWORD kConstantHeader = 0x08A0083C;
constexpr DWORD kPixelMaskHeader = 0x08A0082C;
constexpr DWORD kWriteControlHeader = 0x08A00858;

constexpr DWORD kAll = 0xFFFFFFFF;
constexpr DWORD kLayoutBits = 0x3F0000;      // bits 16 to 21: the frame-buffer layout code
constexpr DWORD kReadFormatBits = 0x7000000;  // bits 24 to 26
constexpr DWORD kCopyRemfBits = 0xE000;       // REMF bits 13 to 15
constexpr DWORD kCopyEnableBit = 0x10000000;

// Where the constant word comes from.
enum class Constant { Zero, ClearColorOrIndex, ClearDepth, ClearStencil, PrimitiveStateSum };

// One type: f = (W & fAnd) | fOr; g = (R & gAnd) | (W & gFromW) |
// (f & gFromF) | gOr; a = F & aAnd (plus 0x10000000 for copies when REMF
// bits 13 to 15 are not all clear); b = (M & bAnd) | bOr; with W
// writeModeValue, R readModeValue, F fragmentEnableValue and M
// colorMaskValue & drawEnableMask.
struct OperationMode {
  INT type;
  bool validateFirst;
  DWORD ownBit;  // stateFlags bit cleared once the mode stands
  DWORD fAnd, fOr;
  DWORD gAnd, gFromW, gFromF, gOr;
  DWORD aAnd;
  bool aCopyBit;
  DWORD bAnd, bOr;
  Constant c;
  DWORD controlFlags;  // for the write-control word
};

// Type 20 sends the low byte of the sum of the raster-control and
// geometry-mode shadows (see constantOf).
// clang-format off
constexpr OperationMode kModes[] = {
  // type  validate own     fAnd        fOr         gAnd                          gFromW       gFromF           gOr       aAnd        copy   bAnd  bOr   c                            flags
  {1,  false, 0x100,  kAll,       0,          kAll,                         0,           0,               0,        kAll,       false, kAll, 0,    Constant::Zero,              15},
  {2,  false, 0x200,  0xFDFFF7BF, 0x5000480,  kAll,                         0,           0,               0,        kAll,       false, kAll, 0,    Constant::Zero,              15},
  {3,  true,  0x400,  kAll,       0,          kAll,                         0,           0,               0,        kAll,       true,  kAll, 0,    Constant::Zero,              15},
  {4,  true,  0x800,  kAll,       0,          kAll,                         0,           0,               0,        0xFDFFFFFF, false, kAll, 0,    Constant::Zero,              15},
  {5,  false, 0x1000, 0xFAD5073F, 0x2150400,  kAll,                         0,           0,               0,        0,          false, 0,    kAll, Constant::Zero,              15},
  {12, true,  0,      0xFFF0FFFF, 0x300000,   ~kLayoutBits,                 kLayoutBits, 0,               0,        kAll,       false, kAll, 0,    Constant::Zero,              15},
  {13, true,  0,      0xF8F0033F, 0x300000,   0,                            0,           0,               0x140000, 0,          false, 0,    kAll, Constant::Zero,              15},
  {14, true,  0,      0xFAF0033F, 0x2300000,  0,                            0,           0,               0x2150000,0,          false, 0,    kAll, Constant::Zero,              15},
  {15, true,  0,      0xFFF0FFFF, 0x300000,   ~(kLayoutBits|kReadFormatBits), kLayoutBits, kReadFormatBits, 0,        kAll,       false, kAll, 0,    Constant::Zero,              15},
  {16, false, 0x400,  kAll,       0,          kAll,                         0,           0,               0,        4,          false, kAll, 0,    Constant::Zero,              15},
  {17, false, 0,      0x3FF000,   0x5000880,  kAll,                         0,           0,               0,        4,          false, kAll, 0,    Constant::ClearColorOrIndex, 13},
  {18, false, 0,      0,          0x5140880,  kAll,                         0,           0,               0,        0,          false, 0,    kAll, Constant::ClearDepth,        13},
  {19, false, 0,      0,          0x5150880,  kAll,                         0,           0,               0,        0,          false, 0,    kAll, Constant::ClearStencil,      13},
  {20, false, 0,      0,          0x5110880,  kAll,                         0,           0,               0,        0,          false, 0,    0xFF, Constant::PrimitiveStateSum, 5},
  {21, false, 0,      0xFFE0FFFF, 0x200000,   kAll,                         0,           0,               0,        0,          false, 0,    kAll, Constant::Zero,              0},
};
// clang-format on

const OperationMode* modeOf(INT type) {
  for (const OperationMode& mode : kModes) {
    if (mode.type == type) return &mode;
  }
  return nullptr;
}

// Reading the colour index: bits 24 to 26 of the write mode by the layout
// code; codes 3, 6 and above 7 keep what the write mode holds.
DWORD readIndexFormat(DWORD f, DWORD layoutCode) {
  constexpr int kKeep = -1;
  constexpr int kByCode[8] = {2, 1, 1, kKeep, 2, 1, kKeep, 0};
  if (layoutCode >= std::size(kByCode) || kByCode[layoutCode] == kKeep) return f;
  return (f & ~kReadFormatBits) | (static_cast<DWORD>(kByCode[layoutCode]) << 24);
}

// The bitmap of a soft-image overlay near the window's top-left corner
// writes all four buffers. The comparisons with 400 and 700 compare the
// floats' bits as signed integers, which keeps the float order for them.
bool overlayBitmapCorner(const DsmPrivateContext* record, const OglContext* ogl) {
  if ((record->featureFlags & QL_FEATURE_SOFT_IMAGE_OVERLAY) == 0 || record->visualType == QL_VISUAL_COLOR_INDEX) {
    return false;
  }
  float x = ogl->current.rasterPos[0];
  float y = ogl->current.rasterPos[1];
  return std::bit_cast<std::int32_t>(x) <= std::bit_cast<std::int32_t>(400.0f) &&
         std::bit_cast<std::int32_t>(y) >= std::bit_cast<std::int32_t>(700.0f) &&
         y >= static_cast<float>(record->windowHeight - 32);
}

DWORD constantOf(const DsmPrivateContext* record, Constant c) {
  switch (c) {
    case Constant::Zero:
      return 0;
    case Constant::ClearColorOrIndex:
      if (record->visualType == QL_VISUAL_COLOR_INDEX) return record->clearIndexValue;
      return record->visualType == QL_VISUAL_RGB || record->visualType == QL_VISUAL_RGBA ? record->clearColorValue : 0;
    case Constant::ClearDepth:
      return record->clearDepthValue;
    case Constant::ClearStencil:
      return record->clearStencilValue;
    case Constant::PrimitiveStateSum:
      // The two shadow words the primitive-state writers keep first, the
      // raster control and the geometry mode; only the low byte goes out.
      return (record->rasterControlValue + record->geometryModeValue) & 0xFF;
  }
  return 0;
}

void writeControlWord(DsmPrivateContext* record, DWORD flags) {
  DWORD value = record->writeControlValue;
  if ((flags & 3) != 3) value &= ~DWORD{1};
  dsmWriteGroup1(record, kWriteControlHeader, value);
  dsmEndBatch(record);
}

}  // namespace

void _qlTalvorDSM_setOperationMode(INT type) {
  if (type == QL_OPMODE_NONE) return;
  const OperationMode* mode = modeOf(type);
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  IcdContext* context = _qlTalvorDSM_currentContext();
  if (mode == nullptr || record == nullptr || context == nullptr || context->diPublic == nullptr) return;
  DiPublicContext* di = context->diPublic;

  record->operationMode = type;
  if (mode->validateFirst) _qlTalvorDSM_validate(-1, nullptr);
  di->stateFlags = (di->stateFlags | QL_STATE_RELOAD_MODES) & ~mode->ownBit;

  const DWORD w = record->writeModeValue;
  const DWORD r = record->readModeValue;
  const DWORD fragment = record->fragmentEnableValue;
  const DWORD m = record->colorMaskValue & record->drawEnableMask;

  DWORD f = (w & mode->fAnd) | mode->fOr;
  if (type == QL_OPMODE_READ_INDEX) f = readIndexFormat(f, (w & kLayoutBits) >> 16);
  DWORD g = (r & mode->gAnd) | (w & mode->gFromW) | (f & mode->gFromF) | mode->gOr;
  DWORD a = fragment & mode->aAnd;
  if (mode->aCopyBit && (record->remf & kCopyRemfBits) != 0) a |= kCopyEnableBit;
  DWORD b = (m & mode->bAnd) | mode->bOr;
  DWORD c = constantOf(record, mode->c);

  if (type == QL_OPMODE_BITMAP && context->ogl != nullptr && overlayBitmapCorner(record, context->ogl)) {
    f |= 0xF000;
    b = record->colorMaskValue;
    di->stateFlags |= mode->ownBit;
    record->operationMode = QL_OPMODE_NONE;
  }

  if (type == QL_OPMODE_BITMAP || type == QL_OPMODE_DRAW_PIXELS_2) dsmWriteGroup1(record, kPixelMaskHeader, kAll);
  dsmWriteGroup1(record, kWriteModeHeader, f);
  dsmWriteGroup1(record, kReadModeHeader, g);
  dsmWriteGroup1(record, kFragmentEnableHeader, a);
  dsmWriteGroup1(record, kColorMaskHeader, b);
  dsmWriteGroup1(record, kConstantHeader, c);
  dsmEndBatch(record);
  writeControlWord(record, mode->controlFlags);
}

void dsmReloadPrimitivesMode(const DiPublicContext* di) {
  if ((di->stateFlags & QL_STATE_RELOAD_PRIMITIVES) != 0) _qlTalvorDSM_setOperationMode(QL_OPMODE_PRIMITIVES);
}

void _qlTalvorDSM_writeControlWord(DWORD flags) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record != nullptr) writeControlWord(record, flags);
}
