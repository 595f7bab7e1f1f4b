// The calls of the colour mode a context does not draw in: in a colour-index
// visual the glColor calls, in an RGBA visual the glIndex calls only record
// their value in the private record (for the raster position), and write
// nothing to the hardware. The routines themselves are the IndexVisual and
// RgbaVisual forms of the attribute entries.
#pragma once

// currentColorShadow = (r, g, b, 1.0).
void _qlTalvorDSM_storeCurrentColor3(float red, float green, float blue);
// currentColorShadow = (r, g, b, a).
void _qlTalvorDSM_storeCurrentColor4(float red, float green, float blue, float alpha);
// currentIndexShadow = index.
void _qlTalvorDSM_storeCurrentIndex(float index);
