// Window objects: the display driver's records of windows, their visible
// client regions and the notices of their changes, all under the device
// lock.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>

#include "qlp/drawing_objects.h"
#include "qlp/kernel_display.h"
#include "kernel/kept_room.h"
#include "user/window_system_internal.h"
#include "win32/user32.h"
#include "win32k/win32k_internal.h"

namespace qlp {
namespace win32k {
namespace {

using Region = std::vector<RECTL>;

struct WindowObject {
  WNDOBJ object{};  // first: a WNDOBJ* is the record's address
  Device* device = nullptr;
  HWND window = nullptr;
  WNDOBJCHANGEPROC callback = nullptr;
  FLONG wanted = 0;
  int pixelFormat = 0;
  Region told;  // the visible region last told
  bool toldOnce = false;
  RectEnumeration enumerated;  // what WNDOBJ_bEnum hands out
};

struct State {
  std::mutex mutex;
  std::map<HWND, std::unique_ptr<WindowObject>> objects;
  std::map<HWND, Region> regions;  // set by tests
};

State& state() {
  static State& s = *new State;
  return s;
}

thread_local std::vector<WindowObject*>* t_created = nullptr;
thread_local std::vector<WindowObject*> t_createdList;

bool empty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

RECTL rectl(const RECT& r) { return RECTL{r.left, r.top, r.right, r.bottom}; }

bool misses(const RECTL& cut, const RECTL& r) {
  return cut.left >= r.right || cut.right <= r.left || cut.top >= r.bottom || cut.bottom <= r.top;
}

// The parts of `region` outside `cut`.
Region subtract(const Region& region, const RECTL& cut) {
  Region out;
  for (const RECTL& r : region) {
    if (misses(cut, r)) {
      out.push_back(r);
      continue;
    }
    const LONG top = std::max(r.top, cut.top);
    const LONG bottom = std::min(r.bottom, cut.bottom);
    const RECTL pieces[] = {
        {r.left, r.top, r.right, top},
        {r.left, bottom, r.right, r.bottom},
        {r.left, top, std::max(r.left, cut.left), bottom},
        {std::min(r.right, cut.right), top, r.right, bottom},
    };
    for (const RECTL& piece : pieces) {
      if (!empty(piece)) out.push_back(piece);
    }
  }
  return out;
}

// `region` less `cut`, in place; a region the cut misses stays as it is
// (every window event works out the region of every window, and most
// windows above one lie apart from it).
void cutOut(Region& region, const RECTL& cut) {
  if (std::all_of(region.begin(), region.end(), [&](const RECTL& r) { return misses(cut, r); })) return;
  region = subtract(region, cut);
}

Region subtract(Region region, const Region& cuts) {
  for (const RECTL& cut : cuts) cutOut(region, cut);
  return region;
}

void sortRegion(Region& region) {
  std::sort(region.begin(), region.end(), [](const RECTL& a, const RECTL& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
}

bool sameRects(const Region& a, const Region& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const RECTL& x, const RECTL& y) {
    return x.left == y.left && x.top == y.top && x.right == y.right && x.bottom == y.bottom;
  });
}

// The same rectangles cover the same area, whatever they would give cut
// from each other.
bool sameArea(const Region& a, const Region& b) {
  return sameRects(a, b) || (subtract(a, b).empty() && subtract(b, a).empty());
}

// The client rectangle on the screen, minus the windows above, or the
// region a test set.
Region visibleRegion(HWND window) {
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (auto it = s.regions.find(window); it != s.regions.end()) return it->second;
  }
  // Every window event works out the region of every window: the windows
  // above are read in one look, into room the thread keeps from call to
  // call (room of its own once the thread's objects are gone, in a step of
  // the program's exit that runs after them).
  std::vector<RECT> own;
  std::vector<RECT>* above = qlp::kernel::KeptRoom<std::vector<RECT>>::get();
  if (above == nullptr) above = &own;
  RECT client;
  SIZE screen;
  if (!detail::windowAndAbove(window, client, screen, *above)) return {};
  RECTL visible{std::max<LONG>(client.left, 0), std::max<LONG>(client.top, 0), std::min(client.right, screen.cx),
                std::min(client.bottom, screen.cy)};
  if (empty(visible)) return {};
  Region region{visible};
  for (const RECT& r : *above) cutOut(region, rectl(r));
  sortRegion(region);
  return region;
}

// Puts a region into the object's clip record and enumeration.
void present(WindowObject& record, Region region) {
  sortRegion(region);
  CLIPOBJ& clip = record.object.coClient;
  ++clip.iUniq;
  if (region.empty()) {
    clip.rclBounds = RECTL{0, 0, 0, 0};
    clip.iDComplexity = DC_RECT;
  } else {
    RECTL bounds = region.front();
    for (const RECTL& r : region) {
      bounds.left = std::min(bounds.left, r.left);
      bounds.top = std::min(bounds.top, r.top);
      bounds.right = std::max(bounds.right, r.right);
      bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
    clip.rclBounds = bounds;
    clip.iDComplexity = region.size() == 1 ? DC_RECT : DC_COMPLEX;
  }
  clip.iFComplexity = clip.iDComplexity;
  record.enumerated.rects = std::move(region);
  record.enumerated.next = 0;
}

// Tells a window object its new region: the exposed delta first (when
// asked for and not empty), then the client region.
void tell(WindowObject& record, bool withDelta) {
  Region visible = visibleRegion(record.window);
  RECT client{};
  windowRect(record.window, &client);
  record.object.rclClient = rectl(client);
  if (withDelta && (record.wanted & WO_RGN_CLIENT_DELTA) != 0) {
    Region exposed = subtract(visible, record.told);
    if (!exposed.empty()) {
      present(record, exposed);
      record.callback(&record.object, WOC_RGN_CLIENT_DELTA);
    }
  }
  present(record, visible);
  record.told = std::move(visible);
  record.toldOnce = true;
  if ((record.wanted & WO_RGN_CLIENT) != 0) record.callback(&record.object, WOC_RGN_CLIENT);
}

// Tells a window object the part of the screen it no longer shows (it
// moved, shrank or was covered), when asked for and not empty: the surface
// delta, which the driver gives back to GDI.
void tellVacated(WindowObject& record) {
  if (!record.toldOnce || (record.wanted & WO_RGN_SURFACE_DELTA) == 0) return;
  Region vacated = subtract(record.told, visibleRegion(record.window));
  if (vacated.empty()) return;
  RECT client{};
  windowRect(record.window, &client);
  record.object.rclClient = rectl(client);
  present(record, std::move(vacated));
  record.callback(&record.object, WOC_RGN_SURFACE_DELTA);
}

WindowObject* recordOf(WNDOBJ* object) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& [window, record] : s.objects) {
    if (&record->object == object) return record.get();
  }
  return nullptr;
}

std::vector<WindowObject*> allRecords() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<WindowObject*> records;
  for (auto& [window, record] : s.objects) records.push_back(record.get());
  return records;
}

}  // namespace

