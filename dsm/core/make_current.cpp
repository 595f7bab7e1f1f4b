// Make-current, the immediate entries' hand-over and the state reload.
#include "core/make_current.h"

#include <cstddef>
#include <cstring>

#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/operation_modes.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

namespace {

// Entry `name` of the context's copy of the immediate table, as its type.
template <typename Proc>
Proc immediateEntry(const DsmPrivateContext* record, std::size_t index) {
  Proc entry;
  static_assert(sizeof entry == sizeof record->immediateTable[0]);
  std::memcpy(&entry, &record->immediateTable[index], sizeof entry);
  return entry;
}
#define QL_IMMEDIATE_ENTRY(record, name)                 \
  immediateEntry<decltype(DsmImmediateTable::name)>(record, \
                                                    offsetof(DsmImmediateTable, name) / sizeof(DsmEmitProc))

static_assert(offsetof(DsmImmediateTable, glColor4fv) / sizeof(DsmEmitProc) == 23);
static_assert(offsetof(DsmImmediateTable, glEdgeFlag) / sizeof(DsmEmitProc) == 34);
static_assert(offsetof(DsmImmediateTable, glIndexf) / sizeof(DsmEmitProc) == 38);
static_assert(offsetof(DsmImmediateTable, glMaterialfv) / sizeof(DsmEmitProc) == 47);
static_assert(offsetof(DsmImmediateTable, glNormal3fv) / sizeof(DsmEmitProc) == 55);
static_assert(offsetof(DsmImmediateTable, glTexCoord4fv) / sizeof(DsmEmitProc) == 87);

// The material values re-sent, per face, in this order.
struct MaterialValue {
  GLenum pname;
  const GLfloat* (*values)(const PcmMaterial&);
};
constexpr MaterialValue kMaterialValues[] = {
    {GL_AMBIENT, [](const PcmMaterial& m) -> const GLfloat* { return m.ambient; }},
    {GL_DIFFUSE, [](const PcmMaterial& m) -> const GLfloat* { return m.diffuse; }},
    {GL_SPECULAR, [](const PcmMaterial& m) -> const GLfloat* { return m.specular; }},
    {GL_EMISSION, [](const PcmMaterial& m) -> const GLfloat* { return m.emission; }},
    {GL_SHININESS, [](const PcmMaterial& m) -> const GLfloat* { return &m.shininess; }},
};

constexpr int kColorIndexesPerFace = 3;

}  // namespace

void _qlTalvorDSM_makeCurrent() {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || context->diPublic == nullptr || record == nullptr) return;
  DiPublicContext* di = context->diPublic;
  record->operationMode = QL_OPMODE_NONE;
  di->stateFlags |= QL_STATE_RELOAD_MODES;
  record->hdc = di->hdc;
  _qlTalvorDSM_escAttachWindow();
}

void _qlTalvorDSM_installImmediateTable() {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || context->diPublic == nullptr || record == nullptr) return;
  if (context->diPublic->installImmediateProcs == nullptr) return;
  // The client driver copies the entries out; it is handed them as the
  // table they are.
  DsmImmediateTable table;
  static_assert(sizeof table == sizeof record->immediateTable);
  std::memcpy(static_cast<void*>(&table), record->immediateTable, sizeof table);
  context->diPublic->installImmediateProcs(&table);
}

void _qlTalvorDSM_reloadCurrentState(DWORD mask) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || context->ogl == nullptr || record == nullptr) return;
  const OglContext& ogl = *context->ogl;

  if ((mask & DSM_RELOAD_ATTRIBUTES) != 0) {
    const OglCurrentState& current = ogl.current;
    QL_IMMEDIATE_ENTRY(record, glColor4fv)(current.currentColor);
    QL_IMMEDIATE_ENTRY(record, glNormal3fv)(current.currentNormal);
    QL_IMMEDIATE_ENTRY(record, glTexCoord4fv)(current.currentTexCoord);
    QL_IMMEDIATE_ENTRY(record, glEdgeFlag)(current.currentEdgeFlag);
    QL_IMMEDIATE_ENTRY(record, glIndexf)(static_cast<GLfloat>(current.currentIndex));
  }

  if ((mask & DSM_RELOAD_MATERIALS) != 0) {
    const OglLightingBase& lighting = ogl.lighting.base;
    const struct {
      GLenum face;
      const PcmMaterial& material;
    } faces[] = {{GL_FRONT, lighting.frontMaterial}, {GL_BACK, lighting.backMaterial}};
    for (const auto& face : faces) {
      for (const MaterialValue& value : kMaterialValues) {
        QL_IMMEDIATE_ENTRY(record, glMaterialfv)(face.face, value.pname, value.values(face.material));
      }
    }
    for (int i = 0; i < kColorIndexesPerFace; ++i) {
      record->materialColorIndexes[i] = lighting.frontMaterial.colorIndexes[i];
      record->materialColorIndexes[kColorIndexesPerFace + i] = lighting.backMaterial.colorIndexes[i];
    }
  }
}
