// The raster set-up of a run of transformed primitives.
#include "core/raster_setup.h"

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/deferred_validation.h"
#include "core/operation_modes.h"
#include "core/primitive_flush.h"
#include "core/rasterizer_selection.h"
#include "core/register_image.h"
#include "core/state_writers.h"
#include "icd/icd_context.h"
#include "texture/texture_unit.h"

namespace {

// The groups a run of transformed primitives needs written.
constexpr DWORD kRunGroups = QL_STATE_LINE_STIPPLE | QL_STATE_POLYGON_LINE | QL_STATE_TEXTURE_LIGHTING;
// Pins the mask to its value, so a change to one of the three flags stops the build here.
static_assert(kRunGroups == 0x10600000);

// featureFlags that keep the full geometry set-up for post-transform
// vertices: the accelerator off, separate specular, textures without it.
constexpr DWORD kFeaturesFullGeometry = 0x803;

constexpr DWORD kRasterModeFull = 0x170311F;   // geometry-mode bits kept, full set-up
constexpr DWORD kRasterModeReduced = 0x100011C;  // and reduced
constexpr DWORD kLightingKeptFull = 0xF0000000;
constexpr DWORD kLightingKeptReduced = 0x80000002;
constexpr DWORD kLightingPostTransform = 2;
constexpr DWORD kVertexModeKeptFull = 0x170000;
constexpr DWORD kFragmentReducedOff = 0x400000;

void setUpGeometry(DsmPrivateContext* record, DiPublicContext* di) {
  // A colour-index visual always gets the reduced set-up, whatever the feature flags say.
  const bool full = record->visualType != QL_VISUAL_COLOR_INDEX &&
                   ((record->featureFlags & kFeaturesFullGeometry) != 0 ||
                    (record->softwareGeometryReasons & QL_REASON_TILED_TEXTURE) != 0);
  const DWORD kept = full ? kRasterModeFull : kRasterModeReduced;
  // The kept bits only go into the words sent. The record's cached mode values stay whole, so the
  // normal state can be written from them later.
  record->rasterModeWord = QL_RASTER_MODE_DEVICE_POSITIONS | (record->geometryModeValue & kept);
  const DWORD lightingKept = full ? kLightingKeptFull : kLightingKeptReduced;
  const DWORD lighting = (record->lightingModeValue & lightingKept) | kLightingPostTransform;
  dsmWriteGroup1(record, QL_LIGHTING_MODE_HEADER, lighting);
  dsmWriteCall(record, {record->vertexModeHeader, full ? record->vertexModeValue & kVertexModeKeptFull : 0, 0});
  // Only the reduced set-up turns this fragment bit off, again without changing the cached word.
  if (!full) dsmWriteGroup1(record, QL_FRAGMENT_ENABLE_HEADER, record->fragmentEnableValue & ~kFragmentReducedOff);
  dsmEndBatch(record);
  // The registers now differ from the cached state, so the restore group is marked pending.
  di->stateFlags |= QL_STATE_GEOMETRY_RESTORE;
}

}  // namespace

void _qlTalvorDSM_rasterSetup(INT primitive, DWORD* vertexDataWord) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || context->diPublic == nullptr || record == nullptr || vertexDataWord == nullptr) return;
  DiPublicContext* di = context->diPublic;

  if (*vertexDataWord != record->vdf) {
    // The XOR must come before vdf is replaced: 0x5 changing to 0x6 marks bits 0x3.
    record->changedVdfBits = record->vdf ^ *vertexDataWord;
    record->vdf = *vertexDataWord;
    record->changedWords |= QL_CHANGED_VDF;
  }
  dsmRebindIfReleased(record, di, true);
  _qlTalvorDSM_validate(primitive, vertexDataWord);
  // Read after validation, so that the format change above and whatever else is marked by then
  // reach the rasterizers in one call. Clearing the word keeps the next run from repeating it.
  if (record->changedWords != 0) {
    _qlTalvorDSM_rearmRasterizers(record->changedWords);
    record->changedWords = 0;
  }
  // Groups that depend on the primitive type stay pending after the flush, so while one is active
  // every run passes through here with its own type.
  if ((di->stateFlags & kRunGroups) != 0) {
    dsmFlushPrimitiveState(record, di, kRunGroups, static_cast<GLenum>(primitive));
  }
  dsmReloadPrimitivesMode(di);
  // Follows the flush, so the post-transform geometry words are the later ones in the command
  // stream.
  if ((record->hardwareCaps & QL_CAPS_GEOMETRY) != 0) setUpGeometry(record, di);
  record->currentPrimitive = static_cast<DWORD>(primitive);
}
