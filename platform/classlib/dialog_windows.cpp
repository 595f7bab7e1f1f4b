// Dialog windows, their controls and the user's actions on them.
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "qlp/dialog_windows.h"

namespace qlp::ui {
namespace {

// Keeps an in-memory model of dialogs: registered templates, live windows, queued scripts and logs
// of what happened, all in one shared object behind one mutex. A dialog is built from its template
// as a frame plus one child window per control, and messages are direct calls to a window's
// handler. Those calls run with the mutex released, because handlers may call back into these
// functions and the mutex is not recursive. User actions first change a control's stored state,
// then notify the dialog, so its handler reads the new value.
struct Window {
  ControlState state;
  // Shared so that sendMessage can hold its own reference: a handler that destroys its window
  // stays alive until its call returns.
  std::shared_ptr<const MessageHandler> handler;
  void* data = nullptr;
  // In creation order. Every handle here must also be a key of Model::windows, since children()
  // and childById() look it up with at(), which throws on a missing key.
  std::vector<HWND> children;
};

struct Model {
  std::mutex mutex;
  // Holds pointers into the registrant's array, so that array must outlive its registration.
  std::map<std::pair<HMODULE, UINT>, const DialogTemplate*> templates;
  std::map<HWND, Window> windows;
  ULONG_PTR next = 0x5D000004;  // handles of their own
  std::vector<std::vector<Action>> scripts;
  std::vector<DialogRecord> dialogs;
  std::vector<FillRecord> fills;
  std::vector<HelpRecord> help;

  // The caller must hold the mutex. An unknown parent does not stop the window being stored; it is
  // just in nobody's child list. An empty handler leaves the pointer null, which sendMessage
  // answers with 0.
  HWND add(ControlState state, MessageHandler handler) {
    auto handle = reinterpret_cast<HWND>(next);
    next += 4;
    state.handle = handle;
    Window window;
    window.state = std::move(state);
    if (handler) window.handler = std::make_shared<const MessageHandler>(std::move(handler));
    // Reads the parent from window.state, as the parameter has been moved from by now.
    if (auto parent = windows.find(window.state.parent); parent != windows.end()) {
      parent->second.children.push_back(handle);
    }
    windows.emplace(handle, std::move(window));
    return handle;
  }
};

Model& model() {
  // Allocated once and not deleted, so calls made while other static objects are being destroyed
  // still find a live model.
  static Model& m = *new Model;
  return m;
}

// Horizontal units are quarters of the base width, vertical ones eighths of the base height.
// Multiplying first keeps the fraction: 6 horizontal units give one and a half base widths, where
// dividing first would give one.
RECT toPixels(const RECT& units) {
  return RECT{units.left * kBaseUnitX / 4, units.top * kBaseUnitY / 8, units.right * kBaseUnitX / 4,
              units.bottom * kBaseUnitY / 8};
}

std::string withoutAccelerator(const std::string& text) {
  std::string plain;
  for (char c : text) {
    if (c != '&') plain += c;
  }
  return plain;
}

bool sameText(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // The casts matter: tolower is undefined for a negative char other than EOF, which bytes above
    // 127 can be.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

LPARAM handleParam(HWND window) { return reinterpret_cast<LPARAM>(window); }

}  // namespace

void registerDialogTemplates(HMODULE module, std::span<const DialogTemplate> templates) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  // A new registration replaces the module's whole set, so ids absent from the new span are no
  // longer found.
  std::erase_if(m.templates, [module](const auto& entry) { return entry.first.first == module; });
  for (const DialogTemplate& dialog : templates) m.templates[{module, dialog.id}] = &dialog;
}

const DialogTemplate* findDialogTemplate(HMODULE module, UINT id) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  auto it = m.templates.find({module, id});
  return it == m.templates.end() ? nullptr : it->second;
}

