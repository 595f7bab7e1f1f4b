// The steps every state notification shares.
#include "core/state_writers.h"

#include "core/dsm_current.h"
#include "core/packet_templates.h"

// Carries a state change to the hardware writers. dsmNotify first fills a DsmState from the
// current context, then marks the change dirty, then runs writers from the family's table, so on
// this path a writer gets no null record. The two functions after it keep the software geometry
// word and the quad codes.
bool dsmCurrentState(DsmState& s) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  s.record = _qlTalvorDSM_currentPrivate();
  s.di = context != nullptr ? context->diPublic : nullptr;
  s.ogl = context != nullptr ? context->ogl : nullptr;
  return s.record != nullptr && s.di != nullptr && s.ogl != nullptr;
}

void dsmRunStateCode(const DsmState& s, std::span<const DsmStateRow> rows, INT code, INT allCode) {
  if (code == allCode) {
    for (const DsmStateRow& row : rows) {
      if (row.resync && row.writer != nullptr) row.writer(s);
    }
    return;
  }
  if (code < 0 || static_cast<std::size_t>(code) >= rows.size()) return;
  if (rows[static_cast<std::size_t>(code)].writer != nullptr) rows[static_cast<std::size_t>(code)].writer(s);
}

bool dsmNotify(DsmState& s, DWORD group, DWORD DsmPrivateContext::*dirty, std::span<const DsmStateRow> rows, INT code,
               INT allCode) {
  if (!dsmCurrentState(s)) return false;
  s.record->dirtyGroups |= group;
  // The code is marked even if it has no row or writer; allCode marks just its own bit, not those
  // of the rows it runs.
  dsmMarkCode(s.record->*dirty, code);
  dsmRunStateCode(s, rows, code, allCode);
  return true;
}

void dsmSoftwareGeometryReason(DsmPrivateContext* record, DiPublicContext* di, DWORD reason, bool on) {
  const DWORD before = record->softwareGeometryReasons;
  const DWORD after = on ? before | reason : before & ~reason;
  // Stored before the callback test, so the word stays right without a callback.
  record->softwareGeometryReasons = after;
  if (di == nullptr || di->setSoftwareGeometry == nullptr) return;
  // With 0x2 set, adding 0x8 gives 0xA and no call; clearing both in turn calls once, when the
  // word reaches 0.
  if (before == 0 && after != 0) di->setSoftwareGeometry(1);
  if (before != 0 && after == 0) di->setSoftwareGeometry(0);
}

void dsmSetQuadCodes(const DsmState& s) {
  DsmPrivateContext* r = s.record;
  if ((r->contextFlags & QL_CONTEXT_QUADS_AS_TRIANGLES) == 0) return;
  const OglContext* ogl = s.ogl;
  const bool filled = ogl->polygon.polygonMode[0] == GL_FILL && ogl->polygon.polygonMode[1] == GL_FILL;
  qlSetQuadCodes(r->packetTemplates, filled && ogl->lighting.model.shadeModel != GL_FLAT);
}
