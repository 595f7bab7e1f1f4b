// The settings table: filling it from the registry (through the kernel) or
// the environment, once per process before the first context and again at
// every context deletion.
//
// Fills are serialised. Each fill writes its values into the one of two
// string pools that the published values do not use, then publishes them, so
// a value read before a refill stays valid through it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "icd/icd_exports.h"

// Bytes of one string pool.
inline constexpr std::size_t QL_ENV_POOL_BYTES = 4096;

// 1 once the table has been filled in this process.
extern std::atomic<std::uint32_t> _qlOgl_envFilled;

// One setting: the registry's value, else the environment's, copied into the
// pool being filled; null when neither has one or the pool is full. Called
// by the fills.
const char* _qlOgl_getEnvValue(const char* name);

// Fills the table when it has not been filled in this process.
void _qlOgl_fillEnvTable();
// Fills the table again (context deletion).
void _qlOgl_refillEnvTable();

// The published value of a setting.
inline const char* _qlOgl_envValue(int index) { return qlEnvValue(_qlOgl_envTable[index]); }
