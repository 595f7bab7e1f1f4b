// Device-module binding: the table of loaded modules, the per-layer records
// and the services record.
#include "core/dsm_binding.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/glob_heap.h"
#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "core/ogl_env.h"
#include "core/ogl_error.h"
#include "core/ogl_nop.h"
#include "core/ogl_tex_image.h"
#include "core/ogl_tex_objects.h"
#include "core/proc_tables.h"
#include "core/soft_vertex_array.h"
#include "escape/escape_send.h"
#include "pipeline/pcm_context.h"

namespace {

// _qlDsm_forgetModule tells these constants from a heap names block by comparing addresses, not
// text.
constexpr char kRzmFileName[] = "rzm.dll";
constexpr char kRzmEntryName[] = "_qlRZM_info";
// The private record is aligned to this many bytes inside its block.
constexpr std::uintptr_t kPrivateAlignment = 32;

// Slot 0 names the software module; the others start empty.
constexpr DsmModuleSlot kPresetSlots[QL_DSM_MODULE_SLOTS] = {
    {QL_DSM_KEY_RZM, kRzmFileName, kRzmEntryName, nullptr, 0, nullptr},
};

// Names an empty slot for the device module: asks the kernel for its base
// name and formats the file and entry names into a names block. False, with
// the slot left empty, when the kernel gives no usable name or there is no
// memory; the next creation asks again.
bool nameDeviceSlot(DsmModuleSlot& slot, HDC hdc) {
  char baseName[QL_DSM_NAME_BUFFER] = {};
  QlGetDsmNamePacket packet{};
  QlEscapeOutcome outcome = qlSendOglCmd<QLCMD_GET_DSM_NAME>(hdc, packet, baseName, sizeof baseName);
  // Checked before the name becomes part of a file name: a dot, a colon or a backslash is refused,
  // so the name cannot carry a path or an extension of its own.
  if (!outcome.ok || !_qlDsm_validBaseName(baseName, sizeof baseName)) return false;
  auto* names = static_cast<char*>(_qlGlob_heap.calloc(1, QL_DSM_NAMES_BLOCK));
  if (names == nullptr) return false;
  char* entryName = names + QL_DSM_ENTRY_NAME_OFFSET;
  // With the base name "abcd1234" the block holds "abcd1234.dll", 12 characters and a NUL within
  // the first 15 bytes, and from byte 15 "_abcd1234DSM_info", 17 characters and a NUL within the
  // remaining 20.
  std::snprintf(names, QL_DSM_ENTRY_NAME_OFFSET, "%.8s.dll", baseName);
  std::snprintf(entryName, QL_DSM_NAMES_BLOCK - QL_DSM_ENTRY_NAME_OFFSET, "_%.8sDSM_info", baseName);
  slot.fileName = names;
  slot.entryName = entryName;
  // A key of 0 marks a slot as empty, so the key is set only once both names are in place. From
  // here on the slot owns the names block, through fileName.
  slot.key = QL_DSM_KEY_DEVICE;
  return true;
}

}  // namespace

DsmModuleSlot _qlDsm_moduleSlots[QL_DSM_MODULE_SLOTS] = {kPresetSlots[0], kPresetSlots[1], kPresetSlots[2],
                                                         kPresetSlots[3], kPresetSlots[4]};
// The initialiser above lists its entries by hand; a change of the slot count has to change that
// list too.
static_assert(QL_DSM_MODULE_SLOTS == 5);

// Stops at the first character that is not an ASCII letter or digit, without consulting the
// locale.
bool _qlDsm_validBaseName(const char* name, std::size_t size) {
  std::size_t length = 0;
  while (length < size && name[length] != '\0') {
    char c = name[length];
    bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric) return false;
    ++length;
  }
  // A length equal to size means no NUL was found in the buffer; the empty name and names of nine
  // or more characters fail as well.
  return length < size && length >= 1 && length <= QL_DSM_BASE_NAME_MAX;
}

// Two passes, so that a slot already holding the key wins over an empty one before it. In the
// preset table the device key matches nothing and gets slot 1, the first empty one; once that slot
// is named, the first pass finds it there.
int _qlDsm_findSlot(DWORD key) {
  for (int index = 0; index < QL_DSM_MODULE_SLOTS; ++index) {
    if (_qlDsm_moduleSlots[index].key == key) return index;
  }
  for (int index = 0; index < QL_DSM_MODULE_SLOTS; ++index) {
    if (_qlDsm_moduleSlots[index].key == 0) return index;
  }
  return QL_DSM_MODULE_SLOTS;
}

