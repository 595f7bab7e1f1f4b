// The kernel OpenGL extension under test. Its sources are compiled into the
// test program and registered with the loader as an image ("linkedkx"), which
// the helper table names for OpenGL: the real display driver then loads and
// enters it as it would the image, and the test sees the extension's state.
//
// KxDriverTest drives the display driver as GDI does, with PDEVs of the
// modes a test chooses; KxWindowTest boots the window system's display in a
// mode of the registry, with windows, device contexts and window objects.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "escape/ogl_cmd.h"
#include "kernel/display/display_fixture.h"
#include "ogl_image.h"
#include "qlp/display.h"
#include "qlp/kernel.h"
#include "qlp/kernel_display.h"
#include "qlp/loader.h"
#include "qlp/window_system.h"
#include "rect_ops_log.h"
#include "settings.h"
#include "support/display_mode.h"
#include "support/display_reset.h"
#include "support/fake_helper_images.h"
#include "win32/advapi32.h"
#include "win32/gdi32.h"
#include "win32/user32.h"
#include "window_record.h"

extern "C" ULONG fp14_init(OglHelperIn* in, OglEntries* entries);

// Rectangles compared and printed in tests (they live where RECTL does).
inline bool operator==(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const RECTL& r, std::ostream* out) {
  *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace qltest {

inline constexpr char kLinkedImage[] = "linkedkx";
inline constexpr ULONG kOglTag = qlkx::kOglTag;

inline void registerLinkedImage() {
  qlp::registerFakeImage(kLinkedImage, qlp::FakeImage{[](std::string_view symbol) -> void* {
                           return symbol == "fp14_init" ? reinterpret_cast<void*>(&fp14_init) : nullptr;
                         }});
}

inline HelperTable linkedHelperTable() {
  HelperTable table;
  table.openGlName = kLinkedImage;
  return table;
}

// The OpenGL settings keys.
inline constexpr char kUserSettings[] = "Software\\Quorlane\\QlBrevaneKQ\\OpenGL\\DriverConfig";
inline constexpr char kMachineSettings[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\OpenGL\\DriverConfig";

inline void writeSetting(HKEY root, const char* path, const std::string& name, DWORD type, const void* data,
                         DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

inline void setUserSetting(const std::string& name, const std::string& text) {
  writeSetting(HKEY_CURRENT_USER, kUserSettings, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}
inline void setMachineSetting(const std::string& name, const std::string& text) {
  writeSetting(HKEY_LOCAL_MACHINE, kMachineSettings, name, REG_SZ, text.c_str(),
               static_cast<DWORD>(text.size() + 1));
}
inline void clearSetting(const std::string& name) {
  const std::pair<HKEY, const char*> keys[] = {{HKEY_CURRENT_USER, kUserSettings},
                                               {HKEY_LOCAL_MACHINE, kMachineSettings}};
  for (auto [root, path] : keys) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) continue;
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
  }
}

class KxDriverTest : public DisplayDriverTest {
 public:
  static qlkx::OglBoard& kx(DHPDEV pdev) { return qlkx::oglBoardOf(recordOf(pdev)); }

 protected:
  void SetUp() override {
    registerLinkedImage();
    startDriver(1, linkedHelperTable());
  }
  void TearDown() override {
    DisplayDriverTest::TearDown();
    qlp::unregisterFakeImage(kLinkedImage);
  }

  // A PDEV of the mode with the extension bound (by a support query, as the
  // first escape binds it).
  DHPDEV openBound(const Mode& mode, unsigned board = 0) {
    DHPDEV pdev = open(mode, board);
    if (pdev != nullptr) escapeWith(pdev, QUERYESCSUPPORT, nullptr, 0, nullptr, 0);
    return pdev;
  }

  // One escape through the display driver, with the buffers given.
  ULONG escapeWith(DHPDEV pdev, ULONG code, const void* in, ULONG inSize, void* out, ULONG outSize) {
    SURFOBJ* surface = surfaceOf(pdev);
    const ULONG answer = entry<PFN_DrvEscape>(INDEX_DrvEscape)(surface, code, inSize, const_cast<void*>(in),
                                                                outSize, out);
    EngUnlockSurface(surface);
    return answer;
  }

  // An OPENGL_CMD packet with its header filled from the table.
  template <DWORD SubCommand>
  static typename QlOglCmd<SubCommand>::Packet packetOf() {
    typename QlOglCmd<SubCommand>::Packet packet{};
    packet.header.subCommand = SubCommand;
    packet.header.flags = kQlOglCmdTable[qlOglCmdIndex(SubCommand)].headerFlags;
    return packet;
  }

  LONG describe(DHPDEV pdev, LONG index, PIXELFORMATDESCRIPTOR* descriptor, ULONG bytes = 40) {
    return entry<PFN_DrvDescribePixelFormat>(INDEX_DrvDescribePixelFormat)(pdev, index, bytes, descriptor);
  }

  void setTextureUnits(unsigned units) {
    board::BoardKnobs knobs = hw().knobs();
    knobs.textureUnits = units;
    hw().setKnobs(knobs);
  }
};

class KxWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDisplaySystem();
    qlp::setDisplayImages("", "");
    qlp::useKernelDisplay();
    registerLinkedImage();
  }
  void TearDown() override {
    for (auto& [window, dc] : dcs_) ReleaseDC(window, dc);
    qlp::resetKernel();
    qlp::resetWindowSystem();
    qlp::unregisterFakeImage(kLinkedImage);
  }

  // Boots the display in this mode with the extension bound; false when it
  // did not come up.
  bool boot(DWORD width, DWORD height, DWORD bits, const HelperTable& table = linkedHelperTable()) {
    installHelperTable(table);
    setDisplayMode(width, height, bits, 75);
    DWORD query = OPENGL_CMD;
    HDC desktop = GetDC(nullptr);
    const int answer = ExtEscape(desktop, QUERYESCSUPPORT, sizeof query, reinterpret_cast<LPCSTR>(&query), 0, nullptr);
    ReleaseDC(nullptr, desktop);
    return answer == 1 && qlp::primarySurface() != nullptr;
  }

  static BoardRecord& record() { return *reinterpret_cast<PDev*>(qlp::primarySurface()->dhpdev)->board; }
  static BoardInfo& info() { return record().info; }
  static qlkx::OglBoard& kx() { return qlkx::oglBoardOf(record()); }
  static board::Board& hw() { return board::machine().board(0); }

  HDC dcOf(HWND window) {
    for (auto& [w, dc] : dcs_) {
      if (w == window) return dc;
    }
    HDC dc = GetDC(window);
    dcs_.emplace_back(window, dc);
    return dc;
  }
  BOOL setFormat(HWND window, int format) { return SetPixelFormat(dcOf(window), format, nullptr); }

  static qlkx::WindowRecord* windowRecord(HWND window) { return qlkx::windowRecordOf(qlp::windowObjectOf(window)); }

 private:
  std::vector<std::pair<HWND, HDC>> dcs_;
};

}  // namespace qltest
