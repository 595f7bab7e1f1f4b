// Device-module binding (least form).
#include "core/dsm_binding.h"

#include <cstdint>
#include <cstdio>

#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "escape/escape_send.h"

namespace {

// The one module of the process, bound at the first creation and kept.
HMODULE g_module = nullptr;
DsmInfoProc g_infoEntry = nullptr;

INT nopCreateContext() { return 0; }
void nopDeleteContext(INT, std::intptr_t*) {}
INT nopFirstMakeCurrent(PixelFormatRecord*, INT) { return 0; }
void nopProc() {}
void nopResizeBuffers(INT, INT, INT, INT, INT, const RECT*, INT, const RECT*, INT, const RECT*) {}

DsmInfoProc bindModule(HDC hdc) {
  if (g_infoEntry != nullptr) return g_infoEntry;
  char name[QL_DSM_NAME_BUFFER] = {};
  QlGetDsmNamePacket packet{};
  QlEscapeOutcome outcome = qlSendOglCmd<QLCMD_GET_DSM_NAME>(hdc, packet, name, sizeof name);
  name[sizeof name - 1] = '\0';
  if (!outcome.ok || name[0] == '\0') return nullptr;
  char fileName[16];
  char entryName[24];
  std::snprintf(fileName, sizeof fileName, "%.8s.dll", name);
  std::snprintf(entryName, sizeof entryName, "_%.8sDSM_info", name);
  if (g_module == nullptr) g_module = LoadLibraryA(fileName);
  if (g_module == nullptr) return nullptr;
  g_infoEntry = reinterpret_cast<DsmInfoProc>(reinterpret_cast<void (*)()>(GetProcAddress(g_module, entryName)));
  return g_infoEntry;
}

}  // namespace

int _qlDsm_selectKey(GlobContext* glob, SumContext*, HDC hdc) {
  DsmInfoProc info = bindModule(hdc);
  if (info == nullptr) return -1;
  glob->layers[0].infoEntry = info;
  glob->rzmBound = 0;
  return 0;
}

void _qlDsm_initProcDefaults(DsmPublicContext* dsmPublic) {
  dsmPublic->createContext = nopCreateContext;
  dsmPublic->deleteContext = nopDeleteContext;
  dsmPublic->firstMakeCurrent = nopFirstMakeCurrent;
  dsmPublic->makeCurrent = nopProc;
  dsmPublic->finish = nopProc;
  dsmPublic->resizeBuffers = nopResizeBuffers;
}

int _qlGlob_createDsmContexts(GlobContext* glob, SumContext* sum, DiPublicContext* diPublic) {
  IcdContext* context = sum->owner;
  DiPublicContext* savedDi = _qlDi_publicContext.load();
  DsmPublicContext* savedPublic = _qlDsm_publicContext.load();
  DsmPrivateContext* savedPrivate = _qlDsm_privateContext.load();
  bool single = _qlOgl_singleThreaded.load() != 0;
  if (single) _qlDi_publicContext.store(diPublic);

  int result = -1;
  GlobLayerRecord& layer = glob->layers[0];
  auto* dsmPublic = static_cast<DsmPublicContext*>(_qlGlob_poolCalloc(1, sizeof(DsmPublicContext), 0));
  if (dsmPublic != nullptr) {
    layer.dsmPublic = dsmPublic;
    context->dsmPublic = dsmPublic;
    if (single) _qlDsm_publicContext.store(dsmPublic);
    _qlDsm_initProcDefaults(dsmPublic);
    std::size_t privateSize = layer.infoEntry();
    void* block = _qlGlob_poolCalloc(1, privateSize + 31, 0);
    if (block != nullptr) {
      auto address = (reinterpret_cast<std::uintptr_t>(block) + 31) & ~std::uintptr_t{31};
      auto* dsmPrivate = reinterpret_cast<DsmPrivateContext*>(address);
      layer.dsmPrivate = dsmPrivate;
      context->dsmPrivate = dsmPrivate;
      if (single) _qlDsm_privateContext.store(dsmPrivate);
      if (dsmPublic->createContext() != -1) result = 0;
    }
  }

  if (single) {
    _qlDi_publicContext.store(savedDi);
    _qlDsm_publicContext.store(savedPublic);
    _qlDsm_privateContext.store(savedPrivate);
  }
  return result;
}

int _qlDi_initPublicContext(DiPublicContext* diPublic, OglContext* ogl, SumContext* sum, int) {
  diPublic->ogl = ogl;
  diPublic->hdc = sum->hdc;
  diPublic->calloc = _qlGlob_poolCalloc;
  diPublic->malloc = _qlGlob_poolMalloc;
  diPublic->realloc = _qlGlob_poolRealloc;
  diPublic->free = _qlGlob_poolFree;
  diPublic->freePool = _qlGlob_poolFreeAll;
  diPublic->checkWindowSize = _qlSum_checkWindowSize;
  return 0;
}

void _qlDsm_forgetModule() {
  if (g_module != nullptr) FreeLibrary(g_module);
  g_module = nullptr;
  g_infoEntry = nullptr;
}
