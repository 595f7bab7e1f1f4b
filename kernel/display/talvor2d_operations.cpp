// The 2D module's operation slots: the mode lookup and the mode set, the
// pointer, palette and gamma operations, the CPU-access bracket and the
// drawing operations.
#include "talvor2d_drawing.h"

namespace qlnt::t2d {

void fillOperationSlots(DeviceOps2D& ops) {
  ops = DeviceOps2D{};
  ops.findMode = Talvor2dFindMode;
  ops.setMode = Talvor2dSetMode;
  ops.setPointerShape = Talvor2dSetPointerShape;
  ops.movePointer = Talvor2dMovePointer;
  ops.setPalette = Talvor2dSetPalette;
  ops.setGammaRamp = Talvor2dSetGammaRamp;
  ops.beginCpuAccess = Talvor2dBeginCpuAccess;
  ops.endCpuAccess = Talvor2dEndCpuAccess;
  ops.solidFill = Talvor2dSolidFill;
  ops.patternFill = Talvor2dPatternFill;
  ops.colorPatternFill = Talvor2dColorPatternFill;
  ops.copyScreenToScreen = Talvor2dCopyScreenToScreen;
  ops.blendScreenToScreenKey = Talvor2dBlendScreenToScreen;
  ops.copyScreenToMemory = Talvor2dCopyScreenToMemory;
  ops.copyMemoryToScreen = Talvor2dCopyMemoryToScreen;
  ops.blendMemoryToScreenKey = Talvor2dBlendMemoryToScreen;
  ops.copyIndexedToScreen = Talvor2dCopyIndexedToScreen;
  ops.copyIndexed4ToScreen = nullptr;  // the callers fall back to the platform
  ops.expandMonoToScreen = Talvor2dExpandMonoToScreen;
  ops.textFillRect = Talvor2dTextFillRect;
  ops.textDrawGlyphs = Talvor2dTextDrawGlyphs;
  ops.textBegin = Talvor2dTextBegin;
  ops.textEnd = Talvor2dTextEnd;
  ops.drawLines = Talvor2dDrawLines;
}

// The gradient and the alpha blends exist at 32 bits per pixel only.
void setDepthSlots(DeviceOps2D& ops, bool deep) {
  ops.gradientFill = deep ? Talvor2dGradientFill : nullptr;
  ops.blendScreenToScreenAlpha = deep ? Talvor2dBlendScreenToScreen : nullptr;
  ops.blendMemoryToScreenAlpha = deep ? Talvor2dBlendMemoryToScreen : nullptr;
}

}  // namespace qlnt::t2d