// Each stage is skipped if an earlier call completed it, and a failure keeps the stages already
// done: after a failed load the slot stays named, so the next call tries the load again without
// asking the kernel. The outputs are written only on success.
int _qlDsm_load(DWORD key, DsmInfoProc* infoEntry, std::uint8_t* rzmFlag, HDC hdc) {
  int index = _qlDsm_findSlot(key);
  if (index >= QL_DSM_MODULE_SLOTS) return -1;
  DsmModuleSlot& slot = _qlDsm_moduleSlots[index];
  if (slot.module == nullptr) {
    // Only the device key can claim an empty slot; any other key that is not in the table fails
    // here.
    if (slot.key == 0 && (key != QL_DSM_KEY_DEVICE || !nameDeviceSlot(slot, hdc))) return -1;
    // Through the image loader: the image directory only, never a search path.
    slot.module = LoadLibraryA(slot.fileName);
    if (slot.module == nullptr) return -1;
  }
  if (slot.infoEntry == nullptr) {
    FARPROC entry = GetProcAddress(slot.module, slot.entryName);
    if (entry == nullptr) return -1;
    // The cast goes through void (*)(), the generic function pointer type, because the signature
    // of FARPROC differs from that of the info entry.
    slot.infoEntry = reinterpret_cast<DsmInfoProc>(reinterpret_cast<void (*)()>(entry));
  }
  *infoEntry = slot.infoEntry;
  *rzmFlag = key == QL_DSM_KEY_RZM ? 1 : 0;
  return 0;
}

// Only the presence of the setting counts, not its value. Layer 0 alone receives the entry, which
// matches the layer count of 1 that context creation sets. On failure glob is left as it was.
int _qlDsm_selectKey(GlobContext* glob, SumContext*, HDC hdc) {
  DWORD key = _qlOgl_envValue(QL_ENV_QLOGL_FORCE_RZM) != nullptr ? QL_DSM_KEY_RZM : QL_DSM_KEY_DEVICE;
  DsmInfoProc infoEntry = nullptr;
  std::uint8_t rzm = 0;
  if (_qlDsm_load(key, &infoEntry, &rzm, hdc) != 0) return -1;
  glob->layers[0].infoEntry = infoEntry;
  glob->rzmBound = rzm;
  return 0;
}

// Must run before the info entry, which overwrites the slots its module implements. QL_DSM_SLOTS
// expands once per slot, and its preset column picks the NOP or the NONE macro; decltype gives
// each no-op the signature of its slot. The null presets are what _qlDsm_requiredSlotsFilled later
// looks for.
void _qlDsm_initProcDefaults(DsmPublicContext* dsmPublic) {
#define QL_DSM_PRESET_NOP(name) dsmPublic->name = _qlOgl_nop<decltype(dsmPublic->name)>;
#define QL_DSM_PRESET_NONE(name) dsmPublic->name = nullptr;
#define QL_DSM_PRESET(number, name, returnType, params, preset) QL_DSM_PRESET_##preset(name)
  QL_DSM_SLOTS(QL_DSM_PRESET)
#undef QL_DSM_PRESET
#undef QL_DSM_PRESET_NONE
#undef QL_DSM_PRESET_NOP
  for (DsmRasterizeProc& slot : dsmPublic->rasterizeFront) slot = nullptr;
  for (DsmRasterizeProc& slot : dsmPublic->rasterizeBack) slot = nullptr;
}

// Walks the same slot list as the presets, so a slot added there with the NONE preset is checked
// here without further change.
bool _qlDsm_requiredSlotsFilled(const DsmPublicContext* dsmPublic) {
  bool filled = true;
// Expands to nothing: such a slot already holds a callable no-op if the module leaves it alone.
#define QL_DSM_REQUIRED_NOP(name)
#define QL_DSM_REQUIRED_NONE(name) filled = filled && dsmPublic->name != nullptr;
#define QL_DSM_REQUIRED(number, name, returnType, params, preset) QL_DSM_REQUIRED_##preset(name)
  QL_DSM_SLOTS(QL_DSM_REQUIRED)
#undef QL_DSM_REQUIRED
#undef QL_DSM_REQUIRED_NONE
#undef QL_DSM_REQUIRED_NOP
  for (DsmRasterizeProc slot : dsmPublic->rasterizeFront) filled = filled && slot != nullptr;
  for (DsmRasterizeProc slot : dsmPublic->rasterizeBack) filled = filled && slot != nullptr;
  return filled;
}

