// Modal dialogs over the dialog resources a program or image registers
// (qlp/dialogs.h), played by a script of clicks instead of a user.
#pragma once

#include "win32/controls.h"
#include "win32/message_box.h"
#include "win32/messages.h"

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);


inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(id)); }

extern "C" {
// Runs dialog `name` (MAKEINTRESOURCEA(id)) of the module: WM_INITDIALOG with
// `param`, then the queued script's steps as WM_COMMAND messages, until the
// procedure calls EndDialog; a script that runs out sends IDCANCEL. Answers
// EndDialog's result, -1 when the dialog does not exist.
QLP_API INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
QLP_API BOOL EndDialog(HWND dialog, INT_PTR result);
QLP_API HWND GetDlgItem(HWND dialog, int id);
QLP_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
QLP_API UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears the other buttons from first to last.
QLP_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// Answers whether the control was disabled before.
QLP_API BOOL EnableWindow(HWND control, BOOL enable);
QLP_API BOOL IsWindowEnabled(HWND control);
}
