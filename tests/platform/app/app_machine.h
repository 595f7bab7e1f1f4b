// The system an OpenGL application finds in place before it runs: a display
// whose driver names its client driver, two pixel formats, the registry
// entry of the client driver, and the client driver itself (the fake,
// registered by name). Shared by the application programs, which link only
// the platform library (and GoogleTest).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "qlp/display.h"
#include "qlp/registry.h"
#include "support/fake_icd.h"
#include "win32/advapi32.h"
#include "win32/gdi32.h"

namespace qltest {

// The dispatch slot of a GL command, by name.
inline int slotOf(std::string_view name) {
  for (const OcmProcEntry& entry : kOcmProcEntries) {
    if (entry.name == name) return entry.slot;
  }
  return -1;
}

class Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qlapp-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    ::setenv("QL_ROOT", (directory_ + "/c").c_str(), 1);
    qlp::setRegistryFile(directory_ + "/registry.qlr");

    qlp::registerEscapeEndpoint([](qlp::EscapeCall& call) {
      if (call.code != OPENGL_GETINFO || call.output.size() < 532) return 0;
      const std::uint32_t versions[2] = {2, 1};
      std::memcpy(call.output.data(), versions, sizeof versions);
      std::memcpy(call.output.data() + 8, u"qlbkqxnt", sizeof u"qlbkqxnt");
      return 1;
    });
    qlp::registerPixelFormatAnswerer({[](int index, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
                                        if (pfd == nullptr) return 2;
                                        if (index < 1 || index > 2 || bytes < sizeof *pfd) return 0;
                                        *pfd = PIXELFORMATDESCRIPTOR{};
                                        pfd->nSize = sizeof *pfd;
                                        pfd->nVersion = 1;
                                        pfd->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
                                        if (index == 2) pfd->dwFlags |= PFD_DOUBLEBUFFER;
                                        pfd->cColorBits = 32;
                                        pfd->cDepthBits = 24;
                                        return 2;
                                      },
                                      nullptr});
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char image[] = "qlappicd";
    ASSERT_EQ(RegSetValueExA(key, "qlbkqxnt", 0, REG_SZ, reinterpret_cast<const BYTE*>(image), sizeof image),
              ERROR_SUCCESS);
    RegCloseKey(key);
    qltest::FakeIcd::instance().install("qlappicd");
  }

  void TearDown() override {
    qlp::registerEscapeEndpoint({});
    qlp::registerPixelFormatAnswerer({});
    qlp::setRegistryFile("");
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

 private:
  std::string directory_;
};

}  // namespace qltest
