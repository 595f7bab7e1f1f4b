// The sheet's records of created property-sheet pages.
#include <mutex>
#include <new>
#include <set>

#include "shell/shell_internal.h"
#include "win32/kernel32.h"
#include "win32/shell.h"


namespace {

// Keeps property-sheet pages as heap copies of the caller's records, with a locked set of live
// handles that lets each page be destroyed just once.
struct Pages {
  std::mutex mutex;
  std::set<HPROPSHEETPAGE> live;
};

Pages& pages() {
  static Pages& p = *new Pages;
  return p;
}

}  // namespace

extern "C" {

HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page) {
  if (page == nullptr || page->dwSize < sizeof(PROPSHEETPAGEA) || page->pfnDlgProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The copy is shallow: title and template pointers still refer to the caller's memory.
  auto* created = new (std::nothrow) PropSheetPage{*page};
  if (created == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Pages& p = pages();
  std::lock_guard lock(p.mutex);
  p.live.insert(created);
  return created;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  Pages& p = pages();
  std::lock_guard lock(p.mutex);
  // The handle is looked up by value before the delete, so an unknown or already destroyed one
  // gives FALSE without being dereferenced.
  if (p.live.erase(page) == 0) return FALSE;
  delete page;
  return TRUE;
}

}  // extern "C"
