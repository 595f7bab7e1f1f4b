// The window system's heaps over the video memory a display driver reports
// for DirectDraw (ddk/directdraw.h): made when DirectDraw is enabled on a
// device, dropped when it is disabled.
#pragma once

#include "ddk/directdraw.h"
#include "qlp/export.h"

namespace qlp {

// Makes a heap of every entry of the list (rectangular entries, rows `pitch`
// bytes apart): its lpHeap replaces its dwHeight. False, with no heap made,
// when an entry is not rectangular or is empty, or the pitch is not
// positive or shorter than a row.
QLP_API bool createDirectDrawHeaps(VIDEOMEMORY* list, DWORD count, LONG pitch);
// Drops the heaps of the list and what they handed out.
QLP_API void destroyDirectDrawHeaps(VIDEOMEMORY* list, DWORD count);

}  // namespace qlp
