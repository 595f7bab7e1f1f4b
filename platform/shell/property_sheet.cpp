// The display control panel's property sheet, headless.
#include "qlp/property_sheet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "win32/advapi32.h"
#include "shell/shell_internal.h"
#include "win32/kernel32.h"
#include "win32/modules.h"


namespace qlp::shell {
namespace {

// Runs property-sheet extensions without a real screen. The constructor lists the registered
// handlers, and loadHandler follows each from registry key to class identifier to server, then
// lets the extension add its pages through a callback. A page gets its window when it is first
// activated; after that, scripted actions, repaints and apply go to that window, and the page
// reports changes back through the frame. close() takes everything down in the reverse order, with
// the servers last because the pages' dialog procedures live in them.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads `digits` hex digits at text[at].
bool hexField(const std::string& text, std::size_t at, int digits, unsigned long long& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    // No bounds check here: parseClassId has already fixed the text at 38 characters, which covers
    // each offset it passes.
    const int digit = hexDigit(text[at + static_cast<std::size_t>(i)]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return true;
}

// A key's default value as text, empty when it cannot be read.
std::string defaultValue(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char text[MAX_PATH] = {};
  DWORD type = REG_NONE;
  // One byte is held back, so the zero-filled buffer stays terminated even if the value fills the
  // rest.
  DWORD size = sizeof text - 1;
  const LONG status = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  // The returned size may count the terminating zero; strnlen drops it and also copes with a value
  // stored without one.
  return std::string(text, strnlen(text, size));
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Accepts only the braced 38-character form. On a bad digit it returns false with the fields
// before it already written, so clsid is meaningful only after true.
bool parseClassId(const std::string& text, CLSID& clsid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-') {
    return false;
  }
  unsigned long long value = 0;
  if (!hexField(text, 1, 8, value)) return false;
  clsid.Data1 = static_cast<DWORD>(value);
  if (!hexField(text, 10, 4, value)) return false;
  clsid.Data2 = static_cast<WORD>(value);
  if (!hexField(text, 15, 4, value)) return false;
  clsid.Data3 = static_cast<WORD>(value);
  // Offsets of the last eight bytes, two digits each. The step from 22 to 25 skips the dash at 24.
  const std::size_t bytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hexField(text, bytes[i], 2, value)) return false;
    clsid.Data4[i] = static_cast<BYTE>(value);
  }
  return true;
}

// Lives on the heap behind state_, so the raw pointers to it held by the frame's message handler
// and passed to addPage stay valid.
struct PropertySheet::State {
  SheetOptions options;
  std::vector<std::string> log;
  struct Page {
    HPROPSHEETPAGE handle;
    HWND window = nullptr;
    bool modified = false;
  };
  std::vector<Page> pages;
  // One entry per successful LoadLibraryA, so a server used by two handlers appears twice and each
  // load is matched by its own FreeLibrary.
  std::vector<HMODULE> servers;
  HWND frame = nullptr;
  int active = -1;

  void note(std::string line) { log.push_back(std::move(line)); }

  // Called by the extension from inside AddPages, with the State travelling in lParam. A refused
  // page is not recorded, so close() will not destroy it.
  static BOOL addPage(HPROPSHEETPAGE page, LPARAM lParam) {
    auto* self = reinterpret_cast<State*>(lParam);
    if (page == nullptr) return FALSE;
    if (self->options.acceptPage && !self->options.acceptPage(page->record)) {
      self->note("page refused");
      return FALSE;
    }
    self->pages.push_back(Page{page});
    return TRUE;
  }

