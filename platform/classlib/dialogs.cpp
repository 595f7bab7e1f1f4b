// The class library's windows, controls, dialogs and property pages.
#include "classlib/dialogs.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "win32/message_box.h"
#include "win32/modules.h"

namespace {

using qlp::ui::ControlState;

// Wraps window handles in class-library objects whose visible state is kept by qlp::ui in a
// ControlState record per window. Getters read a copy through stateOf, and setters edit the record
// in a callback through change. CDialog::DoModal creates the window, whose messages arrive at
// Dispatch, then plays a prepared script of actions until the dialog ends, and records the outcome
// before it destroys the window. CPropertyPage has no loop of its own: PageProc finds the page
// object behind a window and passes messages on to the same Dispatch.
bool equalFolded(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Orders entries for sorted list boxes without regard to case; a prefix comes before the longer
// string.
bool lessFolded(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// Returns a copy, and a default ControlState when there is no such window, so getters need no
// check of their own.
ControlState stateOf(HWND window) { return qlp::ui::windowState(window).value_or(ControlState{}); }

// Drops the result of the update; a caller that must report success calls updateWindow itself, as
// SetWindowPos does.
void change(HWND window, const std::function<void(ControlState&)>& update) { qlp::ui::updateWindow(window, update); }

// The first entry from after + 1 (wrapping) that matches.
template <class Match>
int findEntry(HWND list, int after, Match match) {
  // Works on a copy of the entries, so the indexes stay consistent for the whole search.
  const std::vector<std::string> entries = stateOf(list).entries;
  const int count = static_cast<int>(entries.size());
  // With 3 entries and after 1, the order is 2, 0, 1: the entry at after is tried last. With after
  // 2, start is 3 and the modulo below wraps it to 0. A negative or too large after starts at the
  // top.
  const int start = after < 0 || after >= count ? 0 : after + 1;
  for (int step = 0; step < count; ++step) {
    const int index = (start + step) % count;
    if (match(entries[static_cast<std::size_t>(index)])) return index;
  }
  return LB_ERR;
}

}  // namespace

// CWnd.

BOOL CWnd::ShowWindow(int command) {
  // Read before the change, because the return value is the earlier visibility and not success.
  const bool was = stateOf(m_hWnd).visible;
  change(m_hWnd, [command](ControlState& s) { s.visible = command != SW_HIDE; });
  return was;
}

BOOL CWnd::EnableWindow(BOOL enable) {
  // The answer is whether the window was disabled before the call, so it must be taken first.
  const bool wasDisabled = !stateOf(m_hWnd).enabled;
  change(m_hWnd, [enable](ControlState& s) { s.enabled = enable != FALSE; });
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return stateOf(m_hWnd).enabled; }
BOOL CWnd::IsWindowVisible() const { return stateOf(m_hWnd).visible; }

void CWnd::SetWindowText(const char* text) {
  // A null text empties the window's text. The selection is left as it was, so it may now lie
  // beyond the end; ReplaceSel allows for that.
  change(m_hWnd, [text](ControlState& s) { s.text = text != nullptr ? text : ""; });
}

std::string CWnd::GetWindowText() const { return stateOf(m_hWnd).text; }

BOOL CWnd::Create(const char* /*className*/, const char* title, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id) {
  m_hWnd = qlp::ui::createWindow(parent != nullptr ? parent->m_hWnd : nullptr, static_cast<int>(id),
                                 qlp::ui::ControlKind::Window, style, title);
  if (m_hWnd == nullptr) return FALSE;
  // The rectangle is not a parameter of createWindow, so it is stored in a second step once the
  // window exists.
  change(m_hWnd, [&rect](ControlState& s) { s.rect = rect; });
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  const bool done = qlp::ui::destroyWindow(m_hWnd);
  // The handle is dropped even when the destruction failed, so this object no longer refers to the
  // window.
  m_hWnd = nullptr;
  return done;
}

BOOL CWnd::SetWindowPos(HWND /*after*/, int x, int y, int cx, int cy, UINT /*flags*/) {
  // Turns a size into corners: x 10 with cx 30 gives left 10 and right 40.
  return qlp::ui::updateWindow(m_hWnd, [=](ControlState& s) { s.rect = RECT{x, y, x + cx, y + cy}; });
}

void CWnd::GetClientRect(RECT* rect) const {
  // Moves the window's rectangle to the origin: (10, 20, 110, 70) becomes (0, 0, 100, 50). No
  // frame or title is taken off.
  const RECT r = stateOf(m_hWnd).rect;
  *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
}

void CWnd::MapDialogRect(RECT* rect) const {
  // Dialog units are quarters of the base width across and eighths of the base height down.
  // Multiplying first keeps the fraction: 7 units at a base of 6 give 42 / 4 = 10, where dividing
  // first would give 6.
  rect->left = rect->left * qlp::ui::kBaseUnitX / 4;
  rect->right = rect->right * qlp::ui::kBaseUnitX / 4;
  rect->top = rect->top * qlp::ui::kBaseUnitY / 8;
  rect->bottom = rect->bottom * qlp::ui::kBaseUnitY / 8;
}

// Nothing is gathered for later: each call sends a WM_PAINT of its own.
void CWnd::Invalidate() { qlp::ui::sendMessage(m_hWnd, WM_PAINT, 0, 0); }

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  return MessageBoxA(m_hWnd, text, caption, type);
}

BOOL CWnd::WinHelp(DWORD_PTR data, UINT command) {
  char path[MAX_PATH] = {};
  std::string file;
  // The help file is named after the module that supplies the resources. When its path cannot be
  // had, the request is still recorded, with an empty file name.
  if (GetModuleFileNameA(m_resources != nullptr ? m_resources : AfxGetResourceHandle(), path, sizeof path) > 0) {
    file = path;
    // Swaps the extension: "tool.exe" becomes "tool.hlp", and a name without a dot just gains
    // ".hlp".
    if (auto dot = file.rfind('.'); dot != std::string::npos) file.erase(dot);
    file += ".hlp";
  }
  qlp::ui::recordHelp({m_hWnd, file, command, data});
  return TRUE;
}

CDC CWnd::GetDC() { return CDC(m_hWnd); }

// Controls.

int CButton::GetCheck() const { return stateOf(m_hWnd).check; }
void CButton::SetCheck(int check) {
  change(m_hWnd, [check](ControlState& s) { s.check = check; });
}

HBITMAP CStatic::SetBitmap(HBITMAP bitmap) {
  // The old number is saved before the change overwrites it, and is turned back into a handle for
  // the caller.
  const int before = stateOf(m_hWnd).bitmap;
  change(m_hWnd, [bitmap](ControlState& s) { s.bitmap = static_cast<int>(reinterpret_cast<ULONG_PTR>(bitmap)); });
  return BitmapOfResource(static_cast<UINT>(before));
}

void CEdit::SetSel(int start, int end) {
  change(m_hWnd, [=](ControlState& s) {
    const int length = static_cast<int>(s.text.size());
    s.selectionStart = std::clamp(start, 0, length);
    // A negative end means the end of the text, so SetSel(0, -1) selects everything.
    s.selectionEnd = end < 0 ? length : std::clamp(end, 0, length);
    // Keeps start at or before end, which ReplaceSel relies on: SetSel(4, 1) on "hello" selects 1
    // to 4.
    if (s.selectionEnd < s.selectionStart) std::swap(s.selectionStart, s.selectionEnd);
  });
}

void CEdit::ReplaceSel(const char* text) {
  const std::string inserted = text != nullptr ? text : "";
  change(m_hWnd, [&inserted](ControlState& s) {
    // Clamped again because the text may have become shorter since the selection was set; replace
    // would throw on a start beyond the end.
    const auto start = static_cast<std::size_t>(std::clamp(s.selectionStart, 0, static_cast<int>(s.text.size())));
    const auto end = static_cast<std::size_t>(std::clamp(s.selectionEnd, static_cast<int>(start),
                                                         static_cast<int>(s.text.size())));
    // With "hello", selection 1 to 3 and "XY", the text becomes "hXYlo" and the selection
    // collapses to 3, just after the insertion. An empty selection makes this a plain insert.
    s.text.replace(start, end - start, inserted);
    s.selectionStart = s.selectionEnd = static_cast<int>(start + inserted.size());
  });
}

void CEdit::Clear() { ReplaceSel(""); }

int CListBox::AddString(const char* text) {
  const std::string entry = text != nullptr ? text : "";
  // Stays LB_ERR when the update does not run.
  int index = LB_ERR;
  change(m_hWnd, [&](ControlState& s) {
    auto at = s.entries.end();
    // The binary search needs the entries already in lessFolded order. An entry equal to existing
    // ones goes after them.
    if ((s.style & LBS_SORT) != 0) at = std::upper_bound(s.entries.begin(), s.entries.end(), entry, lessFolded);
    index = static_cast<int>(s.entries.insert(at, entry) - s.entries.begin());
    // Keeps the same entry selected when one is inserted at or before it: selection 2 with an
    // insertion at 1 becomes 3. No selection is LB_ERR, which is below every index and so stays.
    if (s.selection >= index) ++s.selection;
  });
  return index;
}

// Matches the start of an entry, ignoring case. A null or empty text matches whichever entry is
// tried first.
int CListBox::FindString(int after, const char* text) const {
  const std::string_view prefix = text != nullptr ? text : "";
  return findEntry(m_hWnd, after, [prefix](const std::string& entry) {
    return entry.size() >= prefix.size() && equalFolded(std::string_view(entry).substr(0, prefix.size()), prefix);
  });
}

// The whole entry must match, ignoring case; a null text matches only an empty entry.
int CListBox::FindStringExact(int after, const char* text) const {
  const std::string_view wanted = text != nullptr ? text : "";
  return findEntry(m_hWnd, after, [wanted](const std::string& entry) { return equalFolded(entry, wanted); });
}

int CListBox::SetCurSel(int index) {
  int answer = LB_ERR;
  change(m_hWnd, [&](ControlState& s) {
    if (index >= 0 && index < static_cast<int>(s.entries.size())) {
      s.selection = answer = index;
    } else {
      // An index out of range, -1 included, clears the selection, and the answer stays LB_ERR.
      s.selection = LB_ERR;
    }
  });
  return answer;
}

int CListBox::GetCurSel() const { return stateOf(m_hWnd).selection; }
int CListBox::GetCount() const { return static_cast<int>(stateOf(m_hWnd).entries.size()); }

std::string CListBox::GetText(int index) const {
  // One copy serves both the range check and the read, so they see the same list.
  const ControlState s = stateOf(m_hWnd);
  if (index < 0 || index >= static_cast<int>(s.entries.size())) return {};
  return s.entries[static_cast<std::size_t>(index)];
}

void CListBox::ResetContent() {
  change(m_hWnd, [](ControlState& s) {
    s.entries.clear();
    // Cleared together with the entries, or it would index an entry that is gone.
    s.selection = LB_ERR;
  });
}

void CListBox::SetHorizontalExtent(int pixels) {
  change(m_hWnd, [pixels](ControlState& s) { s.extent = pixels; });
}

void CSliderCtrl::SetRange(int low, int high, BOOL /*redraw*/) {
  change(m_hWnd, [=](ControlState& s) {
    s.rangeMin = low;
    s.rangeMax = high;
    // Pulls the position into the new range. std::clamp is undefined when its bounds are reversed,
    // so the upper bound is raised to at least low: a range of 10 to 5 puts the position at 10.
    s.position = std::clamp(s.position, low, std::max(low, high));
  });
}

void CSliderCtrl::SetPos(int position) {
  change(m_hWnd, [position](ControlState& s) { s.position = std::clamp(position, s.rangeMin, std::max(s.rangeMin, s.rangeMax)); });
}

int CSliderCtrl::GetPos() const { return stateOf(m_hWnd).position; }

// Every character counts as equally wide, so only the length matters and the text is not read.
SIZE CDC::GetTextExtent(const char* /*text*/, int length) const {
  return SIZE{length * qlp::ui::kCharWidth, qlp::ui::kCharHeight};
}

void CDC::FillRect(const RECT* rect, const CBrush* brush) {
  if (rect != nullptr && brush != nullptr) qlp::ui::recordFill({m_window, *rect, brush->m_colour});
}

// CDialog.

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {
  // Settled at construction: a later AfxSetResourceHandle does not change the module of an
  // existing dialog.
  m_resources = parent != nullptr && parent->m_resources != nullptr ? parent->m_resources : AfxGetResourceHandle();
}

CDialog::~CDialog() {
  // Clears the window's pointer only if it is this object, so that messages after the object's end
  // find null and PageProc ignores them.
  if (m_hWnd != nullptr && qlp::ui::windowData(m_hWnd) == this) qlp::ui::setWindowData(m_hWnd, nullptr);
}

void CDialog::EndDialog(int result) {
  // Only marks the end; DoModal sees the mark, leaves its script and destroys the window.
  m_ended = true;
  m_result = result;
}

INT_PTR CDialog::DoModal() {
  // Reset on each run, so the same object can be shown again.
  m_ended = false;
  m_result = IDCANCEL;
  HWND window = qlp::ui::createDialog(
      m_resources, m_templateId, m_parent != nullptr ? m_parent->m_hWnd : nullptr,
      [this](HWND w, UINT message, WPARAM wParam, LPARAM lParam) { return Dispatch(w, message, wParam, lParam); }, 0);
  if (window == nullptr) return -1;
  if (auto steps = qlp::ui::takeDialogScript()) {
    for (const qlp::ui::Action& step : *steps) {
      // Tested before each step, so actions left in the script are not played on a dialog that has
      // ended.
      if (m_ended) break;
      qlp::ui::act(window, step);
    }
  }
  // A dialog still open after the script is cancelled through OnCancel, as if the user had done
  // it. If that does not end it, the next line does, so DoModal returns in any case.
  if (!m_ended) OnCancel();
  if (!m_ended) EndDialog(IDCANCEL);
  // The title and the children must be collected while the window still exists.
  const ControlState frame = stateOf(window);
  qlp::ui::recordDialog({m_templateId, frame.text, m_result, qlp::ui::children(window)});
  qlp::ui::destroyWindow(window);
  m_hWnd = nullptr;
  return m_result;
}

LRESULT CDialog::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // Stored before OnCreate runs, so that the handler can already use the window's methods.
      m_hWnd = window;
      return OnCreate();
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_DESTROY:
      m_hWnd = nullptr;
      return 0;
    case WM_COMMAND: {
      // Handlers are keyed by control id and notification code. One registered for a click on IDOK
      // or IDCANCEL replaces OnOK or OnCancel, because it returns first.
      if (auto it = m_commands.find({LOWORD(wParam), HIWORD(wParam)}); it != m_commands.end()) {
        it->second();
        return 0;
      }
      if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDOK) OnOK();
      if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDCANCEL) OnCancel();
      return 0;
    }
    default:
      // Handlers in m_messages are reached only for messages without a case above; one registered
      // for WM_COMMAND or WM_DESTROY would not be called.
      if (auto it = m_messages.find(message); it != m_messages.end()) return it->second(wParam, lParam);
      return 0;
  }
}

