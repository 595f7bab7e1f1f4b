// The texture side of the deferred validation: the binding block the
// software samplers read (the GL texture state, the bound texture, its
// parameters, the highest level, the clamp ranges, the colour-table scale,
// the environment) and the texturing bits of the selection words.
#pragma once

#include "dsm/dsm_private_context.h"
#include "icd/ogl_context.h"
#include "win32/types.h"

// Brings the binding block and the texturing bits of remf, rmmf and both
// bid-flag words up to date for the texture state named in `mask` (the
// accumulated dirtyTexture, DSM_TEXTURE_* bits); the bid flags are
// recomputed whatever the mask. Every bit it sets or clears is recorded in
// its change record.
void _qlTalvorDSM_validateTexture(DWORD mask);

// The reset step of mask 0x1000: binds the context's texture block and
// environment, the 2D parameters and the current texture, level 0 only, and
// clears the 1D and 2D texturing, perspective-hint and no-alpha/no-colour
// bits.
void _qlTalvorDSM_captureTextureState();

// The colour-table step: binds `table` (null: none) and, with a table and a
// bound texture, chooses the pre- or post-filter lookup by the texel code
// and recomputes the index scale; otherwise clears both lookups. A table
// without entries gives no lookup.
void dsmBindColorTable(DsmPrivateContext* record, const OglColorTable* table);

// The bound texture's dimension index (0 1D, 1 2D, 2 3D; 2D for an index
// out of range).
int dsmTextureDimension(const OglTextureObject* texture);

// Whether a texture-lighting mode of the environment lights before
// texturing (pre-specular).
bool dsmPrelightMode(GLint mode);

// The texture colour table of the GL context: none, since the client driver
// keeps no texture colour table.
const OglColorTable* dsmTextureColorTable(const OglContext* ogl);
