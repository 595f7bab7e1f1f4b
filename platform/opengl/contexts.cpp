// Rendering contexts: the library's handles of the client driver's contexts,
// and which context is current on which thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "opengl/opengl_internal.h"
#include "qlp/opengl.h"
#include "win32/kernel32.h"
#include "win32/opengl32.h"
#include "win32/user32.h"

namespace qlp::detail {
namespace {

// Handle values of contexts, apart from those of windows and DCs.
constexpr std::uintptr_t kContextBase = 0x30000000;
// The counter is raised before use, so the first handle is 0x30000004 and the next 0x30000008.
constexpr std::uintptr_t kHandleStep = 4;

struct Context {
  DHGLRC driverContext;
  DWORD owner = 0;  // the thread it is current on, 0 while free
};

// The mutex guards both the map and the counter. The counter is not reset when the map is cleared,
// so a handle from before resetOpenGl does not match a later context.
struct Contexts {
  std::mutex mutex;
  std::map<HGLRC, Context> map;
  std::uintptr_t next = 0;
};

Contexts& contexts() {
  static Contexts& instance = *new Contexts;
  return instance;
}

// This thread's own view of what is current, read without a lock. The owner field in the map is
// the view other threads check, and the two must change together.
constinit thread_local HGLRC t_context = nullptr;
constinit thread_local HDC t_dc = nullptr;

// Returns a copy of the driver's handle, so callers can enter the driver after the lock is gone.
// An unknown or null handle gives nullopt.
std::optional<DHGLRC> driverContextOf(HGLRC handle) {
  Contexts& c = contexts();
  std::lock_guard lock(c.mutex);
  auto it = c.map.find(handle);
  if (it == c.map.end()) return std::nullopt;
  return it->second.driverContext;
}

// Clears all of the thread's state together: handle, DC, the driver handle given to callbacks, and
// the procedure table. Leaving the table behind would keep gl calls going into the driver without
// a context.
void forgetCurrent() {
  t_context = nullptr;
  t_dc = nullptr;
  setCurrentDriverContext(0);
  dropProcTable();
}

// Does nothing for a handle no longer in the map.
void setOwner(HGLRC handle, DWORD owner) {
  Contexts& c = contexts();
  std::lock_guard lock(c.mutex);
  auto it = c.map.find(handle);
  if (it != c.map.end()) it->second.owner = owner;
}

// The thread's current context stops being current.
void releaseCurrent() {
  if (t_context == nullptr) return;
  const ClientDriver* driver = loadedClientDriver();
  // The driver is called while the thread's state is still in place, so its callback for the
  // current driver handle still answers with the context being released. The owner and the
  // thread's state are cleared afterwards.
  if (auto driverContext = driverContextOf(t_context); driverContext && driver != nullptr) {
    driver->releaseContext(*driverContext);
  }
  setOwner(t_context, 0);
  forgetCurrent();
}

// The DC must belong to a window. Creation is the step that loads the client driver, so the calls
// that start from an existing context can use loadedClientDriver.
HGLRC createContext(HDC dc, int layerPlane, bool layerCall) {
  if (WindowFromDC(dc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const ClientDriver* driver = clientDriver(dc);
  if (driver == nullptr) return nullptr;
  DHGLRC driverContext = 0;
  // A layer call prefers the layer entry even for plane 0. A plain call prefers createContext and
  // falls back to the layer entry with plane 0. A driver with only createContext cannot serve
  // another plane, so driverContext stays 0 and the call fails.
  if (layerCall && driver->createLayerContext != nullptr) {
    driverContext = driver->createLayerContext(dc, layerPlane);
  } else if (driver->createContext != nullptr && layerPlane == 0) {
    driverContext = driver->createContext(dc);
  } else if (driver->createLayerContext != nullptr) {
    driverContext = driver->createLayerContext(dc, layerPlane);
  }
  if (driverContext == 0) return nullptr;
  Contexts& c = contexts();
  std::lock_guard lock(c.mutex);
  auto handle = reinterpret_cast<HGLRC>(kContextBase + kHandleStep * ++c.next);
  c.map[handle] = Context{driverContext};
  return handle;
}

// The driver and the driver's contexts of two handles, for the calls that
// work on a pair.
struct Pair {
  const ClientDriver* driver;
  DHGLRC first;
  DHGLRC second;
};

// Both handles must be known and the driver loaded; otherwise the last error is set and the caller
// only has to return.
std::optional<Pair> pairOf(HGLRC first, HGLRC second) {
  auto a = driverContextOf(first);
  auto b = driverContextOf(second);
  const ClientDriver* driver = loadedClientDriver();
  if (!a || !b || driver == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return Pair{driver, *a, *b};
}

}  // namespace

// Does nothing when this thread has no current context or draws into another window; contexts
// current on other threads are not flushed.
void flushBeforeSwap(HWND window) {
  if (t_context != nullptr && WindowFromDC(t_dc) == window) flushCurrent();
}

}  // namespace qlp::detail

namespace qlp {

// Clears the calling thread's current state, then the handles, and unloads the driver last,
// because the procedure table points into the driver's module. Other threads keep their own
// thread-local state, so they must have released their contexts before this runs.
void resetOpenGl() {
  detail::forgetCurrent();
  {
    detail::Contexts& c = detail::contexts();
    std::lock_guard lock(c.mutex);
    c.map.clear();
  }
  detail::unloadClientDriver();
}

}  // namespace qlp

using namespace qlp::detail;

extern "C" {

HGLRC wglCreateContext(HDC dc) { return createContext(dc, 0, false); }

HGLRC wglCreateLayerContext(HDC dc, int layerPlane) { return createContext(dc, layerPlane, true); }

// A context current on this thread is released and then deleted; one current on another thread is
// refused with ERROR_BUSY and stays in the map.
BOOL wglDeleteContext(HGLRC context) {
  DHGLRC driverContext;
  bool current;
  {
    Contexts& c = contexts();
    std::lock_guard lock(c.mutex);
    auto it = c.map.find(context);
    if (it == c.map.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    current = context == t_context;
    if (!current && it->second.owner != 0) {
      SetLastError(ERROR_BUSY);  // current on another thread
      return FALSE;
    }
    driverContext = it->second.driverContext;
    // Removed under the same lock as the owner check, so no other thread can make the context
    // current between the check and the deletion. The driver itself is called after the lock is
    // dropped.
    c.map.erase(it);
  }
  const ClientDriver* driver = loadedClientDriver();
  if (current) {
    driver->releaseContext(driverContext);
    forgetCurrent();
  }
  return driver->deleteContext(driverContext);
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
  if (context == nullptr) {
    releaseCurrent();
    return TRUE;
  }
  // On failure the thread is left without a current context.
  DWORD self = GetCurrentThreadId();
  DHGLRC driverContext = 0;
  DWORD error = WindowFromDC(dc) == nullptr ? ERROR_INVALID_HANDLE : 0;
  if (error == 0) {
    Contexts& c = contexts();
    std::lock_guard lock(c.mutex);
    auto it = c.map.find(context);
    if (it == c.map.end()) {
      error = ERROR_INVALID_HANDLE;
    } else if (it->second.owner != 0 && it->second.owner != self) {
      error = ERROR_BUSY;
    } else {
      // Checking and claiming happen under one lock, so two threads cannot both take a free
      // context.
      it->second.owner = self;
      driverContext = it->second.driverContext;
    }
  }
  if (error != 0) {
    releaseCurrent();
    // Set after the release, so nothing done there can replace the error being reported.
    SetLastError(error);
    return FALSE;
  }
  // Another context of the thread is released first; the same context made
  // current again (on this or another DC) goes straight to the driver.
  if (t_context != context) releaseCurrent();
  const ClientDriver* driver = loadedClientDriver();
  // Has to follow releaseCurrent, which resets this value to 0, and precede setContext, during
  // which the driver may ask for the handle through its callback.
  setCurrentDriverContext(driverContext);
  const IcdProcTable* table = driver->setContext(dc, driverContext, &setProcTable);
  if (table == nullptr) {
    // Only a context that was already current here still needs releasing in the driver. A
    // different previous one was released above, and the new one never became current.
    if (t_context == context) driver->releaseContext(driverContext);
    setOwner(context, 0);
    forgetCurrent();
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The thread's handle and DC are recorded only after the driver has accepted the context, so the
  // failure path has nothing new to undo.
  takeProcTable(table);
  t_context = context;
  t_dc = dc;
  return TRUE;
}

HGLRC wglGetCurrentContext() { return t_context; }

HDC wglGetCurrentDC() { return t_dc; }

BOOL wglCopyContext(HGLRC source, HGLRC destination, UINT mask) {
  auto pair = pairOf(source, destination);
  if (!pair || pair->driver->copyContext == nullptr) return FALSE;
  return pair->driver->copyContext(pair->first, pair->second, mask);
}

BOOL wglShareLists(HGLRC source, HGLRC target) {
  auto pair = pairOf(source, target);
  if (!pair || pair->driver->shareLists == nullptr) return FALSE;
  return pair->driver->shareLists(pair->first, pair->second);
}

// Needs a current context on this thread, since the driver answers for the context that is
// current.
PROC wglGetProcAddress(LPCSTR name) {
  const ClientDriver* driver = loadedClientDriver();
  if (t_context == nullptr || name == nullptr || driver == nullptr || driver->getProcAddress == nullptr) {
    return nullptr;
  }
  return driver->getProcAddress(name);
}

// The layer plane calls work from a DC alone, so they use clientDriver, which loads the driver if
// no context has been created yet.
BOOL wglDescribeLayerPlane(HDC dc, int pixelFormat, int layerPlane, UINT bytes, LPLAYERPLANEDESCRIPTOR descriptor) {
  const ClientDriver* driver = clientDriver(dc);
  if (driver == nullptr || driver->describeLayerPlane == nullptr) return FALSE;
  return driver->describeLayerPlane(dc, pixelFormat, layerPlane, bytes, descriptor);
}

int wglSetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, const COLORREF* colours) {
  const ClientDriver* driver = clientDriver(dc);
  if (driver == nullptr || driver->setLayerPaletteEntries == nullptr) return 0;
  return driver->setLayerPaletteEntries(dc, layerPlane, start, count, colours);
}

int wglGetLayerPaletteEntries(HDC dc, int layerPlane, int start, int count, COLORREF* colours) {
  const ClientDriver* driver = clientDriver(dc);
  if (driver == nullptr || driver->getLayerPaletteEntries == nullptr) return 0;
  return driver->getLayerPaletteEntries(dc, layerPlane, start, count, colours);
}

BOOL wglRealizeLayerPalette(HDC dc, int layerPlane, BOOL realize) {
  const ClientDriver* driver = clientDriver(dc);
  if (driver == nullptr || driver->realizeLayerPalette == nullptr) return FALSE;
  return driver->realizeLayerPalette(dc, layerPlane, realize);
}

BOOL wglSwapLayerBuffers(HDC dc, UINT planes) {
  const ClientDriver* driver = clientDriver(dc);
  if (driver == nullptr || driver->swapLayerBuffers == nullptr) return FALSE;
  return driver->swapLayerBuffers(dc, planes);
}

}  // extern "C"