HWND createDialog(HMODULE module, UINT templateId, HWND parent, MessageHandler handler, LPARAM param) {
  // Looked up before the block below takes the mutex, because findDialogTemplate locks it too.
  const DialogTemplate* dialog = findDialogTemplate(module, templateId);
  if (dialog == nullptr) return nullptr;
  HWND window = nullptr;
  {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    ControlState frame;
    frame.parent = parent;
    frame.kind = ControlKind::Window;
    frame.dialog = templateId;
    frame.text = dialog->caption != nullptr ? dialog->caption : "";
    // The frame goes in first: its handle is the parent through which add() links each control.
    window = m.add(std::move(frame), std::move(handler));
    for (const ControlTemplate& control : dialog->controls) {
      ControlState state;
      state.parent = window;
      state.id = control.id;
      state.kind = control.kind;
      state.dialog = templateId;
      state.text = control.text != nullptr ? control.text : "";
      state.style = control.style;
      state.visible = control.visible;
      state.enabled = control.enabled;
      state.bitmap = control.bitmap;
      state.rect = toPixels(control.rect);
      if (control.id != -1) {
        // Packs the top bit, 15 bits of template id and 16 bits of control id. Template 0x66 with
        // control 0x3E9 gives 0x806603E9. Controls with id -1 keep the default context.
        state.helpContext = 0x80000000u | (templateId & 0x7FFFu) << 16 | (static_cast<DWORD>(control.id) & 0xFFFFu);
      }
      m.add(std::move(state), {});
    }
  }
  // The controls already exist here, so the handler can find them during WM_CREATE. Returning -1
  // refuses the dialog; the handler then still gets WM_DESTROY through destroyWindow.
  if (sendMessage(window, WM_CREATE, 0, param) == -1) {
    destroyWindow(window);
    return nullptr;
  }
  sendMessage(window, WM_INITDIALOG, 0, param);
  return window;
}

HWND createWindow(HWND parent, int id, ControlKind kind, DWORD style, const char* text, MessageHandler handler) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  // A null parent makes a top-level window, while a handle that is not in the model is refused.
  if (parent != nullptr && !m.windows.contains(parent)) return nullptr;
  ControlState state;
  state.parent = parent;
  state.id = id;
  state.kind = kind;
  state.style = style;
  state.visible = (style & WS_VISIBLE) != 0;
  state.text = text != nullptr ? text : "";
  return m.add(std::move(state), std::move(handler));
}

bool destroyWindow(HWND window) {
  std::vector<HWND> children;
  {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    auto it = m.windows.find(window);
    if (it == m.windows.end()) return false;
    // A copy, because each child's destruction erases it from the parent's own list.
    children = it->second.children;
  }
  for (HWND child : children) destroyWindow(child);
  // Sent after the children are gone but while this window is still in the map, so its handler can
  // still read its state and data.
  sendMessage(window, WM_DESTROY, 0, 0);
  Model& m = model();
  std::lock_guard lock(m.mutex);
  // Searched again, since the handler ran unlocked and may have destroyed the window itself; the
  // result is then false.
  auto it = m.windows.find(window);
  if (it == m.windows.end()) return false;
  if (auto parent = m.windows.find(it->second.state.parent); parent != m.windows.end()) {
    std::erase(parent->second.children, window);
  }
  m.windows.erase(it);
  return true;
}

bool isWindow(HWND window) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  return m.windows.contains(window);
}

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<const MessageHandler> handler;
  {
    Model& m = model();
    std::lock_guard lock(m.mutex);
    auto it = m.windows.find(window);
    if (it == m.windows.end()) return 0;
    handler = it->second.handler;
  }
  return handler ? (*handler)(window, message, wParam, lParam) : 0;
}

std::optional<ControlState> windowState(HWND window) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  auto it = m.windows.find(window);
  if (it == m.windows.end()) return std::nullopt;
  return it->second.state;
}

// The change runs on the live state with the mutex held, so it must not call anything here that
// locks, or it deadlocks. Changing the parent field would not move the window between child lists.
bool updateWindow(HWND window, const std::function<void(ControlState&)>& change) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  auto it = m.windows.find(window);
  if (it == m.windows.end()) return false;
  change(it->second.state);
  return true;
}

std::vector<ControlState> children(HWND window) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  std::vector<ControlState> states;
  auto it = m.windows.find(window);
  if (it == m.windows.end()) return states;
  for (HWND child : it->second.children) states.push_back(m.windows.at(child).state);
  return states;
}

HWND childById(HWND window, int id) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  auto it = m.windows.find(window);
  if (it == m.windows.end()) return nullptr;
  for (HWND child : it->second.children) {
    if (m.windows.at(child).state.id == id) return child;
  }
  return nullptr;
}

// Only the pointer is kept; destroying the window does not free what it points to.
void setWindowData(HWND window, void* data) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  if (auto it = m.windows.find(window); it != m.windows.end()) it->second.data = data;
}

void* windowData(HWND window) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  auto it = m.windows.find(window);
  return it == m.windows.end() ? nullptr : it->second.data;
}

// Ids are tried over all controls before any caption, so "5" finds control 5 even if an earlier
// control is captioned "5". Captions match without case or ampersands: "ok" finds "&OK".
HWND findControl(HWND dialog, const std::string& name) {
  const std::vector<ControlState> controls = children(dialog);
  for (const ControlState& control : controls) {
    if (control.id != -1 && std::to_string(control.id) == name) return control.handle;
  }
  for (const ControlState& control : controls) {
    if (control.id != -1 && !control.text.empty() && sameText(withoutAccelerator(control.text), name)) {
      return control.handle;
    }
  }
  return nullptr;
}

