// The per-primitive register groups: state notifications mark a group
// pending in DiPublicContext.stateFlags, and the next hardware Begin (or
// run of transformed primitives) writes it for its primitive type.
#pragma once

#include "core/state_writers.h"
#include "dsm/dsm_private_context.h"
#include "gl/gl.h"
#include "icd/dsm_interface.h"
#include "win32/types.h"

// DiPublicContext.stateFlags: the pending groups.
inline constexpr DWORD QL_STATE_LINE_STIPPLE = 0x200000;       // the raster control's line bit, by primitive
inline constexpr DWORD QL_STATE_POLYGON_LINE = 0x400000;       // the polygon edge word, by primitive
inline constexpr DWORD QL_STATE_BLEND_REGISTERS = 0x800000;    // geometry mode and constant colour by the blend
inline constexpr DWORD QL_STATE_GEOMETRY_RESTORE = 0x1000000;  // the geometry registers after post-transform work
inline constexpr DWORD QL_STATE_POINT_OFFSET = 0x4000000;      // polygon offset for points
inline constexpr DWORD QL_STATE_LINE_OFFSET = 0x8000000;       // polygon offset for lines
inline constexpr DWORD QL_STATE_TEXTURE_LIGHTING = 0x10000000;
inline constexpr DWORD QL_STATE_PRIMITIVE_GROUPS = 0x1DE00000;
// The pending groups whose words depend on the primitive type.
inline constexpr DWORD QL_STATE_BY_PRIMITIVE_TYPE = QL_STATE_LINE_STIPPLE | QL_STATE_POLYGON_LINE;

// Writes the groups of `mask` that are pending for primitive `mode`, then
// pads the batch. The groups that depend on the primitive type stay pending;
// the others are done.
void _qlTalvorDSM_flushPrimitiveState(DWORD mask, GLenum mode);
void dsmFlushPrimitiveState(DsmPrivateContext* record, DiPublicContext* di, DWORD mask, GLenum mode);
// Whether the pending groups that depend on the primitive type hold the
// words of another type than `mode`: the primitive they were written for
// is not a `mode` one (a glBegin refused inside it leaves it open).
bool dsmPrimitiveGroupsStale(const DsmPrivateContext* record, const DiPublicContext* di, GLenum mode);
