// Registry store (to be written).
#include <mutex>
#include <string>

#include "qlp/registry.h"

namespace qlp {
namespace {
std::mutex g_mutex;
std::string* g_file = new std::string;
}  // namespace

void setRegistryFile(std::string_view path) {
  std::lock_guard lock(g_mutex);
  *g_file = path;
}

std::string registryFile() {
  std::lock_guard lock(g_mutex);
  return *g_file;
}
}  // namespace qlp
