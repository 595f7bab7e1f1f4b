// Windows, the stacking order, device contexts and the change notices.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qlp/window_system.h"
#include "user/window_system_internal.h"
#include "win32/kernel32.h"
#include "win32/user32.h"

namespace qlp {
namespace {

// Keeps the table of windows with their screen rectangles, the order in which they are stacked,
// the device contexts open on them and the listeners for changes. A change first takes the
// publishing lock, then alters the tables under the inner mutex, releases that mutex and only then
// publishes the event. Listeners can therefore call back into these functions, and events go out
// in the order the changes were made. Plain queries take the inner mutex alone. The desktop is an
// ordinary entry in the window table but not in the stack, so it is handled apart wherever order
// matters.
constexpr int kDefaultScreenWidth = 1024;
constexpr int kDefaultScreenHeight = 768;

// Handle values: windows and device contexts count up in ranges of their own
// so that a handle of one kind never names an object of the other.
constexpr std::uintptr_t kWindowBase = 0x10000000;
constexpr std::uintptr_t kDcBase = 0x20000000;
// The counters are raised before use, so the first window is 0x10000004 and the first device
// context 0x20000004, and no handle is null.
constexpr std::uintptr_t kHandleStep = 4;

struct Window {
  RECT rect;
  int pixelFormat = 0;
};

struct Subscription {
  int id;
  // Shared so that publish can hold on to a subscriber that is removed while it is being called.
  std::shared_ptr<const WindowSubscriber> subscriber;
};

// Where both locks are needed, `publishing` is taken before `mutex`; the other order could
// deadlock. `mutex` is not recursive, so code holding it must not call the public functions.
struct State {
  std::mutex mutex;
  // Held while a change is made and published, so that subscribers hear of
  // changes in the order they were made; recursive so that a subscriber may
  // change windows itself.
  std::recursive_mutex publishing;
  std::map<HWND, Window> windows;
  std::vector<HWND> stack;  // top first; the desktop is not in it
  std::map<HDC, HWND> dcs;
  std::vector<Subscription> subscriptions;
  std::uintptr_t nextWindow = 0;
  std::uintptr_t nextDc = 0;
  int nextSubscription = 1;
  HWND desktop = nullptr;

  State() { reset(); }

  // Outside the constructor the caller holds `mutex`. The handle counters run on, so a handle from
  // before the reset does not come to name a new window.
  void reset() {
    windows.clear();
    stack.clear();
    dcs.clear();
    subscriptions.clear();
    // The desktop keeps its handle across resets; only its record is made anew below, with the
    // default size and no pixel format.
    if (desktop == nullptr) desktop = newWindowHandle();
    windows[desktop] = Window{RECT{0, 0, kDefaultScreenWidth, kDefaultScreenHeight}};
  }

  HWND newWindowHandle() { return reinterpret_cast<HWND>(kWindowBase + kHandleStep * ++nextWindow); }
  HDC newDcHandle() { return reinterpret_cast<HDC>(kDcBase + kHandleStep * ++nextDc); }

