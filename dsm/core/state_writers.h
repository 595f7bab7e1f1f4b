// What the state notifications share: every GL state change reaches the
// hardware through a notification slot, which marks its code in the dirty
// word the deferred validation reads and rewrites the affected register
// groups at once from their shadow words.
//
// A writer's groups go out as one run (one page test before it) and the
// writer ends on an 8-byte boundary:
//
//   dsmWriteRun(s.record, {QL_RASTER_CONTROL_HEADER, r->rasterControlValue,
//                          QL_LINE_MODE_HEADER, QL_LINE_MODE_RESTART});
//
// Each family keeps its codes in one table of rows (the writer of the code,
// and whether the family's all-code runs it); the all-code runs the marked
// rows in code order.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>

#include "core/command_buffer.h"
#include "dsm/dsm_private_context.h"
#include "icd/dsm_interface.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

// Register groups the notifications write.
inline constexpr DWORD QL_RASTER_CONTROL_HEADER = 0x08E0040C;   // rasterControlValue
inline constexpr DWORD QL_GEOMETRY_MODE_HEADER = 0x08CB0008;    // geometryModeValue
inline constexpr DWORD QL_LIGHTING_MODE_HEADER = 0x08CB0010;    // lightingModeValue
inline constexpr DWORD QL_FRAGMENT_ENABLE_HEADER = 0x08E00404;  // fragmentEnableValue
inline constexpr DWORD QL_POLYGON_EDGE_HEADER = 0x08EE231C;     // polygonEdgeValue
inline constexpr DWORD QL_LINE_MODE_HEADER = 0x08E00120;
inline constexpr DWORD QL_LINE_MODE_RESTART = 2;  // restarts the line stipple
inline constexpr DWORD QL_GEOMETRY_RESET_HEADER = 0x08EE2338;
// Written with zeros after the colour material or the lighting changed.
inline constexpr DWORD QL_GEOMETRY_CLEAR_HEADERS[] = {0x08EE2380, 0x08EE2384, 0x08EE2388, 0x08EE238C};

// dirtyGroups: the families with notifications pending.
inline constexpr DWORD QL_DIRTY_VALIDATED = 0x1;
inline constexpr DWORD QL_DIRTY_PRIMITIVE = 0x4;
inline constexpr DWORD QL_DIRTY_FRAGMENT = 0x8;
inline constexpr DWORD QL_DIRTY_PIXEL = 0x10;
inline constexpr DWORD QL_DIRTY_BUFFER = 0x20;
inline constexpr DWORD QL_DIRTY_TEXTURE = 0x40;

// visualType.
inline constexpr DWORD QL_VISUAL_RGB = 1;
inline constexpr DWORD QL_VISUAL_RGBA = 2;  // never set: the first make-current drops alpha
inline constexpr DWORD QL_VISUAL_COLOR_INDEX = 3;
// layerKind.
inline constexpr DWORD QL_LAYER_MAIN = 1;
inline constexpr DWORD QL_LAYER_OVERLAY = 2;
// featureFlags.
inline constexpr DWORD QL_FEATURE_SEPARATE_SPECULAR = 0x2;
inline constexpr DWORD QL_FEATURE_SOFT_IMAGE_OVERLAY = 0x10;
inline constexpr DWORD QL_FEATURE_POLYGON_OFFSET_FIX = 0x1000;
// softwareGeometryReasons.
inline constexpr DWORD QL_REASON_TEXTURE_LIGHTING = 0x2;
inline constexpr DWORD QL_REASON_TILED_TEXTURE = 0x4;
inline constexpr DWORD QL_REASON_FRAME_GRAB = 0x8;

// The frame-buffer layout code (bits 16 to 21 of writeModeValue).
inline DWORD dsmLayoutCode(const DsmPrivateContext* record) { return (record->writeModeValue >> 16) & 0x3F; }

// What a notification works on: the current context's records.
struct DsmState {
  DsmPrivateContext* record;
  DiPublicContext* di;
  OglContext* ogl;
};

// The current context's records; false (nothing to work on) while no
// context is current.
bool dsmCurrentState(DsmState& s);

// Marks a code in a dirty word: bit (code mod 32).
inline void dsmMarkCode(DWORD& word, INT code) { word |= DWORD{1} << (static_cast<DWORD>(code) & 31); }

// A writer's groups as one run, then the pad to 8 bytes.
inline void dsmWriteRun(DsmPrivateContext* record, std::initializer_list<DWORD> words) {
  dsmWriteCall(record, words);
  dsmEndBatch(record);
}

using DsmStateWriter = void (*)(const DsmState& s);

// One code of a family: its writer (null: none) and whether the family's
// all-code runs it.
struct DsmStateRow {
  DsmStateWriter writer;
  bool resync;
};

// Runs the writer of `code`, or for `allCode` every marked writer in code
// order. A code without a row does nothing.
void dsmRunStateCode(const DsmState& s, std::span<const DsmStateRow> rows, INT code, INT allCode);

// A family's notification: marks the family in dirtyGroups and the code in
// its dirty word, then runs the code's writers. False (nothing done) while
// no context is current.
bool dsmNotify(DsmState& s, DWORD group, DWORD DsmPrivateContext::*dirty, std::span<const DsmStateRow> rows, INT code,
               INT allCode);

// The primitive codes of GL_QUADS and GL_QUAD_STRIP by the shade model and
// the polygon modes, where "QUAD_STRIP_AS_TRI_STRIP" sends quads as
// triangles (see packet_templates.h); the writers of either state call it.
void dsmSetQuadCodes(const DsmState& s);

// Sets (on) or clears reasons of softwareGeometryReasons and tells the
// client driver when the word changes between zero and non-zero: 1 when it
// becomes non-zero, 0 when it becomes zero. Every writer of the word goes
// through here.
void dsmSoftwareGeometryReason(DsmPrivateContext* record, DiPublicContext* di, DWORD reason, bool on);
