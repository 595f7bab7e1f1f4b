// The graphics window's life: construction, the window thread and its
// window procedure, destruction, and the operations that only store and
// answer.
#include "gfx_window.h"

#include <win32/kernel32.h>
#include <win32/user32.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "gfx_process.h"

namespace qlgfx {

namespace {

// CS_OWNDC gives each window a device context of its own, which is why dc_ can be fetched once and
// kept.
constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
constexpr DWORD kStyleMask = 0xF930FFFFu;
// Set after the host's style has been masked, so both clip styles are present whatever the host
// asked for. OpenGL windows need them.
constexpr DWORD kStyleAdded = WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// 512 x 32 pixels at one bit each: 64 bytes a row, 32 rows.
constexpr int kTextBitmapBytes = 2048;

// Registers "OGLWindow" once per process.
bool registerWindowClass(HWND parent) {
  GfxProcess& p = gfxProcess();
  if (p.classRegistered.load()) return true;
  WNDCLASSA c{};
  c.style = kClassStyle;
  c.lpfnWndProc = &OglGfxWindow::OGLWindowProc;
  c.cbWndExtra = 4;
  c.hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE));
  c.lpszClassName = "OGLWindow";
  // A class that already exists counts as success, so two threads that both get past the check
  // above do not fail each other.
  if (RegisterClassA(&c) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  p.classRegistered = true;
  return true;
}

// Counts a plug-in thread from its start to its last step.
struct ThreadCount {
  ThreadCount() = default;
  ~ThreadCount() { gfxProcess().threadsRunning.fetch_sub(1); }
};

}  // namespace

// Each failed step returns early and leaves created_ false. The order matters: the queue exists
// before the window thread, whose WM_SIZE handler uses it, and the render thread starts only after
// the child window and its device context exist.
OglGfxWindow::OglGfxWindow(HWND parent, const GfxWindowSetup& setup) : parent_(parent) {
  // Nothing is queued before the object is built.
  view_.IdentityMatrix();
  inverseView_.IdentityMatrix();
  textureTransform_.IdentityMatrix();
  Matrix3 identity;
  identity.IdentityMatrix();
  // queue_ is still null here, so these setters must be able to run without it.
  setCamera(camera_);
  setRenderLimits(1);
  setTransform(identity);
  GfxProcess& p = gfxProcess();
  bool first;
  {
    std::lock_guard lock(p.global);
    first = p.instances.empty();
  }
  if (first && !registerWindowClass(parent)) return;

  textBits_.reset(new (std::nothrow) std::uint8_t[kTextBitmapBytes]());
  textFlipped_.reset(new (std::nothrow) std::uint8_t[kTextBitmapBytes]());
  if (!textBits_ || !textFlipped_) return;
  textBitmap_ = CreateBitmap(512, 32, 1, 1, textBits_.get());
  memoryDc_ = CreateCompatibleDC(nullptr);
  if (textBitmap_ == nullptr || memoryDc_ == nullptr) return;
  // The bitmap selected before is kept because the destructor has to put it back.
  oldBitmap_ = SelectObject(memoryDc_, textBitmap_);

  queue_.reset(new (std::nothrow) CommandQueue);
  if (!queue_) return;

  // The window thread makes the child window and tells this thread.
  const DWORD host = GetCurrentThreadId();
  // Counted before the start and taken back in the handler if the thread cannot be created.
  p.threadsRunning.fetch_add(1);
  try {
    std::thread(&OglGfxWindow::windowThreadMain, this, setup, host).detach();
  } catch (const std::system_error&) {
    p.threadsRunning.fetch_sub(1);
    return;
  }
  bool quit = false;
  WPARAM quitCode = 0;
  MSG m;
  // GetMessageA also delivers messages sent by other threads. Creating a child of a window owned
  // by this thread can therefore finish while this thread waits; a plain blocking wait could
  // deadlock.
  for (;;) {
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      // A quit the host meant for its own loop is kept for it.
      quit = true;
      quitCode = m.wParam;
      continue;
    }
    if (m.message == kWindowReadyMessage) break;
    // If no other instance existed at the start, messages taken here are dropped instead of
    // dispatched. Key presses are dropped in either case.
    if (!first && m.message != WM_KEYDOWN) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  // The ready message also comes when the window could not be made, so the loop ends either way
  // and child_ tells the result.
  if (child_ == nullptr) return;

  {
    std::lock_guard lock(p.global);
    // Takes the lowest free number: with 0, 1 and 3 in use the new window becomes 2. Numbers of
    // closed windows are used again.
    int number = 0;
    while (p.instances.contains(number)) ++number;
    instance_ = number;
    p.instances.insert(number);
    // The state changes under the same lock that gave out the number, so two windows cannot both
    // claim the master context.
    if (number == 0 && p.masterState == MasterState::None) {
      p.masterState = MasterState::Pending;
      ownsMaster_ = true;
    }
  }
  p.threadsRunning.fetch_add(1);
  try {
    renderThread_ = std::thread(&OglGfxWindow::renderThreadMain, this);
  } catch (const std::system_error&) {
    p.threadsRunning.fetch_sub(1);
    // Undoes the registration above, so that a later window can take the number and the master
    // role.
    std::lock_guard lock(p.global);
    p.instances.erase(instance_);
    if (ownsMaster_) p.masterState = MasterState::None;
    instance_ = -1;
    return;
  }
  created_ = true;
}

