// The system images whose calls the platform serves itself: LoadLibraryA of
// one of them finds a table of the platform's own functions, not a file.
#include <cstring>

#include "loader/loader_internal.h"
#include "win32/user32.h"

namespace qlp::detail {
namespace {

struct Export {
  const char* name;
  void* address;
};

const Export kUser32[] = {
    {"EnumDisplayDevicesA", reinterpret_cast<void*>(&EnumDisplayDevicesA)},
};

}  // namespace

std::function<void*(std::string_view)> builtInImage(std::string_view name) {
  if (name != "user32") return {};
  return [](std::string_view symbol) -> void* {
    for (const Export& entry : kUser32) {
      if (symbol == entry.name) return entry.address;
    }
    return nullptr;
  };
}

}  // namespace qlp::detail
