// The settings table.
#include "core/ogl_env.h"

#include <cstring>
#include <mutex>
#include <type_traits>

#include "escape/escape_send.h"
#include "win32/kernel32.h"
#include "win32/user32.h"

OglEnvEntry _qlOgl_envTable[QL_ENV_SETTINGS + 1] = {
#define QL_OGL_ENV_ENTRY(index, name) {#name, nullptr},
    QL_OGL_ENV_SETTINGS(QL_OGL_ENV_ENTRY)
#undef QL_OGL_ENV_ENTRY
        {nullptr, nullptr}};

std::atomic<std::uint32_t> _qlOgl_envFilled{0};

namespace {

struct EnvPool {
  char bytes[QL_ENV_POOL_BYTES];
  std::size_t used;
};

// The published values live in g_envPools[g_publishedPool]; a refill writes
// the other one. Both are touched only under the fill mutex.
EnvPool g_envPools[2] = {};
int g_publishedPool = 0;
EnvPool* g_fillPool = &g_envPools[0];

// Constant-initialised and trivially destroyed: no work at load or unload,
// and nothing left behind when the library is unloaded.
constinit std::mutex g_fillMutex;
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex& fillMutex() { return g_fillMutex; }

// The registry's value through the kernel. A busy or failed read is sent
// again within the escape bound; the buffer is cut to its size.
bool readConfigValue(const char* name, char (&buffer)[QL_CONFIG_VALUE_BUFFER]) {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  DWORD found = 0;
  QlReadConfigValuePacket packet{};
  packet.name = reinterpret_cast<ULONG_PTR>(name);
  packet.buffer = reinterpret_cast<ULONG_PTR>(buffer);
  packet.bufferSize = QL_CONFIG_VALUE_BUFFER;
  packet.result = reinterpret_cast<ULONG_PTR>(&found);
  QlEscapeOptions options;
  options.repeatFailures = true;
  QlEscapeOutcome outcome = qlSendOglCmd<QLCMD_READ_CONFIG_VALUE>(dc, packet, nullptr, 0, options);
  ReleaseDC(desktop, dc);
  buffer[QL_CONFIG_VALUE_BUFFER - 1] = '\0';
  return outcome.ok && buffer[0] != '\0';
}

void fillInto(EnvPool& pool) {
  pool.used = 0;
  g_fillPool = &pool;
  for (int index = 0; index < QL_ENV_SETTINGS; ++index) {
    OglEnvEntry& entry = _qlOgl_envTable[index];
    const char* value = _qlOgl_getEnvValue(entry.name);
    std::atomic_ref<const char*>(entry.value).store(value, std::memory_order_release);
  }
}

}  // namespace

const char* _qlOgl_getEnvValue(const char* name) {
  char buffer[QL_CONFIG_VALUE_BUFFER] = {};
  if (!readConfigValue(name, buffer)) {
    DWORD length = GetEnvironmentVariableA(name, buffer, QL_CONFIG_VALUE_BUFFER);
    if (length == 0 || length >= QL_CONFIG_VALUE_BUFFER) buffer[0] = '\0';
  }
  std::size_t length = std::strlen(buffer);
  if (length == 0) return nullptr;
  EnvPool& pool = *g_fillPool;
  // The value and its NUL, with at least one byte of the pool left over.
  if (length + 1 >= QL_ENV_POOL_BYTES - pool.used) return nullptr;
  char* copy = pool.bytes + pool.used;
  std::memcpy(copy, buffer, length + 1);
  pool.used += length + 1;
  return copy;
}

void _qlOgl_fillEnvTable() {
  std::lock_guard guard(fillMutex());
  if (_qlOgl_envFilled.load() != 0) return;
  fillInto(g_envPools[g_publishedPool]);
  _qlOgl_envFilled.store(1);
}

void _qlOgl_refillEnvTable() {
  std::lock_guard guard(fillMutex());
  _qlOgl_envFilled.store(0);
  int target = 1 - g_publishedPool;
  fillInto(g_envPools[target]);
  g_publishedPool = target;
  _qlOgl_envFilled.store(1);
}