// For an object whose construction stopped part way; it must have been made with new. The child's
// pointer is cleared before the delete, so the window procedure finds no object in later messages.
void OglGfxWindow::abandon() {
  if (child_ != nullptr) {
    // The device context goes back as a closed window's does.
    if (dc_ != nullptr) ReleaseDC(child_, dc_);
    dc_ = nullptr;
    SetWindowLongPtrA(child_, 0, 0);
    PostMessageA(child_, kEndWindowThreadMessage, 0, 0);
  }
  delete this;
}

OglGfxWindow::~OglGfxWindow() {
  if (memoryDc_ != nullptr) {
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    if (oldBitmap_ != nullptr) SelectObject(memoryDc_, oldBitmap_);
    DeleteDC(memoryDc_);
  }
  if (textBitmap_ != nullptr) DeleteObject(textBitmap_);
}

// Runs detached and can outlive the object. Members are used only up to the ready message; after
// it the code works with locals, because the host may delete the object at any time.
void OglGfxWindow::windowThreadMain(GfxWindowSetup setup, DWORD hostThread) {
  ThreadCount counted;
  windowThreadId_ = GetCurrentThreadId();
  GfxProcess& p = gfxProcess();
  HWND parent;
  {
    std::lock_guard lock(p.global);
    // Child windows share the first parent for as long as it exists; once it is gone, this
    // window's parent takes its place. The parent used may therefore differ from parent_.
    if (p.firstParent == nullptr || !IsWindow(p.firstParent)) p.firstParent = parent_;
    parent = p.firstParent;
  }
  // Ends the caption inside its array, so that CreateWindowExA cannot read beyond it.
  setup.caption[sizeof setup.caption - 1] = '\0';
  HWND child = CreateWindowExA(0, "OGLWindow", setup.caption, (setup.style & kStyleMask) | kStyleAdded, setup.x,
                               setup.y, setup.width, setup.height, parent, reinterpret_cast<HMENU>(
                                   static_cast<std::intptr_t>(setup.id)),
                               reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent_, GWLP_HINSTANCE)), nullptr);
  if (child != nullptr) {
    child_ = child;
    width_ = setup.width;
    height_ = setup.height;
    dc_ = GetDC(child);
    // Stored last, when the fields are filled. Messages that arrive during creation find a null
    // pointer and get the default handling.
    SetWindowLongPtrA(child, 0, reinterpret_cast<LONG_PTR>(this));
  }
  // The host's thread waits for this; a host window of that thread takes it,
  // else the thread's own queue does.
  if (parent_ != nullptr && GetWindowThreadProcessId(parent_, nullptr) == hostThread) {
    PostMessageA(parent_, kWindowReadyMessage, 0, 0);
  } else {
    PostThreadMessageA(hostThread, kWindowReadyMessage, 0, 0);
  }
  if (child == nullptr) return;
  MSG m;
  // Ends on the quit posted by the window procedure. After WM_DESTROY the window is already gone;
  // after the end message it still exists and must be destroyed here, as only the creating thread
  // may do that.
  while (GetMessageA(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  // The object is gone; its child window goes with this thread.
  if (IsWindow(child)) DestroyWindow(child);
}

LRESULT OglGfxWindow::OGLWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Tested before the object is looked up, because the senders have already cleared the pointer.
  if (message == kEndWindowThreadMessage) {
    PostQuitMessage(0);
    return 1;
  }
  auto* self = reinterpret_cast<OglGfxWindow*>(GetWindowLongPtrA(window, 0));
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      // Cleared first because deleteWindow(1) frees the object, and more messages follow
      // WM_DESTROY.
      SetWindowLongPtrA(window, 0, 0);
      self->deleteWindow(1);
      PostQuitMessage(0);
      return 1;
    case WM_SIZE:
      self->onSize(LOWORD(static_cast<ULONG_PTR>(lParam)), HIWORD(static_cast<ULONG_PTR>(lParam)));
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Nothing is drawn, but without this pair the area stays invalid and WM_PAINT keeps coming.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 1;
    }
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
      return 1;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void OglGfxWindow::onSize(int width, int height) {
  // The view keeps right >= left and bottom >= top, a window of no width or
  // height included.
  queue_->waitIdle([&] {
    // Only shrinking changes the view. With left 0 and right 799, a width of 640 gives right 639,
    // while 1024 leaves 799. With left 5 and width 0 the result is 5, not -1.
    if (viewRight_.load() >= width) viewRight_ = std::max(width - 1, viewLeft_.load());
    if (viewBottom_.load() >= height) viewBottom_ = std::max(height - 1, viewTop_.load());
  });
}

