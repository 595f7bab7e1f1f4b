// The device key through the miniport's registry requests, as the display
// driver and the kernel OpenGL extension reach it.
#include "display_driver.h"
#include "kernel/miniport/miniport_fixture.h"
#include "support/fake_helper_images.h"

namespace qltest {
namespace {

class DeviceKeyTest : public MiniportTest {
 protected:
  void SetUp() override { ASSERT_EQ(start(), NO_ERROR); }
};

TEST_F(DeviceKeyTest, TruthValuesGoByTheirFirstLetter) {
  const HANDLE driver = device().handle;
  struct Case {
    const char* value;  // null: absent
    bool byDefault;
    bool expected;
  };
  const Case cases[] = {
      {nullptr, false, false}, {nullptr, true, true}, {"TRUE", false, true}, {"TRUE", true, true},
      {"FALSE", false, false}, {"FALSE", true, false}, {"Tx", false, true},  {"yes", false, false},
      {"yes", true, true},     {"", true, true},       {"f", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value != nullptr ? c.value : "absent") + (c.byDefault ? ", true" : ", false"));
    if (c.value != nullptr) {
      setDeviceText("Switch", c.value);
    } else {
      deleteDeviceValue("Switch");
    }
    EXPECT_EQ(qlnt::ReadRegistryBool(driver, "Switch", c.byDefault), c.expected);
  }
}

TEST_F(DeviceKeyTest, ValuesAreReadAndWrittenThroughTheMiniport) {
  const HANDLE driver = device().handle;
  const std::uint32_t data = 0x12345678;
  EXPECT_EQ(qlnt::MiniportWriteRegistry(driver, "Word", &data, sizeof data), sizeof data);
  DWORD type = 0;
  EXPECT_EQ(valueOf(HKEY_LOCAL_MACHINE, kDeviceKey, "Word", &type), std::string("\x78\x56\x34\x12", 4));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  std::uint32_t read = 0;
  EXPECT_EQ(qlnt::MiniportReadRegistry(driver, "Word", &read, sizeof read), sizeof read);
  EXPECT_EQ(read, data);
  // Text comes as UTF-16; a value that does not fit, or none, reads 0 bytes.
  setDeviceText("Text", "abc");
  char text[16] = {};
  EXPECT_EQ(qlnt::MiniportReadRegistry(driver, "Text", text, sizeof text), 8u);
  EXPECT_EQ(std::string(text, 8), utf16("abc"));
  EXPECT_EQ(qlnt::MiniportReadRegistry(driver, "Text", text, 4), 0u);
  EXPECT_EQ(qlnt::MiniportReadRegistry(driver, "Missing", text, sizeof text), 0u);
  EXPECT_EQ(qlnt::registryFirstByte(driver, "Text"), 'a');
  EXPECT_EQ(qlnt::registryFirstByte(driver, "Missing"), std::nullopt);
  // The temporary requests are given back.
  EXPECT_EQ(qlp::kernelAllocations(qlnt::kDriverTag), 0u);
}

}  // namespace
}  // namespace qltest
