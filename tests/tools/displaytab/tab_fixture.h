// The display tab on a private machine: its shell registration and the
// device key in the registry, a scripted kernel behind the escapes, the
// image's trace captured, and the display control panel's sheet opened on
// the board's display.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installation.h"
#include "platform/registry_support.h"
#include "qlp/dialog_windows.h"
#include "qlp/display_devices.h"
#include "qlp/loader.h"
#include "qlp/property_sheet.h"
#include "qlp/system.h"
#include "support/fake_escape_endpoint.h"
#include "win32/modules.h"

namespace tabtest {

inline constexpr char kDeviceKey[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";
inline constexpr char kUserSettings[] = "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig";
inline constexpr char kMachineSettings[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\DriverConfig";
inline constexpr char kUserConfigs[] = "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\Configs";
inline constexpr char kMachineConfigs[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\Configs";
inline constexpr char kProfileKey[] =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\qlBrevaneKQ\\Device0";

inline std::string sz(const std::string& text) { return std::string(text.c_str(), text.size() + 1); }
inline std::string dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// Writes a value as the system does.
inline void put(HKEY root, const std::string& path, const char* name, DWORD type, const std::string& bytes) {
  qlp::SystemAccess system;
  regtest::Key key;
  ASSERT_EQ(regtest::createKey(root, path.c_str(), key), ERROR_SUCCESS);
  ASSERT_EQ(regtest::setBytes(key, name, type, bytes), ERROR_SUCCESS);
}
inline void putText(HKEY root, const std::string& path, const char* name, const std::string& text) {
  put(root, path, name, REG_SZ, sz(text));
}

// A value as stored, or "<absent>".
inline std::string stored(HKEY root, const std::string& path, const char* name) {
  regtest::Key key;
  if (regtest::openKey(root, path.c_str(), key) != ERROR_SUCCESS) return "<absent>";
  const regtest::Read read = regtest::readValue(key, name);
  return read.result == ERROR_SUCCESS ? read.bytes : "<absent>";
}

// The handler's registration, as the install step makes it.
inline void registerTab() {
  using namespace qltools;
  put(HKEY_LOCAL_MACHINE, std::string(kPropertySheetHandlersKey) + "\\" + kTabHandlerName, "", REG_SZ,
      sz(CLSID_DisplayTabExtension));
  put(HKEY_LOCAL_MACHINE, std::string(kClassesKey) + "\\" + CLSID_DisplayTabExtension + "\\InProcServer32", "",
      REG_SZ, sz(kTabImageFile));
  putText(HKEY_LOCAL_MACHINE, kDeviceKey, "PoolSize", "8");
}

inline std::vector<std::string> titles(const qlp::shell::PropertySheet& sheet) {
  std::vector<std::string> names;
  for (const auto& page : sheet.pages()) names.push_back(page.title);
  return names;
}

// A control of a page window by id.
inline qlp::ui::ControlState control(HWND page, int id) {
  return qlp::ui::windowState(qlp::ui::childById(page, id)).value_or(qlp::ui::ControlState{});
}

class TabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerTab();
    qlp::captureDebugOutput(true);
  }
  // A sheet keeps its pages' extension objects, and with them the image, for
  // the life of the process. Each test ends with the image unloaded (after
  // the fixture's sheets are gone), as its own process would, so that no
  // later test meets the library's application object or its string table.
  ~TabTest() override {
    if (!qlp::isImageLoaded("QLBKQTAB")) return;
    HMODULE module = LoadLibraryA(qltools::kTabImageFile);
    for (int loads = 0; loads < 64 && module != nullptr && qlp::isImageLoaded("QLBKQTAB"); ++loads) {
      FreeLibrary(module);
    }
  }

  // The sheet of the board's display.
  static std::unique_ptr<qlp::shell::PropertySheet> openSheet() {
    qlp::shell::SheetOptions options;
    options.data = qlp::shell::deviceNameContents(qlp::kBoardDeviceName);
    return openSheet(std::move(options));
  }
  static std::unique_ptr<qlp::shell::PropertySheet> openSheet(qlp::shell::SheetOptions options) {
    return std::make_unique<qlp::shell::PropertySheet>(std::move(options));
  }

  qltest::FakeEscapeEndpoint kernel;
};

}  // namespace tabtest
