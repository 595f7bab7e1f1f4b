// Environment variables and debug output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "qlp/display_devices.h"
#include "win32/kernel32.h"

extern char** environ;

namespace {

struct DebugOutput {
  std::mutex mutex;
  bool capturing = false;
  std::vector<std::string> texts;
};

DebugOutput& debugOutput() {
  static DebugOutput& d = *new DebugOutput;
  return d;
}

}  // namespace

namespace qlp {

void captureDebugOutput(bool on) {
  DebugOutput& d = ::debugOutput();
  std::lock_guard lock(d.mutex);
  d.capturing = on;
}

std::vector<std::string> debugOutput() {
  DebugOutput& d = ::debugOutput();
  std::lock_guard lock(d.mutex);
  return d.texts;
}

void clearDebugOutput() {
  DebugOutput& d = ::debugOutput();
  std::lock_guard lock(d.mutex);
  d.texts.clear();
}

}  // namespace qlp

namespace {
// The system's own variables, with the values of the simulated machine, for
// when the environment does not set them.
struct SystemVariable {
  const char* name;
  const char* value;
};
constexpr SystemVariable kSystemVariables[] = {{"windir", "C:\\WINNT"}};

// A letter of a name in lower case (the C locale's folding).
constexpr char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the entry "NAME=value" names `name` (`length` characters, no NUL
// among them) without regard to case. Compared here, not by strncasecmp:
// the drivers read a setting through the environment many times a context,
// each a walk of the whole environment, and the library call costs several
// times the comparison in the instrumented builds.
bool namesVariable(const char* entry, const char* name, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (folded(entry[i]) != folded(name[i])) return false;  // also at the entry's end
  }
  return entry[length] == '=';
}

// Names are matched without regard to case, as on the platform; an exact
// match wins.
const char* findVariable(const char* name) {
  if (const char* exact = std::getenv(name)) return exact;
  std::size_t length = std::strlen(name);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (namesVariable(*entry, name, length)) return *entry + length + 1;
  }
  for (const SystemVariable& variable : kSystemVariables) {
    if (strcasecmp(variable.name, name) == 0) return variable.value;
  }
  return nullptr;
}
}  // namespace

extern "C" {

// The length without the NUL when the value fits; the size needed, NUL
// included, when it does not; 0 when the variable is absent.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  const char* value = (name != nullptr && *name != '\0') ? findVariable(name) : nullptr;
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::size_t length = std::strlen(value);
  if (buffer == nullptr || length >= size) return static_cast<DWORD>(length + 1);
  std::memcpy(buffer, value, length + 1);
  return static_cast<DWORD>(length);
}

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  DebugOutput& d = debugOutput();
  {
    std::lock_guard lock(d.mutex);
    if (d.capturing) {
      d.texts.emplace_back(text);
      return;
    }
  }
  // The platform hands it to a debugger; here standard error stands in for
  // one only when QL_DEBUG_OUTPUT asks for it.
  const char* wanted = std::getenv("QL_DEBUG_OUTPUT");
  if (wanted != nullptr && *wanted != '\0' && std::strcmp(wanted, "0") != 0) {
    std::fflush(stdout);  // what the program printed first comes first
    std::fputs(text, stderr);
  }
}

}  // extern "C"