bool act(HWND dialog, const Action& action) {
  HWND control = childById(dialog, action.control);
  // Typing into control 0 means the first edit control that is not read-only.
  if (action.kind == Action::Kind::Type && action.control == 0) {
    for (const ControlState& child : children(dialog)) {
      if (child.kind == ControlKind::Edit && (child.style & ES_READONLY) == 0) {
        control = child.handle;
        break;
      }
    }
  }
  // A snapshot from before the action, so the comparisons below see the old values. If no control
  // was found the handle is null, which matches no window, and the action fails.
  std::optional<ControlState> state = windowState(control);
  if (!state || !state->visible || !state->enabled) return false;
  const auto id = static_cast<WORD>(state->id);
  auto notify = [&](WORD code) { sendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, code), handleParam(control)); };
  switch (action.kind) {
    case Action::Kind::Click:
      if (state->kind == ControlKind::CheckBox) {
        // Any state other than checked becomes checked.
        updateWindow(control, [](ControlState& s) { s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; });
      } else if (state->kind != ControlKind::PushButton) {
        return false;
      }
      notify(BN_CLICKED);
      return true;
    case Action::Kind::Check:
      if (state->kind != ControlKind::CheckBox) return false;
      // A box already in the wanted state succeeds without a notification.
      if ((state->check == BST_CHECKED) != (action.value != 0)) {
        updateWindow(control, [&](ControlState& s) { s.check = action.value != 0 ? BST_CHECKED : BST_UNCHECKED; });
        notify(BN_CLICKED);
      }
      return true;
    case Action::Kind::Select: {
      if (state->kind != ControlKind::ListBox) return false;
      auto entry = std::find(state->entries.begin(), state->entries.end(), action.text);
      if (entry == state->entries.end()) return false;
      const int index = static_cast<int>(entry - state->entries.begin());
      updateWindow(control, [index](ControlState& s) { s.selection = index; });
      if ((state->style & LBS_NOTIFY) != 0) notify(LBN_SELCHANGE);
      return true;
    }
    case Action::Kind::Slide: {
      if (state->kind != ControlKind::Trackbar) return false;
      // Needs rangeMin no greater than rangeMax. With a range of 0 to 10, a value of 15 is stored
      // as 10.
      const int position = std::clamp(action.value, state->rangeMin, state->rangeMax);
      updateWindow(control, [position](ControlState& s) { s.position = position; });
      // The message carries only the low 16 bits of the position; the full value is in the
      // control's state.
      sendMessage(dialog, WM_VSCROLL, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(position)), handleParam(control));
      return true;
    }
    case Action::Kind::Type:
      if (state->kind != ControlKind::Edit || (state->style & ES_READONLY) != 0) return false;
      // Replaces the whole text rather than appending to it.
      updateWindow(control, [&](ControlState& s) { s.text = action.text; });
      notify(EN_CHANGE);
      return true;
    case Action::Kind::Help: {
      if (state->id == -1) return false;
      // Lives on the stack, so the handler may use the pointer only during the call.
      HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, state->id, control, state->helpContext, POINT{0, 0}};
      sendMessage(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      return true;
    }
  }
  return false;
}

void queueDialogScript(std::vector<Action> steps) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  m.scripts.push_back(std::move(steps));
}

// Scripts come out in the order they were queued. An empty script is still returned as a value,
// distinct from nullopt for no script at all.
std::optional<std::vector<Action>> takeDialogScript() {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  if (m.scripts.empty()) return std::nullopt;
  std::vector<Action> steps = std::move(m.scripts.front());
  m.scripts.erase(m.scripts.begin());
  return steps;
}

void clearDialogScripts() {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  m.scripts.clear();
}

void recordDialog(DialogRecord record) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  m.dialogs.push_back(std::move(record));
}

std::vector<DialogRecord> dialogRecords() {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  // Returns a copy, so the caller can walk it without the lock while more records arrive.
  return m.dialogs;
}

void recordFill(FillRecord fill) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  m.fills.push_back(fill);
}

std::vector<FillRecord> fills() {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  return m.fills;
}

void recordHelp(HelpRecord help) {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  m.help.push_back(std::move(help));
}

std::vector<HelpRecord> helpCalls() {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  return m.help;
}

// Windows vanish without WM_DESTROY. Templates stay registered and the handle counter runs on, so
// a handle from before the reset does not match a newly made window.
void resetDialogs() {
  Model& m = model();
  std::lock_guard lock(m.mutex);
  m.windows.clear();
  m.scripts.clear();
  m.dialogs.clear();
  m.fills.clear();
  m.help.clear();
}

}  // namespace qlp::ui