  // The pointer is good only while the caller holds `mutex` and the window is not erased.
  Window* find(HWND window) {
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : &it->second;
  }
};

State& state() {
  static State& instance = *new State;
  return instance;
}

// The rectangle (x, y, x + width, y + height) when it is one.
bool makeRect(int x, int y, int width, int height, RECT& rect) {
  if (width < 0 || height < 0) return false;
  // Added in 64 bits, since x = 2147483647 with width 1 would overflow an int; here it gives
  // 2147483648 and is refused. A negative x or y is fine.
  std::int64_t right = std::int64_t{x} + width;
  std::int64_t bottom = std::int64_t{y} + height;
  if (right > INT32_MAX || bottom > INT32_MAX) return false;
  rect = RECT{x, y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
  return true;
}

// Tells every subscriber; the caller holds `publishing` but not `mutex`.
void publish(const WindowEvent& event) {
  // The display driver's window objects hear of it first.
  detail::kernelWindowEvent(event);
  State& s = state();
  std::vector<std::shared_ptr<const WindowSubscriber>> subscribers;
  {
    std::lock_guard lock(s.mutex);
    // The list is copied so that no subscriber runs under `mutex`. One that is added during an
    // event hears from the next event on, and one that is removed may still get the current one.
    for (const Subscription& subscription : s.subscriptions) subscribers.push_back(subscription.subscriber);
  }
  for (const auto& subscriber : subscribers) (*subscriber)(event);
}

}  // namespace

HWND createWindow(int x, int y, int width, int height) {
  RECT rect;
  if (!makeRect(x, y, width, height, rect)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  State& s = state();
  // Held until publish returns, so another thread's change cannot be announced before this one.
  std::lock_guard publishing(s.publishing);
  HWND window;
  {
    std::lock_guard lock(s.mutex);
    window = s.newWindowHandle();
    s.windows[window] = Window{rect};
    // A new window starts on top of the others.
    s.stack.insert(s.stack.begin(), window);
  }
  publish(WindowEvent{WindowChange::Created, window, rect, rect});
  return window;
}

namespace {

// Changes a window other than the desktop under the window system's lock,
// then tells the listeners: `change` alters the record and the stack and
// gives back the rectangle the window had before.
template <class Change>
BOOL changeWindow(HWND window, WindowChange kind, Change&& change) {
  State& s = state();
  std::lock_guard publishing(s.publishing);
  RECT before;
  RECT after;
  {
    std::lock_guard lock(s.mutex);
    Window* record = s.find(window);
    // The desktop cannot be moved, raised or destroyed through here; it fails like an unknown
    // handle.
    if (record == nullptr || window == s.desktop) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Both rectangles are copied out because the record may be erased, and the event is sent after
    // the lock is gone.
    before = record->rect;
    change(s, *record);
    after = kind == WindowChange::Destroyed ? before : record->rect;
    if (kind == WindowChange::Destroyed) s.windows.erase(window);
  }
  publish(WindowEvent{kind, window, before, after});
  return TRUE;
}

}  // namespace

BOOL destroyWindow(HWND window) {
  return changeWindow(window, WindowChange::Destroyed, [window](State& s, Window&) {
    std::erase(s.stack, window);
    // Device contexts die with their window, so windowOfDc gives null for them afterwards.
    std::erase_if(s.dcs, [window](const auto& dc) { return dc.second == window; });
  });
}

BOOL moveWindow(HWND window, int x, int y, int width, int height) {
  RECT rect;
  if (!makeRect(x, y, width, height, rect)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return changeWindow(window, WindowChange::Moved, [rect](State&, Window& record) { record.rect = rect; });
}

BOOL raiseWindow(HWND window) {
  return changeWindow(window, WindowChange::Raised, [window](State& s, Window&) {
    // Taking the window out first keeps it from being in the stack twice. Raising the topmost
    // window changes nothing but is still published.
    std::erase(s.stack, window);
    s.stack.insert(s.stack.begin(), window);
  });
}

BOOL windowRect(HWND window, RECT* rect) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const Window* record = s.find(window);
  if (record == nullptr || rect == nullptr) {
    // A bad window is reported ahead of a null rectangle when both are wrong.
    SetLastError(record == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *rect = record->rect;
  return TRUE;
}

std::vector<HWND> stackingOrder() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<HWND> order = s.stack;
  // The desktop lies below everything, so it closes the list, which is therefore never empty.
  order.push_back(s.desktop);
  return order;
}

void setScreenSize(int width, int height) {
  RECT rect;
  // A negative size is ignored without an error code.
  if (!makeRect(0, 0, width, height, rect)) return;
  State& s = state();
  std::lock_guard publishing(s.publishing);
  RECT before;
  HWND desktop;
  {
    std::lock_guard lock(s.mutex);
    desktop = s.desktop;
    // Written directly, since changeWindow refuses the desktop; listeners see a Moved event for
    // the desktop's handle.
    Window& record = s.windows[desktop];
    before = record.rect;
    record.rect = rect;
  }
  publish(WindowEvent{WindowChange::Moved, desktop, before, rect});
}

SIZE screenSize() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const RECT& rect = s.windows[s.desktop].rect;
  // The desktop's corner is at (0, 0), so right and bottom are its width and height.
  return SIZE{rect.right, rect.bottom};
}

int subscribeWindowEvents(WindowSubscriber subscriber) {
  // Real ids start at 1, so 0 can mean that nothing was subscribed.
  if (!subscriber) return 0;
  State& s = state();
  std::lock_guard lock(s.mutex);
  int id = s.nextSubscription++;
  s.subscriptions.push_back(Subscription{id, std::make_shared<const WindowSubscriber>(std::move(subscriber))});
  return id;
}

void unsubscribeWindowEvents(int subscription) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.subscriptions, [subscription](const Subscription& entry) { return entry.id == subscription; });
}

void resetWindowSystem() {
  State& s = state();
  // Waits for a change another thread is still publishing. The reset itself sends no event, and
  // the subscribers are dropped with the rest.
  std::lock_guard publishing(s.publishing);
  std::lock_guard lock(s.mutex);
  s.reset();
}

namespace detail {

HWND windowOfDc(HDC dc) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.dcs.find(dc);
  return it == s.dcs.end() ? nullptr : it->second;
}

int pixelFormatOf(HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const Window* record = s.find(window);
  return record == nullptr ? 0 : record->pixelFormat;
}

bool recordPixelFormat(HWND window, int format) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Window* record = s.find(window);
  if (record == nullptr) return false;
  record->pixelFormat = format;
  return true;
}

