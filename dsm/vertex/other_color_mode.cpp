// The stores of the other colour mode's calls.
#include "vertex/other_color_mode.h"

#include "core/dsm_current.h"

// Keeps the latest colour or index in the current private record, without any hardware command;
// three-component colours pass through the four-component store with alpha 1, and without a
// current record a call does nothing.
void _qlTalvorDSM_storeCurrentColor3(float red, float green, float blue) {
  _qlTalvorDSM_storeCurrentColor4(red, green, blue, 1.0f);
}

void _qlTalvorDSM_storeCurrentColor4(float red, float green, float blue, float alpha) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  record->currentColorShadow[0] = red;
  record->currentColorShadow[1] = green;
  record->currentColorShadow[2] = blue;
  record->currentColorShadow[3] = alpha;
}

void _qlTalvorDSM_storeCurrentIndex(float index) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  record->currentIndexShadow = index;
}
