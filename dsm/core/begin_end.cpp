// Begin and End on the hardware.
#include "core/begin_end.h"

#include "core/command_buffer.h"
#include "core/dsm_current.h"
#include "core/operation_modes.h"
#include "core/packet_templates.h"
#include "core/primitive_flush.h"
#include "texture/texture_unit.h"

namespace {

constexpr GLenum kLastMode = GL_POLYGON;

// Set on this thread while the client driver's Begin runs on behalf of the
// module's: a call back that finds the state still unvalidated does not hand
// the call over again. Initial-exec: the module is loaded and unloaded many
// times in one process, and the leak checker's thread scan trips over the
// dynamic TLS blocks an unload leaves behind.
constinit thread_local bool t_inClientBegin [[gnu::tls_model("initial-exec")]] = false;

class ClientBeginScope {
 public:
  ClientBeginScope() : previous_(t_inClientBegin) { t_inClientBegin = true; }
  ~ClientBeginScope() { t_inClientBegin = previous_; }
  ClientBeginScope(const ClientBeginScope&) = delete;
  ClientBeginScope& operator=(const ClientBeginScope&) = delete;

 private:
  bool previous_;
};

void setError(DiPublicContext* di, GLenum code) {
  if (di->setError != nullptr) di->setError(code);
}

struct Current {
  DsmPrivateContext* record;
  DiPublicContext* di;
};

bool current(Current& c) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  c.record = _qlTalvorDSM_currentPrivate();
  c.di = context != nullptr ? context->diPublic : nullptr;
  return c.record != nullptr && c.di != nullptr;
}

DWORD* writeBeginPair(DWORD* at, const DsmPrivateContext* record, GLenum mode) {
  const DWORD* pair = &record->packetTemplates[qlTemplateBeginPair(mode)];
  at[0] = pair[0];
  at[1] = pair[1];
  return at + 2;
}

// The end pair, then the vertex unit's mode pair (the mode value twice) and
// a filler that keeps the six words 8-byte aligned.
DWORD* writeEndWords(DWORD* at, const DsmPrivateContext* record) {
  at[0] = record->packetTemplates[QL_TEMPLATE_END_PAIR];
  at[1] = record->packetTemplates[QL_TEMPLATE_END_PAIR + 1];
  at[2] = record->vertexModeHeader;
  at[3] = record->vertexModeValue;
  at[4] = record->vertexModeValue;
  at[5] = 0;
  return at + 6;
}

template <bool QuadStrips>
void openPrimitive(const Current& c, GLenum mode) {
  c.di->stateFlags |= DI_STATE_IN_BEGIN;
  if constexpr (QuadStrips) {
    c.record->quadVertexCount = 0;
    c.record->currentPrimitive = mode;
  }
  c.record->cmdPtr = writeBeginPair(dsmCallStart(c.record), c.record, mode);
}

template <bool QuadStrips>
void begin(GLenum mode) {
  Current c;
  if (!current(c)) return;
  if constexpr (QuadStrips) {
    if (mode > kLastMode) {
      setError(c.di, GL_INVALID_ENUM);
      return;
    }
  }
  dsmRebindIfReleased(c.record, c.di);
  const DWORD flags = c.di->stateFlags;
  if ((flags & QL_STATE_BEGIN_TEST) == 0) [[likely]] {
    if (mode > kLastMode) {
      setError(c.di, GL_INVALID_ENUM);
      return;
    }
    openPrimitive<QuadStrips>(c, mode);
    return;
  }
  if ((flags & DI_STATE_DIRTY) != 0 && !t_inClientBegin && c.di->begin != nullptr) {
    ClientBeginScope scope;
    c.di->begin(mode);
    return;
  }
  if ((flags & DI_STATE_IN_BEGIN) != 0) {
    setError(c.di, GL_INVALID_OPERATION);
    return;
  }
  if (mode > kLastMode) {
    setError(c.di, GL_INVALID_ENUM);
    return;
  }
  if ((flags & QL_STATE_PRIMITIVE_GROUPS) != 0) {
    dsmFlushPrimitiveState(c.record, c.di, QL_STATE_PRIMITIVE_GROUPS, mode);
  }
  dsmReloadPrimitivesMode(c.di);
  openPrimitive<QuadStrips>(c, mode);
}

}  // namespace

void _qlTalvorDSM_begin(GLenum mode) { begin<false>(mode); }

void _qlTalvorDSM_beginQuadStripAsTriStrip(GLenum mode) { begin<true>(mode); }

void _qlTalvorDSM_end() {
  Current c;
  if (!current(c)) return;
  if ((c.di->stateFlags & DI_STATE_IN_BEGIN) == 0) {
    setError(c.di, GL_INVALID_OPERATION);
    return;
  }
  c.di->stateFlags &= ~DI_STATE_IN_BEGIN;
  c.record->cmdPtr = writeEndWords(dsmCallStart(c.record), c.record);
}

void _qlTalvorDSM_beginArrays(IcdContext* context, DsmPrivateContext* record, GLenum mode) {
  DiPublicContext* di = context->diPublic;
  record->currentPrimitive = mode;
  record->quadVertexCount = 0;
  DWORD* at = writeEndWords(dsmCallStart(record), record);
  if ((di->stateFlags & QL_STATE_PRIMITIVE_GROUPS) != 0) {
    record->cmdPtr = at;
    dsmFlushPrimitiveState(record, di, QL_STATE_PRIMITIVE_GROUPS, mode);
    at = dsmCallStart(record);
  }
  record->cmdPtr = writeBeginPair(at, record, mode);
}
