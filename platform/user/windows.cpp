// Window classes, windows owned by threads, per-thread message queues, sent
// messages and the update region.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qlp/messages.h"
#include "qlp/window_system.h"
#include "user/user_internal.h"
#include "win32/kernel32.h"
#include "win32/messages.h"
#include "win32/user32.h"

namespace qlp::user {
namespace {

// Builds message handling on top of the plain window system: a class supplies the procedure, the
// creating thread owns the window, and that thread's queue carries its posted and sent messages.
// Position and stacking stay in the lower layer under the same handle, while this one keeps the
// style, parent, extra data and update rectangle. One mutex that is not recursive guards classes,
// windows and queues. It is released before a window procedure or the lower layer's create, move
// and destroy calls run, since those may call back in. Painting is not queued: GetMessageA makes
// WM_PAINT up from the update rectangle when nothing else is waiting.
std::string lower(LPCSTR text) {
  std::string s = text != nullptr ? text : "";
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

struct ClassRecord {
  WNDCLASSA record;
  // Holds the text that record.lpszClassName points to, so the caller's string may go away after
  // registration.
  std::string name;
};

struct WindowRecord {
  HWND handle = nullptr;
  WNDPROC proc = nullptr;
  // The creating thread: its queue gets the window's messages, and it alone may destroy the
  // window.
  DWORD thread = 0;
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  LONG_PTR id = 0;
  // One whole slot for every four bytes asked for in cbWndExtra, addressed by byte offset.
  std::vector<LONG_PTR> extra;
  RECT update{};  // empty when nothing needs painting
  bool erase = false;
  // Set once DestroyWindow has begun, so that a second call from within WM_DESTROY fails instead
  // of recursing.
  bool destroying = false;
};

// A message sent to another thread's window, waiting to be served.
struct Sent {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // Stays 0 when the window goes away before the message is served.
  LRESULT result = 0;
  bool done = false;
};

struct Queue {
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<Sent>> sent;
  // A flag and not a queued message, so that WM_QUIT comes after the posted messages that match.
  bool quit = false;
  int quitCode = 0;
  std::condition_variable wake;
};

struct State {
  std::mutex mutex;
  std::condition_variable served;  // a sent message was answered
  std::map<std::string, ClassRecord> classes;
  std::map<HWND, WindowRecord> windows;
  // Entries are not removed, so a Queue reference stays good while its thread waits with the mutex
  // released.
  std::map<DWORD, std::unique_ptr<Queue>> queues;
  bool paintHeld = false;

  WindowRecord* find(HWND window) {
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : &it->second;
  }
  // Makes the queue on first use, so a thread can be posted to before it has asked for any
  // message. The caller holds the mutex.
  Queue& queue(DWORD thread) {
    auto& q = queues[thread];
    if (!q) q = std::make_unique<Queue>();
    return *q;
  }
};

State& state() {
  static State& instance = *new State;
  return instance;
}

bool emptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT unite(const RECT& a, const RECT& b) {
  // An empty rectangle must not take part: the RECT{} of a clean window would stretch the result
  // to (0, 0).
  if (emptyRect(a)) return b;
  if (emptyRect(b)) return a;
  // The result is the bounding box, gaps included: (0, 0, 10, 10) and (20, 20, 30, 30) give (0, 0,
  // 30, 30).
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

RECT clientRect(HWND window) {
  // Stays empty when the window is unknown.
  RECT r{};
  GetClientRect(window, &r);
  return r;
}

// The screen rectangle of a window placed at (x, y) in its parent.
bool screenPlace(HWND parent, int& x, int& y) {
  if (parent == nullptr) return true;
  RECT parentRect;
  if (!windowRect(parent, &parentRect)) return false;
  // With the parent at (100, 50), a child placed at (10, 20) lands at (110, 70).
  x += parentRect.left;
  y += parentRect.top;
  return true;
}

LRESULT callProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    WindowRecord* record = s.find(window);
    if (record == nullptr) return 0;
    // Only the pointer is taken under the lock. The procedure runs without it, because it will
    // usually call back into these functions.
    proc = record->proc;
  }
  return proc(window, message, wParam, lParam);
}

// Answers every sent message waiting on the window with 0.
void failSentTo(State& s, HWND window) {
  // The caller holds the mutex and has already erased the window, so nothing new can be queued for
  // it afterwards.
  for (auto& [thread, queue] : s.queues) {
    std::erase_if(queue->sent, [window](const std::shared_ptr<Sent>& sent) {
      if (sent->window != window) return false;
      // Frees the sender waiting in SendMessageA; it wakes at the notify below and returns the
      // untouched result, 0.
      sent->done = true;
      return true;
    });
    // Posted messages have nobody waiting on them and are simply dropped.
    std::erase_if(queue->posted, [window](const MSG& m) { return m.hwnd == window; });
  }
  s.served.notify_all();
}

}  // namespace

bool isMessageWindow(HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.find(window) != nullptr;
}

}  // namespace qlp::user

