// The procedure slots the info entry fills and the fillers of the slots the
// module does not implement.
#pragma once

#include <type_traits>
#include <utility>

#include "core/begin_end.h"
#include "core/buffer_state.h"
#include "core/clear_accum.h"
#include "core/command_buffer.h"
#include "core/context_lifecycle.h"
#include "core/deferred_validation.h"
#include "core/escapes.h"
#include "core/first_make_current.h"
#include "core/fragment_state.h"
#include "core/make_current.h"
#include "core/pixel_entries.h"
#include "core/primitive_state.h"
#include "core/rasterizer_selection.h"
#include "core/raster_setup.h"
#include "core/selection_verifier.h"
#include "core/surfaces.h"
#include "core/validated_state.h"
#include "icd/dsm_interface.h"
#include "texture/mipmaps.h"
#include "texture/texel_formats.h"
#include "texture/texture_images.h"
#include "texture/texture_requests.h"
#include "texture/texture_unit.h"
#include "vertex/array_paths.h"
#include "vertex/list_chunks.h"

// The procedure type of a slot (of each slot of a row).
template <auto Slot>
using DsmSlotProc = std::remove_extent_t<std::remove_reference_t<decltype(std::declval<DsmPublicContext&>().*Slot)>>;

template <typename Proc>
struct DsmFillers;
template <typename R, typename... A>
struct DsmFillers<R (*)(A...)> {
  static R doNothing(A...) { return R(); }
  static R returnZero(A...) { return R(); }
};

// Takes the slot's arguments and does nothing; one per slot type.
template <typename Proc>
inline constexpr Proc _qlTalvorDSM_doNothing = &DsmFillers<Proc>::doNothing;
// Answers 0.
template <typename Proc>
inline constexpr Proc _qlTalvorDSM_returnZero = &DsmFillers<Proc>::returnZero;
// Fetches the current context and drops it, unless single-threaded.
void _qlTalvorDSM_touchContext();

