// Module handles, module file names and the string tables of programs and
// images.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "qlp/loader.h"
#include "qlp/resources.h"
#include "win32/kernel32.h"
#include "win32/modules.h"

namespace qlp {
namespace {

// The program's own module: the platform's usual load address of a program.
const HMODULE kProgramModule = reinterpret_cast<HMODULE>(std::uintptr_t{0x00400000});
constexpr std::size_t kWindirBytes = 512;

struct Tables {
  std::mutex mutex;
  std::map<HMODULE, std::map<UINT, std::string>> strings;
};

// Allocated once and not freed, so the tables and their mutex still exist for calls made while
// static objects are being destroyed.
Tables& tables() {
  static Tables& t = *new Tables;
  return t;
}

// The host executable's name, without its directory.
std::string programName() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.filename().empty()) return "program";
  return self.filename().string();
}

std::string windowsDirectory() {
  char buffer[kWindirBytes];
  // The call returns the length without the NUL when the value fits, the needed size when it does
  // not, and 0 when there is no value, so only 1 to 511 means usable text.
  const DWORD length = GetEnvironmentVariableA("windir", buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string("C:\\WINNT");
}

}  // namespace

// Builds the new table before taking the lock, then puts it in whole: ids from an earlier call do
// not survive, a repeated id keeps its last text, and an empty span removes the module's table.
void registerStringTable(HMODULE module, std::span<const StringResource> strings) {
  std::map<UINT, std::string> table;
  for (const StringResource& entry : strings) table[entry.id] = entry.text != nullptr ? entry.text : "";
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  if (table.empty()) {
    t.strings.erase(module);
  } else {
    t.strings[module] = std::move(table);
  }
}

}  // namespace qlp

extern "C" {

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) return qlp::kProgramModule;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string name;
  if (module == nullptr || module == qlp::kProgramModule) {
    name = "c:\\" + qlp::programName() + ".exe";
  } else {
    const std::string image = qlp::imageName(module);
    if (image.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    name = qlp::windowsDirectory() + "\\system32\\" + image + ".dll";
  }
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The NUL needs a byte too, so a name of exactly size characters is also cut. With size 8,
  // "c:\tool.exe" becomes "c:\tool" plus the NUL, and 8 is returned.
  if (name.size() >= size) {
    std::memcpy(buffer, name.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return static_cast<DWORD>(name.size());
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
  if (buffer == nullptr || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  qlp::Tables& t = qlp::tables();
  std::lock_guard lock(t.mutex);
  auto table = t.strings.find(module);
  // Points into the shared table, so the lock stays held until the text has been copied.
  const std::string* text = nullptr;
  if (table != t.strings.end()) {
    if (auto entry = table->second.find(id); entry != table->second.end()) text = &entry->second;
  }
  if (text == nullptr || text->empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // Size 0 asks for a pointer to the stored text instead of a copy. It stays valid until
  // registerStringTable replaces or removes this module's table.
  if (size == 0) {
    const char* pointer = text->c_str();
    std::memcpy(buffer, &pointer, sizeof pointer);
    return static_cast<int>(text->size());
  }
  // One byte is kept for the NUL: "Hello" with size 4 gives "Hel" and returns 3.
  const std::size_t copied = std::min(text->size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text->data(), copied);
  buffer[copied] = '\0';
  return static_cast<int>(copied);
}

}  // extern "C"
