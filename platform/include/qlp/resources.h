// The resources of programs and images: C++ tables registered under the
// module handle of the program (GetModuleHandleA(NULL)) or of an image (the
// handle its DllMain gets), read by LoadStringA (win32/modules.h). An image
// registers at its attach and unregisters at its detach.
#pragma once

#include <span>

#include "qlp/export.h"
#include "win32/types.h"

namespace qlp {

struct StringResource {
  UINT id;
  const char* text;
};

// Replaces the module's string table (the texts are copied); an empty table
// removes it.
QLP_API void registerStringTable(HMODULE module, std::span<const StringResource> strings);

}  // namespace qlp
