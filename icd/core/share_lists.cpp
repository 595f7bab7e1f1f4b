// Sharing display lists and textures between contexts: the target gives up
// its own (it must have none in use) and joins the source's.
#include "core/icd_internal.h"
#include "core/ogl_tex_objects.h"
#include "dlist/dlm_module.h"
#include "icd/ogl_context.h"

BOOL DrvShareLists(DHGLRC sourceHandle, DHGLRC targetHandle) {
  IcdContext* source = _qlGlob_fromHandle(sourceHandle);
  IcdContext* target = _qlGlob_fromHandle(targetHandle);
  if (source == nullptr || target == nullptr || source == target) return FALSE;
  if (_qlOgl_hasTextureObjects(target->ogl)) return FALSE;
  if (_qlDlm_shareLists(source->dlm, target->dlm) != 0) return FALSE;
  if (source->dsmPublic != nullptr && source->dsmPublic->shareLists != nullptr) {
    source->dsmPublic->shareLists(source, source->dsmPrivate, target->dsmPrivate);
  }
  _qlOgl_shareTextureRecords(target->ogl, source->ogl);
  return TRUE;
}