// The slots the info entry fills, in slot order: PROC(slot, procedure),
// NOTHING(slot) for the do-nothing filler, ZERO(slot) for the zero filler.
// The slots not listed keep the client driver's preset: spare1, spare8,
// spare9, bufferAllocated, spare12 and spare13 (DrvGetProcAddress tells an
// unfilled ktxVertexArray by comparing it with spare13). The rasterizer
// rows get the lazy selectors.
// clang-format off
#define QL_DSM_SLOT_FILLS(PROC, NOTHING, ZERO) \
  PROC(createContext, _qlTalvorDSM_createContext) \
  PROC(installImmediateTable, _qlTalvorDSM_installImmediateTable) \
  PROC(rasterPos, _qlTalvorDSM_rasterPos) \
  NOTHING(finishRasterPos) \
  PROC(deleteContext, _qlTalvorDSM_deleteContext) \
  PROC(rasterPosToHw, _qlTalvorDSM_rasterPosToHw) \
  PROC(accum, _qlTalvorDSM_accum) \
  PROC(bitmap, _qlTalvorDSM_bitmap) \
  PROC(copyPixels, _qlTalvorDSM_copyPixels) \
  PROC(drawPixels, _qlTalvorDSM_drawPixels) \
  PROC(readPixels, _qlTalvorDSM_readPixels) \
  PROC(texSubImage1D, _qlTalvorDSM_texSubImage1D) \
  PROC(copyTexSubImage1D, _qlTalvorDSM_copyTexSubImage1D) \
  PROC(texSubImage2D, _qlTalvorDSM_texSubImage2D) \
  PROC(copyTexSubImage2D, _qlTalvorDSM_copyTexSubImage2D) \
  PROC(prioritizeTexture, _qlTalvorDSM_prioritizeTexture) \
  ZERO(spare2) \
  PROC(deleteTexture, _qlTalvorDSM_deleteTexture) \
  PROC(readBackTexture, _qlTalvorDSM_readBackTexture) \
  PROC(isTextureResident, _qlTalvorDSM_isTextureResident) \
  PROC(loadTexture, _qlTalvorDSM_loadTexture) \
  PROC(generateMipmaps, _qlTalvorDSM_generateMipmaps) \
  PROC(texSubImage3D, _qlTalvorDSM_texSubImage3D) \
  PROC(copyTexSubImage3D, _qlTalvorDSM_copyTexSubImage3D) \
  PROC(getTexImage1D, _qlTalvorDSM_getTexImage1D) \
  PROC(getTexImage2D, _qlTalvorDSM_getTexImage2D) \
  PROC(getTexImage3D, _qlTalvorDSM_getTexImage3D) \
  PROC(chooseTexFormat, _qlTalvorDSM_chooseTexFormat) \
  ZERO(spare3) \
  NOTHING(spare4) \
  NOTHING(spare5) \
  NOTHING(spare6) \
  NOTHING(spare7) \
  PROC(checkTextureSize, _qlTalvorDSM_checkTextureSize) \
  PROC(unpackPolygonStipple, _qlTalvorDSM_unpackPolygonStipple) \
  PROC(packPolygonStipple, _qlTalvorDSM_packPolygonStipple) \
  PROC(createSurface, _qlTalvorDSM_createSurface) \
  PROC(saveSurface, _qlTalvorDSM_saveSurface) \
  PROC(restoreSurface, _qlTalvorDSM_restoreSurface) \
  PROC(freeSurface, _qlTalvorDSM_freeSurface) \
  PROC(addSwapHintRect, _qlTalvorDSM_addSwapHintRect) \
  PROC(validBackBufferHint, _qlTalvorDSM_validBackBufferHint) \
  PROC(getOcclusionResult, _qlTalvorDSM_getOcclusionResult) \
  PROC(arrayStateChanged, _qlTalvorDSM_arrayStateChanged) \
  PROC(arrayPointerChanged, _qlTalvorDSM_arrayPointerChanged) \
  PROC(compileListVertices, _qlTalvorDSM_compileListVertices) \
  PROC(executeListChunks, _qlTalvorDSM_executeListChunks) \
  PROC(freeListChunks, _qlTalvorDSM_freeListChunks) \
  PROC(shareLists, _qlTalvorDSM_shareLists) \
  PROC(ktxVertexArray, _qlTalvorDSM_ktxVertexArray) \
  PROC(firstMakeCurrent, _qlTalvorDSM_firstMakeCurrent) \
  PROC(spare10, _qlTalvorDSM_touchContext) \
  PROC(makeCurrent, _qlTalvorDSM_makeCurrent) \
  PROC(flush, _qlTalvorDSM_flush) \
  PROC(finish, _qlTalvorDSM_finish) \
  NOTHING(resizeBuffers) \
  PROC(begin, _qlTalvorDSM_begin) \
  PROC(rasterSetup, _qlTalvorDSM_rasterSetup) \
  PROC(stateValidated, _qlTalvorDSM_stateValidated) \
  PROC(primitiveStateChanged, _qlTalvorDSM_primitiveStateChanged) \
  PROC(fragmentStateChanged, _qlTalvorDSM_fragmentStateChanged) \
  PROC(pixelStateChanged, _qlTalvorDSM_pixelStateChanged) \
  PROC(bufferStateChanged, _qlTalvorDSM_bufferStateChanged) \
  PROC(clearValueChanged, _qlTalvorDSM_clearValueChanged) \
  PROC(textureStateChanged, _qlTalvorDSM_textureStateChanged) \
  PROC(reloadCurrentState, _qlTalvorDSM_reloadCurrentState) \
  PROC(lightingChanged, _qlTalvorDSM_lightingChanged) \
  NOTHING(spare11) \
  PROC(clear, _qlTalvorDSM_clear) \
  PROC(diagnostics, _qlTalvorDSM_diagnostics)
// clang-format on
