// The display control panel's property sheet, headless: it finds the
// registered property-sheet handlers of the display, loads each server
// image by name, has its extension object add pages, and then acts as the
// sheet: page windows made at first activation, the user's actions on the
// active page's controls, Apply while a page is modified, and close.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qlp/dialog_windows.h"
#include "qlp/export.h"
#include "win32/shell.h"

namespace qlp::shell {

// The registry keys the sheet reads (below HKEY_LOCAL_MACHINE).
inline constexpr char kDisplayHandlersKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder\\Display\\shellex\\PropertySheetHandlers";
inline constexpr char kClassesKey[] = "SOFTWARE\\Classes\\CLSID";

// The clipboard format of the display's device name in the data object.
inline constexpr CLIPFORMAT kDisplayDeviceFormat = 0xC0D1;

// What the data object handed to Initialize holds: its formats (none, or the
// device-name format) and the global memory's bytes (UTF-16 units).
struct DataObjectContents {
  bool offersFormat = true;
  std::u16string units;  // as stored; no terminating 0 is added
};
// The contents for a device name: its units and a terminating 0.
QLP_API DataObjectContents deviceNameContents(const std::string& name);
// A data object with these contents (one reference, the caller's).
QLP_API IDataObject* makeDataObject(const DataObjectContents& contents);

// Parses "{8-4-4-4-12}"; false when the text is no class identifier.
QLP_API bool parseClassId(const std::string& text, CLSID& clsid);

struct SheetOptions {
  DataObjectContents data;
  // Whether the sheet takes a page the handler offers (default: all).
  std::function<bool(const PROPSHEETPAGEA& page)> acceptPage;
};

struct PageView {
  std::string title;  // the record's title, else the dialog's caption
  UINT dialog;
  DWORD flags;
  HICON icon;
  LPARAM param;   // the record's lParam: the page object of its server
  bool created;   // its window exists
  bool modified;  // it asked for Apply
};

class QLP_API PropertySheet {
 public:
  // Opens the sheet; every step it took (or failed at) is in log().
  explicit PropertySheet(SheetOptions options);
  ~PropertySheet();  // close()
  PropertySheet(const PropertySheet&) = delete;
  PropertySheet& operator=(const PropertySheet&) = delete;

  const std::vector<std::string>& log() const;
  std::vector<PageView> pages() const;
  // The page of this title (case-insensitive) or number ("1" the first);
  // -1 for none.
  int findPage(const std::string& name) const;

  // Activates the page: its window made at the first activation, then the
  // activation notice; a page answering 0 is refused (false).
  bool activate(int page);
  int active() const;
  HWND pageWindow(int page) const;
  // The active page's controls as they stand.
  std::vector<ui::ControlState> controls(int page) const;
  // An action on a page's control; the page is activated first.
  bool act(int page, const ui::Action& action);
  // Repaints the page (WM_PAINT).
  void repaint(int page);

  bool applyEnabled() const;
  // OnApply of every created page, in order; a page answering TRUE is no
  // longer modified. False when a page refused.
  bool apply();
  // Destroys the page windows and the pages.
  void close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qlp::shell