  // A failure at any step is logged and ends this handler only; the constructor goes on to the
  // next one.
  void loadHandler(const std::string& handler) {
    const std::string classId = defaultValue(std::string(kDisplayHandlersKey) + "\\" + handler);
    CLSID clsid{};
    if (!parseClassId(classId, clsid)) {
      note("handler " + handler + ": no class identifier");
      return;
    }
    const std::string server = defaultValue(std::string(kClassesKey) + "\\" + classId + "\\InProcServer32");
    if (server.empty()) {
      note("handler " + handler + ": no InProcServer32 for " + classId);
      return;
    }
    HMODULE module = LoadLibraryA(server.c_str());
    if (module == nullptr) {
      note("handler " + handler + ": " + server + " does not load");
      return;
    }
    // Recorded before the server is asked for anything, so close() can unload it even when a later
    // step fails.
    servers.push_back(module);
    auto getClassObject = GetProcAddressAs<DllGetClassObjectProc>(module, "DllGetClassObject");
    if (getClassObject == nullptr) {
      note("handler " + handler + ": " + server + " has no DllGetClassObject");
      return;
    }
    IClassFactory* factory = nullptr;
    HRESULT result = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result) || factory == nullptr) {
      note("handler " + handler + ": DllGetClassObject failed");
      return;
    }
    IShellExtInit* init = nullptr;
    result = factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init));
    // The new object holds its own reference, so the factory is done with whether or not creation
    // succeeded.
    factory->Release();
    if (FAILED(result) || init == nullptr) {
      note("handler " + handler + ": CreateInstance failed");
      return;
    }
    IDataObject* data = makeDataObject(options.data);
    result = init->Initialize(nullptr, data, nullptr);
    // Drops this side's reference only; an extension that wants the data after Initialize must
    // have taken its own.
    if (data != nullptr) data->Release();
    IShellPropSheetExt* sheet = nullptr;
    if (SUCCEEDED(result)) {
      result = init->QueryInterface(IID_IShellPropSheetExt, reinterpret_cast<void**>(&sheet));
    }
    if (SUCCEEDED(result) && sheet != nullptr) {
      // The callback appends to pages during AddPages, so the difference is what this handler
      // added: 2 before and 3 after logs 1 page.
      const std::size_t before = pages.size();
      sheet->AddPages(&State::addPage, reinterpret_cast<LPARAM>(this));
      sheet->Release();
      note("handler " + handler + ": " + server + " added " + std::to_string(pages.size() - before) + " page(s)");
    } else {
      note("handler " + handler + ": Initialize or the sheet interface failed");
    }
    init->Release();
  }

  LRESULT frameMessage(UINT message, WPARAM wParam) {
    for (Page& page : pages) {
      // The sender names its page by window handle in wParam. The window field is filled in only
      // after createDialog returns, so a page cannot be matched by its handle before then.
      if (reinterpret_cast<WPARAM>(page.window) != wParam) continue;
      if (message == PSM_CHANGED) page.modified = true;
      if (message == PSM_UNCHANGED) page.modified = false;
    }
    return 0;
  }
};

PropertySheet::PropertySheet(SheetOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  state_->frame = ui::createWindow(nullptr, 0, ui::ControlKind::Window, WS_VISIBLE, "Display Properties",
                                   [state = state_.get()](HWND, UINT message, WPARAM wParam, LPARAM) {
                                     return state->frameMessage(message, wParam);
                                   });
  HKEY handlers = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDisplayHandlersKey, 0, KEY_READ, &handlers) != ERROR_SUCCESS) {
    state_->note("no property-sheet handlers registered");
    return;
  }
  // The names are collected and the key closed before any handler runs, so extension code that
  // touches the registry cannot shift the enumeration.
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[256];
    if (RegEnumKeyA(handlers, index, name, sizeof name) != ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  RegCloseKey(handlers);
  for (const std::string& name : names) state_->loadHandler(name);
}

PropertySheet::~PropertySheet() { close(); }

const std::vector<std::string>& PropertySheet::log() const { return state_->log; }

std::vector<PageView> PropertySheet::pages() const {
  std::vector<PageView> views;
  for (const State::Page& page : state_->pages) {
    const PROPSHEETPAGEA& record = page.handle->record;
    PageView view{{}, 0, record.dwFlags, record.hIcon, record.lParam, page.window != nullptr, page.modified};
    // Only a numeric template gives a dialog id; otherwise view.dialog stays 0.
    if (IS_INTRESOURCE(record.pszTemplate)) view.dialog = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(record.pszTemplate));
    // An explicit title counts only when the flag is set and it is a real string. A title given as
    // a resource number falls through to the dialog's caption.
    if ((record.dwFlags & PSP_USETITLE) != 0 && record.pszTitle != nullptr && !IS_INTRESOURCE(record.pszTitle)) {
      view.title = record.pszTitle;
    } else if (const ui::DialogTemplate* dialog = ui::findDialogTemplate(record.hInstance, view.dialog)) {
      view.title = dialog->caption != nullptr ? dialog->caption : "";
    }
    views.push_back(std::move(view));
  }
  return views;
}

