// Routines of later work that context creation and the first make-current
// call, in their least forms: each does only what lets the set-up run (most
// do nothing) and goes, line by line, when the routine itself is written.
#pragma once

#include "dsm/dsm_private_context.h"
#include "gl/gl.h"
#include "win32/types.h"

// The point lookups of the bound texture at the fragment's texture
// coordinates: least forms until the texture validation and sampling land
// (they leave an opaque white texel in the record texelColor points to).
void _qlTalvorDSM_sampleTexture1D(DsmFragment* fragment);
void _qlTalvorDSM_sampleTexture2D(DsmFragment* fragment);
void _qlTalvorDSM_sampleTexture3D(DsmFragment* fragment);
// The texel record the software sampling fills and its sample record.
float* dsmTexelColorRecord();
void* dsmTexelSampleRecord();