RECT OglGfxWindow::viewportRect() const {
  return RECT{viewLeft_.load(), viewTop_.load(), viewRight_.load(), viewBottom_.load()};
}

void OglGfxWindow::queueWords(GfxOp op, std::span<const std::uint32_t> words) {
  queue_->appendBytes(static_cast<std::uint32_t>(op), std::as_bytes(words));
}

// The record holds the pointer values alone, so what they point to must live until the render
// thread has run it.
void OglGfxWindow::queuePointers(GfxOp op, std::span<void* const> pointers) {
  queue_->appendBytes(static_cast<std::uint32_t>(op), std::as_bytes(pointers));
}

// ---- Slots --------------------------------------------------------------------

void OglGfxWindow::deleteWindow(int flags) {
  if (!destroyed_) {
    destroyed_ = true;
    queueOp(GfxOp::EndRenderThread);
    queue_->waitIdle();
    // The render thread has to end before the device context is released and the members are
    // freed.
    if (renderThread_.joinable()) renderThread_.join();
    if (dc_ != nullptr) ReleaseDC(child_, dc_);
    GfxProcess& p = gfxProcess();
    {
      std::lock_guard lock(p.global);
      p.instances.erase(instance_);
    }
    // Called by the host rather than through WM_DESTROY: the child window
    // forgets the object, and the window thread ends.
    if (GetCurrentThreadId() != windowThreadId_.load() && child_ != nullptr) {
      SetWindowLongPtrA(child_, 0, 0);
      PostMessageA(child_, kEndWindowThreadMessage, 0, 0);
    }
  }
  if ((flags & 1) != 0) delete this;
}

void OglGfxWindow::bindSharedContext(GraphicsWindow* master) {
  // Only the window with number 0 passes the master on; the others ignore the call.
  if (instance_ != 0) return;
  void* const pointer[] = {master};
  queuePointers(GfxOp::BindContext, pointer);
}

void OglGfxWindow::closeWindow() {
  // Goes through the queue, so commands queued earlier run before the window is closed.
  queueOp(GfxOp::PostDestroy);
  queue_->flush();
}

int OglGfxWindow::getFixedLimit() { return 512; }

const char* OglGfxWindow::getDriverString() {
  GfxProcess& p = gfxProcess();
  // Gives an empty string, not null, until the probe is done. The acquire load keeps driverString
  // from being read ahead of the flag.
  return p.probed.load(std::memory_order_acquire) ? p.driverString : "";
}

int OglGfxWindow::queryCapability(int number) {
  const GfxSettings settings = currentSettings();
  const GfxExtensions extensions = probedExtensions();
  // The qualified name is needed, as the member function hides the free one.
  return qlgfx::queryCapability({settings, extensions, virtualOn_ != 0, displayMode_}, number);
}

HWND OglGfxWindow::getChildWindow() { return child_; }

void OglGfxWindow::moveWindow(int x, int y, int width, int height) {
  // Stored here because onSize trims the view but leaves width_ and height_ alone.
  width_ = width;
  height_ = height;
  if (child_ != nullptr) MoveWindow(child_, x, y, width, height, TRUE);
}

void OglGfxWindow::setDisplayMode(int mode) { displayMode_ = mode; }
int OglGfxWindow::getDisplayMode() { return displayMode_; }
int OglGfxWindow::getWidth() { return width_; }
int OglGfxWindow::getHeight() { return height_; }
int OglGfxWindow::getUnsetWordA() { return unsetWord_; }
int OglGfxWindow::getZero() { return 0; }
int OglGfxWindow::getUnsetWordB() { return unsetWord_; }

void OglGfxWindow::getTextSize(const char* text, SIZE* size) {
  if (text == nullptr || size == nullptr) return;
  // Measured with the font currently selected in memoryDc_. With a null argument nothing is
  // written.
  GetTextExtentPoint32A(memoryDc_, text, static_cast<int>(std::strlen(text)), size);
}

int OglGfxWindow::getStripBatchLength() { return 100; }
void OglGfxWindow::setSpareWord(int value) { spareWord_ = value; }
int OglGfxWindow::getSpareWord() { return spareWord_; }

