// The configuration readers.
#include "core/configuration.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "core/escapes.h"

namespace {

// The set is spelled out here, so the result does not depend on the C locale as isspace would.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DsmConfigValue _qlTalvorDSM_getConfigValue(const char* name) {
  DsmConfigValue value{};
  value.found = _qlTalvorDSM_escReadConfigValue(name, value.text, sizeof value.text) != 0;
  // The kernel fills at most the buffer; a value as long as the buffer (or
  // longer) arrives without its NUL.
  value.text[sizeof value.text - 1] = '\0';
  // A failed read gives the empty string, whatever the escape left in the buffer.
  if (!value.found) value.text[0] = '\0';
  return value;
}

bool _qlTalvorDSM_isConfigTrue(const char* name) {
  DsmConfigValue value = _qlTalvorDSM_getConfigValue(name);
  return value.found && std::strcmp(value.text, "TRUE") == 0;
}

bool dsmIsConfigFalse(const char* name) {
  DsmConfigValue value = _qlTalvorDSM_getConfigValue(name);
  return value.found && std::strcmp(value.text, "FALSE") == 0;
}

INT dsmParseDecimal(const char* text) {
  constexpr std::int64_t kMax = std::numeric_limits<INT>::max();
  constexpr std::int64_t kMin = std::numeric_limits<INT>::min();
  const char* at = text;
  while (isSpace(*at)) ++at;
  bool negative = false;
  // The sign is compared before the pointer steps past it, so a '+' is skipped and leaves negative
  // false.
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  std::int64_t magnitude = 0;
  for (; isDigit(*at); ++at) {
    magnitude = magnitude * 10 + (*at - '0');
    // The cap is 2147483648, one above kMax, so that "-2147483648" still comes out exactly; the
    // same digits without the sign are cut to 2147483647 below. Capping at each digit also keeps
    // the 64-bit product from overflowing.
    if (magnitude > kMax + 1) magnitude = kMax + 1;  // saturated; further digits change nothing
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value > kMax) return static_cast<INT>(kMax);
  if (value < kMin) return static_cast<INT>(kMin);
  return static_cast<INT>(value);
}

INT dsmConfigNumber(const char* name, INT absent) {
  DsmConfigValue value = _qlTalvorDSM_getConfigValue(name);
  // Only a missing value gives absent; a value that exists but has no digits gives 0.
  return value.found ? dsmParseDecimal(value.text) : absent;
}
