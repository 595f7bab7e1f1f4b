// The sheet's record of a created page.
#pragma once

#include "win32/shell.h"

struct PropSheetPage {
  PROPSHEETPAGEA record;
};
