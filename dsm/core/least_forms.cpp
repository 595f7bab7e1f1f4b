// The least forms of later routines (see least_forms.h) and of the
// immediate tables: every table entry is a routine of its own that takes
// the entry's arguments and does nothing, except Begin and End in the two
// halves, which are the module's own.
#include "core/least_forms.h"

#include "core/begin_end.h"
#include "core/dsm_current.h"
#include "gl/procs.h"
#include "vertex/immediate_tables.h"

namespace {

template <int Table, int Index, typename Proc>
struct LeastEntry;
template <int Table, int Index, typename R, typename... A>
struct LeastEntry<Table, Index, R (*)(A...)> {
  static R call(A...) { return R(); }
};

template <int Table>
constexpr DsmImmediateTable leastTable() {
#define QL_LEAST_ENTRY(index, slot, kind, returnType, name, params, args) \
  &LeastEntry<Table, index, decltype(DsmImmediateTable::name)>::call,
  return DsmImmediateTable{QL_OCM_VERTEX_RECORD(QL_LEAST_ENTRY)};
#undef QL_LEAST_ENTRY
}

template <int Table>
constexpr DsmImmediateTable halfTable() {
  DsmImmediateTable table = leastTable<Table>();
  table.glBegin = _qlTalvorDSM_begin;
  table.glEnd = _qlTalvorDSM_end;
  return table;
}

float g_texelColor[4];
DWORD g_texelSample[4];

}  // namespace

const DsmImmediateTable _qlTalvorDSM_immediateProcsPlain = halfTable<0>();
const DsmImmediateTable _qlTalvorDSM_immediateProcsShadowing = halfTable<1>();
const DsmImmediateTable _qlTalvorDSM_indexVisualProcs = leastTable<2>();
const DsmImmediateTable _qlTalvorDSM_rgbaVisualProcs = leastTable<3>();
const DsmImmediateTable _qlTalvorDSM_quadStripProcs = leastTable<4>();

void _qlTalvorDSM_initPixelPipelines() {}
INT _qlTalvorDSM_initTextureMemory() { return 0; }
INT _qlTalvorDSM_releaseTextureHandle(INT_PTR) { return -1; }
void _qlTalvorDSM_validate(INT, DWORD*) {}

void _qlTalvorDSM_rearmRasterizers(DWORD flags) {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  struct Word {
    DWORD flag;
    DWORD DsmPrivateContext::*changes;
  };
  static constexpr Word kWords[] = {
      {0x4, &DsmPrivateContext::changedRemfBits},          {0x2, &DsmPrivateContext::changedRmmfBits},
      {0x8, &DsmPrivateContext::changedVdfBits},           {0x10, &DsmPrivateContext::changedBidFlagsFrontBits},
      {0x20, &DsmPrivateContext::changedBidFlagsBackBits},
  };
  for (const Word& word : kWords) {
    if ((flags & word.flag) != 0) record->*word.changes = 0;
  }
}

void _qlTalvorDSM_buildArrayTables(DsmPrivateContext*) {}
void _qlTalvorDSM_copyCandidates() {}
void _qlTalvorDSM_buildPrimitiveSummary() {}
void _qlTalvorDSM_rasterPosFromShadow() {}
float* dsmTexelColorRecord() { return g_texelColor; }
void* dsmTexelSampleRecord() { return g_texelSample; }
