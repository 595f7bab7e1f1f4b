// Window classes, windows with a message queue, and painting.
//
// Windows made by CreateWindowExA belong to the thread that made them and
// to their class; each thread has a message queue, made at its first use.
// A message sent to a window of another thread (SendMessageA, MoveWindow's
// WM_SIZE) is served in that thread's GetMessageA while the sender waits.
// Windows made with the window system's own call (qlp/window_system.h)
// stay without messages.
//
// Extra window words are pointer-sized: each 4 bytes a class asks for in
// cbWndExtra give one word, and GetWindowLongPtrA(window, 4 * k) reads word k.
#pragma once

#include "win32/types.h"

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using ATOM = WORD;
using HMENU = HANDLE;
using HICON = HANDLE;
using HCURSOR = HANDLE;
using HBRUSH = HANDLE;

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
inline constexpr UINT WM_PALETTECHANGED = 0x0311;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr WPARAM SIZE_RESTORED = 0;

inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_OWNDC = 0x0020;

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;

inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;

constexpr WORD LOWORD(ULONG_PTR value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(ULONG_PTR value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>((static_cast<DWORD>(high & 0xFFFF) << 16) | static_cast<DWORD>(low & 0xFFFF));
}

extern "C" {
// Registers a class under its name (case does not matter); 0 when the name
// is taken or the record is unusable.
QLP_API ATOM RegisterClassA(const WNDCLASSA* windowClass);
QLP_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// A window of the class, owned by the calling thread. A child (WS_CHILD)
// is placed at (x, y) inside its parent's client area; menu is then its
// identifier. WM_CREATE reaches the procedure before the call returns (-1
// refuses the window). A new window's whole client area needs painting.
QLP_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                             int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Only the owning thread destroys a window: WM_DESTROY goes to it, then its
// children are destroyed, then it is gone. Messages still queued for it are
// dropped; senders waiting on it get 0.
QLP_API BOOL DestroyWindow(HWND window);
QLP_API BOOL IsWindow(HWND window);
QLP_API HWND GetParent(HWND window);
QLP_API DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

QLP_API LONG_PTR GetWindowLongPtrA(HWND window, int index);
QLP_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

// Moves the window (a child within its parent) and sends WM_SIZE with the new
// client size; the caller waits until the owning thread has handled it.
QLP_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// NULL posts to the calling thread's own queue.
QLP_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QLP_API BOOL PostThreadMessageA(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam);
QLP_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Waits for the next message of the calling thread (sent ones are served
// inside), WM_PAINT coming when nothing else is queued and a window of the
// thread needs painting. Answers 0 for WM_QUIT, else 1. The window and
// range filters are honoured for posted messages.
QLP_API BOOL GetMessageA(MSG* message, HWND window, UINT first, UINT last);
QLP_API BOOL TranslateMessage(const MSG* message);
QLP_API LRESULT DispatchMessageA(const MSG* message);
QLP_API void PostQuitMessage(int exitCode);
// WM_PAINT validates, WM_CLOSE destroys; everything else answers 0.
QLP_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The update region, kept as its bounding rectangle in client coordinates.
QLP_API BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
QLP_API BOOL ValidateRect(HWND window, const RECT* rect);
// Copies the update rectangle (empty when none) and answers whether it is
// not empty.
QLP_API BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
QLP_API HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
QLP_API BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
}
