// Decimal numbers in registry text ("PoolSize" = "32"): the leading decimal
// digits, whatever follows them, saturated at a limit; no digits give 0.
// The miniport and the tools read pool sizes by this one rule.
#pragma once

#include <cstdint>
#include <string_view>

constexpr std::uint64_t qlLeadingDecimal(std::string_view text, std::uint64_t limit) {
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    value = digit > limit || value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  return value;
}

static_assert(qlLeadingDecimal("8MB", 1000) == 8);
static_assert(qlLeadingDecimal("", 1000) == 0);
static_assert(qlLeadingDecimal("x12", 1000) == 0);
static_assert(qlLeadingDecimal("99999999999999999999999", 0xFFFFFFFFu) == 0xFFFFFFFFu);
static_assert(qlLeadingDecimal("129", 128) == 128);
static_assert(qlLeadingDecimal("128", 128) == 128);
static_assert(qlLeadingDecimal("9", 5) == 5);
