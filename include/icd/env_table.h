// The client driver's settings table, _qlOgl_envTable: 29 named settings
// taken from the OpenGL driver configuration in the registry (through the
// kernel) or else from the process environment, followed by an entry with a
// null name. A setting is set when its value is non-null.
//
// Values are replaced only when the client driver fills the table again (at
// every context deletion); a value read before a refill stays valid through
// it. Readers on any thread take a value with qlEnvValue and look it up again
// when they next need it rather than keeping the pointer.
#pragma once

#include <atomic>
#include <cstdint>

struct OglEnvEntry {
  const char* name;
  const char* value;  // null when not set
};

// The settings in index order: X(index, name).
// clang-format off
#define QL_OGL_ENV_SETTINGS(X) \
  X(0, QLOGL_FORCE_RZM) \
  X(1, QLOGL_LIB_PATH) \
  X(2, QLOGL_LIGHTING_SPACE) \
  X(3, QLOGLINT_DSM_DISABLE_ACCELERATION) \
  X(4, QLOGLINT_DSM_DISABLE_CLEAR_TEARING) \
  X(5, QLOGLINT_DSM_DISABLE_RASTERIZERS) \
  X(6, QLOGLINT_DSM_DISABLE_TEXTURE_MAP_HW) \
  X(7, QLOGLINT_DSM_DMA_BLOCKSIZE) \
  X(8, QLOGLINT_DSM_ENABLE_DB_TEARING) \
  X(9, QLOGLINT_DSM_SHOW_WINNER) \
  X(10, QLOGLINT_DUMP_SPANS) \
  X(11, QLOGLINT_DUMP_VDS) \
  X(12, QLOGLINT_ENABLE_MIT_SHMEM) \
  X(13, QLOGLINT_FORCE_INDIRECT_CONTEXTS) \
  X(14, QLOGLINT_FORCE_NOHADD) \
  X(15, QLOGLINT_FORCE_RK11) \
  X(16, QLOGL_FORCE_BGL) \
  X(17, QLOGLINT_GLU_ERROR_PATH) \
  X(18, QLOGLINT_LOAD_VERBOSE) \
  X(19, QLOGLINT_TXTR_SHMEM_THRESHOLD) \
  X(20, QLOGLINT_USE_C_STREAMLINES) \
  X(21, QLOGLINT_USE_RK20_ASM) \
  X(22, QLOGLINT_USE_RK20_C) \
  X(23, QLOGLTEMP_FRAG_OP_SHOW_CALLS) \
  X(24, QLOGLTEMP_TEXTURE3D) \
  X(25, QLOGL_ALLOW_LOCAL_INDIRECT_CONTEXTS) \
  X(26, QLOGL_DSM_ENABLE_FAST_BUFFER_SWAP) \
  X(27, QLOGL_DISABLE_PREFETCH) \
  X(28, QLOGL_OPTIMIZE_DL_EXECUTION)
// clang-format on

// The index of each setting: QL_ENV_QLOGL_FORCE_RZM ... .
enum QlEnvIndex : int {
#define QL_OGL_ENV_INDEX(index, name) QL_ENV_##name = index,
  QL_OGL_ENV_SETTINGS(QL_OGL_ENV_INDEX)
#undef QL_OGL_ENV_INDEX
};

// Settings in the table, not counting the terminating entry.
inline constexpr int QL_ENV_SETTINGS = 29;

// The value of an entry as published (null when not set).
inline const char* qlEnvValue(const OglEnvEntry& entry) {
  return std::atomic_ref<const char*>(const_cast<const char*&>(entry.value)).load(std::memory_order_acquire);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(OglEnvEntry) == 8);
#endif