WNDOBJ* windowObjectFor(HWND window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.objects.find(window);
  return it == s.objects.end() ? nullptr : &it->second->object;
}

void beginCollectingCreated() {
  t_createdList.clear();
  t_created = &t_createdList;
}

void tellCreated() {
  t_created = nullptr;
  std::vector<WindowObject*> created;
  created.swap(t_createdList);
  for (WindowObject* record : created) {
    if (recordOf(&record->object) == record) tell(*record, false);
  }
}

void onWindowEvent(const WindowEvent& event) {
  Device* device = runningDevice();
  if (device == nullptr) return;
  DeviceLock lock(*device);
  if (event.change == WindowChange::Destroyed) {
    std::unique_ptr<WindowObject> gone;
    {
      State& s = state();
      std::lock_guard guard(s.mutex);
      s.regions.erase(event.window);
      if (auto it = s.objects.find(event.window); it != s.objects.end()) {
        gone = std::move(it->second);
        s.objects.erase(it);
      }
    }
    if (gone != nullptr) gone->callback(&gone->object, WOC_DELETE);
  }
  // Every vacated area first, so that a window's new region is never
  // given back to GDI by another window's notice.
  std::vector<WindowObject*> changed;
  for (WindowObject* record : allRecords()) {
    const bool moved = event.change == WindowChange::Moved && record->window == event.window;
    if (moved || !record->toldOnce || !sameArea(visibleRegion(record->window), record->told)) {
      changed.push_back(record);
    }
  }
  for (WindowObject* record : changed) tellVacated(*record);
  for (WindowObject* record : changed) tell(*record, true);
}

