// The client driver's sources compiled into the test program, driven as the
// system library drives the library: callbacks with a current value per
// thread, a window with a pixel format, the scripted escape endpoint, the
// recording device module, and a heap that counts the driver's blocks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/dsm_binding.h"
#include "core/glob_heap.h"
#include "core/glob_pools.h"
#include "core/icd_internal.h"
#include "core/sum_context.h"
#include "escape/escape_send.h"
#include "qlp/display.h"
#include "qlp/window_system.h"
#include "support/fake_device_module.h"
#include "support/fake_escape_endpoint.h"
#include "support/worker.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

namespace icdtest {

// The system library's callbacks: one current value per thread. The tests
// also make their stand-in contexts current by setting this value alone, so
// it sets the driver's own per-thread value too, as make-current does.
inline thread_local void* t_currentValue = nullptr;
inline void setCurrentValue(void* value) {
  t_currentValue = value;
  _qlGlob_threadContext = static_cast<IcdContext*>(value);
}
inline void* getCurrentValue() { return t_currentValue; }
inline DHGLRC getDhglrc() { return 0; }

// The library's attach, once for the program (the driver is never unloaded
// from it).
inline void attachOnce() {
  static bool attached = false;
  if (!attached) {
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    attached = true;
  }
}

// The SetProcTable callback.
inline void setProcTable(const IcdProcTable*) {}

// The driver's heap, counted: live blocks, an allocation that is made to
// fail, and the order of frees.
struct CountingHeap {
  struct State {
    std::mutex mutex;
    long live = 0;
    int allocations = 0;
    int failAt = 0;  // the allocation of this number fails (0: none)
    std::size_t failSize = 0;  // every request of this size fails (0: none)
    bool failChunks = false;
    bool failReallocs = false;
    std::vector<void*> frees;
    std::vector<std::size_t> requests;  // the size of every request, failed ones too
    std::unordered_map<void*, std::size_t> sizes;  // of the live blocks
  };
  static State& state() {
    static State& s = *new State;
    return s;
  }
  // The allocation counter goes back to 0; the live count stays.
  static void reset() {
    std::lock_guard lock(state().mutex);
    state().allocations = 0;
    state().failAt = 0;
    state().failSize = 0;
    state().failChunks = false;
    state().failReallocs = false;
    state().frees.clear();
    state().requests.clear();
  }
  static long live() {
    std::lock_guard lock(state().mutex);
    return state().live;
  }
  static std::vector<void*> frees() {
    std::lock_guard lock(state().mutex);
    return state().frees;
  }
  static std::vector<std::size_t> requests() {
    std::lock_guard lock(state().mutex);
    return state().requests;
  }
  // The size a live block was allocated with (0 for an unknown block).
  static std::size_t sizeOf(const void* block) {
    std::lock_guard lock(state().mutex);
    auto found = state().sizes.find(const_cast<void*>(block));
    return found != state().sizes.end() ? found->second : 0;
  }
  static bool failNow(std::size_t size) {
    State& s = state();
    ++s.allocations;
    s.requests.push_back(size);
    return s.allocations == s.failAt || (s.failSize != 0 && size == s.failSize) ||
           (s.failChunks && size == sizeof(GlobPoolChunk));
  }
  static void* malloc(std::size_t size) {
    std::lock_guard lock(state().mutex);
    if (failNow(size)) return nullptr;
    void* block = std::malloc(size);
    if (block != nullptr) {
      ++state().live;
      state().sizes[block] = size;
    }
    return block;
  }
  static void* calloc(std::size_t count, std::size_t size) {
    std::lock_guard lock(state().mutex);
    if (failNow(count * size)) return nullptr;
    void* block = std::calloc(count, size);
    if (block != nullptr) {
      ++state().live;
      state().sizes[block] = count * size;
    }
    return block;
  }
  static void* realloc(void* block, std::size_t size) {
    std::lock_guard lock(state().mutex);
    if (state().failReallocs || failNow(size)) return nullptr;
    void* moved = std::realloc(block, size);
    if (moved != nullptr) {
      if (block == nullptr) ++state().live;
      state().sizes.erase(block);
      state().sizes[moved] = size;
    }
    return moved;
  }
  static void free(void* block) {
    std::lock_guard lock(state().mutex);
    if (block == nullptr) return;
    --state().live;
    state().frees.push_back(block);
    state().sizes.erase(block);
    std::free(block);
  }
};

// Blocks of the driver's heap that the module table keeps for the life of
// the process: the names block of every named slot but the preset one.
inline long moduleNameBlocks() {
  long blocks = 0;
  for (int index = 1; index < QL_DSM_MODULE_SLOTS; ++index) blocks += _qlDsm_moduleSlots[index].key != 0 ? 1 : 0;
  return blocks;
}

// Blocks the process pool keeps for the life of the process: its node
// chunks.
inline long processPoolChunks() {
  long chunks = 0;
  for (GlobPoolChunk* chunk = _qlGlob_processPoolChunks(); chunk != nullptr; chunk = chunk->previous) ++chunks;
  return chunks;
}

// The driver's live blocks but the process pool's chunks.
inline long liveBlocks() { return CountingHeap::live() - processPoolChunks(); }

// What every make-current past the fast path tells the device module after
// binding: everything changed.
inline const std::vector<std::string>& syncTexts() {
  static const std::vector<std::string>& texts = *new std::vector<std::string>{
      "primitiveStateChanged(18)", "fragmentStateChanged(25)", "pixelStateChanged(4)",
      "bufferStateChanged(4)",     "clearValueChanged(5)",     "textureStateChanged(7679)"};
  return texts;
}
// The texts followed by the sync.
inline std::vector<std::string> thenSync(std::vector<std::string> texts) {
  texts.insert(texts.end(), syncTexts().begin(), syncTexts().end());
  return texts;
}

using qltest::Worker;

// The descriptor the display answers for pixel format 1.
inline PIXELFORMATDESCRIPTOR rgbaFormat() {
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.cRedBits = 8;
  format.cRedShift = 16;
  format.cGreenBits = 8;
  format.cGreenShift = 8;
  format.cBlueBits = 8;
  format.cBlueShift = 0;
  format.cAlphaBits = 8;
  format.cAlphaShift = 24;
  format.cAccumBits = 64;
  format.cAccumRedBits = 16;
  format.cAccumGreenBits = 16;
  format.cAccumBlueBits = 16;
  format.cAccumAlphaBits = 16;
  format.cDepthBits = 24;
  format.cStencilBits = 8;
  format.cAuxBuffers = 0;
  return format;
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    attachOnce();
    IcdProc procs[3] = {reinterpret_cast<IcdProc>(&setCurrentValue), reinterpret_cast<IcdProc>(&getCurrentValue),
                        reinterpret_cast<IcdProc>(&getDhglrc)};
    DrvSetCallbackProcs(3, procs);
    _qlGlob_heap = GlobHeap{&CountingHeap::malloc, &CountingHeap::calloc, &CountingHeap::realloc,
                            &CountingHeap::free};
    CountingHeap::reset();

    qlp::resetWindowSystem();
    endpoint = std::make_unique<qltest::FakeEscapeEndpoint>();
    format = rgbaFormat();
    qlp::registerPixelFormatAnswerer({[this](int index, UINT bytes, PIXELFORMATDESCRIPTOR* descriptor) {
                                        if (descriptor != nullptr && index == 1 && bytes >= sizeof format) {
                                          *descriptor = format;
                                        }
                                        return index == 1 || descriptor == nullptr ? 1 : 0;
                                      },
                                      nullptr});
    window = qlp::createWindow(0, 0, 640, 480);
    dc = GetDC(window);
    ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));

    _qlDsm_forgetModule();
    module().install();
    module().bindClientDriver({&_qlGlob_pfn, &_qlOgl_singleThreaded, &_qlDsm_privateContext});
  }

  void TearDown() override {
    module().uninstall();
    _qlDsm_forgetModule();
    qlp::registerPixelFormatAnswerer({});
    endpoint.reset();
    qlp::resetWindowSystem();
  }

  static qltest::FakeDeviceModule& module() { return qltest::FakeDeviceModule::instance(); }

  IcdContext* create(HDC on = nullptr) { return _qlGlob_fromHandle(DrvCreateContext(on != nullptr ? on : dc)); }
  bool makeCurrent(IcdContext* context, HDC on = nullptr) {
    return DrvSetContext(on != nullptr ? on : dc, _qlGlob_toHandle(context), &setProcTable) != nullptr;
  }
  void release(IcdContext* context) { DrvReleaseContext(_qlGlob_toHandle(context)); }
  BOOL destroy(IcdContext* context) { return DrvDeleteContext(_qlGlob_toHandle(context)); }

  std::unique_ptr<qltest::FakeEscapeEndpoint> endpoint;
  PIXELFORMATDESCRIPTOR format{};
  HWND window = nullptr;
  HDC dc = nullptr;
};

}  // namespace icdtest