void CDialog::OnContextHelp(std::span<const int> controls) {
  std::vector<DWORD> contexts;
  for (int control : controls) {
    // Packs template and control into one id with the top bit set: template 100 (0x64) and control
    // 1001 (0x3E9) give 0x806403E9. The masks keep each part within its own bits.
    contexts.push_back(0x80000000u | (m_templateId & 0x7FFFu) << 16 | (static_cast<DWORD>(control) & 0xFFFFu));
  }
  // The ids are copied into the handler, which outlives this call, so the caller's span need not.
  OnMessage(WM_HELP, [this, contexts](WPARAM, LPARAM lParam) -> LRESULT {
    const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
    // Help opens only for the listed controls, but the message counts as handled either way.
    if (info != nullptr && std::find(contexts.begin(), contexts.end(), info->dwContextId) != contexts.end()) {
      WinHelp(info->dwContextId, HELP_CONTEXTPOPUP);
    }
    return TRUE;
  });
}

// CPropertyPage.

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId, nullptr) {
  m_psp.dwSize = sizeof m_psp;
  m_psp.dwFlags = PSP_DEFAULT;
  m_psp.hInstance = m_resources;
  m_psp.pszTemplate = MAKEINTRESOURCEA(templateId);
  m_psp.pfnDlgProc = &CPropertyPage::PageProc;
  // PageProc gets the object back from this pointer, so the page must stay at its address while
  // the record is in use.
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
}

