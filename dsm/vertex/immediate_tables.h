// The module's immediate entry tables: the two static halves a context's
// copy (DsmPrivateContext.immediateTable) starts from, plain and
// state-shadowing, and the entries that replace ranges of the copy for the
// visual and for quad strips drawn as triangle strips.
#pragma once

#include <cstring>

#include "dsm/dsm_private_context.h"
#include "icd/dsm_interface.h"

extern const DsmImmediateTable _qlTalvorDSM_immediateProcsPlain;
extern const DsmImmediateTable _qlTalvorDSM_immediateProcsShadowing;
// Colour entries for colour-index visuals (entries 2 to 33 used).
extern const DsmImmediateTable _qlTalvorDSM_indexVisualProcs;
// Index entries for RGBA visuals (entries 36 to 45 used).
extern const DsmImmediateTable _qlTalvorDSM_rgbaVisualProcs;
// Vertex entries that draw quads and quad strips as triangle strips
// (entries 92 to 115 used).
extern const DsmImmediateTable _qlTalvorDSM_quadStripProcs;

// An inclusive range of entries.
struct DsmImmediateRange {
  int first;
  int last;
};
inline constexpr int QL_IMMEDIATE_BEGIN = 0;
inline constexpr DsmImmediateRange QL_IMMEDIATE_COLOR_ENTRIES{2, 33};
inline constexpr DsmImmediateRange QL_IMMEDIATE_INDEX_ENTRIES{36, 45};
inline constexpr DsmImmediateRange QL_IMMEDIATE_VERTEX_ENTRIES{92, 115};

static_assert(sizeof(DsmImmediateTable) == sizeof(DsmPrivateContext::immediateTable));

// Entry `index` of a table as the context's copy holds it.
inline DsmEmitProc dsmImmediateEntry(const DsmImmediateTable& table, int index) {
  DsmEmitProc entry;
  std::memcpy(&entry, reinterpret_cast<const char*>(&table) + index * sizeof entry, sizeof entry);
  return entry;
}

// Copies a whole table into a context's copy, or one range of it.
inline void dsmCopyImmediateTable(DsmPrivateContext* record, const DsmImmediateTable& table) {
  std::memcpy(static_cast<void*>(record->immediateTable), &table, sizeof table);
}
inline void dsmCopyImmediateRange(DsmPrivateContext* record, const DsmImmediateTable& table,
                                  DsmImmediateRange range) {
  for (int i = range.first; i <= range.last; ++i) record->immediateTable[i] = dsmImmediateEntry(table, i);
}
