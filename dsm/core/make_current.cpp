// Make-current, the immediate entries' hand-over and the state reload.
#include "core/make_current.h"

#include <cstring>

#include "core/dsm_current.h"
#include "core/escapes.h"
#include "core/operation_modes.h"
#include "icd/icd_context.h"
#include "icd/ogl_context.h"

namespace {

// The context's copy of the immediate table, as the table it is.
DsmImmediateTable entriesOf(const DsmPrivateContext* record) {
  // The record's copy is moved byte by byte into a typed table, so the two sizes must match; the
  // assertion stops the build if one changes without the other.
  DsmImmediateTable table;
  static_assert(sizeof table == sizeof record->immediateTable);
  std::memcpy(static_cast<void*>(&table), record->immediateTable, sizeof table);
  return table;
}

// The material values re-sent, per face, in this order.
struct MaterialValue {
  GLenum pname;
  const GLfloat* (*values)(const PcmMaterial&);
};
// Each entry yields a pointer into the material passed in, so nothing is copied. Shininess is a
// single float and goes by address, since glMaterialfv reads just one value for GL_SHININESS.
constexpr MaterialValue kMaterialValues[] = {
    {GL_AMBIENT, [](const PcmMaterial& m) -> const GLfloat* { return m.ambient; }},
    {GL_DIFFUSE, [](const PcmMaterial& m) -> const GLfloat* { return m.diffuse; }},
    {GL_SPECULAR, [](const PcmMaterial& m) -> const GLfloat* { return m.specular; }},
    {GL_EMISSION, [](const PcmMaterial& m) -> const GLfloat* { return m.emission; }},
    {GL_SHININESS, [](const PcmMaterial& m) -> const GLfloat* { return &m.shininess; }},
};

// Front indexes fill slots 0 to 2 of materialColorIndexes and back indexes slots 3 to 5.
constexpr int kColorIndexesPerFace = 3;

}  // namespace

void _qlTalvorDSM_makeCurrent() {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  // All pointers are checked before the first write, so a failed check leaves both the record and
  // the client driver's state as they were.
  if (context == nullptr || context->diPublic == nullptr || record == nullptr) return;
  DiPublicContext* di = context->diPublic;
  // Stored directly because _qlTalvorDSM_setOperationMode returns at once for QL_OPMODE_NONE and
  // would leave the old mode standing.
  record->operationMode = QL_OPMODE_NONE;
  di->stateFlags |= QL_STATE_RELOAD_MODES;
  record->hdc = di->hdc;
  _qlTalvorDSM_escAttachWindow();
}

void _qlTalvorDSM_installImmediateTable() {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || context->diPublic == nullptr || record == nullptr) return;
  // A client driver that gives no install callback is passed over silently.
  if (context->diPublic->installImmediateProcs == nullptr) return;
  // The client driver copies the entries out.
  const DsmImmediateTable table = entriesOf(record);
  context->diPublic->installImmediateProcs(&table);
}

// The two mask bits are tested independently: both may be set, attributes then going before
// materials, and a mask with neither changes nothing.
void _qlTalvorDSM_reloadCurrentState(DWORD mask) {
  IcdContext* context = _qlTalvorDSM_currentContext();
  DsmPrivateContext* record = _qlTalvorDSM_currentPrivate();
  if (context == nullptr || context->ogl == nullptr || record == nullptr) return;
  const OglContext& ogl = *context->ogl;
  // No entry called here changes the context's copy.
  const DsmImmediateTable entries = entriesOf(record);

  if ((mask & DSM_RELOAD_ATTRIBUTES) != 0) {
    const OglCurrentState& current = ogl.current;
    entries.glColor4fv(current.currentColor);
    entries.glNormal3fv(current.currentNormal);
    entries.glTexCoord4fv(current.currentTexCoord);
    entries.glEdgeFlag(current.currentEdgeFlag);
    // The index goes out through the float entry, hence the conversion.
    entries.glIndexf(static_cast<GLfloat>(current.currentIndex));
  }

  if ((mask & DSM_RELOAD_MATERIALS) != 0) {
    const OglLightingBase& lighting = ogl.lighting.base;
    const struct {
      GLenum face;
      const PcmMaterial& material;
    } faces[] = {{GL_FRONT, lighting.frontMaterial}, {GL_BACK, lighting.backMaterial}};
    // Makes ten calls: the front face's five values in table order, then the back's five.
    for (const auto& face : faces) {
      for (const MaterialValue& value : kMaterialValues) {
        entries.glMaterialfv(face.face, value.pname, value.values(face.material));
      }
    }
    // The colour indexes have no row in kMaterialValues, so they bypass the entries and go
    // straight into the record. With i = 1, the front value lands in slot 1 and the back value in
    // slot 3 + 1 = 4.
    for (int i = 0; i < kColorIndexesPerFace; ++i) {
      record->materialColorIndexes[i] = lighting.frontMaterial.colorIndexes[i];
      record->materialColorIndexes[kColorIndexesPerFace + i] = lighting.backMaterial.colorIndexes[i];
    }
  }
}
