/*
 * Checks a class identifier against a fixed shape and reads the Windows directory from the
 * environment; a failure shows as false or as an empty string.
 */
#include "installation.h"

#include <cctype>
#include <string_view>

#include "win32/kernel32.h"

namespace qltools {
namespace {
constexpr DWORD kWindirBytes = 512;
constexpr std::string_view kClassIdShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
}  // namespace

bool IsBracedClassId(std::string_view text) {
  if (text.size() != kClassIdShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char shape = kClassIdShape[i];
    const bool fits =
        shape == 'X' ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == shape;
    if (!fits) return false;
  }
  return true;
}

std::string WindowsDirectory() {
  char buffer[kWindirBytes];
  const DWORD length = GetEnvironmentVariableA("windir", buffer, sizeof buffer);
  // A buffer that is too small makes the call return the size needed, so a length of 512 or more
  // means no usable text.
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

}  // namespace qltools
