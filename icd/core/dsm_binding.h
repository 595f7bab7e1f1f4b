// Binding the device module to a context.
//
// The process keeps a table of five loaded modules. Slot 0 is the software
// module "rzm.dll" (bound instead of the device module while QLOGL_FORCE_RZM
// is set); the device module's name is asked of the kernel at its first use
// in the process. A slot goes from empty to named to loaded to bound, never
// back; the modules stay loaded for the life of the process.
//
// For every context the layer's DsmPublicContext and DsmPrivateContext come
// from the context's pool 0; the module's info entry fills the public one's
// slots and answers the private one's size.
#pragma once

#include <cstddef>

#include "core/sum_context.h"
#include "icd/icd_context.h"

// Module keys.
inline constexpr DWORD QL_DSM_KEY_RZM = 0x11111111;
inline constexpr DWORD QL_DSM_KEY_DEVICE = 0x22222222;

// One loaded module.
struct DsmModuleSlot {
  DWORD key;               // 0: empty
  const char* fileName;    // start of the names block
  const char* entryName;   // the info entry's name, inside the names block
  HMODULE module;          // null until loaded
  DWORD spare;
  DsmInfoProc infoEntry;   // null until looked up
};

inline constexpr int QL_DSM_MODULE_SLOTS = 5;
// The names block of a slot: the file name (at most 14 characters and a NUL)
// and, from byte 15 on, the info entry's name (at most 19 and a NUL).
inline constexpr std::size_t QL_DSM_NAMES_BLOCK = 35;
inline constexpr std::size_t QL_DSM_ENTRY_NAME_OFFSET = 15;
// The longest base name accepted from the kernel.
inline constexpr std::size_t QL_DSM_BASE_NAME_MAX = 8;

// The table; touched only under lock 0 (context creation).
extern DsmModuleSlot _qlDsm_moduleSlots[QL_DSM_MODULE_SLOTS];

// Binds the info entry of the module the settings ask for into the
// context's layer, and GlobContext.rzmBound; 0 or -1.
int _qlDsm_selectKey(GlobContext* glob, SumContext* sum, HDC hdc);
// Names (asking the kernel, for the device module), loads and looks up the
// module of `key`; 0 with the info entry and the rzm flag, or -1.
int _qlDsm_load(DWORD key, DsmInfoProc* infoEntry, std::uint8_t* rzmFlag, HDC hdc);
// The index of the slot holding the key, else of the first empty slot, else
// QL_DSM_MODULE_SLOTS.
int _qlDsm_findSlot(DWORD key);
// Whether a base name from the kernel may name a module: 1 to 8 letters and
// digits, NUL-terminated within `size` bytes.
bool _qlDsm_validBaseName(const char* name, std::size_t size);

// Creates the device records of every layer and calls the module's info
// entry and createContext; 0 or -1. The mirrors are as before afterwards.
int _qlGlob_createDsmContexts(GlobContext* glob, SumContext* sum, DiPublicContext* diPublic);
// Presets the slots of a fresh DsmPublicContext: the no-op in slots 0 to 75
// but validBackBufferHint, shareLists and fragmentStateChanged; the
// rasterizer rows null.
void _qlDsm_initProcDefaults(DsmPublicContext* dsmPublic);
// Whether the info entry filled every slot the client driver calls without a
// check (the three it leaves null and the rasterizer rows).
bool _qlDsm_requiredSlotsFilled(const DsmPublicContext* dsmPublic);
// Fills the services record; 0.
int _qlDi_initPublicContext(DiPublicContext* diPublic, OglContext* ogl, SumContext* sum, int flags);
// DiPublicContext.installImmediateProcs.
void _qlDi_installImmediateProcs(const DsmImmediateTable* table);

// Empties the table again and unloads its modules, so that the next creation
// binds afresh (the library's unloading while the process goes on; tests).
void _qlDsm_forgetModule();
