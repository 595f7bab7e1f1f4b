// Dialog windows of the tools: templates an image registers by module
// handle, the windows made from them with their controls, the state of each
// control, the user's actions on a control (as a person at the machine would
// take them, with the notification the dialog gets), the script modal
// dialogs play and their record, and the recorders of painting and help.
//
// There is no message loop: a message goes straight to the window's handler.
// Windows of this kind have handles of their own; they are not windows of
// the window system (no device context, no kernel window object).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qlp/export.h"
#include "win32/controls.h"
#include "win32/types.h"

namespace qlp::ui {

enum class ControlKind { Static, Bitmap, GroupBox, PushButton, CheckBox, Edit, ListBox, Trackbar, Window };

// One control of a template; id -1 for controls nobody addresses.
struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;
  DWORD style = 0;
  bool visible = true;
  bool enabled = true;
  int bitmap = 0;         // Bitmap: the bitmap resource shown
  RECT rect = {0, 0, 0, 0};  // dialog units
};

struct DialogTemplate {
  UINT id;
  const char* caption;
  std::span<const ControlTemplate> controls;
};

// The module's dialog templates (the tables stay the module's: it
// unregisters them, with an empty span, before it goes).
QLP_API void registerDialogTemplates(HMODULE module, std::span<const DialogTemplate> templates);
QLP_API const DialogTemplate* findDialogTemplate(HMODULE module, UINT id);

// A window's handler of messages.
using MessageHandler = std::function<LRESULT(HWND window, UINT message, WPARAM wParam, LPARAM lParam)>;

// A dialog window with the template's controls. WM_CREATE goes to the
// handler first (-1 destroys the window again and answers null), then
// WM_INITDIALOG; both carry `param` as lParam.
QLP_API HWND createDialog(HMODULE module, UINT templateId, HWND parent, MessageHandler handler, LPARAM param);
// A plain window (a sheet's frame, a child of a page).
QLP_API HWND createWindow(HWND parent, int id, ControlKind kind, DWORD style, const char* text,
                          MessageHandler handler = {});
// Destroys the window and its children (WM_DESTROY to each handler).
QLP_API bool destroyWindow(HWND window);
QLP_API bool isWindow(HWND window);
// The handler's answer; 0 for a window without one or no window.
QLP_API LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One window's state.
struct ControlState {
  HWND handle = nullptr;
  HWND parent = nullptr;
  int id = -1;
  ControlKind kind = ControlKind::Window;
  UINT dialog = 0;  // the template a dialog window was made from
  std::string text;
  int selectionStart = 0, selectionEnd = 0;  // edit, in characters
  DWORD style = 0;
  bool visible = true;
  bool enabled = true;
  int check = BST_UNCHECKED;
  std::vector<std::string> entries;  // list box
  int selection = LB_ERR;
  int extent = 0;  // list box's horizontal extent, in pixels
  int rangeMin = 0, rangeMax = 100, position = 0;  // trackbar
  int bitmap = 0;
  RECT rect = {0, 0, 0, 0};  // pixels, within the parent
  DWORD helpContext = 0;     // 0x80000000 | dialog << 16 | id
};

QLP_API std::optional<ControlState> windowState(HWND window);
// Changes a window's state in place; false when there is no such window.
QLP_API bool updateWindow(HWND window, const std::function<void(ControlState&)>& change);
// The children of a window in creation order.
QLP_API std::vector<ControlState> children(HWND window);
// The first child with this id.
QLP_API HWND childById(HWND window, int id);
// A value the window's owner keeps with it.
QLP_API void setWindowData(HWND window, void* data);
QLP_API void* windowData(HWND window);

// The user's actions on a dialog's control; each fails (false) on a control
// that is missing, hidden, disabled or of another kind. Typing into control
// 0 types into the dialog's first editable edit box.
struct Action {
  enum class Kind { Click, Check, Select, Slide, Type, Help } kind;
  int control;
  std::string text;  // Select: the entry; Type: the text
  int value = 0;     // Check: 1 on, 0 off; Slide: the position
};
QLP_API bool act(HWND dialog, const Action& action);
// The control whose id, or whose text without '&', names it; null for none.
QLP_API HWND findControl(HWND dialog, const std::string& name);

// Modal dialogs: each DoModal takes the next script (none left: Cancel) and
// plays its steps; a script not ending the dialog ends it with Cancel.
QLP_API void queueDialogScript(std::vector<Action> steps);
QLP_API std::optional<std::vector<Action>> takeDialogScript();
QLP_API void clearDialogScripts();
struct DialogRecord {
  UINT dialog;
  std::string caption;
  int result;
  std::vector<ControlState> controls;  // as the dialog ended
};
QLP_API void recordDialog(DialogRecord record);
QLP_API std::vector<DialogRecord> dialogRecords();

// Painting and help, recorded.
struct FillRecord {
  HWND window;
  RECT rect;
  COLORREF colour;
};
QLP_API void recordFill(FillRecord fill);
QLP_API std::vector<FillRecord> fills();
struct HelpRecord {
  HWND window;
  std::string file;
  UINT command;
  DWORD_PTR data;
};
QLP_API void recordHelp(HelpRecord help);
QLP_API std::vector<HelpRecord> helpCalls();

// The fixed metrics: a dialog unit is 2 pixels across and 2 down (the base
// units 8 x 16); every character of the dialog font is 7 pixels wide and 16
// high.
inline constexpr int kBaseUnitX = 8;
inline constexpr int kBaseUnitY = 16;
inline constexpr int kCharWidth = 7;
inline constexpr int kCharHeight = 16;

// Forgets every window, script and record (tests).
QLP_API void resetDialogs();

}  // namespace qlp::ui