bool windowAndAbove(HWND window, RECT& rect, SIZE& screen, std::vector<RECT>& above) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const Window* record = s.find(window);
  const Window* desktop = s.find(s.desktop);
  if (record == nullptr || desktop == nullptr) return false;
  rect = record->rect;
  screen = SIZE{desktop->rect.right, desktop->rect.bottom};
  above.clear();
  for (HWND other : s.stack) {
    // The stack is walked from the top: with A, B, C and the window C, `above` gets A and B. The
    // desktop is never met, so it collects them all.
    if (other == window) break;
    if (const Window* higher = s.find(other)) above.push_back(higher->rect);
  }
  return true;
}

}  // namespace detail
}  // namespace qlp

using qlp::state;

extern "C" {

BOOL GetClientRect(HWND window, LPRECT rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT screen;
  // Called without the lock, which windowRect takes itself. A window at (100, 50, 740, 530) gives
  // (0, 0, 640, 480).
  if (!qlp::windowRect(window, &screen)) return FALSE;
  *rect = RECT{0, 0, screen.right - screen.left, screen.bottom - screen.top};
  return TRUE;
}

HWND GetDesktopWindow() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.desktop;
}

HWND GetForegroundWindow() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // There is no separate focus: the topmost window counts as the foreground one.
  return s.stack.empty() ? s.desktop : s.stack.front();
}

HDC GetDC(HWND window) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (window == nullptr) window = s.desktop;
  if (s.find(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Each call makes a new handle, even for the same window, and it stays in the table until
  // ReleaseDC, the window's end or a reset.
  HDC dc = s.newDcHandle();
  s.dcs[dc] = window;
  return dc;
}

int ReleaseDC(HWND window, HDC dc) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.dcs.find(dc);
  // A null window releases the context whatever it belongs to; a window that is not its owner
  // leaves it alive.
  if (it == s.dcs.end() || (window != nullptr && window != it->second)) return 0;
  s.dcs.erase(it);
  return 1;
}

HWND WindowFromDC(HDC dc) { return qlp::detail::windowOfDc(dc); }

}  // extern "C"
