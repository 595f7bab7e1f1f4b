// OglGfxWindow: one viewport of the host. The host calls its operations on
// its own thread; a window thread owns the child window of the class
// "OGLWindow" and a render thread owns the viewport's OpenGL context and
// runs the command queue.
#pragma once

#include <host/graphics_window.h>
#include <win32/bitmaps.h>
#include <win32/messages.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "capabilities.h"
#include "command_queue.h"
#include "opcodes.h"

namespace qlgfx {

// Posted to the host's thread once the child window exists.
inline constexpr UINT kWindowReadyMessage = 3026;
// Posted to the child window when the object went without WM_DESTROY: the
// window thread destroys the child and ends.
inline constexpr UINT kEndWindowThreadMessage = WM_USER + 0x0BD2;

inline constexpr int kLightSlots = 32;

class OglGfxWindow final : public GraphicsWindow, private CommandExecutor {
 public:
  // Builds the window (its child window, threads and queue); created()
  // tells whether every step succeeded. A window that was not created is
  // given back with abandon().
  OglGfxWindow(HWND parent, const GfxWindowSetup& setup);
  bool created() const { return created_; }
  void abandon();

#define QLGFX_DECLARE_SLOT(slot, name, result, parameters) result name parameters override;
  QL_GFX_WINDOW_OPERATIONS(QLGFX_DECLARE_SLOT)
#undef QLGFX_DECLARE_SLOT

  // The window procedure of the class "OGLWindow".
  static LRESULT OGLWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // For tests and the host's steps.
  int instance() const { return instance_; }
  HDC deviceContext() const { return dc_; }
  HGLRC context() const { return context_.load(); }
  DWORD renderThreadId() const { return renderThreadId_.load(); }
  DWORD windowThreadId() const { return windowThreadId_.load(); }
  RECT viewportRect() const;
  CommandQueue& queue() { return *queue_; }

 private:
  ~OglGfxWindow();

  // Queue records.
  void queueWords(GfxOp op, std::span<const std::uint32_t> words);
  template <class... W>
  void queueOp(GfxOp op, W... words) {
    const std::uint32_t list[] = {static_cast<std::uint32_t>(words)..., 0u};
    queueWords(op, std::span(list, sizeof...(W)));
  }
  void queuePointers(GfxOp op, std::span<void* const> pointers);

  // The window thread.
  void windowThreadMain(GfxWindowSetup setup, DWORD hostThread);
  void onSize(int width, int height);

  // The render thread.
  void renderThreadMain();
  void startUp();
  void initialState();
  void probeOnce();
  bool execute(std::uint32_t op, std::span<const std::byte> payload) override;
  void executeSwap(std::span<const std::byte> payload);
  void executeBind();
  void endRenderThread();
  bool destroyed_ = false;

  bool created_ = false;
  std::unique_ptr<CommandQueue> queue_;

  // Text bitmap.
  std::unique_ptr<std::uint8_t[]> textBits_;
  std::unique_ptr<std::uint8_t[]> textFlipped_;
  HDC memoryDc_ = nullptr;
  HBITMAP textBitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;

  // Virtual viewport.
  int virtualOn_ = 0;
  float zoom_ = 1.0f, centreX_ = 0.0f, centreY_ = 0.0f;

  // Threads.
  std::thread renderThread_;
  std::atomic<DWORD> renderThreadId_{0};
  std::atomic<DWORD> windowThreadId_{0};

  // Window.
  HWND child_ = nullptr;
  HDC dc_ = nullptr;
  std::atomic<HGLRC> context_{nullptr};
  bool ownsMaster_ = false;  // this window makes the master context
  int instance_ = -1;
  HWND parent_ = nullptr;
  int unsetWord_ = 0;  // slots 13 and 15

  int spareWord_ = 0;
  int width_ = 0, height_ = 0;
  int displayMode_ = -1;

  // The viewport rectangle: written by the host (slot 40) and by WM_SIZE
  // under the buffer mutex, read by the render thread.
  std::atomic<int> viewLeft_{0}, viewTop_{0}, viewRight_{10}, viewBottom_{10};
  std::array<int, 4> lastViewport_{0, 0, 10, 10};
  int spareWord2_ = 1;
  int viewFlags_ = 1;
  int requestedLimits_ = 1, effectiveLimits_ = 1;

  UpdateRect update_;
  std::array<int, 2> entryFlags_{1, 1};

  int hit_ = 0;
  DWORD hitDistance_ = 0;
  const HitRegion* hitRegion_ = nullptr;

  int excludedLights_ = 0;
  std::array<Light, kLightSlots> lights_;
  std::atomic<int> usableLights_{8};

  Material material_;
  Matrix3 transform_;
  std::array<int, 3> tiling_{1, 1, 1};
  int mirrored_ = 0;
  int perspective_ = 0;
  float near_ = 0.0f, far_ = 0.0f;
  std::array<float, 16> projection_{};
  Matrix3 view_;
};

}  // namespace qlgfx