// Nothing is freed here on failure: both blocks come from the pool, which the caller's unwinding
// empties. The saved mirrors are put back on success and failure alike.
int _qlGlob_createDsmContexts(GlobContext* glob, SumContext* sum, DiPublicContext* diPublic) {
  IcdContext* context = sum->owner;
  DiPublicContext* savedDi = _qlDi_publicContext.load();
  DsmPublicContext* savedPublic = _qlDsm_publicContext.load();
  DsmPrivateContext* savedPrivate = _qlDsm_privateContext.load();
  bool single = _qlOgl_singleThreaded.load() != 0;
  if (single) _qlDi_publicContext.store(diPublic);

  int result = 0;
  for (INT index = 0; index < glob->layerCount && result == 0; ++index) {
    // Failure is assumed until the end of the pass, so every break below leaves with -1; only a
    // layer that is fully created sets 0 and lets the loop go on.
    result = -1;
    GlobLayerRecord& layer = glob->layers[index];
    auto* dsmPublic = static_cast<DsmPublicContext*>(_qlGlob_poolCalloc(1, sizeof(DsmPublicContext), 0));
    if (dsmPublic == nullptr) break;
    layer.dsmPublic = dsmPublic;
    // The info entry and createContext take no arguments, so the record has to be reachable
    // through the context, and in single-threaded mode through the mirror, before either is
    // called.
    context->dsmPublic = dsmPublic;
    if (single) _qlDsm_publicContext.store(dsmPublic);
    _qlDsm_initProcDefaults(dsmPublic);
    std::size_t privateSize = layer.infoEntry();
    // A module that leaves a slot the client driver calls unchecked cannot
    // be used.
    if (!_qlDsm_requiredSlotsFilled(dsmPublic)) break;
    // The 31 extra bytes leave room for rounding the address up to 32: a block at 0x1008 gives
    // 0x1027, masked to 0x1020, which is 24 bytes in. The unrounded address is not kept, since the
    // block is released with its whole pool.
    void* block = _qlGlob_poolCalloc(1, privateSize + (kPrivateAlignment - 1), 0);
    if (block == nullptr) break;
    auto address = (reinterpret_cast<std::uintptr_t>(block) + (kPrivateAlignment - 1)) & ~(kPrivateAlignment - 1);
    auto* dsmPrivate = reinterpret_cast<DsmPrivateContext*>(address);
    layer.dsmPrivate = dsmPrivate;
    context->dsmPrivate = dsmPrivate;
    if (single) _qlDsm_privateContext.store(dsmPrivate);
    // Only -1 counts as failure; any other answer is taken as success.
    if (dsmPublic->createContext() == -1) break;
    result = 0;
  }

  if (single) {
    _qlDi_publicContext.store(savedDi);
    _qlDsm_publicContext.store(savedPublic);
    _qlDsm_privateContext.store(savedPrivate);
  }
  return result;
}

void _qlDi_installImmediateProcs(const DsmImmediateTable* table) { _qlGlob_installImmediateProcs(table); }

// Needs sum->hdc to be set already; a later make-current replaces the copy taken here.
int _qlDi_initPublicContext(DiPublicContext* diPublic, OglContext* ogl, SumContext* sum, int) {
  diPublic->ogl = ogl;
  diPublic->hdc = sum->hdc;
  std::memset(diPublic->reserved0, 0, sizeof diPublic->reserved0);
  diPublic->reserved1 = 0;
  diPublic->reserved2 = 0;
  diPublic->reserved3 = 0;
  diPublic->reserved4 = 0;
  diPublic->reserved5[0] = 0;
  // What the module allocates through these services comes from the driver's pools.
  diPublic->calloc = _qlGlob_poolCalloc;
  diPublic->malloc = _qlGlob_poolMalloc;
  diPublic->realloc = _qlGlob_poolRealloc;
  diPublic->free = _qlGlob_poolFree;
  diPublic->freePool = _qlGlob_poolFreeAll;
  diPublic->setError = _qlOgl_setError;
  diPublic->lockSharedTextures = _qlDi_lockSharedTextures;
  diPublic->unlockSharedTextures = _qlDi_unlockSharedTextures;
  diPublic->installImmediateProcs = _qlDi_installImmediateProcs;
  // A no-op instead of null, so that a call through this reserved slot simply returns.
  diPublic->reservedService1 = _qlOgl_nop<decltype(diPublic->reservedService1)>;
  diPublic->reservedService2 = _qlSum_free;
  diPublic->checkWindowSize = _qlSum_checkWindowSize;
  diPublic->rasterPosFogFactor = _qlPcm_rasterPosFogFactor;
  diPublic->begin = _qlPcm_begin;
  diPublic->setSoftwareGeometry = _qlPcm_setSoftwareGeometry;
  diPublic->mipmapsGenerated = _qlOgl_mipmapsGenerated;
  diPublic->releaseHardwareTexture = _qlOgl_releaseHardwareTexture;
  diPublic->ktxVertexArraySoftware = _qlDi_ktxVertexArraySoftware;
  diPublic->reservedService3 = _qlOgl_nop<decltype(diPublic->reservedService3)>;
  diPublic->reservedService4 = _qlOgl_nop<decltype(diPublic->reservedService4)>;
  return 0;
}

// The info entries and any code of the modules are gone afterwards, so no context may still be
// using them.
void _qlDsm_forgetModule() {
  for (int index = 0; index < QL_DSM_MODULE_SLOTS; ++index) {
    DsmModuleSlot& slot = _qlDsm_moduleSlots[index];
    if (slot.module != nullptr) FreeLibrary(slot.module);
    // A names block is the only storage a slot owns; the preset's names are
    // constants.
    if (slot.fileName != kPresetSlots[index].fileName) _qlGlob_heap.free(const_cast<char*>(slot.fileName));
    // Clears the key, the module handle and the info entry together; otherwise _qlDsm_load would
    // skip its stages and hand out a pointer into an unloaded library.
    slot = kPresetSlots[index];
  }
}
