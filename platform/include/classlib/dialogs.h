// The class library's windows, controls, dialogs and property pages, over
// the dialog windows of qlp/dialog_windows.h.
//
// A control object is a view: it holds the control's window handle and is
// made on demand (Control<CButton>(1007)). A dialog or page binds its
// handlers by message and by (control, notification) in its constructor;
// what has no handler gets the default handling (OK and Cancel end a modal
// dialog; other messages answer 0).
//
// Resources come from the module a dialog or page names: a page's record
// (m_psp.hInstance), set from AfxGetResourceHandle() when the page is made
// and changed by its owner where it knows better; a dialog takes its
// parent's module, else AfxGetResourceHandle().
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>

#include "classlib/winapp.h"
#include "qlp/dialog_windows.h"
#include "win32/controls.h"
#include "win32/message_box.h"
#include "win32/shell.h"

class CDC;

class QLP_API CWnd {
 public:
  CWnd() = default;
  explicit CWnd(HWND window) : m_hWnd(window) {}
  virtual ~CWnd() = default;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // The child with this id, as a view of the given kind.
  template <class Control>
  Control GetControl(int id) const {
    return Control(qlp::ui::childById(m_hWnd, id));
  }
  HWND GetDlgItem(int id) const { return qlp::ui::childById(m_hWnd, id); }

  BOOL ShowWindow(int command);
  BOOL EnableWindow(BOOL enable);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  void SetWindowText(const char* text);
  std::string GetWindowText() const;
  // Creates a child window of `parent` (class name: the library's default
  // window class whatever is given); rect in pixels.
  BOOL Create(const char* className, const char* title, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL DestroyWindow();
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags);
  void GetClientRect(RECT* rect) const;
  // Dialog units to pixels with the fixed base units.
  void MapDialogRect(RECT* rect) const;
  // Repaints now (there is no message loop).
  void Invalidate();
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = 0);
  // Recorded, with the help file of the resource module ("<image>.hlp").
  BOOL WinHelp(DWORD_PTR data, UINT command);
  CDC GetDC();

  HWND m_hWnd = nullptr;

 protected:
  // The module whose resources this window's dialogs use.
  HMODULE m_resources = nullptr;
  friend class CDialog;
};

class QLP_API CButton : public CWnd {
 public:
  using CWnd::CWnd;
  int GetCheck() const;
  void SetCheck(int check);
};

class QLP_API CStatic : public CWnd {
 public:
  using CWnd::CWnd;
  // The bitmap resource shown (HBITMAP made by LoadBitmap: the id).
  HBITMAP SetBitmap(HBITMAP bitmap);
};

class QLP_API CEdit : public CWnd {
 public:
  using CWnd::CWnd;
  // The selection, in characters; end -1 for the end of the text.
  void SetSel(int start, int end);
  void ReplaceSel(const char* text);
  // Deletes the selection.
  void Clear();
};

class QLP_API CListBox : public CWnd {
 public:
  using CWnd::CWnd;
  // Sorted list boxes insert in order (case-insensitive); answers the index.
  int AddString(const char* text);
  // The first entry after `after` (-1: from the start) that begins with
  // text, case-insensitive; LB_ERR for none.
  int FindString(int after, const char* text) const;
  // The first entry equal to text, case-insensitive; LB_ERR for none.
  int FindStringExact(int after, const char* text) const;
  int SetCurSel(int index);
  int GetCurSel() const;
  int GetCount() const;
  std::string GetText(int index) const;
  void ResetContent();
  void SetHorizontalExtent(int pixels);
};

class QLP_API CSliderCtrl : public CWnd {
 public:
  using CWnd::CWnd;
  void SetRange(int low, int high, BOOL redraw = FALSE);
  // Clamped to the range.
  void SetPos(int position);
  int GetPos() const;
};

// A solid brush.
class QLP_API CBrush {
 public:
  explicit CBrush(COLORREF colour) : m_colour(colour) {}
  COLORREF m_colour;
};

// A device context of a window: text is measured with the fixed font metric,
// fills are recorded.
class QLP_API CDC {
 public:
  explicit CDC(HWND window) : m_window(window) {}
  SIZE GetTextExtent(const char* text, int length) const;
  void FillRect(const RECT* rect, const CBrush* brush);
  HWND m_window;
};
class QLP_API CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* window) : CDC(window != nullptr ? window->m_hWnd : nullptr) {}
};
class QLP_API CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window) : CDC(window != nullptr ? window->m_hWnd : nullptr) {}
};

class QLP_API CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Makes the window, plays the next dialog script and answers how the
  // dialog ended (IDOK, IDCANCEL, or what EndDialog gave); -1 when the
  // template is missing.
  virtual INT_PTR DoModal();
  void EndDialog(int result);

  virtual BOOL OnInitDialog() { return TRUE; }
  virtual int OnCreate() { return 0; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  UINT m_templateId;

 protected:
  using Command = std::function<void()>;
  using Message = std::function<LRESULT(WPARAM, LPARAM)>;
  void OnCommand(int control, WORD code, Command handler) { m_commands[{control, code}] = std::move(handler); }
  void OnMessage(UINT message, Message handler) { m_messages[message] = std::move(handler); }
  // Binds the window to this object (WM_CREATE) and dispatches.
  LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The context-help rule of the tools: when the help identifier is one of
  // the listed controls' (0x80000000 | dialog << 16 | control), WinHelp
  // with HELP_CONTEXTPOPUP; answers TRUE.
  void OnContextHelp(std::span<const int> controls);

  CWnd* m_parent;

 private:
  std::map<std::pair<int, WORD>, Command> m_commands;
  std::map<UINT, Message> m_messages;
  bool m_ended = false;
  int m_result = IDCANCEL;
};

class QLP_API CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId);

  // The sheet's notifications: a non-zero activation accepts the page;
  // OnApply answers TRUE when the page is applied.
  virtual BOOL OnSetActive() { return TRUE; }
  virtual BOOL OnApply() { return TRUE; }
  // Tells the sheet whether the page has changes (the sheet's Apply).
  void SetModified(BOOL modified = TRUE);

  PROPSHEETPAGEA m_psp{};

 private:
  static INT_PTR PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// LoadBitmap's handle of a bitmap resource: its id.
inline HBITMAP BitmapOfResource(UINT id) { return reinterpret_cast<HBITMAP>(static_cast<ULONG_PTR>(id)); }
// LoadIcon's handle of an icon resource: its id.
inline HICON IconOfResource(UINT id) { return reinterpret_cast<HICON>(static_cast<ULONG_PTR>(id)); }
