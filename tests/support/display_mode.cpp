/*
 * Stores a display mode as four REG_DWORD values under one registry key, creating the key if
 * needed.
 */
#include "support/display_mode.h"

#include <gtest/gtest.h>

#include <utility>

#include "win32/advapi32.h"

namespace qltest {

void setDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD frequency) {
  constexpr char kModeKey[] =
      "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlBrevaneKQ\\Device0";
  HKEY key = nullptr;
  // A failed ASSERT_EQ returns from this helper only; the calling test runs on unless it checks
  // for fatal failures.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kModeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::pair<const char*, DWORD> values[] = {{"DefaultSettings.XResolution", width},
                                                  {"DefaultSettings.YResolution", height},
                                                  {"DefaultSettings.BitsPerPel", bits},
                                                  {"DefaultSettings.VRefresh", frequency}};
  for (const auto& [name, value] : values) {
    // A non-fatal check lets the remaining values be written and the key be closed after a
    // failure.
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

}  // namespace qltest
