// Creating a context: one zeroed block carved into the module records, the
// modules initialised in order, the device module bound; any failure undoes
// exactly what went before.
#include <cstddef>

#include "core/dsm_binding.h"
#include "core/glob_heap.h"
#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "core/ocm_context.h"
#include "core/ogl_context_defaults.h"
#include "core/ogl_env.h"
#include "core/ogl_lock.h"
#include "core/ogl_tex_objects.h"
#include "core/sum_context.h"
#include "dlist/dlm_module.h"
#include "icd/ogl_context.h"
#include "pipeline/pcm_context.h"

namespace {

// Rounds a size up to the next multiple of 8: 13 becomes 20 and then 16 once the low three bits
// are cleared, while 16 gives 23 and comes back to 16. Each record offset is a sum of such sizes,
// so it keeps whatever 8-byte alignment the block's start has.
constexpr std::size_t roundUp8(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

// The block's records in carving order, with their offsets.
struct Carving {
  std::size_t ogl, glob, sum, pcm, ocm, dlm, diPublic, total;
};

// The IcdContext itself lies at offset 0, so the block and the context share one address and a
// single free of the context releases every record. The three module sizes come in as arguments
// because the modules report them at run time.
Carving carve(std::size_t pcmSize, std::size_t ocmSize, std::size_t dlmSize) {
  Carving c{};
  std::size_t at = roundUp8(sizeof(IcdContext));
  c.ogl = at;
  at += roundUp8(sizeof(OglContext));
  c.glob = at;
  at += roundUp8(sizeof(GlobContext));
  c.sum = at;
  at += roundUp8(sizeof(SumContext));
  c.pcm = at;
  at += roundUp8(pcmSize);
  c.ocm = at;
  at += roundUp8(ocmSize);
  c.dlm = at;
  at += roundUp8(dlmSize);
  c.diPublic = at;
  at += roundUp8(sizeof(DiPublicContext));
  c.total = at;
  return c;
}

// Turns a carved offset into a typed pointer. No constructor runs: a record starts out as the zero
// bytes of the calloc.
template <typename Record>
Record* at(void* block, std::size_t offset) {
  return reinterpret_cast<Record*>(static_cast<char*>(block) + offset);
}

// The initialisation steps of a new context, in order; a failure at one
// undoes every step before it.
enum class Step { Pools, Ocm, Dlm, Pcm, Defaults, DeviceServices, ModuleBinding, DeviceRecords, Done };

// The enumerators' order carries the logic: a module is freed only if the failed step comes after
// its own. A failure at Pcm frees Ocm, Dlm and the pools, but neither Pcm nor the textures. The
// pools go last, and the device records go with them, being pool allocations.
void unwind(IcdContext* context, Step failed) {
  if (failed > Step::Ocm) _qlOcm_free(context->ocm);
  if (failed > Step::Dlm) _qlDlm_free(context->dlm);
  if (failed > Step::Pcm) {
    _qlPcm_free(context->pcm);
    _qlOgl_releaseTextures(context, nullptr, 0);
  }
  if (failed > Step::Pools) _qlGlob_poolFreeAll(QL_POOL_ALL);
}

// Returns the step that failed, or Done. The services record is filled before the device module's
// createContext runs, and _qlDsm_selectKey must come before _qlGlob_createDsmContexts, which calls
// the info entry it stores.
Step initialise(IcdContext* context, HDC hdc) {
  GlobContext* glob = context->glob;
  SumContext* sum = context->sum;
  if (_qlGlob_initPools() != 0) return Step::Pools;
  if (_qlOcm_init(context->ocm) != 0) return Step::Ocm;
  if (_qlDlm_init(context->dlm, nullptr) != 0) return Step::Dlm;
  if (_qlPcm_init(context->pcm, sum->pixelFormat.isRgba) != 0) return Step::Pcm;
  if (_qlOgl_initContext(context->ogl, context->ocm, &sum->pixelFormat, nullptr) != 0) return Step::Defaults;
  if (_qlDi_initPublicContext(context->diPublic, context->ogl, sum, 0) != 0) return Step::DeviceServices;
  glob->layerCount = 1;
  // No layer is bound yet; the negative index keeps the first make-current off its short way,
  // which reads layers[currentLayer].
  glob->currentLayer = -1;
  if (_qlDsm_selectKey(glob, sum, hdc) != 0) return Step::ModuleBinding;
  if (_qlGlob_createDsmContexts(glob, sum, context->diPublic) != 0) return Step::DeviceRecords;
  return Step::Done;
}

}  // namespace

DHGLRC DrvCreateContext(HDC hdc) {
  DHGLRC context = DrvCreateLayerContext(hdc, 0);
  _qlOgl_fillEnvTable();
  return context;
}

DHGLRC DrvCreateLayerContext(HDC hdc, INT layerPlane) {
  Carving carving = carve(_qlPcm_contextSize(), _qlOcm_contextSize(), _qlDlm_contextSize());
  _qlOgl_fillEnvTable();

  SumPixelFormat format;
  // Read before anything is allocated, so a failure here has nothing to undo.
  if (!_qlSum_readPixelFormat(hdc, layerPlane, format)) return 0;

  void* block = _qlGlob_heap.calloc(1, carving.total);
  if (block == nullptr) return 0;
  auto* context = static_cast<IcdContext*>(block);
  context->ogl = at<OglContext>(block, carving.ogl);
  context->glob = at<GlobContext>(block, carving.glob);
  context->sum = at<SumContext>(block, carving.sum);
  context->pcm = at<PcmContext>(block, carving.pcm);
  context->ocm = at<OcmContext>(block, carving.ocm);
  context->dlm = at<DlmContext>(block, carving.dlm);
  context->diPublic = at<DiPublicContext>(block, carving.diPublic);
  SumContext* sum = context->sum;
  // _qlGlob_createDsmContexts finds its way back to the context through this pointer.
  sum->owner = context;
  sum->pixelFormat = format.record;
  sum->redMask = format.redMask;
  sum->greenMask = format.greenMask;
  sum->blueMask = format.blueMask;
  sum->alphaMask = format.alphaMask;
  sum->twelveBit = format.twelveBit;
  sum->hdc = hdc;
  sum->swapCopy = format.swapCopy;
  context->glob->procTable.count = kIcdProcTableCount;

  Step reached;
  {
    OglExclusiveLock lock(QL_LOCK_CONTEXTS, context);
    _qlOgl_countInUse();
    GlobContext* savedGlob = _qlGlob_context.load();
    IcdContext* previous = _qlGlob_currentContext();
    // The pool calls take no context argument, so the new context stands in as the thread's
    // current one while it is built.
    _qlGlob_setCurrentContext(context);
    if (_qlOgl_singleThreaded.load() != 0) _qlGlob_context.store(context->glob);

    reached = initialise(context, hdc);
    // Undone while the new context is still current and the lock still held, before the caller's
    // context comes back.
    if (reached != Step::Done) unwind(context, reached);

    if (_qlOgl_singleThreaded.load() != 0) _qlGlob_context.store(savedGlob);
    _qlGlob_setCurrentContext(previous);
    _qlOgl_uncountInUse();
  }
  if (reached != Step::Done) {
    // By now the thread's previous context is current again, so nothing on this thread still names
    // the block being freed.
    _qlGlob_heap.free(block);
    return 0;
  }
  return _qlGlob_toHandle(context);
}
