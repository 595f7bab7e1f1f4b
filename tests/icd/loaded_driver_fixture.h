// The client driver as the system library loads it: the OpenGLDrivers value
// names qlicd, a window with pixel format 1, the scripted escape endpoint and
// the recording device module in place of qlbkqxdx.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "icd_harness.h"
#include "qlp/opengl.h"
#include "qlp/window_system.h"
#include "support/client_driver_name.h"
#include "support/fake_device_module.h"
#include "support/fake_escape_endpoint.h"
#include "support/pixel_format_answer.h"
#include "win32/opengl32.h"

namespace icdtest {

class LoadedDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qlp::resetOpenGl();
    qlp::resetWindowSystem();
    ASSERT_TRUE(qltest::nameClientDriver());
    endpoint = std::make_unique<qltest::FakeEscapeEndpoint>();
    qltest::answerPixelFormat(rgbaFormat());
    window = qlp::createWindow(0, 0, 640, 480);
    dc = GetDC(window);
    ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
    module().install();
  }

  void TearDown() override {
    qlp::resetOpenGl();
    module().uninstall();
    qlp::registerPixelFormatAnswerer({});
    endpoint.reset();
    qlp::resetWindowSystem();
  }

  static qltest::FakeDeviceModule& module() { return qltest::FakeDeviceModule::instance(); }

  std::unique_ptr<qltest::FakeEscapeEndpoint> endpoint;
  HWND window = nullptr;
  HDC dc = nullptr;
};

}  // namespace icdtest
