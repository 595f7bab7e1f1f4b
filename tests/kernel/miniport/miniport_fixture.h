// The miniport image on the simulated machine: a test starts it as the boot
// does (its DriverEntry under the video port) and sends requests straight to
// its request routine, in the device's serialised context, to see the status
// and information words it reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ddk/videoport.h"
#include "miniport/board_info.h"
#include "miniport/requests.h"
#include "qlp/board/machine.h"
#include "qlp/kernel.h"
#include "qlp/loader.h"
#include "win32/advapi32.h"

namespace qltest {

inline constexpr char kDeviceKey[] = "SYSTEM\\CurrentControlSet\\Services\\QlBrevaneKQ\\Device0";

class MiniportTest : public ::testing::Test {
 public:
  // What the request routine reported.
  struct Answer {
    VP_STATUS status;
    ULONG_PTR information;
  };

 protected:
  void TearDown() override { stop(); }

  // Loads the image and runs its DriverEntry with the service's registry path.
  ULONG start() {
    if (image_ == nullptr) image_ = qlp::loadImage("qlbkqxmp", qlp::ImageKind::Kernel);
    EXPECT_NE(image_, nullptr) << "the miniport image is missing";
    if (image_ == nullptr) return ERROR_DEV_NOT_EXIST;
    using Entry = ULONG (*)(PVOID, PVOID);
    auto entry = reinterpret_cast<Entry>(qlp::findSymbol(image_, "DriverEntry"));
    EXPECT_NE(entry, nullptr);
    std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\QlBrevaneKQ";
    UNICODE_STRING text{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
    return entry(nullptr, &text);
  }

  // The machine without a kernel again, and the image unloaded.
  void stop() {
    qlp::resetKernel();
    if (image_ != nullptr) qlp::unloadImage(image_);
    image_ = nullptr;
  }

  static qlp::VideoDevice device(unsigned board = 0) {
    for (const qlp::VideoDevice& device : qlp::videoDevices()) {
      if (device.board == board) return device;
    }
    ADD_FAILURE() << "no video device for board " << board;
    return {};
  }

  // One request to the miniport's request routine.
  static Answer request(DWORD code, const void* in, std::size_t inSize, void* out, std::size_t outSize,
                        unsigned board = 0) {
    STATUS_BLOCK status{};
    status.Status = 0xDEADBEEF;
    status.Information = 0xDEAD;
    VIDEO_REQUEST_PACKET packet{code, &status, const_cast<void*>(in), static_cast<ULONG>(inSize), out,
                                static_cast<ULONG>(outSize)};
    BOOLEAN handled = FALSE;
    qlp::withVideoDevice(device(board).handle, [&](const qlp::VideoDevice& d) {
      handled = d.callbacks.HwStartIO(d.extension, &packet);
    });
    EXPECT_TRUE(handled);
    return {status.Status, status.Information};
  }

  // One of the power callbacks, as the video port calls it.
  static VP_STATUS power(bool set, ULONG child, ULONG state, unsigned board = 0) {
    VP_STATUS status = 0xDEAD;
    qlp::withVideoDevice(device(board).handle, [&](const qlp::VideoDevice& d) {
      VIDEO_POWER_MANAGEMENT request{sizeof request, 0, state};
      status = (set ? d.callbacks.HwSetPowerState : d.callbacks.HwGetPowerState)(d.extension, child, &request);
    });
    return status;
  }
  static VP_STATUS getPower(ULONG child, ULONG state) { return power(false, child, state); }
  static VP_STATUS setPower(ULONG child, ULONG state) { return power(true, child, state); }

  template <typename Out>
  static Answer query(DWORD code, Out& out, unsigned board = 0) {
    return request(code, nullptr, 0, &out, sizeof out, board);
  }

  static BoardInfo boardInfo(unsigned board = 0) {
    BoardInfo info{};
    const Answer answer = query(IOCTL_QL_GET_BOARD_INFO, info, board);
    EXPECT_EQ(answer.status, NO_ERROR);
    return info;
  }

  static DmaPoolInfo dmaPool(unsigned board = 0) {
    DmaPoolInfo pool{};
    EXPECT_EQ(query(IOCTL_QL_GET_DMA_POOL, pool, board).status, NO_ERROR);
    return pool;
  }

  static void setValue(HKEY root, const std::string& path, const char* name, DWORD type, const void* data,
                       DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static void setText(HKEY root, const std::string& path, const char* name, const std::string& text) {
    setValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
  }

  static void deleteValue(HKEY root, const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, name);
    RegCloseKey(key);
  }

  // A registry value's type and bytes, or an empty string when missing.
  static std::string valueOf(HKEY root, const std::string& path, const char* name, DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char bytes[512] = {};
    DWORD size = sizeof bytes;
    DWORD stored = 0;
    const LONG status = RegQueryValueExA(key, name, nullptr, &stored, reinterpret_cast<LPBYTE>(bytes), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return {};
    if (type != nullptr) *type = stored;
    return std::string(bytes, size);
  }

 private:
  HMODULE image_ = nullptr;
};

// A text as UTF-16LE bytes with its NUL.
inline std::string utf16(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  bytes.append(2, '\0');
  return bytes;
}

}  // namespace qltest
