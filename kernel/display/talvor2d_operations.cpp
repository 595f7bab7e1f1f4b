// The 2D module's operation slots. The mode lookup and the mode set are the
// module's own; the pointer, palette and gamma operations and the drawing
// operations keep their least forms here: the pointer is declined, the
// palette and gamma loads write nothing, and every drawing request answers
// that the module cannot do it (the caller then falls back to the platform).
#include "talvor2d.h"

namespace qlnt::t2d {
namespace {

// The answer of a slot that cannot do a request.
constexpr LONG kCannotDo = -2;

LONG setPointerShape(Device2dPdev*, PointerRecord*) { return kCannotDo; }
void movePointer(Device2dPdev*, PointerRecord*) {}
void setPalette(Device2dPdev*, ULONG, ULONG, const PALETTEENTRY*) {}
void setGammaRamp(Device2dPdev*, const USHORT*, const USHORT*, const USHORT*) {}
void beginCpuAccess(Device2dPdev*, ULONG, ULONG) {}
void endCpuAccess(Device2dPdev*, ULONG, ULONG) {}
LONG cannotDo(Device2dPdev*, Op2dRequest*) { return kCannotDo; }
LONG textRect(Device2dPdev*, LONG, LONG, LONG, LONG, ULONG, ULONG) { return kCannotDo; }
LONG textGlyphs(Device2dPdev*, LONG, LONG, LONG, LONG, const BYTE*) { return kCannotDo; }
LONG textEnd(Device2dPdev*) { return kCannotDo; }
LONG drawLines(Device2dPdev*, LineRequest*) { return kCannotDo; }

}  // namespace

LONG Talvor2dCopyMemoryToScreen(Device2dPdev*, Op2dRequest*) { return kCannotDo; }
// The form of slot 16 while GDI draws into every buffer.
LONG Talvor2dCopyMemoryToScreenAll(Device2dPdev*, Op2dRequest*) { return kCannotDo; }

void fillOperationSlots(DeviceOps2D& ops) {
  ops = DeviceOps2D{};
  ops.findMode = Talvor2dFindMode;
  ops.setMode = Talvor2dSetMode;
  ops.setPointerShape = setPointerShape;
  ops.movePointer = movePointer;
  ops.setPalette = setPalette;
  ops.setGammaRamp = setGammaRamp;
  ops.beginCpuAccess = beginCpuAccess;
  ops.endCpuAccess = endCpuAccess;
  ops.solidFill = cannotDo;
  ops.patternFill = cannotDo;
  ops.colorPatternFill = cannotDo;
  ops.copyScreenToScreen = cannotDo;
  ops.blendScreenToScreenKey = cannotDo;
  ops.copyScreenToMemory = cannotDo;
  ops.copyMemoryToScreen = Talvor2dCopyMemoryToScreen;
  ops.blendMemoryToScreenKey = cannotDo;
  ops.copyIndexedToScreen = cannotDo;
  ops.copyIndexed4ToScreen = nullptr;  // the callers fall back to the platform
  ops.expandMonoToScreen = cannotDo;
  ops.textFillRect = textRect;
  ops.textDrawGlyphs = textGlyphs;
  ops.textBegin = textRect;
  ops.textEnd = textEnd;
  ops.drawLines = drawLines;
}

void setDepthSlots(DeviceOps2D& ops, bool deep) {
  ops.gradientFill = deep ? cannotDo : nullptr;
  ops.blendScreenToScreenAlpha = deep ? cannotDo : nullptr;
  ops.blendMemoryToScreenAlpha = deep ? cannotDo : nullptr;
}

}  // namespace qlnt::t2d
