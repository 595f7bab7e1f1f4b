// The least forms of later routines (see least_forms.h) and of the
// immediate tables: every table entry is a routine of its own that takes
// the entry's arguments and does nothing.
#include "core/least_forms.h"

#include "core/dsm_current.h"
#include "core/packet_templates.h"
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

constexpr DWORD kVertexModeRegister = 0xDC21C8;
constexpr DWORD kTexCoord2Template = 0x10DC21C0;

float g_texelColor[4];
DWORD g_texelSample[4];

}  // namespace

const DsmImmediateTable _qlTalvorDSM_immediateProcsPlain = leastTable<0>();
const DsmImmediateTable _qlTalvorDSM_immediateProcsShadowing = leastTable<1>();
const DsmImmediateTable _qlTalvorDSM_indexVisualProcs = leastTable<2>();
const DsmImmediateTable _qlTalvorDSM_rgbaVisualProcs = leastTable<3>();
const DsmImmediateTable _qlTalvorDSM_quadStripProcs = leastTable<4>();

void _qlTalvorDSM_initPixelPipelines() {}
INT _qlTalvorDSM_initTextureMemory() { return 0; }
INT _qlTalvorDSM_releaseTextureHandle(INT_PTR) { return -1; }
void _qlTalvorDSM_validate(INT, DWORD*) {}

void _qlTalvorDSM_initVertexUnit() {
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (record == nullptr) return;
  record->packetTemplates[QL_TEMPLATE_TEXCOORD2] = kTexCoord2Template;
  record->vertexModeRegister = kVertexModeRegister;
  record->currentVertexFormat = 0;
}

void _qlTalvorDSM_buildArrayTables(DsmPrivateContext*) {}
void _qlTalvorDSM_copyCandidates() {}
void _qlTalvorDSM_buildPrimitiveSummary() {}
void _qlTalvorDSM_rasterPosFromShadow() {}
void _qlTalvorDSM_beginQuadStripAsTriStrip(GLenum) {}
float* dsmTexelColorRecord() { return g_texelColor; }
void* dsmTexelSampleRecord() { return g_texelSample; }