// Titles are tried first, ignoring case, and the first match wins. Only then is an all-digit name
// taken as a 1-based position: "2" gives index 1, unless some page is titled "2".
int PropertySheet::findPage(const std::string& name) const {
  const std::vector<PageView> views = pages();
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (lower(views[i].title) == lower(name)) return static_cast<int>(i);
  }
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int number = std::stoi(name);
    if (number >= 1 && number <= static_cast<int>(views.size())) return number - 1;
  }
  return -1;
}

bool PropertySheet::activate(int page) {
  if (page < 0 || page >= static_cast<int>(state_->pages.size())) return false;
  State::Page& entry = state_->pages[static_cast<std::size_t>(page)];
  if (entry.window == nullptr) {
    // Points into the heap-allocated page, not into the vector, so the pointer handed to the
    // dialog as its init parameter stays good until the page is destroyed.
    PROPSHEETPAGEA* record = &entry.handle->record;
    if (!IS_INTRESOURCE(record->pszTemplate)) return false;
    const auto dialog = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(record->pszTemplate));
    DLGPROC proc = record->pfnDlgProc;
    entry.window = ui::createDialog(
        record->hInstance, dialog, state_->frame,
        [proc](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
          return proc(window, message, wParam, lParam);
        },
        reinterpret_cast<LPARAM>(record));
    if (entry.window == nullptr) {
      state_->note("page " + std::to_string(page + 1) + ": no window from dialog " + std::to_string(dialog));
      return false;
    }
  }
  NMHDR notice{state_->frame, 0, PSN_SETACTIVE};
  // An answer of 0 refuses activation. The previous page stays active, but the window just created
  // remains and still takes part in apply().
  if (ui::sendMessage(entry.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice)) == 0) return false;
  state_->active = page;
  return true;
}

int PropertySheet::active() const { return state_->active; }

HWND PropertySheet::pageWindow(int page) const {
  if (page < 0 || page >= static_cast<int>(state_->pages.size())) return nullptr;
  return state_->pages[static_cast<std::size_t>(page)].window;
}

std::vector<ui::ControlState> PropertySheet::controls(int page) const { return ui::children(pageWindow(page)); }

bool PropertySheet::act(int page, const ui::Action& action) {
  // Switches pages first, as a user would have to, so a page that refuses activation cannot be
  // acted on.
  if (state_->active != page && !activate(page)) return false;
  return ui::act(pageWindow(page), action);
}

void PropertySheet::repaint(int page) {
  if (HWND window = pageWindow(page)) ui::sendMessage(window, WM_PAINT, 0, 0);
}

bool PropertySheet::applyEnabled() const {
  return std::any_of(state_->pages.begin(), state_->pages.end(), [](const State::Page& p) { return p.modified; });
}

// Pages that were never opened are skipped. A refusal does not stop the loop: if the first of two
// open pages refuses, the second is still told, its modified flag can clear, and the result is
// false.
bool PropertySheet::apply() {
  bool all = true;
  for (State::Page& page : state_->pages) {
    if (page.window == nullptr) continue;
    NMHDR notice{state_->frame, 0, PSN_APPLY};
    if (ui::sendMessage(page.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice)) != 0) {
      page.modified = false;
    } else {
      all = false;
    }
  }
  return all;
}

// Safe to repeat, as the destructor does after an explicit call: the lists are emptied and the
// frame is nulled. The log survives.
void PropertySheet::close() {
  if (!state_) return;
  for (State::Page& page : state_->pages) {
    // The window goes before its page, because its dialog procedure was given a pointer to the
    // page's record.
    if (page.window != nullptr) ui::destroyWindow(page.window);
    DestroyPropertySheetPage(page.handle);
  }
  state_->pages.clear();
  state_->active = -1;
  if (state_->frame != nullptr) ui::destroyWindow(state_->frame);
  state_->frame = nullptr;
  // A server stays loaded while it answers that it cannot be unloaded.
  for (HMODULE server : state_->servers) {
    auto canUnload = GetProcAddressAs<DllCanUnloadNowProc>(server, "DllCanUnloadNow");
    // A server without DllCanUnloadNow, or one answering anything but S_OK, stays loaded.
    if (canUnload != nullptr && canUnload() == S_OK) FreeLibrary(server);
  }
  state_->servers.clear();
}

}  // namespace qlp::shell