void OglGfxWindow::clearUpdateRect() { update_.clear(); }
void OglGfxWindow::addUpdateRect(const RECT* rect) { update_.add(rect, width_, height_); }
int OglGfxWindow::getUpdateRect(RECT* rect) { return update_.get(rect); }

void OglGfxWindow::swapScreen() {
  const RECT& r = update_.rect();
  const int state = swapRecordState(update_.state(), r, viewRight_.load(), viewBottom_.load());
  // The rectangle is copied into the record, so later changes to update_ do not alter a swap
  // already queued.
  queueOp(GfxOp::Swap, state, r.left, r.top, r.right, r.bottom);
  queue_->flush();
}

int OglGfxWindow::setEntryFlag(int index, int value) {
  if (index < 0 || index > 1) return 0;
  entryFlags_[static_cast<std::size_t>(index)] = value;
  return 1;
}

int OglGfxWindow::getEntryFlag(int index) {
  // A result of 0 means either a cleared flag or an index out of range.
  return index < 0 || index > 1 ? 0 : entryFlags_[static_cast<std::size_t>(index)];
}

int OglGfxWindow::queryEntryFlag(int index, int* out) {
  // On 0 the caller's variable is left untouched.
  if (getEntryFlag(index) == 0) return 0;
  if (out != nullptr) *out = 10;
  return 10;
}

void OglGfxWindow::setBackgroundOffset(int x, int y) {
  backgroundX_ = x;
  backgroundY_ = y;
}

int OglGfxWindow::getTextureSizeLimit(int which) {
  const GfxSettings s = currentSettings();
  return which == 0 ? s.texSize : s.bkgSize;
}

int OglGfxWindow::getTextureTiling(int index) {
  return index < 0 || index > 2 ? 0 : tiling_[static_cast<std::size_t>(index)];
}

void OglGfxWindow::noOperation() {}
void OglGfxWindow::noOperation(int) {}

void OglGfxWindow::setVirtualViewport(float zoom, float centreX, float centreY) {
  zoom_ = zoom;
  centreX_ = centreX;
  centreY_ = centreY;
}

void OglGfxWindow::enableVirtualViewport(int on) {
  virtualOn_ = on;
  // Done on each call, even if the setting stays the same. The remembered values then match no
  // rectangle whose first value is at most its third.
  lastViewport_[0] = 4567;
  lastViewport_[2] = -4567;
}

void OglGfxWindow::getTransform(Matrix3* transform) {
  if (transform != nullptr) *transform = transform_;
}

int OglGfxWindow::isTransformMirrored() { return mirrored_; }
void OglGfxWindow::setSpareWord2(int value) { spareWord2_ = value; }
int OglGfxWindow::getSpareWord2() { return spareWord2_; }
int OglGfxWindow::getViewFlags() { return viewFlags_; }
int OglGfxWindow::getRequestedLimits() { return requestedLimits_; }
int OglGfxWindow::getEffectiveLimits() { return effectiveLimits_; }
int OglGfxWindow::getLightCount() { return usableLights_.load(); }
void OglGfxWindow::setExcludedLights(int mask) { excludedLights_ = mask; }

void OglGfxWindow::getCameraMatrices(float* projection, Matrix3* view, int* perspective, float* nearDistance,
                                     float* farDistance) {
  // The caller's array needs room for 16 floats. Each output may be null when it is not wanted.
  if (projection != nullptr) std::copy(projection_.begin(), projection_.end(), projection);
  if (view != nullptr) *view = view_;
  if (perspective != nullptr) *perspective = perspective_;
  if (nearDistance != nullptr) *nearDistance = near_;
  if (farDistance != nullptr) *farDistance = far_;
}

// Points to the member itself, so it is valid only while the window lives, and writing through it
// queues nothing.
Material* OglGfxWindow::getMaterial() { return &material_; }

void OglGfxWindow::noOperation4() {}

void OglGfxWindow::clearHit() { picker_.clear(); }
int OglGfxWindow::getHit() { return picker_.hit(); }
DWORD OglGfxWindow::getHitDistance() { return picker_.distance(); }
// Reduced to 0 or 1, whereas getCameraMatrices hands out the stored value as it is.
int OglGfxWindow::isPerspective() { return perspective_ != 0 ? 1 : 0; }

// A null function is a request to wait until the queue is idle. Otherwise the call is only queued,
// so argument must stay valid until the function has run; a second call with null can wait for
// that.
void OglGfxWindow::runOnRenderThread(GfxRenderFunction function, void* argument) {
  if (function == nullptr) {
    queue_->waitIdle();
    return;
  }
  void* const pointers[] = {reinterpret_cast<void*>(function), argument};
  queuePointers(GfxOp::RunFunction, pointers);
}

}  // namespace qlgfx
