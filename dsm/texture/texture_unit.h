// The texture unit's words that follow from the bound texture's texel code:
// the border colour word and the environment's colour and alpha codes.
#pragma once

#include "dsm/dsm_private_context.h"
#include "gl/gl.h"
#include "icd/dsm_interface.h"
#include "texture/texture_handles.h"
#include "win32/types.h"

// The border colour word of texel code `code` (components truncated from
// c x 255 or c x 65535); 0 for a code without one.
DWORD dsmPackBorderColor(DWORD code, const GLfloat color[4]);

// The environment word after a change of GL_TEXTURE_ENV_MODE or of the
// texel code: the colour code (bits 20-22) and the alpha code (bits 24-26)
// of `mode` for `code`, unchanged where the pair has none; bit 17 cleared,
// bit 16 set.
DWORD dsmTexEnvWord(DWORD word, GLenum mode, DWORD code);

// The lock of the current context's share group, held for the guard's
// life: another context of the group may give the bound texture a new image
// (its levels, their descriptions and its device copy) while this one reads
// it or loads it into texture memory. Nothing while the client driver
// offers no lock.
class DsmSharedTexturesLock {
 public:
  explicit DsmSharedTexturesLock(const DiPublicContext* di)
      : di_(di != nullptr && di->lockSharedTextures != nullptr && di->unlockSharedTextures != nullptr ? di : nullptr) {
    if (di_ != nullptr) di_->lockSharedTextures();
  }
  ~DsmSharedTexturesLock() {
    if (di_ != nullptr) di_->unlockSharedTextures();
  }
  DsmSharedTexturesLock(const DsmSharedTexturesLock&) = delete;
  DsmSharedTexturesLock& operator=(const DsmSharedTexturesLock&) = delete;

 private:
  const DiPublicContext* di_;
};

// The textureStateChanged slot: records `mask` (DSM_TEXTURE_* bits) for the
// deferred validation and, with texture-mapping hardware, programs the
// texture unit at once (enable and disable, the bound texture and its
// residency, the coordinate scale, mode, size and level words, the colour
// table, the texture matrix, coordinate generation, the environment and the
// perspective hint), ending with the unit's group of slot, mode,
// environment, border, fragment-mode and geometry-mode words and the
// vertex-mode word with its sphere-map bits. Without the hardware an enable
// and a disable only cancel each other's pending bits.
void _qlTalvorDSM_textureStateChanged(DWORD mask);

// The dimension step: the texture-coordinate set of the geometry-mode word,
// the mode word's dimension, the texture-applied bit of the fragment-mode
// word, one level for a shadow-compared texture, and the reasons a bound
// texture raises (not resident, pre-specular lighting with the separate
// specular path, tiled).
void _qlTalvorDSM_updateTextureDimension();

// Before the context draws: when texture handles were released since its
// bound texture's slot was bound (another context may have dropped that
// texture from texture memory, and its place may hold another texture now),
// the slot is bound again and the unit's words written again. Never between
// a Begin and its End, but where the client's pipeline hands a batch of a
// primitive to the rasterizers (`atBatch`): the batch's words all follow.
void dsmRebindReleasedTexture(DsmPrivateContext* record, const DiPublicContext* di, bool atBatch);
inline void dsmRebindIfReleased(DsmPrivateContext* record, const DiPublicContext* di, bool atBatch = false) {
  if (record->residentTexture != nullptr && record->textureReleasesSeen != dsmTextureReleases()) {
    dsmRebindReleasedTexture(record, di, atBatch);
  }
}

// The environment's function codes in fogModeValue for the bound texture
// (nothing without one).
void _qlTalvorDSM_updateTexEnvBits();

// On a board without texture-mapping hardware, where the texture unit is
// never programmed: the environment words (its colour and the function
// codes of the bound texture) that the fragment side applies with the
// raster texel to a pixel rectangle's fragments. Nothing with the hardware
// (its programming has written them) or without a bound texture.
void dsmWriteRasterEnvironment(DsmPrivateContext* record, const OglContext& ogl);

// How often `n` can be halved while it is greater than 1.
DWORD _qlTalvorDSM_log2Floor(DWORD n);