void dropWindowObjects() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.objects.clear();
  s.regions.clear();
}

}  // namespace win32k

namespace detail {
void kernelWindowEvent(const WindowEvent& event) { win32k::onWindowEvent(event); }
}  // namespace detail

WNDOBJ* windowObjectOf(HWND window) { return win32k::windowObjectFor(window); }

void setWindowRegion(HWND window, const std::vector<RECT>* region) {
  using namespace win32k;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (region == nullptr) {
      s.regions.erase(window);
    } else {
      Region mine;
      for (const RECT& r : *region) {
        if (!empty(rectl(r))) mine.push_back(rectl(r));
      }
      s.regions[window] = std::move(mine);
    }
  }
  Device* device = runningDevice();
  if (device == nullptr) return;
  DeviceLock lock(*device);
  State& s = state();
  WindowObject* record = nullptr;
  {
    std::lock_guard guard(s.mutex);
    if (auto it = s.objects.find(window); it != s.objects.end()) record = it->second.get();
  }
  if (record == nullptr) return;
  tellVacated(*record);
  tell(*record, true);
}

namespace win32k {

void rebindWindowObjects(const Device& device, SURFOBJ* primary) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& [window, record] : s.objects) {
    if (record->device == &device) record->object.psoOwner = primary;
  }
}

}  // namespace win32k
}  // namespace qlp

using qlp::win32k::state;

extern "C" {

WNDOBJ* EngCreateWnd(SURFOBJ* so, HWND window, WNDOBJCHANGEPROC callback, FLONG wanted, int pixelFormat) {
  using namespace qlp::win32k;
  if (so == nullptr || callback == nullptr) return nullptr;
  Device* device = deviceOf(so->hdev);
  RECT client;
  if (device == nullptr || !qlp::windowRect(window, &client)) return nullptr;
  auto record = std::make_unique<WindowObject>();
  record->device = device;
  record->window = window;
  record->callback = callback;
  record->wanted = wanted;
  record->pixelFormat = pixelFormat;
  record->object.psoOwner = so;
  record->object.rclClient = rectl(client);
  present(*record, visibleRegion(window));
  WindowObject* made = record.get();
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.objects.count(window) != 0) return WNDOBJ_ALREADY_EXISTS;
    s.objects[window] = std::move(record);
  }
  if (t_created != nullptr) t_created->push_back(made);
  return &made->object;
}

void EngDeleteWnd(WNDOBJ* object) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.objects, [object](const auto& entry) { return &entry.second->object == object; });
}

void WNDOBJ_vSetConsumer(WNDOBJ* object, PVOID consumer) {
  if (qlp::win32k::recordOf(object) != nullptr) object->pvConsumer = consumer;
}

ULONG WNDOBJ_cEnumStart(WNDOBJ* object, ULONG, ULONG direction, ULONG) {
  qlp::win32k::WindowObject* record = qlp::win32k::recordOf(object);
  if (record == nullptr) return 0;
  record->enumerated.start(direction);
  return static_cast<ULONG>(record->enumerated.rects.size());
}

BOOL WNDOBJ_bEnum(WNDOBJ* object, ULONG bytes, ULONG* out) {
  qlp::win32k::WindowObject* record = qlp::win32k::recordOf(object);
  return record == nullptr ? FALSE : record->enumerated.fill(bytes, out);
}

}  // extern "C"