namespace qlp {

void holdPaintMessages(bool hold) {
  user::State& s = user::state();
  std::lock_guard lock(s.mutex);
  s.paintHeld = hold;
  // Threads asleep in GetMessageA must look again, or windows that became dirty during the hold
  // would stay unpainted until some other message came.
  for (auto& [thread, queue] : s.queues) queue->wake.notify_all();
}

}  // namespace qlp

using qlp::user::state;
using qlp::user::State;
using qlp::user::WindowRecord;

extern "C" {

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr || windowClass->lpszClassName == nullptr ||
      windowClass->cbWndExtra < 0 || windowClass->cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Class names are matched without regard to ASCII case, so "Main" and "MAIN" are the same class.
  const std::string key = qlp::user::lower(windowClass->lpszClassName);
  if (s.classes.contains(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto& entry = s.classes[key];
  entry.record = *windowClass;
  entry.name = windowClass->lpszClassName;
  // Set after the copy into the map, whose entries do not move, so the pointer holds until the
  // class is unregistered.
  entry.record.lpszClassName = entry.name.c_str();
  return static_cast<ATOM>(0xC000 + s.classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Windows already made from the class go on working, since each one has its own copy of the
  // procedure pointer.
  return s.classes.erase(qlp::user::lower(className)) != 0 ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID) {
  State& s = state();
  WindowRecord record;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.classes.find(qlp::user::lower(className));
    if (it == s.classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    record.proc = it->second.record.lpfnWndProc;
    // Rounded up to whole slots: 5 extra bytes give (5 + 3) / 4 = 2 slots, reached at offsets 0
    // and 4.
    record.extra.assign(static_cast<std::size_t>((it->second.record.cbWndExtra + 3) / 4), 0);
  }
  // Checked after the lock is released, because IsWindow takes the same mutex.
  if ((style & WS_CHILD) != 0 && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Only a child's position is relative to its parent; other windows give screen coordinates even
  // when they have one.
  if (!qlp::user::screenPlace((style & WS_CHILD) != 0 ? parent : nullptr, x, y)) return nullptr;
  HWND window = qlp::createWindow(x, y, width, height);
  if (window == nullptr) return nullptr;
  record.handle = window;
  record.thread = GetCurrentThreadId();
  record.parent = parent;
  record.instance = instance;
  record.style = style;
  // For a child the menu argument carries its id.
  record.id = (style & WS_CHILD) != 0 ? reinterpret_cast<LONG_PTR>(menu) : 0;
  // The whole window starts out dirty, so its first WM_PAINT needs no InvalidateRect.
  record.update = RECT{0, 0, width, height};
  record.erase = true;
  {
    std::lock_guard lock(s.mutex);
    s.queue(record.thread);
    // Must come before WM_CREATE: callProc finds the procedure through this record, and the
    // handler may already use the window.
    s.windows[window] = std::move(record);
  }
  // A procedure that answers -1 refuses the window, which then goes through the normal
  // destruction, WM_DESTROY included.
  if (qlp::user::callProc(window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

BOOL DestroyWindow(HWND window) {
  State& s = state();
  std::vector<HWND> children;
  {
    std::lock_guard lock(s.mutex);
    WindowRecord* record = s.find(window);
    if (record == nullptr || record->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (record->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    record->destroying = true;
  }
  // The record is still in place here, so the handler can read the window's data, and its children
  // still exist.
  qlp::user::callProc(window, WM_DESTROY, 0, 0);
  {
    std::lock_guard lock(s.mutex);
    // Gathered after WM_DESTROY, as the handler may have added or destroyed children, and into a
    // list, because each nested call takes the mutex and erases from this map.
    for (const auto& [handle, record] : s.windows) {
      if (record.parent == window && (record.style & WS_CHILD) != 0) children.push_back(handle);
    }
  }
  for (HWND child : children) DestroyWindow(child);
  {
    std::lock_guard lock(s.mutex);
    s.windows.erase(window);
    qlp::user::failSentTo(s, window);
  }
  // Comes last and without the mutex: it publishes the change, and a subscriber may call back into
  // this layer.
  qlp::destroyWindow(window);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  if (window == nullptr) return FALSE;
  if (qlp::user::isMessageWindow(window)) return TRUE;
  RECT r;
  // The desktop and windows made directly with createWindow have no record here but still count as
  // windows.
  return qlp::windowRect(window, &r);
}

HWND GetParent(HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  WindowRecord* record = s.find(window);
  return record != nullptr ? record->parent : nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  WindowRecord* record = s.find(window);
  if (record == nullptr) return 0;
  if (processId != nullptr) *processId = GetCurrentProcessId();
  return record->thread;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  WindowRecord* record = s.find(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The named fields are tried first; anything else is taken as an offset into the extra data.
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(record->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(record->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(record->parent);
    case GWLP_ID: return record->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(record->style);
    default: break;
  }
  // The sign is tested before the cast, which would turn a negative index into a huge one. With 2
  // slots, 0 and 4 pass, while 2 and 8 fail.
  if (index < 0 || index % 4 != 0 || static_cast<std::size_t>(index / 4) >= record->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return record->extra[static_cast<std::size_t>(index / 4)];
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  WindowRecord* record = s.find(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR* slot = nullptr;
  // Only the id and the extra slots can be set; every other index ends in ERROR_INVALID_INDEX.
  if (index == GWLP_ID) {
    slot = &record->id;
  } else if (index >= 0 && index % 4 == 0 && static_cast<std::size_t>(index / 4) < record->extra.size()) {
    slot = &record->extra[static_cast<std::size_t>(index / 4)];
  }
  if (slot == nullptr) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  const LONG_PTR old = *slot;
  *slot = value;
  return old;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  HWND parent = nullptr;
  bool child = false;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    WindowRecord* record = s.find(window);
    if (record == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    parent = record->parent;
    child = (record->style & WS_CHILD) != 0;
  }
  if (!qlp::user::screenPlace(child ? parent : nullptr, x, y)) return FALSE;
  if (!qlp::moveWindow(window, x, y, width, height)) return FALSE;
  // Done after the move, because InvalidateRect clips to the client area, which must have its new
  // size.
  if (repaint) InvalidateRect(window, nullptr, TRUE);
  // The size is packed into one value: 640 by 480 gives 0x01E00280, the height in the upper half.
  // When another thread owns the window, this waits for its answer.
  SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // With a null window the message goes to the caller's own queue.
  DWORD thread = GetCurrentThreadId();
  if (window != nullptr) {
    WindowRecord* record = s.find(window);
    if (record == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    thread = record->thread;
  }
  qlp::user::Queue& queue = s.queue(thread);
  queue.posted.push_back(MSG{window, message, wParam, lParam, GetTickCount(), POINT{}});
  queue.wake.notify_all();
  return TRUE;
}

BOOL PostThreadMessageA(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  qlp::user::Queue& queue = s.queue(thread);
  queue.posted.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount(), POINT{}});
  queue.wake.notify_all();
  return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  WindowRecord* record = s.find(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (record->thread == GetCurrentThreadId()) {
    // The mutex must be free before the direct call, since callProc locks it again.
    lock.unlock();
    return qlp::user::callProc(window, message, wParam, lParam);
  }
  // Shared between the sender and the queue, so it outlives whichever of them lets go first.
  auto sent = std::make_shared<qlp::user::Sent>(qlp::user::Sent{window, message, wParam, lParam});
  qlp::user::Queue& target = s.queue(record->thread);
  target.sent.push_back(sent);
  target.wake.notify_all();
  // The target may itself be waiting on a message it sent.
  s.served.notify_all();
  // The sender serves messages sent to its own windows while it waits, so
  // that two threads sending to each other do not wait forever.
  qlp::user::Queue& own = s.queue(GetCurrentThreadId());
  while (!sent->done) {
    if (!own.sent.empty()) {
      std::shared_ptr<qlp::user::Sent> inbound = own.sent.front();
      own.sent.pop_front();
      lock.unlock();
      inbound->result = qlp::user::callProc(inbound->window, inbound->message, inbound->wParam, inbound->lParam);
      lock.lock();
      // Set under the lock and only after the result is stored, so a sender that sees `done` also
      // sees the result.
      inbound->done = true;
      s.served.notify_all();
      continue;
    }
    // Gives up the mutex while asleep. `served` is shared by all senders, so waking proves nothing
    // and the loop tests again.
    s.served.wait(lock);
  }
  return sent->result;
}

BOOL GetMessageA(MSG* message, HWND window, UINT first, UINT last) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  const DWORD self = GetCurrentThreadId();
  qlp::user::Queue& queue = s.queue(self);
  auto wanted = [&](const MSG& m) {
    // WM_QUIT passes any filter, so a loop that asks for one window or range can still end.
    if (m.message == WM_QUIT) return true;
    if (window != nullptr && m.hwnd != window) return false;
    // First and last both 0 mean no range; otherwise both ends are included.
    return (first == 0 && last == 0) || (m.message >= first && m.message <= last);
  };
  for (;;) {
    // Sent messages go ahead of posted ones, because their senders are blocked. They are served
    // here and not returned, and the search then starts afresh, as the handler may have changed
    // anything.
    if (!queue.sent.empty()) {
      std::shared_ptr<qlp::user::Sent> sent = queue.sent.front();
      queue.sent.pop_front();
      lock.unlock();
      sent->result = qlp::user::callProc(sent->window, sent->message, sent->wParam, sent->lParam);
      lock.lock();
      sent->done = true;
      s.served.notify_all();
      continue;
    }
    // Takes the oldest posted message that fits; those passed over keep their place.
    auto it = std::find_if(queue.posted.begin(), queue.posted.end(), wanted);
    if (it != queue.posted.end()) {
      *message = *it;
      queue.posted.erase(it);
      return message->message == WM_QUIT ? FALSE : TRUE;
    }
    if (queue.quit) {
      // Cleared so that the quit is reported once and a later message loop on this thread can run.
      queue.quit = false;
      *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), POINT{}};
      return FALSE;
    }
    for (auto& [handle, record] : s.windows) {
      if (s.paintHeld) break;
      // The update rectangle is left as it is, so WM_PAINT comes back at each call until
      // BeginPaint or ValidateRect empties it.
      if (record.thread == self && !qlp::user::emptyRect(record.update) &&
          (window == nullptr || window == handle)) {
        *message = MSG{handle, WM_PAINT, 0, 0, GetTickCount(), POINT{}};
        return TRUE;
      }
    }
    // Posting, sending, quitting, invalidating and changing the paint hold all notify this; a new
    // source of messages has to do so too.
    queue.wake.wait(lock);
  }
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
  // Messages posted to a thread have no window and so no procedure to run.
  if (message == nullptr || message->hwnd == nullptr) return 0;
  return qlp::user::callProc(message->hwnd, message->message, message->wParam, message->lParam);
}

void PostQuitMessage(int exitCode) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  qlp::user::Queue& queue = s.queue(GetCurrentThreadId());
  queue.quit = true;
  queue.quitCode = exitCode;
  queue.wake.notify_all();
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Beginning and ending the paint empties the update rectangle; without that, a window that
      // ignores WM_PAINT would be sent it for ever.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  // Fetched before the lock is taken, so that this layer's mutex is not held while the window
  // system's is.
  const RECT client = qlp::user::clientRect(window);
  State& s = state();
  std::lock_guard lock(s.mutex);
  WindowRecord* record = s.find(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT added = client;
  if (rect != nullptr) {
    // Clipped to the client area: in a 100 by 100 window, (-10, 20, 50, 150) becomes (0, 20, 50,
    // 100).
    added = RECT{std::max(rect->left, client.left), std::max(rect->top, client.top),
                 std::min(rect->right, client.right), std::min(rect->bottom, client.bottom)};
  }
  if (qlp::user::emptyRect(added)) return TRUE;
  record->update = qlp::user::unite(record->update, added);
  // One request to erase holds until the next paint, even if later calls do not ask for it.
  record->erase = record->erase || erase != FALSE;
  s.queue(record->thread).wake.notify_all();
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  WindowRecord* record = s.find(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A bounding rectangle cannot lose a part: only a rectangle that covers it
  // empties it.
  if (rect == nullptr || (rect->left <= record->update.left && rect->top <= record->update.top &&
                          rect->right >= record->update.right && rect->bottom >= record->update.bottom)) {
    record->update = RECT{};
    record->erase = false;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  WindowRecord* record = s.find(window);
  if (record == nullptr) {
    if (rect != nullptr) *rect = RECT{};
    return FALSE;
  }
  // Only reads the rectangle; the window stays dirty, unlike after BeginPaint.
  if (rect != nullptr) *rect = qlp::user::emptyRect(record->update) ? RECT{} : record->update;
  return qlp::user::emptyRect(record->update) ? FALSE : TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  HDC dc = GetDC(window);
  // With no PAINTSTRUCT to fill, the update rectangle is kept and the caller has to release the
  // context itself.
  if (dc == nullptr || paint == nullptr) return dc;
  State& s = state();
  std::lock_guard lock(s.mutex);
  WindowRecord* record = s.find(window);
  *paint = PAINTSTRUCT{};
  paint->hdc = dc;
  if (record != nullptr) {
    paint->rcPaint = record->update;
    paint->fErase = record->erase ? TRUE : FALSE;
    // Emptied as painting begins, so whatever is invalidated while drawing leads to another
    // WM_PAINT.
    record->update = RECT{};
    record->erase = false;
  }
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  // Gives back the context BeginPaint took; the update rectangle was dealt with there.
  if (paint != nullptr && paint->hdc != nullptr) ReleaseDC(window, paint->hdc);
  return TRUE;
}

}  // extern "C"