void CPropertyPage::SetModified(BOOL modified) {
  if (m_hWnd == nullptr) return;
  const std::optional<ControlState> page = qlp::ui::windowState(m_hWnd);
  if (page) {
    // The notice goes to the parent window, with the page's window in wParam to say which page
    // changed.
    qlp::ui::sendMessage(page->parent, modified ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
  }
}

INT_PTR CPropertyPage::PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* page = static_cast<CPropertyPage*>(qlp::ui::windowData(window));
  if (message == WM_CREATE) {
    const auto* record = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
    if (record == nullptr) return -1;
    // At creation the window has no data yet, so the page comes from the record in lParam. It is
    // stored on the window for later messages, and WM_CREATE then goes on to Dispatch, which sets
    // m_hWnd.
    page = reinterpret_cast<CPropertyPage*>(record->lParam);
    qlp::ui::setWindowData(window, page);
    page->m_resources = record->hInstance;
  }
  // Covers messages before creation and those after the page object was destroyed.
  if (page == nullptr) return 0;
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header == nullptr) return 0;
    // Notifications are answered here and do not reach Dispatch; codes other than these two get 0.
    if (header->code == PSN_SETACTIVE) return page->OnSetActive();
    if (header->code == PSN_APPLY) return page->OnApply();
    return 0;
  }
  return page->Dispatch(window, message, wParam, lParam);
}
